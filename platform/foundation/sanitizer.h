// SPDX-License-Identifier: GPL-3.0-or-later
// What the ThreadSanitizer build needs to know of the code, and what the code
// must tell it. OpenCV's thread pool hands work to its threads through its own
// uninstrumented atomics, so the sanitizer sees no order between the caller's
// writes and the rows a pool thread reads, nor between the rows written and
// the caller reading them after the loop: the row schedulers announce both
// edges (annotateRelease before the hand-over and at a stripe's end,
// annotateAcquire at a stripe's start and after the loop). Elsewhere the
// annotations compile to nothing.
#pragma once

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SOFTLUNE_THREAD_SANITIZER 1
#endif
#elif defined(__SANITIZE_THREAD__)
#define SOFTLUNE_THREAD_SANITIZER 1
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOFTLUNE_ADDRESS_SANITIZER 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define SOFTLUNE_ADDRESS_SANITIZER 1
#endif

// The address sanitizer reserves address space of its own, so a test that
// limits it (ulimit -v) cannot run under it.
constexpr bool kAddressSanitized =
#if defined(SOFTLUNE_ADDRESS_SANITIZER)
    true;
#else
    false;
#endif

#if defined(SOFTLUNE_THREAD_SANITIZER)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
inline void annotateAcquire(const void* token) { __tsan_acquire(const_cast<void*>(token)); }
inline void annotateRelease(const void* token) { __tsan_release(const_cast<void*>(token)); }
#else
inline void annotateAcquire(const void*) {}
inline void annotateRelease(const void*) {}
#endif
