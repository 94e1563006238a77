#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up a Debian machine for Softlune, builds it, and then either renders the
# bundled sample photo into out/softlune-sample.png (render, without options)
# or runs the whole test suite (test).
#   bash tools/quickstart.sh render [softlune-render options]
#   bash tools/quickstart.sh test
set -euo pipefail
# The user's paths are relative to the folder they ran this from, not the checkout.
user_dir=$(pwd)
cd "$(dirname "$0")/.."
root=$(pwd)
mode=${1:-render}
[ $# -gt 0 ] && shift

packages=(build-essential cmake ninja-build pkg-config
  libopencv-dev libheif-dev libheif-examples libde265-dev libcairo2-dev libpango1.0-dev libfontconfig-dev libexiv2-dev libpng-dev
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev libgtk-4-dev
  xvfb xauth xdotool xclip x11-apps x11-utils dbus-daemon imagemagick desktop-file-utils)
# The tests also check the layout of every C++ file, and run the window in a
# session with the accessibility bus a GTK desktop has (GTK warns without it).
[ "$mode" = test ] && packages+=(clang-format at-spi2-core)
# clang is for the fuzz preset alone, which neither mode builds.

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc)
# The builds are the presets of CMakePresets.json; a preset's tree is build/<preset>.
# With low=1 the build runs at the lowest priority.
configure_and_build() {   # preset, then extra cmake arguments
  local preset=$1; shift
  cmake --preset "$preset" "$@" > "build/$preset.configure.log" 2>&1 || { cat "build/$preset.configure.log"; exit 1; }
  ${low:+nice -n 19} cmake --build --preset "$preset" -j "$jobs"
}

case "$mode" in
  render)
    mkdir -p build
    # A first build leaves the tests out; a tree the tests were built in keeps them.
    if [ -f build/release/CMakeCache.txt ]; then
      cmake -S "$root" -B build/release > build/release.configure.log 2>&1 || { cat build/release.configure.log; exit 1; }
      cmake --build build/release -j "$jobs"
    else
      configure_and_build release -DSOFTLUNE_TESTS=OFF -DSOFTLUNE_BENCH=OFF
    fi
    if [ $# -gt 0 ]; then
      source tools/render_args.sh
      render_args_from "$user_dir" "$@"
      build/release/tools/softlune-render "${args[@]}"
    else
      mkdir -p out
      build/release/tools/softlune-render --preset preset_bokeh00 -o out/softlune-sample.png
      echo "Rendered the sample photo with \"Bokeh True\": $root/out/softlune-sample.png"
    fi
    ;;
  test)
    mkdir -p build
    status=0
    echo "== Layout of the C++ files"
    if [ -e .git ]; then bash tools/check_format.sh || status=1; fi
    # Warnings fail the test builds; the sanitizer options are the test presets'.
    # A build runs at the lowest priority beside the tests of the build before
    # it, so it takes only the time they leave (the window tests wait on their
    # screens); the tests' output is shown when they end.
    tests_pid=""
    tests_in_background() {   # preset
      ctest --preset "$1" -j "$jobs" > "build/$1.ctest.log" 2>&1 &
      tests_pid=$! tests_log=build/$1.ctest.log
    }
    tests_shown() {   # preset
      wait "$tests_pid" || status=1
      tests_pid=""
      cat "build/$1.ctest.log"
    }
    # A build that fails ends the run, once the tests beside it have ended too.
    trap '[ -z "$tests_pid" ] || { wait "$tests_pid"; cat "$tests_log"; }' EXIT
    configure_and_build release -DSOFTLUNE_TESTS=ON -DSOFTLUNE_WERROR=ON
    tests_in_background release
    echo "== Building asan beside the Release tests"
    low=1 configure_and_build asan -DSOFTLUNE_TESTS=ON -DSOFTLUNE_WERROR=ON
    echo "== Release"
    tests_shown release
    tests_in_background asan
    # ThreadSanitizer over the programs whose work crosses threads: the
    # engine's rows, masking's detection queue and the editor's queues. The
    # reference tables and the comparison with cv::grabCut are long
    # single-threaded renders, and EditorMemory's hundred renders in a row
    # measure memory, not threads (six minutes on two cores under TSan): the
    # other two builds check them.
    tsan_programs=(test_engine test_masking test_app)
    echo "== Building tsan beside the AddressSanitizer + UBSan tests"
    cmake --preset tsan -DSOFTLUNE_TESTS=ON -DSOFTLUNE_WERROR=ON > build/tsan.configure.log 2>&1 || { cat build/tsan.configure.log; exit 1; }
    nice -n 19 cmake --build --preset tsan -j "$jobs" --target "${tsan_programs[@]}"
    echo "== AddressSanitizer + UBSan"
    tests_shown asan
    echo "== ThreadSanitizer"
    labels=$(IFS='|'; echo "^(${tsan_programs[*]})\$")
    ctest --preset tsan -j "$jobs" -L "$labels" -E '^(ReferenceRenders|GrabCut|EditorMemory)$' || status=1
    exit $status
    ;;
  *)
    echo "usage: bash tools/quickstart.sh render|test" >&2; exit 2 ;;
esac
