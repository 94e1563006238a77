#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The quickstart script resolves the user's paths against the user's folder.
set -euo pipefail
source "$1/tools/render_args.sh"
render_args_from /home/me/photos me.jpg -o mine.png --preset preset01 --mask m/mask.png --size Giant \
  --save-mask /tmp/saved.png --verbose --matte matte.png --limit 3
expected=(/home/me/photos/me.jpg -o /home/me/photos/mine.png --preset preset01 --mask /home/me/photos/m/mask.png
  --size Giant --save-mask /tmp/saved.png --verbose --matte /home/me/photos/matte.png --limit 3)
if [ "${args[*]}" != "${expected[*]}" ]; then
  echo "got:      ${args[*]}"; echo "expected: ${expected[*]}"; exit 1
fi
render_args_from /x -- -me.jpg -o out.png
[ "${args[*]}" = "-- /x/-me.jpg -o /x/out.png" ] || { echo "got: ${args[*]}"; exit 1; }
render_args_from /x --list-presets
[ "${args[*]}" = "--list-presets" ] || { echo "got: ${args[*]}"; exit 1; }
echo ok
