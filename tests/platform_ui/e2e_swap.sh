#!/usr/bin/env bash
# End to end: start the real game on the game scene under its own Xvfb with a seed, drag a jelly onto its
# neighbour with real X input events so that a line forms, and check the board changed. The game's
# --dev-board lines name the settled board and a swap that makes a line, with the window pixels of both pieces.
# Usage: e2e_swap.sh PLONKAROO
set -euo pipefail
game=$1
for tool in xvfb-run xdotool; do
  command -v "$tool" >/dev/null || { echo "e2e: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/drive.sh" <<'DRIVE'
#!/usr/bin/env bash
set -euo pipefail
game=$1; work=$2
SDL_AUDIODRIVER=dummy "$game" --start-scene 3 --seed 8 --dev-board --data-dir "$work/data" --frames 3600 \
  >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
stop() { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
win=$(timeout 20 xdotool search --sync --onlyvisible --name '^Plonkaroo$' | head -1) || true
[ -n "$win" ] || { stop; exit 0; } # the check below reports it, with the game's own output
for _ in $(seq 200); do grep -q '^dev-swap:' "$work/out.txt" && break; sleep 0.1; done
line=$(grep -m1 '^dev-swap:' "$work/out.txt") || { stop; exit 0; }
read -r _ _ fx fy _ _ tx ty _ <<<"$line"
# A drag: press on one piece, move past the drag threshold towards the other, release there.
xdotool mousemove --window "$win" "$fx" "$fy"
sleep 0.2
xdotool mousedown --window "$win" 1
sleep 0.1
xdotool mousemove --window "$win" $(( (fx + tx) / 2 )) $(( (fy + ty) / 2 ))
sleep 0.1
xdotool mousemove --window "$win" "$tx" "$ty"
sleep 0.1
xdotool mouseup --window "$win" 1
for _ in $(seq 100); do [ "$(grep -c '^dev-board:' "$work/out.txt")" -ge 2 ] && break; sleep 0.1; done
stop
DRIVE
chmod +x "$work/drive.sh"
xvfb-run -a -s "-screen 0 1024x900x24" "$work/drive.sh" "$game" "$work"
mapfile -t boards < <(grep '^dev-board:' "$work/out.txt" || true)
if [ "${#boards[@]}" -ge 2 ] && [ "${boards[0]}" != "${boards[1]}" ]; then
  echo "e2e: the drag swapped and the board changed"
  printf '  %s\n' "${boards[0]}" "$(grep -m1 '^dev-swap:' "$work/out.txt")" "${boards[1]}"
  exit 0
fi
echo "e2e: the board did not change after the drag"
echo "--- stdout"; cat "$work/out.txt"; echo "--- stderr"; tail -20 "$work/err.txt"
exit 1
