#!/usr/bin/env bash
# --screenshot with --after 0 saves the first frame the program drew, not an empty canvas.
set -euo pipefail
bin=$1
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
xvfb-run -a "$bin/plonkaroo" --screenshot "$data/first.png" --after 0 --data-dir "$data/d" >"$data/log" 2>&1 ||
  { cat "$data/log"; exit 1; }
colours=$(identify -format %k "$data/first.png")
[ "$colours" -gt 100 ] || { echo "the first frame has $colours colours: nothing was drawn"; exit 1; }
echo "screenshot: the first frame has $colours colours"
