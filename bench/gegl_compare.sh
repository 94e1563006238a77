#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole-process timings: softlune-render against GEGL's nearest operation for
# each effect family, on one 2048 x 2048 photo, on one core and on every core.
# Each repetition runs ours and GEGL's back to back (the order alternating), so
# the machine's load falls on both alike; the table gives the medians and their
# ratio (ours / GEGL, below 1 is faster). "no effect" is our preset00 against
# GEGL's plain load and save.
#   bash bench/gegl_compare.sh [--reps 5] [--render build/release/tools/softlune-render]
#                              [--families flat,radial,...] [--format png|jpg] [--cpu N]
#                              [--baseline OTHER/softlune-render]
# One core is the process pinned to CPU N with taskset (our thread pool then
# has one thread; GEGL gets GEGL_THREADS=1 as well); every core is no pinning
# and GEGL_THREADS set to the core count.
# The GEGL parameters match ours at the Medium size: a Gaussian of standard
# deviation 10/3, a 5 degree arc, a 35 pixel line, a zoom reaching 6 % of the
# way to the centre (ours: 5 samples 1.5 % apart), a lens blur as wide as our
# hexagon (sides of 6 pixels). Both write 8-bit PNG at zlib level 1 (or JPEG at
# quality 92), and GEGL's output is cropped to the photo.
# Installs the Debian package gegl when it is missing (not part of the build).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
reps=5
render="$root/build/release/tools/softlune-render"
families="flat,radial,zoom,motion,bokeh,none"
format=png
cpu=$(($(nproc) - 1))
baseline=""

usage() {
    echo "usage: bash bench/gegl_compare.sh [--reps N] [--render PATH] [--families a,b,...] [--format png|jpg] [--cpu N]" \
        "[--baseline PATH]" >&2
    echo "families: flat radial zoom motion bokeh none" >&2
    exit 2
}
while [ $# -gt 0 ]; do
    case "$1" in
        --reps) reps=${2:?}; shift 2 ;;
        --render) render=${2:?}; shift 2 ;;
        --families) families=${2:?}; shift 2 ;;
        --format) format=${2:?}; shift 2 ;;
        --cpu) cpu=${2:?}; shift 2 ;;
        --baseline) baseline=${2:?}; shift 2 ;;
        *) usage ;;
    esac
done
[[ "$reps" =~ ^[1-9][0-9]*$ ]] || usage
[[ "$format" == png || "$format" == jpg ]] || usage
[ -x "$render" ] || { echo "gegl_compare: no softlune-render at $render (build it, or give --render)" >&2; exit 1; }
[ -z "$baseline" ] || [ -x "$baseline" ] || { echo "gegl_compare: no softlune-render at $baseline" >&2; exit 1; }

if ! command -v gegl >/dev/null; then
    echo "gegl_compare: installing gegl" >&2
    as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    "${as_root[@]}" apt-get install -y gegl >&2 || { "${as_root[@]}" apt-get update >&2 && "${as_root[@]}" apt-get install -y gegl >&2; }
fi
command -v convert >/dev/null || { echo "gegl_compare: needs ImageMagick's convert for the inputs" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
side=2048
bundle_sample="$(dirname "$render")/../resources/sample.jpg"
[ -f "$bundle_sample" ] || bundle_sample="$root/resources/sample.jpg"
convert "$bundle_sample" -resize "${side}x${side}!" "$work/photo.png"
# The mask as the editor makes it: full effect (red 255) outside an ellipse kept sharp.
convert -size "${side}x${side}" xc:'rgb(255,0,0)' -fill black \
    -draw "ellipse $((side / 2)),$((side / 2)) $((side / 6)),$((side / 3)) 0,360" "$work/mask.png"

if [ "$format" = png ]; then
    gegl_save="gegl:png-save path=$work/gegl.png compression=1 bitdepth=8"
else
    gegl_save="gegl:jpg-save path=$work/gegl.jpg quality=92"
fi

preset_of() {
    case "$1" in
        flat) echo preset01 ;; radial) echo preset02 ;; zoom) echo preset03 ;;
        motion) echo preset04 ;; bokeh) echo preset_bokeh00 ;; none) echo preset00 ;;
        *) echo "gegl_compare: unknown family $1" >&2; exit 2 ;;
    esac
}
gegl_op_of() {
    case "$1" in
        flat) echo "gegl:gaussian-blur std-dev-x=3.333 std-dev-y=3.333" ;;
        radial) echo "gegl:motion-blur-circular center-x=0.5 center-y=0.5 angle=5" ;;
        zoom) echo "gegl:motion-blur-zoom center-x=0.5 center-y=0.5 factor=0.06" ;;
        motion) echo "gegl:motion-blur-linear length=35 angle=180" ;;
        bokeh) echo "gegl:lens-blur radius=6" ;;
        none) echo "" ;;
    esac
}

# run_ours PRESET THREADS [BINARY] / run_gegl OP THREADS: one whole process,
# its wall time in milliseconds on standard output.
now_ns() { date +%s%N; }
run_ours() {
    local pin=() binary=${3:-$render}
    [ "$2" = one ] && pin=(taskset -c "$cpu")
    local start end
    start=$(now_ns)
    "${pin[@]}" "$binary" "$work/photo.png" -o "$work/ours.$format" --preset "$1" --mask "$work/mask.png" --limit 3 \
        >/dev/null 2>"$work/ours.err" || { cat "$work/ours.err" >&2; exit 1; }
    end=$(now_ns)
    echo $(((end - start) / 1000000))
}
run_gegl() {
    local pin=() threads
    threads=$(nproc)
    if [ "$2" = one ]; then pin=(taskset -c "$cpu"); threads=1; fi
    local crop=""
    [ -n "$1" ] && crop="gegl:crop x=0 y=0 width=$side height=$side"
    local start end
    start=$(now_ns)
    # shellcheck disable=SC2086  # the operation and its properties are words
    GEGL_THREADS=$threads GEGL_USE_OPENCL=no "${pin[@]}" gegl -- gegl:load path="$work/photo.png" $1 $crop $gegl_save \
        >/dev/null 2>"$work/gegl.err" || { cat "$work/gegl.err" >&2; exit 1; }
    end=$(now_ns)
    echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Warm the caches (GEGL's babl conversions, the page cache) before timing.
run_ours preset00 all >/dev/null
[ -z "$baseline" ] || run_ours preset00 all "$baseline" >/dev/null
run_gegl "" all >/dev/null

echo "softlune-render against GEGL $(dpkg-query -W -f '${Version}' gegl 2>/dev/null), ${side} x ${side} $format, median of $reps,"
echo "one core = taskset -c $cpu; every core = $(nproc) threads; load average $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -n "$baseline" ]; then
    echo "baseline = $baseline"
    printf '%-10s %-6s %10s %8s ' family cores "base ms" "ratio"
    printf '%10s %10s %8s   %s\n' "ours ms" "GEGL ms" ratio "GEGL operation"
else
    printf '%-10s %-6s %10s %10s %8s   %s\n' family cores "ours ms" "GEGL ms" ratio "GEGL operation"
fi
IFS=, read -r -a chosen <<<"$families"
for family in "${chosen[@]}"; do
    preset=$(preset_of "$family")
    op=$(gegl_op_of "$family")
    for cores in one all; do
        : >"$work/ours.times"
        : >"$work/gegl.times"
        : >"$work/base.times"
        for ((r = 0; r < reps; ++r)); do
            if ((r % 2 == 0)); then
                [ -z "$baseline" ] || run_ours "$preset" "$cores" "$baseline" >>"$work/base.times"
                run_ours "$preset" "$cores" >>"$work/ours.times"
                run_gegl "$op" "$cores" >>"$work/gegl.times"
            else
                run_gegl "$op" "$cores" >>"$work/gegl.times"
                run_ours "$preset" "$cores" >>"$work/ours.times"
                [ -z "$baseline" ] || run_ours "$preset" "$cores" "$baseline" >>"$work/base.times"
            fi
        done
        ours=$(median <"$work/ours.times")
        theirs=$(median <"$work/gegl.times")
        ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')
        if [ -n "$baseline" ]; then
            base=$(median <"$work/base.times")
            printf '%-10s %-6s %10s %7sx ' "$family" "$cores" "$base" \
                "$(awk -v a="$base" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')"
            printf '%10s %10s %7sx   %s\n' "$ours" "$theirs" "$ratio" "${op:-gegl:load + save}"
        else
            printf '%-10s %-6s %10s %10s %7sx   %s\n' "$family" "$cores" "$ours" "$theirs" "$ratio" "${op:-gegl:load + save}"
        fi
    done
done
