#!/usr/bin/env bash
# The README's game-scene pictures, taken from the real program under Xvfb:
#   scripts/game_screenshots.sh [BUILD_DIR] [OUT_DIR]     (defaults: build, docs)
# Writes screenshot_game.png and its top bar screenshot_topbar.png (level 1, the built-in player at its first
# cascade), screenshot_goal.png (the goal window), screenshot_fail.png (level 3888, whose one move is soon
# spent), screenshot_success.png (level 1 won) and screenshot_settings.png (the menu opened with a real click).
# The built-in player (--autoplay) plays; --autoplay-hold keeps it at the first result window.
set -euo pipefail
build=${1:-build}
out=${2:-docs}
bin=$build/bin
here=$(cd "$(dirname "$0")" && pwd)
for tool in xvfb-run xdotool convert; do command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh)"; exit 1; }; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# shot FILE SECONDS DATA_DIR [ARGS...]: the canvas after SECONDS, on the data folder DATA_DIR.
shot() {
  local file=$1 after=$2 data=$3
  shift 3
  SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 1024x1400x24" "$bin/plonkaroo" --seed 7 --data-dir "$data" \
    --screenshot "$file" --after "$after" "$@" >/dev/null 2>&1
}

shot "$out/screenshot_goal.png" 1.4 "$work/goal" --start-scene 3
shot "$out/screenshot_game.png" 4.2 "$work/game" --start-scene 3 --autoplay
convert "$out/screenshot_game.png" -crop 720x250+0+0 +repage "$out/screenshot_topbar.png"
shot "$out/screenshot_success.png" 45 "$work/success" --autoplay --autoplay-hold
# Level 3888 replays a stored level with 14 moves fewer: one move, then the fail window.
"$here/../tests/screens/make_store.sh" "$bin" "$work/fail" 3887 3 120
shot "$out/screenshot_fail.png" 30 "$work/fail" --autoplay --autoplay-hold

# The settings menu, opened by a click on its button where the game's --dev-board lines say it is.
cat >"$work/settings.sh" <<'SETTINGS'
#!/usr/bin/env bash
set -euo pipefail
bin=$1 file=$2 data=$3 lines=$4
SDL_AUDIODRIVER=dummy "$bin/plonkaroo" --seed 7 --dev-board --data-dir "$data" --start-scene 3 \
  --screenshot "$file" --after 8 >"$lines" 2>&1 &
pid=$!
win=$(timeout 20 xdotool search --sync --onlyvisible --name '^Plonkaroo$' | head -1)
sleep 5
read -r x y <<<"$(grep '^dev-buttons:' "$lines" | tail -1 | tr ' ' '\n' | grep -m1 '^btn_setting@' | cut -d@ -f2 | tr ',' ' ')"
xdotool mousemove --window "$win" "$x" "$y"
sleep 0.2
xdotool click --window "$win" 1
wait "$pid"
SETTINGS
chmod +x "$work/settings.sh"
xvfb-run -a -s "-screen 0 1024x1400x24" "$work/settings.sh" "$bin" "$out/screenshot_settings.png" "$work/settings" "$work/lines.txt"
echo "wrote the game-scene pictures into $out"
