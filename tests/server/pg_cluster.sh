#!/usr/bin/env bash
# Starts or stops a throw-away PostgreSQL cluster for the storage tests:
#   pg_cluster.sh start STATE_DIR   initdb in a temporary folder, listen on a free loopback port, write the
#                                   address (with a random password) to STATE_DIR/url
#   pg_cluster.sh stop STATE_DIR    stop it and remove the folder
# initdb refuses to run as root, so under root the cluster belongs to the `postgres` system user.
set -euo pipefail
cmd=${1:?start or stop}
state=${2:?state folder}
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -x "$bin/initdb" ] || { echo "pg_cluster: PostgreSQL server binaries not found (apt-get install postgresql)" >&2; exit 1; }

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

case $cmd in
start)
  if [ -f "$state/dir" ]; then "$0" stop "$state" || true; fi
  rm -rf "$state"
  mkdir -p "$state"
  chmod 700 "$state"
  dir=$(mktemp -d /tmp/plonkaroo-pg.XXXXXX)
  echo "$dir" > "$state/dir"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
  password=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
  (umask 077; printf '%s\n' "$password" > "$dir/pwfile")
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir/pwfile"
  as_owner "$bin/initdb" -D "$dir/data" -U plonk --pwfile="$dir/pwfile" --auth=scram-sha-256 -E UTF8 \
    --no-sync >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
  rm -f "$dir/pwfile"
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    port=$(( 20000 + (RANDOM % 20000) ))
    # Loopback TCP only, no socket file; durability is pointless for a cluster that lives seconds (the load
    # run asks for it with PLONKAROO_PG_FSYNC=on).
    if as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
         -o "-p $port -c listen_addresses=127.0.0.1 -c unix_socket_directories= -c fsync=${PLONKAROO_PG_FSYNC:-off} -c max_connections=200" \
         start >/dev/null 2>&1; then
      (umask 077; echo "postgresql://plonk:$password@127.0.0.1:$port/postgres" > "$state/url")
      echo "pg_cluster: started on 127.0.0.1:$port in $dir"
      exit 0
    fi
  done
  cat "$dir/server.log" >&2 || true
  echo "pg_cluster: could not start" >&2
  exit 1
  ;;
stop)
  [ -f "$state/dir" ] || exit 0
  dir=$(cat "$state/dir")
  case $dir in /tmp/plonkaroo-pg.*) ;; *) echo "pg_cluster: unexpected folder $dir" >&2; exit 1 ;; esac
  as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$dir" "$state"
  echo "pg_cluster: stopped"
  ;;
*)
  echo "usage: $0 start|stop STATE_DIR" >&2
  exit 2
  ;;
esac
