// SPDX-License-Identifier: GPL-3.0-or-later
// The codec module's rooms, a file per format: each holds its format's one
// decode and hears its library's messages for the log. Only the codec
// modules' own files include this; the graphics layer reaches them through
// codecs.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SoftluneTiffLimits;
struct SoftluneTiffRefusal;

namespace cv {
class Mat;
}
struct SoftluneSizeLimits;
struct SoftluneSizeRefusal;

// A library's message kept for the log: the first few of a decode in words
// (a broken file can warn once per block), then one line saying more follow.
void keepCodecMessage(std::vector<std::string>* messages, const char* library, const char* text);

// codecs_jpeg.cpp: libjpeg, called by us, its error manager ours.
bool isJpegBytes(const std::vector<uint8_t>& bytes);
// The picture imdecode gave with IMREAD_UNCHANGED (the bytes padded past
// their end by the caller, as its reader needs), or empty where libjpeg
// fails; damaged when libjpeg warned of corrupt data on the way. A frame over
// limits, as libjpeg reads it, is refused before anything is allocated for
// it: refused gets its size. libjpeg's own memory is bounded by what the
// picture's size needs.
void decodeJpeg(const std::vector<uint8_t>& bytes, const SoftluneSizeLimits& limits, cv::Mat* decoded, bool* damaged,
                SoftluneSizeRefusal* refused, std::vector<std::string>* messages);
// The bytes imencode wrote for a grey or blue-first 8-bit picture; quality
// below 0 for its default (95).
bool encodeJpeg(const cv::Mat& image, int quality, std::vector<uint8_t>* bytes);

// codecs_webp.cpp: libwebp.
bool isWebpBytes(const std::vector<uint8_t>& bytes);
// The picture imdecode gave (blue first, with alpha when the header says so),
// or empty where libwebp's one-shot decoder fails.
void decodeWebp(const std::vector<uint8_t>& bytes, cv::Mat* decoded);
// A file cut short or broken, decoded as far as the incremental decoder gets
// (the rows not reached grey); false when not one row could be.
bool decodeDamagedWebp(const std::vector<uint8_t>& bytes, cv::Mat* decoded);

// codecs_tiff.cpp: libtiff, called by us (codecs.h says what it gives).
void decodeTiff(const std::vector<uint8_t>* bytes, const char* path, const SoftluneTiffLimits& limits, cv::Mat* decoded,
                bool* damaged, SoftluneTiffRefusal* refusal, std::vector<std::string>* messages);
