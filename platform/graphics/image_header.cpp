// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/graphics/image_header.h"

#include <algorithm>
#include <cstring>

namespace {

// The bytes of a file, read past their end as nothing.
struct Bytes {
    const uint8_t* p;
    size_t n;
    bool has(uint64_t at, uint64_t count) const { return at <= n && count <= n - at; }
    bool is(uint64_t at, const char* text, size_t count) const {
        return has(at, count) && std::memcmp(p + at, text, count) == 0;
    }
};

uint32_t be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t be32(const uint8_t* p) { return (be16(p) << 16) | be16(p + 2); }
uint32_t le16(const uint8_t* p) { return (uint32_t{p[1]} << 8) | p[0]; }
uint32_t le24(const uint8_t* p) { return le16(p) | (uint32_t{p[2]} << 16); }
uint32_t le32(const uint8_t* p) { return le16(p) | (le16(p + 2) << 16); }

std::optional<PixelSize> pngSize(const Bytes& b) {
    // libpng takes IHDR only as the first chunk.
    if (!b.has(0, 24) || !b.is(12, "IHDR", 4)) return std::nullopt;
    return PixelSize{be32(b.p + 16), be32(b.p + 20)};
}

// The canvas of an extended file and the size of its first frame: libwebp
// decodes the frame and refuses a canvas of another size, so the larger of
// the two is what it may allocate for.
std::optional<PixelSize> webpSize(const Bytes& b) {
    std::optional<PixelSize> canvas, frame;
    uint64_t at = 12;
    while (!frame && b.has(at, 8)) {
        const uint8_t* chunk = b.p + at;
        const uint64_t length = le32(chunk + 4);
        if (std::memcmp(chunk, "VP8X", 4) == 0 && at == 12) {
            if (!b.has(at + 8, 10)) break;
            canvas = PixelSize{le24(chunk + 12) + 1u, le24(chunk + 15) + 1u};
        } else if (std::memcmp(chunk, "VP8L", 4) == 0) {
            if (!b.has(at + 8, 5)) break;
            const uint32_t bits = le32(chunk + 9);
            frame = PixelSize{(bits & 0x3FFF) + 1u, ((bits >> 14) & 0x3FFF) + 1u};
        } else if (std::memcmp(chunk, "VP8 ", 4) == 0) {
            if (!b.has(at + 8, 10)) break;
            frame = PixelSize{le16(chunk + 14) & 0x3FFF, le16(chunk + 16) & 0x3FFF};
        } else if (!canvas) {
            break;   // a simple file starts with its frame
        }
        at += 8 + length + (length & 1);
    }
    if (!canvas) return frame;
    if (!frame) return canvas;
    return PixelSize{std::max(canvas->width, frame->width), std::max(canvas->height, frame->height)};
}

}   // namespace

std::optional<PixelSize> photoPixelSizeFromHeader(const uint8_t* bytes, size_t size) {
    const Bytes b{bytes, bytes ? size : 0};
    if (b.is(0, "\x89PNG\r\n\x1A\n", 8)) return pngSize(b);
    if (b.is(0, "RIFF", 4) && b.is(8, "WEBP", 4)) return webpSize(b);
    return std::nullopt;
}

bool photoBytesEndWhole(const uint8_t* bytes, size_t size) {
    const Bytes b{bytes, bytes ? size : 0};
    // Cameras and editors may append a few bytes after the end marker, so the
    // last kilobyte is searched.
    const size_t tail = std::min<size_t>(b.n, 1024);
    auto endsWith = [&](const char* marker, size_t n) {
        const auto* m = reinterpret_cast<const uint8_t*>(marker);
        return std::search(b.p + b.n - tail, b.p + b.n, m, m + n) != b.p + b.n;
    };
    if (b.is(0, "\xFF\xD8\xFF", 3)) return endsWith("\xFF\xD9", 2);
    if (b.is(0, "\x89PNG\r\n\x1A\n", 8)) return endsWith("IEND", 4);
    if (b.is(0, "RIFF", 4) && b.is(8, "WEBP", 4)) return b.has(8, le32(b.p + 4));
    return true;
}
