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

// Two size tags of the first directory (the one OpenCV decodes), classic or
// big TIFF, in any integer type libtiff takes for them, signed ones included;
// a value too long for its entry is read where it points. A tag given twice
// counts at its larger value. Nothing when either is missing or unreadable
// (libtiff refuses a negative size or one of another type).
std::optional<PixelSize> tiffSizeTags(const Bytes& b, uint32_t widthTag, uint32_t heightTag) {
    if (!b.has(0, 16)) return std::nullopt;
    const bool little = b.p[0] == 'I';
    auto u16 = [little](const uint8_t* p) { return little ? le16(p) : be16(p); };
    auto u32 = [little](const uint8_t* p) { return little ? le32(p) : be32(p); };
    auto u64 = [&](const uint8_t* p) {
        return little ? (uint64_t{u32(p + 4)} << 32) | u32(p) : (uint64_t{u32(p)} << 32) | u32(p + 4);
    };
    const uint32_t version = u16(b.p + 2);
    if (version != 42 && version != 43) return std::nullopt;
    const bool big = version == 43;
    const uint64_t dir = big ? u64(b.p + 8) : u32(b.p + 4);
    const size_t countSize = big ? 8 : 2, entrySize = big ? 20 : 12, fieldSize = big ? 8 : 4;
    if (!b.has(dir, countSize)) return std::nullopt;
    const uint64_t count = big ? u64(b.p + dir) : u16(b.p + dir);
    uint64_t width = 0, height = 0;
    bool sawWidth = false, sawHeight = false;
    for (uint64_t k = 0; k < count && k < 65536; ++k) {
        const uint64_t entryAt = dir + countSize + k * entrySize;
        if (!b.has(entryAt, entrySize)) return std::nullopt;
        const uint8_t* e = b.p + entryAt;
        const uint32_t tag = u16(e);
        if (tag != widthTag && tag != heightTag) continue;
        const uint32_t type = u16(e + 2);
        size_t bytes = 0;
        bool isSigned = false;
        switch (type) {
        case 1: bytes = 1; break;                    // BYTE
        case 6: bytes = 1, isSigned = true; break;   // SBYTE
        case 3: bytes = 2; break;                    // SHORT
        case 8: bytes = 2, isSigned = true; break;   // SSHORT
        case 4:
        case 13: bytes = 4; break;                   // LONG, IFD
        case 9: bytes = 4, isSigned = true; break;   // SLONG
        case 16:
        case 18: bytes = 8; break;                    // LONG8, IFD8
        case 17: bytes = 8, isSigned = true; break;   // SLONG8
        default: return std::nullopt;
        }
        const uint8_t* field = e + entrySize - fieldSize;
        const uint8_t* value = field;
        if (bytes > fieldSize) {
            const uint64_t at = u32(field);
            if (!b.has(at, bytes)) return std::nullopt;
            value = b.p + at;
        }
        const uint64_t v = bytes == 1 ? value[0] : bytes == 2 ? u16(value) : bytes == 4 ? u32(value) : u64(value);
        const uint64_t signBit = uint64_t{1} << (8 * bytes - 1);
        if (isSigned && (v & signBit)) return std::nullopt;
        (tag == widthTag ? sawWidth : sawHeight) = true;
        uint64_t& side = tag == widthTag ? width : height;
        side = std::max(side, v);
    }
    if (!sawWidth || !sawHeight) return std::nullopt;
    return PixelSize{width, height};
}

bool isTiff(const Bytes& b) { return b.is(0, "II", 2) || b.is(0, "MM", 2); }

}   // namespace

std::optional<PixelSize> photoPixelSizeFromHeader(const uint8_t* bytes, size_t size) {
    const Bytes b{bytes, bytes ? size : 0};
    if (b.is(0, "\x89PNG\r\n\x1A\n", 8)) return pngSize(b);
    if (b.is(0, "RIFF", 4) && b.is(8, "WEBP", 4)) return webpSize(b);
    if (isTiff(b)) return tiffSizeTags(b, 256, 257);   // ImageWidth, ImageLength
    return std::nullopt;
}

std::optional<PixelSize> photoTileSizeFromHeader(const uint8_t* bytes, size_t size) {
    const Bytes b{bytes, bytes ? size : 0};
    if (isTiff(b)) return tiffSizeTags(b, 322, 323);   // TileWidth, TileLength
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
