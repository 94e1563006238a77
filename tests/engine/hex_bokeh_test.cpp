// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/effect_params.h"
#include "engine/gpu_bokeh_filter.h"
#include "engine/hex_bokeh.h"
#include "engine/image_bridge.h"
#include "engine/plane_blur.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/run_loop.h"
#include "support/engine_state_scope.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <vector>

namespace {

// The EngineStateScope member is built before SetUp and destroyed after TearDown, so each test's
// changes to engine globals are undone. TearDown removes the wakeup handler, because handlers
// capture a test's locals by reference and must not be called after the test ends.
struct Bokeh : ::testing::Test {
    EngineStateScope state;
    void SetUp() override {
        MainRunLoop::shared().reset();
        resetEffectParams();
        _ProcessPreviewState = PROCESSPREVIEWSTATE_RUNNING;
    }
    void TearDown() override {
        MainRunLoop::shared().setWakeupHandler(nullptr);
        MainRunLoop::shared().reset();
    }
    // The work image geometry the passes read.
    static void useGeometry(const cv::Mat& m) {
        planeWidth = m.cols;
        planeHeight = m.rows;
        workImageBytesPerPixel = static_cast<int32_t>(m.elemSize());
    }
};

// Black square with 7 in the fourth byte and one pixel of `value` in its first three bytes at
// (side / 2, side / 2).
cv::Mat darkWithSpot(int side, uint8_t value) {
    cv::Mat m(side, side, CV_8UC4, cv::Scalar(0, 0, 0, 7));
    m.at<cv::Vec4b>(side / 2, side / 2) = cv::Vec4b(value, value, value, 7);
    return m;
}

// The first channel carries the mask value that decides the mix between mean and maximum; the
// fourth byte is 255 everywhere.
cv::Mat constantMask(const cv::Mat& like, uint8_t red) {
    return cv::Mat(like.rows, like.cols, CV_8UC4, cv::Scalar(red, 0, 0, 255));
}

}   // namespace

// A vertical line of three taps one pixel apart over a single lit pixel of 90:
// the mean is 30, the maximum 90, and the mask decides the mix.
TEST_F(Bokeh, LinePassMixesMeanAndMaximumByTheMask) {
    struct Case {
        const char* name;
        uint8_t mask;
        float blend, gain;
        int expected;
    };
    // Worked numbers: taps over 0, 90, 0 give a mean of 30 and a maximum of 90; half blend gives
    // the midpoint, 60; gain 1.1 on 90 gives 99. With mask 0, blend and gain have no effect.
    const Case kCases[] = {
        {"mask 0 keeps the mean", 0, 1.0f, 1.0f, 30},
        {"mask 0 ignores blend and gain", 0, 0.8f, 1.1f, 30},
        {"full mask and blend: the maximum", 255, 1.0f, 1.0f, 90},
        {"half blend", 255, 0.5f, 1.0f, 60},
        {"gain brightens the maximum", 255, 1.0f, 1.1f, 99},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        cv::Mat in(10, 10, CV_8UC4, cv::Scalar(0, 0, 0, 7));
        in.at<cv::Vec4b>(5, 5) = cv::Vec4b(90, 90, 90, 7);
        // Filled with 200 so that a byte the pass does not write keeps that value and stands out.
        cv::Mat out(10, 10, CV_8UC4, cv::Scalar::all(200));
        cv::Mat mask = constantMask(in, c.mask);
        useGeometry(in);
        // 3 taps at t = -0.5, 0, 0.5 times W * 0.2: rows i - 1, i, i + 1.
        bokehLinePass(out.data, in.data, mask.data, 3, c.blend, c.gain, 0, 0.2f);
        // Each of rows 4, 5 and 6 has the lit pixel within one tap, so all three receive the same
        // mix.
        for (int row : {4, 5, 6}) EXPECT_EQ(out.at<cv::Vec4b>(row, 5)[0], c.expected) << "row " << row;
        // Row 7 is two rows from the spot and the line is vertical, so neither row 7 nor column 4
        // receives any of the light.
        EXPECT_EQ(out.at<cv::Vec4b>(7, 5)[1], 0);
        EXPECT_EQ(out.at<cv::Vec4b>(5, 4)[2], 0);
        EXPECT_EQ(out.at<cv::Vec4b>(5, 5)[3], 200);   // the fourth byte is not written
    }
}

TEST_F(Bokeh, AmpGainClampsAtWhite) {
    // Every pixel is equal, so the mean and the maximum are both the pixel itself: 240 × 1.1 = 264
    // and 200 × 1.1 = 220.
    cv::Mat in(10, 10, CV_8UC4, cv::Scalar(240, 200, 0, 0));
    cv::Mat out = in.clone();
    cv::Mat mask = constantMask(in, 255);
    useGeometry(in);
    bokehLinePass(out.data, in.data, mask.data, 3, 1.0f, 1.1f, 0, 0.2f);
    EXPECT_EQ(out.at<cv::Vec4b>(5, 5)[0], 255);   // 264 clamped
    EXPECT_EQ(out.at<cv::Vec4b>(5, 5)[1], 220);
}

TEST_F(Bokeh, SamplesBelowOneAreRefused) {
    cv::Mat in(4, 4, CV_8UC4, cv::Scalar::all(9));
    cv::Mat out(4, 4, CV_8UC4, cv::Scalar::all(1));
    cv::Mat mask = constantMask(in, 255);
    useGeometry(in);
    // A sample count of 0.5 is below 1; the pass must return without writing, so every byte of out
    // is still 1.
    bokehLinePass(out.data, in.data, mask.data, 0.5f, 1, 1, 0, 0.2f);   // would never end
    EXPECT_EQ(cv::countNonZero(out.reshape(1) != 1), 0);
}

// Three lines of 14 pixels at 90, -30 and +30 degrees turn one lit pixel into
// a hexagon: corners up and down, flat sides left and right.
TEST_F(Bokeh, FullMaskTurnsASpotIntoAHexagon) {
    // c is 20, the spot's row and column; the line scale is side / 14, about 2.93.
    const int side = 41, c = side / 2;
    cv::Mat image = darkWithSpot(side, 200);
    cv::Mat mask = constantMask(image, 255);
    useGeometry(image);
    hexBokeh(image.data, mask.data, 15, 1.0f, 1.0f, side / 14.0f, 1);

    // Only the full value 200 counts as lit; with blend 1 and gain 1 no other non-zero value
    // should appear.
    auto lit = [&](int x, int y) { return image.at<cv::Vec4b>(y, x)[0] == 200; };
    EXPECT_TRUE(lit(c, c));
    EXPECT_TRUE(lit(c, c - 14));         // top corner
    EXPECT_TRUE(lit(c, c + 13));         // bottom corner
    EXPECT_TRUE(lit(c - 12, c));         // left side
    EXPECT_TRUE(lit(c + 12, c));         // right side
    EXPECT_FALSE(lit(c - 11, c - 10));   // cut off at the corners of the square
    EXPECT_FALSE(lit(c + 11, c + 10));
    EXPECT_FALSE(lit(c, c - 17));
    EXPECT_FALSE(lit(c - 14, c));
    int litCount = 0, other = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const cv::Vec4b p = image.at<cv::Vec4b>(y, x);
            litCount += p[0] == 200;
            other += p[0] != 200 && p[0] != 0;
            // The input's fourth byte is 7, yet hexBokeh leaves 255 in every pixel.
            EXPECT_EQ(p[3], 255);
            // The hexagon has flat sides left and right, so each row must read the same from
            // either end.
            EXPECT_EQ(lit(x, y), lit(side - 1 - x, y)) << x << "," << y;   // mirror symmetric
        }
    }
    EXPECT_EQ(other, 0);   // blend 1 and gain 1: only the maxima
    EXPECT_GT(litCount, 300);
}

TEST_F(Bokeh, EmptyMaskGivesTheThreeMeansOnly) {
    cv::Mat a = darkWithSpot(31, 250), b = a.clone();
    cv::Mat zero = constantMask(a, 0);
    useGeometry(a);
    // Mask 0 keeps only the mean, so blend 0.8 with gain 1.1 and blend 0 with gain 1 must leave
    // identical bytes.
    hexBokeh(a.data, zero.data, 10, 0.8f, 1.1f, 31 / 6.0f, 1);
    hexBokeh(b.data, zero.data, 10, 0.0f, 1.0f, 31 / 6.0f, 1);
    EXPECT_EQ(cv::countNonZero(a.reshape(1) != b.reshape(1)), 0);
    std::vector<cv::Mat> channels;
    cv::split(a, channels);
    double maxValue = 0;
    cv::minMaxLoc(channels[0], nullptr, &maxValue);
    // Three mean passes spread the single 250 over many pixels, so no pixel keeps as much as a
    // tenth of it, yet some light remains.
    EXPECT_LT(maxValue, 250 / 10.0);   // spread thin, never gathered at a maximum
    EXPECT_GT(cv::sum(a)[0], 0.0);
}

// A stop is seen after each pass: after pass 1 the image is untouched, after
// pass 2 it holds the first two directions.
TEST_F(Bokeh, StopDuringPassOneAndPassTwo) {
    const int side = 33;
    // d is the line scale given to hexBokeh; dx is the x step of pass 2, which the hand-made
    // reference below runs with a y step of -0.5 / d.
    const float d = side / 8.0f, dx = static_cast<float>(0.866 / static_cast<double>(d));
    cv::Mat source(side, side, CV_8UC4);
    cv::randu(source, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::Mat mask(side, side, CV_8UC4);
    cv::randu(mask, cv::Scalar::all(0), cv::Scalar::all(256));
    useGeometry(source);

    cv::Mat stoppedFirst = source.clone();
    // The state is BREAK before the call, so the stop check after pass 1 keeps the result out of
    // the image.
    _ProcessPreviewState = PROCESSPREVIEWSTATE_BREAK;
    hexBokeh(stoppedFirst.data, mask.data, 10, 0.8f, 1.0f, d, 1);
    EXPECT_EQ(cv::countNonZero(stoppedFirst.reshape(1) != source.reshape(1)), 0);

    // The first progress report (after pass 1) asks for the stop.
    _ProcessPreviewState = PROCESSPREVIEWSTATE_RUNNING;
    int posts = 0;
    // Counts the reports posted to the main run loop and asks for the stop at the first one, so
    // pass 2 finishes and pass 3 never starts.
    MainRunLoop::shared().setWakeupHandler([&] {
        if (++posts == 1) _ProcessPreviewState = PROCESSPREVIEWSTATE_BREAK;
    });
    cv::Mat stoppedSecond = source.clone();
    hexBokeh(stoppedSecond.data, mask.data, 10, 0.8f, 1.0f, d, 1);
    EXPECT_EQ(posts, 1);

    // Reference built by hand: pass 1 along (0, 1 / d) into scratch, then pass 2 along (dx, -0.5 /
    // d) from scratch into a copy of the source. scratch starts at 255 and twoPasses as the
    // source, so bytes the passes leave unwritten match.
    cv::Mat scratch(side, side, CV_8UC4, cv::Scalar::all(255)), twoPasses = source.clone();
    bokehLinePass(scratch.data, source.data, mask.data, 10, 0.8f, 1.0f, 0, 1 / d);
    bokehLinePass(twoPasses.data, scratch.data, mask.data, 10, 0.8f, 1.0f, dx, -0.5f / d);
    EXPECT_EQ(cv::countNonZero(stoppedSecond.reshape(1) != twoPasses.reshape(1)), 0);
    // Guards against a trivial pass: the two passes must have changed the image.
    EXPECT_GT(cv::countNonZero(stoppedSecond.reshape(1) != source.reshape(1)), 0);
}

TEST_F(Bokeh, RenderKeepsTheSizeAndRefusesWhatDoesNotFit) {
    cv::Mat photo = darkWithSpot(40, 255);
    UIImagePtr source = uiImageFromMat(photo);
    UIImagePtr mask = uiImageFromMat(constantMask(photo, 255));
    useGeometry(photo);
    // Selects the GPU bokeh type; renderBokeh is then called with size 2 and 0.8.
    currentEffectParams->bokehType = BOKEHTYPE_GPU;

    UIImagePtr out = renderBokeh(source, mask, 2, 0.8f);
    ASSERT_TRUE(out);
    cv::Mat result = matFromUIImage(out);
    EXPECT_EQ(result.size(), photo.size());
    cv::Mat red;
    cv::extractChannel(result, red, 0);
    EXPECT_GT(cv::countNonZero(red > 100), 1);   // the spot spread

    // A mask one column wider than the photo gets a null result, as does a null mask or a null
    // source.
    UIImagePtr wider = uiImageFromMat(constantMask(cv::Mat(40, 41, CV_8UC4), 255));
    EXPECT_FALSE(renderBokeh(source, wider, 2, 0.8f));
    EXPECT_FALSE(renderBokeh(source, nullptr, 2, 0.8f));
    EXPECT_FALSE(renderBokeh(nullptr, mask, 2, 0.8f));
}

TEST(GPUImageBokehFilter, StoresItsUniforms) {
    GPUImageBokehFilter filter;
    // Defaults shown here: direction (0.00866, -0.005), 1 sample, bokeh 0.8, amplify 1; each
    // setter's value then reads back unchanged.
    EXPECT_EQ(filter.direction(), CGPointMake(0.00866, -0.005));
    EXPECT_EQ(filter.samples(), 1);
    EXPECT_EQ(filter.bokeh(), 0.8);
    EXPECT_EQ(filter.amplify(), 1);
    filter.setDirection(CGPointMake(0, 0.01));
    filter.setSamples(15);
    filter.setBokeh(0.5);
    filter.setAmplify(1.1);
    EXPECT_EQ(filter.direction(), CGPointMake(0, 0.01));
    EXPECT_EQ(filter.samples(), 15);
    EXPECT_EQ(filter.bokeh(), 0.5);
    EXPECT_EQ(filter.amplify(), 1.1);
}

// The rows spread over the cores give the plain loop's bytes.
TEST_F(Bokeh, ParallelPassEqualsThePlainLoop) {
    cv::RNG rng(7);
    // scalar::bokehLinePass is the plain loop. Both outputs start at 3 so unwritten bytes also
    // compare equal, and the result is true only when no byte differs.
    auto compare = [&](const cv::Mat& in, const cv::Mat& mask, float dx, float dy) {
        useGeometry(in);
        cv::Mat plain(in.size(), CV_8UC4, cv::Scalar::all(3)), fast = plain.clone();
        scalar::bokehLinePass(plain.data, in.data, mask.data, 15, 0.8f, 1.1f, dx, dy);
        bokehLinePass(fast.data, in.data, mask.data, 15, 0.8f, 1.1f, dx, dy);
        return cv::countNonZero(plain.reshape(1) != fast.reshape(1)) == 0;
    };
    // Every width from 1 to 67 over the three hexagon directions, with random image and mask; the
    // RNG's fixed seed makes failures repeat.
    for (int width = 1; width <= 67; ++width) {
        SCOPED_TRACE(width);
        cv::Mat in(9, width, CV_8UC4), mask(9, width, CV_8UC4);
        rng.fill(in, cv::RNG::UNIFORM, 0, 256);
        rng.fill(mask, cv::RNG::UNIFORM, 0, 256);
        const float d = width / 14.0f;
        EXPECT_TRUE(compare(in, mask, 0, 1 / d));
        EXPECT_TRUE(compare(in, mask, 0.866f / d, -0.5f / d));
        EXPECT_TRUE(compare(in, mask, 0.866f / d, 0.5f / d));
    }
    // Needs sample.jpg in the main bundle; the ASSERT ends the test when it is absent.
    auto path = NSBundle::mainBundle().pathForResource("sample", "jpg");
    ASSERT_TRUE(path);
    cv::Mat photo = matFromUIImage(UIImage::imageWithContentsOfFile(*path));
    cv::Mat mask(photo.size(), CV_8UC4, cv::Scalar(0, 0, 0, 0));
    // A disc of full mask in the first channel, radius 120 about (200, 150), on zero elsewhere, so
    // a real photo gets both kinds of region and the edge between them.
    cv::circle(mask, cv::Point(200, 150), 120, cv::Scalar(255, 0, 0, 0), cv::FILLED);
    const float d = photo.cols / 14.0f;
    EXPECT_TRUE(compare(photo, mask, 0.866f / d, 0.5f / d));
}

// The render into the work image's buffer, from an untouched photo and a
// one-byte mask, leaves what the in-place passes over a four-byte mask leave,
// after a stop at every pass too.
TEST_F(Bokeh, RenderIntoABufferEqualsTheInPlacePasses) {
    const int w = 37, h = 29;
    cv::RNG rng(9);
    cv::Mat photo(h, w, CV_8UC4, cv::Scalar::all(255)), mask4(h, w, CV_8UC4);
    // Viewed as one row of 4 bytes per pixel, colRange(0, 3) fills only the colour bytes, so the
    // photo's fourth byte stays 255.
    rng.fill(photo.reshape(1, h * w).colRange(0, 3), cv::RNG::UNIFORM, 0, 256);
    rng.fill(mask4, cv::RNG::UNIFORM, 0, 256);
    useGeometry(photo);
    currentEffectParams->bokehType = BOKEHTYPE_GPU;
    currentEffectParams->effectSize = 10;
    // Size 2 for the GPU type: lines of 2 + 1 pixels a side, 10 samples.
    const float size = 2, lineScale = w / 6.0f;
    struct Case {
        const char* name;
        int stopAtReport;
    };
    // posts start counting at 1, so -1 never asks for a stop; 0 sets BREAK before the render
    // starts, and n sets it at the n-th report.
    const Case kCases[] = {{"no stop", -1}, {"stop after pass 1", 0}, {"after pass 2", 1}, {"after pass 3", 2}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        int posts = 0;
        // Run before each of the two renders so both start from the same state, counter and
        // handler, and meet the stop at the same report.
        auto arm = [&] {
            posts = 0;
            _ProcessPreviewState = c.stopAtReport == 0 ? PROCESSPREVIEWSTATE_BREAK : PROCESSPREVIEWSTATE_RUNNING;
            MainRunLoop::shared().setWakeupHandler([&] {
                if (++posts == c.stopAtReport) _ProcessPreviewState = PROCESSPREVIEWSTATE_BREAK;
            });
        };
        arm();
        cv::Mat inPlace = photo.clone(), blurred = mask4.clone();
        std::vector<cv::Mat> channels;
        cv::split(blurred, channels);
        // The reference blurs only the mask's first channel, with radius size × 15 = 30, and then
        // runs hexBokeh in place over the four-byte mask.
        blurPlaneWithRadius(channels[0].data, w, h, size * 15);
        cv::merge(channels, blurred);
        hexBokeh(inPlace.data, blurred.data, 10, 0.8f, 1.0f, lineScale, 1);
        // The buffer render must post the same number of reports before it stops.
        const int expectedPosts = posts;

        arm();
        cv::Mat red;
        cv::extractChannel(mask4, red, 0);
        // Pre-filled with (1, 2, 3, 255) so that a pixel renderBokehInto fails to write shows up
        // as a difference.
        cv::Mat out(h, w, CV_8UC4, cv::Scalar(1, 2, 3, 255));
        const cv::Mat untouched = photo.clone();
        ASSERT_TRUE(renderBokehInto(photo, red, size, 0.8f, static_cast<float>(w), out));
        EXPECT_EQ(posts, expectedPosts);
        EXPECT_EQ(cv::countNonZero(out.reshape(1) != inPlace.reshape(1)), 0);
        // renderBokehInto reads the photo but must not change it.
        EXPECT_EQ(cv::countNonZero(photo.reshape(1) != untouched.reshape(1)), 0);
        // The handler captures this case's c and posts by reference, so it is removed before the
        // next case arms its own.
        MainRunLoop::shared().setWakeupHandler(nullptr);
        MainRunLoop::shared().reset();
    }
    _ProcessPreviewState = PROCESSPREVIEWSTATE_RUNNING;
    cv::Mat out, narrow(h, w - 1, CV_8UC1, cv::Scalar(9));
    // A one-byte mask one column narrower than the photo is refused, and out stays empty.
    EXPECT_FALSE(renderBokehInto(photo, narrow, size, 0.8f, static_cast<float>(w), out));
    EXPECT_TRUE(out.empty());
}
