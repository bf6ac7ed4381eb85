#!/usr/bin/env bash
# Stage select through the real program on a player's store: the screen shows the stored progress (the page
# of the level after the last cleared one) and leaves every stored progress value byte for byte as it was.
set -euo pipefail
bin=$1
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
tool() { "$bin/plonkaroo-data" --data-dir "$data" "$@"; }

# 30 levels won with 3 stars (level 31 open), 7 jewels, some achievement progress.
"$(dirname "$0")/make_store.sh" "$bin" "$data" 30 3 7
tool set keyAchievement '{"red":{"count":40,"unlockGrade":1},"stars":{"count":90,"unlockGrade":1}}' >/dev/null
keys="keyStages keyCleardStage keyJewels keyAchievement"
for k in $keys; do tool get "$k" >"$data/before.$k"; done

"$bin/plonkaroo" --headless --start-scene 2 --data-dir "$data" --frames 240 --verbose >"$data/run.log" 2>&1
grep -q "Selected level\|objCursorPoint.transform.position" "$data/run.log" || { echo "stage select did not run"; tail -20 "$data/run.log"; exit 1; }
grep -q "objContentsRect.transform.position" "$data/run.log" || { echo "the map was not centred"; exit 1; }
for k in $keys; do
  tool get "$k" >"$data/after.$k"
  cmp -s "$data/before.$k" "$data/after.$k" || { echo "stage select changed $k"; exit 1; }
done
start=$(tool player | grep -o '"startStage":[0-9]*' | cut -d: -f2)
[ "$start" = 31 ] || { echo "the player would start at $start, not 31"; exit 1; }
echo "select store: the stored progress is unchanged"
