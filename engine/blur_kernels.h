// SPDX-License-Identifier: GPL-3.0-or-later
// The radial, zoom, motion and random blurs: each rewrites one 8-bit plane of
// width × height bytes in place, reading a private copy of it. A pixel that
// gathers no sample keeps its value; a plane whose copy cannot be allocated is
// left as it is. The radial and zoom blurs read no process-wide state.
#pragma once

#include <cstdint>

// Four neighbours with the weights (2−fx−fy)², (1+fx−fy)², (1−fx+fy)², (fx+fy)²:
// at a whole position it already mixes in the right and lower neighbours.
int32_t sampleWeighted4(const uint8_t* plane, int32_t height, int32_t width, float x, float y);

// Mean over an arc of angle degrees around (centreX, centreY), centred on the pixel.
void radialBlurPlane(uint8_t* plane, int32_t width, int32_t height, float angle, float centreX, float centreY);
// Mean over (int)(strength / 2) nearest pixels on the line towards the centre.
void zoomBlurPlane(uint8_t* plane, int32_t width, int32_t height, float strength, float centreX, float centreY);
// One-sided mean along the angle (degrees, clockwise on screen) over length / 2 pixels.
// Reads: previewScale.
void motionBlurPlane(uint8_t* plane, int32_t width, int32_t height, float length, float angle);
// A motion blur whose length and direction follow fractal simplex noise.
// Reads: previewScale, effectParams.randomSeed.
void randomBlurPlane(uint8_t* plane, int32_t width, int32_t height, float length, float smoothness, float angle);

// The plain loops that define the results above; the kernels must match them
// byte for byte (engine/fast_path.h). They read what the kernels above read.
namespace scalar {
void radialBlurPlane(uint8_t* plane, int32_t width, int32_t height, float angle, float centreX, float centreY);
void zoomBlurPlane(uint8_t* plane, int32_t width, int32_t height, float strength, float centreX, float centreY);
void motionBlurPlane(uint8_t* plane, int32_t width, int32_t height, float length, float angle);
void randomBlurPlane(uint8_t* plane, int32_t width, int32_t height, float length, float smoothness, float angle);
}   // namespace scalar
