#!/usr/bin/env bash
# The README's stage-select pictures, taken from the real program under Xvfb with real clicks (xdotool):
#   scripts/select_screenshots.sh [BUILD_DIR] [OUT_DIR]     (defaults: build, docs)
# Writes stage_select.png, select_confirm.png, select_achievements.png and select_hearts.png.
set -euo pipefail
build=${1:-build}
out=${2:-docs}
bin=$build/bin
here=$(cd "$(dirname "$0")" && pwd)
for tool in xvfb-run xdotool; do command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh)"; exit 1; }; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# shot NAME DATA_DIR [CANVAS_X CANVAS_Y ...]: opens stage select, clicks the canvas points in turn, saves.
cat >"$work/shot.sh" <<'SHOT'
#!/usr/bin/env bash
set -euo pipefail
bin=$1 file=$2 data=$3; shift 3
SDL_AUDIODRIVER=dummy PLONKAROO_URL_OPENER= "$bin/plonkaroo" --start-scene 2 --data-dir "$data" \
  --screenshot "$file" --after $((3 + $# / 2)) >/dev/null 2>&1 &
pid=$!
win=$(timeout 20 xdotool search --sync --onlyvisible --name '^Plonkaroo$' | head -1)
sleep 2
# The window shows the 720 x 1280 canvas at 0.625 px per unit, (0, 0) at its centre.
while [ $# -ge 2 ]; do
  xdotool mousemove --window "$win" $(( ($1 + 360) * 5 / 8 )) $(( (640 - $2) * 5 / 8 ))
  sleep 0.2
  xdotool click --window "$win" 1
  sleep 0.8
  shift 2
done
wait "$pid"
SHOT
chmod +x "$work/shot.sh"
shot() { xvfb-run -a -s "-screen 0 1024x900x24" "$work/shot.sh" "$bin" "$@"; }

# The map: 16 levels won, level 17 next.
"$here/../tests/screens/make_store.sh" "$bin" "$work/map" 16 mixed 42
shot "$out/stage_select.png" "$work/map"
# The confirmation window of a won level: tap level 15, two below the marker.
"$here/../tests/screens/make_store.sh" "$bin" "$work/confirm" 16 mixed 42
shot "$out/select_confirm.png" "$work/confirm" 137 -185
# Achievements: some progress, one grade to claim.
"$here/../tests/screens/make_store.sh" "$bin" "$work/ach" 16 mixed 42
"$bin/plonkaroo-data" --data-dir "$work/ach" set keyAchievement \
  '{"red":{"count":1320,"unlockGrade":2},"crocodile":{"count":14,"unlockGrade":1},"stars":{"count":39,"unlockGrade":1},"item_spoon":{"count":1,"unlockGrade":0}}' >/dev/null
shot "$out/select_achievements.png" "$work/ach" 290 566
# The heart shop, telling why it takes no jewels: start-up has switched unlimited hearts on.
"$here/../tests/screens/make_store.sh" "$bin" "$work/hearts" 16 mixed 12
shot "$out/select_hearts.png" "$work/hearts" -111 572 0 -130
echo "select screenshots in $out"
