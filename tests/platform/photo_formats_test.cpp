// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/log.h"
#include "platform/graphics/context.h"
#include "platform/graphics/image.h"
#include "platform/graphics/image_source.h"
#include "platform/media/photos.h"
#include "platform/testing/log_capture.h"
#include "support/crafted_photos.h"
#include "support/crafted_png.h"
#include "support/open_counter.h"
#include "support/test_support.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

// After <cstdio>: jpeglib.h needs FILE and size_t declared.
#include <jpeglib.h>

// A 184-byte file with "DICM" at offset 128 made OpenCV hand it to GDCM, whose
// assertion ended the process. Only the photo formats reach the decoders now.
TEST(PhotoFile, DicomBytesAreRefusedWithoutReachingTheirDecoder) {
    TempDir dir;
    std::string dest = dir.file("picked.jpg");
    std::filesystem::copy_file(sourcePath("tests/fuzz/corpus/image/crash-dicom-gdcm-assert"), dest);
    LogCapture log;
    LoadedPhoto photo = loadPhotoFile(dest);
    EXPECT_FALSE(photo.image);
    EXPECT_TRUE(log.contains("cannot read image"));
}

TEST(PhotoFile, OnlyPhotoFormatsAreDecoded) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* folderFile;
        bool loads;
    };
    const Case kCases[] = {
        {"PNG", "rgb.png", true},     {"JPEG", "oriented.jpg", true}, {"TIFF", "small.tif", true},
        {"WebP", "small.webp", true}, {"HEIC", "small.heic", true},   {"BMP", "small.bmp", false},
        {"PGM", "small.pgm", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LogCapture quiet;
        LoadedPhoto photo = loadPhotoFile(sourcePath("tests/fuzz/corpus/image/") + c.folderFile);
        EXPECT_EQ(bool(photo.image), c.loads);
    }
    LogCapture quiet;
    EXPECT_EQ(loadPhotoFile(sourcePath("tests/fuzz/corpus/image/oriented.jpg")).image->imageOrientation(),
              UIImageOrientationRight);
}

namespace {

// The upright picture as a bitmap context draws it at one pixel a pixel, with
// the premultiplication undone: what an encoded file must hold.
cv::Mat uprightPixels(const UIImagePtr& image) {
    const CGImage& cg = *image->CGImage();
    const bool alpha = cg.hasAlpha(), grey = cg.colorSpace() == CGColorSpaceModel::Monochrome && !alpha;
    const CGSize size = CGSize{static_cast<CGFloat>(cg.width()), static_cast<CGFloat>(cg.height())};
    const bool swap = orientationSwapsSides(image->imageOrientation());
    const size_t w = static_cast<size_t>(swap ? size.height : size.width),
                 h = static_cast<size_t>(swap ? size.width : size.height);
    cv::Mat out(static_cast<int>(h), static_cast<int>(w), grey ? CV_8UC1 : CV_8UC4, cv::Scalar::all(0));
    CGContextRef ctx = CGBitmapContextCreate(out.data, w, h, 8, out.step,
                                             grey ? CGColorSpaceModel::Monochrome : CGColorSpaceModel::RGB,
                                             grey    ? kCGImageAlphaNone
                                             : alpha ? kCGImageAlphaPremultipliedLast
                                                     : kCGImageAlphaNoneSkipLast);
    CGContextSetInterpolationQuality(ctx, kCGInterpolationNone);
    drawImageInRect(ctx, image, CGRectMake(0, 0, static_cast<CGFloat>(w), static_cast<CGFloat>(h)), true, 1.0,
                    kCGBlendModeCopy);
    CGContextRelease(ctx);
    if (grey) return out;
    for (int y = 0; y < out.rows; ++y)
        for (int x = 0; x < out.cols; ++x) {
            uint8_t* p = out.ptr<uint8_t>(y) + 4 * x;
            const unsigned a = p[3];
            if (a != 0 && a != 255)
                for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(std::min(255u, (p[k] * 255u + a / 2) / a));
        }
    cv::Mat bgr;
    cv::cvtColor(out, bgr, alpha ? cv::COLOR_RGBA2BGRA : cv::COLOR_RGBA2BGR);
    return bgr;
}

}   // namespace

// The encoders read the bitmap straight into the file's layout; every layout
// and orientation must give the bytes the drawn picture encodes to.
TEST(PhotoFile, EncodedBytesAreThoseOfTheDrawnPicture) {
    struct Layout {
        const char* name;
        size_t bpp;
        CGColorSpaceModel space;
        CGImageAlphaInfo info;
    };
    const Layout kLayouts[] = {
        {"grey", 1, CGColorSpaceModel::Monochrome, kCGImageAlphaNone},
        {"grey and alpha", 2, CGColorSpaceModel::Monochrome, kCGImageAlphaLast},
        {"RGB", 3, CGColorSpaceModel::RGB, kCGImageAlphaNone},
        {"RGB and padding", 4, CGColorSpaceModel::RGB, kCGImageAlphaNone},
        {"RGBX", 4, CGColorSpaceModel::RGB, kCGImageAlphaNoneSkipLast},
        {"XRGB", 4, CGColorSpaceModel::RGB, kCGImageAlphaNoneSkipFirst},
        {"RGBA", 4, CGColorSpaceModel::RGB, kCGImageAlphaLast},
        {"ARGB", 4, CGColorSpaceModel::RGB, kCGImageAlphaFirst},
        {"premultiplied RGBA", 4, CGColorSpaceModel::RGB, kCGImageAlphaPremultipliedLast},
    };
    const int width = 7, height = 5;
    cv::RNG rng(17);
    for (const Layout& layout : kLayouts) {
        // Rows padded past the pixels, as decoders and contexts leave them.
        const size_t bytesPerRow = width * layout.bpp + 3;
        auto bytes = std::make_shared<std::vector<uint8_t>>(bytesPerRow * height);
        for (uint8_t& b : *bytes) b = static_cast<uint8_t>(rng.uniform(0, 256));
        if (layout.info == kCGImageAlphaPremultipliedLast)   // colour never above its alpha
            for (size_t y = 0; y < height; ++y)
                for (size_t x = 0; x < width; ++x) {
                    uint8_t* p = bytes->data() + y * bytesPerRow + 4 * x;
                    for (int k = 0; k < 3; ++k) p[k] = std::min(p[k], p[3]);
                }
        CGImageRef cg = CGImage::create(width, height, layout.bpp, bytesPerRow, layout.space, layout.info, bytes);
        ASSERT_TRUE(cg) << layout.name;
        for (int o = UIImageOrientationUp; o <= UIImageOrientationRightMirrored; ++o) {
            SCOPED_TRACE(std::string(layout.name) + ", orientation " + std::to_string(o));
            UIImagePtr image = UIImage::imageWithCGImage(cg, 2.0, static_cast<UIImageOrientation>(o));
            const cv::Mat drawn = uprightPixels(image);
            std::vector<uint8_t> png, jpeg;
            cv::imencode(".png", drawn, png);
            cv::Mat opaque = drawn;
            if (drawn.channels() == 4) cv::cvtColor(drawn, opaque, cv::COLOR_BGRA2BGR);
            cv::imencode(".jpg", opaque, jpeg, {cv::IMWRITE_JPEG_QUALITY, 92});
            EXPECT_EQ(UIImagePNGRepresentation(image), png);
            EXPECT_EQ(UIImageJPEGRepresentation(image, 0.92), jpeg);
        }
    }
}

// 16-bit colour is narrowed in its own pass; every value must round as
// OpenCV's convertTo rounds it.
TEST(PhotoFile, WideColourNarrowsAsConvertToDoes) {
    TempDir dir;
    for (int channels : {3, 4}) {
        SCOPED_TRACE(channels);
        cv::Mat wide(256, 256, CV_16UC(channels));
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                for (int k = 0; k < channels; ++k)   // every value in every channel
                    wide.ptr<uint16_t>(y)[x * channels + k] =
                        static_cast<uint16_t>(((y * 256 + x) + k * 4099) & 0xFFFF);
        const std::string path = dir.file("wide" + std::to_string(channels) + ".png");
        ASSERT_TRUE(cv::imwrite(path, wide));
        LoadedPhoto photo = loadPhotoFile(path);
        ASSERT_TRUE(photo.image);
        cv::Mat narrow, expected;
        wide.convertTo(narrow, CV_8U, 1.0 / 257.0);
        cv::cvtColor(narrow, expected, channels == 4 ? cv::COLOR_BGRA2RGBA : cv::COLOR_BGR2RGB);
        const CGImage& cg = *photo.image->CGImage();
        ASSERT_EQ(cg.bytesPerPixel(), static_cast<size_t>(channels));
        EXPECT_EQ(cg.alphaInfo(), channels == 4 ? kCGImageAlphaLast : kCGImageAlphaNone);
        const cv::Mat got(256, 256, CV_8UC(channels), const_cast<uint8_t*>(cg.data()), cg.bytesPerRow());
        EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0);
    }
}

namespace {

// The bundled sample photo, blue first, scaled to size; empty when it cannot be read.
cv::Mat samplePhoto(cv::Size size) {
    cv::Mat bgr = cv::imread(sourcePath("resources/sample.jpg"), cv::IMREAD_COLOR);
    if (!bgr.empty()) cv::resize(bgr, bgr, size, 0, 0, cv::INTER_AREA);
    return bgr;
}

}   // namespace

// A photo-sized picture spans many deflate blocks and IDAT chunks: the rows
// handed to the PNG encoder as stored must still give OpenCV's bytes.
TEST(PhotoFile, PngOfAPhotoIsTheBytesOpenCVWrites) {
    const cv::Mat bgr = samplePhoto(cv::Size(601, 403));
    ASSERT_FALSE(bgr.empty());
    cv::Mat grey, rgb, rgbx;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    cv::cvtColor(bgr, rgbx, cv::COLOR_BGR2RGBA);
    struct Case {
        const char* name;
        const cv::Mat& pixels;
        const cv::Mat& encoded;
        CGColorSpaceModel space;
    };
    const Case kCases[] = {
        {"grey", grey, grey, CGColorSpaceModel::Monochrome},
        {"RGB", rgb, bgr, CGColorSpaceModel::RGB},
        {"RGB and padding", rgbx, bgr, CGColorSpaceModel::RGB},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        UIImagePtr image =
            UIImage::imageWithCGImage(CGImage::createCopy(c.pixels.cols, c.pixels.rows, c.pixels.elemSize(), c.space,
                                                          kCGImageAlphaNone, c.pixels.data, c.pixels.step));
        std::vector<uint8_t> expected;
        ASSERT_TRUE(cv::imencode(".png", c.encoded, expected));
        EXPECT_EQ(UIImagePNGRepresentation(image), expected);
    }
}

// Files read together give what each gives alone, in order: pixels,
// orientation, the reason for a refusal.
TEST(PhotoFile, FilesReadTogetherAreReadAsAlone) {
    const std::string corpus = sourcePath("tests/fuzz/corpus/image/");
    const std::vector<std::string> paths = {corpus + "rgb.png",          corpus + "oriented.jpg", corpus + "small.heic",
                                            corpus + "missing.png",      corpus + "small.bmp",    corpus + "small.webp",
                                            corpus + "grey_alpha16.png", corpus + "small.tif"};
    LogCapture quiet;
    const std::vector<LoadedPhoto> together = loadPhotoFiles(paths);
    ASSERT_EQ(together.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        const LoadedPhoto alone = loadPhotoFile(paths[i]);
        ASSERT_EQ(bool(together[i].image), bool(alone.image));
        EXPECT_EQ(together[i].failure, alone.failure);
        EXPECT_EQ(together[i].damaged, alone.damaged);
        if (!alone.image) continue;
        const CGImage& a = *alone.image->CGImage();
        const CGImage& t = *together[i].image->CGImage();
        EXPECT_EQ(together[i].image->imageOrientation(), alone.image->imageOrientation());
        ASSERT_EQ(t.width(), a.width());
        ASSERT_EQ(t.height(), a.height());
        ASSERT_EQ(t.bytesPerRow(), a.bytesPerRow());
        EXPECT_EQ(t.alphaInfo(), a.alphaInfo());
        EXPECT_TRUE(std::equal(t.data(), t.data() + t.bytesPerRow() * t.height(), a.data()));
    }
    EXPECT_EQ(together[1].image->imageOrientation(), UIImageOrientationRight);
    EXPECT_TRUE(loadPhotoFiles({}).empty());
}

// Plain PNG files are read by libpng straight into the bitmap; every kind
// must come out as OpenCV's decoder and the swap to colour first leave it.
TEST(PhotoFile, PngReadIntoTheBitmapIsOpenCVsPicture) {
    TempDir dir;
    const cv::Mat bgr = samplePhoto(cv::Size(333, 251));
    ASSERT_FALSE(bgr.empty());
    cv::Mat grey, bgra, wide;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    for (int y = 0; y < bgra.rows; ++y) bgra.ptr<uint8_t>(y)[4 * (y % bgra.cols) + 3] = static_cast<uint8_t>(y);
    bgr.convertTo(wide, CV_16U, 257.0, 3.0);
    struct Case {
        const char* name;
        const cv::Mat& pixels;
        std::vector<int> params;
    };
    const Case kCases[] = {
        {"grey", grey, {}},
        {"RGB", bgr, {}},
        {"RGBA", bgra, {}},
        {"16-bit RGB", wide, {}},
        {"RGB, highest compression", bgr, {cv::IMWRITE_PNG_COMPRESSION, 9}},
        {"grey as two levels", grey > 128, {cv::IMWRITE_PNG_BILEVEL, 1}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".png");
        ASSERT_TRUE(cv::imwrite(path, c.pixels, c.params));
        LogCapture quiet;
        const LoadedPhoto photo = loadPhotoFile(path);
        cv::Mat decoded = cv::imread(path, cv::IMREAD_UNCHANGED);
        ASSERT_EQ(bool(photo.image), !decoded.empty());
        if (decoded.empty()) continue;
        if (decoded.depth() == CV_16U) decoded.convertTo(decoded, CV_8U, 1.0 / 257.0);
        cv::Mat expected = decoded;
        if (decoded.channels() == 3) cv::cvtColor(decoded, expected, cv::COLOR_BGR2RGB);
        if (decoded.channels() == 4) cv::cvtColor(decoded, expected, cv::COLOR_BGRA2RGBA);
        const CGImage& cg = *photo.image->CGImage();
        ASSERT_EQ(cg.bytesPerPixel(), expected.elemSize());
        EXPECT_EQ(cg.alphaInfo(), expected.channels() == 4 ? kCGImageAlphaLast : kCGImageAlphaNone);
        const cv::Mat got(expected.rows, expected.cols, expected.type(), const_cast<uint8_t*>(cg.data()),
                          cg.bytesPerRow());
        EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0);
    }
}

namespace {

// The bitmap's pixels equal OpenCV's decode of the same bytes, narrowed to 8
// bits and swapped to colour first.
void expectOpenCVsPicture(const LoadedPhoto& photo, const std::string& bytes) {
    cv::Mat decoded = cv::imdecode(std::vector<uint8_t>(bytes.begin(), bytes.end()), cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(decoded.empty());
    ASSERT_TRUE(photo.image) << photo.failure;
    if (decoded.depth() == CV_16U) decoded.convertTo(decoded, CV_8U, 1.0 / 257.0);
    cv::Mat expected = decoded;
    if (decoded.channels() == 3) cv::cvtColor(decoded, expected, cv::COLOR_BGR2RGB);
    if (decoded.channels() == 4) cv::cvtColor(decoded, expected, cv::COLOR_BGRA2RGBA);
    const CGImage& cg = *photo.image->CGImage();
    ASSERT_EQ(cg.bytesPerPixel(), expected.elemSize());
    EXPECT_EQ(cg.alphaInfo(), expected.channels() == 4 ? kCGImageAlphaLast : kCGImageAlphaNone);
    EXPECT_EQ(cg.colorSpace(), expected.channels() == 1 ? CGColorSpaceModel::Monochrome : CGColorSpaceModel::RGB);
    const cv::Mat got(expected.rows, expected.cols, expected.type(), const_cast<uint8_t*>(cg.data()), cg.bytesPerRow());
    EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0);
}

// The transparent colour of a kind: the colour of its first pixel, so the
// picture has transparent pixels.
std::string firstPixelTransparent(int depth, int colour) {
    const crafted_png::Kind kind{depth, colour};
    std::string trns;
    for (int c = 0; c < (colour == 2 ? 3 : 1); ++c) {
        const uint32_t v = crafted_png::sampleAt(kind, 0, 0, c);
        trns += static_cast<char>(v >> 8);
        trns += static_cast<char>(v & 0xFF);
    }
    return trns;
}

}   // namespace

// libpng decodes every PNG, not only the plain ones: each kind comes out as
// OpenCV's decoder gave it (a palette expanded, alpha from a transparent
// colour for colour, a grey's transparent colour dropped, fewer than 8 bits
// widened, interlaced rows put together).
TEST(PhotoFile, EveryKindOfPngIsOpenCVsPicture) {
    using crafted_png::Kind;
    struct Case {
        const char* name;
        Kind kind;
    };
    const Case kCases[] = {
        {"grey, 1 bit", {1, 0}},
        {"grey, 2 bits", {2, 0}},
        {"grey, 4 bits", {4, 0}},
        {"grey, 16 bits", {16, 0}},
        {"grey with a transparent colour", {8, 0, false, firstPixelTransparent(8, 0)}},
        {"16-bit grey with a transparent colour", {16, 0, false, firstPixelTransparent(16, 0)}},
        {"grey and alpha", {8, 4}},
        {"16-bit grey and alpha", {16, 4}},
        {"palette, 4 bits", {4, 3}},
        {"palette, 8 bits", {8, 3}},
        {"palette with transparency", {8, 3, false, std::string("\x00\x40\x80\xFF\x10", 5)}},
        {"RGB with a transparent colour", {8, 2, false, firstPixelTransparent(8, 2)}},
        {"16-bit RGB with a transparent colour", {16, 2, false, firstPixelTransparent(16, 2)}},
        {"16-bit RGBA", {16, 6}},
        {"interlaced RGB", {8, 2, true}},
        {"interlaced 16-bit RGBA", {16, 6, true}},
        {"interlaced palette", {4, 3, true}},
        {"interlaced grey, 1 bit", {1, 0, true}},
    };
    TempDir dir;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // An odd size, so the passes and the bits of a row's last byte come out uneven.
        const std::string bytes = crafted_png::png(c.kind, 37, 23);
        dir.write("kind.png", bytes);
        LogCapture log;
        const LoadedPhoto photo = loadPhotoFile(dir.file("kind.png"));
        EXPECT_FALSE(photo.damaged);
        expectOpenCVsPicture(photo, bytes);
    }
}

// A chunk whose length runs past the file's end was allocated for before
// the read failed (1.7 GB for a 300-byte file), and a checksum error in an
// ancillary chunk went by unnoticed: libpng dropped the chunk and printed its
// own warning. Each is told as the README's table says for its kind, from
// the one decode, and libpng's words go to the log alone.
TEST(PhotoFile, PngChunksThatLieAreToldAsTheirKindsRow) {
    using crafted_png::Kind;
    namespace cp = crafted_png;
    const Kind rgb{8, 2}, grey{8, 0}, palette{8, 3}, interlaced{8, 2, true};
    const std::string gama = cp::chunkWithChecksum("gAMA", std::string("\x00\x00\xB1\x8F", 4), 0x12345678);
    const std::string chrm = cp::chunkWithChecksum("cHRM", std::string(32, '\x01'), 0);
    const std::string text = cp::chunkWithChecksum("tEXt", std::string("Comment\0hi", 10), 7);
    const std::string huge = cp::chunkClaiming("tEXt", 0x66666666, std::string("Comment\0hello", 13));
    const std::string hugeUnknown = cp::chunkClaiming("abCd", 0x66666666, "xxxx");
    // Ancillary chunks that must come before a palette go right after the header.
    auto afterHeader = [](const std::string& file, const std::string& chunk) {
        return file.substr(0, 33) + chunk + file.substr(33);
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::string intact;         // the file without the broken chunk, for one shown; empty where refused
        const char* libraryWords;   // in the log
    };
    const Case kCases[] = {
        {"gAMA of an RGB PNG", afterHeader(cp::png(rgb, 40, 30), gama), cp::png(rgb, 40, 30), "gAMA: CRC error"},
        {"tEXt after the pixels of a grey PNG", cp::png(grey, 40, 30, {}, text), cp::png(grey, 40, 30),
         "tEXt: CRC error"},
        {"cHRM of a palette PNG", afterHeader(cp::png(palette, 40, 30), chrm), {}, "cHRM: CRC error"},
        {"gAMA of an interlaced PNG", afterHeader(cp::png(interlaced, 40, 30), gama), {}, "gAMA: CRC error"},
        {"tEXt claiming 1.7 GB at the file's end", cp::png(rgb, 40, 30).substr(0, 33) + huge, {}, "longer than"},
        {"tEXt claiming 1.7 GB before the pixels", afterHeader(cp::png(rgb, 40, 30), huge), {}, "longer than"},
        {"unknown chunk claiming 1.7 GB, palette", cp::png(palette, 40, 30, hugeUnknown), {}, "longer than"},
        // Pixel data is streamed, never held whole: the claim runs out of bytes before its first row.
        {"IDAT claiming 1.7 GB",
         cp::png(rgb, 40, 30).substr(0, 33) + cp::chunkClaiming("IDAT", 0x66666666, "\x78\x01"),
         {},
         "libpng: "},
    };
    TempDir dir;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        dir.write("lie.png", c.bytes);
        LogCapture log;
        testing::internal::CaptureStderr();
        const LoadedPhoto photo = loadPhotoFile(dir.file("lie.png"));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(log.contains(c.libraryWords));
        if (c.intact.empty()) {
            EXPECT_FALSE(photo.image);
            EXPECT_EQ(photo.failure, "the photo is damaged and cannot be decoded");
            continue;
        }
        EXPECT_TRUE(photo.damaged);
        EXPECT_TRUE(log.contains("the photo is damaged"));
        expectOpenCVsPicture(photo, c.intact);
    }
}

namespace {

// The picture as the loader keeps it (colour first), from OpenCV's decode of the whole file.
cv::Mat colourFirst(const cv::Mat& decoded) {
    cv::Mat m = decoded;
    if (m.depth() == CV_16U) m.convertTo(m, CV_8U, 1.0 / 257.0);
    if (m.channels() == 3) cv::cvtColor(m, m, cv::COLOR_BGR2RGB);
    if (m.channels() == 4) cv::cvtColor(m, m, cv::COLOR_BGRA2RGBA);
    return m;
}

cv::Mat pixelsOf(const UIImagePtr& image) {
    const CGImage& cg = *image->CGImage();
    return cv::Mat(static_cast<int>(cg.height()), static_cast<int>(cg.width()),
                   CV_8UC(static_cast<int>(cg.bytesPerPixel())), const_cast<uint8_t*>(cg.data()), cg.bytesPerRow());
}

}   // namespace

namespace {

// A CMYK JPEG (or YCCK, as Photoshop writes them), which no encoder at hand
// writes, by libjpeg itself; progressive, its four components' coefficients
// are all kept while it decodes.
std::string cmykJpeg(int width, int height, bool ycck, bool progressive = false) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    if (ycck) jpeg_set_colorspace(&cinfo, JCS_YCCK);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) row[4 * x + c] = static_cast<uint8_t>((x * 7 + y * 5 + c * 60) * (c + 1));
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return bytes;
}

}   // namespace

// A JPEG is decoded once, by libjpeg called by us, and a WebP by libwebp,
// into the picture imdecode gave: grey, colour, CMYK, progressive, with
// restart markers, lossy and lossless, with alpha, and broken part-way (libjpeg's
// warnings heard from that same decode, in the log, none on standard error).
TEST(PhotoFile, JpegAndWebpDecodedByTheirLibrariesAreImdecodesPicture) {
    const cv::Mat bgr = samplePhoto(cv::Size(333, 251));
    ASSERT_FALSE(bgr.empty());
    cv::Mat grey, bgra;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    for (int y = 0; y < bgra.rows; ++y) bgra.ptr<uint8_t>(y)[4 * (y % bgra.cols) + 3] = static_cast<uint8_t>(y);
    auto encoded = [](const char* ext, const cv::Mat& m, std::vector<int> params) {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(cv::imencode(ext, m, bytes, params));
        return std::string(bytes.begin(), bytes.end());
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool damaged;
    };
    const Case kCases[] = {
        {"JPEG", encoded(".jpg", bgr, {}), false},
        {"grey JPEG", encoded(".jpg", grey, {}), false},
        {"progressive JPEG", encoded(".jpg", bgr, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}), false},
        {"progressive grey JPEG", encoded(".jpg", grey, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}), false},
        {"JPEG with restart markers", encoded(".jpg", bgr, {cv::IMWRITE_JPEG_RST_INTERVAL, 4}), false},
        {"JPEG broken part-way", brokenAt(encoded(".jpg", bgr, {}), 0.5), true},
        {"JPEG with restart markers, broken part-way",
         brokenAt(encoded(".jpg", bgr, {cv::IMWRITE_JPEG_RST_INTERVAL, 4}), 0.5), true},
        {"grey JPEG broken part-way", brokenAt(encoded(".jpg", grey, {}), 0.6), true},
        {"CMYK JPEG", cmykJpeg(61, 47, false), false},
        {"YCCK JPEG", cmykJpeg(61, 47, true), false},
        {"progressive CMYK JPEG", cmykJpeg(61, 47, false, true), false},
        {"progressive YCCK JPEG", cmykJpeg(61, 47, true, true), false},
        {"lossy WebP", encoded(".webp", bgr, {cv::IMWRITE_WEBP_QUALITY, 80}), false},
        {"lossy WebP with alpha", encoded(".webp", bgra, {cv::IMWRITE_WEBP_QUALITY, 80}), false},
        {"lossless WebP with alpha", encoded(".webp", bgra, {cv::IMWRITE_WEBP_QUALITY, 101}), false},
    };
    TempDir dir;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        dir.write("photo", c.bytes);
        LogCapture log;
        testing::internal::CaptureStderr();
        const LoadedPhoto photo = loadPhotoFile(dir.file("photo"));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(photo.damaged, c.damaged);
        EXPECT_EQ(log.contains("libjpeg: Corrupt JPEG data"), c.damaged);
        testing::internal::CaptureStderr();   // imdecode's libjpeg prints its warnings
        expectOpenCVsPicture(photo, c.bytes);
        testing::internal::GetCapturedStderr();
    }
}

// A photo cut short: JPEG, PNG of 8 or 16 bits without a palette, and WebP
// are shown as far as their decoders got, the rest grey, and marked damaged;
// the rows they give are those of the whole file. Paletted PNG, TIFF and
// HEIC cut short are refused as damaged.
TEST(PhotoFile, CutShortPhotosAreShownAsFarAsReadOrRefused) {
    TempDir dir;
    const cv::Mat bgr = samplePhoto(cv::Size(160, 120));
    ASSERT_FALSE(bgr.empty());
    cv::Mat bgra, grey;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    struct Case {
        const char* name;
        const char* file;
        cv::Mat pixels;
        std::vector<int> params;
        bool shown;
    };
    const Case kCases[] = {
        {"JPEG", "cut.jpg", bgr, {}, true},
        {"PNG", "cut.png", bgr, {}, true},
        {"16-bit PNG",
         "cut16.png",
         [&] {
             cv::Mat w;
             bgr.convertTo(w, CV_16U, 257.0);
             return w;
         }(),
         {},
         true},
        {"PNG with alpha", "cuta.png", bgra, {}, true},
        {"two-level PNG", "cut1.png", grey > 128, {cv::IMWRITE_PNG_BILEVEL, 1}, false},
        {"lossy WebP", "cut.webp", bgr, {cv::IMWRITE_WEBP_QUALITY, 90}, true},
        {"lossless WebP", "cutl.webp", bgr, {cv::IMWRITE_WEBP_QUALITY, 101}, true},
        {"TIFF", "cut.tif", bgr, {}, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.file);
        ASSERT_TRUE(cv::imwrite(path, c.pixels, c.params));
        const cv::Mat whole = colourFirst(cv::imread(path, cv::IMREAD_UNCHANGED));
        const std::string bytes = readWholeFile(path);
        dir.write(c.file, bytes.substr(0, bytes.size() * 3 / 5));
        LogCapture log;
        testing::internal::CaptureStderr();   // the decoders' own warnings
        const LoadedPhoto photo = loadPhotoFile(path);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(bool(photo.image), c.shown) << photo.failure;
        if (!c.shown) {
            EXPECT_EQ(photo.failure.rfind("the photo is damaged", 0), 0u) << photo.failure;
            continue;
        }
        EXPECT_TRUE(photo.damaged);
        EXPECT_TRUE(log.contains("the photo is damaged"));
        const cv::Mat got = pixelsOf(photo.image);
        ASSERT_EQ(got.size(), whole.size());
        ASSERT_EQ(got.type(), whole.type());
        EXPECT_EQ(cv::norm(got.row(0), whole.row(0), cv::NORM_INF), 0);
        const cv::Mat last = got.row(got.rows - 1);
        std::vector<cv::Mat> channels;
        cv::split(last, channels);
        for (int k = 0; k < std::min(3, got.channels()); ++k) EXPECT_EQ(cv::countNonZero(channels[k] != 128), 0) << k;
        if (got.channels() == 4) {
            EXPECT_EQ(cv::countNonZero(channels[3] != 255), 0);
        }
    }
    // HEIC cut short: libheif cannot give part of a picture.
    const std::string heic = readWholeFile(testDataPath("fixtures/portrait/plain.heic"));
    ASSERT_FALSE(heic.empty());
    dir.write("cut.heic", heic.substr(0, heic.size() * 3 / 5));
    LogCapture log;
    const LoadedPhoto photo = loadPhotoFile(dir.file("cut.heic"));
    EXPECT_FALSE(photo.image);
    EXPECT_EQ(photo.failure.rfind("the photo is damaged", 0), 0u) << photo.failure;
}

namespace {

// A lossy WebP whose first partition (the macroblock modes) is said to be
// half as long as it is: the decoder stops part-way with an error.
std::string webpStoppingPartWay(std::string bytes) {
    EXPECT_EQ(bytes.substr(12, 4), "VP8 ");
    const auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[20 + k])); };
    const uint32_t tag = at(0) | at(1) << 8 | at(2) << 16;
    const uint32_t shorter = (tag & 0x1F) | ((tag >> 5) / 2) << 5;
    for (size_t k = 0; k < 3; ++k) bytes[20 + k] = static_cast<char>(shorter >> (8 * k));
    return bytes;
}

}   // namespace

// A photo broken part-way (bytes changed, its length intact) is treated as
// the README's table gives for its format: shown with the warning where the
// decoder tells of the damage and goes on (JPEG's corrupt data, a PNG's CRC,
// a WebP decoder's error, whose rows before it stand), refused where a TIFF
// strip fails to decode or the PNG is one libpng cannot give rows of; shown
// as decoded, without a warning, where the format cannot tell (lossy WebP,
// an uncompressed TIFF strip, a HEVC picture).
TEST(PhotoFile, PhotosBrokenPartWayFollowTheirFormatsRow) {
    TempDir dir;
    const cv::Mat bgr = cv::imread(testDataPath("samples/coffee.png"), cv::IMREAD_COLOR);
    ASSERT_FALSE(bgr.empty());
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    auto encoded = [](const cv::Mat& m, const char* ext, std::vector<int> params) {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(cv::imencode(ext, m, bytes, params));
        return std::string(bytes.begin(), bytes.end());
    };
    enum Outcome { kShownDamaged, kShownAsDecoded, kRefused };
    struct Case {
        const char* name;
        std::string whole, broken;
        Outcome outcome;
        bool firstRowIntact = true;   // the break comes after it
        bool restGrey = false;        // the decoder stopped: the rows it did not reach are grey
    };
    const std::string jpeg = encoded(bgr, ".jpg", {}), png = encoded(bgr, ".png", {}),
                      bilevel = encoded(grey > 128, ".png", {cv::IMWRITE_PNG_BILEVEL, 1}),
                      lossy = encoded(bgr, ".webp", {cv::IMWRITE_WEBP_QUALITY, 90}),
                      lossless = encoded(bgr, ".webp", {cv::IMWRITE_WEBP_QUALITY, 101}),
                      deflate = encoded(bgr, ".tif", {cv::IMWRITE_TIFF_COMPRESSION, 8}), lzw = encoded(bgr, ".tif", {}),
                      plainTiff = encoded(bgr, ".tif", {cv::IMWRITE_TIFF_COMPRESSION, 1}),
                      heic = readWholeFile(testDataPath("fixtures/portrait/plain.heic"));
    const Case kCases[] = {
        {"JPEG", jpeg, brokenAt(jpeg, 0.5), kShownDamaged},
        {"PNG", png, brokenAt(png, 0.5), kShownDamaged, true, true},
        {"two-level PNG", bilevel, brokenAt(bilevel, 0.5), kRefused},
        {"lossy WebP, changed data read as valid", lossy, brokenAt(lossy, 0.5), kShownAsDecoded},
        {"lossy WebP, its decoder stopping part-way", lossy, webpStoppingPartWay(lossy), kShownDamaged, false, true},
        {"lossless WebP", lossless, brokenAt(lossless, 0.7), kShownDamaged, true, true},
        {"TIFF, deflate", deflate, brokenAt(deflate, 0.5), kRefused},
        {"TIFF, LZW", lzw, brokenAt(lzw, 0.5), kRefused},
        {"TIFF, uncompressed", plainTiff, brokenAt(plainTiff, 0.5), kShownAsDecoded},
        {"HEIC", heic, brokenAt(heic, 0.5), kShownAsDecoded},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        dir.write("whole", c.whole);
        dir.write("broken", c.broken);
        LogCapture log;
        testing::internal::CaptureStderr();   // the decoders' own warnings
        const LoadedPhoto whole = loadPhotoFile(dir.file("whole"));
        const LoadedPhoto photo = loadPhotoFile(dir.file("broken"));
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(whole.image);
        EXPECT_FALSE(whole.damaged);
        if (c.outcome == kRefused) {
            EXPECT_FALSE(photo.image);
            EXPECT_EQ(photo.failure, "the photo is damaged and cannot be decoded");
            continue;
        }
        ASSERT_TRUE(photo.image) << photo.failure;
        EXPECT_EQ(photo.damaged, c.outcome == kShownDamaged);
        EXPECT_EQ(log.contains("the photo is damaged"), c.outcome == kShownDamaged);
        const cv::Mat got = pixelsOf(photo.image), expected = pixelsOf(whole.image);
        ASSERT_EQ(got.size(), expected.size());
        if (c.firstRowIntact) {
            EXPECT_EQ(cv::norm(got.row(0), expected.row(0), cv::NORM_INF), 0);
        }
        EXPECT_GT(cv::norm(got, expected, cv::NORM_INF), 0);   // the break shows
        if (c.restGrey) {
            EXPECT_EQ(cv::countNonZero(got.row(got.rows - 1).reshape(1) != 128), 0);
        }
    }
}

// Every reader of a photo file (the header check, the decoder, the EXIF
// orientation, libheif, the matte) once opened the path again, so a file
// swapped meanwhile reached them. Each load opens the file once (a TIFF once
// more through its open descriptor, never through its path); a picked
// photo's matte is read from the bytes read for the photo.
TEST(PhotoFile, EachLoadOpensTheFileOnce) {
    REQUIRE_TEST_DATA("fixtures/portrait/astronaut-matte.heic");
    TempDir dir;
    const std::string corpus = sourcePath("tests/fuzz/corpus/image/");
    for (const char* name : {"oriented.jpg", "rgb.png", "small.tif", "small.webp"})
        std::filesystem::copy_file(corpus + name, dir.file(name));
    std::filesystem::copy_file(testDataPath("fixtures/portrait/astronaut-matte.heic"), dir.file("matte.heic"));
    struct Case {
        const char* name;
        std::vector<const char*> files;
        std::function<bool()> load;
    };
    const std::vector<Case> kCases = {
        {"JPEG with its orientation",
         {"oriented.jpg"},
         [&] { return bool(loadPhotoFile(dir.file("oriented.jpg")).image); }},
        {"HEIC with its matte",
         {"matte.heic"},
         [&] { return bool(loadPhotoFile(dir.file("matte.heic")).portraitMatte); }},
        {"HEIC as a matte", {"matte.heic"}, [&] { return bool(loadPortraitMatteFile(dir.file("matte.heic")).image); }},
        // A TIFF is counted apart: its decoder opens the descriptor's /proc entry, the same file.
        {"files side by side",
         {"oriented.jpg", "rgb.png", "small.webp"},
         [&] {
             bool all = true;
             for (const LoadedPhoto& photo : loadPhotoFiles(
                      {dir.file("oriented.jpg"), dir.file("rgb.png"), dir.file("small.tif"), dir.file("small.webp")}))
                 all = all && photo.image;
             return all;
         }},
        {"picked HEIC and its matte",
         {"matte.heic"},
         [&] {
             CFDataRef bytes;
             if (!loadPhotoFileKeepingBytes(dir.file("matte.heic"), &bytes).image) return false;
             bool matte = false;
             PHImageRequestOptions options;
             options.setSynchronous(true);
             PHImageManager().requestImageDataForAsset(
                 std::make_shared<PHAsset>(dir.file("matte.heic"), bytes), options,
                 [&](const CFDataRef& data, const std::string&, int) {
                     matte = bool(CGImageSourceCopyAuxiliaryDataInfoAtIndex(
                         CGImageSourceCreateWithData(data, nullptr), 0, kCGImageAuxiliaryDataTypePortraitEffectsMatte));
                 });
             return matte;
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<OpenCounter>> counters;
        for (const char* file : c.files) counters.push_back(std::make_unique<OpenCounter>(dir.file(file)));
        LogCapture quiet;
        EXPECT_TRUE(c.load());
        for (size_t i = 0; i < counters.size(); ++i) EXPECT_EQ(counters[i]->opens(), 1) << c.files[i];
    }
}
