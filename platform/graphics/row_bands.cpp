// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/graphics/row_bands.h"

#include "platform/graphics/parallel_rows.h"

#include <algorithm>

// At 16 MB or more the rows go to parallelRows with rows / 64 stripes asked, never below one: 4000
// rows of 8000 bytes (32 MB) ask for 62.5.
void forRowBands(size_t rows, size_t rowBytes, const std::function<void(size_t first, size_t end)>& body) {
    constexpr size_t kParallelFrom = size_t(16) << 20, kBandRows = 64;
    if (rows == 0) return;
    // Smaller buffers run one body call over all rows on this thread.
    if (rows * rowBytes < kParallelFrom) {
        body(0, rows);
        return;
    }
    parallelRows(
        cv::Range(0, static_cast<int>(rows)),
        [&](const cv::Range& r) { body(static_cast<size_t>(r.start), static_cast<size_t>(r.end)); },
        std::max(1.0, static_cast<double>(rows) / kBandRows));
}
