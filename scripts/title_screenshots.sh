#!/usr/bin/env bash
# The README's title pictures, taken from the real program under Xvfb with real input (xdotool):
#   scripts/title_screenshots.sh [BUILD_DIR] [OUT_DIR]     (defaults: build, docs)
# Writes screenshot_title.png, title_login.png (the social SDK's login window, against a development server
# started for the purpose) and title_exit.png (the back key's question).
set -euo pipefail
build=${1:-build}
out=${2:-docs}
bin=$build/bin
here=$(cd "$(dirname "$0")" && pwd)
for tool in xvfb-run xdotool; do command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh)"; exit 1; }; done
work=$(mktemp -d)
export XDG_CONFIG_HOME=$work/config
server_pid=""
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$out"
server_pid=$(PLONKAROO_SERVER_PORT=$((20000 + RANDOM % 20000)) "$here/dev-server.sh" "$bin" "$work/data")

# shot FILE [ACTION ...]: opens the title, runs the actions (click X Y in canvas units, or key NAME), saves.
cat >"$work/shot.sh" <<'SHOT'
#!/usr/bin/env bash
set -euo pipefail
bin=$1 file=$2 data=$3; shift 3
SDL_AUDIODRIVER=dummy PLONKAROO_URL_OPENER= "$bin/plonkaroo" --data-dir "$data" --screenshot "$file" --after $((3 + $#)) \
  >/dev/null 2>&1 &
pid=$!
win=$(timeout 20 xdotool search --sync --onlyvisible --name '^Plonkaroo$' | head -1)
sleep 2
# The window shows the 720 x 1280 canvas at 0.625 px per unit, (0, 0) at its centre.
while [ $# -ge 2 ]; do
  if [ "$1" = key ]; then xdotool key --window "$win" "$2"
  else
    xdotool mousemove --window "$win" $(( ($1 + 360) * 5 / 8 )) $(( (640 - $2) * 5 / 8 )); sleep 0.2
    xdotool click --window "$win" 1
  fi
  sleep 1
  shift 2
done
wait "$pid"
SHOT
chmod +x "$work/shot.sh"
shot() { xvfb-run -a -s "-screen 0 1024x900x24" "$work/shot.sh" "$bin" "$@"; }

shot "$out/screenshot_title.png" "$work/data"
shot "$out/title_login.png" "$work/data" 0 -320
shot "$out/title_exit.png" "$work/data" key Escape
echo "title screenshots in $out"
