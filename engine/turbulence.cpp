// Turbulence displacement: each destination pixel is read from the source at
// its own position turned about a noise-displaced target point. The plain rows
// are here; turbulence_rows.cpp has the same rows with the noise in vector lanes.
#include "engine/turbulence.h"

#include "engine/row_parallel.h"
#include "engine/simplex_noise.h"
#include "engine/turbulence_field.h"

#include <algorithm>

float turbulenceStrength = 0;
float turbulenceFrequency = 0;
float turbulenceProportionFactor = 0;

using namespace turbulence_detail;

void turbulence_detail::linearRowsPlain(uint8_t* destination, const uint8_t* source, int32_t firstRow, int32_t endRow) {
    const Field f = field();
    const float c = turbulenceStrength / previewScale / 100.0f;
    const float reach = 150.0f * c;
    for (int32_t i = firstRow; i < endRow; ++i) {
        const float v = f.fy * (12.345f * f.seed + static_cast<float>(i));
        uint8_t* row = destination + static_cast<size_t>(i) * planeWidth;
        for (int32_t j = 0; j < planeWidth; ++j) {
            const float e = f.fx * (1.345f * f.seed + static_cast<float>(j));
            if (f.type == TURBULENCETYPE_SMOOTH) {
                float k = simplexNoise2D(static_cast<float>(e + 125.1235), static_cast<float>(v - 543.234));
                float t = std::fabs(2.5f * reach * k);
                float tx = static_cast<float>(j) + 0.75f * t;
                float ty = static_cast<float>(i) + 0.5f * t;
                double sum = simplexNoise2D(static_cast<float>(e + 23.1235), static_cast<float>(v + 43.234));
                sum += 0.5 * simplexNoise2D(2 * e, 2 * v);
                sum += 0.25 * simplexNoise2D(4 * e, 4 * v);
                sum += 0.125 * simplexNoise2D(8 * e, 8 * v);
                sum += 0.0625 * simplexNoise2D(16 * e, 16 * v);
                float noise = std::fabs(static_cast<float>(sum));
                row[j] = resample(source, j, i, tx, ty, c * noise);
                continue;
            }
            float noise = f.type == TURBULENCETYPE_TURBULENCE2 ? simplexNoise2D(e, v) : simplexOctaves5(e, v);
            row[j] = displaced(source, j, i, reach, c, noise);
        }
    }
}

namespace {

inline float radialNoise(int32_t type, float x, float y) {
    return type == TURBULENCETYPE_RADIALSMOOTH ? simplexNoise2D(x, y) : simplexOctaves5(x, y);
}

bool planesUsable(const uint8_t* destination, const uint8_t* source) {
    return destination && source && planeWidth >= 1 && planeHeight >= 1;
}

// Rows over the cores; serial when the stage reads the plane it writes (no
// copy could be made), where the row order decides what is read.
void runRows(uint8_t* destination, const uint8_t* source,
             void (*rows)(uint8_t*, const uint8_t*, int32_t, int32_t)) {
    if (destination == source) {
        rows(destination, source, 0, planeHeight);
        return;
    }
    forEachRowRange(planeHeight, [&](int32_t firstRow, int32_t endRow) { rows(destination, source, firstRow, endRow); }, 8);
}

}  // namespace

void turbulence_detail::radialRowsPlain(uint8_t* destination, const uint8_t* source, int32_t firstRow, int32_t endRow) {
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
            const float u = std::sqrt(dx * dx + dy * dy);
            const float theta = polarAngle(dx, dy, u, f.type, c);
            const float radial = fr * (31.35f * f.seed + u);
            float noise = radialNoise(f.type, fa * (113.23f * f.seed + theta), radial);
            if (theta > kSeamStart) {
                // Blend into the value just below angle 0, so the field has no seam.
                float theta2 = theta - kSeamStart - kSeamWidth;
                float wrapped = radialNoise(f.type, fa * (113.23f * f.seed + theta2), radial);
                float m = (theta - kSeamStart) / kSeamWidth;
                noise = m * wrapped + (1.0f - m) * noise;
            }
            row[j] = displaced(source, j, i, reach, c, noise);
        }
    }
}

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
    linearRowsPlain(destination, source, 0, planeHeight);
}

void scalar::turbulenceRadial(uint8_t* destination, const uint8_t* source) {
    if (!planesUsable(destination, source)) return;
    radialRowsPlain(destination, source, 0, planeHeight);
}

// Fast: the noise of a row in vector lanes, rows spread over the cores.
void turbulenceLinear(uint8_t* destination, const uint8_t* source) {
    if (!planesUsable(destination, source)) return;
    runRows(destination, source, linearRowsFast);
}

void turbulenceRadial(uint8_t* destination, const uint8_t* source) {
    if (!planesUsable(destination, source)) return;
    runRows(destination, source, radialRowsFast);
}

void applyTurbulence(uint8_t* destination, const uint8_t* source) {
    auto type = static_cast<int32_t>(currentEffectParams->turbulenceType);
    if (static_cast<uint32_t>(type) < 4) turbulenceLinear(destination, source);
    else turbulenceRadial(destination, source);
}
