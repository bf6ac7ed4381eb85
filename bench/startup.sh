#!/usr/bin/env bash
# Launch to the first drawn title frame, wall time from the kernel starting the process (libraries, store,
# window, the loader's start-up and its frames included), dummy audio driver. Medians of N runs with SDL's
# dummy video driver (the software renderer, no display) and, when xvfb-run is there, a window under Xvfb.
#   bench/startup.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-11}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
measure() {
  for _ in $(seq "$runs"); do
    "$@" "$build/bin/plonkaroo" --data-dir "$data" --time-to-title 2>/dev/null | sed -n 's/.*drawn \([0-9.]*\) ms.*/\1/p'
  done | median
}
echo "launch to the first title frame, median of $runs (goal 300 ms):"
echo "  dummy video: $(SDL_AUDIODRIVER=dummy measure env SDL_VIDEODRIVER=dummy) ms"
if command -v xvfb-run >/dev/null; then
  echo "  Xvfb window: $(SDL_AUDIODRIVER=dummy measure xvfb-run -a) ms"
fi
