// SPDX-License-Identifier: GPL-3.0-or-later
// The hexagonal bokeh pass: three line filters at 90, -30 and +30 degrees that
// mix the mean along each line with its maximum where the mask is high, so
// bright spots spread into hexagons.
#pragma once

#include "platform/graphics/image.h"

#include <opencv2/core.hpp>

#include <cstdint>

// The bokeh of the source through its (unfeathered) mask at size a (the effect
// size / 5). Nil for a source without width or height, and for a source or
// mask whose size is not the work image's.
// Reads: planeWidth, planeHeight, workImageBytesPerPixel, effectParams.bokehType and
// effectSize, _ProcessPreviewState, quietProgress, progressBase.
UIImagePtr renderBokeh(const UIImagePtr& source, const UIImagePtr& mask, float size, float blend);
// The same from the source's pixels (matFromUIImage's layout, width its width
// in points) and its mask's red plane, which is blurred in place, into out:
// the colour bytes are written, a fourth byte kept (out is made, fourth byte
// 255, unless it has the photo's size and type). False, out untouched, where
// renderBokeh gives nil.
bool renderBokehInto(const cv::Mat& photo, cv::Mat& mask, float size, float blend, float width, cv::Mat& out);

// The three line passes over the work image's geometry, in place, with a stop
// check and a progress report after each.
// Reads: planeWidth, planeHeight, workImageBytesPerPixel, _ProcessPreviewState,
// quietProgress, progressBase.
void hexBokeh(uint8_t* image, const uint8_t* mask, float samples, float blend, float gain, float lineScale,
              float aspect);

// One line filter: channels 0..2 of output from input; the fourth byte is not written.
// Reads (both): planeWidth, planeHeight, workImageBytesPerPixel.
void bokehLinePass(uint8_t* output, const uint8_t* input, const uint8_t* mask, float samples, float blend, float gain,
                   float directionX, float directionY);
// The plain loop over all rows that defines bokehLinePass's bytes.
namespace scalar {
void bokehLinePass(uint8_t* output, const uint8_t* input, const uint8_t* mask, float samples, float blend, float gain,
                   float directionX, float directionY);
}   // namespace scalar
