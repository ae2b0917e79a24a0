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
[ -x "$exe" ] || { echo "Diradu64 is not built: $exe" >&2; exit 1; }

demo=${MIRELS_DEMO_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/mirels-demo.XXXXXX")}
# The prefix, the variables and the demo file server.
source "$root/scripts/demo-setup.sh"
echo "Demo folder: $demo"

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
