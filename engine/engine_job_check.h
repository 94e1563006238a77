// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's and the masking's process-wide state (engine/engine_state.h,
// masking/masking_state.h) serve one job at a time: a render, a detection, a
// segmentation or a matte's mask. In Debug and sanitizer builds a job that
// starts while another runs aborts at once, naming both, rather than letting
// the two mix their state unseen; a release build carries nothing.
#pragma once

#ifndef NDEBUG
#include "platform/foundation/log.h"

#include <atomic>
#include <cstdlib>
#endif

class EngineJobCheck {
public:
#ifndef NDEBUG
    explicit EngineJobCheck(const char* job) {
        // The count, not the name, decides; the name only tells which two met.
        const char* running = runningJob().load();
        if (runningJobs().fetch_add(1) != 0) {
            NSLog("%@ started while %@ runs: the engine serves one job at a time", job,
                  running ? running : "another job");
            std::abort();
        }
        runningJob().store(job);
    }
    ~EngineJobCheck() {
        runningJob().store(nullptr);
        runningJobs().fetch_sub(1);
    }
#else
    explicit EngineJobCheck(const char*) {}
#endif
    EngineJobCheck(const EngineJobCheck&) = delete;
    EngineJobCheck& operator=(const EngineJobCheck&) = delete;

#ifndef NDEBUG
private:
    static std::atomic<int>& runningJobs() {
        static std::atomic<int> count{0};
        return count;
    }
    static std::atomic<const char*>& runningJob() {
        static std::atomic<const char*> name{nullptr};
        return name;
    }
#endif
};
