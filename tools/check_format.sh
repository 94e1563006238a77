#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that every C++ file the repository tracks follows .clang-format.
# Prints the files that differ and exits 1 when there are any.
#   bash tools/check_format.sh          check
#   bash tools/check_format.sh --fix    format them in place
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
# One run over all of them; each file that differs is named in its warnings.
mapfile -t bad < <(clang-format --dry-run "${files[@]}" 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: .*/\1/p' | sort -u)
if [ ${#bad[@]} -eq 0 ]; then
  echo "format: all ${#files[@]} C++ files follow .clang-format"
  exit 0
fi
printf '%s\n' "${bad[@]}"
echo "format: the ${#bad[@]} files above differ from .clang-format (fix with: bash tools/check_format.sh --fix)"
exit 1
