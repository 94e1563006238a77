// SPDX-License-Identifier: GPL-3.0-or-later
// Planes for the kernel and driver tests: seeded noise, a channel of a real
// photo, and a plane with guard bytes around it.
#pragma once

#include "support/test_support.h"

#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

inline std::vector<uint8_t> noisePlane(int32_t width, int32_t height, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> plane(static_cast<size_t>(width) * height);
    for (uint8_t& v : plane) v = static_cast<uint8_t>(rng() & 0xff);
    return plane;
}

// One channel (0 red, 1 green, 2 blue) of a shared sample photo, or empty.
inline std::vector<uint8_t> photoPlane(const std::string& name, int channel, int32_t* width, int32_t* height) {
    cv::Mat bgr = cv::imread(testDataPath("samples/" + name), cv::IMREAD_COLOR);
    if (bgr.empty()) return {};
    *width = bgr.cols;
    *height = bgr.rows;
    std::vector<uint8_t> plane(static_cast<size_t>(bgr.cols) * bgr.rows);
    for (int y = 0; y < bgr.rows; ++y)
        for (int x = 0; x < bgr.cols; ++x)
            plane[static_cast<size_t>(y) * bgr.cols + x] = bgr.at<cv::Vec3b>(y, x)[2 - channel];
    return plane;
}

// A plane inside a buffer with guard bytes before and after it, so a kernel
// that writes outside its plane shows.
class GuardedPlane {
public:
    static constexpr size_t kGuard = 64;
    static constexpr uint8_t kGuardValue = 0xA5;
    explicit GuardedPlane(const std::vector<uint8_t>& plane) {
        buffer_.reserve(plane.size() + 2 * kGuard);
        buffer_.insert(buffer_.end(), kGuard, kGuardValue);
        buffer_.insert(buffer_.end(), plane.begin(), plane.end());
        buffer_.insert(buffer_.end(), kGuard, kGuardValue);
    }
    uint8_t* data() { return buffer_.data() + kGuard; }
    std::vector<uint8_t> plane() const {
        return std::vector<uint8_t>(buffer_.begin() + kGuard, buffer_.end() - kGuard);
    }
    bool guardsIntact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (buffer_[i] != kGuardValue || buffer_[buffer_.size() - 1 - i] != kGuardValue) return false;
        return true;
    }

private:
    std::vector<uint8_t> buffer_;
};

// Index and values of the first difference, for a readable failure.
inline std::string firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t width) {
    if (a.size() != b.size()) return "sizes differ";
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return "at (" + std::to_string(i % width) + ", " + std::to_string(i / width) +
                   "): " + std::to_string(a[i]) + " vs " + std::to_string(b[i]);
    return "";
}
