// Turbulence displacement: each destination pixel is read from the source at
// its own position turned about a noise-displaced target point.
#include "engine/turbulence.h"

#include "engine/effect_params.h"
#include "engine/plane_copy.h"
#include "engine/row_parallel.h"
#include "engine/simplex_noise.h"

#include <algorithm>
#include <cmath>

float turbulenceStrength = 0;
float turbulenceFrequency = 0;
float turbulenceProportionFactor = 0;

namespace {

constexpr float kFullTurn = 6.283184f;
constexpr float kSeamStart = 5.9690247f;   // the last twentieth of the turn
constexpr float kSeamWidth = 0.3141592f;

struct Field {
    int32_t type;
    float seed;
    float fx, fy;   // directional frequencies
};

Field field() {
    float a = turbulenceFrequency, p = turbulenceProportionFactor;
    Field f{static_cast<int32_t>(currentEffectParams->turbulenceType), currentEffectParams->randomSeed, a, a};
    if (p < 0) f.fx = a * (1.0f - 5.0f * p);
    else f.fy = a * (1.0f + 5.0f * p);
    return f;
}

// The pixel (j, i) turned by phi about (tx, ty), each axis falling back to the
// pixel's own coordinate when it leaves the plane.
inline uint8_t resample(const uint8_t* source, int32_t j, int32_t i, float tx, float ty, float phi) {
    float c = std::cos(phi), s = std::sin(phi);
    float dj = static_cast<float>(j) - tx, di = static_cast<float>(i) - ty;
    float x = tx + dj * c - di * s;
    if (x < 0 || x >= static_cast<float>(planeWidth)) x = static_cast<float>(j);
    float y = ty + dj * s + di * c;
    if (y < 0 || y >= static_cast<float>(planeHeight)) y = static_cast<float>(i);
    return static_cast<uint8_t>(static_cast<int32_t>(samplePlaneBilinear(source, x, y)));
}

void linearRows(uint8_t* destination, const uint8_t* source, int32_t firstRow, int32_t endRow) {
    const Field f = field();
    const float c = turbulenceStrength / previewScale / 100.0f;
    const float reach = 150.0f * c;
    for (int32_t i = firstRow; i < endRow; ++i) {
        const float v = f.fy * (12.345f * f.seed + static_cast<float>(i));
        uint8_t* row = destination + static_cast<size_t>(i) * planeWidth;
        for (int32_t j = 0; j < planeWidth; ++j) {
            const float e = f.fx * (1.345f * f.seed + static_cast<float>(j));
            float noise, tx, ty;
            if (f.type == TURBULENCETYPE_TURBULENCE2) {
                noise = simplexNoise2D(e, v);
                tx = static_cast<float>(j) + reach * std::cos(noise);
                ty = static_cast<float>(i) + reach * std::fabs(std::sin(noise));
            } else if (f.type == TURBULENCETYPE_SMOOTH) {
                float k = simplexNoise2D(static_cast<float>(e + 125.1235), static_cast<float>(v - 543.234));
                float t = std::fabs(2.5f * reach * k);
                tx = static_cast<float>(j) + 0.75f * t;
                ty = static_cast<float>(i) + 0.5f * t;
                double sum = simplexNoise2D(static_cast<float>(e + 23.1235), static_cast<float>(v + 43.234));
                sum += 0.5 * simplexNoise2D(2 * e, 2 * v);
                sum += 0.25 * simplexNoise2D(4 * e, 4 * v);
                sum += 0.125 * simplexNoise2D(8 * e, 8 * v);
                sum += 0.0625 * simplexNoise2D(16 * e, 16 * v);
                noise = std::fabs(static_cast<float>(sum));
            } else {
                noise = simplexOctaves5(e, v);
                tx = static_cast<float>(j) + reach * std::cos(noise);
                ty = static_cast<float>(i) + reach * std::fabs(std::sin(noise));
            }
            row[j] = resample(source, j, i, tx, ty, c * noise);
        }
    }
}

inline float radialNoise(int32_t type, float x, float y) {
    return type == TURBULENCETYPE_RADIALSMOOTH ? simplexNoise2D(x, y) : simplexOctaves5(x, y);
}

void radialRows(uint8_t* destination, const uint8_t* source, int32_t firstRow, int32_t endRow) {
    const Field f = field();
    const float c = turbulenceStrength * 1.5f / 100.0f;
    const float reach = 150.0f * c;
    const float fa = 100.0f * f.fx, fr = f.fy;
    const float cx = effectCentreX, cy = effectCentreY;
    for (int32_t i = firstRow; i < endRow; ++i) {
        uint8_t* row = destination + static_cast<size_t>(i) * planeWidth;
        const float dy = cy - static_cast<float>(i);
        for (int32_t j = 0; j < planeWidth; ++j) {
            const float dx = cx - static_cast<float>(j);
            float theta = std::atan2(dx, dy);
            const float u = std::sqrt(dx * dx + dy * dy);
            if (f.type == TURBULENCETYPE_SWIRL) theta = theta + c * u / 40.0f;
            if (theta < 0)
                theta = theta + static_cast<float>(2 * static_cast<int32_t>(std::fabs(theta / kFullTurn)) + 2) * kKernelPi;
            if (theta > kFullTurn)
                theta = theta - static_cast<float>(2 * static_cast<int32_t>(std::fabs(theta / kFullTurn))) * kKernelPi;
            const float radial = fr * (31.35f * f.seed + u);
            float noise = radialNoise(f.type, fa * (113.23f * f.seed + theta), radial);
            if (theta > kSeamStart) {
                // Blend into the value just below angle 0, so the field has no seam.
                float theta2 = theta - kSeamStart - kSeamWidth;
                float wrapped = radialNoise(f.type, fa * (113.23f * f.seed + theta2), radial);
                float m = (theta - kSeamStart) / kSeamWidth;
                noise = m * wrapped + (1.0f - m) * noise;
            }
            float tx = static_cast<float>(j) + reach * std::cos(noise);
            float ty = static_cast<float>(i) + reach * std::fabs(std::sin(noise));
            row[j] = resample(source, j, i, tx, ty, c * noise);
        }
    }
}

bool planesUsable(const uint8_t* destination, const uint8_t* source) {
    return destination && source && planeWidth >= 1 && planeHeight >= 1;
}

// Rows over the cores; serial when the stage reads the plane it writes (no
// copy could be made), where the row order decides what is read.
template <typename Rows>
void runRows(uint8_t* destination, const uint8_t* source, Rows rows) {
    if (destination == source) {
        rows(destination, source, 0, planeHeight);
        return;
    }
    forEachRowRange(planeHeight, [&](int32_t firstRow, int32_t endRow) { rows(destination, source, firstRow, endRow); }, 8);
}

}  // namespace

float samplePlaneBilinear(const uint8_t* plane, float x, float y) {
    int32_t xi = std::max(static_cast<int32_t>(x), 0), yi = std::max(static_cast<int32_t>(y), 0);
    if (xi >= planeWidth) xi = planeWidth - 1;
    if (yi >= planeHeight) yi = planeHeight - 1;
    const uint8_t* p = plane + static_cast<size_t>(yi) * planeWidth + xi;
    if (xi + 1 >= planeWidth || yi + 1 >= planeHeight) return p[0];
    float fx = x - static_cast<float>(xi), fy = y - static_cast<float>(yi);
    float w00 = (1.0f - fx) * (1.0f - fy), w10 = fx * (1.0f - fy), w01 = (1.0f - fx) * fy, w11 = fx * fy;
    float sum = w00 + w10 + w01 + w11;
    if (sum > 0) {
        w00 /= sum;
        w10 /= sum;
        w01 /= sum;
        w11 /= sum;
    }
    return w00 * p[0] + w10 * p[1] + w01 * p[planeWidth] + w11 * p[planeWidth + 1];
}

void scalar::turbulenceLinear(uint8_t* destination, const uint8_t* source) {
    if (!planesUsable(destination, source)) return;
    linearRows(destination, source, 0, planeHeight);
}

void scalar::turbulenceRadial(uint8_t* destination, const uint8_t* source) {
    if (!planesUsable(destination, source)) return;
    radialRows(destination, source, 0, planeHeight);
}

// Fast: the same per-pixel work, rows spread over the cores.
void turbulenceLinear(uint8_t* destination, const uint8_t* source) {
    if (!planesUsable(destination, source)) return;
    runRows(destination, source, linearRows);
}

void turbulenceRadial(uint8_t* destination, const uint8_t* source) {
    if (!planesUsable(destination, source)) return;
    runRows(destination, source, radialRows);
}

void applyTurbulence(uint8_t* destination, const uint8_t* source) {
    auto type = static_cast<int32_t>(currentEffectParams->turbulenceType);
    if (static_cast<uint32_t>(type) < 4) turbulenceLinear(destination, source);
    else turbulenceRadial(destination, source);
}
