// SPDX-License-Identifier: GPL-3.0-or-later
// Two-dimensional simplex noise (Gustavson's constants and gradient set) and
// its five-octave sum, shared by the turbulence stage and the random blur.
#pragma once

#include <cstdint>
#include <vector>

// Perlin's reference permutation of 0..255 twice in a row, so that no index
// sum the noise forms (at most 511) needs a wrap.
extern const uint8_t simplexPermutation[512];

namespace simplex_detail {

// Cells beyond 2^29 have no precision left in a float; holding the skewed
// coordinate there keeps the cell index and the sum of two of them in range.
constexpr float kLargestNoiseCell = 536870912.0f;

inline float heldNoiseCoordinate(float v) {
    return v > kLargestNoiseCell ? kLargestNoiseCell : v < -kLargestNoiseCell ? -kLargestNoiseCell : v;
}

inline int32_t fastfloor(float v) {
    v = heldNoiseCoordinate(v);
    return v > 0 ? static_cast<int32_t>(v) : static_cast<int32_t>(v) - 1;
}

inline float gradient(int32_t hash, float x, float y) {
    int32_t h = hash & 7;
    float u = (h & 4) == 0 ? x : y;
    float v = (h & 4) == 0 ? y : x;
    return ((h & 1) ? -u : u) + ((h & 2) ? -2.0f * v : 2.0f * v);
}

inline float corner(int32_t hash, float x, float y) {
    float t = 0.5f - x * x - y * y;
    if (t < 0.0f) return 0.0f;
    t *= t;
    return t * t * gradient(hash, x, y);
}

}   // namespace simplex_detail

// Inline: the kernels call it several times per pixel.
inline float simplexNoise2D(float x, float y) {
    using namespace simplex_detail;
    constexpr double kF2 = 0.366025403, kG2 = 0.211324865;
    float s = static_cast<float>((x + y) * kF2);
    int32_t i = fastfloor(x + s);
    int32_t j = fastfloor(y + s);
    float t = static_cast<float>(static_cast<float>(i + j) * kG2);
    float x0 = x - (static_cast<float>(i) - t);
    float y0 = y - (static_cast<float>(j) - t);
    int32_t i1 = x0 > y0 ? 1 : 0;
    int32_t j1 = 1 - i1;
    float x1 = static_cast<float>((x0 - static_cast<float>(i1)) + kG2);
    float y1 = static_cast<float>((y0 - static_cast<float>(j1)) + kG2);
    float x2 = static_cast<float>((x0 - 1.0f) + 2.0 * kG2);
    float y2 = static_cast<float>((y0 - 1.0f) + 2.0 * kG2);
    int32_t ii = i & 0xff, jj = j & 0xff;
    const uint8_t* perm = simplexPermutation;
    float n0 = corner(perm[ii + perm[jj]], x0, y0);
    float n1 = corner(perm[ii + i1 + perm[jj + j1]], x1, y1);
    float n2 = corner(perm[ii + 1 + perm[jj + 1]], x2, y2);
    return 40.0f * (n0 + n1 + n2);
}

// N(fx, fy) + 0.5·N(2x, 2y) + … + 0.0625·N(16x, 16y), summed in double, narrowed.
inline float simplexOctaves5Offset(float firstX, float firstY, float x, float y) {
    double sum = simplexNoise2D(firstX, firstY);
    sum += 0.5 * simplexNoise2D(2 * x, 2 * y);
    sum += 0.25 * simplexNoise2D(4 * x, 4 * y);
    sum += 0.125 * simplexNoise2D(8 * x, 8 * y);
    sum += 0.0625 * simplexNoise2D(16 * x, 16 * y);
    return static_cast<float>(sum);
}

// N(x, y) + 0.5·N(2x, 2y) + … + 0.0625·N(16x, 16y).
inline float simplexOctaves5(float x, float y) { return simplexOctaves5Offset(x, y, x, y); }

// simplexNoise2D of n points at once, the same bytes, in vector lanes.
void simplexNoise2DRow(const float* x, const float* y, float* noise, int32_t n);

// Scratch of simplexOctaves5Row, kept by the caller across rows.
struct OctaveScratch {
    std::vector<float> x, y, octave;
    std::vector<double> sum;
};

// simplexOctaves5 of n points at once, the same bytes.
void simplexOctaves5Row(const float* x, const float* y, float* noise, int32_t n, OctaveScratch& scratch);
// simplexOctaves5Offset of n points at once, the same bytes.
void simplexOctaves5RowOffset(const float* firstX, const float* firstY, const float* x, const float* y, float* noise,
                              int32_t n, OctaveScratch& scratch);

// The noise policy of the kernels that read the noise a row at a time: the
// whole row in vector lanes here, one point at a time in scalar::SimplexRows
// (the plain loops). One object per thread: it holds scratch.
struct SimplexRows {
    void noise2D(const float* x, const float* y, float* noise, int32_t n) { simplexNoise2DRow(x, y, noise, n); }
    void octaves5(const float* x, const float* y, float* noise, int32_t n) {
        simplexOctaves5Row(x, y, noise, n, scratch);
    }
    void octaves5Offset(const float* firstX, const float* firstY, const float* x, const float* y, float* noise,
                        int32_t n) {
        simplexOctaves5RowOffset(firstX, firstY, x, y, noise, n, scratch);
    }
    OctaveScratch scratch;
};

namespace scalar {
struct SimplexRows {
    void noise2D(const float* x, const float* y, float* noise, int32_t n) {
        for (int32_t k = 0; k < n; ++k) noise[k] = simplexNoise2D(x[k], y[k]);
    }
    void octaves5(const float* x, const float* y, float* noise, int32_t n) {
        for (int32_t k = 0; k < n; ++k) noise[k] = simplexOctaves5(x[k], y[k]);
    }
    void octaves5Offset(const float* firstX, const float* firstY, const float* x, const float* y, float* noise,
                        int32_t n) {
        for (int32_t k = 0; k < n; ++k) noise[k] = simplexOctaves5Offset(firstX[k], firstY[k], x[k], y[k]);
    }
};
}   // namespace scalar
