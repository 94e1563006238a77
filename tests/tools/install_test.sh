#!/usr/bin/env bash
# Installs the build tree into a fresh prefix, away from the build tree, and
# renders the bundled sample photo with the installed program, which must find
# the installed bundle on its own.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > "$prefix.log" 2>&1 || { cat "$prefix.log"; rm -f "$prefix.log"; exit 1; }
rm -f "$prefix.log"
[ -f "$prefix/share/softlune/Presets/preset_bokeh00.json" ] || { echo "no bundle under $prefix/share/softlune"; exit 1; }
[ -f "$prefix/share/softlune/STARS/star01.png" ] || { echo "the drawn sprites were not installed"; exit 1; }
cd "$prefix"
env -u SOFTLUNE_BUNDLE "$prefix/bin/softlune-render" --preset preset_bokeh00 -o "$prefix/out.png" > /dev/null
head -c 8 "$prefix/out.png" | od -An -tx1 | grep -q "89 50 4e 47 0d 0a 1a 0a" || { echo "no PNG written"; exit 1; }
echo ok
