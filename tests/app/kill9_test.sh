#!/usr/bin/env bash
# Crash safety of the player's store: real program runs on one data folder, each killed with SIGKILL at a
# random moment. Every write a program acknowledged (plonkaroo-data set exiting 0) must be there afterwards,
# a killed write may have landed or not but nothing else, the store must open every time without being set
# aside as damaged, and the game's progress (cleared level, opened levels, stars, achievements) must never
# go back after an autoplay run is killed.
#   tests/app/kill9_test.sh BIN_DIR [CYCLES] [AUTOPLAY_EVERY] [SEED]
# make test runs a few dozen cycles; long runs: tests/app/kill9_test.sh build/bin 1000 10
set -euo pipefail
bin=$1
cycles=${2:-40}
every=${3:-0}
RANDOM=${4:-15}
data=$(mktemp -d /tmp/plonkaroo-kill9.XXXXXX)
trap 'rm -rf "$data"' EXIT
tool() { "$bin/plonkaroo-data" --data-dir "$data" "$@"; }
fail() { echo "kill9: cycle $cycle: $*" >&2; exit 1; }
progress() {
  tool player | jq -c '[.cleardStage, .opened, .stars, ([.achievements[] | .count] | add // 0)]'
}

declare -A acked  # key -> the last value a run acknowledged
declare -A later  # key -> values written after it by runs killed before acknowledging (one per line)
keys=(keyA keyB keyC keyD)
acknowledged=0 killed=0 autoplays=0 played=0
last=$(progress)
for ((cycle = 1; cycle <= cycles; ++cycle)); do
  if ((every > 0 && cycle % every == 0)); then
    "$bin/plonkaroo" --headless --autoplay --start-scene 3 --seed "$cycle" --data-dir "$data" >/dev/null 2>&1 &
    pid=$!
    sleep "$((RANDOM % 3)).$((RANDOM % 10))"
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    autoplays=$((autoplays + 1))
    now=$(progress)
    # Each of the four never goes down.
    jq -en --argjson a "$last" --argjson b "$now" '[range(4)] | all(. as $i | $b[$i] >= $a[$i])' >/dev/null ||
      fail "progress went back: $last -> $now"
    [ "$now" = "$last" ] || played=$((played + 1))
    last=$now
    if stages=$(tool get keyStages 2>/dev/null); then
      echo "$stages" | tool unpack >/dev/null || fail "the stored stage table does not unpack"
    fi
  else
    key=${keys[RANDOM % ${#keys[@]}]}
    value="v$cycle-$RANDOM"
    # The program itself in the background, not through the function: a killed subshell would leave its
    # child running, to write after later runs had been acknowledged.
    "$bin/plonkaroo-data" --data-dir "$data" set "$key" "$value" &
    pid=$!
    # Between nothing and the whole run: the write itself is somewhere in the middle.
    sleep "0.0$((RANDOM % 25 / 10))$((RANDOM % 10))"
    kill -9 "$pid" 2>/dev/null || true
    if wait "$pid" 2>/dev/null; then
      acked[$key]=$value
      later[$key]=""
      acknowledged=$((acknowledged + 1))
    else
      later[$key]+="$value"$'\n'
      killed=$((killed + 1))
    fi
  fi
  ls "$data" | grep -q damaged && fail "the store was set aside as damaged: $(ls "$data")"
  for key in "${keys[@]}"; do
    got=$(tool get "$key" 2>/dev/null) || got="<absent>"
    [ "$got" = "${acked[$key]:-<absent>}" ] && continue
    grep -qxF -- "$got" <<<"${later[$key]:-}" || fail "$key holds '$got'; the last acknowledged write was '${acked[$key]:-<absent>}'"
  done
done
echo "kill9: $cycles cycles, $acknowledged acknowledged writes all kept, $killed writes killed before acknowledging," \
     "$autoplays autoplay runs killed ($played of them stored progress), the store opened every time"
