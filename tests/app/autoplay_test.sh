#!/usr/bin/env bash
# The built-in player wins level 1 headless through real pointer events, and the win is stored.
set -euo pipefail
bin=$1
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
log="$data/run.log"
"$bin/plonkaroo" --headless --autoplay --start-scene 3 --seed 3 --frames 6000 --data-dir "$data" --verbose >"$log" 2>&1
drags=$(grep -c "AutoPlayer: drag" "$log" || true)
[ "$drags" -ge 3 ] || { echo "only $drags drags"; tail -20 "$log"; exit 1; }
grep -q "OnWindowOpened Start..win_success" "$log" || { echo "level 1 was not won"; tail -20 "$log"; exit 1; }
cleared=$("$bin/plonkaroo-data" --data-dir "$data" player | grep -o '"cleardStage":[0-9]*' | cut -d: -f2)
[ "$cleared" -ge 1 ] || { echo "the win was not stored (cleardStage $cleared)"; exit 1; }
echo "autoplay: $drags drags, level 1 won and stored"
