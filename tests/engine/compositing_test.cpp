// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/compositing.h"
#include "engine/effect_params.h"
#include "support/engine_state_scope.h"
#include "support/test_support.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <string>

namespace {

// A matrix of the given size and type with every pixel set to value.
cv::Mat filled(int rows, int cols, int type, cv::Scalar value) { return cv::Mat(rows, cols, type, value); }

// Captures what blendThroughMask prints, so tests can require silence on success and the exact
// message on refusal.
std::string blendOutput(cv::Mat& base, const cv::Mat& overlay, const cv::Mat& mask) {
    testing::internal::CaptureStdout();
    blendThroughMask(base, overlay, mask);
    return testing::internal::GetCapturedStdout();
}

// Each colour byte is weighted by mask / 255, and the fourth byte of a four-byte pixel stays as
// the base had it.
TEST(BlendThroughMask, WeightsByTheMaskAndKeepsTheFourthByte) {
    const cv::Scalar basePixel(100, 200, 37, 77), overlayPixel(200, 100, 250, 5);
    struct Case {
        const char* name;
        int mask;
        cv::Scalar expected;
    };
    // For mask 128 the weights are 127/255 = 0.498 and 128/255 = 0.502. So 0.498 × 100 + 0.502 ×
    // 200 = 150.2, 0.498 × 200 + 0.502 × 100 = 149.8 and 0.498 × 37 + 0.502 × 250 = 143.9, each
    // truncated.
    const Case kCases[] = {
        {"mask 0 keeps the photo", 0, basePixel},
        {"mask 255 takes the overlay", 255, {200, 100, 250, 77}},
        // (int)(0.498 * B + 0.502 * O)
        {"mask 128 about half of each", 128, {150, 149, 143, 77}},
    };
    for (const Case& c : kCases) {
        // A one-channel mask plane, and a four-channel mask read at its first byte.
        const cv::Mat masks[] = {filled(3, 5, CV_8UC1, c.mask), filled(3, 5, CV_8UC4, {double(c.mask), 255, 0, 9})};
        for (const cv::Mat& mask : masks) {
            SCOPED_TRACE(testing::Message() << c.name << ", mask channels " << mask.channels());
            cv::Mat base = filled(3, 5, CV_8UC4, basePixel);
            const cv::Mat overlay = filled(3, 5, CV_8UC4, overlayPixel);
            EXPECT_EQ(blendOutput(base, overlay, mask), "");
            // NORM_INF of 0 means every byte matches.
            EXPECT_EQ(cv::norm(base, filled(3, 5, CV_8UC4, c.expected), cv::NORM_INF), 0);
        }
    }
}

TEST(BlendThroughMask, OtherPixelSizesAndViews) {
    // A full mask takes each colour byte from the overlay.
    cv::Mat grey = filled(4, 4, CV_8UC1, 10);
    blendThroughMask(grey, filled(4, 4, CV_8UC1, 90), filled(4, 4, CV_8UC1, 255));
    EXPECT_EQ(cv::countNonZero(grey != 90), 0) << "a one-byte pixel has one colour byte";

    cv::Mat rgb = filled(4, 4, CV_8UC3, {1, 2, 3});
    blendThroughMask(rgb, filled(4, 4, CV_8UC3, {7, 8, 9}), filled(4, 4, CV_8UC1, 255));
    // A three-byte pixel has no fourth byte to keep, so all three bytes take the overlay's values.
    EXPECT_EQ(cv::norm(rgb, filled(4, 4, CV_8UC3, {7, 8, 9}), cv::NORM_INF), 0);

    // A view into a larger image blends its own pixels only.
    cv::Mat whole = filled(6, 8, CV_8UC4, {0, 0, 0, 0});
    // The view covers columns 2 to 5 and rows 1 to 3, so its rows lie a full 8-pixel image row
    // apart in memory.
    cv::Mat view = whole(cv::Rect(2, 1, 4, 3));
    blendThroughMask(view, filled(3, 4, CV_8UC4, {50, 60, 70, 80}), filled(3, 4, CV_8UC1, 255));
    // The overlay's 80 is not taken: the fourth byte stays at the view's 0.
    EXPECT_EQ(cv::norm(view, filled(3, 4, CV_8UC4, {50, 60, 70, 0}), cv::NORM_INF), 0);
    // Only the 12 view pixels gain 50 in channel 0, so the sum is 600 exactly when nothing outside
    // them changed.
    EXPECT_EQ(cv::sum(whole)[0], 50.0 * 12) << "nothing outside the view changes";
}

// Rows over the cores give the plain loop's bytes, for every pixel size and a
// one- or four-byte mask, at widths 1 to 67 and on a photo.
TEST(BlendThroughMask, ParallelEqualsThePlainLoop) {
    // A fixed seed gives the same random images on every run.
    cv::RNG rng(13);
    auto same = [](const cv::Mat& base, const cv::Mat& overlay, const cv::Mat& mask) {
        cv::Mat plain = base.clone(), fast = base.clone();
        scalar::blendThroughMask(plain, overlay, mask);
        blendThroughMask(fast, overlay, mask);
        return cv::countNonZero(plain.reshape(1) != fast.reshape(1)) == 0;
    };
    for (int type : {CV_8UC1, CV_8UC3, CV_8UC4}) {
        for (int maskType : {CV_8UC1, CV_8UC4}) {
            for (int w = 1; w <= 67; ++w) {
                SCOPED_TRACE(testing::Message() << CV_MAT_CN(type) << " " << CV_MAT_CN(maskType) << " " << w);
                // 70 rows of random bytes for each pixel size, mask size and width.
                cv::Mat base(70, w, type), overlay(70, w, type), mask(70, w, maskType);
                for (cv::Mat* m : {&base, &overlay, &mask}) rng.fill(*m, cv::RNG::UNIFORM, 0, 256);
                ASSERT_TRUE(same(base, overlay, mask));
            }
        }
    }
    REQUIRE_TEST_DATA("samples/astronaut.png");
    // The base is a real photo, the overlay its 31 × 31 Gaussian blur and the mask its grey
    // version, so the mask varies smoothly across the image.
    cv::Mat photo = cv::imread(testDataPath("samples/astronaut.png"), cv::IMREAD_COLOR), overlay, mask;
    cv::cvtColor(photo, photo, cv::COLOR_BGR2BGRA);
    cv::GaussianBlur(photo, overlay, cv::Size(31, 31), 0);
    cv::cvtColor(photo, mask, cv::COLOR_BGRA2GRAY);
    EXPECT_TRUE(same(photo, overlay, mask));
}

// The fast rows trade fma for exact double arithmetic; every mask, base and
// overlay byte together must still round as the plain loop rounds them.
TEST(BlendThroughMask, EveryByteTripleEqualsThePlainLoop) {
    for (int type : {CV_8UC3, CV_8UC4}) {
        SCOPED_TRACE(CV_MAT_CN(type));
        // Row m: mask m; column c: base byte c % 256 and overlay byte c / 256
        // in the first channel, the other way round in the second.
        cv::Mat base(256, 65536, type), overlay(256, 65536, type), mask(256, 65536, CV_8UC1);
        // Each image holds 256 × 65536 pixels (64 MiB at four bytes each), so every mask byte
        // meets every pair of base and overlay bytes.
        for (int y = 0; y < 256; ++y) {
            mask.row(y).setTo(y);
            uint8_t* b = base.ptr<uint8_t>(y);
            uint8_t* o = overlay.ptr<uint8_t>(y);
            const size_t step = base.elemSize();
            // c = 4660 puts 52 in the base's first byte and 18 in the overlay's. Bytes 2 and 3
            // take c × 7 and c × 13 (mod 256), so they vary as well.
            for (int c = 0; c < 65536; ++c, b += step, o += step) {
                b[0] = o[1] = static_cast<uint8_t>(c & 255);
                o[0] = b[1] = static_cast<uint8_t>(c >> 8);
                b[2] = o[2] = static_cast<uint8_t>(c * 7);
                if (step == 4) b[3] = o[3] = static_cast<uint8_t>(c * 13);
            }
        }
        cv::Mat plain = base.clone(), fast = base.clone();
        scalar::blendThroughMask(plain, overlay, mask);
        blendThroughMask(fast, overlay, mask);
        EXPECT_EQ(cv::countNonZero(plain.reshape(1) != fast.reshape(1)), 0);
    }
}

// Each refusal prints one line and must leave the base as it was; the messages are compared
// exactly as printed.
TEST(BlendThroughMask, Refusals) {
    struct Case {
        const char* name;
        cv::Mat base, overlay, mask;
        const char* output;
    };
    // Mismatched sizes include a different pixel size, here a three-byte base with a four-byte
    // overlay.
    const Case kCases[] = {
        {"overlay one row short", filled(4, 4, CV_8UC4, 1), filled(3, 4, CV_8UC4, 2), filled(4, 4, CV_8UC1, 255),
         "sizes missmatch!!!!\n"},
        {"mask one pixel narrower", filled(4, 4, CV_8UC4, 1), filled(4, 4, CV_8UC4, 2), filled(4, 3, CV_8UC1, 255),
         "sizes missmatch!!!!\n"},
        {"no mask pixels", filled(4, 4, CV_8UC4, 1), filled(4, 4, CV_8UC4, 2), cv::Mat(), "some byte = NULL !!!!\n"},
        {"no pixels at all", cv::Mat(), cv::Mat(), cv::Mat(), "some byte = NULL !!!!\n"},
        {"overlay pixels larger than the base's", filled(4, 4, CV_8UC3, 1), filled(4, 4, CV_8UC4, 2),
         filled(4, 4, CV_8UC1, 255), "sizes missmatch!!!!\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        cv::Mat base = c.base.clone();
        EXPECT_EQ(blendOutput(base, c.overlay, c.mask), c.output);
        // Only a non-empty base has bytes to compare.
        if (!base.empty()) {
            EXPECT_EQ(cv::norm(base, c.base, cv::NORM_INF), 0) << "the photo stays as it was";
        }
    }
}

// Captures what CalcStar prints, as blendOutput does for the blend.
std::string calcStarOutput(const cv::Mat& image) {
    testing::internal::CaptureStdout();
    CalcStar(image);
    return testing::internal::GetCapturedStdout();
}

// meanBrightness must become the average, over pixels 0, 11, 22 and so on, of each pixel's
// first-three-byte mean, counted straight across row ends.
TEST(CalcStar, SamplesEveryEleventhPixel) {
    EngineStateScope state;
    struct Case {
        const char* name;
        int rows, cols, type;
        float expected;
    };
    // The first pixel's mean is (30 + 60 + 90) / 3 = 60 and the twelfth's is (10 + 10 + 11) / 3 =
    // 10.33, so two samples give 35.17.
    const float twoSamples = (60.0f + 31.0f / 3) / 2;
    const Case kCases[] = {
        {"1 x 11 samples its first pixel", 1, 11, CV_8UC4, 60},
        {"1 x 12 samples the first and the twelfth", 1, 12, CV_8UC4, twoSamples},
        {"across row ends", 3, 4, CV_8UC4, twoSamples},
        {"a column", 12, 1, CV_8UC4, twoSamples},
        {"three channels", 1, 12, CV_8UC3, twoSamples},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Every other pixel is 255, so any extra sample would pull the mean up.
        cv::Mat image = filled(c.rows, c.cols, c.type, cv::Scalar::all(255));
        uint8_t* first = image.data;
        first[0] = 30, first[1] = 60, first[2] = 90;
        if (image.total() >= 12) {
            // The twelfth pixel is index 11, found by pixel size so three- and four-byte pixels
            // both work. In 3 × 4 it ends the last row; in 12 × 1 it is row 11.
            uint8_t* twelfth = image.data + 11 * image.elemSize();
            twelfth[0] = 10, twelfth[1] = 10, twelfth[2] = 11;
        }
        // Zeroed before each case, so the expected value must come from this call.
        meanBrightness = 0;
        EXPECT_EQ(calcStarOutput(image), "");
        EXPECT_FLOAT_EQ(meanBrightness, c.expected);
    }
}

TEST(CalcStar, ErrorsKeepThePreviousBrightness) {
    EngineStateScope state;
    // A three-dimensional Mat reports rows and cols as -1.
    const int threeDims[] = {2, 2, 2};
    struct Case {
        const char* name;
        cv::Mat image;
        const char* output;
    };
    const Case kCases[] = {
        {"empty", cv::Mat(), "CalcStar err. img is empty!\n"},
        {"no rows", cv::Mat(0, 4, CV_8UC4), "CalcStar err. img is empty!\n"},
        {"three dimensions", cv::Mat(3, threeDims, CV_8UC4, cv::Scalar::all(9)), "CalcStar err! h or h = 0!\n"},
        {"one channel", filled(4, 4, CV_8UC1, 9), "CalcStar err! colors <3!\n"},
        {"two channels", filled(4, 4, CV_8UC2, 9), "CalcStar err! colors <3!\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Set before each call; a refusal must leave 42 in place.
        meanBrightness = 42;
        EXPECT_EQ(calcStarOutput(c.image), c.output);
        EXPECT_EQ(meanBrightness, 42);
    }
}

}   // namespace
