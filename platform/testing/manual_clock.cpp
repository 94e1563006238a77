// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/testing/manual_clock.h"

#include <algorithm>
#include <atomic>

namespace {
// Read under the loop's lock from any thread that asks the time.
std::atomic<CFTimeInterval> manualNow{0};
}   // namespace

void useManualClock(CFTimeInterval start) {
    manualNow.store(start);
    MainRunLoop::shared().setClock([] { return manualNow.load(); });
}

void useRealClock() { MainRunLoop::shared().setClock(nullptr); }

void advanceClock(CFTimeInterval seconds) {
    MainRunLoop& loop = MainRunLoop::shared();
    const CFTimeInterval target = manualNow.load() + (seconds > 0 ? seconds : 0);
    loop.drain();
    for (;;) {
        std::optional<CFTimeInterval> due = loop.firstTimerDue();
        if (!due || *due > target) {
            manualNow.store(target);
            break;
        }
        // Stop the clock at the next timer so it sees its own time.
        manualNow.store(std::max(manualNow.load(), *due));
        loop.drain();
    }
    loop.drain();
}
