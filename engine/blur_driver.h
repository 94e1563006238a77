// SPDX-License-Identifier: GPL-3.0-or-later
// The blur driver: the black-and-white falloff, the blur stage with chromatic
// aberration and the turbulence stage over the work image's colour planes,
// with a stop check and a progress report after every plane.
#pragma once

#include <cstdint>
#include <functional>

// Rewrites the work image in place; a non-zero quiet flag silences progress.
// Reads: effectParams, the work image, effectCentreX/Y, previewScale, progressBase,
// _ProcessPreviewState. Writes: quietProgress, the turbulence field, srand(0);
// effectCentreX/Y where 0 or below, progressBase 50 with turbulence.
void runEffectPass(uint8_t quiet);
// Gaussian blur of every colour plane of the work image; nothing below radius 1.
// Reads: the work image, _ProcessPreviewState.
void blurAllPlanes(int32_t radius);

// One block of min(bytesPerPixel, 3) planes of planeWidth × planeHeight bytes.
// mergePlanes writes them back, frees the block and clears the pointer.
// Reads: planeWidth, planeHeight, workImageBytesPerPixel.
void splitPlanes(const uint8_t* pixels, uint8_t** planes);
void mergePlanes(uint8_t* pixels, uint8_t** planes);
// Reads: effectCentreX, effectCentreY.
void desaturateByDistance(uint8_t* pixels, int32_t width, int32_t height, int32_t bytesPerPixel);

// Tests: called after each plane's kernel, before its stop check, with the
// stage (0 blurAllPlanes, 1 blur, 2 turbulence) and the plane; null for none.
void setEffectPassPlaneHook(std::function<void(int32_t stage, int32_t plane)> hook);
