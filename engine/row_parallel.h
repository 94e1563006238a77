// SPDX-License-Identifier: GPL-3.0-or-later
// Rows of a kernel spread over the machine's cores. Only for kernels whose
// every output row depends on an unchanged copy alone, so the bytes do not
// depend on how the rows are shared out. The one row scheduler of the engine
// (engine/fast_path.h).
#pragma once

#include "platform/graphics/parallel_rows.h"

#include <cstdint>

// body(firstRow, endRow) over [0, height) in stripes of about rowsPerStripe rows.
template <typename Body>
void forEachRowRange(int32_t height, Body&& body, int32_t rowsPerStripe = 16) {
    if (height <= 0) return;
    double stripes = (height + rowsPerStripe - 1) / rowsPerStripe;
    parallelRows(
        cv::Range(0, height), [&](const cv::Range& r) { body(r.start, r.end); }, stripes);
}

// The two schedules a kernel written once over its rows is run with: the plain
// loops take every row in order on the calling thread, the fast ones stripes
// over the cores.
namespace scalar {
struct RowSchedule {
    template <typename Body>
    void operator()(int32_t height, Body&& body, int32_t /*rowsPerStripe*/ = 16) const {
        if (height > 0) body(0, height);
    }
};
}   // namespace scalar

struct RowSchedule {
    template <typename Body>
    void operator()(int32_t height, Body&& body, int32_t rowsPerStripe = 16) const {
        forEachRowRange(height, body, rowsPerStripe);
    }
};
