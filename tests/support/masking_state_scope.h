// SPDX-License-Identifier: GPL-3.0-or-later
// Saves masking's process-wide state (masking/masking_state.h), the calling
// thread's OpenCV random generator and, since masking writes into it, the
// engine's state; puts all of it back when it goes.
#pragma once

#include "masking/detection.h"
#include "masking/grabcut_manager.h"
#include "masking/source_matrix.h"
#include "support/engine_state_scope.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <vector>

class MaskingStateScope {
public:
    MaskingStateScope()
        : detections_(detections),
          manager_(sharedGrabCutManager),
          source_(sourceMatrix),
          rngState_(cv::theRNG().state) {}
    MaskingStateScope(const MaskingStateScope&) = delete;
    MaskingStateScope& operator=(const MaskingStateScope&) = delete;

    ~MaskingStateScope() {
        detections = detections_;
        sharedGrabCutManager = manager_;
        sourceMatrix = source_;
        cv::theRNG().state = rngState_;
    }

private:
    EngineStateScope engine_;
    std::vector<Detection> detections_;
    std::shared_ptr<GrabCutManager> manager_;
    cv::Mat source_;
    uint64_t rngState_;
};
