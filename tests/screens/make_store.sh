#!/usr/bin/env bash
# Writes a player's store with plonkaroo-data: levels 1..CLEARED won (STARS each, or 3 2 3 1 in turn when
# STARS is "mixed"), the next level open, JEWELS jewels. Usage: make_store.sh BIN DATA_DIR CLEARED STARS JEWELS
set -euo pipefail
bin=$1 data=$2 cleared=$3 stars=$4 jewels=$5
tool() { "$bin/plonkaroo-data" --data-dir "$data" "$@"; }
mkdir -p "$data"
mixed=(3 2 3 1)
{
  printf '{'
  for i in $(seq 0 3887); do
    if [ "$i" -lt "$cleared" ]; then
      open=True score=$((5000 + 37 * i))
      if [ "$stars" = mixed ]; then star=${mixed[$((i % 4))]}; else star=$stars; fi
    elif [ "$i" -eq "$cleared" ]; then open=True score=0 star=0
    else open=False score=0 star=0; fi
    [ "$i" -gt 0 ] && printf ','
    printf '"%d":"{\\"isopen\\":\\"%s\\",\\"score\\":\\"%s\\",\\"star\\":\\"%s\\"}"' "$i" "$open" "$score" "$star"
  done
  printf '}'
} >"$data/stages.json"
tool set keyStages "$(tool pack <"$data/stages.json")" >/dev/null
rm "$data/stages.json"
tool set keyCleardStage "$cleared" >/dev/null
tool set keyJewels "$jewels" >/dev/null
