// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/sanitizer.h"
#include "engine/model_params.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/graphics/codecs.h"
#include "platform/graphics/image.h"
#include "platform/graphics/image_header.h"
#include "platform/graphics/image_source.h"
#include "platform/testing/log_capture.h"
#include "support/engine_state_scope.h"
#include "platform/media/virtual_camera.h"
#include "support/crafted_heic.h"
#include "support/crafted_photos.h"
#include "support/test_support.h"

#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const uint8_t* data(const std::string& bytes) { return reinterpret_cast<const uint8_t*>(bytes.data()); }

// The image's pixels as stored, without a copy.
cv::Mat matOf(const UIImagePtr& image) {
    const CGImage& cg = *image->CGImage();
    return cv::Mat(static_cast<int>(cg.height()), static_cast<int>(cg.width()),
                   CV_8UC(static_cast<int>(cg.bytesPerPixel())), const_cast<uint8_t*>(cg.data()), cg.bytesPerRow());
}

// In a child process: room for the code and the file (and room more bytes),
// not for the photo's pixels. 0 when the load failed with the reason on
// standard error. fromMemory: the file's bytes go to loadPhotoData instead.
int loadWithLittleMemory(const std::string& path, bool fromMemory = false, size_t room = 0) {
    const std::string bytes = readWholeFile(path);
    std::ifstream status("/proc/self/statm");
    size_t pages = 0;
    status >> pages;
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (48u << 20) + room;
    rlimit r{limit, limit};
    setrlimit(RLIMIT_AS, &r);
    LogCapture log;
    LoadedPhoto photo =
        fromMemory ? loadPhotoData(std::vector<uint8_t>(bytes.begin(), bytes.end())) : loadPhotoFile(path);
    std::fprintf(stderr, "%s\n", photo.failure.c_str());
    return photo.image ? 1 : 0;
}

}   // namespace

TEST(PhotoHeader, SizeOfEachFormatFromItsHeader) {
    TempDir dir;
    const cv::Mat picture(37, 53, CV_8UC3, cv::Scalar(10, 120, 240));
    for (const char* name : {"a.png", "a.jpg", "a.webp"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(cv::imwrite(dir.file(name), picture));
        const std::string bytes = readWholeFile(dir.file(name));
        EXPECT_TRUE(photoBytesEndWhole(data(bytes), bytes.size()));
        std::optional<PixelSize> size = photoPixelSizeFromHeader(data(bytes), bytes.size());
        // libjpeg sizes a JPEG itself, from the frame it decodes.
        if (std::string(name) == "a.jpg") {
            EXPECT_FALSE(size);
            continue;
        }
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, 53u);
        EXPECT_EQ(size->height, 37u);
    }
    const std::string shortPng = "\x89PNG\r\n\x1A\n";
    EXPECT_FALSE(photoPixelSizeFromHeader(data(shortPng), shortPng.size()));
}

// Every integer type libtiff takes for a TIFF's sizes gives the size
// imgcodecs decoded, from the file and from memory.
TEST(PhotoHeader, TiffSizesInEveryIntegerType) {
    struct Case {
        const char* name;
        uint16_t type;
        bool big;
    };
    const Case kCases[] = {
        {"BYTE", 1, false},         {"SHORT", 3, false},          {"SSHORT", 8, false},
        {"LONG", 4, false},         {"SLONG", 9, false},          {"big TIFF SHORT", 3, true},
        {"big TIFF LONG", 4, true}, {"big TIFF LONG8", 16, true}, {"big TIFF SLONG8", 17, true},
    };
    TempDir dir;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = tiffWithSizesAs(c.type, 5, 3, c.big, 1, 15);
        const cv::Mat decoded = cv::imdecode(std::vector<uint8_t>(bytes.begin(), bytes.end()), cv::IMREAD_UNCHANGED);
        EXPECT_EQ(decoded.cols, 5);
        EXPECT_EQ(decoded.rows, 3);
        dir.write("sized.tif", bytes);
        LogCapture log;
        for (const LoadedPhoto& photo :
             {loadPhotoFile(dir.file("sized.tif")), loadPhotoData(std::vector<uint8_t>(bytes.begin(), bytes.end()))}) {
            ASSERT_TRUE(photo.image) << photo.failure;
            EXPECT_EQ(photo.image->CGImage()->width(), 5u);
            EXPECT_EQ(photo.image->CGImage()->height(), 3u);
        }
    }
    // A tiled one, read from the file and from memory alike.
    dir.write("tiled.tif", tiledTiff(16, 16, 16));
    const std::string tiled = readWholeFile(dir.file("tiled.tif"));
    const cv::Mat decoded = cv::imread(dir.file("tiled.tif"), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(decoded.cols, 16);
    LogCapture log;
    for (const LoadedPhoto& photo :
         {loadPhotoFile(dir.file("tiled.tif")), loadPhotoData(std::vector<uint8_t>(tiled.begin(), tiled.end()))}) {
        ASSERT_TRUE(photo.image) << photo.failure;
        const CGImage& cg = *photo.image->CGImage();
        ASSERT_EQ(cg.bytesPerPixel(), 1u);
        EXPECT_EQ(cv::norm(cv::Mat(16, 16, CV_8UC1, const_cast<uint8_t*>(cg.data()), cg.bytesPerRow()), decoded,
                           cv::NORM_INF),
                  0);
    }
    // A negative size is refused by libtiff's reading of the directory.
    dir.write("negative.tif", tiffWithSizesAs(9, 0xFFFFFFFBu, 3, false, 1, 15));
    const LoadedPhoto negative = loadPhotoFile(dir.file("negative.tif"));
    EXPECT_FALSE(negative.image);
    EXPECT_EQ(negative.failure, "the photo is damaged: its size cannot be read from its header");
}

// A strip that claims 2^24 rows of a 16-row picture: imgcodecs allocated a
// buffer for the whole strip (a gigabyte of RGBA) before reading it. The
// strip holds the picture's rows alone, and decodes in a process with no
// room for more.
TEST(PhotoHeader, ATiffStripTallerThanItsPictureDecodesInLittleMemory) {
    TempDir dir;
    std::string bytes = tiffWithSizesAs(3, 16, 16, false, 1, 256);
    putLe(bytes, 10 + 7 * 12 + 8, uint64_t{1} << 24, 4);   // RowsPerStrip, the eighth entry
    dir.write("tall-strip.tif", bytes);
    ASSERT_TRUE(codecModule());   // mapped before the address space is limited
    if (kAddressSanitized) {
        LogCapture log;
        EXPECT_TRUE(loadPhotoFile(dir.file("tall-strip.tif")).image);
    } else {
        EXPECT_EXIT(std::_Exit(loadWithLittleMemory(dir.file("tall-strip.tif"))), testing::ExitedWithCode(1), "");
    }
}

// A 995 KB PNG of 32000 x 32000 pixels once took a minute and 5 GB to decode;
// a side over the drawing surface's limit rendered black. A JPEG with a junk
// byte before its frame and a TIFF with signed sizes went past the header
// check and decoded 3 GB before the refusal; a HEIC's portrait matte was
// never checked. Each is refused from its header, in a process with no room
// to decode it.
TEST(PhotoHeader, PhotosOverTheLimitAreRefusedBeforeDecoding) {
    TempDir dir;
    dir.write("slong.tif", tiffWithSizesAs(9, 30000, 30000, false, 3, 4096));
    dir.write("sshort.tif", tiffWithSizesAs(8, 30000, 30000, false, 3, 4096));
    dir.write("long8.tif", tiffWithSizesAs(16, 30000, 30000, true, 3, 4096));
    dir.write("frame.webp", webpWithFrameClaiming(dir, 16383, 16383));
    dir.write("matte.heic", heicWithMatteClaiming(15000, 15000));
    dir.write("tiles.tif", tiledTiff(16, 16, 16384));
    struct Case {
        const char* name;
        std::string path;
        const char* reason;
    };
    const Case kCases[] = {
        {"bomb", pngClaiming(dir, "bomb.png", 32000, 32000), "the photo is 32000 x 32000 pixels, more than the 200"},
        {"one side too long", pngClaiming(dir, "wide.png", 32766, 8), "the photo is 32766 x 8 pixels"},
        {"JPEG bomb", jpegClaiming(dir, "bomb.jpg", 20000, 20000), "the photo is 20000 x 20000 pixels"},
        {"JPEG, junk byte before the frame", jpegWithJunkBeforeFrame(dir, "junk.jpg", "\x42", 32000, 32000),
         "the photo is 32000 x 32000 pixels"},
        {"JPEG, fill bytes before the frame", jpegWithJunkBeforeFrame(dir, "fill.jpg", "\xFF\xFF\xFF", 32000, 32000),
         "the photo is 32000 x 32000 pixels"},
        {"TIFF, signed 32-bit sizes", dir.file("slong.tif"), "the photo is 30000 x 30000 pixels"},
        {"TIFF, signed 16-bit sizes", dir.file("sshort.tif"), "the photo is 30000 x 30000 pixels"},
        {"big TIFF, 64-bit sizes", dir.file("long8.tif"), "the photo is 30000 x 30000 pixels"},
        {"WebP frame larger than its canvas", dir.file("frame.webp"), "the photo is 16383 x 16383 pixels"},
        {"HEIC portrait matte", dir.file("matte.heic"), "the portrait matte is 15000 x 15000 pixels"},
        {"TIFF of 16 x 16 pixels in huge tiles", dir.file("tiles.tif"), "a tile of the photo is 16384 x 16384 pixels"},
    };
    // The decoders are mapped before the address space is limited.
    ASSERT_TRUE(codecModule());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (kAddressSanitized) {
            LogCapture log;
            LoadedPhoto photo = loadPhotoFile(c.path);
            EXPECT_FALSE(photo.image);
            EXPECT_NE(photo.failure.find(c.reason), std::string::npos) << photo.failure;
            EXPECT_TRUE(log.contains(c.reason));
        } else {
            EXPECT_EXIT(std::_Exit(loadWithLittleMemory(c.path)), testing::ExitedWithCode(0), c.reason);
        }
    }
    // Bytes in memory (a pasted photo) pass the same header check.
    if (!kAddressSanitized) {
        EXPECT_EXIT(std::_Exit(loadWithLittleMemory(dir.file("junk.jpg"), true)), testing::ExitedWithCode(0),
                    "the photo is 32000 x 32000 pixels");
    }
    // The matte of HEIC bytes, as the source sheet reads it, is held to the limit too.
    LogCapture log;
    const std::string heic = readWholeFile(dir.file("matte.heic"));
    EXPECT_FALSE(portraitMatteInHeifData(data(heic), heic.size()));
    EXPECT_TRUE(log.contains("the portrait matte is 15000 x 15000 pixels"));
    const std::string real = readWholeFile(testDataPath("fixtures/portrait/astronaut-matte.heic"));
    EXPECT_TRUE(portraitMatteInHeifData(data(real), real.size()));
}

// A JPEG's size was read by a walk over its markers beside libjpeg's own
// reading, which a file could make them disagree on. The size held to the
// limits is the one libjpeg read, of the frame it decodes, before it
// allocates for it: a second frame, one between scans, a height left to a
// DNL segment are libjpeg's to refuse, and a frame header inside a comment is
// a comment. On every road a photo comes in by, in a process with no room to
// decode the size claimed.
TEST(PhotoHeader, JpegIsHeldToTheLimitsByTheFrameLibjpegReads) {
    TempDir dir;
    const std::string undecodable = "the photo is damaged and cannot be decoded";
    struct Case {
        const char* name;
        std::string bytes;
        std::string reason;   // empty: decoded, at its real size
    };
    const Case kCases[] = {
        {"frame over the limit", readWholeFile(jpegClaiming(dir, "bomb.jpg", 20000, 20000)),
         "the photo is 20000 x 20000 pixels, more than the 200 megapixels or 32000 pixels a side"},
        {"a side over the limit", readWholeFile(jpegClaiming(dir, "wide.jpg", 32001, 8)),
         "the photo is 32001 x 8 pixels"},
        {"stuffed bytes and fill before the frame",
         readWholeFile(
             jpegWithJunkBeforeFrame(dir, "junk.jpg", std::string("\x42\xFF\x00\x17\xFF\xFF", 6), 20000, 20000)),
         "the photo is 20000 x 20000 pixels"},
        {"a second frame over the limit", jpegWithSecondSize(JpegSecondSize::frameAfterFrame, 20000, 20000),
         undecodable},
        {"a second frame between the scans", jpegWithSecondSize(JpegSecondSize::frameBetweenScans, 20000, 20000),
         undecodable},
        {"height given by a DNL segment", jpegWithSecondSize(JpegSecondSize::heightFromDnl, 64, 20000), undecodable},
        {"a frame over the limit inside a comment", jpegWithSecondSize(JpegSecondSize::frameInComment, 20000, 20000),
         ""},
    };
    ASSERT_TRUE(codecModule());   // mapped before the address space is limited
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("crafted.jpg");
        dir.write("crafted.jpg", c.bytes);
        LogCapture log;
        const LoadedPhoto photo = loadPhotoFile(path);
        if (c.reason.empty()) {
            ASSERT_TRUE(photo.image) << photo.failure;
            EXPECT_EQ(photo.image->size().width, 64);
            EXPECT_EQ(photo.image->size().height, 48);
            continue;
        }
        EXPECT_FALSE(photo.image);
        EXPECT_NE(photo.failure.find(c.reason), std::string::npos) << photo.failure;
        // --matte and a matte picked from the library read a JPEG as a photo.
        EXPECT_EQ(loadPortraitMatteFile(path).failure, photo.failure);
        // The camera's still and a pasted photo come as bytes.
        EXPECT_FALSE(UIImage::imageWithData(std::vector<uint8_t>(c.bytes.begin(), c.bytes.end())));
        EXPECT_TRUE(log.contains("cannot read image (data): " + photo.failure));
        if (!kAddressSanitized) {
            EXPECT_EXIT(std::_Exit(loadWithLittleMemory(path)), testing::ExitedWithCode(0), c.reason);
            EXPECT_EXIT(std::_Exit(loadWithLittleMemory(path, true)), testing::ExitedWithCode(0), c.reason);
        }
    }
}

// A progressive JPEG keeps every block's coefficients while it decodes;
// libjpeg may take what this picture's coefficients need and no more. A 12
// megapixel one decodes in the room its coefficients (36 MB at 4:2:0), its
// pixels and their copy (72 MB) take.
TEST(PhotoFile, ProgressiveJpegDecodesInTheRoomItsSizeNeeds) {
    if (kAddressSanitized) GTEST_SKIP() << "the sanitisers reserve address space of their own";
    TempDir dir;
    dir.write("progressive.jpg", jpegOf(4000, 3000, true));
    ASSERT_TRUE(codecModule());
    EXPECT_EXIT(std::_Exit(loadWithLittleMemory(dir.file("progressive.jpg"), false, size_t{110} << 20)),
                testing::ExitedWithCode(1), "");
}

// libheif sizes a HEIC image by the size it declares (its ispe box), its HEVC
// decoder by the sequence parameter set: a file declaring 512 x 512, or 0 x 0,
// over a picture coded 15000 x 15000 decoded 1.6 GB. Every image decoding may
// touch (the photo, its matte, a grid and each tile) is held to the limit by
// its coded size too, as the decoder is handed it, and one whose sizes
// disagree is refused before that picture is decoded, on every road a HEIC
// comes in by, in a process with no room to decode it.
TEST(PhotoHeader, HeicWhoseDeclaredAndCodedSizesDifferIsRefusedBeforeDecoding) {
    using namespace crafted_heic;
    REQUIRE_TEST_DATA("fixtures/portrait/astronaut-matte.heic");
    const Fixture plain = fixture("fixtures/portrait/plain.heic");
    const Fixture matte = fixture("fixtures/portrait/astronaut-matte.heic");
    struct Case {
        const char* name;
        std::string bytes;
        std::string reason;
    };
    const std::string differs = "the photo is damaged: its declared size ";
    const Case kCases[] = {
        {"declared smaller", heicLying(plain, {.photoDeclared = Size{256, 256}}),
         differs + "256 x 256 differs from its coded size 512 x 512"},
        {"declared 0 x 0", heicLying(plain, {.photoDeclared = Size{0, 0}}),
         differs + "0 x 0 differs from its coded size 512 x 512"},
        {"declared larger", heicLying(plain, {.photoDeclared = Size{1024, 512}}),
         differs + "1024 x 512 differs from its coded size 512 x 512"},
        {"coded larger", heicLying(plain, {.photoCoded = Size{1024, 1024}}),
         differs + "512 x 512 differs from its coded size 1024 x 1024"},
        {"coded over the limit", heicLying(plain, {.photoCoded = Size{15000, 15000}}),
         "the photo is 15000 x 15000 pixels, more than"},
        {"coded over the limit, declared 0 x 0",
         heicLying(plain, {.photoDeclared = Size{0, 0}, .photoCoded = Size{15000, 15000}}),
         "the photo is 15000 x 15000 pixels, more than"},
        {"declared the whole picture, coded within a window",
         heicLying(plain, {.photoCoded = Size{512, 512}, .photoWindow = Size{1, 2}}),
         differs + "512 x 512 differs from its coded size 510 x 508"},
        {"matte declared smaller", heicLying(matte, {.matteDeclared = Size{128, 128}}),
         "the photo is damaged: the declared size of the portrait matte, 128 x 128, differs from its coded size, "
         "256 x 256"},
        {"matte coded over the limit", heicLying(matte, {.matteCoded = Size{15000, 15000}}),
         "the portrait matte is 15000 x 15000 pixels"},
        {"grid declaring less than it makes", heicGrid(plain, 2, 2, 1024, 1024, 512, 512),
         differs + "512 x 512 differs from its coded size 1024 x 1024"},
        {"grid over the limit", heicGrid(plain, 1, 1, 15000, 15000, 512, 512), "the photo is 15000 x 15000 pixels"},
        {"grid with a column of tiles outside it", heicGrid(plain, 1, 2, 512, 512, 512, 512),
         "the photo is damaged: its tiles do not fit its grid"},
        {"grid tile coded over the limit", heicGrid(plain, 1, 1, 512, 512, 512, 512, Size{15000, 15000}),
         "a tile of the photo is 15000 x 15000 pixels"},
        {"grid tile declaring less than it codes", heicGrid(plain, 1, 1, 512, 512, 512, 512, Size{1024, 1024}),
         "the photo is damaged: the declared size of a tile of the photo, 512 x 512, differs from its coded size, "
         "1024 x 1024"},
        // What the decoder is handed, not how the file labels it: a parameter
        // set under another array's label, the first of two configurations.
        {"sequence parameter set in an array labelled PPS",
         heicWithProperties(plain, {hvcCLabelled(hvcCCoding(plain.photo.hvcC, 16384, 16384), 33, 34), ispe(512, 512)}),
         "the photo is 16384 x 16384 pixels"},
        {"two configurations, the first over the limit",
         heicWithProperties(plain, {hvcCCoding(plain.photo.hvcC, 16384, 16384), plain.photo.hvcC, ispe(512, 512)}),
         "the photo is 16384 x 16384 pixels"},
        {"two declared sizes, the first wrong",
         heicWithProperties(plain, {plain.photo.hvcC, ispe(256, 256), ispe(512, 512)}),
         differs + "256 x 256 differs from its coded size 512 x 512"},
        // 65 280 references to one tile: each is a picture the decoder refuses.
        {"grid naming one tile in every place", heicGridOfOneTile(plain, 255, 256, 8, 8),
         "the photo is damaged: the declared size of a tile of the photo, 8 x 8, differs from its coded size, "
         "512 x 512"},
        {"65 535 extents of no bytes", heicWithEmptyExtents(plain), "the photo is damaged"},
        {"an AV1 picture", heicAv1(40, 16), "the photo is coded in AV1, which is not read"},
    };
    TempDir dir;
    ASSERT_TRUE(codecModule());   // mapped before the address space is limited
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("lie.heic");
        dir.write("lie.heic", c.bytes);
        if (kAddressSanitized) {
            LogCapture log;
            const LoadedPhoto photo = loadPhotoFile(path);
            EXPECT_FALSE(photo.image);
            EXPECT_NE(photo.failure.find(c.reason), std::string::npos) << photo.failure;
        } else {
            EXPECT_EXIT(std::_Exit(loadWithLittleMemory(path)), testing::ExitedWithCode(0), c.reason);
            EXPECT_EXIT(std::_Exit(loadWithLittleMemory(path, true)), testing::ExitedWithCode(0), c.reason);
        }
        LogCapture log;
        // --matte, a matte picked from the library, the virtual camera.
        const LoadedPhoto asMatte = loadPortraitMatteFile(path);
        EXPECT_FALSE(asMatte.image);
        EXPECT_NE(asMatte.failure.find(c.reason), std::string::npos) << asMatte.failure;
        EXPECT_FALSE(portraitMatteInHeifData(data(c.bytes), c.bytes.size()));
        EXPECT_TRUE(makeVirtualCameraDevices(path).empty());
        EXPECT_TRUE(log.contains("Virtual camera: cannot use " + path + ": " + c.reason)) << c.reason;
    }
}

// The files the test above puts together decode when they tell the truth:
// the fixture again, a window on its picture, a grid of one tile and of four.
TEST(PhotoHeader, HeicPutTogetherFromTheFixtureDecodesWhereItsSizesAgree) {
    using namespace crafted_heic;
    REQUIRE_TEST_DATA("fixtures/portrait/astronaut-matte.heic");
    const Fixture plain = fixture("fixtures/portrait/plain.heic");
    LogCapture log;
    const LoadedPhoto original = loadPhotoFile(testDataPath("fixtures/portrait/plain.heic"));
    ASSERT_TRUE(original.image);
    const cv::Mat expected = matOf(original.image);
    struct Case {
        const char* name;
        std::string bytes;
        int width, height;
    };
    const Case kCases[] = {
        {"the fixture again", heicLying(plain, {}), 512, 512},
        {"a window of the picture",
         heicLying(plain, {.photoDeclared = Size{510, 508}, .photoCoded = Size{512, 512}, .photoWindow = Size{1, 2}}),
         510, 508},
        {"a grid of one tile", heicGrid(plain, 1, 1, 512, 512, 512, 512), 512, 512},
        {"a grid of one tile, trimmed", heicGrid(plain, 1, 1, 500, 300, 500, 300), 500, 300},
        {"a grid of four", heicGrid(plain, 2, 2, 1000, 1024, 1000, 1024), 1000, 1024},
        {"two declared sizes, the first right",
         heicWithProperties(plain, {plain.photo.hvcC, ispe(512, 512), ispe(256, 256)}), 512, 512},
        {"two configurations, the first right",
         heicWithProperties(plain, {plain.photo.hvcC, hvcCCoding(plain.photo.hvcC, 16384, 16384), ispe(512, 512)}), 512,
         512},
    };
    TempDir dir;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        dir.write("true.heic", c.bytes);
        const LoadedPhoto photo = loadPhotoFile(dir.file("true.heic"));
        ASSERT_TRUE(photo.image) << photo.failure;
        const cv::Mat got = matOf(photo.image);
        ASSERT_EQ(got.size(), cv::Size(c.width, c.height));
        // Each tile, or the window, holds the fixture's own pixels.
        for (int y = 0; y < c.height; y += 512)
            for (int x = 0; x < c.width; x += 512) {
                const cv::Rect part(x, y, std::min(512, c.width - x), std::min(512, c.height - y));
                EXPECT_EQ(cv::norm(got(part), expected(cv::Rect(0, 0, part.width, part.height)), cv::NORM_INF), 0);
            }
    }
    const Fixture matte = fixture("fixtures/portrait/astronaut-matte.heic");
    dir.write("matte.heic", heicLying(matte, {}));
    const LoadedPhoto withMatte = loadPhotoFile(dir.file("matte.heic"));
    ASSERT_TRUE(withMatte.portraitMatte);
    EXPECT_EQ(withMatte.portraitMatte->size().width, 256);
}

TEST(PhotoFile, ACutShortJpegIsShownAndMarkedDamaged) {
    TempDir dir;
    cv::Mat picture(64, 64, CV_8UC3);
    cv::randu(picture, 0, 255);
    ASSERT_TRUE(cv::imwrite(dir.file("whole.jpg"), picture));
    const std::string bytes = readWholeFile(dir.file("whole.jpg"));
    dir.write("cut.jpg", bytes.substr(0, bytes.size() / 2));
    LogCapture log;
    LoadedPhoto whole = loadPhotoFile(dir.file("whole.jpg"));
    ASSERT_TRUE(whole.image);
    EXPECT_FALSE(whole.damaged);
    testing::internal::CaptureStderr();   // the decoder's own warning
    LoadedPhoto cut = loadPhotoFile(dir.file("cut.jpg"));
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(cut.image);
    EXPECT_TRUE(cut.damaged);
    EXPECT_TRUE(log.contains("the photo is damaged"));
}

TEST(PhotoFile, FloatTiffIsScaledFromZeroToOne) {
    TempDir dir;
    ASSERT_TRUE(cv::imwrite(dir.file("float.tif"), cv::Mat(6, 5, CV_32FC3, cv::Scalar(0.25, 0.5, 1.0))));
    LoadedPhoto photo = loadPhotoFile(dir.file("float.tif"));
    ASSERT_TRUE(photo.image);
    const uint8_t* px = photo.image->CGImage()->data();
    EXPECT_EQ(px[0], 255);   // red, stored last by OpenCV
    EXPECT_NEAR(px[1], 128, 1);
    EXPECT_NEAR(px[2], 64, 1);
}

// A FIFO as the photo, the defaults file or a preset once blocked the open
// for ever; each is refused at once as not a plain file.
TEST(PlainFilesOnly, AFifoIsRefusedWithoutWaiting) {
    EngineStateScope state;   // a preset load resets effectParams first
    TempDir dir;
    std::filesystem::create_directories(dir.file("Presets"));
    for (const char* name : {"photo.png", "defaults.json", "Presets/fifo.json"})
        ASSERT_EQ(::mkfifo(dir.file(name).c_str(), 0600), 0) << name;
    LogCapture log;
    EXPECT_FALSE(loadPhotoFile(dir.file("photo.png")).image);
    EXPECT_TRUE(log.contains("cannot open image file"));

    NSUserDefaults defaults(dir.file("defaults.json"));
    EXPECT_EQ(defaults.integerForKey("LaunchCount"), 0);
    // Not a plain file: moved aside, never opened for reading.
    EXPECT_TRUE(log.contains("moved aside to " + dir.file("defaults.json.unreadable")));

    ScopedBundle bundle(dir.path());
    ModelParams model;
    model.preset = "fifo";
    EXPECT_FALSE(model.loadPreset());
    // A preset file over a mebibyte is refused as unreadable.
    dir.write("Presets/huge.json", "{\"BlurType\": \"Zoom\"}" + std::string(1 << 20, ' '));
    model.preset = "huge";
    EXPECT_FALSE(model.loadPreset());
    EXPECT_TRUE(log.contains("jsonString=nil"));
}

// Out of memory while decoding is a clear failure, not the end of the process.
TEST(PhotoFile, NoMemoryForThePhotoIsAFailure) {
    if (kAddressSanitized) GTEST_SKIP() << "the sanitisers reserve address space of their own";
    TempDir dir;
    ASSERT_TRUE(cv::imwrite(dir.file("big.png"), cv::Mat(6000, 6000, CV_8UC3, cv::Scalar::all(77))));
    EXPECT_EXIT(std::_Exit(loadWithLittleMemory(dir.file("big.png"))), testing::ExitedWithCode(0),
                "there is not enough memory for the photo");
}
