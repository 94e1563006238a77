// SPDX-License-Identifier: GPL-3.0-or-later
// The simplex noise of a whole row of points: the same steps as simplexNoise2D,
// written with bit-mask selects and a 32-bit copy of the permutation so that
// the compiler runs them in vector lanes (8 with AVX2, gathering the table).
#include "engine/simplex_noise.h"

#include "engine/fast_path.h"
#include <bit>
#include <cstddef>

namespace {

// Widens each entry of the byte permutation to 32 bits, so the lane loop reads int32 elements with
// the same values and the same 0..511 indexing.
struct WidePermutation {
    int32_t p[512];
    WidePermutation() {
        for (int k = 0; k < 512; ++k) p[k] = simplexPermutation[k];
    }
};

// A function-local static is built once, on first use, with initialization the language makes
// thread-safe, so every row on every core reads the one table.
const WidePermutation& widePermutation() {
    static const WidePermutation table;
    return table;
}

// The mask must be 0 or all ones; callers make it as -int(condition), so true gives -1, whose bits
// are all ones. Any other mask would mix the bits of a and b.
inline float select(int32_t mask, float a, float b) {   // mask all ones: a, else b
    uint32_t m = static_cast<uint32_t>(mask);
    return std::bit_cast<float>((std::bit_cast<uint32_t>(a) & m) | (std::bit_cast<uint32_t>(b) & ~m));
}

// simplex_detail::heldNoiseCoordinate with selects instead of branches.
inline float heldLane(float v) {
    using simplex_detail::kLargestNoiseCell;
    // The inner select clamps the low side and the outer one the high side. A NaN fails both
    // comparisons and passes through, as it does in the ternary form.
    return select(-static_cast<int32_t>(v > kLargestNoiseCell), kLargestNoiseCell,
                  select(-static_cast<int32_t>(v < -kLargestNoiseCell), -kLargestNoiseCell, v));
}

// bit != 0 turns any set bit, such as h & 2 == 2, into 1 before the shift. Flipping the sign gives
// exactly -v, so the result matches the ternary in gradient, including for zero.
inline float negateIf(int32_t bit, float v) {   // IEEE negation is a flip of the sign bit
    return std::bit_cast<float>(std::bit_cast<uint32_t>(v) ^ (static_cast<uint32_t>(bit != 0) << 31));
}

// Unlike corner, this evaluates the gradient and t⁴·gradient even when t < 0 and then selects 0,
// so there is no branch. The products are formed in the same order as corner (t squared, then
// squared again, times gradient), which keeps the bytes equal.
inline float cornerLane(int32_t hash, float x, float y) {
    int32_t h = hash & 7;
    int32_t swap = -static_cast<int32_t>((h & 4) != 0);
    float u = select(swap, y, x), v = select(swap, x, y);
    float gradient = negateIf(h & 1, u) + negateIf(h & 2, 2.0f * v);
    float t = 0.5f - x * x - y * y;
    float tt = t * t;
    return select(-static_cast<int32_t>(t < 0.0f), 0.0f, tt * tt * gradient);
}

}   // namespace

// The restrict pointers promise that xs, ys and noise do not overlap; perm is only read. The casts
// follow simplexNoise2D step for step, float and double alike, so each lane rounds as the scalar
// code does.
VECTOR_CLONES static void noiseLanes(const float* __restrict xs, const float* __restrict ys, float* __restrict noise,
                                     int32_t n, const int32_t* __restrict perm) {
    constexpr double kF2 = 0.366025403, kG2 = 0.211324865;
    for (int32_t k = 0; k < n; ++k) {   // vector loop
        float x = xs[k], y = ys[k];
        float s = static_cast<float>((x + y) * kF2);
        float sx = heldLane(x + s), sy = heldLane(y + s);
        // A branch-free fastfloor: !(sx > 0) is 1 for sx ≤ 0. So 2.7 gives 2, -0.3 gives 0 - 1 =
        // -1, and 0 gives -1, the same as fastfloor.
        int32_t i = static_cast<int32_t>(sx) - static_cast<int32_t>(!(sx > 0));
        int32_t j = static_cast<int32_t>(sy) - static_cast<int32_t>(!(sy > 0));
        float t = static_cast<float>(static_cast<float>(i + j) * kG2);
        float x0 = x - (static_cast<float>(i) - t);
        float y0 = y - (static_cast<float>(j) - t);
        int32_t i1 = x0 > y0;
        int32_t j1 = 1 - i1;
        float x1 = static_cast<float>((x0 - static_cast<float>(i1)) + kG2);
        float y1 = static_cast<float>((y0 - static_cast<float>(j1)) + kG2);
        float x2 = static_cast<float>((x0 - 1.0f) + 2.0 * kG2);
        float y2 = static_cast<float>((y0 - 1.0f) + 2.0 * kG2);
        // Masking to 0..255 keeps every index below 512: at most 255 + 1 + 255 = 511.
        int32_t ii = i & 0xff, jj = j & 0xff;
        float n0 = cornerLane(perm[ii + perm[jj]], x0, y0);
        float n1 = cornerLane(perm[ii + i1 + perm[jj + j1]], x1, y1);
        float n2 = cornerLane(perm[ii + 1 + perm[jj + 1]], x2, y2);
        noise[k] = 40.0f * (n0 + n1 + n2);
    }
}

void simplexNoise2DRow(const float* x, const float* y, float* noise, int32_t n) {
    noiseLanes(x, y, noise, n, widePermutation().p);
}

VECTOR_CLONES static void scaleLanes(const float* __restrict from, float* __restrict to, float factor, int32_t n) {
    for (int32_t k = 0; k < n; ++k) to[k] = factor * from[k];   // vector loop
}

VECTOR_CLONES static void accumulateLanes(double* __restrict sum, const float* __restrict octave, double weight,
                                          int32_t n) {
    for (int32_t k = 0; k < n; ++k) sum[k] += weight * octave[k];   // vector loop
}

void simplexOctaves5Row(const float* x, const float* y, float* noise, int32_t n, OctaveScratch& scratch) {
    simplexOctaves5RowOffset(x, y, x, y, noise, n, scratch);
}

// The first octave is read at firstX/firstY and the other four at 2, 4, 8 and 16 times x/y. With
// firstX == x and firstY == y this gives simplexOctaves5Row.
void simplexOctaves5RowOffset(const float* firstX, const float* firstY, const float* x, const float* y, float* noise,
                              int32_t n, OctaveScratch& scratch) {
    if (n <= 0) return;
    // The four buffers only grow, and always together, so checking x alone is enough. A per-thread
    // SimplexRows reuses them across rows without reallocating.
    if (scratch.x.size() < static_cast<size_t>(n)) {
        scratch.x.resize(n);
        scratch.y.resize(n);
        scratch.octave.resize(n);
        scratch.sum.resize(n);
    }
    // Octave by octave, each lane summed in double in the order simplexOctaves5 adds.
    double* sum = scratch.sum.data();
    simplexNoise2DRow(firstX, firstY, scratch.octave.data(), n);
    for (int32_t k = 0; k < n; ++k) sum[k] = scratch.octave[k];
    // The factors are float, so the scaled coordinate is a float product, as with 2 * x in
    // simplexOctaves5Offset. The weights are double, matching its double sum.
    const float kFactors[] = {2, 4, 8, 16};
    const double kWeights[] = {0.5, 0.25, 0.125, 0.0625};
    for (int o = 0; o < 4; ++o) {
        scaleLanes(x, scratch.x.data(), kFactors[o], n);
        scaleLanes(y, scratch.y.data(), kFactors[o], n);
        simplexNoise2DRow(scratch.x.data(), scratch.y.data(), scratch.octave.data(), n);
        accumulateLanes(sum, scratch.octave.data(), kWeights[o], n);
    }
    // Each lane is narrowed to float only once, after all five octaves.
    for (int32_t k = 0; k < n; ++k) noise[k] = static_cast<float>(sum[k]);
}
