// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/effect_params.h"
#include "engine/plane_sampling.h"
#include "engine/progress.h"
#include "platform/foundation/dispatch.h"
#include "support/engine_state_scope.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One call to showProgress as the recorder keeps it; picture holds only whether an image came with
// the call.
struct Report {
    float fraction;
    std::optional<std::string> text;
    bool picture;
};

// Keeps every report in the order the display receives it, so a test can check, after draining the
// main run loop, what was posted and in which order.
class ProgressRecorder : public ProgressDisplay {
public:
    void showProgress(float f, const std::optional<std::string>& text, const UIImagePtr& picture) override {
        reports.push_back({f, text, picture != nullptr});
    }
    std::vector<Report> reports;
};

struct Progress : ::testing::Test {
    EngineStateScope state;
    void SetUp() override {
        // Resetting the loop first keeps work posted by an earlier test from being drained into
        // this test's recorder.
        MainRunLoop::shared().reset();
        recorder = std::make_shared<ProgressRecorder>();
        setProgressDisplay(recorder);
    }
    std::shared_ptr<ProgressRecorder> recorder;
};

}   // namespace

TEST_F(Progress, FractionWithBaseOnTheMainQueueInOrder) {
    struct Case {
        float base, done, total, expected;
    };
    // Each expected fraction is b + p · (1 − b) with b = base/total and p = done/total: base 50
    // with 10 of 200 gives 0.25 + 0.05 · 0.75 = 0.2875.
    const Case kCases[] = {{50, 50, 100, 0.75f}, {50, 10, 200, 0.2875f}, {50, 0, 100, 0.5f}, {0, 50, 100, 0.5f}};
    for (const Case& c : kCases) {
        progressBase = c.base;
        reportProgressText(nullptr, "Apply effect...", c.done, c.total);
    }
    EXPECT_TRUE(recorder->reports.empty());   // posted, not shown yet
    MainRunLoop::shared().drain();
    ASSERT_EQ(recorder->reports.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(recorder->reports[i].fraction, kCases[i].expected);
    EXPECT_EQ(recorder->reports[0].text, "Apply effect...");
}

TEST_F(Progress, SmallTotalsPostNothingAndImagesIgnoreTheBase) {
    // Totals of 1 and 0 post nothing, so the first report is the image's 10 of 100 = 0.1 despite
    // the base of 50, and the last is 0.5 + 0.4 · 0.5 = 0.7.
    reportProgress(nullptr, 1, 1);
    reportProgressText(nullptr, "x", 0, 0);
    progressBase = 50;
    reportProgressImage(nullptr, std::string("Masking..."), 10, 100);
    reportProgress(nullptr, 40, 100);
    MainRunLoop::shared().drain();
    ASSERT_EQ(recorder->reports.size(), 2u);
    EXPECT_FLOAT_EQ(recorder->reports[0].fraction, 0.1f);
    EXPECT_EQ(recorder->reports[0].text, "Masking...");
    EXPECT_FALSE(recorder->reports[1].text);   // no text leaves the label
    EXPECT_FLOAT_EQ(recorder->reports[1].fraction, 0.7f);
}

TEST_F(Progress, QuietSilencesTheWrapperAndNoDisplayIsHarmless) {
    quietProgress = 1;
    reportProgressUnlessQuiet(40, 100);
    quietProgress = 0;
    reportProgressUnlessQuiet(90, 100);
    MainRunLoop::shared().drain();
    ASSERT_EQ(recorder->reports.size(), 1u);
    EXPECT_FLOAT_EQ(recorder->reports[0].fraction, 0.9f);
    // With no display installed, a report and a drain only have to run through; nothing else is
    // checked.
    setProgressDisplay(nullptr);
    reportProgress(nullptr, 10, 100);
    MainRunLoop::shared().drain();
}

TEST(PlaneSampling, RgbToHls) {
    struct Case {
        int r, g, b, h, l, s;
    };
    // Hue, lightness and saturation come on a 0–240 scale here: red is hue 0, green 80, blue 160,
    // and greys, black and white get hue 160 with saturation 0.
    const Case kCases[] = {
        {255, 0, 0, 0, 120, 240},     {128, 128, 128, 160, 120, 0}, {0, 255, 0, 80, 120, 240},
        {0, 0, 255, 160, 120, 240},   {255, 255, 255, 160, 240, 0}, {0, 0, 0, 160, 0, 0},
        {255, 0, 255, 200, 120, 240},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
        int32_t h, l, s;
        rgbToHls(c.r, c.g, c.b, &h, &l, &s);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(l, c.l);
        EXPECT_EQ(s, c.s);
    }
}

TEST(PlaneSampling, BilinearEdgesAndOutside) {
    const uint8_t plane[] = {0, 100, 200, 50, 150, 250};           // 3 × 2
    EXPECT_FLOAT_EQ(samplePlaneAt(plane, 3, 2, 0.5f, 0.0f), 50);   // bottom row is the last: pixel itself
    // At the last column, x 2.0 is the pixel itself, 200, with no right neighbour needed.
    EXPECT_FLOAT_EQ(samplePlaneAt(plane, 3, 2, 2.0f, 0.0f), 200);
    EXPECT_FLOAT_EQ(samplePlaneAt(plane, 3, 2, 3.0f, 0.0f), 0);   // outside
    EXPECT_FLOAT_EQ(samplePlaneAt(plane, 3, 2, -1.5f, 0.0f), 0);
    const uint8_t big[] = {0, 100, 0, 200, 0, 0, 0, 0, 0};   // 3 × 3
    // Row 0 at x 0.5 gives 50 and row 1 (200, 0) gives 100, so halfway down is 75.
    EXPECT_FLOAT_EQ(samplePlaneAt(big, 3, 3, 0.5f, 0.5f), (0.5f * 50 + 0.5f * 100));
    // Between −1 and 0 the truncation lands on column 0 with a negative fraction.
    EXPECT_FLOAT_EQ(samplePlaneAt(big, 3, 3, -0.5f, 0.0f), 0 * 1.5f + -0.5f * 100);
}
