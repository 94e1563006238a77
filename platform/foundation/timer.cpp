// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/timer.h"

NSTimerPtr NSTimer::scheduledTimerWithTimeInterval(CFTimeInterval interval, bool repeats, Block block) {
    NSTimerPtr timer(new NSTimer(repeats, std::move(block)));
    // The run loop's task owns the timer, as the platform's run loop retains it.
    timer->id_ = MainRunLoop::shared().addTimer(interval, repeats ? (interval > 0 ? interval : 0.0001) : 0,
                                                [timer] { timer->fire(); });
    return timer;
}

void NSTimer::invalidate() {
    if (!valid_) return;
    valid_ = false;
    MainRunLoop::shared().cancelTimer(id_);   // drops the run loop's reference
}

void NSTimer::fire() {
    if (!valid_) return;
    auto keep = shared_from_this();
    if (block_) block_(*this);
    if (!repeats_) invalidate();
}
