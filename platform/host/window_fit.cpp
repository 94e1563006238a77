// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/window_fit.h"

#include <algorithm>
#include <cmath>

WindowFit fitInterface(CGSize points, double madeAt, int width, int height) {
    WindowFit fit;
    if (points.width <= 0 || points.height <= 0 || width <= 0 || height <= 0) return fit;
    double s = std::min(width / points.width, height / points.height);
    // Within a pixel at the interface's far edge, the two scales show the same window.
    if (madeAt > 0 && std::abs(s - madeAt) * std::max(points.width, points.height) < 1) s = madeAt;
    fit.scale = s;
    // An interface a fraction of a pixel wider than the area starts at its edge.
    fit.offsetX = std::max(0.0, std::floor((width - points.width * s) / 2));
    fit.offsetY = std::max(0.0, std::floor((height - points.height * s) / 2));
    return fit;
}
