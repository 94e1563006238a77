#include "platform/graphics/pixel_memory.h"

#include <opencv2/core.hpp>

#include <mutex>
#include <new>
#include <sys/mman.h>

namespace {

constexpr uintptr_t kHugePage = uintptr_t(2) << 20;

// The matrix allocator OpenCV uses by default, with the advice after each
// allocation it makes itself (a matrix over the caller's data is left alone).
class HugePageMatAllocator final : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step, cv::AccessFlag,
                           cv::UMatUsageFlags) const override {
        size_t total = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0; --i) {
            if (step) {
                if (data0 && step[i] != cv::Mat::AUTO_STEP) {
                    CV_Assert(total <= step[i]);
                    total = step[i];
                } else {
                    step[i] = total;
                }
            }
            total *= static_cast<size_t>(sizes[i]);
        }
        uchar* data = static_cast<uchar*>(data0);
        if (!data) {
            data = static_cast<uchar*>(cv::fastMalloc(total));
            adviseHugePages(data, total);
        }
        cv::UMatData* u = new cv::UMatData(this);
        u->data = u->origdata = data;
        u->size = total;
        if (data0) u->flags |= cv::UMatData::USER_ALLOCATED;
        return u;
    }

    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }

    void deallocate(cv::UMatData* u) const override {
        if (!u) return;
        CV_Assert(u->urefcount == 0);
        CV_Assert(u->refcount == 0);
        if (!(u->flags & cv::UMatData::USER_ALLOCATED)) {
            cv::fastFree(u->origdata);
            u->origdata = nullptr;
        }
        delete u;
    }
};

}  // namespace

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
