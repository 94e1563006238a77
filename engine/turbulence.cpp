// SPDX-License-Identifier: GPL-3.0-or-later
// Turbulence displacement: each destination pixel is read from the source at
// its own position turned about a noise-displaced target point. Each kind is
// written once over its rows; the plain loops run it with the noise one point
// at a time and the rows in order, the fast ones with the noise of a row in
// vector lanes and the rows over the cores.
#include "engine/turbulence.h"

#include "engine/row_parallel.h"
#include "engine/simplex_noise.h"
#include "engine/turbulence_field.h"

#include <algorithm>
#include <vector>

float turbulenceStrength = 0;
float turbulenceFrequency = 0;
float turbulenceProportionFactor = 0;

using namespace turbulence_detail;

namespace {

// Noise inputs and results of one row, kept by a stripe of rows.
struct RowScratch {
    explicit RowScratch(int32_t width)
        : x(width), y(width), x2(width), y2(width), noise(width), extra(width), theta(width), index(width) {}
    std::vector<float> x, y, x2, y2, noise, extra, theta;
    std::vector<int32_t> index;
};

bool planesUsable(const uint8_t* destination, const uint8_t* source) {
    return destination && source && planeWidth >= 1 && planeHeight >= 1;
}

template <class Noise>
void linearRows(uint8_t* destination, const uint8_t* source, int32_t firstRow, int32_t endRow) {
    const Field f = field();
    const float c = turbulenceStrength / previewScale / 100.0f;
    const float reach = 150.0f * c;
    const int32_t w = planeWidth;
    Noise noise;
    RowScratch r(w);
    for (int32_t j = 0; j < w; ++j) r.x[j] = f.fx * (1.345f * f.seed + static_cast<float>(j));
    for (int32_t i = firstRow; i < endRow; ++i) {
        const float v = f.fy * (12.345f * f.seed + static_cast<float>(i));
        std::fill(r.y.begin(), r.y.end(), v);
        uint8_t* row = destination + static_cast<size_t>(i) * w;
        if (f.type == TURBULENCETYPE_SMOOTH) {
            // The displacement at one offset of the field, the turn at another.
            std::fill(r.y2.begin(), r.y2.end(), static_cast<float>(v - 543.234));
            for (int32_t j = 0; j < w; ++j) r.x2[j] = static_cast<float>(r.x[j] + 125.1235);
            noise.noise2D(r.x2.data(), r.y2.data(), r.extra.data(), w);
            std::fill(r.y2.begin(), r.y2.end(), static_cast<float>(v + 43.234));
            for (int32_t j = 0; j < w; ++j) r.x2[j] = static_cast<float>(r.x[j] + 23.1235);
            noise.octaves5Offset(r.x2.data(), r.y2.data(), r.x.data(), r.y.data(), r.noise.data(), w);
            for (int32_t j = 0; j < w; ++j) {
                float t = std::fabs(2.5f * reach * r.extra[j]);
                float tx = static_cast<float>(j) + 0.75f * t;
                float ty = static_cast<float>(i) + 0.5f * t;
                row[j] = resample(source, j, i, tx, ty, c * std::fabs(r.noise[j]));
            }
            continue;
        }
        if (f.type == TURBULENCETYPE_TURBULENCE2)
            noise.noise2D(r.x.data(), r.y.data(), r.noise.data(), w);
        else
            noise.octaves5(r.x.data(), r.y.data(), r.noise.data(), w);
        for (int32_t j = 0; j < w; ++j) row[j] = displaced(source, j, i, reach, c, r.noise[j]);
    }
}

template <class Noise>
void radialNoise(Noise& noise, int32_t type, const float* x, const float* y, float* out, int32_t n) {
    if (type == TURBULENCETYPE_RADIALSMOOTH)
        noise.noise2D(x, y, out, n);
    else
        noise.octaves5(x, y, out, n);
}

template <class Noise>
void radialRows(uint8_t* destination, const uint8_t* source, int32_t firstRow, int32_t endRow) {
    const Field f = field();
    const float c = turbulenceStrength * 1.5f / 100.0f;
    const float reach = 150.0f * c;
    const float fa = 100.0f * f.fx, fr = f.fy;
    const float cx = effectCentreX, cy = effectCentreY;
    const int32_t w = planeWidth;
    Noise noise;
    RowScratch r(w);
    for (int32_t i = firstRow; i < endRow; ++i) {
        const float dy = cy - static_cast<float>(i);
        int32_t seam = 0;   // pixels in the last twentieth of the turn, packed
        for (int32_t j = 0; j < w; ++j) {
            const float dx = cx - static_cast<float>(j);
            const float u = std::sqrt(dx * dx + dy * dy);
            const float theta = polarAngle(dx, dy, u, f.type, c);
            r.theta[j] = theta;
            r.x[j] = fa * (113.23f * f.seed + theta);
            r.y[j] = fr * (31.35f * f.seed + u);
            if (theta > kSeamStart) {
                // Blended below with the value just below angle 0, so the field has no seam.
                float theta2 = theta - kSeamStart - kSeamWidth;
                r.x2[seam] = fa * (113.23f * f.seed + theta2);
                r.y2[seam] = r.y[j];
                r.index[seam++] = j;
            }
        }
        radialNoise(noise, f.type, r.x.data(), r.y.data(), r.noise.data(), w);
        radialNoise(noise, f.type, r.x2.data(), r.y2.data(), r.extra.data(), seam);
        for (int32_t k = 0; k < seam; ++k) {
            const int32_t j = r.index[k];
            float m = (r.theta[j] - kSeamStart) / kSeamWidth;
            r.noise[j] = m * r.extra[k] + (1.0f - m) * r.noise[j];
        }
        uint8_t* row = destination + static_cast<size_t>(i) * w;
        for (int32_t j = 0; j < w; ++j) row[j] = displaced(source, j, i, reach, c, r.noise[j]);
    }
}

// Rows run by the schedule; in order when the stage reads the plane it writes
// (no copy could be made), where the row order decides what is read.
template <class Schedule>
void runRows(uint8_t* destination, const uint8_t* source, void (*rows)(uint8_t*, const uint8_t*, int32_t, int32_t)) {
    auto body = [&](int32_t firstRow, int32_t endRow) { rows(destination, source, firstRow, endRow); };
    if (destination == source)
        scalar::RowSchedule{}(planeHeight, body);
    else
        Schedule{}(planeHeight, body, 8);
}

}   // namespace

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
    runRows<scalar::RowSchedule>(destination, source, linearRows<scalar::SimplexRows>);
}

void scalar::turbulenceRadial(uint8_t* destination, const uint8_t* source) {
    if (!planesUsable(destination, source)) return;
    runRows<scalar::RowSchedule>(destination, source, radialRows<scalar::SimplexRows>);
}

void turbulenceLinear(uint8_t* destination, const uint8_t* source) {
    if (!planesUsable(destination, source)) return;
    runRows<RowSchedule>(destination, source, linearRows<SimplexRows>);
}

void turbulenceRadial(uint8_t* destination, const uint8_t* source) {
    if (!planesUsable(destination, source)) return;
    runRows<RowSchedule>(destination, source, radialRows<SimplexRows>);
}

void applyTurbulence(uint8_t* destination, const uint8_t* source) {
    auto type = static_cast<int32_t>(currentEffectParams->turbulenceType);
    if (static_cast<uint32_t>(type) < 4)
        turbulenceLinear(destination, source);
    else
        turbulenceRadial(destination, source);
}
