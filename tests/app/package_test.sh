#!/usr/bin/env bash
# The .deb as a user gets it: built with CPack from the build folder, its contents listed (the game, the tools,
# the desktop entry, the icon, the manual pages, the copyright), unpacked into a temporary root, and the
# installed game run headless from there to the title, and the installed level tool on an installed level.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { tail -20 "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/*.deb)
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
fail=0
for f in /usr/games/plonkaroo /usr/bin/plonkaroo-levels /usr/bin/plonkaroo-data /usr/bin/plonkaroo-server \
         /usr/share/applications/plonkaroo.desktop /usr/share/icons/hicolor/256x256/apps/plonkaroo.png \
         /usr/share/man/man6/plonkaroo.6.gz /usr/share/man/man1/plonkaroo-levels.1.gz \
         /usr/share/man/man1/plonkaroo-data.1.gz /usr/share/man/man1/plonkaroo-server.1.gz \
         /usr/share/doc/plonkaroo/copyright /usr/share/games/plonkaroo/assets/Maps/1_.json \
         /usr/share/games/plonkaroo/assets/scenes/title.json /usr/share/games/plonkaroo/gen/atlas/sprites.json \
         /usr/share/games/plonkaroo/gen/Sounds/bgm_stageselect.wav; do
  grep -qx "$f" "$work/contents" || { echo "the package lacks $f"; fail=1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for d in libsdl2 libcurl fonts-quicksand; do
  [[ "$depends" == *"$d"* ]] || { echo "the package does not depend on $d ($depends)"; fail=1; }
done
[ "$fail" -eq 0 ] || exit 1

root=$work/root
dpkg-deb -x "$deb" "$root"
# Nothing of the build folder or the source tree may be needed: point nothing at them.
data=$work/data
env -u PLONKAROO_ASSETS -u PLONKAROO_GENERATED HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
  "$root/usr/games/plonkaroo" --headless --data-dir "$data" --frames 120 --verbose >"$work/game.log" 2>&1 \
  || { echo "the installed game failed"; tail -20 "$work/game.log"; exit 1; }

for what in "game data from $root/usr/share/games/plonkaroo/assets" "generated art and sound from $root/usr/share/games/plonkaroo/gen"; do
  grep -qF "$what" "$work/game.log" || { echo "the installed game does not read its own files ($what)"; grep Resources "$work/game.log"; exit 1; }
done
grep -q '"scene_title"' "$data/analytics.log" || { echo "the installed game did not reach the title"; tail -20 "$work/game.log"; exit 1; }
"$root/usr/bin/plonkaroo-levels" show "$root/usr/share/games/plonkaroo/assets/Maps/1_.json" --seed 1 >"$work/show.txt" \
  || { echo "the installed level tool failed"; exit 1; }
man -l "$root/usr/share/man/man6/plonkaroo.6.gz" 2>/dev/null | grep -q -- '--autoplay' \
  || zcat "$root/usr/share/man/man6/plonkaroo.6.gz" | grep -q -- 'autoplay' || { echo "the manual page lacks the flags"; exit 1; }
echo "package: $(basename "$deb"), $(wc -l <"$work/contents") entries; the installed game reached the title"
