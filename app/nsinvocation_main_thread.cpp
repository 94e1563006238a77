// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/nsinvocation_main_thread.h"

#include "platform/foundation/exception.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"

#include <thread>

namespace {

// Runs the invocation, logging an NSException by its name and reason and any other std::exception
// by its text; thrown types outside these two are not caught here.
void invokeLoggingFailure(const NSInvocationPtr& invocation) {
    try {
        invocation->invoke();
    } catch (const NSException& e) {
        NSLog("invocation %@ raised %@: %@", invocation->selector(), e.name(), e.reason());
    } catch (const std::exception& e) {
        NSLog("invocation %@ failed: %@", invocation->selector(), e.what());
    }
}

}   // namespace

void NSInvocationMainThread::invokeOnMainThread(const NSInvocationPtr& invocation) {
    if (!invocation) return;
    // The queued call holds the invocation, and so its target and arguments, until it has run.
    MainRunLoop::shared().post([invocation] { invokeLoggingFailure(invocation); });
}

// The lambda holds its own shared pointer, so the detached thread keeps the invocation alive after
// this returns.
void NSInvocationMainThread::invokeInBackground(const NSInvocationPtr& invocation) {
    if (!invocation) return;
    std::thread([invocation] { invokeLoggingFailure(invocation); }).detach();
}
