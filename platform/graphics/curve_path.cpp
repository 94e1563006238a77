// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/graphics/curve_path.h"

#include <cairo.h>

void CGContextAddCurveToPoint(const CGContextRef& c, CGFloat cp1x, CGFloat cp1y, CGFloat cp2x, CGFloat cp2y, CGFloat x,
                              CGFloat y) {
    cairo_t* cr = CGContextGetCairo(c);
    // When the context yields no cairo context, the segment is dropped with no error.
    if (!cr) return;
    // With an empty path, the curve starts from its first control point.
    if (!cairo_has_current_point(cr)) cairo_move_to(cr, cp1x, cp1y);
    cairo_curve_to(cr, cp1x, cp1y, cp2x, cp2y, x, y);
}
