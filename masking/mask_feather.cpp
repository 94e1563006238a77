// SPDX-License-Identifier: GPL-3.0-or-later
#include "masking/mask_feather.h"

#include "engine/plane_blur.h"
#include "engine/row_parallel.h"

#include <cstdio>
#include <memory>
#include <new>

namespace {

// ((v − 127) · 2 + 127) / 0.45, clamped: blurred values up to 63 become 0, from
// 121 up 255, so the blurred edge turns into a ramp a few pixels wide on the
// subject's side of the old outline.
uint8_t harden(uint8_t v) {
    float t = ((static_cast<float>(v) - 127.0f) * 2.0f + 127.0f) * 2.2222223f;
    if (t < 0) t = 0;
    if (t > 255) t = 255;
    return static_cast<uint8_t>(t);
}

// Byte 0 of every pixel out into a plane, or a plane back in through harden;
// row by row, so a matrix with gaps between its rows is walked correctly too.
void planeRows(cv::Mat& mask, uint8_t* plane, bool back, int firstRow, int endRow) {
    const size_t b = mask.elemSize(), cols = static_cast<size_t>(mask.cols);
    for (int y = firstRow; y < endRow; ++y) {
        uint8_t* pixels = mask.ptr<uint8_t>(y);
        uint8_t* row = plane + static_cast<size_t>(y) * cols;
        if (back) {
            for (size_t x = 0; x < cols; ++x) pixels[x * b] = harden(row[x]);
        } else {
            for (size_t x = 0; x < cols; ++x) row[x] = pixels[x * b];
        }
    }
}

using RowRunner = void (*)(cv::Mat&, uint8_t*, bool);

void plainRows(cv::Mat& mask, uint8_t* plane, bool back) { planeRows(mask, plane, back, 0, mask.rows); }

// Each row reads and writes its own bytes only, so rows over the cores give the plain loop's bytes.
void rowsOverCores(cv::Mat& mask, uint8_t* plane, bool back) {
    forEachRowRange(
        mask.rows, [&](int32_t first, int32_t end) { planeRows(mask, plane, back, first, end); }, 64);
}

void feather(cv::Mat mask, RowRunner runRows) {
    const size_t b = mask.elemSize();
    if (mask.cols < 1 || mask.rows < 1 || !mask.data || b == 0 || mask.dims != 2) {
        std::fputs("Wrong image params!!!\n", stdout);
        std::fflush(stdout);
        return;
    }
    const size_t cols = static_cast<size_t>(mask.cols), rows = static_cast<size_t>(mask.rows);
    // Every byte is written before it is read, so the plane is not cleared.
    std::unique_ptr<uint8_t[]> plane(new (std::nothrow) uint8_t[rows * cols]);
    if (!plane) {
        std::fputs("Cannot alloc tmp image!!!\n", stdout);
        std::fflush(stdout);
        return;
    }
    runRows(mask, plane.get(), false);
    // A side of 3 pixels or fewer is refused by the blur; the hardening still runs.
    gaussianBlurPlane(plane.get(), nullptr, static_cast<uint32_t>(cols), static_cast<uint32_t>(rows), 7);
    runRows(mask, plane.get(), true);
}

}   // namespace

void scalar::featherMask(cv::Mat mask) { feather(mask, plainRows); }

void featherMask(cv::Mat mask) { feather(mask, rowsOverCores); }
