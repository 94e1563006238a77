// SPDX-License-Identifier: GPL-3.0-or-later
// Where the phone-sized interface stands in the window's drawing area: its
// scale (area pixels a point) and its offset, centred with the aspect kept.
#pragma once

#include "platform/graphics/geometry.h"

struct WindowFit {
    double scale = 1;
    double offsetX = 0, offsetY = 0;
};

// The area of the size the window was made for keeps the scale it was made
// at: the fit from its whole pixels differs by a hair (469 / 375 points is
// 1.2507 where 1.25 was chosen), and a frame at that scale would resample
// every picture drawn at the screen's. A larger or smaller area fits anew.
WindowFit fitInterface(CGSize points, double madeAt, int width, int height);
