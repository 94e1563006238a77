// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/graphics/scaled_filter.h"

#include "platform/graphics/parallel_rows.h"

#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace {

// Rows of the picture a band holds at least; a band is also a unit of work.
constexpr int kBandRows = 16;

// Pixels of the picture below which the bands are filtered on the calling
// thread: a brush's few segments are not worth waking the pool for.
constexpr double kParallelFrom = 1 << 16;

double pixelsToFilter(int width, int height, const std::vector<cairo_rectangle_int_t>* parts) {
    if (!parts) return static_cast<double>(width) * height;
    double n = 0;
    for (const auto& r : *parts) n += static_cast<double>(r.width) * r.height;
    return n;
}

// body over the bands, on the pool when there is enough to filter.
template <typename Body>
void overBands(int bands, double pixels, Body&& body) {
    if (pixels < kParallelFrom)
        body(cv::Range(0, bands));
    else
        parallelRows(cv::Range(0, bands), body, bands);
}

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
    overBands(bands, pixelsToFilter(width, height, parts), [&](const cv::Range& range) {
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
    });
    cairo_surface_mark_dirty(picture);
}

void filterDownFromBytesInBands(cairo_surface_t* picture, const uint8_t* bytes, size_t width, size_t height,
                                size_t bytesPerRow, bool opaque, const cairo_matrix_t& matrix,
                                const std::vector<cairo_rectangle_int_t>* parts) {
    cairo_surface_flush(picture);
    const int pw = cairo_image_surface_get_width(picture), ph = cairo_image_surface_get_height(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    unsigned char* pixels = cairo_image_surface_get_data(picture);
    cairo_matrix_t inverse = matrix;
    if (!pixels || !bytes || pw <= 0 || ph <= 0 || bytesPerRow % 4 != 0 ||
        cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS)
        return;
    // From a picture pixel to the source, as pixman takes it.
    pixman_transform_t transform;
    pixman_transform_init_identity(&transform);
    transform.matrix[0][0] = pixman_double_to_fixed(inverse.xx);
    transform.matrix[0][1] = pixman_double_to_fixed(inverse.xy);
    transform.matrix[0][2] = pixman_double_to_fixed(inverse.x0);
    transform.matrix[1][0] = pixman_double_to_fixed(inverse.yx);
    transform.matrix[1][1] = pixman_double_to_fixed(inverse.yy);
    transform.matrix[1][2] = pixman_double_to_fixed(inverse.y0);
    // The box a picture pixel covers in the source, as cairo sizes it: at
    // most 16 pixels, and a plain pixel down to three quarters of a reduction.
    auto reach = [](double d) {
        d = std::abs(d);
        return d > 16 ? 16.0 : d < 1 / 0.75 ? 1.0 : d;
    };
    int nParams = 0;
    pixman_fixed_t* params = pixman_filter_create_separable_convolution(
        &nParams, pixman_double_to_fixed(reach(inverse.xx)), pixman_double_to_fixed(reach(inverse.yy)),
        PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 4, 4);
    if (!params) return;
    const int bands = (ph + kBandRows - 1) / kBandRows;
    const uint32_t alphaFill = opaque ? 0xff000000u : 0u;
    overBands(bands, pixelsToFilter(pw, ph, parts), [&](const cv::Range& range) {
        // Images of the band's own over the shared bytes: no pixman object is shared between threads.
        // Read as cairo's own layout (pixman's fast fetcher): red and blue change places, and the
        // padding byte stands for alpha, which the filter keeps apart from the colours; both are put
        // right in the picture afterwards.
        pixman_image_t* from = pixman_image_create_bits(
            PIXMAN_a8r8g8b8, static_cast<int>(width), static_cast<int>(height),
            reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(bytes)), static_cast<int>(bytesPerRow));
        pixman_image_t* to =
            pixman_image_create_bits(PIXMAN_a8r8g8b8, pw, ph, reinterpret_cast<uint32_t*>(pixels), stride);
        if (from && to) {
            pixman_image_set_transform(from, &transform);
            pixman_image_set_filter(from, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, nParams);
            pixman_image_set_repeat(from, PIXMAN_REPEAT_PAD);
            for (int b = range.start; b < range.end; ++b) {
                const int top = b * kBandRows, bottom = std::min(ph, top + kBandRows);
                std::vector<std::array<int, 4>> boxes;
                auto add = [&](int x0, int y0, int x1, int y1) {
                    y0 = std::max(y0, top);
                    y1 = std::min(y1, bottom);
                    x0 = std::max(x0, 0);
                    x1 = std::min(x1, pw);
                    if (x1 > x0 && y1 > y0) boxes.push_back({x0, y0, x1, y1});
                };
                if (!parts)
                    add(0, top, pw, bottom);
                else
                    for (const auto& r : *parts) add(r.x, r.y, r.x + r.width, r.y + r.height);
                if (boxes.empty()) continue;
                for (const auto& q : boxes)
                    pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, to, q[0], q[1], 0, 0, q[0], q[1],
                                             q[2] - q[0], q[3] - q[1]);
                // Each pixel drawn put right once, however many boxes overlap it.
                std::vector<uint8_t> drawn(static_cast<size_t>(pw));
                for (int y = top; y < bottom; ++y) {
                    std::fill(drawn.begin(), drawn.end(), 0);
                    for (const auto& q : boxes)
                        if (y >= q[1] && y < q[3]) std::fill(drawn.begin() + q[0], drawn.begin() + q[2], 1);
                    uint32_t* row = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(y) * stride);
                    for (int x = 0; x < pw; ++x) {
                        if (!drawn[static_cast<size_t>(x)]) continue;
                        const uint32_t v = row[x];
                        row[x] = (v & 0xff00ff00u) | ((v & 0xffu) << 16) | ((v >> 16) & 0xffu) | alphaFill;
                    }
                }
            }
        }
        if (from) pixman_image_unref(from);
        if (to) pixman_image_unref(to);
    });
    free(params);
    cairo_surface_mark_dirty(picture);
}
