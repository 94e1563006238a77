// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/graphics/scaled_filter.h"

#include "platform/graphics/parallel_rows.h"

#include <cairo.h>

#include <algorithm>

namespace {

// Rows of the picture a band holds at least; a band is also a unit of work.
constexpr int kBandRows = 16;

}   // namespace

void filterDownInBands(cairo_surface_t* picture, cairo_surface_t* source, const cairo_matrix_t& matrix,
                       const std::vector<cairo_rectangle_int_t>* parts) {
    cairo_surface_flush(source);
    cairo_surface_flush(picture);
    const int width = cairo_image_surface_get_width(picture), height = cairo_image_surface_get_height(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    unsigned char* pixels = cairo_image_surface_get_data(picture);
    const cairo_format_t sourceFormat = cairo_image_surface_get_format(source);
    unsigned char* sourcePixels = cairo_image_surface_get_data(source);
    const int sourceWidth = cairo_image_surface_get_width(source),
              sourceHeight = cairo_image_surface_get_height(source);
    const int sourceStride = cairo_image_surface_get_stride(source);
    if (!pixels || !sourcePixels || width <= 0 || height <= 0) return;
    const int bands = (height + kBandRows - 1) / kBandRows;
    parallelRows(
        cv::Range(0, bands),
        [&](const cv::Range& range) {
            for (int b = range.start; b < range.end; ++b) {
                const int top = b * kBandRows, rows = std::min(kBandRows, height - top);
                std::vector<cairo_rectangle_int_t> clip;
                if (parts) {
                    for (const auto& r : *parts) {
                        int y0 = std::max(r.y, top), y1 = std::min(r.y + r.height, top + rows);
                        if (y1 > y0) clip.push_back({r.x, y0 - top, r.width, y1 - y0});
                    }
                    if (clip.empty()) continue;
                }
                // Surfaces of the band's own over the shared bytes: no cairo object is shared between threads.
                cairo_surface_t* band =
                    cairo_image_surface_create_for_data(pixels + static_cast<size_t>(top) * static_cast<size_t>(stride),
                                                        CAIRO_FORMAT_ARGB32, width, rows, stride);
                cairo_surface_t* from = cairo_image_surface_create_for_data(sourcePixels, sourceFormat, sourceWidth,
                                                                            sourceHeight, sourceStride);
                cairo_t* c = cairo_create(band);
                if (parts) {
                    for (const auto& r : clip) cairo_rectangle(c, r.x, r.y, r.width, r.height);
                    // A pixel at two opposite corners keeps the band's extents, which fix cairo's
                    // fixed-point transform, those of the whole band.
                    cairo_rectangle(c, 0, 0, 1, 1);
                    cairo_rectangle(c, width - 1, rows - 1, 1, 1);
                    cairo_clip(c);
                }
                cairo_matrix_t m = matrix;
                m.y0 -= top;
                cairo_set_matrix(c, &m);
                cairo_set_source_surface(c, from, 0, 0);
                cairo_pattern_set_extend(cairo_get_source(c), CAIRO_EXTEND_PAD);
                cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_GOOD);
                cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
                cairo_paint(c);
                cairo_destroy(c);
                cairo_surface_finish(band);
                cairo_surface_destroy(band);
                cairo_surface_destroy(from);
            }
        },
        bands);
    cairo_surface_mark_dirty(picture);
}
