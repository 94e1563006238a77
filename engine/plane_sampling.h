// SPDX-License-Identifier: GPL-3.0-or-later
// Small routines the star pass shares with the driver: the quiet-aware progress
// call, the integer RGB-to-HLS conversion and the bilinear sample of a plane.
#pragma once

#include <cstdint>

// reportProgress without a picture, unless quietProgress is set.
// Reads: quietProgress, progressBase.
void reportProgressUnlessQuiet(float done, float total);
// Hue and lightness on a scale of 240, colours on 255; grey has hue 160.
void rgbToHls(int32_t red, int32_t green, int32_t blue, int32_t* hue, int32_t* lightness, int32_t* saturation);
// Bilinear sample; 0 outside the plane, the pixel itself on the last row or column.
float samplePlaneAt(const uint8_t* plane, int32_t width, int32_t height, float x, float y);
