#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build tree into a fresh prefix, away from the build tree, and
# renders the bundled sample photo with the installed program, which must find
# the installed bundle and codec module on its own.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > "$prefix.log" 2>&1 || { cat "$prefix.log"; rm -f "$prefix.log"; exit 1; }
rm -f "$prefix.log"
[ -f "$prefix/share/softlune/Presets/preset_bokeh00.json" ] || { echo "no bundle under $prefix/share/softlune"; exit 1; }
[ -f "$prefix/share/softlune/STARS/star01.png" ] || { echo "the drawn sprites were not installed"; exit 1; }
# The editor's desktop entry and icon, under the names of its application id.
if [ -x "$prefix/bin/softlune" ]; then
  entry="$prefix/share/applications/app.softlune.Softlune.desktop"
  [ -f "$entry" ] || { echo "no desktop entry at $entry"; exit 1; }
  [ -f "$prefix/share/icons/hicolor/scalable/apps/app.softlune.Softlune.svg" ] || { echo "no icon installed"; exit 1; }
  command -v desktop-file-validate > /dev/null || { echo "desktop-file-validate is not installed (desktop-file-utils)"; exit 1; }
  report=$(desktop-file-validate "$entry" 2>&1) && [ -z "$report" ] || { echo "desktop-file-validate: $report"; exit 1; }
  grep -qx "Icon=app.softlune.Softlune" "$entry" && grep -q "^Exec=softlune " "$entry" ||
    { echo "the entry names another icon or program"; exit 1; }
fi
cd "$prefix"
# The sample photo is a JPEG, so its decoder and the JPEG encoder come from
# the codec module installed with the program.
env -u SOFTLUNE_BUNDLE "$prefix/bin/softlune-render" --preset preset_bokeh00 -o "$prefix/out.png" > /dev/null
head -c 8 "$prefix/out.png" | od -An -tx1 | grep -q "89 50 4e 47 0d 0a 1a 0a" || { echo "no PNG written"; exit 1; }
env -u SOFTLUNE_BUNDLE "$prefix/bin/softlune-render" "$prefix/share/softlune/sample.jpg" -o "$prefix/out.jpg" > /dev/null
head -c 3 "$prefix/out.jpg" | od -An -tx1 | grep -q "ff d8 ff" || { echo "no JPEG written"; exit 1; }
# A TIFF photo is decoded by libtiff in the codec module: a 64 x 48 uncompressed grey-on-colour file, written here byte by byte.
le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8)); }
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $(($1 >> 24)); }
# An IFD entry: tag, type (3 SHORT, 4 LONG), count, then the value or its offset.
entry() {
    if [ "$2" = 3 ] && [ "$3" = 1 ]; then printf '%s' "$(le16 "$1")$(le16 3)$(le32 1)$(le16 "$4")$(le16 0)"
    else printf '%s' "$(le16 "$1")$(le16 "$2")$(le32 "$3")$(le32 "$4")"; fi
}
# 8 + 2 + 10 * 12 + 4 = 134: the three bits-per-sample values, then the pixels at 140.
printf "II*\\x00$(le32 8)$(le16 10)$(entry 256 3 1 64)$(entry 257 3 1 48)$(entry 258 3 3 134)$(entry 259 3 1 1)\
$(entry 262 3 1 2)$(entry 273 4 1 140)$(entry 277 3 1 3)$(entry 278 3 1 48)$(entry 279 4 1 9216)$(entry 284 3 1 1)\
$(le32 0)$(le16 8)$(le16 8)$(le16 8)" > "$prefix/photo.tif"
head -c 9216 /dev/zero | tr '\0' '\200' >> "$prefix/photo.tif"
env -u SOFTLUNE_BUNDLE "$prefix/bin/softlune-render" "$prefix/photo.tif" -o "$prefix/tif.png" > /dev/null ||
    { echo "a TIFF photo did not render from the installed tree"; exit 1; }
# Without the module a JPEG photo is bad input, logged with the module's path;
# a plain PNG photo still renders.
module=""
for m in "$prefix"/lib*/softlune/libsoftlune_codecs.so; do [ -f "$m" ] && module=$m; done
[ -n "$module" ] || { echo "no codec module under $prefix/lib*/softlune"; exit 1; }
mv "$module" "$module.away"
status=0
env -u SOFTLUNE_BUNDLE "$prefix/bin/softlune-render" --verbose "$prefix/share/softlune/sample.jpg" -o "$prefix/no.png" \
    > /dev/null 2> "$prefix/err" || status=$?
[ "$status" -eq 1 ] && grep -q "cannot read the photo" "$prefix/err" &&
    grep -q "cannot load the image codec module $module: " "$prefix/err" || {
    echo "without the module: status $status"; cat "$prefix/err"; exit 1; }
env -u SOFTLUNE_BUNDLE "$prefix/bin/softlune-render" "$prefix/out.png" --size Small -o "$prefix/again.png" > /dev/null ||
    { echo "a PNG photo did not render without the module"; exit 1; }
echo ok
