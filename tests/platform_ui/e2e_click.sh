#!/usr/bin/env bash
# End to end: start the real game under its own Xvfb, click the probe button of the showcase scene with real
# X input events, and check the game saw the click. Usage: e2e_click.sh PLONKAROO SCENE.json
set -euo pipefail
game=$1
scene=$2
for tool in xvfb-run xdotool; do
  command -v "$tool" >/dev/null || { echo "e2e: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/drive.sh" <<'DRIVE'
#!/usr/bin/env bash
set -euo pipefail
game=$1; scene=$2; work=$3
SDL_AUDIODRIVER=dummy "$game" --scene-file "$scene" --data-dir "$work/data" --frames 900 >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
win=$(timeout 20 xdotool search --sync --onlyvisible --name '^Plonkaroo$' | head -1) || true
if [ -z "$win" ]; then
  kill "$pid" 2>/dev/null || true
  exit 0 # the check below reports it, with the game's own output
fi
sleep 1
# The window is 450 x 800 for the 720 x 1280 canvas (0.625 px per unit, no bars); the probe button sits at
# canvas (0, -590), that is 31 px above the bottom edge.
xdotool mousemove --window "$win" 225 768
sleep 0.2
xdotool click --window "$win" 1
for _ in $(seq 50); do
  grep -q "probe: clicked" "$work/out.txt" && break
  sleep 0.1
done
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
DRIVE
chmod +x "$work/drive.sh"
xvfb-run -a -s "-screen 0 1024x900x24" "$work/drive.sh" "$game" "$scene" "$work"
if grep -q "probe: clicked Canvas/board/layer_items/item_3_4" "$work/out.txt"; then
  echo "e2e: the click reached the button"
  exit 0
fi
echo "e2e: the click did not reach the button"
echo "--- stdout"; cat "$work/out.txt"; echo "--- stderr"; tail -20 "$work/err.txt"
exit 1
