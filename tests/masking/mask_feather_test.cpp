// SPDX-License-Identifier: GPL-3.0-or-later
#include "masking/mask_feather.h"
#include "support/test_support.h"

#include <opencv2/imgcodecs.hpp>

namespace {

// cv::Mat is passed as a header sharing its pixels, so featherMask's in-place writes reach the
// caller's matrix while its printed output is returned for checking.
std::string featherCapturingStdout(cv::Mat m) {
    testing::internal::CaptureStdout();
    featherMask(m);
    return testing::internal::GetCapturedStdout();
}

}   // namespace

// A uniform first channel of 0 or 255 must come back byte for byte, the 7 and 9 in the other
// channels included, with nothing printed.
TEST(Feather, FullMaskStaysFull) {
    for (int v : {0, 255}) {
        SCOPED_TRACE(v);
        cv::Mat m(40, 60, CV_8UC3, cv::Scalar(v, 7, 9));
        EXPECT_EQ(featherCapturingStdout(m), "");
        EXPECT_EQ(cv::norm(m, cv::Mat(40, 60, CV_8UC3, cv::Scalar(v, 7, 9)), cv::NORM_INF), 0);
    }
}

// Columns 0–19 are 0 and 20–39 are 255; the ramp may only rise on the zero side, in columns 16–19,
// while the 255 side stays exact.
TEST(Feather, HalfMaskGetsANarrowRampOnTheSubjectSide) {
    cv::Mat m(20, 40, CV_8UC3, cv::Scalar(0, 3, 4));
    m(cv::Rect(20, 0, 20, 20)).setTo(cv::Scalar(255, 3, 4));
    featherMask(m);
    for (int y = 0; y < 20; ++y) {
        SCOPED_TRACE(y);
        const cv::Vec3b* row = m.ptr<cv::Vec3b>(y);
        for (int x = 0; x < 16; ++x) EXPECT_EQ(row[x][0], 0) << x;
        for (int x = 20; x < 40; ++x) EXPECT_EQ(row[x][0], 255) << x;
        // Starting at 16 also compares column 15, so the values cannot fall anywhere from 15 to
        // 19.
        for (int x = 16; x < 20; ++x) EXPECT_LE(row[x - 1][0], row[x][0]) << x;
        EXPECT_GT(row[19][0], 0);
        EXPECT_LT(row[17][0], 255);
        // Packs the untouched channels 3 and 4 into one number, 3*100+4 = 304.
        for (int x = 0; x < 40; ++x) EXPECT_EQ(row[x][1] * 100 + row[x][2], 304) << x;
    }
}

TEST(Feather, TinyPlaneIsHardenedWithoutBlur) {
    // A 3 × 3 plane is refused by the 7-tap blur; each value is only hardened.
    const uint8_t in[9] = {64, 100, 120, 63, 121, 0, 255, 127, 128};
    const uint8_t out[9] = {2, 162, 251, 0, 255, 0, 255, 255, 255};
    cv::Mat m(3, 3, CV_8UC3, cv::Scalar::all(0));
    for (int i = 0; i < 9; ++i) m.at<cv::Vec3b>(i / 3, i % 3)[0] = in[i];
    featherMask(m);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m.at<cv::Vec3b>(i / 3, i % 3)[0], out[i]) << int(in[i]);
}

TEST(Feather, RefusesAMatrixWithoutPixels) {
    EXPECT_EQ(featherCapturingStdout(cv::Mat()), "Wrong image params!!!\n");
    // A matrix with zero rows is refused like an empty one.
    EXPECT_EQ(featherCapturingStdout(cv::Mat(0, 5, CV_8UC3)), "Wrong image params!!!\n");
}

// Rows over the cores give the plain loops' bytes, in a view with gaps
// between its rows too, and leave the other bytes alone.
TEST(Feather, ParallelEqualsThePlainLoops) {
    // A fixed seed gives every run the same masks.
    cv::RNG rng(17);
    // Widths from 1 upward include planes narrower than the 7-tap blur.
    for (int w = 1; w <= 67; ++w) {
        for (int type : {CV_8UC1, CV_8UC3, CV_8UC4}) {
            SCOPED_TRACE(testing::Message() << w << " wide, " << CV_MAT_CN(type) << " channels");
            // Two spare columns make the view at column 1 gapped; comparing the whole matrix also
            // catches writes outside it.
            cv::Mat whole(70, w + 2, type);
            // Integer UNIFORM excludes the upper bound, so values are 0 or 1, and ×255 gives a
            // hard mask.
            rng.fill(whole, cv::RNG::UNIFORM, 0, 2);
            whole *= 255;
            cv::Mat plain = whole.clone(), fast = whole.clone();
            scalar::featherMask(plain(cv::Rect(1, 0, w, 70)));
            featherMask(fast(cv::Rect(1, 0, w, 70)));
            // reshape(1) makes the comparison single-channel, as countNonZero needs.
            ASSERT_EQ(cv::countNonZero(plain.reshape(1) != fast.reshape(1)), 0);
        }
    }
    REQUIRE_TEST_DATA("samples/coffee.png");
    cv::Mat photo = cv::imread(testDataPath("samples/coffee.png"), cv::IMREAD_COLOR);
    cv::Mat plain = photo > 128, fast = plain.clone();   // a hard mask in every channel
    scalar::featherMask(plain);
    featherMask(fast);
    EXPECT_EQ(cv::countNonZero(plain.reshape(1) != fast.reshape(1)), 0);
}
