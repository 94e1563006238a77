// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/effect_params.h"
#include "engine/simplex_noise.h"
#include "engine/turbulence.h"
#include "plane_fixtures.h"
#include "support/engine_state_scope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Fixture for the turbulence tests. SetUp sets a preview scale of 1, a 48 x 36 noise plane, an
// effect centre at (20, 15), strength 40, frequency 0.5/85 and no proportion factor; a test
// overrides these globals before calling turbulent().
struct Turbulence : ::testing::Test {
    EngineStateScope state;
    void SetUp() override {
        resetEffectParams();
        previewScale = 1.0f;
        use(48, 36);
        effectCentreX = 20;
        effectCentreY = 15;
        turbulenceStrength = 40;
        turbulenceFrequency = 0.5f / 85;
        turbulenceProportionFactor = 0;
    }
    // Sets the plane globals and refills source to match, so any change of plane size must go
    // through here. The noise seed follows the size: 48 x 36 gives 48 + 7 * 36 = 300.
    void use(int32_t w, int32_t h) {
        planeWidth = w;
        planeHeight = h;
        source = noisePlane(w, h, static_cast<uint32_t>(w + 7 * h));
    }
    // Stores the type in the shared effect parameters, then renders into a fresh buffer the size
    // of source and returns that buffer.
    std::vector<uint8_t> turbulent(float type) {
        effectParams.turbulenceType = type;
        std::vector<uint8_t> out(source.size());
        applyTurbulence(out.data(), source.data());
        return out;
    }
    std::vector<uint8_t> source;
};

}   // namespace

// The first 256 entries must repeat exactly as the next 256, and sorting them must give 0 to 255,
// so each byte value appears once.
TEST(SimplexNoise, PermutationIsPerlinsTableTwice) {
    std::vector<uint8_t> first(simplexPermutation, simplexPermutation + 256);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), simplexPermutation + 256));
    EXPECT_EQ(first.front(), 151);
    EXPECT_EQ(first[1], 160);
    EXPECT_EQ(first.back(), 180);
    std::sort(first.begin(), first.end());
    for (int k = 0; k < 256; ++k) ASSERT_EQ(first[k], k);
}

// Checks that the 49 lattice points for i, j in -3..3 give zero, and that the values on a grid
// over [-40, 40) stay inside (-1, 1) while spanning more than 1.
TEST(SimplexNoise, ZeroAtLatticePointsAndBoundedElsewhere) {
    // Lattice points of the skewed grid, unskewed: (i − (i + j)·G2, j − (i + j)·G2).
    const double kG2 = 0.211324865;
    for (int i = -3; i <= 3; ++i) {
        for (int j = -3; j <= 3; ++j) {
            // For example, i = 1, j = 0 gives (1 - G2, -G2), the same point the row test adds at
            // its end.
            float x = static_cast<float>(i - (i + j) * kG2), y = static_cast<float>(j - (i + j) * kG2);
            EXPECT_NEAR(simplexNoise2D(x, y), 0.0f, 1e-6f) << i << ", " << j;
        }
    }
    float low = 0, high = 0;
    for (float y = -40.0f; y < 40.0f; y += 0.37f) {
        for (float x = -40.0f; x < 40.0f; x += 0.29f) {
            float n = simplexNoise2D(x, y);
            low = std::min(low, n);
            high = std::max(high, n);
        }
    }
    EXPECT_LT(high, 1.0f);
    EXPECT_GT(low, -1.0f);
    EXPECT_GT(high - low, 1.0f) << "the field varies";
}

TEST(SimplexNoise, NegativeCoordinatesWrapThroughTheTable) {
    // A shift of 256 skewed cells leaves the wrapped indices, and so the value, the same.
    const double kG2 = 0.211324865;
    // Moving 256 cells along i alone, unskewed, gives this offset. The 2e-3 tolerance leaves room
    // for float rounding in the shifted coordinates, such as -543 plus the shift.
    const float shiftX = static_cast<float>(256 - 256 * kG2), shiftY = static_cast<float>(-256 * kG2);
    const float points[][2] = {{-0.3f, -543.234f}, {-7.25f, 3.5f}, {-0.01f, -0.02f}, {-300.6f, -1.2f}};
    for (const auto& p : points) {
        SCOPED_TRACE(testing::Message() << p[0] << ", " << p[1]);
        EXPECT_NEAR(simplexNoise2D(p[0], p[1]), simplexNoise2D(p[0] + shiftX, p[1] + shiftY), 2e-3f);
        EXPECT_LE(std::fabs(simplexNoise2D(p[0], p[1])), 1.0f);
    }
}

// The row functions must match the per-point functions bit for bit, because the checks use
// ASSERT_EQ rather than a tolerance.
TEST(SimplexNoise, RowsInVectorLanesGiveTheSameBytes) {
    // Points around the lattice, negatives, large values and every row length up to 67.
    std::vector<float> x, y;
    for (int k = 0; k < 4000; ++k) {
        x.push_back(-300.0f + 0.1537f * static_cast<float>(k));
        // Taking k * 7 % 3000 scrambles the y values so that they do not simply rise along with x.
        y.push_back(57.3f - 0.0711f * static_cast<float>(k * 7 % 3000));
    }
    x.push_back(0);
    y.push_back(0);
    x.push_back(static_cast<float>(1 - 0.211324865));
    y.push_back(static_cast<float>(-0.211324865));
    const int32_t n = static_cast<int32_t>(x.size());
    std::vector<float> noise(n), octaves(n), offset(n);
    OctaveScratch scratch;
    simplexNoise2DRow(x.data(), y.data(), noise.data(), n);
    simplexOctaves5Row(x.data(), y.data(), octaves.data(), n, scratch);
    // Judging by the reference sum below, the first coordinate pair feeds the base octave and the
    // second pair feeds octaves 1 to 4, each scaled by 2^o and weighted by 1 / 2^o.
    simplexOctaves5RowOffset(y.data(), x.data(), x.data(), y.data(), offset.data(), n, scratch);
    for (int32_t k = 0; k < n; ++k) {
        ASSERT_EQ(noise[k], simplexNoise2D(x[k], y[k])) << x[k] << ", " << y[k];
        ASSERT_EQ(octaves[k], simplexOctaves5(x[k], y[k])) << x[k] << ", " << y[k];
        // The reference sum is built in double and then cast to float, and the row result must
        // equal it exactly.
        double sum = simplexNoise2D(y[k], x[k]);
        for (int o = 1; o < 5; ++o) sum += (1.0 / (1 << o)) * simplexNoise2D((1 << o) * x[k], (1 << o) * y[k]);
        ASSERT_EQ(offset[k], static_cast<float>(sum));
    }
    // Lengths 1 to 67 read from index 100 cover every remainder of the vector lanes while reusing
    // the same scratch. Each result must match that slice of the full-row result.
    for (int32_t len = 1; len <= 67; ++len) {
        std::vector<float> part(len);
        simplexOctaves5Row(x.data() + 100, y.data() + 100, part.data(), len, scratch);
        ASSERT_TRUE(std::equal(part.begin(), part.end(), octaves.begin() + 100)) << len;
    }
}

TEST_F(Turbulence, StrengthZeroLeavesEveryType) {
    turbulenceStrength = 0;
    for (float type : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(turbulent(type), source);
    }
}

// Types 1 and 3 to 6 may move a pixel by at most one level. Type 2 is tested on its own, with
// strength 2.
TEST_F(Turbulence, FrequencyZeroReadsTheNoiseAtTheOriginOnly) {
    // N(0, 0) is 0 up to rounding (about 3e-8), so the sample point is the pixel
    // itself up to rounding: a pixel may come out one lower, never further off.
    auto largestChange = [&](const std::vector<uint8_t>& out) {
        int largest = 0;
        for (size_t k = 0; k < out.size(); ++k) largest = std::max(largest, std::abs(out[k] - source[k]));
        return largest;
    };
    turbulenceFrequency = 0;
    turbulenceStrength = 100;
    for (float type : {1.0f, 3.0f, 4.0f, 5.0f, 6.0f}) {
        SCOPED_TRACE(type);
        EXPECT_LE(largestChange(turbulent(type)), 1);
    }
    // Smooth reads the noise at fixed offsets: every pixel moves by one offset and turn.
    turbulenceStrength = 2;
    EXPECT_GT(largestChange(turbulent(2)), 1);
}

TEST_F(Turbulence, DispatchTruncatesTheTypeAndSendsNegativesToRadial) {
    // A negative proportion factor makes both paths run with that setting.
    turbulenceProportionFactor = -0.3f;
    std::vector<uint8_t> linear(source.size()), radial(source.size());
    // The type is set before each scalar call because the scalar functions read it from the shared
    // parameters too. Here 3.9 must behave like 3.
    effectParams.turbulenceType = 3;
    scalar::turbulenceLinear(linear.data(), source.data());
    EXPECT_EQ(turbulent(3.9f), linear);
    effectParams.turbulenceType = -1;
    scalar::turbulenceRadial(radial.data(), source.data());
    EXPECT_EQ(turbulent(-1), radial);
    EXPECT_NE(linear, radial);
    // Every type gives its own field.
    std::vector<std::vector<uint8_t>> results;
    for (float type : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}) results.push_back(turbulent(type));
    for (size_t a = 0; a < results.size(); ++a)
        for (size_t b = a + 1; b < results.size(); ++b) EXPECT_NE(results[a], results[b]) << a + 1 << " vs " << b + 1;
}

// Types below 4 are compared with the scalar linear path and the rest with the scalar radial path.
// The comparison runs for two proportion factors on 201 synthetic plane sizes and one photo, and
// firstDifference reports where a mismatch occurs.
TEST_F(Turbulence, FastEqualsPlainAtEveryWidthAndOnAPhoto) {
    const float kTypes[] = {1, 2, 3, 4, 5, 6};
    const float kProportions[] = {-0.4f, 0.5f};
    auto check = [&](int32_t w, int32_t h) {
        for (float type : kTypes) {
            for (float p : kProportions) {
                effectParams.turbulenceType = type;
                turbulenceProportionFactor = p;
                std::vector<uint8_t> fast(source.size()), plain(source.size());
                applyTurbulence(fast.data(), source.data());
                if (type < 4)
                    scalar::turbulenceLinear(plain.data(), source.data());
                else
                    scalar::turbulenceRadial(plain.data(), source.data());
                ASSERT_EQ(fast, plain) << w << " x " << h << " type " << type << " " << firstDifference(fast, plain, w);
            }
        }
    };
    effectParams.randomSeed = 0.8f;
    turbulenceStrength = 70;
    // This frequency is higher than the fixture's 0.5/85.
    turbulenceFrequency = 0.5f / 15;
    for (int32_t h : {1, 3, 17}) {
        for (int32_t w = 1; w <= 67; ++w) {
            use(w, h);
            // The centre scales with each size so that it stays inside the plane.
            effectCentreX = 0.4f * w;
            effectCentreY = 0.6f * h;
            check(w, h);
        }
    }
    REQUIRE_TEST_DATA("samples/coffee.png");
    int32_t w = 0, h = 0;
    // photoPlane reports the photo's size through w and h, and the plane globals are then set from
    // those values.
    source = photoPlane("coffee.png", 1, &w, &h);
    planeWidth = w;
    planeHeight = h;
    effectCentreX = 260;
    effectCentreY = 180;
    check(w, h);
}

TEST_F(Turbulence, EachAxisFallsBackToThePixelByItself) {
    // One column: every displaced x leaves the plane and falls back, while y still moves.
    use(1, 60);
    // A ramp with a step of 4 (0 to 236) gives every row a distinct value, so any vertical move
    // shows in the output.
    for (int32_t i = 0; i < 60; ++i) source[i] = static_cast<uint8_t>(4 * i);
    turbulenceStrength = 60;
    turbulenceFrequency = 0.05f;
    EXPECT_NE(turbulent(1), source);
    // One row: the same with the axes swapped.
    use(60, 1);
    for (int32_t j = 0; j < 60; ++j) source[j] = static_cast<uint8_t>(4 * j);
    EXPECT_NE(turbulent(1), source);
}

// The arguments are x, then y. With q, (0.25, 0) gives 25, a quarter of the way from 0 to 100,
// whereas a y-first reading would give 50.
TEST_F(Turbulence, BilinearSampleClampsAndKeepsTheLastRowAndColumn) {
    use(3, 2);
    const uint8_t p[] = {0, 100, 200, 50, 150, 250};
    EXPECT_FLOAT_EQ(samplePlaneBilinear(p, 0.5f, 0.0f), 50);    // second row is the last: the pixel itself
    EXPECT_FLOAT_EQ(samplePlaneBilinear(p, 9.0f, 1.0f), 250);   // clamped to the last column
    // An x of -4 clamps to column 0 of row 1, which holds 50.
    EXPECT_FLOAT_EQ(samplePlaneBilinear(p, -4.0f, 1.0f), 50);
    use(3, 3);
    const uint8_t q[] = {0, 100, 0, 200, 0, 0, 0, 0, 0};
    // At the centre of the top-left cell each corner (0, 100, 200, 0) weighs 0.25.
    EXPECT_FLOAT_EQ(samplePlaneBilinear(q, 0.5f, 0.5f), 0.25f * 100 + 0.25f * 200);
    EXPECT_FLOAT_EQ(samplePlaneBilinear(q, 0.25f, 0.0f), 25);
}
