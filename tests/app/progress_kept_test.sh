#!/usr/bin/env bash
# Progress is never lost through the real program: a player with 30 cleared levels, 50 opened (49 with three
# stars), jewels and achievement progress plays headless with the built-in player; afterwards every stored
# best result, the cleared level and every achievement counter are at least what they were, and the store
# was never written from a record that had not been loaded.
set -euo pipefail
bin=$1
shift
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
tool() { "$bin/plonkaroo-data" --data-dir "$data" "$@"; }

# Fifty opened levels, all but level 50 with three stars and a score.
table="{"
for i in $(seq 0 60); do
  if [ "$i" -lt 49 ]; then entry='{\"isopen\":\"True\",\"score\":\"90000\",\"star\":\"3\"}'
  elif [ "$i" -eq 49 ]; then entry='{\"isopen\":\"True\",\"score\":\"0\",\"star\":\"0\"}'
  else entry='{\"isopen\":\"False\",\"score\":\"0\",\"star\":\"0\"}'; fi
  [ "$i" -gt 0 ] && table+=","
  table+="\"$i\":\"$entry\""
done
table+="}"
printf '%s' "$table" | tool pack > "$data/packed"
tool set keyStages "$(cat "$data/packed")"
tool set keyCleardStage 30
tool set keyJewels 77
tool set keyFbid Guest
achievements='{"red":{"count":500,"unlockGrade":1},"crocodile":{"count":3,"unlockGrade":1},"stars":{"count":147,"unlockGrade":1},"item_spoon":{"count":4,"unlockGrade":1},"facebook_login":{"count":0,"unlockGrade":0}}'
tool set keyAchievement "$achievements"

stars_of() { # the stars and scores of every level, one "index star score" a line
  tool get keyStages | tool unpack | jq -r 'to_entries[] | "\(.key) \(.value | fromjson | .star) \(.value | fromjson | .score) \(.value | fromjson | .isopen)"' | sort -n
}
before_stars=$(stars_of)

"$bin/plonkaroo" --headless --autoplay --seed 3 --data-dir "$data" "$@" >"$data/run.log" 2>&1 || {
  echo "the game failed"; tail -20 "$data/run.log"; exit 1; }

after_stars=$(stars_of)
fail=0
while read -r idx star score open; do
  line=$(grep -E "^$idx " <<<"$after_stars" || true)
  [ -n "$line" ] || { echo "level $((idx + 1)) is gone from the stage table"; fail=1; continue; }
  read -r _ star2 score2 open2 <<<"$line"
  [ "$star2" -ge "$star" ] || { echo "level $((idx + 1)): stars $star -> $star2"; fail=1; }
  [ "$score2" -ge "$score" ] || { echo "level $((idx + 1)): score $score -> $score2"; fail=1; }
  [ "$open" = False ] || [ "$open2" = True ] || { echo "level $((idx + 1)) was closed again"; fail=1; }
done <<<"$before_stars"

cleared=$(tool get keyCleardStage)
[ "$cleared" -ge 30 ] || { echo "cleared level went down: 30 -> $cleared"; fail=1; }
after_ach=$(tool get keyAchievement)
for line in red crocodile stars item_spoon facebook_login; do
  for field in count unlockGrade; do
    old=$(jq -r ".$line.$field" <<<"$achievements")
    new=$(jq -r ".$line.$field" <<<"$after_ach")
    [ "$new" -ge "$old" ] || { echo "achievement $line.$field went down: $old -> $new"; fail=1; }
  done
done
[ "$fail" -eq 0 ] || { echo "--- run log"; tail -20 "$data/run.log"; exit 1; }
wins=$(grep -c "OnWindowOpened Start..win_success" "$data/run.log" || true)
echo "progress kept: cleared $cleared, achievements $(jq -c '.red' <<<"$after_ach"), $wins levels won in the run"
