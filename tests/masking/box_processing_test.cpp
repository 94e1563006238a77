// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/effect_params.h"
#include "masking/box_processing.h"
#include "support/engine_state_scope.h"
#include "support/test_support.h"

#include <optional>

namespace {

// Which step a case runs on its own; All runs the whole chain through postProcessDetections.
enum class Step { Grow, Clamp, Drop, Merge, Centre, All };

// Class and confidence default to 0 and 0.5, so cases give only what a step reads or should carry
// through.
Detection box(int x, int y, int w, int h, uint32_t classId = 0, float confidence = 0.5f) {
    return Detection{confidence, classId, cv::Rect(x, y, w, h)};
}

// width and height are the photo's limits, which only Clamp, Drop and All read; centre is checked
// only when a case gives one.
struct Case {
    const char* name;
    Step step;
    std::vector<Detection> in;
    float width, height;
    std::vector<Detection> out;
    std::optional<cv::Point2f> centre;
};

// Grow: 100 × 1.1 = 110, moved 5 to stay centred; 25 becomes 27 and moves by 1, 15 becomes 16
// without moving. Clamp with limits 1 and 998 × 798: the right edge −20 + 100 = 80 gives width 79
// and the bottom stops at 798, so height is 748. Merge: 150 × 150 = 22500 shared over a 250 × 250
// bounding rectangle is 0.36. The three-box chain gives 8100 / 12100 and then 8100 / 14400, and
// the merged box keeps the first box's class and confidence. Centre: the bounding rectangle spans
// 10–150 by 10–250, so its centre is (80, 130).
const Case kCases[] = {
    {"growth by a tenth, small boxes on the right",
     Step::Grow,
     {box(100, 100, 100, 100), box(100, 100, 25, 25), box(100, 100, 15, 15), box(100, 100, 10, 10)},
     0,
     0,
     {box(95, 95, 110, 110), box(99, 99, 27, 27), box(100, 100, 16, 16), box(100, 100, 11, 11)},
     {}},
    {"clamped at the left and bottom limits",
     Step::Clamp,
     {box(-20, 50, 100, 900)},
     1000,
     800,
     {box(1, 50, 79, 748)},
     {}},
    {"wholly beyond the right limit", Step::Clamp, {box(1200, 10, 100, 100)}, 1000, 800, {box(998, 10, 202, 100)}, {}},
    {"inside the limits unchanged", Step::Clamp, {box(10, 10, 100, 100)}, 1000, 800, {box(10, 10, 100, 100)}, {}},
    {"small box far off centre dropped",
     Step::Drop,
     {box(400, 100, 200, 400, 15), box(900, 100, 40, 40, 0)},
     1000,
     800,
     {box(400, 100, 200, 400, 15)},
     {}},
    {"halved offset still drops it",
     Step::Drop,
     {box(400, 100, 200, 400, 15), box(900, 100, 40, 40, 8)},
     1000,
     800,
     {box(400, 100, 200, 400, 15)},
     {}},
    {"favoured class large enough stays",
     Step::Drop,
     {box(400, 100, 200, 400, 15), box(860, 100, 120, 120, 8)},
     1000,
     800,
     {box(400, 100, 200, 400, 15), box(860, 100, 120, 120, 8)},
     {}},
    {"ratio above 0.35 merges into the first",
     Step::Merge,
     {box(100, 100, 200, 200, 15, 0.9f), box(150, 150, 200, 200, 3, 0.4f)},
     0,
     0,
     {box(100, 100, 250, 250, 15, 0.9f)},
     {}},
    {"mostly inside a larger box merges",
     Step::Merge,
     {box(1, 1, 900, 900), box(100, 100, 100, 100)},
     0,
     0,
     {box(1, 1, 900, 900)},
     {}},
    {"touching boxes stay apart",
     Step::Merge,
     {box(1, 1, 100, 100), box(101, 1, 100, 100)},
     0,
     0,
     {box(1, 1, 100, 100), box(101, 1, 100, 100)},
     {}},
    {"first takes the second and then the third",
     Step::Merge,
     {box(0, 0, 100, 100, 1), box(10, 10, 100, 100, 2), box(20, 20, 100, 100, 3)},
     0,
     0,
     {box(0, 0, 120, 120, 1)},
     {}},
    {"a box tested before the first grew is not tested again",
     Step::Merge,
     {box(0, 0, 100, 100, 1), box(120, 0, 100, 100, 2), box(30, 0, 100, 100, 3)},
     0,
     0,
     {box(0, 0, 130, 100, 1), box(120, 0, 100, 100, 2)},
     {}},
    {"centre of the bounding rectangle",
     Step::Centre,
     {box(10, 10, 20, 20), box(100, 200, 50, 50)},
     0,
     0,
     {},
     cv::Point2f(80, 130)},
    {"nothing found: one box over the photo",
     Step::All,
     {},
     1000,
     750,
     {box(2, 2, 996, 746, 0, 0)},
     cv::Point2f(500, 375)},
    {"one box is grown, clamped and kept",
     Step::All,
     {box(100, 100, 200, 100, 15)},
     1000,
     800,
     {box(90, 95, 220, 110, 15)},
     cv::Point2f(200, 150)},
};

void expectSame(const std::vector<Detection>& got, const std::vector<Detection>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].box, want[i].box) << "record " << i;
        EXPECT_EQ(got[i].classId, want[i].classId) << "record " << i;
        EXPECT_EQ(got[i].confidence, want[i].confidence) << "record " << i;
    }
}

}   // namespace

TEST(BoxProcessing, WorkedExamples) {
    EngineStateScope state;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<Detection> list = c.in;
        // Resetting before each case means a checked centre can only come from this case's call.
        effectCentreX = effectCentreY = -1;
        switch (c.step) {
        case Step::Grow: growBoxes(list, 1.1f); break;
        case Step::Clamp:
            // The limits are 1 and the size less 2, so for 1000 × 800 nothing passes 998 across or
            // 798 down.
            for (Detection& d : list) clampBox(d.box, 1, 1, c.width - 2, c.height - 2);
            break;
        case Step::Drop: list = dropMinorBoxes(list, c.width, c.height); break;
        case Step::Merge: mergeOverlappingBoxes(list); break;
        case Step::Centre: setEffectCentreFromBoxes(list); break;
        case Step::All: list = postProcessDetections(list, c.width, c.height); break;
        }
        // The Centre step only sets the centre, so its list is left unchecked.
        if (c.step != Step::Centre) expectSame(list, c.out);
        if (c.centre) {
            // An exact float comparison, since every expected centre is a whole or half number.
            EXPECT_EQ(effectCentreX, c.centre->x);
            EXPECT_EQ(effectCentreY, c.centre->y);
        }
    }
}

TEST(BoxProcessing, OverlapRules) {
    struct Pair {
        const char* name;
        cv::Rect a, b;
        bool overlap;
    };
    // Boxes overlap when the shared area is over 0.35 of their bounding rectangle's area or over
    // 0.75 of the smaller box's area; 22500 / 62500 = 0.36 passes, and a box wholly inside passes
    // by the second rule.
    const Pair kPairs[] = {
        {"ratio 0.36", {100, 100, 200, 200}, {150, 150, 200, 200}, true},
        // 3500 / 10000 in single precision lies just below 0.35, and 3500 < 0.75 · 5000.
        {"ratio 0.35 is not enough", {0, 0, 50, 100}, {15, 0, 85, 100}, false},
        {"inside a larger box", {1, 1, 900, 900}, {100, 100, 100, 100}, true},
        {"touching", {1, 1, 100, 100}, {101, 1, 100, 100}, false},
        {"an empty box", {10, 10, 0, 50}, {0, 0, 100, 100}, false},
    };
    for (const Pair& p : kPairs) {
        SCOPED_TRACE(p.name);
        // Both orders are checked so the rule cannot depend on which box comes first.
        EXPECT_EQ(boxesOverlap(p.a, p.b), p.overlap);
        EXPECT_EQ(boxesOverlap(p.b, p.a), p.overlap);
    }
}
