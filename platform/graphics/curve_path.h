// SPDX-License-Identifier: GPL-3.0-or-later
// Cubic Bézier segments of a context's current path.
#pragma once

#include "platform/graphics/context.h"

// A cubic curve from the current point to (x, y) with the control points
// (cp1x, cp1y) and (cp2x, cp2y). Without a current point it starts at the
// first control point, as a path with no point yet would.
void CGContextAddCurveToPoint(const CGContextRef& c, CGFloat cp1x, CGFloat cp1y, CGFloat cp2x, CGFloat cp2y, CGFloat x,
                              CGFloat y);
