#include "masking/mask_feather.h"

#include "engine/plane_blur.h"

#include <cstdio>
#include <new>
#include <vector>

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

}  // namespace

void featherMask(cv::Mat mask) {
    const size_t b = mask.elemSize();
    if (mask.cols < 1 || mask.rows < 1 || !mask.data || b == 0 || mask.dims != 2) {
        std::fputs("Wrong image params!!!\n", stdout);
        std::fflush(stdout);
        return;
    }
    const size_t cols = static_cast<size_t>(mask.cols), rows = static_cast<size_t>(mask.rows);
    std::vector<uint8_t> plane;
    try {
        plane.resize(rows * cols);
    } catch (const std::bad_alloc&) {
        std::fputs("Cannot alloc tmp image!!!\n", stdout);
        std::fflush(stdout);
        return;
    }
    // Row by row, so a matrix with gaps between its rows is walked correctly too.
    for (size_t y = 0; y < rows; ++y) {
        const uint8_t* src = mask.ptr<uint8_t>(static_cast<int>(y));
        uint8_t* dst = plane.data() + y * cols;
        for (size_t x = 0; x < cols; ++x) dst[x] = src[x * b];
    }
    // A side of 3 pixels or fewer is refused by the blur; the hardening still runs.
    gaussianBlurPlane(plane.data(), nullptr, static_cast<uint32_t>(cols), static_cast<uint32_t>(rows), 7);
    for (size_t y = 0; y < rows; ++y) {
        const uint8_t* src = plane.data() + y * cols;
        uint8_t* dst = mask.ptr<uint8_t>(static_cast<int>(y));
        for (size_t x = 0; x < cols; ++x) dst[x * b] = harden(src[x]);
    }
}
