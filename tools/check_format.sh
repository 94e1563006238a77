#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that the C++ lines changed since BASE (default: the first parent of
# HEAD, which for a landing merge is main before it) follow .clang-format.
# Only the changed lines are checked, so older code keeps its layout until it
# is touched. Prints the changes clang-format wants and exits 1 when there are any.
#   bash tools/check_format.sh [BASE]
set -euo pipefail
cd "$(dirname "$0")/.."
base=${1:-HEAD^1}
git rev-parse -q --verify "$base^{commit}" > /dev/null || { echo "check_format: no commit $base, nothing to check"; exit 0; }
out=$(git clang-format --quiet --diff --extensions cpp,h,c "$base" -- . 2>&1 || true)
case "$out" in
  ""|*"no modified files to format"*|*"clang-format did not modify any files"*) echo "format: the changed lines follow .clang-format"; exit 0 ;;
esac
echo "$out"
echo "format: the lines above differ from .clang-format (fix with: git clang-format $base)"
exit 1
