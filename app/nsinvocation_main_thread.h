// SPDX-License-Identifier: GPL-3.0-or-later
// Running a prepared invocation elsewhere: queued on the main run loop, or on
// a new thread of its own. Neither waits. A failure the call raises is logged
// where it runs, so it ends neither the main loop nor the process.
#pragma once

#include "platform/foundation/invocation.h"

struct NSInvocationMainThread {
    static void invokeOnMainThread(const NSInvocationPtr& invocation);
    // What the invocation calls must be safe on a background thread: nothing is locked.
    static void invokeInBackground(const NSInvocationPtr& invocation);
};
