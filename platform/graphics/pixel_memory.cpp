// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/graphics/pixel_memory.h"

#include <opencv2/core.hpp>

#include <mutex>
#include <new>
#include <sys/mman.h>

namespace {

constexpr uintptr_t kHugePage = uintptr_t(2) << 20;

// OpenCV's own matrix allocator, with the advice after each allocation it
// makes itself (a matrix over the caller's data is left alone). The matrices
// keep the standard allocator as theirs, so it is the one that frees them.
class HugePageMatAllocator final : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step, cv::AccessFlag flags,
                           cv::UMatUsageFlags usage) const override {
        cv::UMatData* u = standard->allocate(dims, sizes, type, data0, step, flags, usage);
        if (u && !data0) adviseHugePages(u->data, u->size);
        return u;
    }
    bool allocate(cv::UMatData* u, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        return standard->allocate(u, flags, usage);
    }
    void deallocate(cv::UMatData* u) const override { standard->deallocate(u); }

private:
    cv::MatAllocator* standard = cv::Mat::getStdAllocator();
};

}   // namespace

void adviseHugePages(void* p, size_t n) {
    if (!p || n < 2 * kHugePage) return;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(kHugePage - 1);
    // Advice only: where the kernel has no huge pages the buffer works as it is.
    if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

std::shared_ptr<std::vector<uint8_t>> newPixelBytes(size_t n) {
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    bytes->reserve(n);
    adviseHugePages(bytes->data(), n);
    bytes->resize(n);
    return bytes;
}

std::unique_ptr<uint8_t[]> newUninitialisedPixelBytes(size_t n) {
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[n]);
    adviseHugePages(bytes.get(), n);
    return bytes;
}

void usePixelMemoryForMatrices() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Never freed: matrices in static storage may outlive any other owner.
        cv::Mat::setDefaultAllocator(new HugePageMatAllocator);
    });
}
