#!/usr/bin/env bash
# A bounded load run of plonkaroo-server on loopback, printed as one table: wrk with a small sync (one
# record), a full sync (the whole dataset with two packed stage tables, bench/server/sync.lua) and the
# health check, at 16 and 64 connections, against the SQLite store and against a throw-away PostgreSQL
# cluster (durable: fsync on); the health check of a bare cpp-httplib server as the yardstick; with
# PostgreSQL also two server processes on one database. Processes are pinned to cores of their own:
#   bench/server/run.sh [BUILD_DIR] [sqlite|postgresql|both] [SECONDS]
#   SERVER_CPUS=0-3 SERVER2_CPUS=4-7 CLIENT_CPUS=8-11 DB_CPUS=12-14 (the defaults)
# Each device waits for its answer before it syncs again, as the game does; PLONKAROO_BENCH_OVERLAP=1 lets a
# device's syncs overlap (the server then merges and retries).
# "CPU ms/req" is the servers' processor time (user + system) per request. "of ideal" compares a full sync's
# rate with what the server's cores could do if it cost them no more than it costs in-process
# (plonkaroo-server-bench's BM_SyncOnSqlite, processor time of the whole process).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
which=${2:-both}
seconds=${3:-10}
bin="$build/bin"
SERVER_CPUS=${SERVER_CPUS:-0-3}
SERVER2_CPUS=${SERVER2_CPUS:-4-7}
CLIENT_CPUS=${CLIENT_CPUS:-8-11}
DB_CPUS=${DB_CPUS:-12-14}
command -v wrk >/dev/null || { echo "run.sh: wrk is missing (scripts/setup.sh installs it)" >&2; exit 1; }
for b in plonkaroo-server plonkaroo-server-bench-body plonkaroo-server-bench-bare plonkaroo-server-bench; do
  [ -x "$bin/$b" ] || { echo "run.sh: build first ($b is missing)" >&2; exit 1; }
done
cpus_in() { # number of cores in a taskset list such as 0-3,8
  local n=0 part
  for part in ${1//,/ }; do
    if [[ $part == *-* ]]; then n=$(( n + ${part#*-} - ${part%-*} + 1 )); else n=$(( n + 1 )); fi
  done
  echo $n
}
server_cores=$(cpus_in "$SERVER_CPUS")
client_cores=$(cpus_in "$CLIENT_CPUS")

work=$(mktemp -d /tmp/plonkaroo-bench.XXXXXX)
pids=()
pg_state="$work/pg"
stop_servers() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  pids=()
}
cleanup() {
  stop_servers
  "$root/tests/server/pg_cluster.sh" stop "$pg_state" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

(umask 077; head -c 30 /dev/urandom | od -An -tx1 | tr -d ' \n' | head -c 40 >"$work/key")
export PLONKAROO_API_KEY=$(cat "$work/key")
export PLONKAROO_BENCH_RECORDS="$work/records.lua"
"$bin/plonkaroo-server-bench-body" >"$PLONKAROO_BENCH_RECORDS"

rows=()
wait_port_file() {
  local f=$1
  for _ in $(seq 200); do [ -s "$f" ] && return 0; sleep 0.05; done
  echo "run.sh: the server did not start (see $work/server.log)" >&2
  cat "$work/server.log" >&2
  exit 1
}
# start_server CPUS DB: starts one in the background; its port is left in $port
start_server() {
  local cpus=$1 db=$2 portfile="$work/port.$RANDOM"
  taskset -c "$cpus" "$bin/plonkaroo-server" --listen 127.0.0.1:0 --port-file "$portfile" --db "$db" \
    --api-key-file "$work/key" >/dev/null 2>>"$work/server.log" &
  pids+=($!)
  wait_port_file "$portfile"
  port=$(cat "$portfile")
}
cpu_ticks() { # user + system clock ticks of the running servers
  local p t=0
  for p in "${pids[@]}"; do t=$(( t + $(awk '{ print $14 + $15 }' "/proc/$p/stat") )); done
  echo $t
}
# load KIND CONNECTIONS PORT... -> "rate p50 p99 requests errors cpu", the ports sharing the connections; cpu is
# the servers' processor time per request in ms
load() {
  local kind=$1 connections=$2
  shift 2
  local ports=("$@") share=$(( connections / $# ))
  local threads=$(( share < client_cores ? share : client_cores ))
  export PLONKAROO_BENCH_KIND=$kind PLONKAROO_BENCH_DEVICES=$(( share / threads > 0 ? share / threads : 1 ))
  local outs=() p i=0 before
  before=$(cpu_ticks)
  for p in "${ports[@]}"; do
    taskset -c "$CLIENT_CPUS" wrk -t"$threads" -c"$share" -d"${seconds}s" --timeout 5s --latency \
      -s "$root/bench/server/sync.lua" "http://127.0.0.1:$p" >"$work/wrk.$i" 2>&1 &
    outs+=($!)
    i=$(( i + 1 ))
  done
  for p in "${outs[@]}"; do wait "$p"; done
  local ticks=$(( $(cpu_ticks) - before ))
  # Rates add up; of the latencies the worse is kept.
  cat "$work"/wrk.* | awk -v ticks="$ticks" -v hz="$(getconf CLK_TCK)" \
    '/^RESULT/ { r += $2; if ($3 > p50) p50 = $3; if ($4 > p99) p99 = $4; n += $5; e += $6 }
     END { printf "%.0f %.2f %.2f %d %d %.3f\n", r, p50, p99, n, e, n ? ticks * 1000 / hz / n : 0 }'
  rm -f "$work"/wrk.*
}
row() { # STORE SERVERS KIND CONNECTIONS "rate p50 p99 requests errors cpu" [ideal]
  local store=$1 servers=$2 kind=$3 connections=$4 result=$5 ideal=${6:-}
  read -r rate p50 p99 requests errors cpu <<<"$result"
  local share=""
  if [ -n "$ideal" ]; then share=$(awk -v r="$rate" -v i="$ideal" 'BEGIN { printf "%.0f%%", 100 * r / i }'); fi
  rows+=("$(printf '| %-12s | %9s | %-8s | %5s | %8s | %7s | %7s | %8s | %6s | %9s | %8s |' \
    "$store" "$servers" "$kind" "$connections" "$rate" "$p50" "$p99" "$requests" "$errors" "$cpu" "$share")")
  echo "${rows[-1]}" >&2
}

# What one full sync costs on one core, in-process: the yardstick of the full-sync rows.
sync_ms=$(taskset -c "$SERVER_CPUS" "$bin/plonkaroo-server-bench" --benchmark_filter='^BM_SyncOnSqlite/' \
  --benchmark_repetitions=3 --benchmark_format=csv 2>/dev/null | awk -F, '/_median/ { print $4 }')
ideal=$(awk -v ms="$sync_ms" -v n="$server_cores" 'BEGIN { printf "%.0f", n * 1000 / ms }')
echo "run.sh: one full sync in-process costs $sync_ms ms of processor time, so $server_cores cores could do $ideal/s" >&2

run_store() {
  local name=$1 db=$2
  start_server "$SERVER_CPUS" "$db"
  for kind in small full healthz; do
    for connections in 16 64; do
      local i=""
      [ "$kind" = full ] && i=$ideal
      row "$name" 1 "$kind" "$connections" "$(load "$kind" "$connections" "$port")" "$i"
    done
  done
  stop_servers
}

# The yardstick of the health check.
portfile="$work/port.bare"
taskset -c "$SERVER_CPUS" "$bin/plonkaroo-server-bench-bare" "$portfile" \
  "$(( 8 * $(nproc) > 64 ? 8 * $(nproc) : 64 ))" >/dev/null 2>>"$work/server.log" &
pids+=($!)
wait_port_file "$portfile"
for connections in 16 64; do row "bare httplib" 1 healthz "$connections" "$(load healthz "$connections" "$(cat "$portfile")")"; done
stop_servers

case $which in sqlite|both) run_store SQLite "sqlite:$work/bench.sqlite" ;; esac
case $which in postgresql|both)
  PLONKAROO_PG_FSYNC=on taskset -c "$DB_CPUS" "$root/tests/server/pg_cluster.sh" start "$pg_state" >/dev/null
  url=$(cat "$pg_state/url")
  run_store PostgreSQL "$url"
  # Scale-out: two processes on one database, each on cores of its own, the connections split between them.
  start_server "$SERVER_CPUS" "$url"
  p1=$port
  start_server "$SERVER2_CPUS" "$url"
  p2=$port
  row PostgreSQL 2 small 64 "$(load small 64 "$p1" "$p2")"
  row PostgreSQL 2 full 64 "$(load full 64 "$p1" "$p2")" $(( 2 * ideal ))
  stop_servers
  ;;
esac

echo
echo "Load: $(uptime | sed 's/.*load average/load average/'); $(nproc) cores; server on $SERVER_CPUS, wrk on $CLIENT_CPUS, database on $DB_CPUS; ${seconds}s a row"
echo "| store        | processes | workload | conns |    req/s |  p50 ms |  p99 ms | requests | errors | CPU ms/req | of ideal |"
echo "|--------------|-----------|----------|-------|----------|---------|---------|----------|--------|------------|----------|"
printf '%s\n' "${rows[@]}"
