// Turbulence: displaces the pixels of a colour plane along a field of fractal
// simplex noise, in image coordinates (types 1..3) or in polar coordinates
// around the effect centre (types 4..6). Planes are planeWidth × planeHeight.
#pragma once

#include <cstdint>

// Written by the blur driver before each plane.
extern float turbulenceStrength;           // 3 × effect size + 10, scaled per plane
extern float turbulenceFrequency;          // 0.5 / turbulence size (tripled from 15 up), or 0
extern float turbulenceProportionFactor;   // turbulence proportion / 100

// The truncated turbulenceType below 4 (as unsigned) is linear, anything else radial.
void applyTurbulence(uint8_t* destination, const uint8_t* source);
void turbulenceLinear(uint8_t* destination, const uint8_t* source);
void turbulenceRadial(uint8_t* destination, const uint8_t* source);
// Bilinear read clamped to the plane; the pixel itself on the last row or column.
float samplePlaneBilinear(const uint8_t* plane, float x, float y);

// The plain loops that define the results above.
namespace scalar {
void turbulenceLinear(uint8_t* destination, const uint8_t* source);
void turbulenceRadial(uint8_t* destination, const uint8_t* source);
}  // namespace scalar
