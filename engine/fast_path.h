// SPDX-License-Identifier: GPL-3.0-or-later
// How a kernel is made fast without changing a byte of what it gives.
//
// - The plain loops live in namespace scalar under the public name
//   (scalar::gaussianBlurPlane beside gaussianBlurPlane). They define the
//   bytes; the fast version must give the same bytes at every width, and the
//   tests beside each kernel compare the two at widths 1–67 and on photos.
// - Vectors come from the compiler: plain loops over arrays with __restrict
//   pointers, selects written as bit masks instead of branches, no intrinsics
//   and no vector types. A function holding such loops is marked
//   VECTOR_CLONES, which builds it for AVX2 and for the x86-64 baseline and
//   picks one at load time: that is the only run-time dispatch. Every loop
//   that must run in vector lanes carries the comment "// vector loop" on its
//   for line; a test compiles the engine with the compiler's vectorisation
//   report and fails when such a loop is no longer vectorised.
// - Arithmetic stays in the plain loop's order: each output sums its terms in
//   the same order with a separate multiply and add (-ffp-contract=off), so
//   running neighbouring outputs in lanes changes no rounding.
// - Rows (or blocks of columns) go over the cores through forEachRowRange in
//   engine/row_parallel.h, never through cv::parallel_for_ directly, and only
//   where each output depends on an unchanged input alone.
#pragma once

#include "platform/foundation/sanitizer.h"

// ThreadSanitizer instruments the clones' load-time resolver, which runs
// before the sanitizer is set up and crashes the program: that build takes
// the baseline alone.
#if defined(__x86_64__) && !defined(SOFTLUNE_THREAD_SANITIZER)
#define VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VECTOR_CLONES
#endif
