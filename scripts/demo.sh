#!/usr/bin/env bash
# Starts Diradu64 on the demo set-up in a fresh folder: a Wine-style prefix
# with the demo registry file and the IDE folders its "App" values name. The
# user's own registry is never touched. Without a display the tool runs under
# a virtual display with a tray host; the script picks "Show" in the tray
# menu, saves a screenshot of the screen and says where.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=${MIRELS_EXE:-$root/build/app/shell/Diradu64}
fileserver=${MIRELS_DEMO_FILESERVER:-$(dirname "$exe")/mirels_demo_fileserver}
fixture=$root/app/shell/demo/user.reg
[ -x "$exe" ] || { echo "Diradu64 is not built: $exe" >&2; exit 1; }

demo=${MIRELS_DEMO_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/mirels-demo.XXXXXX")}
prefix=$demo/wine
drive=$prefix/drive_c
mkdir -p "$prefix/dosdevices" "$drive" "$demo/home"
ln -sfn ../drive_c "$prefix/dosdevices/c:"
cp "$fixture" "$prefix/user.reg"

# The folders and files that the demo registry and variables name.
studio="$drive/Program Files (x86)/Embarcadero/Studio"
for v in 21.0 22.0 23.0; do
  mkdir -p "$studio/$v/bin" "$studio/$v/lib/win32/release" "$studio/$v/Imports"
  : > "$studio/$v/bin/bds.exe"
done
mkdir -p "$studio/20.0"  # 20.0 lost its executable: not listed
for d in "Components/Sydney/Win32" "Components/Alexandria" "Components/Athens/Win32" \
         "Components/Athens/Win64" "Components/Athens/Android64" "Components/TMS WEB Core/Core Source" \
         "Components/TMS FNC Core/Web" "dev/xLib/src" "dev/ThirdParty"; do
  mkdir -p "$drive/$d"
done

export MIRELS_HOME=$demo/home
export MIRELS_REGISTRY=$prefix/user.reg
export WINEPREFIX=$prefix
export MIRELS_LOG_HOST=${MIRELS_LOG_HOST:-127.0.0.1}
export DLIB='C:\dev\xLib'
export LIB='C:\dev\ThirdParty'
export BDSCOMMON='C:\Users\Public\Documents\Embarcadero\Studio'
echo "Demo folder: $demo"

# The file server the tool starts from: a loopback one over a demo folder
# with the tool's configuration (unless a file server is set already).
if [ -z "${MIRELS_FILE_SERVER:-}" ] && [ -x "$fileserver" ]; then
  mkdir -p "$demo/fileserver/Dev/Mirels"
  printf '{"urlWelcome":"https://example.com/","Theme":"Polar Light"}' > "$demo/fileserver/Dev/Mirels/cfg.json"
  coproc FS { exec "$fileserver" "$demo/fileserver"; }
  fs_pid=$FS_PID
  read -r fs_port <&"${FS[0]}"
  trap 'kill "$fs_pid" 2>/dev/null' EXIT
  export MIRELS_FILE_SERVER=127.0.0.1:$fs_port
  echo "Demo file server: http://$MIRELS_FILE_SERVER/fs2"
fi

if [ -n "${DISPLAY:-}" ] && [ -z "${MIRELS_DEMO_HEADLESS:-}" ]; then
  echo "Diradu64 runs in the notification area: pick \"Show\" in its tray menu."
  "$exe"
  exit $?
fi

# Headless: a virtual display, a tray host, and "Show" picked in the tray menu.
shot=${MIRELS_DEMO_SHOT:-$demo/diradu64.png}
export MIRELS_DEMO_SHOT_FILE=$shot
xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
  set -u
  trayer --edge top --align right --widthtype pixel --width 120 --height 28 \
         --SetDockType true --transparent false --tint 0xdddddd &
  tray=$!
  sleep 1
  "$0" &
  app=$!
  shown() { [ "$(xdotool search --onlyvisible --name "^Mirels$" 2>/dev/null | wc -l)" != 0 ]; }
  # A press on the tray icon opens the tray menu; its last item is "Show".
  # Tried again while the tool is still starting (its splash, then hidden).
  sleep 2
  for attempt in $(seq 1 10); do
    xdotool mousemove 1266 14 click 1
    sleep 0.7
    xdotool key Up Return
    sleep 1.3
    if shown; then break; fi
    xdotool key Escape
  done
  if ! shown; then
    echo "The tray menu could not be reached; showing the window through the demo hook." >&2
    kill $app; wait $app 2>/dev/null
    MIRELS_DEMO_SHOW=1 "$0" &
    app=$!
    sleep 4
  fi
  # Open the "Delphi" page, as a user would, for the picture.
  win=$(xdotool search --onlyvisible --name "^Mirels$" 2>/dev/null | head -1)
  if [ -n "$win" ]; then
    eval "$(xdotool getwindowgeometry --shell "$win")"
    xdotool mousemove $((X + 146)) $((Y + 34)) click 1
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
    sleep 1
  fi
  import -window root "$MIRELS_DEMO_SHOT_FILE"
  kill $app $tray 2>/dev/null
  wait $app 2>/dev/null
  true
' "$exe"
echo "Screenshot: $shot"
