// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/image_bridge.h"
#include "masking/detection.h"
#include "masking/grabcut_manager.h"
#include "masking/subject_mask.h"
#include "platform/foundation/log.h"
#include "platform/testing/log_capture.h"
#include "support/masking_state_scope.h"
#include "support/test_support.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// Runs f while gtest captures standard output and returns what was printed, so tests can match the
// exact messages the masking code prints.
std::string capturingStdout(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// Returns the first channel as its own single-channel matrix; the mask values the tests check sit
// in that channel.
cv::Mat channel0(const cv::Mat& m) {
    cv::Mat c;
    cv::extractChannel(m, c, 0);
    return c;
}

// A grey photo with a darker disc: GrabCut in a box around the disc finds it.
cv::Mat discPhoto(int cols, int rows, cv::Point centre, int radius) {
    cv::Mat m(rows, cols, CV_8UC4, cv::Scalar(200, 190, 180, 255));
    // The noise replaces the flat fill with colour spread around the grey; its zero deviation on
    // alpha keeps alpha at 255.
    cv::randn(m, cv::Scalar(200, 190, 180, 255), cv::Scalar(12, 12, 12, 0));
    cv::circle(m, centre, radius, cv::Scalar(40, 60, 160, 255), cv::FILLED);
    return m;
}

}   // namespace

TEST(ContrastPosterize, StretchesAndStepsTheFirstThreeBytes) {
    // Each pair matches a stretch about 127 by 2.5, stepped down to a multiple of 10 and capped:
    // 100 gives 127 + (100 − 127) × 2.5 = 59.5, so 50; 80 gives 9.5, so 0; 255 gives 250.
    const int in[] = {0, 80, 81, 100, 127, 150, 176, 177, 255};
    const int out[] = {0, 0, 10, 50, 120, 180, 240, 250, 250};
    cv::Mat m(1, 9, CV_8UC4);
    // Alpha is set to 77 so the check shows the fourth byte is left alone.
    for (int i = 0; i < 9; ++i) m.at<cv::Vec4b>(0, i) = cv::Vec4b(in[i], in[i], in[i], 77);
    contrastPosterize(m, 10, 2.5f);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m.at<cv::Vec4b>(0, i), cv::Vec4b(out[i], out[i], out[i], 77)) << in[i];

    // Each of the first three bytes is stepped on its own: 127, 150 and 100 become 120, 180 and
    // 50.
    cv::Mat pixel(1, 1, CV_8UC4, cv::Scalar(127, 150, 100, 255));
    contrastPosterize(pixel, 10, 2.5f);
    EXPECT_EQ(pixel.at<cv::Vec4b>(0, 0), cv::Vec4b(120, 180, 50, 255));

    // A window of a larger matrix: only its own pixels change.
    cv::Mat big(4, 4, CV_8UC3, cv::Scalar::all(127));
    // A 2 × 2 view into the 4 × 4 matrix: exactly its four pixels become 120, and the corner
    // outside it keeps 127.
    contrastPosterize(big(cv::Rect(1, 1, 2, 2)), 10, 2.5f);
    EXPECT_EQ(cv::countNonZero(channel0(big) == 120), 4);
    EXPECT_EQ(big.at<cv::Vec3b>(0, 0), cv::Vec3b(127, 127, 127));

    // A one-channel or empty matrix changes nothing and only prints the message.
    EXPECT_EQ(capturingStdout([] { contrastPosterize(cv::Mat(3, 3, CV_8UC1), 10, 2.5f); }), "planes < 3!\n");
    EXPECT_EQ(capturingStdout([] { contrastPosterize(cv::Mat(), 10, 2.5f); }), "planes < 3!\n");
}

TEST(MinMaskInRect, RangesAndMessages) {
    struct Case {
        const char* name;
        cv::Size destination;
        cv::Rect rect;
        cv::Rect changed;
        const char* message;
    };
    const Case kCases[] = {
        {"inside", {10, 8}, {2, 1, 3, 4}, {2, 1, 3, 4}, ""},
        {"negative x starts at column 0", {60, 8}, {-10, 0, 50, 3}, {0, 0, 50, 3}, ""},
        {"last column and row are left alone", {10, 8}, {5, 4, 5, 4}, {5, 4, 4, 3}, ""},
        {"sizes differ", {9, 8}, {0, 0, 5, 5}, {}, "width or height mismatch!!!\n"},
        {"starts past the right side", {10, 8}, {10, 0, 5, 5}, {}, "X1 or Y1 too big\n"},
        {"no width", {10, 8}, {0, 0, 0, 5}, {}, "X2 or Y2 too small\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Only the negative-x case needs a 60-wide source so that its 50-wide box fits; "sizes
        // differ" pairs a 10 × 8 source with a 9 × 8 destination.
        cv::Size size = c.destination.width == 60 ? cv::Size(60, 8) : cv::Size(10, 8);
        cv::Mat source(size, CV_8UC3, cv::Scalar(0, 0, 0));
        // The source is all zero, so the pixels that take the minimum show up as zeros in channel
        // 0, while channel 1 is expected to stay 7 everywhere.
        cv::Mat destination(c.destination, CV_8UC3, cv::Scalar(200, 7, 9));
        EXPECT_EQ(capturingStdout([&] { minMaskInRect(source, destination, c.rect); }), c.message);
        cv::Mat zero = channel0(destination) == 0;
        EXPECT_EQ(cv::boundingRect(zero), c.changed);
        EXPECT_EQ(cv::countNonZero(zero), c.changed.area());
        cv::Mat rest;
        cv::extractChannel(destination, rest, 1);
        EXPECT_EQ(cv::countNonZero(rest != 7), 0);
    }
    cv::Mat some(4, 4, CV_8UC3, cv::Scalar::all(1));
    // An empty source is refused with its own message before any pixel is touched.
    EXPECT_EQ(capturingStdout([&] { minMaskInRect(cv::Mat(), some, {0, 0, 2, 2}); }), "width or height <=0!!!\n");
}

TEST(SubjectMask, WorkingSizeAndScaleBack) {
    MaskingStateScope state;
    struct Case {
        cv::Size photo;
        int workingPixels;
    };
    // Photos wider than 500 are worked at width 500 with the aspect kept: 501 × 200 becomes 500 ×
    // 200 and 1000 × 750 becomes 500 × 375, while 400 × 300 is kept.
    const Case kCases[] = {{{400, 300}, 400 * 300}, {{501, 200}, 500 * 200}, {{1000, 750}, 500 * 375}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.photo);
        // The box is set again on each pass, so every case starts from the same single detection.
        setSingleDetection(10, 10, 100, 100);
        cv::Mat photo = discPhoto(c.photo.width, c.photo.height, {60, 60}, 30);
        LogCapture log;
        cv::Mat mask = makeSubjectMask(photo);
        // Whatever the working size, the mask comes back at the photo's own size as three 8-bit
        // channels.
        EXPECT_EQ(mask.size(), c.photo);
        EXPECT_EQ(mask.type(), CV_8UC3);
        EXPECT_TRUE(log.contains("width*height : " + std::to_string(c.workingPixels))) << log.lines().back();
        EXPECT_TRUE(log.contains("finally grabCut"));
    }
}

TEST(SubjectMask, BoxIsScaledToTheWorkingImage) {
    MaskingStateScope state;
    // 1000 × 750 is worked at 500 × 375: the box (100, 51, 301, 200) becomes
    // (50, 25, 150, 100), and nothing outside it is touched.
    sharedGrabCutManager = std::make_shared<GrabCutManager>();
    cv::Mat working = discPhoto(500, 375, {125, 75}, 35);
    std::vector<Detection> list{{0.9f, 15, cv::Rect(100, 51, 301, 200)}};
    LogCapture log;
    cv::Mat merged = grabCutDetections(list, working, cv::Mat(), false, 0.5f);
    cv::Mat subject = channel0(merged) == 0;
    // The subject's bounding box is unchanged when clipped to the scaled box, so every subject
    // pixel lies inside (50, 25, 150, 100).
    EXPECT_EQ(cv::boundingRect(subject) & cv::Rect(50, 25, 150, 100), cv::boundingRect(subject));
    EXPECT_GT(cv::countNonZero(subject), 2000);
    // Channel 0 holds only 0 or 255, and channel 2 is all zero.
    EXPECT_EQ(cv::countNonZero((channel0(merged) != 0) & (channel0(merged) != 255)), 0);
    cv::Mat other;
    cv::extractChannel(merged, other, 2);
    EXPECT_EQ(cv::countNonZero(other), 0);
}

TEST(SubjectMask, NoBoxesLeaveEverythingToTheEffect) {
    MaskingStateScope state;
    // With no detections the mask is 255 in channel 0 and zero in the others everywhere: nothing
    // is marked as subject.
    detections.clear();
    cv::Mat mask = makeSubjectMask(discPhoto(640, 480, {300, 200}, 80));
    ASSERT_EQ(mask.size(), cv::Size(640, 480));
    std::vector<cv::Mat> planes;
    cv::split(mask, planes);
    EXPECT_EQ(cv::countNonZero(planes[0] != 255), 0);
    EXPECT_EQ(cv::countNonZero(planes[1]) + cv::countNonZero(planes[2]), 0);
}

TEST(SubjectMask, OverlappingBoxesTakeTheMinimum) {
    MaskingStateScope state;
    cv::Mat working = discPhoto(300, 200, {100, 100}, 40);
    // A second disc, in another colour, lies mostly inside box b, so the two boxes segment
    // different things where they overlap.
    cv::circle(working, {190, 100}, 30, cv::Scalar(40, 160, 60, 255), cv::FILLED);
    const cv::Rect a(50, 50, 110, 110), b(130, 60, 100, 90);
    auto run = [&](std::vector<cv::Rect> boxes) {
        std::vector<Detection> list;
        for (const cv::Rect& r : boxes) list.push_back({0.5f, 0, r});
        // A fresh manager on each run keeps one run's state from carrying into the next.
        sharedGrabCutManager = std::make_shared<GrabCutManager>();
        LogCapture quiet;
        return channel0(grabCutDetections(list, working, cv::Mat(), false, 1.0f));
    };
    cv::Mat onlyA = run({a}), onlyB = run({b}), both = run({a, b}), reversed = run({b, a});
    // Meaningful only where the two boxes disagree inside their overlap.
    cv::Mat overlap(onlyA.size(), CV_8U, cv::Scalar(0));
    overlap(a & b).setTo(255);
    // This guards the test from passing trivially: if both single-box masks agreed in the overlap,
    // the minimum would equal either of them.
    EXPECT_GT(cv::countNonZero(overlap & (onlyA != onlyB)), 0);
    cv::Mat expected = cv::min(onlyA, onlyB);
    // An infinity norm of 0 means every pixel is equal, whichever order the boxes come in.
    EXPECT_EQ(cv::norm(both, expected, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(reversed, expected, cv::NORM_INF), 0);
}

TEST(SubjectMask, RefusesPhotosItCannotSegment) {
    // An empty photo gives an empty mask and a message naming the function.
    std::string said = capturingStdout([] { EXPECT_TRUE(makeSubjectMask(cv::Mat()).empty()); });
    EXPECT_NE(said.find("makeSubjectMask"), std::string::npos);
    std::vector<Detection> one{{0.5f, 0, cv::Rect(0, 0, 5, 5)}};
    said = capturingStdout(
        [&] { EXPECT_TRUE(grabCutDetections(one, cv::Mat(8, 8, CV_8UC3), cv::Mat(), false, 1).empty()); });
    EXPECT_NE(said.find("grabCutDetections"), std::string::npos);
}

// The astronaut with a box around him, against the portrait matte made for the
// same photo (subject: matte above 127, mask below 128). Measured: IoU 0.633,
// 15 950 subject pixels outside the matte. The box alone would score an IoU of
// 0.570 with 78 086 pixels outside, so the second bar is what shows that the
// segmentation, not the box, shapes the mask.
TEST(SubjectMask, AstronautIsCovered) {
    MaskingStateScope state;
    REQUIRE_TEST_DATA("samples/astronaut.png");
    REQUIRE_TEST_DATA("fixtures/portrait/astronaut-matte.png");
    UIImagePtr photo = UIImage::imageWithContentsOfFile(testDataPath("samples/astronaut.png"));
    cv::Mat matte = cv::imread(testDataPath("fixtures/portrait/astronaut-matte.png"), cv::IMREAD_GRAYSCALE);
    // The box is given in the full photo's coordinates.
    setSingleDetection(12, 8, 360, 504);
    LogCapture quiet;
    cv::Mat mask = makeSubjectMask(matFromUIImage(medianFilterImage(photo)));
    ASSERT_EQ(mask.size(), matte.size());
    // The mask marks the subject with values below 128, and the matte marks it with values above
    // 127.
    cv::Mat ours = channel0(mask)<128, theirs = matte> 127;
    // Intersection over union of the two subject areas.
    double iou = static_cast<double>(cv::countNonZero(ours & theirs)) / cv::countNonZero(ours | theirs);
    EXPECT_GT(iou, 0.60);
    // The bar of 25 000 lies between the measured 15 950 and the box alone's 78 086, so a mask
    // that is only the box fails.
    EXPECT_LT(cv::countNonZero(ours & ~theirs), 25000);
}
