// SPDX-License-Identifier: GPL-3.0-or-later
// WebP in the codec module: libwebp's one-shot decoder for a whole file, as
// imgcodecs called it, and its incremental one for a file cut short or broken.
#include "platform/graphics/codecs_formats.h"

#include <opencv2/core.hpp>
#include <webp/decode.h>

#include <algorithm>
#include <cstring>

namespace {

struct WebPIncremental {
    WebPIDecoder* decoder = nullptr;
    ~WebPIncremental() {
        if (decoder) WebPIDelete(decoder);
    }
};

// imgcodecs read the features from the first 32 bytes alone: alpha is what
// that header says (a VP8X flag, a lossless header's bit), not what chunks
// further on hold.
constexpr size_t kHeaderBytes = 32;

}   // namespace

bool isWebpBytes(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
           std::memcmp(bytes.data() + 8, "WEBP", 4) == 0;
}

void decodeWebp(const std::vector<uint8_t>& bytes, cv::Mat* decoded) {
    WebPBitstreamFeatures features;
    if (bytes.size() < kHeaderBytes || WebPGetFeatures(bytes.data(), kHeaderBytes, &features) != VP8_STATUS_OK ||
        features.has_animation || features.width <= 0 || features.height <= 0)
        return;
    cv::Mat out(features.height, features.width, features.has_alpha ? CV_8UC4 : CV_8UC3);
    const size_t size = out.step * static_cast<size_t>(out.rows);
    const int stride = static_cast<int>(out.step);
    uint8_t* const got = features.has_alpha ? WebPDecodeBGRAInto(bytes.data(), bytes.size(), out.data, size, stride)
                                            : WebPDecodeBGRInto(bytes.data(), bytes.size(), out.data, size, stride);
    if (got == out.data) *decoded = out;
}

// libwebp's one-shot decoder gives nothing for a file cut short or broken;
// the incremental one keeps the rows it got to before the end or the error.
// The layout is imdecode's: blue first, with alpha when the file has it.
bool decodeDamagedWebp(const std::vector<uint8_t>& bytes, cv::Mat* decoded) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK || features.has_animation ||
        features.width <= 0 || features.height <= 0)
        return false;
    const int channels = features.has_alpha ? 4 : 3;
    cv::Mat out(features.height, features.width, CV_8UC(channels));
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return false;
    config.output.colorspace = channels == 4 ? MODE_BGRA : MODE_BGR;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out.data;
    config.output.u.RGBA.stride = static_cast<int>(out.step);
    config.output.u.RGBA.size = out.step * static_cast<size_t>(out.rows);
    WebPIncremental incremental;
    incremental.decoder = WebPIDecode(nullptr, 0, &config);
    if (!incremental.decoder) return false;
    // The bytes go in a piece at a time: the lossless decoder, given a broken
    // file whole, gives back no row at its error, while the rows it emitted
    // for the pieces before stand.
    constexpr size_t kPiece = 16 << 10;
    int rows = 0;
    for (size_t given = 0; given < bytes.size();) {
        given = std::min(bytes.size(), given + kPiece);
        const VP8StatusCode status = WebPIUpdate(incremental.decoder, bytes.data(), given);
        int reached = 0;
        if (WebPIDecGetRGB(incremental.decoder, &reached, nullptr, nullptr, nullptr)) rows = std::max(rows, reached);
        if (status != VP8_STATUS_OK && status != VP8_STATUS_SUSPENDED) break;
    }
    if (rows <= 0) return false;
    rows = std::min(rows, out.rows);
    // Below the rows decoded the picture is grey, as in a JPEG cut short.
    out.rowRange(rows, out.rows).setTo(cv::Scalar(128, 128, 128, 255));
    *decoded = out;
    return true;
}
