// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/image_bridge.h"
#include "masking/grabcut_manager.h"
#include "platform/foundation/log.h"
#include "platform/testing/log_capture.h"
#include "support/test_support.h"

#include <opencv2/imgproc.hpp>

namespace {

// Copies the values row by row into a freshly allocated, continuous single-channel byte matrix, so
// the list is expected to hold exactly rows*cols values.
cv::Mat labels(int rows, int cols, std::initializer_list<uint8_t> values) {
    cv::Mat m(rows, cols, CV_8UC1);
    std::copy(values.begin(), values.end(), m.data);
    return m;
}

// Gaussian noise around a light colour (randn replaces the constant fill) with a filled dark disc
// at the centre whose radius is a quarter of the height. For 80×60 that is centre (40, 30), radius
// 15.
UIImagePtr discImage(int cols, int rows) {
    cv::Mat m(rows, cols, CV_8UC3, cv::Scalar(200, 190, 180));
    cv::randn(m, cv::Scalar(200, 190, 180), cv::Scalar(10, 10, 10));
    cv::circle(m, {cols / 2, rows / 2}, rows / 4, cv::Scalar(40, 60, 160), cv::FILLED);
    return uiImageFromMat(m);
}

}   // namespace

// The expected colours per label: sure background green, sure foreground blue in the first
// channel, probable background cyan-like, probable foreground red. Value 7 is no label, so it
// turns black and is left out of the total: 5 counted of 6 pixels.
TEST(GrabCutManager, LabelsAsColoursWithCounts) {
    GrabCutManager manager;
    manager.mask = labels(2, 3, {cv::GC_BGD, cv::GC_FGD, cv::GC_PR_BGD, cv::GC_PR_FGD, 7, cv::GC_PR_FGD});
    LogCapture log;
    cv::Mat colours = manager.maskImageToMatrix(CGSizeMake(3, 2));
    const cv::Vec3b want[] = {{0, 255, 0}, {255, 0, 0}, {255, 255, 0}, {0, 0, 255}, {0, 0, 0}, {0, 0, 255}};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(colours.at<cv::Vec3b>(i / 3, i % 3), want[i]) << i;
    EXPECT_TRUE(log.contains("fgd : 1 bgd : 1 pfgd : 2 pbgd : 1 total : 5 width*height : 6"));

    // In the result, background labels come out opaque white, foreground labels opaque black, and
    // the unknown value fully transparent.
    cv::Mat result = manager.resultMaskToMatrix(CGSizeMake(3, 2));
    const cv::Vec4b white(255, 255, 255, 255), black(0, 0, 0, 255), none(0, 0, 0, 0);
    const cv::Vec4b wantResult[] = {white, black, white, black, none, black};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(result.at<cv::Vec4b>(i / 3, i % 3), wantResult[i]) << i;

    // Labels that do not cover the asked size are not read.
    log.clear();
    // A 4×4 request against a 2×3 mask still gives a 4×4 matrix, all zero, and the logged counts
    // are zero against 16 pixels.
    cv::Mat unread = manager.maskImageToMatrix(CGSizeMake(4, 4));
    EXPECT_EQ(unread.size(), cv::Size(4, 4));
    EXPECT_EQ(cv::countNonZero(unread.reshape(1)), 0);
    EXPECT_TRUE(log.contains("fgd : 0 bgd : 0 pfgd : 0 pbgd : 0 total : 0 width*height : 16"));
}

// Reset has to keep empty matrices empty. Filled ones keep their size: the mask becomes probable
// background everywhere and the model is zeroed.
TEST(GrabCutManager, ResetLeavesEmptyMatricesEmpty) {
    GrabCutManager manager;
    manager.resetManager();
    EXPECT_TRUE(manager.mask.empty());
    EXPECT_TRUE(manager.bgModel.empty());
    manager.mask = labels(1, 3, {0, 1, 3});
    manager.fgModel = cv::Mat(1, 65, CV_64F, cv::Scalar(4));
    manager.resetManager();
    EXPECT_EQ(cv::countNonZero(manager.mask != cv::GC_PR_BGD), 0);
    EXPECT_EQ(cv::countNonZero(manager.fgModel), 0);
}

// Inside the rectangle, clipped here to row 1, values above 50 become probable foreground (3) and
// the rest probable background (2). The pixel of 51 gives 3 and the one of 50 gives 2. Pixels
// outside the rectangle are probable background whatever their value.
TEST(GrabCutManager, PersonMaskSeedsTheRegion) {
    GrabCutManager manager;
    cv::Mat source = labels(3, 4, {90, 90, 90, 90, 10, 51, 50, 200, 90, 90, 90, 90});
    manager.matToMask(source, cv::Rect(-5, 1, 20, 1));
    cv::Mat want = labels(3, 4, {2, 2, 2, 2, 2, 3, 2, 3, 2, 2, 2, 2});
    EXPECT_EQ(cv::norm(manager.mask, want, cv::NORM_INF), 0);

    // An empty source matrix is reported on standard output, not in the log.
    testing::internal::CaptureStdout();
    manager.matToMask(cv::Mat(), cv::Rect(0, 0, 2, 2));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "matToMask data NULL!!!\n");
}

// A 2×2 RGBA image with premultiplied alpha. Opaque white maps to sure foreground, opaque black to
// sure background, and grey and transparent both to probable background, which gives counts 1, 1
// and 2.
TEST(GrabCutManager, PaintedMaskSeedsSureLabels) {
    // Opaque white, opaque black, grey, and transparent: only the first two count.
    const uint8_t px[] = {255, 255, 255, 255, 0, 0, 0, 255, 128, 128, 128, 255, 0, 0, 0, 0};
    UIImagePtr painted = UIImage::imageWithCGImage(
        CGImage::createCopy(2, 2, 4, CGColorSpaceModel::RGB, kCGImageAlphaPremultipliedLast, px, 8));
    GrabCutManager manager;
    LogCapture log;
    cv::Mat seeded = manager.cvMatMaskerFromUIImage(painted);
    // The returned matrix shares its pixel data with the manager's mask instead of being a copy.
    EXPECT_EQ(seeded.data, manager.mask.data);
    EXPECT_EQ(cv::norm(seeded, labels(2, 2, {cv::GC_FGD, cv::GC_BGD, cv::GC_PR_BGD, cv::GC_PR_BGD}), cv::NORM_INF), 0);
    EXPECT_TRUE(log.contains("Count 1 1 2 sum : 4 width*height : 4"));
}

// An empty image must not escape as an exception. Exactly two log lines are expected: the caught
// error, with its text, and then the closing line.
TEST(GrabCutManager, FailedSegmentationIsLoggedAndPassedOver) {
    GrabCutManager manager;
    LogCapture log;
    EXPECT_NO_THROW(manager.doGrabCutCV(cv::Mat(), cv::Rect(0, 0, 5, 5), 2, false));
    std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Exception: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("image is empty"), std::string::npos);
    EXPECT_EQ(lines[1], "finally grabCut");
}

TEST(GrabCutManager, ImageEntryPoints) {
    GrabCutManager manager;
    UIImagePtr photo = discImage(80, 60);
    LogCapture quiet;
    // Fractional rectangle coordinates are accepted. The disc (radius 15 around (40, 30)) lies
    // well inside the box, and the corner pixel lies outside it.
    UIImagePtr cut = manager.doGrabCut(photo, CGRectMake(20.7, 10.2, 40.9, 40.5), 2);
    ASSERT_TRUE(cut);
    cv::Mat result = matFromUIImage(cut);
    EXPECT_EQ(result.size(), cv::Size(80, 60));
    EXPECT_EQ(result.at<cv::Vec4b>(30, 40), cv::Vec4b(0, 0, 0, 255));       // the disc
    EXPECT_EQ(result.at<cv::Vec4b>(2, 2), cv::Vec4b(255, 255, 255, 255));   // outside the rectangle

    // A painted hint: sure background at the border, probable elsewhere, sure
    // foreground at the disc's centre. The photo shows through where the
    // segmentation found probable foreground.
    cv::Mat hint(60, 80, CV_8UC3, cv::Scalar::all(128));
    // A black frame 4 pixels wide marks sure background. A white disc of radius 3 at the centre
    // marks sure foreground. The grey in between is left probable.
    cv::rectangle(hint, cv::Rect(0, 0, 80, 60), cv::Scalar::all(0), 4);
    cv::circle(hint, {40, 30}, 3, cv::Scalar::all(255), cv::FILLED);
    UIImagePtr shown = manager.doGrabCutWithMask(photo, uiImageFromMat(hint), 2);
    ASSERT_TRUE(shown);
    cv::Mat m = matFromUIImage(shown), original = matFromUIImage(photo);
    // (30, 50) is 10 pixels from the centre: inside the photo's disc of radius 15, but outside the
    // hint's sure disc of radius 3.
    EXPECT_EQ(m.at<cv::Vec4b>(30, 40), cv::Vec4b(255, 255, 255, 255));    // sure foreground is not shown
    EXPECT_EQ(m.at<cv::Vec4b>(30, 50), original.at<cv::Vec4b>(30, 50));   // the rest of the disc is
    EXPECT_EQ(m.at<cv::Vec4b>(1, 1), cv::Vec4b(255, 255, 255, 255));

    cv::Mat grey = manager.cvMatGrayFromUIImage(photo);
    EXPECT_EQ(grey.type(), CV_8UC1);
    EXPECT_EQ(grey.size(), cv::Size(80, 60));
    // A null photo gives a null result rather than a refusal.
    EXPECT_FALSE(manager.doGrabCut(nullptr, CGRectMake(0, 0, 5, 5), 2));
}
