// SPDX-License-Identifier: GPL-3.0-or-later
// Timers on the main run loop. A scheduled timer keeps itself alive until it
// fires for the last time or is invalidated.
#pragma once

#include "platform/foundation/run_loop.h"

#include <functional>
#include <memory>

class NSTimer;
using NSTimerPtr = std::shared_ptr<NSTimer>;

class NSTimer : public std::enable_shared_from_this<NSTimer> {
public:
    using Block = std::function<void(NSTimer&)>;

    static NSTimerPtr scheduledTimerWithTimeInterval(CFTimeInterval interval, bool repeats, Block block);

    void invalidate();
    bool isValid() const { return valid_; }
    void fire();

private:
    NSTimer(bool repeats, Block block) : repeats_(repeats), block_(std::move(block)) {}
    bool repeats_;
    Block block_;
    bool valid_ = true;
    MainRunLoop::TimerId id_ = 0;
};
