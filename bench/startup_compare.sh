#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole-process start-up of softlune-render: the libraries it maps (ldd) and
# the wall time of `--help`, which does no image work, so what it measures is
# loading, relocation and the libraries' own start-up. With --baseline the
# other program runs back to back with ours (the order alternating), so the
# machine's load falls on both alike.
#   bash bench/startup_compare.sh [--reps 41] [--render build/release/tools/softlune-render]
#                                 [--baseline OTHER/softlune-render]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
reps=41
render="$root/build/release/tools/softlune-render"
baseline=""
usage() { echo "usage: bash bench/startup_compare.sh [--reps N] [--render PATH] [--baseline PATH]" >&2; exit 2; }
while [ $# -gt 0 ]; do
    case "$1" in
        --reps) reps=${2:?}; shift 2 ;;
        --render) render=${2:?}; shift 2 ;;
        --baseline) baseline=${2:?}; shift 2 ;;
        *) usage ;;
    esac
done
[[ "$reps" =~ ^[1-9][0-9]*$ ]] || usage
[ -x "$render" ] || { echo "startup_compare: no softlune-render at $render" >&2; exit 1; }
[ -z "$baseline" ] || [ -x "$baseline" ] || { echo "startup_compare: no softlune-render at $baseline" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now_ns() { date +%s%N; }
# One --help run, its wall time in microseconds.
run() {
    local start end
    start=$(now_ns)
    "$1" --help > /dev/null
    end=$(now_ns)
    echo $(((end - start) / 1000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

run "$render" > /dev/null
[ -z "$baseline" ] || run "$baseline" > /dev/null
for ((i = 0; i < reps; ++i)); do
    if [ -n "$baseline" ] && ((i % 2)); then
        run "$baseline" >> "$work/base"; run "$render" >> "$work/ours"
    else
        run "$render" >> "$work/ours"; [ -z "$baseline" ] || run "$baseline" >> "$work/base"
    fi
done
echo "softlune-render --help, median of $reps; load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-10s %8s %12s   %s\n' program libraries "--help ms" path
report() { printf '%-10s %8s %12.1f   %s\n' "$1" "$(ldd "$2" | wc -l)" "$(median < "$3" | awk '{ print $1 / 1000 }')" "$2"; }
[ -z "$baseline" ] || report baseline "$baseline" "$work/base"
report ours "$render" "$work/ours"
