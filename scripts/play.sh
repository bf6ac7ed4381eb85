#!/usr/bin/env bash
# `make play`: starts the game against the local development server (when it has been built) and opens it.
set -euo pipefail
build=${1:-build}
bin="$build/bin"
data="${XDG_DATA_HOME:-$HOME/.local/share}/plonkaroo"
mkdir -p "$data"

server_pid=""
if [ -x "$bin/plonkaroo-server" ] && [ -x scripts/dev-server.sh ]; then
  server_pid=$(scripts/dev-server.sh "$bin" "$data")
fi
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true; }
trap cleanup EXIT

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "play: no display found; running headless (set DISPLAY to open the window)"
  "$bin/plonkaroo" --headless --frames 600
else
  "$bin/plonkaroo"
fi
