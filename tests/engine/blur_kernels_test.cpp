// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/blur_kernels.h"
#include "engine/effect_params.h"
#include "engine/line_walk.h"
#include "engine/plane_copy.h"
#include "engine/simplex_noise.h"
#include "plane_fixtures.h"
#include "support/engine_state_scope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using Kernel = std::function<void(uint8_t*, int32_t, int32_t)>;

// Pairs a case name with the fast kernel and its scalar:: counterpart. Both take the plane, its
// width and its height, so one call shape serves every blur.
struct KernelCase {
    const char* name;
    Kernel fast, plain;
};

// Kernels with the centre given as a fraction of the plane, so the same case fits every size.
std::vector<KernelCase> kernelCases() {
    std::vector<KernelCase> cases;
    // Each helper captures cases by reference so it can append to it. The stored kernels capture
    // their numbers by value, so they stay valid after kernelCases returns. The centre is scaled
    // at call time: fx 0.3 on a width of 10 gives x = 3.
    auto radial = [&](const char* name, float angle, float fx, float fy) {
        cases.push_back(
            {name, [=](uint8_t* p, int32_t w, int32_t h) { radialBlurPlane(p, w, h, angle, fx * w, fy * h); },
             [=](uint8_t* p, int32_t w, int32_t h) { scalar::radialBlurPlane(p, w, h, angle, fx * w, fy * h); }});
    };
    auto zoom = [&](const char* name, float strength, float fx, float fy) {
        cases.push_back(
            {name, [=](uint8_t* p, int32_t w, int32_t h) { zoomBlurPlane(p, w, h, strength, fx * w, fy * h); },
             [=](uint8_t* p, int32_t w, int32_t h) { scalar::zoomBlurPlane(p, w, h, strength, fx * w, fy * h); }});
    };
    auto motion = [&](const char* name, float length, float angle) {
        cases.push_back({name, [=](uint8_t* p, int32_t w, int32_t h) { motionBlurPlane(p, w, h, length, angle); },
                         [=](uint8_t* p, int32_t w, int32_t h) { scalar::motionBlurPlane(p, w, h, length, angle); }});
    };
    // The random blur's fourth argument is held at 90 in every case; only length and angle vary.
    auto random = [&](const char* name, float length, float angle) {
        cases.push_back(
            {name, [=](uint8_t* p, int32_t w, int32_t h) { randomBlurPlane(p, w, h, length, 90, angle); },
             [=](uint8_t* p, int32_t w, int32_t h) { scalar::randomBlurPlane(p, w, h, length, 90, angle); }});
    };
    // Fractions below 0 or above 1 put the centre outside the plane: -0.5 on a width of 10 gives x
    // = -5.
    radial("radial 0", 0, 0.5f, 0.5f);
    radial("radial 5 off centre", 5, 0.3f, 0.8f);
    radial("radial 27", 27, 0.5f, 0.5f);
    radial("radial 720 wraps the table", 720, 0.5f, 0.4f);
    radial("radial -1000", -1000, 0.5f, 0.5f);
    radial("radial centre outside", 12, -0.5f, 1.7f);
    zoom("zoom 10", 10, 0.5f, 0.5f);
    zoom("zoom 23 corner", 23, 1.0f, 0.0f);
    zoom("zoom 30 centre outside", 30, -0.4f, 1.5f);
    motion("motion right", 70, 0);
    motion("motion 37", 40, 37);
    motion("motion down", 25, 90);
    motion("motion 200", 60, 200);
    motion("motion -45", 33, -45);
    motion("motion long, 32-bit sums", 700, 10);
    random("random 50", 50, 0);
    random("random 75 at 30", 75, 30);
    random("random 60 at -120", 60, -120);
    return cases;
}

// SetUp returns the effect parameters to their defaults and previewScale to 1. The random blur
// reads both (see spelledOut), so no test inherits another's settings.
struct Kernels : ::testing::Test {
    EngineStateScope state;
    void SetUp() override {
        resetEffectParams();
        previewScale = 1.0f;
    }
};

}   // namespace

TEST_F(Kernels, FastEqualsPlainAtEveryWidthAndWritesOnlyItsPlane) {
    const int32_t kHeights[] = {1, 2, 5, 23};
    // The random blur derives its noise coordinates from randomSeed, so two seeds give it two
    // different sample patterns. The other kernels take no seed argument.
    for (float seed : {0.0f, 1.7f}) {
        effectParams.randomSeed = seed;
        for (const KernelCase& c : kernelCases()) {
            SCOPED_TRACE(c.name);
            // Heights 1 and 2 give planes with no interior row. Together with widths counted up
            // from 1, the sweep covers every small shape.
            for (int32_t h : kHeights) {
                for (int32_t w = 1; w <= 67; ++w) {
                    // The noise seed differs per size, so no two shapes in this range share
                    // content; w = 3, h = 5 gives 398.
                    std::vector<uint8_t> source = noisePlane(w, h, static_cast<uint32_t>(w * 131 + h));
                    GuardedPlane fast(source), plain(source);
                    // The guard check below fails if either kernel writes outside the plane's
                    // bytes.
                    c.fast(fast.data(), w, h);
                    c.plain(plain.data(), w, h);
                    // ASSERT ends the test at the first mismatch. The message names the size and,
                    // through firstDifference, where the planes first differ.
                    ASSERT_EQ(fast.plane(), plain.plane())
                        << w << " x " << h << " " << firstDifference(fast.plane(), plain.plane(), w);
                    ASSERT_TRUE(fast.guardsIntact() && plain.guardsIntact()) << w << " x " << h;
                }
            }
        }
    }
}

TEST_F(Kernels, FastEqualsPlainOnAPhoto) {
    REQUIRE_TEST_DATA("samples/chelsea.png");
    int32_t w = 0, h = 0;
    // photoPlane writes the photo's width and height through the pointers; an empty result means
    // no plane was read.
    std::vector<uint8_t> source = photoPlane("chelsea.png", 0, &w, &h);
    ASSERT_FALSE(source.empty());
    // A fixed seed keeps the fast and plain random blur on the same noise.
    effectParams.randomSeed = 0.35f;
    for (const KernelCase& c : kernelCases()) {
        SCOPED_TRACE(c.name);
        // Each case starts from fresh copies of the photo, since the kernels blur in place.
        std::vector<uint8_t> fast = source, plain = source;
        c.fast(fast.data(), w, h);
        c.plain(plain.data(), w, h);
        ASSERT_EQ(fast, plain) << firstDifference(fast, plain, w);
    }
}

// Each argument set here must leave the plane byte for byte unchanged. Motion length 8 gives four
// samples (see the motion test), so length 2 gives one sample, the pixel itself, and lengths below
// 2 give none.
TEST_F(Kernels, IdentityArgumentsLeaveThePlane) {
    struct Case {
        const char* name;
        Kernel kernel;
    };
    const Case kCases[] = {
        {"zoom below 2", [](uint8_t* p, int32_t w, int32_t h) { zoomBlurPlane(p, w, h, 1.99f, 3, 3); }},
        {"zoom negative", [](uint8_t* p, int32_t w, int32_t h) { zoomBlurPlane(p, w, h, -8, 3, 3); }},
        {"motion negative length", [](uint8_t* p, int32_t w, int32_t h) { motionBlurPlane(p, w, h, -40, 30); }},
        {"motion length under 2", [](uint8_t* p, int32_t w, int32_t h) { motionBlurPlane(p, w, h, 1.9f, 30); }},
        {"motion of one sample", [](uint8_t* p, int32_t w, int32_t h) { motionBlurPlane(p, w, h, 2, 30); }},
        {"random length 0", [](uint8_t* p, int32_t w, int32_t h) { randomBlurPlane(p, w, h, 0, 90, 40); }},
        {"random negative length", [](uint8_t* p, int32_t w, int32_t h) { randomBlurPlane(p, w, h, -30, 90, 40); }},
        {"radial with no sample", [](uint8_t* p, int32_t w, int32_t h) { radialBlurPlane(p, w, h, -30, 4, 3); }},
    };
    const std::vector<uint8_t> source = noisePlane(9, 7, 5);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> plane = source;
        c.kernel(plane.data(), 9, 7);
        EXPECT_EQ(plane, source);
    }
    // Averaging equal bytes gives that same byte. So all four kernels in turn must leave a plane
    // of 77s as it was, whatever they sample.
    std::vector<uint8_t> constant(9 * 7, 77), plane = constant;
    radialBlurPlane(plane.data(), 9, 7, 20, 4, 3);
    zoomBlurPlane(plane.data(), 9, 7, 20, 4, 3);
    motionBlurPlane(plane.data(), 9, 7, 20, 70);
    randomBlurPlane(plane.data(), 9, 7, 20, 90, 70);
    EXPECT_EQ(plane, constant) << "a constant plane stays constant";
}

TEST_F(Kernels, RadialAtAngleZeroMixesInTheRightAndLowerNeighbours) {
    const int32_t w = 7, h = 5;
    const std::vector<uint8_t> source = noisePlane(w, h, 11);
    std::vector<uint8_t> plane = source;
    radialBlurPlane(plane.data(), w, h, 0, 3, 2);   // whole-number centre: the samples land on the pixel
    for (int32_t i = 0; i < h; ++i) {
        for (int32_t j = 0; j < w; ++j) {
            int32_t p = source[i * w + j];
            if (j == w - 1 || i == h - 1) {
                EXPECT_EQ(plane[i * w + j], p) << "last column and row keep their values";
                continue;
            }
            // The pixel weighs 4 and its right and lower neighbours 1 each, out of 6. Values 10,
            // 20 and 40 give (40 + 20 + 40) / 6 = 16.67, which rounds to 17.
            int32_t mix = 4 * p + source[i * w + j + 1] + source[(i + 1) * w + j];
            // A remainder of 3 puts the quotient exactly on .5 (63 / 6 = 10.5), where a float sum
            // may land just below or just above.
            if (mix % 6 == 3) continue;   // a tie of the rounding: float and exact may differ
            EXPECT_EQ(plane[i * w + j], static_cast<int32_t>(mix / 6.0 + 0.5)) << j << ", " << i;
        }
    }
}

TEST_F(Kernels, SampleWeighted4Borders) {
    // The plane is 3 wide and 2 high; the arguments after it are height 2, width 3, then x and y.
    const uint8_t p[] = {10, 20, 30, 40, 50, 60};   // 3 × 2
    // At (0, 0) the pixel weighs 4/6 and its right (20) and lower (40) neighbours 1/6 each. That
    // gives 6.67 + 3.33 + 6.67 + 0.5 = 17.17, so 17.
    EXPECT_EQ(sampleWeighted4(p, 2, 3, 0, 0),
              static_cast<int32_t>(4.0f / 6 * 10 + 1.0f / 6 * 20 + 1.0f / 6 * 40 + 0.5f));
    EXPECT_EQ(sampleWeighted4(p, 2, 3, 2, 0), 30);      // last column: the pixel itself
    // x 1.5 truncates to column 1, so index 4, value 50.
    EXPECT_EQ(sampleWeighted4(p, 2, 3, 1.5f, 1), 50);   // last row
    EXPECT_EQ(sampleWeighted4(p, 2, 3, 3, 0), 0);       // outside
    // -2.5 counts as outside, while -1.5 below counts as row or column -1. So coordinates go
    // toward zero before the border test.
    EXPECT_EQ(sampleWeighted4(p, 2, 3, 0, -2.5f), 0);
    EXPECT_EQ(sampleWeighted4(p, 2, 3, -1.5f, 1), 40);   // column −1: column 0 of the row
    // With both coordinates taken to row 0, column 0, the result is the pixel itself (10), not the
    // 17 that mixing gives at (0, 0).
    EXPECT_EQ(sampleWeighted4(p, 2, 3, -1.5f, -1.5f), 10);
    EXPECT_EQ(sampleWeighted4(p, 2, 3, 2, -1.2f), 30);   // row −1: row 0
}

TEST_F(Kernels, MotionWalksOneSidedAndAveragesFewerSamplesAtTheBorder) {
    const std::vector<uint8_t> row = {0, 40, 80, 120, 160, 200};
    struct Case {
        const char* name;
        float angle;
        bool vertical;
        std::vector<uint8_t> expected;
    };
    // At angle 0, pixel 0 gives (0 + 40 + 80 + 120) / 4 = 60, while pixel 3 has only three pixels
    // left: (120 + 160 + 200) / 3 = 160. At 180, pixel 5 gives (200 + 160 + 120 + 80) / 4 = 140,
    // and pixel 1 gives only (40 + 0) / 2 = 20.
    const Case kCases[] = {
        {"0 walks right", 0, false, {60, 100, 140, 160, 180, 200}},
        {"180 walks left", 180, false, {0, 20, 40, 60, 100, 140}},
        {"90 walks down", 90, true, {60, 100, 140, 160, 180, 200}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> plane = row;
        // The same row is laid out as 6 × 1 for the horizontal cases and as 1 × 6 for the vertical
        // one.
        motionBlurPlane(plane.data(), c.vertical ? 1 : 6, c.vertical ? 6 : 1, 8, c.angle);   // 4 samples
        EXPECT_EQ(plane, c.expected);
    }
    // 45 degrees: the digital line steps diagonally and runs past its end offset (2, 2).
    std::vector<uint8_t> square(25, 0);
    // Only the diagonal is non-zero, 40 per step. A diagonal walk picks up 0, 40, 80 and 120 from
    // (0, 0), but from (3, 3) only 120 and 160 before it leaves the plane.
    for (int k = 0; k < 5; ++k) square[k * 5 + k] = static_cast<uint8_t>(40 * k);
    std::vector<uint8_t> plane = square;
    motionBlurPlane(plane.data(), 5, 5, 8, 45);
    EXPECT_EQ(plane[0], (0 + 40 + 80 + 120) / 4);
    EXPECT_EQ(plane[3 * 5 + 3], (120 + 160) / 2);
}

TEST_F(Kernels, ZoomSamplesTowardsTheCentreAndStopsAtTheBorder) {
    const std::vector<uint8_t> source = noisePlane(3, 3, 2);
    std::vector<uint8_t> plane = source;
    zoomBlurPlane(plane.data(), 3, 3, 4, 0, 0);   // two samples: the pixel and 1.5 % closer to (0, 0)
    EXPECT_EQ(plane[0], source[0]);
    EXPECT_EQ(plane[2 * 3 + 2], (source[8] + source[4]) / 2);   // (1.97, 1.97) truncates to (1, 1)
    // (1, 0) moves to (0.985, 0), which truncates to (0, 0).
    EXPECT_EQ(plane[1], (source[1] + source[0]) / 2);
    // A centre beyond the right edge: the second sample of the last column leaves the plane.
    plane = source;
    // Pixel (2, 0) moves 1.5 % of the way to (300, 1), to about (6.47, 0.015). That is past the
    // width of 3, so only the pixel itself is averaged.
    zoomBlurPlane(plane.data(), 3, 3, 4, 300, 1);
    EXPECT_EQ(plane[2], source[2]);
}

TEST_F(Kernels, RandomBlurWithSeedZeroStartsTheNoiseAtTheOrigin) {
    const std::vector<uint8_t> source = noisePlane(30, 4, 9);
    std::vector<uint8_t> randomPlane = source, motionPlane = source;
    effectParams.randomSeed = 0;
    // With v about 0, samples = (0 + 1) * 0.5 * 21 = 10.5, truncated to 10, and theta = base = 0.
    // That matches the motion blur of length 21 at angle 0.
    randomBlurPlane(randomPlane.data(), 30, 4, 21, 90, 0);
    motionBlurPlane(motionPlane.data(), 30, 4, 21, 0);
    // The noise is (about) 0 at (0, 0): ten samples straight right, as the motion blur takes them.
    EXPECT_EQ(randomPlane[0], motionPlane[0]);
    // Away from the origin the noise differs, so the plane as a whole must change.
    EXPECT_NE(randomPlane, source);
}

// The random blur's plain loop skips the trigonometry where its result is
// known (one sample; angle 0, where theta is ±0) and walks without bound tests
// where the walk cannot leave the plane. Spelled out here with the calls and
// the tests on every step, the bytes must be the same.
TEST_F(Kernels, RandomBlurShortcutsGiveTheBytesOfTheFullArithmetic) {
    // Takes the plane by value and returns the result. Every sample is read from copy, so pixels
    // already written never feed later ones.
    auto spelledOut = [](std::vector<uint8_t> plane, int32_t w, int32_t h, float length, float angle) {
        const std::vector<uint8_t> copy = plane;
        const float c = 0.9f, seed = effectParams.randomSeed;
        // The noise frequency: at previewScale 1 it is (0.225 + 0.2) / 50 = 0.0085 per pixel.
        const float f = (0.25f * c + 2.0f * (1.0f - c)) / 50.0f * previewScale;
        // The angle in radians, computed in double and narrowed to float.
        const auto base = static_cast<float>(static_cast<double>(angle) / 180.0 * static_cast<double>(kKernelPi));
        for (int32_t i = 0; i < h; ++i) {
            for (int32_t j = 0; j < w; ++j) {
                // The noise is read at the pixel's coordinates shifted by multiples of the seed,
                // then scaled down by 1.5.
                const float v = simplexOctaves5(f * (123.456f * seed + static_cast<float>(j)),
                                                f * (112.334f * seed + static_cast<float>(i))) /
                                1.5f;
                // Maps v from -1..1 onto 0..length: v = 0.2 with length 40 gives 0.6 × 40 = 24
                // samples.
                const auto samples = static_cast<int32_t>((v + 1.0f) * 0.5f * length);
                // A pixel with no sample keeps its value, and skipping it keeps count from being
                // zero in the division below.
                if (samples <= 0) continue;
                // theta stretches the base angle by 1 + v·length/70: v = 0.2 with length 40 gives
                // about 1.114 × base. At angle 0, base is ±0, so theta is ±0 too.
                const float theta = (v * length / 70.0f + 1.0f) * base, e = static_cast<float>(samples);
                // The line runs to an end offset of samples along theta, with each component
                // truncated toward zero.
                const LineWalk walk =
                    lineWalk(static_cast<int32_t>(std::cos(theta) * e), static_cast<int32_t>(std::sin(theta) * e));
                int32_t x = j, y = i, decision = firstDecision(walk), sum = 0, count = 0;
                // The walk stops after samples points or on leaving the plane. Its first point (j,
                // i) is inside, so count is at least 1.
                while (count < samples && x >= 0 && x < w && y >= 0 && y < h) {
                    sum += copy[static_cast<size_t>(y) * w + x];
                    ++count;
                    stepLine(walk, x, y, decision);
                }
                plane[static_cast<size_t>(i) * w + j] = static_cast<uint8_t>(sum / count);
            }
        }
        return plane;
    };
    effectParams.randomSeed = 0.6f;
    const int32_t w = 61, h = 47;
    const std::vector<uint8_t> source = noisePlane(w, h, 21);
    // -0.0 makes base and theta negative zero, the other sign of the angle-0 shortcut.
    for (float angle : {0.0f, -0.0f, 60.0f, -135.0f}) {
        // Length 2.5 yields at most two samples, reaching the one-sample shortcut; 120 gives long
        // walks that run off the plane.
        for (float length : {2.5f, 9.0f, 40.0f, 120.0f}) {
            SCOPED_TRACE(testing::Message() << "angle " << angle << ", length " << length);
            std::vector<uint8_t> plane = source;
            scalar::randomBlurPlane(plane.data(), w, h, length, 90, angle);
            const std::vector<uint8_t> expected = spelledOut(source, w, h, length, angle);
            ASSERT_EQ(plane, expected) << firstDifference(plane, expected, w);
        }
    }
}
