// SPDX-License-Identifier: GPL-3.0-or-later
// How a picture of the window differs from one drawing of the whole tree from
// nothing, as the headless host renders it: black, then the tree at the scale.
#pragma once

#include "platform/ui/renderer.h"

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

struct FrameDifference {
    int most = 0;        // the largest difference of a channel
    size_t pixels = 0;   // pixels that differ at all
};

inline FrameDifference differenceFromWholeDrawing(cairo_surface_t* picture, const UIView& root, CGFloat scale) {
    cairo_surface_flush(picture);
    int w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
    cairo_surface_t* whole = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(whole);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    renderViewTree(root, cr);
    cairo_destroy(cr);
    cairo_surface_flush(whole);
    FrameDifference d;
    int stride = cairo_image_surface_get_stride(whole);
    const unsigned char* a = cairo_image_surface_get_data(whole);
    const unsigned char* b = cairo_image_surface_get_data(picture);
    for (int y = 0; y < h; ++y) {
        if (std::memcmp(a + y * stride, b + y * stride, static_cast<size_t>(w) * 4) == 0) continue;
        for (int x = 0; x < w; ++x) {
            int most = 0;
            for (int c = 0; c < 4; ++c)
                most = std::max(most, std::abs(a[y * stride + 4 * x + c] - b[y * stride + 4 * x + c]));
            d.most = std::max(d.most, most);
            d.pixels += most > 0;
        }
    }
    cairo_surface_destroy(whole);
    return d;
}
