// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/source_view_controller.h"
#include "platform/foundation/log.h"
#include "platform/graphics/image_drawing.h"
#include "platform/testing/log_capture.h"
#include "support/test_support.h"
#include "test_images.h"

namespace {

// Every test starts from the values the process starts with and leaves them so.
class SourceLimit : public testing::Test {
protected:
    // Index 2 with limit 816 is the start state, not a table entry: index 2 in the table gives
    // 1024. Tests that apply the limit would otherwise leave 1024 or another value for the next
    // test.
    void TearDown() override {
        sourceLimitIndex = 2;
        sourceLimit = 816.0f;
        storedSourceImage.reset();
        storedPortraitMatte.reset();
    }
};

}   // namespace

TEST_F(SourceLimit, ApplyClampsTheIndexAndReadsTheTable) {
    struct Case {
        int32_t index, clamped;
        float limit;
    };
    // Indexes below 0 clamp to 0 and above 5 clamp to 5, and the index itself is written back
    // clamped.
    const Case kCases[] = {{-3, 0, 640}, {0, 0, 640},  {1, 1, 860},  {2, 2, 1024}, {3, 3, 2048},
                           {4, 4, 3072}, {5, 5, 3584}, {6, 5, 3584}, {9, 5, 3584}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.index);
        sourceLimitIndex = c.index;
        applySourceLimitation();
        EXPECT_EQ(sourceLimitIndex, c.clamped);
        EXPECT_EQ(sourceLimit, c.limit);
    }
}

TEST_F(SourceLimit, Before_any_apply_the_limit_is_816) {
    EXPECT_EQ(sourceLimitIndex, 2);
    EXPECT_EQ(sourceLimit, 816.0f);
    // 4000 × 3000 points from a 400 × 300 bitmap at scale 0.1.
    UIImagePtr out = SourceViewController::ProcessLimitation(solidImage(400, 300, kGreen, 0.1));
    ASSERT_TRUE(out);
    // The longer side, 4000 points, goes down to 816, so the shorter one becomes 3000 × 816 / 4000
    // = 612.
    EXPECT_EQ(out->size(), CGSizeMake(816, 612));
}

TEST_F(SourceLimit, LargePhotoIsReducedToTheLimitWithItsLogLine) {
    sourceLimitIndex = 2;
    applySourceLimitation();
    LogCapture log;
    // The factor is single precision (1024.0f / 4000), the target double.
    UIImagePtr out = SourceViewController::ProcessLimitation(solidImage(300, 400, kGreen, 0.1));
    ASSERT_TRUE(out);
    // In single precision 1024.0f / 4000 is slightly above 0.256, which is where the fractions in
    // the logged 768.000036 and 1024.000049 come from.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Source image will be rescale to 768.000036 x1024.000049"});
    // Despite the logged fractions, the result is exactly 768 × 1024 points and pixels.
    EXPECT_EQ(out->size(), CGSizeMake(768, 1024));
    EXPECT_EQ(pixelWidth(out), 768u);
    EXPECT_EQ(out->scale(), 1.0);
    EXPECT_EQ(out->imageOrientation(), UIImageOrientationUp);
    EXPECT_EQ(pixelAt(out, 767, 1023), kGreen);   // no transparent edge
}

TEST_F(SourceLimit, UprightPhotoWithinTheLimitIsTheSameObject) {
    sourceLimitIndex = 2;
    applySourceLimitation();
    for (CGFloat scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        // The longer side equals the limit exactly: not scaled.
        UIImagePtr photo =
            solidImage(static_cast<size_t>(1024 * scale), static_cast<size_t>(700 * scale), kGreen, scale);
        LogCapture log;
        // At scale 2 the bitmap is 2048 pixels wide but still 1024 points, so the limit compares
        // points. The same object comes back, logging only its orientation.
        EXPECT_EQ(SourceViewController::ProcessLimitation(photo), photo);
        EXPECT_EQ(log.lines(), std::vector<std::string>{"source image orientation is 0"});
    }
}

TEST_F(SourceLimit, TurnedPhotoWithinTheLimitIsRedrawnUpright) {
    sourceLimitIndex = 2;
    applySourceLimitation();
    // Stored 600 × 800 with orientation right: shown 800 × 600, the stored
    // top-left pixel at the top right.
    UIImagePtr photo = makeImage(
        600, 800, [](size_t x, size_t y) { return x < 2 && y < 2 ? kRed : kBlue; }, 1.0, UIImageOrientationRight);
    LogCapture log;
    UIImagePtr out = SourceViewController::ProcessLimitation(photo);
    ASSERT_TRUE(out);
    // Orientation right is logged as 3. A turned photo within the limit is still redrawn, and its
    // shown size is logged.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"source image orientation is 3",
                                                     "Source image with size 800.000000 x600.000000"}));
    EXPECT_EQ(out->size(), CGSizeMake(800, 600));
    EXPECT_EQ(out->scale(), 1.0);
    EXPECT_EQ(out->imageOrientation(), UIImageOrientationUp);
    EXPECT_EQ(pixelAt(out, 799, 0), kRed);
    EXPECT_EQ(pixelAt(out, 0, 0), kBlue);
}

TEST_F(SourceLimit, GetStoredLimitsANewCopyEachTime) {
    {
        LogCapture log;
        // With nothing stored, GetStored gives null and logs it.
        EXPECT_FALSE(SourceViewController::GetStored());
        EXPECT_TRUE(log.contains("No stored image"));
    }
    storedSourceImage = solidImage(1000, 750, kGreen);
    sourceLimitIndex = 0;
    applySourceLimitation();
    UIImagePtr first = SourceViewController::GetStored();
    UIImagePtr second = SourceViewController::GetStored();
    ASSERT_TRUE(first && second);
    // Each call makes a new image, so callers never share one object.
    EXPECT_NE(first, second);
    EXPECT_NE(first, storedSourceImage);
    // Index 0 gives limit 640, so 1000 × 750 becomes 640 × 480.
    EXPECT_EQ(first->size(), CGSizeMake(640, 480));

    sourceLimitIndex = 1;
    applySourceLimitation();
    // Index 1 gives 860, so 750 × 0.86 = 645.
    EXPECT_EQ(SourceViewController::GetStored()->size(), CGSizeMake(860, 645));
    EXPECT_EQ(storedSourceImage->size(), CGSizeMake(1000, 750));   // the stored photo is left as it was

    // Within the limit the copy itself comes back: still not the stored object.
    storedSourceImage = solidImage(100, 50, kGreen, 2.0);
    UIImagePtr small = SourceViewController::GetStored();
    EXPECT_NE(small, storedSourceImage);
    // 100 × 50 pixels at scale 2 are 50 × 25 points, below the limit, and come back redrawn at
    // scale 1.
    EXPECT_EQ(small->size(), CGSizeMake(50, 25));
    EXPECT_EQ(small->scale(), 1.0);
}

TEST_F(SourceLimit, PortraitMatteIsACopyOrNoneSilently) {
    LogCapture log;
    // No stored matte gives null, and unlike GetStored this logs nothing.
    EXPECT_FALSE(SourceViewController::GetPortraitMatte());
    storedPortraitMatte = solidImage(30, 40, kWhite);
    UIImagePtr matte = SourceViewController::GetPortraitMatte();
    ASSERT_TRUE(matte);
    // The matte returned is a distinct object of the same size.
    EXPECT_NE(matte, storedPortraitMatte);
    EXPECT_EQ(matte->size(), CGSizeMake(30, 40));
    EXPECT_TRUE(log.lines().empty());
}
