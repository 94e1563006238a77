// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/graphics/pixel_memory.h"

#include <cairo.h>
#include <opencv2/core.hpp>

#include <cstring>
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

// Freed large buffers, newest last. A few are enough for a view's drawing
// and its image changing hands every frame.
constexpr size_t kPooledFrom = size_t(8) << 20;
constexpr size_t kPoolBuffers = 2;
std::mutex poolMutex;
std::vector<std::vector<uint8_t>*>& pool() {
    static auto* p = new std::vector<std::vector<uint8_t>*>;   // never freed: owners may outlive statics
    return *p;
}

void giveBack(std::vector<uint8_t>* bytes) {
    {
        std::lock_guard<std::mutex> lock(poolMutex);
        auto& p = pool();
        if (p.size() < kPoolBuffers) {
            p.push_back(bytes);
            return;
        }
    }
    delete bytes;
}

// A pooled buffer of exactly n bytes, or null.
std::vector<uint8_t>* takeFromPool(size_t n) {
    std::lock_guard<std::mutex> lock(poolMutex);
    auto& p = pool();
    for (auto it = p.rbegin(); it != p.rend(); ++it)
        if ((*it)->size() == n) {
            std::vector<uint8_t>* bytes = *it;
            p.erase(std::next(it).base());
            return bytes;
        }
    return nullptr;
}

std::shared_ptr<std::vector<uint8_t>> pixelBytes(size_t n, bool zero) {
    if (n < kPooledFrom) {
        auto bytes = std::make_shared<std::vector<uint8_t>>();
        bytes->reserve(n);
        adviseHugePages(bytes->data(), n);
        bytes->resize(n);
        return bytes;
    }
    std::vector<uint8_t>* bytes = takeFromPool(n);
    if (bytes) {
        if (zero) std::memset(bytes->data(), 0, n);
    } else {
        bytes = new std::vector<uint8_t>;
        bytes->reserve(n);
        adviseHugePages(bytes->data(), n);
        bytes->resize(n);
    }
    return std::shared_ptr<std::vector<uint8_t>>(bytes, giveBack);
}

}   // namespace

void adviseHugePages(void* p, size_t n) {
    if (!p || n < 2 * kHugePage) return;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(kHugePage - 1);
    // Advice only: where the kernel has no huge pages the buffer works as it is.
    if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

std::shared_ptr<std::vector<uint8_t>> newPixelBytes(size_t n) { return pixelBytes(n, true); }
std::shared_ptr<std::vector<uint8_t>> newPixelBytesToOverwrite(size_t n) { return pixelBytes(n, false); }

cairo_surface_t* newPooledSurface(int width, int height, bool zeroed) {
    static const cairo_user_data_key_t kPooledBytes{};
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (stride <= 0 || height < 0) return nullptr;
    auto* bytes = new std::shared_ptr<std::vector<uint8_t>>(pixelBytes(static_cast<size_t>(stride) * height, zeroed));
    cairo_surface_t* s =
        cairo_image_surface_create_for_data((*bytes)->data(), CAIRO_FORMAT_ARGB32, width, height, stride);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(s, &kPooledBytes, bytes, [](void* b) {
            delete static_cast<std::shared_ptr<std::vector<uint8_t>>*>(b);
        }) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        delete bytes;
        return nullptr;
    }
    return s;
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
