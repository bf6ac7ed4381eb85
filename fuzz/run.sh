#!/usr/bin/env bash
# Runs fuzz targets of a `make fuzz` build, at most four at once, each for a time or a number of runs, each on
# a working copy of its corpus (new inputs stay out of the tree); prints executions, speed and coverage.
#   fuzz/run.sh [BUILD_DIR] SECONDS|RUNSx [TARGET...]    e.g. fuzz/run.sh build-fuzz 1800   or   ... 10000000x
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-fuzz}" && pwd)
budget=${2:-60}
shift 2 || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(level_file packed_table server_bodies sync_answer achievements http_request zip_archive)
work=$(mktemp -d /tmp/plonkaroo-fuzz.XXXXXX)
echo "fuzz: logs and working corpora in $work"
limit=(-max_total_time="$budget")
[[ $budget == *x ]] && limit=(-runs="${budget%x}")
run_one() {
  local t=$1
  mkdir -p "$work/$t/corpus" "$work/$t/crashes"
  cp "$root/fuzz/corpus/$t"/* "$work/$t/corpus/" 2>/dev/null || true
  ( cd "$work/$t" && "$build/bin/fuzz_$t" "${limit[@]}" -rss_limit_mb=4096 -timeout=25 -print_final_stats=1 \
      -artifact_prefix="$work/$t/crashes/" corpus >"$work/$t/log" 2>&1 ) || true
  local execs speed cov
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t/log" | grep -o '[0-9]*$' || echo "?")
  speed=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$work/$t/log" | grep -o '[0-9]*$' || echo "?")
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$work/$t/log" | tail -1 || echo "?")
  local found="nothing found"
  [ -z "$(ls -A "$work/$t/crashes")" ] || found="FOUND: $(ls "$work/$t/crashes" | tr '\n' ' ')"
  echo "$t: $execs executions, $speed/s, $cov — $found"
}
running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ $running -ge 4 ]; then wait -n; running=$((running - 1)); fi
done
wait
