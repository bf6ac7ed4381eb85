#!/usr/bin/env bash
# The built-in player plays as a person would, headless, through real pointer events: Play on the title,
# the level's window on stage select, the level, Next, the next level's window, and so on. A run advances
# through the levels and leaves the store a player would have.
set -euo pipefail
bin=$1
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
log="$data/run.log"
"$bin/plonkaroo" --headless --autoplay --seed 3 --frames 30000 --data-dir "$data" --verbose >"$log" 2>&1
drags=$(grep -c "AutoPlayer: drag" "$log" || true)
wins=$(grep -c "OnWindowOpened Start..win_success" "$log" || true)
windows=$(grep -c "OnWindowOpened Start..win_play" "$log" || true)
[ "$drags" -ge 3 ] || { echo "only $drags drags"; tail -20 "$log"; exit 1; }
[ "$wins" -ge 3 ] || { echo "only $wins levels won"; tail -20 "$log"; exit 1; }
# Every level won was started from its window (a run may end between a win and the next window).
[ "$windows" -ge "$wins" ] || { echo "the levels were not started from stage select ($windows windows)"; exit 1; }
player=$("$bin/plonkaroo-data" --data-dir "$data" player)
cleared=$(jq -r .cleardStage <<<"$player")
[ "$cleared" -ge 3 ] || { echo "the wins were not stored (cleardStage $cleared)"; exit 1; }
[ "$(jq -r .hearts <<<"$player")" = -1 ] || { echo "hearts are not unlimited"; exit 1; }
[ "$("$bin/plonkaroo-data" --data-dir "$data" get keyFbid)" = Guest ] || { echo "no player id stored"; exit 1; }
grep -q scene_stageselect "$data/analytics.log" || { echo "no analytics"; exit 1; }
echo "autoplay: $drags drags, $wins levels won, cleared $cleared, from the title through stage select"
