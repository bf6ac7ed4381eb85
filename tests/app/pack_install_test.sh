#!/usr/bin/env bash
# The level pack through the real programs: the server's version record names pack "maps" version 1, the
# title's version check starts its download from the asset host, and the pack lands in the data folder with
# its version stored. A second run finds it installed and fetches nothing. (Headless frames take microseconds:
# the runs are long in frames so that loopback transfers end well within them.)
set -euo pipefail
bin=$1
dir=$(mktemp -d)
server_pid=""
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT
(umask 077; printf 'packTestKey0123456789abcdefghijklmnopqrs' >"$dir/key")
db="sqlite:$dir/server.sqlite"
"$bin/plonkaroo-server" set-version --db "$db" --title Plonkaroo --platform LinuxPlayer --version 0.0.1 --pack maps=1 >/dev/null
"$bin/plonkaroo-server" --listen 127.0.0.1:0 --port-file "$dir/port" --db "$db" --api-key-file "$dir/key" \
  --assets "$bin/../games" --log-requests 2>"$dir/server.log" &
server_pid=$!
for _ in $(seq 100); do [ -s "$dir/port" ] && break; sleep 0.05; done
port=$(cat "$dir/port")
jq -n --arg key "$(cat "$dir/key")" --arg base "http://127.0.0.1:$port/" \
  '{apiBaseUrl: ($base + "puzzle/"), apiKey: $key, socialBaseUrl: ($base + "social/"), assetHost: $base}' >"$dir/config.json"

run() { "$bin/plonkaroo" --headless --data-dir "$dir/data" --config "$dir/config.json" --frames 400000 --verbose >"$dir/run$1.log" 2>&1; }
run 1
grep -q "FileFromS3Loader::filePath = http://127.0.0.1:$port/games/Plonkaroo/maps/LinuxPlayer/maps_1.zip" "$dir/run1.log" ||
  { echo "the title did not start the pack check"; grep -i 'FileFromS3\|version' "$dir/run1.log" | tail; exit 1; }
version=$("$bin/plonkaroo-data" --data-dir "$dir/data" get s3keymaps)
[ "$version" = 1 ] || { echo "the installed version reads '$version'"; grep FileFromS3 "$dir/run1.log"; exit 1; }
cmp -s "$dir/data/maps/Maps/1_.json" "$(dirname "$0")/../../assets/Maps/1_.json" || { echo "level 1 of the pack differs"; exit 1; }
files=$(find "$dir/data/maps" -type f | wc -l)
[ ! -e "$dir/data/tmp/maps_1.zip" ] || { echo "the archive was left behind"; exit 1; }

run 2
fetched=$(grep -c "GET /games/" "$dir/server.log" || true)
[ "$fetched" = 1 ] || { echo "the pack was fetched $fetched times"; exit 1; }
# The share picture of a cleared level, at the address the share names.
type=$(curl -sf -o /dev/null -w '%{content_type}' "http://127.0.0.1:$port/games/Plonkaroo2/Facebook/img/level_clear.jpg")
[ "$type" = image/jpeg ] || { echo "the share picture is not served ($type)"; exit 1; }
echo "pack install: maps version 1 installed ($files files), fetched once; the share picture is served"
