// SPDX-License-Identifier: GPL-3.0-or-later
// PNG files written by hand, chunk by chunk, for every kind of PNG the
// encoders at hand do not write (a palette, a transparent colour, fewer than
// 8 bits, interlaced) and for chunks that lie: each chunk's bytes and
// checksum are the test's to choose. The pixel data goes in stored deflate
// blocks, so no compressor is needed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace crafted_png {

inline uint32_t crc32Of(const std::string& bytes, size_t from = 0) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = from; i < bytes.size(); ++i) {
        crc ^= static_cast<uint8_t>(bytes[i]);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void appendBe32(std::string& out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out += static_cast<char>(v >> (24 - 8 * k));
}

// One chunk: its length, type, data and checksum (the right one unless
// another is given).
inline std::string chunk(const std::string& type, const std::string& data) {
    std::string body = type + data, out;
    appendBe32(out, static_cast<uint32_t>(data.size()));
    out += body;
    appendBe32(out, crc32Of(body));
    return out;
}
inline std::string chunkWithChecksum(const std::string& type, const std::string& data, uint32_t checksum) {
    std::string out;
    appendBe32(out, static_cast<uint32_t>(data.size()));
    out += type + data;
    appendBe32(out, checksum);
    return out;
}

// A chunk header claiming length bytes, followed by only the data given.
inline std::string chunkClaiming(const std::string& type, uint32_t length, const std::string& data) {
    std::string out;
    appendBe32(out, length);
    return out + type + data;
}

// A zlib stream of stored blocks.
inline std::string storedZlib(const std::string& raw) {
    std::string out = "\x78\x01";
    size_t at = 0;
    do {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        const bool last = at + n == raw.size();
        out += static_cast<char>(last ? 1 : 0);
        out += static_cast<char>(n & 0xFF);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(~n & 0xFF);
        out += static_cast<char>((~n >> 8) & 0xFF);
        out.append(raw, at, n);
        at += n;
    } while (at < raw.size());
    uint32_t a = 1, b = 0;
    for (char c : raw) {
        a = (a + static_cast<uint8_t>(c)) % 65521;
        b = (b + a) % 65521;
    }
    appendBe32(out, (b << 16) | a);
    return out;
}

// 1 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA.
struct Kind {
    Kind(int depth, int colour, bool interlaced = false, std::string transparency = {})
        : depth(depth), colour(colour), interlaced(interlaced), transparency(std::move(transparency)) {}
    int depth, colour;
    bool interlaced;
    std::string transparency;   // the tRNS chunk's data, if any
};

inline int samplesOf(int colour) {
    switch (colour) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

// A sample that varies over the picture and runs through the depth's range.
inline uint32_t sampleAt(const Kind& kind, uint32_t x, uint32_t y, int channel) {
    const uint32_t top = kind.colour == 3 ? 15 : (1u << kind.depth) - 1;
    const uint32_t v = x * 2654435761u + y * 40503u + static_cast<uint32_t>(channel) * 977u;
    return (v >> 7) % (top + 1);
}

// The filtered rows (filter 0) of one picture or one interlace pass.
inline std::string rowsOf(const Kind& kind, uint32_t x0, uint32_t dx, uint32_t y0, uint32_t dy, uint32_t width,
                          uint32_t height) {
    std::string raw;
    const int samples = samplesOf(kind.colour);
    for (uint32_t y = y0; y < height; y += dy) {
        if (x0 >= width) break;
        raw += '\0';
        uint32_t bits = 0, filled = 0;
        for (uint32_t x = x0; x < width; x += dx)
            for (int c = 0; c < samples; ++c) {
                const uint32_t v = sampleAt(kind, x, y, c);
                if (kind.depth == 16) {
                    raw += static_cast<char>(v >> 8);
                    raw += static_cast<char>(v & 0xFF);
                } else if (kind.depth == 8) {
                    raw += static_cast<char>(v);
                } else {
                    bits = (bits << kind.depth) | v;
                    filled += kind.depth;
                    if (filled == 8) raw += static_cast<char>(bits), bits = 0, filled = 0;
                }
            }
        if (filled) raw += static_cast<char>(bits << (8 - filled));
    }
    return raw;
}

// The IDAT data of the picture, Adam7's seven passes when interlaced.
inline std::string pixelData(const Kind& kind, uint32_t width, uint32_t height) {
    if (!kind.interlaced) return rowsOf(kind, 0, 1, 0, 1, width, height);
    const uint32_t pass[7][4] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                 {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};
    std::string raw;
    for (const auto& p : pass) raw += rowsOf(kind, p[0], p[1], p[2], p[3], width, height);
    return raw;
}

inline std::string ihdr(const Kind& kind, uint32_t width, uint32_t height) {
    std::string data;
    appendBe32(data, width);
    appendBe32(data, height);
    data += static_cast<char>(kind.depth);
    data += static_cast<char>(kind.colour);
    data += '\0';
    data += '\0';
    data += static_cast<char>(kind.interlaced ? 1 : 0);
    return chunk("IHDR", data);
}

// A whole PNG of the kind; before goes between the header (and palette) and
// the pixels, after between the pixels and the end.
inline std::string png(const Kind& kind, uint32_t width, uint32_t height, const std::string& before = {},
                       const std::string& after = {}) {
    std::string out = std::string("\x89PNG\r\n\x1A\n", 8) + ihdr(kind, width, height);
    if (kind.colour == 3) {
        std::string palette;
        for (int i = 0; i < 16; ++i) {
            palette += static_cast<char>(i * 17);
            palette += static_cast<char>(255 - i * 13);
            palette += static_cast<char>((i * 89) & 0xFF);
        }
        out += chunk("PLTE", palette);
    }
    if (!kind.transparency.empty()) out += chunk("tRNS", kind.transparency);
    out += before;
    out += chunk("IDAT", storedZlib(pixelData(kind, width, height)));
    out += after;
    return out + chunk("IEND", "");
}

}   // namespace crafted_png
