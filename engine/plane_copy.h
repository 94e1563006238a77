// SPDX-License-Identifier: GPL-3.0-or-later
// The private copy of a plane that every kernel reads from, and the kernels'
// shared constants.
#pragma once

#include "platform/graphics/pixel_memory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

// pi as the kernels take it, in single precision.
inline constexpr float kKernelPi = 3.141592f;

// A copy of size bytes with padding zero bytes after it, or null when it cannot be allocated.
inline std::unique_ptr<uint8_t[]> copyPlane(const uint8_t* plane, size_t size, size_t padding = 0) {
    std::unique_ptr<uint8_t[]> copy = newUninitialisedPixelBytes(size + padding);
    if (!copy) return copy;
    std::memcpy(copy.get(), plane, size);
    std::memset(copy.get() + size, 0, padding);
    return copy;
}

inline size_t planeSize(int32_t width, int32_t height) {
    return static_cast<size_t>(width) * static_cast<size_t>(height);
}
