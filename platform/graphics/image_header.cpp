// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/graphics/image_header.h"

#include "platform/foundation/file_read.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

// Reads exactly n bytes at offset; false when the file is shorter.
bool readAt(int fd, uint64_t offset, void* out, size_t n) {
    auto* p = static_cast<unsigned char*>(out);
    while (n > 0) {
        ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
        if (got <= 0) return false;
        p += got;
        offset += static_cast<uint64_t>(got);
        n -= static_cast<size_t>(got);
    }
    return true;
}

uint32_t be16(const unsigned char* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t be32(const unsigned char* p) { return (be16(p) << 16) | be16(p + 2); }
uint32_t le16(const unsigned char* p) { return (uint32_t{p[1]} << 8) | p[0]; }
uint32_t le24(const unsigned char* p) { return le16(p) | (uint32_t{p[2]} << 16); }
uint32_t le32(const unsigned char* p) { return le16(p) | (le16(p + 2) << 16); }

std::optional<PixelSize> pngSize(int fd) {
    unsigned char h[24];
    if (!readAt(fd, 0, h, sizeof h) || std::memcmp(h + 12, "IHDR", 4) != 0) return std::nullopt;
    return PixelSize{be32(h + 16), be32(h + 20)};
}

// Walks the marker segments up to the first start-of-frame.
std::optional<PixelSize> jpegSize(int fd) {
    uint64_t at = 2;
    for (int segments = 0; segments < 100000; ++segments) {
        unsigned char m[2];
        if (!readAt(fd, at, m, 2)) return std::nullopt;
        if (m[0] != 0xFF) return std::nullopt;
        if (m[1] == 0xFF) { ++at; continue; }   // fill byte
        at += 2;
        const unsigned marker = m[1];
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;   // no length
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;   // image data before any frame
        unsigned char len[2];
        if (!readAt(fd, at, len, 2) || be16(len) < 2) return std::nullopt;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            unsigned char f[5];
            if (!readAt(fd, at + 2, f, sizeof f)) return std::nullopt;
            return PixelSize{be16(f + 3), be16(f + 1)};
        }
        at += be16(len);
    }
    return std::nullopt;
}

std::optional<PixelSize> webpSize(int fd) {
    unsigned char h[30];
    if (!readAt(fd, 0, h, sizeof h)) return std::nullopt;
    if (std::memcmp(h + 12, "VP8X", 4) == 0) return PixelSize{le24(h + 24) + 1u, le24(h + 27) + 1u};
    if (std::memcmp(h + 12, "VP8L", 4) == 0) {
        const uint32_t bits = le32(h + 21);
        return PixelSize{(bits & 0x3FFF) + 1u, ((bits >> 14) & 0x3FFF) + 1u};
    }
    if (std::memcmp(h + 12, "VP8 ", 4) == 0) return PixelSize{le16(h + 26) & 0x3FFF, le16(h + 28) & 0x3FFF};
    return std::nullopt;
}

// The first directory's ImageWidth and ImageLength, classic or big TIFF.
std::optional<PixelSize> tiffSize(int fd) {
    unsigned char h[16];
    if (!readAt(fd, 0, h, sizeof h)) return std::nullopt;
    const bool little = h[0] == 'I';
    auto u16 = [little](const unsigned char* p) { return little ? le16(p) : be16(p); };
    auto u32 = [little](const unsigned char* p) { return little ? le32(p) : be32(p); };
    auto u64 = [&](const unsigned char* p) {
        return little ? (uint64_t{u32(p + 4)} << 32) | u32(p) : (uint64_t{u32(p)} << 32) | u32(p + 4);
    };
    const bool big = u16(h + 2) == 43;
    uint64_t dir = big ? u64(h + 8) : u32(h + 4);
    unsigned char countBytes[8];
    if (!readAt(fd, dir, countBytes, big ? 8 : 2)) return std::nullopt;
    const uint64_t count = big ? u64(countBytes) : u16(countBytes);
    const size_t entrySize = big ? 20 : 12;
    PixelSize size;
    for (uint64_t k = 0; k < count && k < 4096; ++k) {
        unsigned char e[20];
        if (!readAt(fd, dir + (big ? 8 : 2) + k * entrySize, e, entrySize)) return std::nullopt;
        const uint32_t tag = u16(e), type = u16(e + 2);
        const unsigned char* value = e + (big ? 12 : 8);
        const uint64_t v = type == 3 ? u16(value) : type == 4 ? u32(value) : type == 16 ? u64(value) : 0;
        if (tag == 256) size.width = v;
        if (tag == 257) size.height = v;
    }
    if (size.width == 0 || size.height == 0) return std::nullopt;
    return size;
}

struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::optional<PixelSize> photoPixelSizeFromHeader(const std::string& path) {
    FileDescriptor f{openRegularFile(path)};
    if (f.fd < 0) return std::nullopt;
    unsigned char head[12] = {};
    if (!readAt(f.fd, 0, head, sizeof head)) return std::nullopt;
    if (std::memcmp(head, "\x89PNG\r\n\x1A\n", 8) == 0) return pngSize(f.fd);
    if (std::memcmp(head, "\xFF\xD8\xFF", 3) == 0) return jpegSize(f.fd);
    if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0) return webpSize(f.fd);
    if (std::memcmp(head, "II", 2) == 0 || std::memcmp(head, "MM", 2) == 0) return tiffSize(f.fd);
    return std::nullopt;
}

bool photoFileEndsWhole(const std::string& path) {
    FileDescriptor f{openRegularFile(path)};
    if (f.fd < 0) return true;
    unsigned char head[8] = {};
    if (!readAt(f.fd, 0, head, sizeof head)) return true;
    const off_t end = ::lseek(f.fd, 0, SEEK_END);
    if (end < 0) return true;
    const uint64_t size = static_cast<uint64_t>(end);
    // Cameras and editors may append a few bytes after the end marker, so the
    // last kilobyte is searched.
    const uint64_t tail = std::min<uint64_t>(size, 1024);
    std::vector<unsigned char> last(tail);
    if (!readAt(f.fd, size - tail, last.data(), tail)) return false;
    auto contains = [&](const char* marker, size_t n) {
        const auto* m = reinterpret_cast<const unsigned char*>(marker);
        return std::search(last.begin(), last.end(), m, m + n) != last.end();
    };
    if (std::memcmp(head, "\xFF\xD8\xFF", 3) == 0) return contains("\xFF\xD9", 2);
    if (std::memcmp(head, "\x89PNG\r\n\x1A\n", 8) == 0) return contains("IEND", 4);
    return true;
}
