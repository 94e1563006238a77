// SPDX-License-Identifier: GPL-3.0-or-later
// Shell functions for the scripts that drive the desktop window: they wait on
// lines of the program's log ("$out/log"), never for a time, each bounded so a
// line that never comes fails the run instead of hanging it. The program runs
// with SOFTLUNE_LOG_FRAMES=1, so the host logs "Frame drawn at WxH, N
// animations running" once a changed frame has reached the X server, and
// "Mouse button released" once a release reached the window: a frame after
// that line shows what the release changed.
#pragma once

inline constexpr const char* kWindowScriptHelpers = R"sh(
# The log's length in lines: a mark to wait past.
mark() { wc -l < "$out/log"; }
# Waits up to TIMEOUT seconds for a line matching PATTERN after the first FROM lines.
wait_for_line() {
  local end=$((SECONDS + $2))
  until tail -n +$((${3:-0} + 1)) "$out/log" | grep -q -- "$1"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.05
  done
}
# The number of the line after FROM that matches PATTERN first, once it is there.
line_of() {
  local n
  n=$(tail -n +$((${2:-0} + 1)) "$out/log" | grep -n -m1 -- "$1" | cut -d: -f1)
  [ -n "$n" ] && echo $((n + ${2:-0}))
}
# Waits for a frame after line FROM that shows the window standing still.
wait_still() { wait_for_line 'Frame drawn at .*, 0 animations' "${2:-60}" "$1"; }
# Waits for an animation to start after line FROM, then for the window to stand still after it.
wait_animated() {
  wait_for_line 'Frame drawn at .*, [1-9][0-9]* animations' "${2:-60}" "$1" || return 1
  wait_still "$(line_of 'Frame drawn at .*, [1-9][0-9]* animations' "$1")" "${2:-60}"
}
renders() { grep -c 'set centerImage' "$out/log"; }
# Waits for the nth photo or render to be set, then for a still frame that shows it.
wait_for() {
  local end=$((SECONDS + 90))
  until [ "$(renders)" -ge "$1" ]; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.05
  done
  wait_still "$(grep -n 'set centerImage' "$out/log" | sed -n "$1p" | cut -d: -f1)"
}
)sh";
