#!/usr/bin/env bash
# The README's pictures of the gift window and the invite window, taken from the real program under Xvfb with
# real clicks (xdotool) against a throw-away server with a logged-in player and her friends:
#   scripts/rewards_screenshots.sh [BUILD_DIR] [OUT_DIR]     (defaults: build, docs)
# Writes select_gift.png and select_invite.png.
set -euo pipefail
build=${1:-build}
out=${2:-docs}
bin=$build/bin
here=$(cd "$(dirname "$0")" && pwd)
for tool in xvfb-run xdotool curl jq; do command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh)"; exit 1; }; done
work=$(mktemp -d)
server_pid=""
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$out"

key=shotsKey0123456789abcdefghijklmnopqrstuv
(umask 077; printf '%s' "$key" >"$work/key")
"$bin/plonkaroo-server" --listen 127.0.0.1:0 --port-file "$work/port" --db "sqlite:$work/server.sqlite" \
  --api-key-file "$work/key" --assets "$bin/../games" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
base="http://127.0.0.1:$(cat "$work/port")"
api() { curl -sf -H "x-api-key: $key" -H 'Content-Type: application/json' "$@"; }
for name in Bob_Hollis Cara_Wren; do api -d "{\"name\":\"$name\",\"password\":\"correct horse\"}" "$base/social/signup" >/dev/null; done
api -d '{"name":"Ann","password":"correct horse"}' "$base/social/signup" >"$work/ann.json"
"$bin/plonkaroo-server" seed-friends --db "sqlite:$work/server.sqlite" --account Ann --count 9 >/dev/null
jq -n --arg key "$key" --arg base "$base/" \
  '{apiBaseUrl: ($base + "puzzle/"), apiKey: $key, socialBaseUrl: ($base + "social/"), assetHost: $base}' >"$work/config.json"

# shot FILE BUTTON...: the title, Play, then a click on each named button in turn; the picture is saved
# a few seconds after the last.
cat >"$work/shot.sh" <<'SHOT'
#!/usr/bin/env bash
set -uo pipefail
bin=$1 work=$2 file=$3; shift 3
data=$work/data-$(basename "$file" .png)
out=$data.out
SDL_AUDIODRIVER=dummy PLONKAROO_URL_OPENER= "$bin/plonkaroo" --seed 5 --dev-board --data-dir "$data" \
  --config "$work/config.json" --screenshot "$file" --after $((9 + 3 * $#)) >"$out" 2>/dev/null &
pid=$!
win=$(timeout 20 xdotool search --sync --onlyvisible --name '^Plonkaroo$' | head -1)
buttons() { grep '^dev-buttons:' "$out" | tail -1; }
click() {
  local xy i
  for i in $(seq 100); do xy=$(buttons | tr ' ' '\n' | grep -m1 "^$1@" | cut -d@ -f2 | tr ',' ' '); [ -n "$xy" ] && break; sleep 0.1; done
  read -r x y <<<"$xy"
  sleep 0.8
  xdotool mousemove --window "$win" "$x" "$y"; sleep 0.15
  xdotool mousedown --window "$win" 1; sleep 0.08
  xdotool mouseup --window "$win" 1
}
click btn_play
for b in "$@"; do click "$b"; done
wait "$pid"
SHOT
chmod +x "$work/shot.sh"
for name in gift invite; do
  "$here/../tests/screens/make_store.sh" "$bin" "$work/data-select_$name" 16 mixed 42
  cp "$work/ann.json" "$work/data-select_$name/social_session.json"
done
xvfb-run -a -s "-screen 0 1024x900x24" "$work/shot.sh" "$bin" "$work" "$out/select_gift.png" btn_bonus
xvfb-run -a -s "-screen 0 1024x900x24" "$work/shot.sh" "$bin" "$work" "$out/select_invite.png" bntFBInvite
echo "reward screenshots in $out"
