// SPDX-License-Identifier: GPL-3.0-or-later
// Crafted photo files for the tests of the loader's limits: real files made
// with OpenCV (or by hand, for TIFF) whose headers then claim other sizes.
#pragma once

#include "support/test_support.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// A photo with something to blur: stripes and a gradient.
inline cv::Mat stripesPhoto(int width, int height) {
    cv::Mat m(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) m.at<cv::Vec3b>(y, x) = cv::Vec3b((x / 3) % 2 * 200 + 20, y * 255 / height, 90);
    return m;
}

// A file broken part-way: 64 bytes from at (a fraction of its length)
// changed, the length kept.
inline std::string brokenAt(std::string bytes, double at) {
    const size_t from = static_cast<size_t>(static_cast<double>(bytes.size()) * at);
    for (size_t k = from; k < from + 64 && k < bytes.size(); ++k) bytes[k] = static_cast<char>(bytes[k] ^ 0x5A);
    return bytes;
}

inline void putBe32(std::string& bytes, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(v >> (24 - 8 * k));
}

// A real PNG whose header claims another size; the header is all that is read.
inline std::string pngClaiming(const TempDir& dir, const char* name, uint32_t width, uint32_t height) {
    cv::imwrite(dir.file(name), cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(90)));
    std::string bytes = readWholeFile(dir.file(name));
    putBe32(bytes, 16, width);
    putBe32(bytes, 20, height);
    dir.write(name, bytes);
    return dir.file(name);
}

// The first start-of-frame of a JPEG made to claim another size.
inline std::string jpegClaiming(const TempDir& dir, const char* name, uint16_t width, uint16_t height) {
    cv::imwrite(dir.file(name), cv::Mat(8, 8, CV_8UC3, cv::Scalar::all(90)));
    std::string bytes = readWholeFile(dir.file(name));
    size_t sof = bytes.find("\xFF\xC0");
    EXPECT_NE(sof, std::string::npos);
    bytes[sof + 5] = static_cast<char>(height >> 8), bytes[sof + 6] = static_cast<char>(height);
    bytes[sof + 7] = static_cast<char>(width >> 8), bytes[sof + 8] = static_cast<char>(width);
    dir.write(name, bytes);
    return dir.file(name);
}

// A JPEG claiming width x height with junk before its frame header's marker,
// which libjpeg skips (a stray byte, or fill bytes 0xFF).
inline std::string jpegWithJunkBeforeFrame(const TempDir& dir, const char* name, const std::string& junk,
                                           uint16_t width, uint16_t height) {
    std::string bytes = readWholeFile(jpegClaiming(dir, name, width, height));
    bytes.insert(bytes.find("\xFF\xC0"), junk);
    dir.write(name, bytes);
    return dir.file(name);
}

// A valid JPEG of a small photo, progressive when asked: the file the
// crafted ones below start from.
inline std::string jpegOf(int width, int height, bool progressive = false) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(
        cv::imencode(".jpg", stripesPhoto(width, height), bytes, {cv::IMWRITE_JPEG_PROGRESSIVE, progressive ? 1 : 0}));
    return std::string(bytes.begin(), bytes.end());
}

// Where a JPEG's frame header (baseline or progressive) starts, and the
// whole segment, marker and length included.
inline size_t jpegFrameAt(const std::string& jpeg) {
    const size_t at = std::min(jpeg.find("\xFF\xC0"), jpeg.find("\xFF\xC2"));
    EXPECT_NE(at, std::string::npos);
    return at;
}
inline std::string jpegFrame(const std::string& jpeg) {
    const size_t at = jpegFrameAt(jpeg);
    const size_t length = (static_cast<uint8_t>(jpeg[at + 2]) << 8) | static_cast<uint8_t>(jpeg[at + 3]);
    return jpeg.substr(at, 2 + length);
}
inline std::string jpegFrameClaiming(std::string frame, uint16_t width, uint16_t height) {
    frame[5] = static_cast<char>(height >> 8), frame[6] = static_cast<char>(height);
    frame[7] = static_cast<char>(width >> 8), frame[8] = static_cast<char>(width);
    return frame;
}

// The ways a JPEG may name a second size beside its frame's: a second frame
// header after the first, or between the scans of a progressive file; a
// height of 0 with a DNL segment after the scan giving it; a frame header
// inside a comment, before the real one.
enum class JpegSecondSize { frameAfterFrame, frameBetweenScans, heightFromDnl, frameInComment };
inline std::string jpegWithSecondSize(JpegSecondSize how, uint16_t width, uint16_t height) {
    const bool progressive = how == JpegSecondSize::frameBetweenScans;
    std::string bytes = jpegOf(64, 48, progressive);
    const std::string frame = jpegFrame(bytes), claiming = jpegFrameClaiming(frame, width, height);
    const size_t frameAt = jpegFrameAt(bytes);
    switch (how) {
    case JpegSecondSize::frameAfterFrame: bytes.insert(frameAt + frame.size(), claiming); break;
    case JpegSecondSize::frameBetweenScans: {
        const size_t secondScan = bytes.find("\xFF\xDA", bytes.find("\xFF\xDA") + 2);
        EXPECT_NE(secondScan, std::string::npos);
        bytes.insert(secondScan, claiming);
        break;
    }
    case JpegSecondSize::heightFromDnl: {
        bytes.replace(frameAt, frame.size(), jpegFrameClaiming(frame, 64, 0));
        const std::string dnl = {'\xFF', '\xDC', 0, 4, static_cast<char>(height >> 8), static_cast<char>(height)};
        bytes.insert(bytes.rfind("\xFF\xD9"), dnl);
        break;
    }
    case JpegSecondSize::frameInComment: {
        const size_t length = claiming.size() + 2;
        bytes.insert(frameAt,
                     std::string{'\xFF', '\xFE', static_cast<char>(length >> 8), static_cast<char>(length)} + claiming);
        break;
    }
    }
    return bytes;
}

inline void putLe(std::string& bytes, size_t at, uint64_t v, size_t n) {
    for (size_t k = 0; k < n; ++k) bytes[at + k] = static_cast<char>(v >> (8 * k));
}

// A little-endian TIFF, classic or big, of one uncompressed strip of grey (or
// RGB) pixels whose ImageWidth and ImageLength are stored as sizeType; only
// the pixels of the first width x height rows that fit in pixelBytes are there.
inline std::string tiffWithSizesAs(uint16_t sizeType, uint64_t width, uint64_t height, bool big, int samples,
                                   size_t pixelBytes) {
    struct Entry {
        uint16_t tag, type;
        uint64_t value;
    };
    const size_t typeBytes = sizeType == 1 || sizeType == 6   ? 1
                             : sizeType == 3 || sizeType == 8 ? 2
                             : sizeType >= 16                 ? 8
                                                              : 4;
    const uint16_t offsetType = big ? 16 : 4;
    const size_t header = big ? 16 : 8, countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, fieldBytes = big ? 8 : 4;
    const size_t entries = 9;
    const size_t pixelsAt = header + countBytes + entries * entryBytes + fieldBytes + 8;
    const Entry kEntries[entries] = {
        {256, sizeType, width},
        {257, sizeType, height},
        {258, 3, 8},
        {259, 3, 1},
        {262, 3, samples == 1 ? 1u : 2u},
        {273, offsetType, pixelsAt},
        {277, 3, static_cast<uint64_t>(samples)},
        {278, 4, std::min<uint64_t>(height, 0xFFFFFFFF)},
        {279, offsetType, width * height * samples},
    };
    std::string bytes(pixelsAt + pixelBytes, '\0');
    bytes.replace(0, 4, big ? "II+\0" : "II*\0", 4);
    if (big) {
        putLe(bytes, 4, 8, 2);
        putLe(bytes, 8, header, 8);
    } else {
        putLe(bytes, 4, header, 4);
    }
    putLe(bytes, header, entries, countBytes);
    for (size_t i = 0; i < entries; ++i) {
        const Entry& e = kEntries[i];
        const size_t at = header + countBytes + i * entryBytes;
        putLe(bytes, at, e.tag, 2);
        putLe(bytes, at + 2, e.type, 2);
        putLe(bytes, at + 4, 1, big ? 8 : 4);
        const size_t n = e.type == sizeType && (e.tag == 256 || e.tag == 257) ? typeBytes
                         : e.type == 3                                        ? 2
                         : e.type == 16                                       ? 8
                                                                              : 4;
        putLe(bytes, at + entryBytes - fieldBytes, e.value, n);
    }
    for (size_t i = 0; i < pixelBytes; ++i) bytes[pixelsAt + i] = static_cast<char>(i * 7);
    return bytes;
}

// An extended WebP: a canvas of 8 x 8 announced, and a frame whose header
// claims width x height.
inline std::string webpWithFrameClaiming(const TempDir& dir, uint16_t width, uint16_t height) {
    cv::imwrite(dir.file("frame.webp"), cv::Mat(8, 8, CV_8UC3, cv::Scalar::all(90)), {cv::IMWRITE_WEBP_QUALITY, 90});
    std::string simple = readWholeFile(dir.file("frame.webp"));
    EXPECT_EQ(simple.substr(12, 4), "VP8 ");
    std::string frame = simple.substr(12);
    putLe(frame, 14, width, 2);
    putLe(frame, 16, height, 2);
    std::string vp8x("VP8X\x0A\0\0\0\0\0\0\0\x07\0\0\x07\0\0", 18);
    std::string bytes = "RIFF0000WEBP" + vp8x + frame;
    putLe(bytes, 4, bytes.size() - 8, 4);
    return bytes;
}

// The portrait-matte fixture with the matte's header (its ispe box, the
// second one) made to claim width x height; its coded picture stays 256 x 256.
inline std::string heicWithMatteClaiming(uint32_t width, uint32_t height) {
    std::string bytes = readWholeFile(testDataPath("fixtures/portrait/astronaut-matte.heic"));
    const size_t first = bytes.find("ispe"), second = bytes.find("ispe", first + 4);
    EXPECT_NE(second, std::string::npos);
    putBe32(bytes, second + 8, width);
    putBe32(bytes, second + 12, height);
    return bytes;
}

// A little-endian grey TIFF of width x height pixels in tiles of tile x tile,
// one tile's pixels present.
inline std::string tiledTiff(uint32_t width, uint32_t height, uint32_t tile) {
    const uint32_t kEntries[][3] = {
        {256, 4, width}, {257, 4, height}, {258, 3, 8},    {259, 3, 1}, {262, 3, 1},
        {277, 3, 1},     {322, 4, tile},   {323, 4, tile}, {324, 4, 0}, {325, 4, tile * tile},
    };
    const size_t entries = sizeof kEntries / sizeof kEntries[0];
    const size_t pixelsAt = 8 + 2 + entries * 12 + 4, pixelBytes = std::min<size_t>(size_t{tile} * tile, 4096);
    std::string bytes(pixelsAt + pixelBytes, '\0');
    bytes.replace(0, 4, "II*\0", 4);
    putLe(bytes, 4, 8, 4);
    putLe(bytes, 8, entries, 2);
    for (size_t i = 0; i < entries; ++i) {
        const size_t at = 10 + i * 12;
        putLe(bytes, at, kEntries[i][0], 2);
        putLe(bytes, at + 2, kEntries[i][1], 2);
        putLe(bytes, at + 4, 1, 4);
        putLe(bytes, at + 8, kEntries[i][0] == 324 ? pixelsAt : kEntries[i][2], kEntries[i][1] == 3 ? 2 : 4);
    }
    for (size_t i = 0; i < pixelBytes; ++i) bytes[pixelsAt + i] = static_cast<char>(i * 5);
    return bytes;
}
