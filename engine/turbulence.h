// SPDX-License-Identifier: GPL-3.0-or-later
// Turbulence: displaces the pixels of a colour plane along a field of fractal
// simplex noise, in image coordinates (types 1..3) or in polar coordinates
// around the effect centre (types 4..6). Planes are planeWidth × planeHeight.
#pragma once

#include "engine/engine_state.h"

#include <cstdint>

// The truncated turbulenceType below 4 (as unsigned) is linear, anything else radial.
// Reads: effectParams.turbulenceType and what the two below read.
void applyTurbulence(uint8_t* destination, const uint8_t* source);
// Reads: planeWidth, planeHeight, previewScale, turbulenceStrength, turbulenceFrequency,
// turbulenceProportionFactor, effectParams.turbulenceType and randomSeed.
void turbulenceLinear(uint8_t* destination, const uint8_t* source);
// Reads: the same without previewScale, and effectCentreX/Y.
void turbulenceRadial(uint8_t* destination, const uint8_t* source);
// Bilinear read clamped to the plane; the pixel itself on the last row or column.
// Reads: planeWidth, planeHeight.
float samplePlaneBilinear(const uint8_t* plane, float x, float y);

// The plain loops that define the results above; they read what those read.
namespace scalar {
void turbulenceLinear(uint8_t* destination, const uint8_t* source);
void turbulenceRadial(uint8_t* destination, const uint8_t* source);
}   // namespace scalar
