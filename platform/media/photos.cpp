// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/photos.h"

#include "platform/foundation/dispatch.h"
#include "platform/foundation/file_read.h"
#include "platform/foundation/log.h"

#include <algorithm>
#include <limits>

void PHPhotoLibrary::requestAuthorization(std::function<void(PHAuthorizationStatus)> handler) {
    // An empty handler returns before anything is queued.
    if (!handler) return;
    // The status is known at once, yet the handler is queued on the main queue rather than called
    // here.
    dispatch_async(dispatch_get_main_queue(), [handler] { handler(authorizationStatus()); });
}

namespace {

// The first signature that matches decides, checked in this order; at() tests the length first, so
// data too short for every signature, or empty, gives public.data.
std::string typeIdentifier(const std::vector<uint8_t>& b) {
    auto at = [&](size_t i, const char* sig, size_t n) {
        return b.size() >= i + n && std::equal(sig, sig + n, b.begin() + i);
    };
    if (at(0, "\xFF\xD8\xFF", 3)) return "public.jpeg";
    if (at(0, "\x89PNG", 4)) return "public.png";
    if (at(4, "ftyp", 4)) return "public.heic";
    if (at(0, "RIFF", 4) && at(8, "WEBP", 4)) return "org.webmproject.webp";
    if (at(0, "II", 2) || at(0, "MM", 2)) return "public.tiff";
    return "public.data";
}

}   // namespace

void PHImageManager::requestImageDataForAsset(const PHAssetPtr& asset, const PHImageRequestOptions& options,
                                              DataHandler handler) {
    if (!handler) return;
    // Bytes kept in the asset win over its file; a null asset leaves data null, and the handler is
    // still called.
    CFDataRef data = asset ? asset->data() : nullptr;
    if (asset && !data) {
        // Only a plain file: a FIFO or a device would never end.
        if (auto bytes = readRegularFileBytes(asset->filePath(), std::numeric_limits<size_t>::max(), 0))
            data = std::make_shared<std::vector<uint8_t>>(std::move(*bytes));
        else
            NSLog("cannot read the asset %@", asset->filePath());
    }
    std::string uti = data ? typeIdentifier(*data) : std::string();
    if (options.isSynchronous()) {
        // Orientation is always 1 here, the EXIF number of an unrotated picture.
        handler(data, uti, 1);
        return;
    }
    // data and uti are captured by copy, so the handler still has them after this call returns.
    dispatch_async(dispatch_get_main_queue(), [handler, data, uti] { handler(data, uti, 1); });
}
