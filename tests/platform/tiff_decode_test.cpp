// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/graphics/codecs.h"
#include "platform/graphics/image_header.h"
#include "platform/testing/log_capture.h"
#include "support/test_support.h"

#include <opencv2/imgcodecs.hpp>
#include <tiffio.h>

#include <cstring>
#include <functional>

namespace {

// One kind of TIFF, written by libtiff here: 37 x 23 pixels, in strips of 5
// rows or tiles of 16 x 16, so the last strip and the edge tiles are partial.
struct Kind {
    const char* name;
    // A bits of 0 marks the LogLuv kind, which is written by imwrite and not by writeKind.
    uint16_t bits, samples, photometric;
    uint16_t format = SAMPLEFORMAT_UINT;
    uint16_t compression = COMPRESSION_NONE;
    bool tiled = false, separate = false;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    // This is stored as the first EXTRASAMPLES entry; any further extra samples are marked
    // unspecified.
    uint16_t extra = EXTRASAMPLE_UNASSALPHA;   // for a sample past the colour ones
};

// 37 columns make three tiles across, the last 5 wide, and 23 rows make two tiles down, the last 7
// high. In strips, 23 rows give five strips, the last of 3 rows.
constexpr int kWidth = 37, kHeight = 23, kRowsPerStrip = 5, kTile = 16;

// A sample's value, the same for every kind of a depth: varied enough that
// a channel swapped or a row out of place shows.
double sampleAt(int x, int y, int c) { return ((x * 7 + y * 13 + c * 29) * 2654435761u >> 8) % 1000 / 999.0; }

// Writes sample i of a row at the kind's depth. Packed depths are ORed into a zeroed row, most
// significant bits first.
void putSample(std::vector<uint8_t>& row, int i, const Kind& k, double v) {
    if (k.bits == 1 || k.bits == 4) {
        const int levels = (1 << k.bits) - 1, perByte = 8 / k.bits;
        // Values are rounded to the nearest level. With 4 bits, sample 2 goes in the high nibble
        // of byte 1 (shift 4) and sample 3 in its low nibble (shift 0).
        const int value = static_cast<int>(v * levels + 0.5), shift = (perByte - 1 - i % perByte) * k.bits;
        row[i / perByte] |= static_cast<uint8_t>(value << shift);
    } else if (k.bits == 8) {
        // 8-bit samples are truncated, not rounded, so 1.0 gives 255.
        row[i] = static_cast<uint8_t>(v * 255);
    } else if (k.format == SAMPLEFORMAT_IEEEFP && k.bits == 32) {
        // Floating-point samples are copied in host byte order, at 4 bytes for 32 bits and 8 for
        // 64.
        const float f = static_cast<float>(v);
        std::memcpy(&row[size_t(i) * 4], &f, 4);
    } else if (k.format == SAMPLEFORMAT_IEEEFP) {
        std::memcpy(&row[size_t(i) * 8], &v, 8);
    } else {
        // The shift is done in 64 bits because shifting by 32 would overflow a 32-bit int. For
        // 32-bit samples the scale is 4294967295.
        const uint32_t value = static_cast<uint32_t>(v * static_cast<double>((uint64_t{1} << k.bits) - 1));
        if (k.bits == 16) {
            const uint16_t s = static_cast<uint16_t>(value);
            std::memcpy(&row[size_t(i) * 2], &s, 2);
        } else if (k.bits == 32) {
            std::memcpy(&row[size_t(i) * 4], &value, 4);
        } else {   // 12 bits, packed
            // A 12-bit sample starts at bit 12i and may cross bytes. Sample 1 fills the low nibble
            // of byte 1 and all of byte 2.
            const size_t bit = size_t(i) * 12;
            for (int b = 0; b < 12; ++b)
                if (value >> (11 - b) & 1) row[(bit + b) / 8] |= static_cast<uint8_t>(0x80 >> ((bit + b) % 8));
        }
    }
}

// The samples of one block (a strip or tile, of one plane when separate).
std::vector<uint8_t> block(const Kind& k, int x0, int y0, int w, int h, int plane) {
    // In separate planes each block holds one channel, and plane picks which channel sampleAt is
    // asked for.
    const int perPixel = k.separate ? 1 : k.samples;
    // Each row is padded to whole bytes. Bi-level 37 pixels take 5 bytes, and RGB 12 takes 1332
    // bits, rounded up to 167 bytes.
    const size_t rowBytes = (size_t(w) * perPixel * k.bits + 7) / 8;
    std::vector<uint8_t> bytes(rowBytes * h, 0);
    for (int y = 0; y < h; ++y) {
        // Each row starts zeroed because packed depths are ORed in, and each row begins on a byte
        // boundary.
        std::vector<uint8_t> row(rowBytes, 0);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < perPixel; ++c)
                putSample(row, x * perPixel + c, k, sampleAt(x0 + x, y0 + y, k.separate ? plane : c));
        std::memcpy(&bytes[rowBytes * y], row.data(), rowBytes);
    }
    return bytes;
}

std::string writeKind(const TempDir& dir, const Kind& k) {
    // Every call writes the same file name, so each kind replaces the previous file.
    const std::string path = dir.file("kind.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    // EXPECT is used because gtest's ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, k.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, k.samples);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, k.format);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, k.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, k.compression);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, k.orientation);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, k.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    const bool grey = k.photometric == PHOTOMETRIC_MINISBLACK || k.photometric == PHOTOMETRIC_MINISWHITE;
    // Grey and palette pictures have one colour sample and the rest three. Any samples beyond
    // these are extra: one for RGBA, two for grey of three samples.
    const int colour = grey ? 1 : k.photometric == PHOTOMETRIC_PALETTE ? 1 : 3;
    if (k.samples > colour) {
        std::vector<uint16_t> extra(k.samples - colour, EXTRASAMPLE_UNSPECIFIED);
        extra[0] = k.extra;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(extra.size()), extra.data());
    }
    if (k.photometric == PHOTOMETRIC_PALETTE) {
        // The palette has one entry per value, 16 for 4 bits and 256 for 8. The products wrap when
        // cast to 16 bits.
        std::vector<uint16_t> r(size_t{1} << k.bits), g(r.size()), b(r.size());
        for (size_t i = 0; i < r.size(); ++i)
            r[i] = static_cast<uint16_t>(i * 4099), g[i] = static_cast<uint16_t>(65535 - i * 257),
            b[i] = static_cast<uint16_t>(i * 31337);
        TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    if (k.compression == COMPRESSION_JPEG) {
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 90);
        // In RGB colour mode libtiff takes RGB samples and does the YCbCr conversion itself, so
        // block can supply RGB for a YCbCr kind.
        if (k.photometric == PHOTOMETRIC_YCBCR) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    const int planes = k.separate ? k.samples : 1;
    if (k.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, kTile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, kTile);
        for (int p = 0; p < planes; ++p)
            for (int y = 0; y < kHeight; y += kTile)
                for (int x = 0; x < kWidth; x += kTile) {
                    std::vector<uint8_t> b = block(k, x, y, kTile, kTile, p);
                    // libtiff numbers the tile from its corner and plane, six tiles per plane
                    // here.
                    const uint32_t tile = TIFFComputeTile(tif, x, y, 0, static_cast<uint16_t>(p));
                    EXPECT_GE(TIFFWriteEncodedTile(tif, tile, b.data(), static_cast<tmsize_t>(b.size())), 0);
                }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
        // Here that gives five strips.
        const int strips = (kHeight + kRowsPerStrip - 1) / kRowsPerStrip;
        for (int p = 0; p < planes; ++p)
            for (int s = 0; s < strips; ++s) {
                // The last strip holds 23 - 20 = 3 rows.
                const int rows = std::min(kRowsPerStrip, kHeight - s * kRowsPerStrip);
                std::vector<uint8_t> b = block(k, 0, s * kRowsPerStrip, kWidth, rows, p);
                // Separate-plane strips are numbered plane after plane, so strip s of plane p is p
                // times the strip count plus s.
                EXPECT_GE(TIFFWriteEncodedStrip(tif, static_cast<uint32_t>(p * strips + s), b.data(),
                                                static_cast<tmsize_t>(b.size())),
                          0);
            }
    }
    TIFFClose(tif);
    return path;
}

std::string logLuvFile(const TempDir& dir) {
    // The same samples as the other kinds, as a 3-channel float matrix, so imwrite chooses its own
    // TIFF layout.
    cv::Mat picture(kHeight, kWidth, CV_32FC3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c) picture.at<cv::Vec3f>(y, x)[c] = static_cast<float>(sampleAt(x, y, c));
    EXPECT_TRUE(cv::imwrite(dir.file("logluv.tif"), picture));
    return dir.file("logluv.tif");
}

struct Decoded {
    cv::Mat picture;
    bool damaged = false;
    SoftluneTiffRefusal refusal{};
    std::vector<std::string> messages;
};

// If no codec module is loaded, an empty Decoded comes back, and its empty picture then fails
// against any non-empty imgcodecs picture.
Decoded decodeWithModule(const std::vector<uint8_t>& bytes, const char* path) {
    const CodecEntryPoints* codecs = codecModule();
    Decoded d;
    if (!codecs) return d;
    // The test uses the same side and pixel limits as the kLargestPhotoSide and
    // kLargestPhotoPixels constants.
    const SoftluneTiffLimits limits{kLargestPhotoSide, kLargestPhotoPixels};
    codecs->decodeTiff(&bytes, path, &limits, &d.picture, &d.damaged, &d.refusal, &d.messages);
    return d;
}

// Equal as matrices: the same size, type and bytes, or both empty.
::testing::AssertionResult samePicture(const cv::Mat& ours, const cv::Mat& theirs) {
    // Both empty counts as equal. This is how the refused kinds pass: imgcodecs gives an empty
    // matrix, so ours must be empty too.
    if (ours.empty() || theirs.empty()) {
        if (ours.empty() == theirs.empty()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << (ours.empty() ? "ours is empty" : "imgcodecs' is empty");
    }
    if (ours.size() != theirs.size() || ours.type() != theirs.type())
        return ::testing::AssertionFailure()
               << "ours " << ours.cols << "x" << ours.rows << " type " << ours.type() << ", imgcodecs' " << theirs.cols
               << "x" << theirs.rows << " type " << theirs.type();
    // Rows are compared one at a time over cols times elemSize bytes, so any padding between rows
    // is never compared.
    for (int y = 0; y < ours.rows; ++y)
        if (std::memcmp(ours.ptr(y), theirs.ptr(y), ours.cols * ours.elemSize()) != 0)
            return ::testing::AssertionFailure() << "row " << y << " differs";
    return ::testing::AssertionSuccess();
}

}   // namespace

// Every kind of TIFF read decodes to the matrix imgcodecs made of it, from
// memory and from the file alike, and a kind it refused is refused.
TEST(TiffDecode, EachKindIsImgcodecsPictureByteForByte) {
    const Kind kKinds[] = {
        {"grey 8", 8, 1, PHOTOMETRIC_MINISBLACK},
        {"grey 8, LZW tiles", 8, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT, COMPRESSION_LZW, true},
        {"white-is-zero 8", 8, 1, PHOTOMETRIC_MINISWHITE},
        {"bi-level, PackBits", 1, 1, PHOTOMETRIC_MINISWHITE, SAMPLEFORMAT_UINT, COMPRESSION_PACKBITS},
        {"grey and alpha 8, deflate", 8, 2, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT, COMPRESSION_ADOBE_DEFLATE},
        {"RGB 8, PackBits", 8, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, COMPRESSION_PACKBITS},
        {"RGB 8, LZW tiles", 8, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, COMPRESSION_LZW, true},
        {"RGB 8, separate planes", 8, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, COMPRESSION_NONE, false, true},
        {"RGB 8, separate tiles", 8, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, COMPRESSION_LZW, true, true},
        {"RGBA 8, LZW", 8, 4, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, COMPRESSION_LZW},
        {"RGBA 8, premultiplied tiles", 8, 4, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, COMPRESSION_NONE, true, false,
         ORIENTATION_TOPLEFT, EXTRASAMPLE_ASSOCALPHA},
        {"palette 8", 8, 1, PHOTOMETRIC_PALETTE},
        {"palette 4", 4, 1, PHOTOMETRIC_PALETTE},
        {"JPEG, YCbCr tiles", 8, 3, PHOTOMETRIC_YCBCR, SAMPLEFORMAT_UINT, COMPRESSION_JPEG, true},
        {"JPEG, grey tiles", 8, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT, COMPRESSION_JPEG, true},
        {"grey 16, deflate", 16, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT, COMPRESSION_ADOBE_DEFLATE},
        {"grey 16 tiles", 16, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT, COMPRESSION_NONE, true},
        {"grey and alpha 16", 16, 2, PHOTOMETRIC_MINISBLACK},
        {"grey of three samples 16", 16, 3, PHOTOMETRIC_MINISBLACK},
        {"RGB 16, LZW tiles", 16, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, COMPRESSION_LZW, true},
        {"RGBA 16", 16, 4, PHOTOMETRIC_RGB},
        {"grey float", 32, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP},
        {"RGB float tiles", 32, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_IEEEFP, COMPRESSION_NONE, true},
        {"RGBA float, deflate", 32, 4, PHOTOMETRIC_RGB, SAMPLEFORMAT_IEEEFP, COMPRESSION_ADOBE_DEFLATE},
        {"grey and alpha float", 32, 2, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP},
        {"grey double", 64, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP},
        {"RGB 8, bottom first", 8, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, COMPRESSION_NONE, false, false,
         ORIENTATION_BOTLEFT},
        {"RGB 8, mirrored", 8, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, COMPRESSION_NONE, false, false,
         ORIENTATION_TOPRIGHT},
        {"RGB 8 tiles, mirrored", 8, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, COMPRESSION_NONE, true, false,
         ORIENTATION_TOPRIGHT},
        {"RGB 8, turned", 8, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, COMPRESSION_NONE, false, false,
         ORIENTATION_RIGHTTOP},
        {"RGB 16, bottom first", 16, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, COMPRESSION_NONE, false, false,
         ORIENTATION_BOTRIGHT},
        {"grey float, bottom first", 32, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP, COMPRESSION_NONE, false, false,
         ORIENTATION_BOTLEFT},
        {"RGB 16 tiles, turned", 16, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, COMPRESSION_NONE, true, false,
         ORIENTATION_LEFTBOT},
        {"LogLuv, as imwrite writes floating-point colour", 0, 3, PHOTOMETRIC_LOGLUV},
        {"grey 12", 12, 1, PHOTOMETRIC_MINISBLACK},
        {"RGB 12, LZW", 12, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, COMPRESSION_LZW},
        {"signed grey 16", 16, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_INT},
        {"signed grey 8", 8, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_INT},
        // Refused by imgcodecs, and so here.
        {"float samples of 8 bits", 8, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP},
        {"integer samples of 32 bits", 32, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT},
    };
    TempDir dir;
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        // Each kind overwrites the same file in the one folder.
        const std::string path = k.bits ? writeKind(dir, k) : logLuvFile(dir);
        const std::string file = readWholeFile(path);
        const std::vector<uint8_t> bytes(file.begin(), file.end());
        LogCapture quiet;
        const cv::Mat fromBytes = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
        const cv::Mat fromPath = cv::imread(path, cv::IMREAD_UNCHANGED);
        // libtiff, reading through imdecode's unmapped reader, fails some
        // uncompressed tiles (a mirrored file's) that it reads from a mapped
        // file; the bytes are mapped here, and read as the file is.
        const cv::Mat& theirs = fromBytes.empty() ? fromPath : fromBytes;
        const Decoded fromMemory = decodeWithModule(bytes, nullptr);
        // Even the two refused kinds are expected to give no refusal kind and no damage, only an
        // empty picture.
        EXPECT_EQ(fromMemory.refusal.kind, SoftluneTiffRefusalKind::none);
        EXPECT_FALSE(fromMemory.damaged);
        EXPECT_TRUE(samePicture(fromMemory.picture, theirs));
        // Decoding with a path is compared with imread of that path, not with the in-memory
        // reference.
        const Decoded fromFile = decodeWithModule(bytes, path.c_str());
        EXPECT_TRUE(samePicture(fromFile.picture, fromPath));
    }
}

// Deeper samples in separate planes: imgcodecs read the first plane's strips
// as if interleaved and left the rest of its buffer unset, so its picture
// held stray memory. Here they decode as the same picture stored
// interleaved does.
TEST(TiffDecode, DeepSamplesInSeparatePlanesAreThePictureInterleaved) {
    const Kind kKinds[] = {
        {"RGB 16", 16, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, COMPRESSION_NONE, false, true},
        {"RGBA 16 tiles, LZW", 16, 4, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, COMPRESSION_LZW, true, true},
        {"RGB 12", 12, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, COMPRESSION_NONE, false, true},
        {"RGB float tiles", 32, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_IEEEFP, COMPRESSION_NONE, true, true},
        {"grey of three samples 16", 16, 3, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT, COMPRESSION_NONE, false, true},
    };
    TempDir dir;
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        // The separate file is read into memory before writeKind overwrites the same file with the
        // interleaved version.
        const std::string file = readWholeFile(writeKind(dir, k));
        const Decoded separate = decodeWithModule(std::vector<uint8_t>(file.begin(), file.end()), nullptr);
        EXPECT_FALSE(separate.damaged);
        ASSERT_FALSE(separate.picture.empty());
        Kind interleaved = k;
        interleaved.separate = false;
        const std::string contiguous = readWholeFile(writeKind(dir, interleaved));
        // imgcodecs' decode of the interleaved file is the reference picture.
        const cv::Mat theirs =
            cv::imdecode(std::vector<uint8_t>(contiguous.begin(), contiguous.end()), cv::IMREAD_UNCHANGED);
        EXPECT_TRUE(samePicture(separate.picture, theirs));
    }
}

// libtiff's errors on a broken strip come back with the decode, for the log,
// and make it damaged; nothing reaches standard error. A header libtiff
// cannot read is unreadable, its words kept alike.
TEST(TiffDecode, LibtiffsWordsComeBackWithTheDecodeAlone) {
    TempDir dir;
    const Kind lzw{"RGB 8, LZW", 8, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, COMPRESSION_LZW};
    std::string file = readWholeFile(writeKind(dir, lzw));
    // This overwrites 80 bytes just after the 8-byte header.
    for (size_t k = 40; k < 120; ++k) file[k] = static_cast<char>(0xFF);   // the first strip's codes
    // Only the 8-byte header is kept.
    std::string header = file.substr(0, 8);
    header[2] = 43;   // a big TIFF's version over a classic header
    struct Case {
        const char* name;
        std::string bytes;
        bool unreadable;
    };
    const Case kCases[] = {{"broken LZW strip", file, false}, {"header libtiff cannot read", header, true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Standard error is captured so that any libtiff output there would fail the empty-string
        // check.
        testing::internal::CaptureStderr();
        const Decoded d = decodeWithModule(std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(d.refusal.kind, c.unreadable ? SoftluneTiffRefusalKind::unreadable : SoftluneTiffRefusalKind::none);
        // The RGBA reader keeps what it could decode; the loader refuses a damaged TIFF.
        EXPECT_TRUE(c.unreadable ? d.picture.empty() : d.damaged);
        ASSERT_FALSE(d.messages.empty());
        // rfind from position 0 returning 0 means the first message begins with the "libtiff: "
        // prefix.
        EXPECT_EQ(d.messages.front().rfind("libtiff: ", 0), 0u) << d.messages.front();
    }
}
