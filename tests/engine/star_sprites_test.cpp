// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/effect_params.h"
#include "engine/star_sprites.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/testing/log_capture.h"
#include "support/engine_state_scope.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kSprite = 21;   // centre pixel 10

// A sprite whose only lit pixel is its centre draws one pixel per stamp at
// scales below 1, right at the stamp's position.
cv::Mat centreSprite() {
    cv::Mat s(kSprite, kSprite, CV_8UC1, cv::Scalar(0));
    s.at<uint8_t>(kSprite / 2, kSprite / 2) = 255;
    return s;
}

struct Stars : ::testing::Test {
    EngineStateScope state;
    void SetUp() override {
        MainRunLoop::shared().reset();
        resetEffectParams();
        meanBrightness = 128;   // no brightness calibration
        std::filesystem::create_directories(bundle.file("STARS"));
        cv::imwrite(bundle.file("STARS/star01.png"), centreSprite());
        cv::imwrite(bundle.file("STARS/bokeh01.png"), cv::Mat(kSprite, kSprite, CV_8UC1, cv::Scalar(255)));
    }
    void TearDown() override {
        MainRunLoop::shared().setWakeupHandler(nullptr);
        MainRunLoop::shared().reset();
    }
    void useWorkImage(cv::Mat& m) {
        workImagePixels = m.data;
        planeWidth = m.cols;
        planeHeight = m.rows;
        workImageBytesPerPixel = 4;
    }
    void useCentreSprite() {
        starTextureWidth = starTextureHeight = kSprite;
        starTexture = new uint8_t[kSprite * kSprite]();
        starTexture[(kSprite / 2) * kSprite + kSprite / 2] = 255;
    }
    TempDir bundle;
    ScopedBundle scoped{bundle.path()};
};

}   // namespace

TEST_F(Stars, HighlightMaskByType) {
    struct Case {
        const char* name;
        uint8_t type;
        float fade, tension, mean;
        cv::Vec4b pixel;
        int expected;
    };
    const Case kCases[] = {
        {"Whole, fade 0.1: black is 229", STARMASKTYPE_WHOLE, 0.1f, 0.2f, 128, {0, 0, 0, 0}, 229},
        {"Whole, full fade: the brightness", STARMASKTYPE_WHOLE, 1.0f, 0.2f, 128, {30, 128, 60, 0}, 128},
        {"Whole, white", STARMASKTYPE_WHOLE, 1.0f, 0.2f, 128, {255, 255, 255, 0}, 255},
        {"Light, white", STARMASKTYPE_LIGHT, 0.5f, 0.2f, 128, {255, 255, 255, 0}, 255},
        {"Light, a colour is far from white", STARMASKTYPE_LIGHT, 0.5f, 0.2f, 128, {255, 255, 200, 0}, 0},
        {"Light, fade above 1 stays at 0", STARMASKTYPE_LIGHT, 9.0f, 0.9f, 128, {120, 120, 120, 0}, 0},
        {"Color, near white", STARMASKTYPE_COLOR, 0.5f, 0.3f, 128, {255, 255, 224, 0}, 203},
        {"Color, beyond the tension", STARMASKTYPE_COLOR, 0.5f, 0.2f, 128, {200, 200, 200, 0}, 0},
        // A dark photo lowers the fade by 0.2875 (not below 0) and raises the tension.
        {"dark photo: fade 0.3 becomes 0.0125", STARMASKTYPE_WHOLE, 0.3f, 0.2f, 51, {0, 0, 0, 0}, 251},
        {"dark photo: wider Color tension", STARMASKTYPE_COLOR, 0.5f, 0.2f, 51, {200, 200, 200, 0}, 213},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        cv::Mat image(3, 5, CV_8UC4, c.pixel);
        useWorkImage(image);
        currentEffectParams->starMaskType = c.type;
        currentEffectParams->starMaskFade = c.fade;
        currentEffectParams->starMaskTension = c.tension;
        meanBrightness = c.mean;
        buildStarHighlightMask();
        ASSERT_NE(starHighlightMask, nullptr);
        for (int k = 0; k < 15; ++k) ASSERT_NEAR(starHighlightMask[k], c.expected, 1) << "pixel " << k;
    }
}

// The calibration is single precision: a brightness of 60.25 with full fade
// lowers the fade to 0.72156858 in float (0.72156864 in double), so black gets
// 71, not 70.
TEST_F(Stars, DarkPhotoCalibrationIsSinglePrecision) {
    cv::Mat image(2, 3, CV_8UC4, cv::Vec4b(0, 0, 0, 0));
    useWorkImage(image);
    currentEffectParams->starMaskType = STARMASKTYPE_WHOLE;
    currentEffectParams->starMaskFade = 1.0f;
    meanBrightness = 60.25f;
    buildStarHighlightMask();
    ASSERT_NE(starHighlightMask, nullptr);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(starHighlightMask[k], 71) << "pixel " << k;
}

TEST_F(Stars, AberrationMovesRedLeftAndBlueUp) {
    struct Case {
        float scale;
        int shift;
    };
    for (const Case& c : {Case{0.3f, 6}, Case{0.2f, 3}}) {
        SCOPED_TRACE(c.scale);
        cv::Mat image(40, 40, CV_8UC4, cv::Scalar(100, 100, 100, 9));
        useWorkImage(image);
        useCentreSprite();
        currentEffectParams->starAberration = 3;
        stampStarSprite(20, 20, c.scale, 0, 255, 100, 100, 100);
        const cv::Vec4b own = image.at<cv::Vec4b>(20, 20);
        EXPECT_EQ(own, cv::Vec4b(100, 255, 100, 9));   // green in place, red and blue moved
        EXPECT_EQ(image.at<cv::Vec4b>(20, 20 - c.shift)[0], 255);
        EXPECT_EQ(image.at<cv::Vec4b>(20 - c.shift, 20)[2], 255);
        EXPECT_EQ(cv::countNonZero(image.reshape(1) != 100) - 40 * 40, 3);   // the 40 * 40 fourth bytes are 9
        delete[] starTexture;
        starTexture = nullptr;
    }
}

TEST_F(Stars, NothingForAZeroScaleOrWithoutASprite) {
    cv::Mat image(20, 20, CV_8UC4, cv::Scalar::all(100));
    cv::Mat before = image.clone();
    useWorkImage(image);
    useCentreSprite();
    stampStarSprite(10, 10, 0, 0, 255, 100, 100, 100);
    stampStarSprite(10, 10, -0.5f, 0.3f, 255, 100, 100, 100);
    stampBokehSprite(10, 10, 0, 0, 255);
    delete[] starTexture;
    starTexture = nullptr;
    stampStarSprite(10, 10, 0.5f, 0, 255, 100, 100, 100);
    EXPECT_EQ(cv::countNonZero(image.reshape(1) != before.reshape(1)), 0);
}

TEST_F(Stars, BokehDiscTakesTheBrightestColourUnderIt) {
    cv::Mat image(40, 40, CV_8UC4, cv::Scalar(0, 0, 0, 0));
    useWorkImage(image);
    starTextureWidth = starTextureHeight = kSprite;
    starTexture = new uint8_t[kSprite * kSprite];
    std::fill(starTexture, starTexture + kSprite * kSprite, 255);
    stampBokehSprite(20, 20, 0.5f, 0, 1);
    EXPECT_EQ(cv::countNonZero(image.reshape(1)), 0);   // over black nothing is drawn

    image.at<cv::Vec4b>(14, 14) = cv::Vec4b(200, 100, 0, 0);   // on the sampled grid of the footprint
    stampBokehSprite(20, 20, 0.5f, 0, 1);
    const cv::Vec4b centre = image.at<cv::Vec4b>(20, 20);
    EXPECT_GT(centre[0], 0);
    EXPECT_GT(centre[0], centre[1]);   // the disc has the colour of the bright pixel
    EXPECT_EQ(centre[2], 0);
}

// With every jitter 0 and the default density at Medium on a 900 x 600 photo
// the cells are 1/30 of each side, and each sprite lies in the second half of
// its cell in both directions (the cell's start, k/30, less a rounding error).
TEST_F(Stars, GridAtMediumOnA900By600Photo) {
    cv::Mat image(600, 900, CV_8UC4, cv::Scalar(100, 100, 100, 0));
    useWorkImage(image);
    EffectParams& p = *currentEffectParams;
    p.starType = STARTYPE_STAR1;
    p.effectSize = 10;
    p.starMaskFade = 0;   // Whole mask at 255 everywhere
    p.starPlaceJitter = p.sizesJitter = p.anglesJitter = p.valuesJitter = p.colorJitter = 0;
    std::srand(0);
    renderStars();

    int dots = 0;
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 900; ++x) {
            if (image.at<cv::Vec4b>(y, x)[1] == 100) continue;
            ++dots;
            // Up to the float rounding of the accumulated cell positions.
            EXPECT_GE(x % 30, 15 - 1) << x << "," << y;
            EXPECT_GE(y % 20, 10 - 1) << x << "," << y;
        }
    }
    EXPECT_GE(dots, 29 * 29);
    EXPECT_LE(dots, 31 * 31);
    EXPECT_EQ(starTexture, nullptr);
    EXPECT_EQ(starHighlightMask, nullptr);
}

// Intensity u = 0.8 times N = 0.75 on a grey of 40 adds 40 * u to the pixel;
// dark photos multiply u by (1.35 - o) * 3, bright ones divide it.
TEST_F(Stars, BrightnessCalibration) {
    struct Case {
        float mean;
        int expected;
    };
    const Case kCases[] = {
        {128, 40 + static_cast<int>(40 * 0.6f)},
        {51, 40 + static_cast<int>(40 * 0.6f * 3.45f)},
        {178.5f, 40 + static_cast<int>(40 * 0.6f / 2.05f)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mean);
        cv::Mat image(100, 100, CV_8UC4, cv::Scalar(40, 40, 40, 0));
        useWorkImage(image);
        EffectParams& p = *currentEffectParams;
        p.starType = STARTYPE_STAR1;
        p.starMaskFade = 0;
        p.starDensity = -650;   // cells of half the image: four sprites
        p.starPlaceJitter = p.sizesJitter = p.anglesJitter = p.valuesJitter = p.colorJitter = 0;
        meanBrightness = c.mean;
        std::srand(0);
        renderStars();
        double maxValue = 0;
        std::vector<cv::Mat> channels;
        cv::split(image, channels);
        cv::minMaxLoc(channels[1], nullptr, &maxValue);
        EXPECT_NEAR(maxValue, c.expected, 1);
    }
}

// An empty highlight mask draws nothing, yet every cell still takes its
// position draws: four cells of half the image, two draws each, four with a
// place jitter. The pass reports 100 of 100.
TEST_F(Stars, EmptyMaskStillDrawsEveryCellsPositions) {
    struct Case {
        float placeJitter;
        int drawsPerCell;
    };
    for (const Case& c : {Case{0, 2}, Case{20, 4}}) {
        SCOPED_TRACE(c.drawsPerCell);
        MainRunLoop::shared().reset();
        int posts = 0;
        MainRunLoop::shared().setWakeupHandler([&] { ++posts; });
        cv::Mat image(50, 80, CV_8UC4, cv::Scalar(0, 0, 0, 0));
        useWorkImage(image);
        EffectParams& p = *currentEffectParams;
        p.starType = STARTYPE_STAR1;
        p.starMaskType = STARMASKTYPE_COLOR;   // black is far from white: mask 0
        p.starDensity = -650;
        p.starPlaceJitter = c.placeJitter;
        std::srand(0);
        renderStars();
        const int next = std::rand();
        std::srand(0);
        for (int k = 0; k < 4 * c.drawsPerCell; ++k) std::rand();
        EXPECT_EQ(next, std::rand());
        EXPECT_EQ(cv::countNonZero(image.reshape(1)), 0);
        EXPECT_EQ(posts, 1);
        MainRunLoop::shared().setWakeupHandler(nullptr);
    }
}

TEST_F(Stars, StarTypeNoneDoesNothing) {
    int posts = 0;
    MainRunLoop::shared().setWakeupHandler([&] { ++posts; });
    cv::Mat image(10, 10, CV_8UC4, cv::Scalar::all(255));
    useWorkImage(image);
    std::srand(0);
    renderStars();
    const int next = std::rand();
    std::srand(0);
    EXPECT_EQ(next, std::rand());
    EXPECT_EQ(posts, 0);
}

TEST_F(Stars, SpriteLoadsFromTheBundleAndAMissingOneIsNone) {
    currentEffectParams->starType = STARTYPE_STAR1;
    loadStarTexture();
    ASSERT_NE(starTexture, nullptr);
    EXPECT_EQ(starTextureWidth, kSprite);
    EXPECT_EQ(starTextureHeight, kSprite);
    EXPECT_EQ(sampleStarTexture(10.9f, 10.2f), 255);
    EXPECT_EQ(sampleStarTexture(0, 0), 0);
    EXPECT_EQ(sampleStarTexture(-0.5f, 3), 0);   // truncates to 0, inside
    EXPECT_EQ(sampleStarTexture(21, 3), 0);
    LogCapture log;
    // The handler hears what the log says, so a program hiding its log can tell the user.
    std::vector<std::string> heard;
    setStarSpriteProblemHandler([&](const std::string& problem) { heard.push_back(problem); });
    currentEffectParams->starType = STARTYPE_STAR2;   // no such file here
    loadStarTexture();
    EXPECT_EQ(starTexture, nullptr);
    EXPECT_EQ(starTextureWidth, 0);
    EXPECT_TRUE(log.contains("star sprite star02 is missing from the bundle"));
    bundle.write("STARS/bokeh02.png", "not a picture");
    currentEffectParams->starType = STARTYPE_BOKEH2;
    loadStarTexture();
    EXPECT_EQ(starTexture, nullptr);
    EXPECT_TRUE(log.contains("star sprite bokeh02 cannot be read"));
    currentEffectParams->starType = STARTYPE_STAR1;   // found: nothing to hear
    loadStarTexture();
    setStarSpriteProblemHandler(nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"star sprite star02 is missing from the bundle",
                                               "star sprite bokeh02 cannot be read"}));
}

// Rows over the cores give the plain loop's mask for every mask type, at
// widths 1 to 67 and on a photo.
TEST_F(Stars, HighlightMaskOverCoresEqualsThePlainLoop) {
    cv::RNG rng(19);
    auto same = [&](cv::Mat& image) {
        useWorkImage(image);
        scalar::buildStarHighlightMask();
        const std::vector<uint8_t> plain(starHighlightMask, starHighlightMask + image.total());
        buildStarHighlightMask();
        return std::equal(plain.begin(), plain.end(), starHighlightMask);
    };
    currentEffectParams->starMaskFade = 0.6f;
    currentEffectParams->starMaskTension = 0.4f;
    for (uint8_t type : {STARMASKTYPE_WHOLE, STARMASKTYPE_LIGHT, STARMASKTYPE_COLOR}) {
        currentEffectParams->starMaskType = type;
        for (int w = 1; w <= 67; w += 3) {
            SCOPED_TRACE(testing::Message() << "type " << int(type) << ", " << w << " wide");
            cv::Mat image(70, w, CV_8UC4);
            rng.fill(image, cv::RNG::UNIFORM, 150, 256);
            ASSERT_TRUE(same(image));
        }
    }
    REQUIRE_TEST_DATA("samples/rocket.jpg");
    cv::Mat photo = cv::imread(testDataPath("samples/rocket.jpg"), cv::IMREAD_UNCHANGED), rgba;
    cv::cvtColor(photo, rgba, cv::COLOR_BGR2RGBA);
    currentEffectParams->starMaskType = STARMASKTYPE_LIGHT;
    EXPECT_TRUE(same(rgba));
}
