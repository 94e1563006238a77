// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/blur_driver.h"
#include "engine/blur_kernels.h"
#include "engine/effect_params.h"
#include "engine/plane_blur.h"
#include "engine/progress.h"
#include "engine/turbulence.h"
#include "plane_fixtures.h"
#include "support/engine_state_scope.h"
#include "platform/foundation/run_loop.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Keeps each fraction shown, in order; the text and image arguments are ignored, and reports()
// drains the main run loop before reading the list, so fractions posted there are counted too.
class Recorder : public ProgressDisplay {
public:
    void showProgress(float f, const std::optional<std::string>&, const UIImagePtr&) override {
        fractions.push_back(f);
    }
    std::vector<float> fractions;
};

// Each test runs on a 40 × 30 noise image at 4 bytes a pixel with the effect centre at (17, 12);
// tests that loop over cases call SetUp() again so every case starts from the same image,
// parameters and empty recorder.
struct Driver : ::testing::Test {
    static constexpr int32_t kWidth = 40, kHeight = 30;
    EngineStateScope state;

    // The run loop is emptied first so no work left by an earlier test reaches the new recorder;
    // workImagePixels then points into image's buffer, so the engine's pass edits image in place.
    void SetUp() override {
        MainRunLoop::shared().reset();
        recorder = std::make_shared<Recorder>();
        setProgressDisplay(recorder);
        resetEffectParams();
        previewScale = 1.0f;
        _ProcessPreviewState = PROCESSPREVIEWSTATE_RUNNING;
        image = noisePlane(kWidth * 4, kHeight, 3);
        workImagePixels = image.data();
        planeWidth = kWidth;
        planeHeight = kHeight;
        workImageBytesPerPixel = 4;
        effectCentreX = 17;
        effectCentreY = 12;
    }
    void TearDown() override { MainRunLoop::shared().reset(); }
    // Draining before the copy runs whatever progress work the pass posted, so the fractions
    // returned include it.
    std::vector<float> reports() {
        MainRunLoop::shared().drain();
        return recorder->fractions;
    }
    // Byte c of every 4-byte pixel, as a kWidth × kHeight plane, the layout the engine's blur
    // functions are called on below.
    std::vector<uint8_t> channel(const std::vector<uint8_t>& pixels, int c) const {
        std::vector<uint8_t> plane(kWidth * kHeight);
        for (size_t k = 0; k < plane.size(); ++k) plane[k] = pixels[k * 4 + c];
        return plane;
    }
    // Only bytes 3, 7, 11 and on are compared: the pixel's fourth byte, which the pass must leave
    // as it was.
    bool fourthBytesEqual(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) const {
        for (size_t k = 3; k < a.size(); k += 4)
            if (a[k] != b[k]) return false;
        return true;
    }
    // What black-and-white makes of image, at the current effect centre; the expected start of any
    // pass that uses it.
    std::vector<uint8_t> desaturated() const {
        std::vector<uint8_t> copy = image;
        desaturateByDistance(copy.data(), kWidth, kHeight, 4);
        return copy;
    }

    std::shared_ptr<Recorder> recorder;
    std::vector<uint8_t> image;
};

}   // namespace

// Every plane byte is checked, at widths that cross the row stripes' edges.
TEST_F(Driver, SplitAndMergeTouchOnlyTheColourBytes) {
    // Widths 1, 7, …, 67 at 1 to 4 bytes a pixel; the buffer is width × 4 + 5 bytes by 70 rows,
    // always more than the n × b bytes of packed pixels, so the bytes past them show whether
    // merging writes too far.
    for (int32_t width = 1; width <= 67; width += 6) {
        for (int32_t b = 1; b <= 4; ++b) {
            SCOPED_TRACE(testing::Message() << width << " wide, " << b << " bytes a pixel");
            planeWidth = width;
            planeHeight = 70;
            workImageBytesPerPixel = b;
            image = noisePlane(width * 4 + 5, 70, static_cast<uint32_t>(width + b));
            const std::vector<uint8_t> before = image;
            uint8_t* planes = nullptr;
            splitPlanes(image.data(), &planes);
            ASSERT_NE(planes, nullptr);
            // At most three colour planes; e.g. 7 wide at 4 bytes a pixel gives n = 490 and planes
            // of 3 × 490 bytes, plane c starting at c × n, while each pixel's fourth byte stays
            // out.
            const int32_t k = std::min(b, 3);
            const size_t n = static_cast<size_t>(width) * 70;
            for (int32_t c = 0; c < k; ++c)
                for (size_t i = 0; i < n; ++i) ASSERT_EQ(planes[c * n + i], before[i * b + c]) << c << " " << i;
            // Adding 1 (255 wraps to 0) makes every byte merging writes back differ from the one
            // it replaces.
            for (size_t i = 0; i < k * n; ++i) planes[i] = static_cast<uint8_t>(planes[i] + 1);
            mergePlanes(image.data(), &planes);
            // Merging hands the plane buffer back and nulls the caller's pointer.
            EXPECT_EQ(planes, nullptr);
            for (size_t i = 0; i < n * b; ++i) {
                bool colour = static_cast<int32_t>(i % b) < k;
                ASSERT_EQ(image[i], colour ? static_cast<uint8_t>(before[i] + 1) : before[i]) << i;
            }
            for (size_t i = n * b; i < image.size(); ++i) ASSERT_EQ(image[i], before[i]);
        }
    }
    // More than 4 bytes a pixel cannot be split: the pointer stays null.
    workImageBytesPerPixel = 5;
    uint8_t* planes = nullptr;
    splitPlanes(image.data(), &planes);
    EXPECT_EQ(planes, nullptr);
}

TEST_F(Driver, DesaturateByDistanceGreysTheCornersAndKeepsTheCentre) {
    std::vector<uint8_t> pixels = noisePlane(8 * 4, 6, 21);
    const std::vector<uint8_t> before = pixels;
    effectCentreX = 4;
    effectCentreY = 3;
    desaturateByDistance(pixels.data(), 8, 6, 4);
    const uint8_t* corner = pixels.data();
    // The integer mean of the corner's three colour bytes, e.g. (10 + 20 + 30) / 3 = 20.
    const int32_t grey = (before[0] + before[1] + before[2]) / 3;
    EXPECT_EQ(corner[0], grey);   // distance² 25 = (8² + 6²) / 4: fully grey
    EXPECT_EQ(corner[1], grey);
    EXPECT_EQ(corner[2], grey);
    const size_t centre = (3 * 8 + 4) * 4;
    for (int c = 0; c < 3; ++c) EXPECT_EQ(pixels[centre + c], before[centre + c]);
    EXPECT_TRUE(fourthBytesEqual(pixels, before));
    std::vector<uint8_t> two = before;
    desaturateByDistance(two.data(), 8, 6, 2);
    EXPECT_EQ(two, before) << "fewer than 3 bytes a pixel";
    std::vector<uint8_t> one = {10, 20, 30, 40};
    // A 1 × 1 image with the centre on its only pixel: distance 0, so no grey at all.
    effectCentreX = effectCentreY = 0;
    desaturateByDistance(one.data(), 1, 1, 4);
    EXPECT_EQ(one, (std::vector<uint8_t>{10, 20, 30, 40})) << "a single pixel at the centre keeps its colour";
}

TEST_F(Driver, ProgressFiguresInOrder) {
    struct Case {
        const char* name;
        uint8_t blurType;
        float turbulenceType, base;
        uint8_t quiet;
        std::vector<float> expected;
    };
    // Blur alone reports 0.1, 0.4 and 0.7; with a turbulence both stages fit in one run, the
    // blur's figures halved (0.05, 0.2, 0.35) and the turbulence's at 0.5 plus those halves (0.55,
    // 0.7, 0.85); a base of 50 moves the blur alone to the same upper half.
    const Case kCases[] = {
        {"blur", BLURTYPE_BLUR, 0, 0, 0, {0.1f, 0.4f, 0.7f}},
        {"blur and turbulence", BLURTYPE_RADIAL, 1, 0, 0, {0.05f, 0.2f, 0.35f, 0.55f, 0.7f, 0.85f}},
        {"blur with base 50", BLURTYPE_ZOOM, 0, 50, 0, {0.55f, 0.7f, 0.85f}},
        {"turbulence only", BLURTYPE_NONE, 4, 0, 0, {0.55f, 0.7f, 0.85f}},
        {"quiet", BLURTYPE_MOTION, 2, 0, 1, {}},
        {"nothing to do", BLURTYPE_NONE, 0, 0, 0, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        recorder->fractions.clear();
        effectParams.blurType = c.blurType;
        effectParams.turbulenceType = c.turbulenceType;
        progressBase = c.base;
        runEffectPass(c.quiet);
        std::vector<float> got = reports();
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t k = 0; k < got.size(); ++k) EXPECT_FLOAT_EQ(got[k], c.expected[k]) << k;
        // After a turbulence the base is 50 whatever it was; without one it keeps the value the
        // case set.
        EXPECT_EQ(progressBase, c.turbulenceType != 0 ? 50.0f : c.base)
            << "the turbulence stage sets the base, also when quiet";
        EXPECT_EQ(quietProgress, c.quiet);
    }
}

TEST_F(Driver, StopRequestLeavesTheImageAsBeforeTheSplit) {
    struct Case {
        const char* name;
        uint8_t blackAndWhite, blurType;
        float turbulenceType;
        int32_t stopStage, stopPlane;
        size_t reports;
    };
    // Stage 1 is the blur planes and stage 2 the turbulence planes; the report counts are the
    // planes finished before the stopping one: 0 at the first blur plane, 2 at the third, 3 blur
    // plus 1 turbulence at the second turbulence plane.
    const Case kCases[] = {
        {"after the first blur plane, with B&W", 1, BLURTYPE_BLUR, 0, 1, 0, 0},
        {"after the last blur plane", 0, BLURTYPE_RANDOM, 0, 1, 2, 2},
        {"in the turbulence stage", 1, BLURTYPE_ZOOM, 5, 2, 1, 4},
        {"after the last turbulence plane", 0, BLURTYPE_NONE, 1, 2, 2, 2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Black-and-white comes before the split, so a stopped pass still leaves the image
        // desaturated.
        const std::vector<uint8_t> expected = c.blackAndWhite ? desaturated() : image;
        effectParams.useBlackAndWhite = c.blackAndWhite;
        effectParams.blurType = c.blurType;
        effectParams.turbulenceType = c.turbulenceType;
        std::vector<std::pair<int32_t, int32_t>> seen;
        // The hook sees each plane as it is done; flipping the state to break there must end the
        // pass before any further plane.
        setEffectPassPlaneHook([&](int32_t stage, int32_t plane) {
            seen.emplace_back(stage, plane);
            if (stage == c.stopStage && plane == c.stopPlane) _ProcessPreviewState = PROCESSPREVIEWSTATE_BREAK;
        });
        runEffectPass(0);
        EXPECT_EQ(image, expected);
        EXPECT_EQ(reports().size(), c.reports);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), std::make_pair(c.stopStage, c.stopPlane)) << "no plane after the stop";
    }
}

// A pass told to stop before it starts changes no pixel, even with black-and-white on, yet still
// moves a centre X of 0 to the middle, 20.
TEST_F(Driver, StopBeforeThePassDoesNothingButTheCentreFallback) {
    _ProcessPreviewState = PROCESSPREVIEWSTATE_BREAK;
    effectParams.useBlackAndWhite = 1;
    effectCentreX = 0;
    const std::vector<uint8_t> before = image;
    runEffectPass(0);
    EXPECT_EQ(image, before);
    EXPECT_EQ(effectCentreX, kWidth / 2);
    EXPECT_TRUE(reports().empty());
    _ProcessPreviewState = PROCESSPREVIEWSTATE_RUNNING;
    // Stage 0 is what blurAllPlanes reports to the hook; breaking at its second plane must leave
    // the image untouched.
    setEffectPassPlaneHook([](int32_t stage, int32_t plane) {
        if (stage == 0 && plane == 1) _ProcessPreviewState = PROCESSPREVIEWSTATE_BREAK;
    });
    blurAllPlanes(4);
    EXPECT_EQ(image, before) << "blurAllPlanes stopped after its second plane";
}

TEST_F(Driver, AberrationGivesTheRadialAnglesSixFiveAndFour) {
    effectParams.blurType = BLURTYPE_RADIAL;
    effectParams.effectSize = 10;
    // With an aberration the red, green and blue planes are blurred at angles 6, 5 and 4; without
    // one all three at 5, each about the fixture's centre.
    for (float aberration : {20.0f, 0.0f}) {
        SCOPED_TRACE(aberration);
        SetUp();
        effectParams.blurType = BLURTYPE_RADIAL;
        effectParams.aberration = aberration;
        const std::vector<uint8_t> before = image;
        runEffectPass(0);
        const float kAngles[] = {6, 5, 4};
        for (int c = 0; c < 3; ++c) {
            std::vector<uint8_t> plane = channel(before, c);
            radialBlurPlane(plane.data(), kWidth, kHeight, aberration != 0 ? kAngles[c] : 5.0f, effectCentreX,
                            effectCentreY);
            EXPECT_EQ(channel(image, c), plane) << "plane " << c;
        }
        EXPECT_TRUE(fourthBytesEqual(image, before));
    }
}

TEST_F(Driver, BlurRadiusGrowsForBokehSprites) {
    struct Case {
        uint8_t starType;
        float radius;
    };
    // The pass blurs each colour plane at radius 10 with STARTYPE_STAR5 and 15 with
    // STARTYPE_BOKEH1, the other parameters at their reset values.
    for (const Case& c : {Case{STARTYPE_STAR5, 10}, Case{STARTYPE_BOKEH1, 15}}) {
        SCOPED_TRACE(c.radius);
        SetUp();
        effectParams.starType = c.starType;
        const std::vector<uint8_t> before = image;
        runEffectPass(0);
        for (int c2 = 0; c2 < 3; ++c2) {
            std::vector<uint8_t> plane = channel(before, c2);
            blurPlaneWithRadius(plane.data(), kWidth, kHeight, c.radius);
            EXPECT_EQ(channel(image, c2), plane);
        }
    }
}

TEST_F(Driver, TurbulenceStageReadsAnUnchangedCopyWithPerPlaneStrength) {
    effectParams.blurType = BLURTYPE_NONE;
    effectParams.turbulenceType = 1;
    // 20 tripled is 60, hence the frequency 0.5 / 60 checked below.
    effectParams.turbulenceSize = 20;   // 15 or more: tripled
    effectParams.turbulenceProportion = 25;
    effectParams.aberration = 21;
    effectParams.useBlackAndWhite = 1;
    // Every plane's turbulence reads this desaturated copy, not planes the stage has already
    // changed.
    const std::vector<uint8_t> start = desaturated();
    const std::vector<uint8_t> before = image;
    runEffectPass(0);
    EXPECT_FLOAT_EQ(turbulenceFrequency, 0.5f / 60);
    EXPECT_FLOAT_EQ(turbulenceProportionFactor, 0.25f);
    // An aberration of 21 scales the strength 40 by 1 ∓ 21 / 210 = 1 ∓ 0.1: 36 for red, 40 for
    // green, 44 for blue.
    const float kStrengths[] = {40 * (1 - 21 / 210.0f), 40, 40 * (1 + 21 / 210.0f)};
    for (int c = 0; c < 3; ++c) {
        std::vector<uint8_t> source = channel(start, c), plane(source.size());
        turbulenceStrength = kStrengths[c];
        applyTurbulence(plane.data(), source.data());
        EXPECT_EQ(channel(image, c), plane) << "plane " << c;
    }
    EXPECT_TRUE(fourthBytesEqual(image, before));
}

// Even with no blur or turbulence the pass seeds the generator with 0 (the next rand() equals the
// first after srand(0)) and moves a centre outside the image, here X 0 and Y −3, to the middle
// (20, 15).
TEST_F(Driver, NothingToDoSeedsTheGeneratorAndSetsTheCentreOnly) {
    effectParams.blurType = BLURTYPE_NONE;
    effectParams.useBlackAndWhite = 1;
    effectCentreX = 0;
    effectCentreY = -3;
    std::srand(0);
    const int first = std::rand();
    std::srand(77);
    const std::vector<uint8_t> before = image;
    runEffectPass(0);
    EXPECT_EQ(std::rand(), first);
    EXPECT_EQ(image, before) << "B&W has no effect without a blur or a turbulence";
    EXPECT_EQ(effectCentreX, kWidth / 2);
    EXPECT_EQ(effectCentreY, kHeight / 2);
}

TEST_F(Driver, UnsplittableImagesAreLeftAlone) {
    const std::vector<uint8_t> before = image;
    workImageBytesPerPixel = 5;
    effectParams.useBlackAndWhite = 1;
    // Both functions name the unusable 5 bytes a pixel on stderr and leave the image as it was; at
    // 0 bytes a pixel the pass changes nothing and reports nothing either.
    testing::internal::CaptureStderr();
    runEffectPass(0);
    blurAllPlanes(3);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(image, before);
    EXPECT_NE(err.find("runEffectPass: 5 bytes per pixel"), std::string::npos) << err;
    EXPECT_NE(err.find("blurAllPlanes: 5 bytes per pixel"), std::string::npos) << err;
    workImageBytesPerPixel = 0;
    runEffectPass(0);
    EXPECT_EQ(image, before);
    EXPECT_TRUE(reports().empty());
}

TEST_F(Driver, BlurAllPlanesBlursEachColourPlane) {
    const std::vector<uint8_t> before = image;
    // Radius 0 leaves the image alone; radius 3 must match blurPlaneWithRadius applied to each
    // colour plane separately.
    blurAllPlanes(0);
    EXPECT_EQ(image, before);
    blurAllPlanes(3);
    for (int c = 0; c < 3; ++c) {
        std::vector<uint8_t> plane = channel(before, c);
        blurPlaneWithRadius(plane.data(), kWidth, kHeight, 3);
        EXPECT_EQ(channel(image, c), plane);
    }
    EXPECT_TRUE(fourthBytesEqual(image, before));
    EXPECT_TRUE(reports().empty()) << "it reports no progress";
}
