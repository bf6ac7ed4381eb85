# Pressing the game's buttons by name under Xvfb, from the --dev-board lines the game prints: sourced by the
# end-to-end drivers, which set $out (the game's output), $win (its window) and say() (their step log).

# The latest set of pressable buttons, and the pixel of one of them.
buttons() { grep '^dev-buttons:' "$out" | tail -1; }
where() { buttons | tr ' ' '\n' | grep -m1 "^$1@" | cut -d@ -f2 | tr ',' ' '; }
# Waits until the latest button line holds NAME (and, with a second argument, is of that scene).
wait_for() {
  local name=$1 scene=${2:-} i
  for i in $(seq 300); do
    local b; b=$(buttons)
    if [[ " $b " == *" $name@"* ]] && { [ -z "$scene" ] || [[ "$b" == *"scene=$scene "* ]]; }; then return 0; fi
    sleep 0.1
  done
  say "gave up waiting for $name (last: $(buttons))"; return 1
}
# Waits until NAME is no longer pressable.
gone() {
  local i
  for i in $(seq 300); do [[ " $(buttons) " != *" $1@"* ]] && return 0; sleep 0.1; done
  say "$1 did not go away"; return 1
}
click() {
  local xy; xy=$(where "$1") || true
  [ -n "$xy" ] || { say "no $1 to click"; return 1; }
  read -r x y <<<"$xy"
  xdotool mousemove --window "$win" "$x" "$y"; sleep 0.15
  xdotool mousedown --window "$win" 1; sleep 0.08
  xdotool mouseup --window "$win" 1; sleep 0.3
  say "clicked $1 at $x,$y"
}
