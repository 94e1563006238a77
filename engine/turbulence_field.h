// SPDX-License-Identifier: GPL-3.0-or-later
// The pieces of the turbulence rows: the field's parameters, the polar angle of
// a pixel and the final resampling.
#pragma once

#include "engine/effect_params.h"
#include "engine/plane_copy.h"
#include "engine/turbulence.h"

#include <cmath>
#include <cstdint>

namespace turbulence_detail {

constexpr float kFullTurn = 6.283184f;
constexpr float kSeamStart = 5.9690247f;   // the last twentieth of the turn
constexpr float kSeamWidth = 0.3141592f;

struct Field {
    int32_t type;
    float seed;
    float fx, fy;   // directional frequencies
};

// Reads: turbulenceFrequency, turbulenceProportionFactor, effectParams.turbulenceType and randomSeed.
inline Field field() {
    float a = turbulenceFrequency, p = turbulenceProportionFactor;
    Field f{static_cast<int32_t>(currentEffectParams->turbulenceType), currentEffectParams->randomSeed, a, a};
    if (p < 0)
        f.fx = a * (1.0f - 5.0f * p);
    else
        f.fy = a * (1.0f + 5.0f * p);
    return f;
}

// The angle about the centre, swirled and brought into 0 .. 2π.
inline float polarAngle(float dx, float dy, float u, int32_t type, float c) {
    float theta = std::atan2(dx, dy);
    if (type == TURBULENCETYPE_SWIRL) theta = theta + c * u / 40.0f;
    if (theta < 0)
        theta = theta + static_cast<float>(2 * static_cast<int32_t>(std::fabs(theta / kFullTurn)) + 2) * kKernelPi;
    if (theta > kFullTurn)
        theta = theta - static_cast<float>(2 * static_cast<int32_t>(std::fabs(theta / kFullTurn))) * kKernelPi;
    return theta;
}

// The pixel (j, i) turned by phi about (tx, ty), each axis falling back to the
// pixel's own coordinate when it leaves the plane. Reads: planeWidth, planeHeight.
inline uint8_t resample(const uint8_t* source, int32_t j, int32_t i, float tx, float ty, float phi) {
    float c = std::cos(phi), s = std::sin(phi);
    float dj = static_cast<float>(j) - tx, di = static_cast<float>(i) - ty;
    float x = tx + dj * c - di * s;
    if (x < 0 || x >= static_cast<float>(planeWidth)) x = static_cast<float>(j);
    float y = ty + dj * s + di * c;
    if (y < 0 || y >= static_cast<float>(planeHeight)) y = static_cast<float>(i);
    return static_cast<uint8_t>(static_cast<int32_t>(samplePlaneBilinear(source, x, y)));
}

// The last step shared by every type: displace by the noise, turn by c·noise.
inline uint8_t displaced(const uint8_t* source, int32_t j, int32_t i, float reach, float c, float noise) {
    float tx = static_cast<float>(j) + reach * std::cos(noise);
    float ty = static_cast<float>(i) + reach * std::fabs(std::sin(noise));
    return resample(source, j, i, tx, ty, c * noise);
}

}   // namespace turbulence_detail
