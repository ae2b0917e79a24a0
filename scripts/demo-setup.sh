# The demo set-up, sourced by demo.sh and the start-up benchmark with `root`
# (the source tree), `demo` (a fresh folder) and `fileserver` (the demo file
# server program) set: a Wine-style prefix with the demo registry file and
# the IDE folders its "App" values name, a stand-in IDE, the variables the
# tool reads, and the demo file server on a loopback port (unless
# MIRELS_FILE_SERVER is set), stopped when the sourcing shell exits.
fixture=$root/app/shell/demo/user.reg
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

# The IDE is a stand-in, as in the tests: "Start Delphi" runs it, never Wine,
# so nothing rewrites the demo's prefix or its registry. It is a copy of
# sleep named bds.exe (the name the watcher counts and "Kill Delphi" ends),
# started by a launcher that is handed the IDE's path and ignores it; it
# ends by itself after ten minutes.
standin=$demo/standin
mkdir -p "$standin"
cp "$(command -v sleep)" "$standin/bds.exe"
printf '#!/bin/sh\n# The stand-in IDE (see scripts/demo-setup.sh); the IDE path in $1 is not used.\nexec "%s" 600\n' \
  "$standin/bds.exe" > "$standin/launch"
chmod +x "$standin/launch"

export MIRELS_HOME=$demo/home
export MIRELS_IDE_LAUNCHER=$standin/launch
export MIRELS_REGISTRY=$prefix/user.reg
export WINEPREFIX=$prefix
export MIRELS_LOG_HOST=${MIRELS_LOG_HOST:-127.0.0.1}
export DLIB='C:\dev\xLib'
export LIB='C:\dev\ThirdParty'
export BDSCOMMON='C:\Users\Public\Documents\Embarcadero\Studio'

# The file server the tool starts from: a loopback one over a demo folder
# with the tool's configuration (unless a file server is set already).
if [ -z "${MIRELS_FILE_SERVER:-}" ] && [ -x "$fileserver" ]; then
  mkdir -p "$demo/fileserver/Dev/Mirels"
  cp "$root/app/shell/demo/welcome.html" "$demo/fileserver/welcome.html"
  coproc FS { exec "$fileserver" "$demo/fileserver"; }
  fs_pid=$FS_PID
  read -r fs_port <&"${FS[0]}"
  trap 'kill "$fs_pid" 2>/dev/null' EXIT
  export MIRELS_FILE_SERVER=127.0.0.1:$fs_port
  # The configuration the tool takes from the server names its welcome page.
  printf '{"urlWelcome":"http://%s/welcome","Theme":"Polar Light"}' "$MIRELS_FILE_SERVER" \
    > "$demo/fileserver/Dev/Mirels/cfg.json"
  echo "Demo file server: http://$MIRELS_FILE_SERVER/fs2"
fi

