// SPDX-License-Identifier: GPL-3.0-or-later
// The one hash the tests pin images and label matrices by: FNV-1a 64 over the
// width, height and OpenCV type (four bytes each, low byte first), then the
// pixel bytes row by row without the rows' padding. It is no digest against
// tampering, only a short stand-in for the image that any build computes the
// same (std::hash belongs to the standard library build). How to update the
// pinned values: tests/ref/README.md.
#pragma once

#include <opencv2/core.hpp>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

inline uint64_t pixelHash(const cv::Mat& m) {
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](uint8_t b) { h = (h ^ b) * 1099511628211ull; };
    for (int v : {m.cols, m.rows, m.type()})
        for (int i = 0; i < 4; ++i) mix(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    const size_t rowBytes = static_cast<size_t>(m.cols) * m.elemSize();
    for (int y = 0; y < m.rows; ++y) {
        const uint8_t* row = m.ptr<uint8_t>(y);
        for (size_t i = 0; i < rowBytes; ++i) mix(row[i]);
    }
    return h;
}

// Sixteen lower-case hex digits, as the tables hold them.
inline std::string pixelHashHex(uint64_t h) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016" PRIx64, h);
    return buf;
}

inline std::string pixelHashHex(const cv::Mat& m) { return pixelHashHex(pixelHash(m)); }
