#!/usr/bin/env bash
# A bounded load run of plonkaroo-server on loopback: wrk posting realistic sync bodies at 16 and 64
# connections, against the SQLite store and against a throw-away PostgreSQL cluster.
#   bench/server/run.sh [BUILD_DIR] [sqlite|postgresql|both] [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
which=${2:-both}
seconds=${3:-10}
bin="$build/bin"
command -v wrk >/dev/null || { echo "run.sh: wrk is missing (scripts/setup.sh installs it)" >&2; exit 1; }
[ -x "$bin/plonkaroo-server" ] && [ -x "$bin/plonkaroo-server-bench-body" ] || { echo "run.sh: build first" >&2; exit 1; }

work=$(mktemp -d /tmp/plonkaroo-bench.XXXXXX)
server_pid=""
pg_state="$work/pg"
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  "$root/tests/server/pg_cluster.sh" stop "$pg_state" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

(umask 077; head -c 30 /dev/urandom | od -An -tx1 | tr -d ' \n' | head -c 40 >"$work/key")
export PLONKAROO_API_KEY=$(cat "$work/key")
export PLONKAROO_BENCH_RECORDS="$work/records.lua"
"$bin/plonkaroo-server-bench-body" >"$PLONKAROO_BENCH_RECORDS"

port=$(( 30000 + RANDOM % 20000 ))
run_store() {
  local name=$1 db=$2
  "$bin/plonkaroo-server" --listen "127.0.0.1:$port" --db "$db" --api-key-file "$work/key" 2>>"$work/server.log" &
  server_pid=$!
  for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.05; done
  for connections in 16 64; do
    threads=$(( connections < $(nproc) ? connections : $(nproc) ))
    threads=$(( threads > 8 ? 8 : threads ))
    export PLONKAROO_BENCH_DEVICES=$(( connections / threads ))
    echo "== $name, $connections connections ($threads wrk threads, ${seconds}s, $(nproc) cores)"
    echo "   wrk -t$threads -c$connections -d${seconds}s --latency -s bench/server/sync.lua http://127.0.0.1:$port"
    wrk -t"$threads" -c"$connections" -d"${seconds}s" --timeout 5s --latency -s "$root/bench/server/sync.lua" \
      "http://127.0.0.1:$port" | grep -E "RESULT|Non-2xx|Socket errors" | sed 's/^/   /'
  done
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
  port=$(( port + 1 ))
}

case $which in sqlite|both) run_store SQLite "sqlite:$work/bench.sqlite" ;; esac
case $which in postgresql|both)
  "$root/tests/server/pg_cluster.sh" start "$pg_state" >/dev/null
  run_store PostgreSQL "$(cat "$pg_state/url")"
  ;;
esac
