// SPDX-License-Identifier: GPL-3.0-or-later
#include "masking/box_processing.h"
#include "masking/detection.h"
#include "masking/grabcut_manager.h"
#include "masking/source_matrix.h"
#include "support/masking_state_scope.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

// Masking's variables, the engine's effect centre it writes and the thread's
// OpenCV generator, changed inside a scope and back after.
TEST(MaskingStateScope, PutsBackEveryVariable) {
    // The outer scope wraps the whole test, so the values set here for the checks below do not
    // outlast this test.
    MaskingStateScope outer;
    detections.assign(2, Detection{0.5f, 15, cv::Rect(1, 2, 3, 4)});
    auto manager = std::make_shared<GrabCutManager>();
    sharedGrabCutManager = manager;
    cv::Mat photo(3, 5, CV_8UC4, cv::Scalar::all(9));
    sourceMatrix = photo;
    effectCentreX = effectCentreY = 4;
    cv::theRNG().state = 77;
    // A fresh generator seeded with 77 yields the value the thread's generator should give next,
    // once its state is put back to 77.
    const uint32_t next = cv::RNG(77).next();
    {
        MaskingStateScope scope;
        setSingleDetection(0, 0, 10, 10);
        setEffectCentreFromBoxes({});
        sharedGrabCutManager.reset();
        sourceMatrix = cv::Mat();
        // Advancing the thread's generator inside the inner scope changes its state, so the last
        // check shows the scope restored it.
        cv::theRNG().next();
    }
    ASSERT_EQ(detections.size(), 2u);
    EXPECT_EQ(detections[1].box, cv::Rect(1, 2, 3, 4));
    EXPECT_EQ(sharedGrabCutManager, manager);
    // Comparing data pointers shows the very same matrix buffer came back, not only equal pixels.
    EXPECT_EQ(sourceMatrix.data, photo.data);
    EXPECT_EQ(effectCentreX, 4);
    EXPECT_EQ(effectCentreY, 4);
    EXPECT_EQ(cv::theRNG().next(), next);
}
