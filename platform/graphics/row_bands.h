// SPDX-License-Identifier: GPL-3.0-or-later
// A loop over the rows of a whole-image buffer (a copy, a comparison, a
// conversion) spread over the row pool in bands when the rows hold enough
// bytes to be worth it; each band's rows are the body's alone.
#pragma once

#include <cstddef>
#include <functional>

// body(first, end) over [first, end) bands covering [0, rows), on the calling
// thread alone below 16 MB.
void forRowBands(size_t rows, size_t rowBytes, const std::function<void(size_t first, size_t end)>& body);
