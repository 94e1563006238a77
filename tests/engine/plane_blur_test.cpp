// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/plane_blur.h"
#include "support/test_support.h"

#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using Plane = std::vector<uint8_t>;

// A fixed seed makes each plane the same on every run, and only the low byte of each draw is kept.
Plane randomPlane(size_t pixels, unsigned seed) {
    std::mt19937 random(seed);
    Plane plane(pixels);
    for (uint8_t& v : plane) v = static_cast<uint8_t>(random() & 0xff);
    return plane;
}

using BlurFunction = bool (*)(const uint8_t*, uint8_t*, uint32_t, uint32_t, uint32_t);
// Every test that loops over kBlurs checks the fast path and the scalar path against the same
// expectations.
const std::pair<const char*, BlurFunction> kBlurs[] = {
    {"fast", gaussianBlurPlane},
    {"plain", scalar::gaussianBlurPlane},
};

TEST(PlaneBlur, RefusesKernelsThatDoNotFit) {
    struct Case {
        const char* name;
        uint32_t width, height, kernel;
        bool accepted;
    };
    // A kernel is accepted only when it is odd, at least 1, and its half (kernel / 2) is below
    // both the width and the height. With W = 10, kernel 19 has half 9 and is accepted; kernel 21
    // has half 10 and is refused. A single row or column therefore allows only kernel 1.
    const Case kCases[] = {
        {"kernel 1 is identity", 10, 100, 1, true},
        {"half width not below W", 10, 100, 21, false},
        {"largest accepted", 10, 100, 19, true},
        {"half height not below H", 100, 10, 21, false},
        {"even kernel", 10, 100, 4, false},
        {"zero kernel", 10, 100, 0, false},
        {"zero width", 0, 100, 1, false},
        {"zero height", 10, 0, 1, false},
        {"single row refused", 100, 1, 3, false},
        {"single row kernel 1", 100, 1, 1, true},
        {"single column refused", 1, 100, 3, false},
    };
    for (const auto& [blurName, blur] : kBlurs) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(blurName) + ": " + c.name);
            const Plane src = randomPlane(size_t(c.width) * c.height, 1);
            Plane dst(src.size(), 0xab);
            EXPECT_EQ(blur(src.data(), dst.data(), c.width, c.height, c.kernel), c.accepted);
            if (!c.accepted) {
                // dst was filled with 0xab, so any byte a refused call wrote would show here.
                EXPECT_EQ(dst, Plane(src.size(), 0xab)) << "a refusal writes nothing";
            }
        }
        Plane dst(4, 0);
        // A null source is refused, even for kernel 1 on a valid size.
        EXPECT_FALSE(blur(nullptr, dst.data(), 2, 2, 1));
    }
}

TEST(PlaneBlur, KernelSpansThreeSigma) {
    GaussianKernel kernel;
    ASSERT_TRUE(makeGaussianKernel(kernel, 1));
    EXPECT_EQ(kernel.weights, std::vector<float>{1.0f});
    // Kernel 1 is a single weight of 1, so the blur is a copy. The bias of 0.5 is added before the
    // result is cut to a byte, which makes the result round to nearest.
    EXPECT_FLOAT_EQ(kernel.bias, 0.5f);

    ASSERT_TRUE(makeGaussianKernel(kernel, 3));
    // The outer taps sit 3 sigma from the centre, so before normalising they weigh exp(-4.5),
    // about 0.0111, against 1 at the centre. Dividing by the sum 1 + 2·0.0111 gives about 0.0109
    // and 0.9783.
    const double edge = std::exp(-4.5);   // 3 sigma out
    EXPECT_NEAR(kernel.weights[0], edge / (1 + 2 * edge), 1e-7);
    EXPECT_NEAR(kernel.weights[1], 1 / (1 + 2 * edge), 1e-7);
    EXPECT_EQ(kernel.weights[2], kernel.weights[0]);

    ASSERT_TRUE(makeGaussianKernel(kernel, 31));
    ASSERT_EQ(kernel.weights.size(), 31u);
    EXPECT_EQ(kernel.kernelSize, 31u);
    double sum = 0;
    for (int k = 0; k < 31; ++k) {
        sum += kernel.weights[k];
        EXPECT_EQ(kernel.weights[k], kernel.weights[30 - k]);
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
    EXPECT_NEAR(kernel.weights[0] / kernel.weights[15], edge, 1e-6);
    // For kernel 31 the half is 15 taps = 3 sigma, so sigma is 5 taps. The tap 5 from the centre
    // (index 10) is then 1 sigma out and weighs exp(-0.5) of the centre.
    EXPECT_NEAR(kernel.weights[10] / kernel.weights[15], std::exp(-0.5), 1e-6) << "sigma is 5 taps";

    EXPECT_FALSE(makeGaussianKernel(kernel, 4)) << "no centre tap";
    EXPECT_FALSE(makeGaussianKernel(kernel, 0));
    // After a refusal the weights are left empty, so a refused kernel cannot be used by mistake.
    EXPECT_TRUE(kernel.weights.empty());
}

TEST(PlaneBlur, KernelOneAndConstantPlanes) {
    for (const auto& [blurName, blur] : kBlurs) {
        SCOPED_TRACE(blurName);
        const Plane src = randomPlane(37 * 23, 2);
        Plane dst(src.size());
        ASSERT_TRUE(blur(src.data(), dst.data(), 37, 23, 1));
        EXPECT_EQ(dst, src);

        for (uint8_t value : {0, 1, 77, 254, 255}) {
            for (uint32_t kernel : {3u, 9u, 31u}) {
                SCOPED_TRACE(testing::Message() << "value " << int(value) << ", kernel " << kernel);
                Plane plane(40 * 35, value);
                // A null destination blurs in place. Because the weights sum to 1 and the result
                // is rounded, a constant plane stays exactly constant, including at 0 and 255.
                ASSERT_TRUE(blur(plane.data(), nullptr, 40, 35, kernel));
                EXPECT_EQ(plane, Plane(plane.size(), value));
            }
        }
    }
}

TEST(PlaneBlur, MirrorsWithoutRepeatingTheEdge) {
    // Weights of kernel 3: 0.0109, 0.9783, 0.0109. With the edge repeated the
    // last pixel would stay 255.
    const Plane rows = {0, 0, 0, 255, 0, 0, 0, 255};
    // Trace for the last pixel of a row: its mirrored neighbour is x = 2 (value 0), not itself, so
    // the result is 255 · 0.9783 + 0.5, about 250, cut to 249. Its neighbour at x = 2 gets 255 ·
    // 0.0109 + 0.5, about 3.3, cut to 3.
    const Plane rowsBlurred = {0, 0, 3, 249, 0, 0, 3, 249};
    const Plane columns = {0, 0, 0, 0, 0, 0, 255, 255};
    const Plane columnsBlurred = {0, 0, 0, 0, 3, 3, 249, 249};
    for (const auto& [blurName, blur] : kBlurs) {
        SCOPED_TRACE(blurName);
        Plane plane = rows;
        ASSERT_TRUE(blur(plane.data(), nullptr, 4, 2, 3));
        EXPECT_EQ(plane, rowsBlurred);
        plane = columns;
        ASSERT_TRUE(blur(plane.data(), nullptr, 2, 4, 3));
        EXPECT_EQ(plane, columnsBlurred);
    }
}

void expectFastEqualsPlain(const Plane& src, uint32_t width, uint32_t height, uint32_t kernel) {
    Plane plain(src.size());
    // The scalar result is the reference. Both paths must agree on refusing, and when they accept,
    // every byte must match, including for the in-place call below.
    const bool accepted = scalar::gaussianBlurPlane(src.data(), plain.data(), width, height, kernel);
    Plane fast(src.size());
    ASSERT_EQ(gaussianBlurPlane(src.data(), fast.data(), width, height, kernel), accepted);
    if (!accepted) return;
    for (size_t i = 0; i < src.size(); ++i) {
        ASSERT_EQ(fast[i], plain[i]) << "at x " << i % width << ", y " << i / width;
    }
    Plane inPlace = src;
    ASSERT_TRUE(gaussianBlurPlane(inPlace.data(), nullptr, width, height, kernel));
    ASSERT_EQ(inPlace, plain) << "in place";
}

TEST(PlaneBlur, FastEqualsPlainAtEveryWidth) {
    // Every width from 1 to 67 gives every remainder a chunked row loop can leave. Combinations
    // that get refused, such as width 1 with kernel 3, still check that both paths refuse.
    for (uint32_t width = 1; width <= 67; ++width) {
        for (uint32_t height : {1u, 2u, 3u, 17u, 40u}) {
            for (uint32_t kernel : {1u, 3u, 5u, 7u, 15u, 31u}) {
                SCOPED_TRACE(testing::Message() << width << " x " << height << ", kernel " << kernel);
                expectFastEqualsPlain(randomPlane(size_t(width) * height, width * 100 + height), width, height, kernel);
            }
        }
    }
}

TEST(PlaneBlur, FastEqualsPlainOnAPhoto) {
    REQUIRE_TEST_DATA("samples/astronaut.png");
    const cv::Mat photo = cv::imread(testDataPath("samples/astronaut.png"), cv::IMREAD_COLOR);
    ASSERT_FALSE(photo.empty());
    cv::Mat channels[3];
    cv::split(photo, channels);
    // The odd crop leaves partial vector chunks and a partial column block.
    const cv::Mat green = channels[1];
    // imread gives BGR, so channels[2] is red. clone() makes the crop's rows contiguous, so
    // datastart..dataend below holds exactly its 501 × 377 pixels.
    const cv::Mat crop = channels[2](cv::Rect(3, 5, 501, 377)).clone();
    for (const cv::Mat& plane : {green, crop}) {
        const Plane src(plane.datastart, plane.dataend);
        for (uint32_t kernel : {7u, 31u, 61u}) {
            SCOPED_TRACE(testing::Message() << plane.cols << " x " << plane.rows << ", kernel " << kernel);
            expectFastEqualsPlain(src, plane.cols, plane.rows, kernel);
        }
    }
}

TEST(PlaneBlur, RadiusGivesTheKernelSize) {
    struct Case {
        const char* name;
        int32_t width, height;
        float radius;
        uint32_t kernel;
        bool accepted;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The kernel is 2 · trunc(radius) + 1: 15 gives 31, 2.7 gives 5, and 0.9 or -0.5 truncate to 0
    // and give kernel 1. Radius 48 gives 97, whose half of 48 is not below the height of 48, so it
    // is refused. A refused call must leave the plane as it was.
    const Case kCases[] = {
        {"radius 15 is kernel 31", 64, 48, 15.0f, 31, true},  {"fraction truncated", 64, 48, 2.7f, 5, true},
        {"below 1 leaves the plane", 64, 48, 0.9f, 1, true},  {"small negative is kernel 1", 64, 48, -0.5f, 1, true},
        {"negative radius refused", 64, 48, -3.0f, 0, false}, {"too large for the plane", 64, 48, 48.0f, 0, false},
        {"negative width refused", -1, 48, 2.0f, 0, false},   {"not a number refused", 64, 48, nan, 0, false},
        {"huge radius refused", 64, 48, 1e20f, 0, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Plane src = randomPlane(64 * 48, 3);
        Plane plane = src;
        EXPECT_EQ(blurPlaneWithRadius(plane.data(), c.width, c.height, c.radius), c.accepted);
        Plane expected = src;
        if (c.accepted) {
            ASSERT_TRUE(gaussianBlurPlane(expected.data(), nullptr, 64, 48, c.kernel));
        }
        EXPECT_EQ(plane, expected);
    }
}

}   // namespace
