// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/graphics/context.h"
#include "platform/graphics/image.h"
#include "platform/graphics/image_context.h"
#include "platform/foundation/log.h"
#include "platform/testing/log_capture.h"
#include "support/test_support.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// Fills byte i with (i * 7 + seed) wrapped to 8 bits, so neighbouring bytes differ and a pixel
// drawn in the wrong place shows up. For example, seed 11 gives 11, 18 and 25 as the first pixel's
// R, G and B. Rows are tightly packed at w * 3 bytes.
CGImageRef rgbImage(size_t w, size_t h, uint8_t seed) {
    std::vector<uint8_t> px(w * h * 3);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 7 + seed);
    return CGImage::createCopy(w, h, 3, CGColorSpaceModel::RGB, kCGImageAlphaNone, px.data(), w * 3);
}

// The RGB bytes of an image drawn upright at 1:1 into an RGBX buffer.
std::vector<uint8_t> uprightBytes(const UIImagePtr& img, size_t w, size_t h) {
    // Four bytes per pixel, all zero. With kCGImageAlphaNoneSkipLast the fourth byte is padding,
    // so callers compare only bytes 0 to 2 of each pixel.
    std::vector<uint8_t> buf(w * h * 4, 0);
    CGContextRef ctx =
        CGBitmapContextCreate(buf.data(), w, h, 8, w * 4, CGColorSpaceModel::RGB, kCGImageAlphaNoneSkipLast);
    // With no interpolation, each destination pixel takes exactly one source pixel at 1:1, which
    // makes byte-exact comparisons possible.
    CGContextSetInterpolationQuality(ctx, kCGInterpolationNone);
    // The orientation flag is left at its default here, so the orientation is applied. The rect
    // covers the whole buffer.
    drawImageInRect(ctx, img, CGRectMake(0, 0, double(w), double(h)));
    CGContextRelease(ctx);
    return buf;
}

}   // namespace

// Size in points is the pixel size divided by the scale, with width and height swapped for the
// left and right orientations. A 400×600 bitmap at scale 2 gives 200×300, Right at scale 1 gives
// 600×400, and LeftMirrored at scale 2 gives 300×200. Down keeps 400×600 because a half turn swaps
// nothing.
TEST(Image, SizeInPointsFollowsScaleAndOrientation) {
    CGImageRef cg = rgbImage(400, 600, 0);
    struct Case {
        CGFloat scale;
        UIImageOrientation o;
        CGSize size;
    };
    const Case kCases[] = {
        {1, UIImageOrientationUp, {400, 600}},    {2, UIImageOrientationUp, {200, 300}},
        {1, UIImageOrientationRight, {600, 400}}, {2, UIImageOrientationLeftMirrored, {300, 200}},
        {1, UIImageOrientationDown, {400, 600}},
    };
    for (const Case& c : kCases) {
        // Prints the orientation's integer so that a failing case can be told apart.
        SCOPED_TRACE(int(c.o));
        EXPECT_EQ(UIImage::imageWithCGImage(cg, c.scale, c.o)->size(), c.size);
    }
}

TEST(Image, DrawingAppliesEachOrientationLikeOpenCV) {
    // A 3 × 2 bitmap drawn with each orientation must match the same turn done by OpenCV.
    const size_t w = 3, h = 2;
    CGImageRef cg = rgbImage(w, h, 11);
    // Wraps cg's bytes without copying them, with tight 9-byte rows. The const_cast is only there
    // because cv::Mat takes a non-const pointer: the clone, flips and rotations below write into
    // expected, never into stored.
    cv::Mat stored(int(h), int(w), CV_8UC3, const_cast<uint8_t*>(cg->data()));
    struct Case {
        UIImageOrientation o;
        int exif;
    };
    // Each UIImageOrientation with its EXIF tag number from 1 to 8. orientationFromExif must map
    // each number to this enum value.
    const Case kCases[] = {{UIImageOrientationUp, 1},
                           {UIImageOrientationUpMirrored, 2},
                           {UIImageOrientationDown, 3},
                           {UIImageOrientationDownMirrored, 4},
                           {UIImageOrientationLeftMirrored, 5},
                           {UIImageOrientationRight, 6},
                           {UIImageOrientationRightMirrored, 7},
                           {UIImageOrientationLeft, 8}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.exif);
        EXPECT_EQ(orientationFromExif(c.exif), c.o);
        cv::Mat expected;
        // Builds the expected upright picture with OpenCV's turns. Flip code 1 mirrors left to
        // right and 0 mirrors top to bottom. Tag 5 is a transpose, and tag 7 is a transpose
        // followed by a half turn. Tags 5 to 8 turn the 3×2 bitmap into a 2×3 one.
        switch (c.exif) {
        case 1: expected = stored.clone(); break;
        case 2: cv::flip(stored, expected, 1); break;
        case 3: cv::rotate(stored, expected, cv::ROTATE_180); break;
        case 4: cv::flip(stored, expected, 0); break;
        case 5: cv::transpose(stored, expected); break;
        case 6: cv::rotate(stored, expected, cv::ROTATE_90_CLOCKWISE); break;
        case 7:
            cv::transpose(stored, expected);
            cv::rotate(expected, expected, cv::ROTATE_180);
            break;
        case 8: cv::rotate(stored, expected, cv::ROTATE_90_COUNTERCLOCKWISE); break;
        }
        UIImagePtr img = UIImage::imageWithCGImage(cg, 1, c.o);
        // The buffer is sized from expected, so the turned cases are drawn 2 wide and 3 high.
        auto buf = uprightBytes(img, expected.cols, expected.rows);
        // Byte (y * cols + x) * 4 + k of the RGBX buffer is checked against channel k of expected.
        // Both hold the stored RGB order, because stored was wrapped without any colour
        // conversion.
        for (int y = 0; y < expected.rows; ++y)
            for (int x = 0; x < expected.cols; ++x)
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(buf[(y * expected.cols + x) * 4 + k], expected.at<cv::Vec3b>(y, x)[k]) << x << "," << y;
    }
}

// With the orientation flag false, the stored bitmap is drawn as it is. The picture is square, so
// the Right orientation still fits the same 4×4 rect.
TEST(Image, IgnoringOrientationDrawsTheStoredBitmap) {
    CGImageRef cg = rgbImage(4, 4, 3);
    auto turned = uprightBytes(UIImage::imageWithCGImage(cg, 1, UIImageOrientationRight), 4, 4);
    // 4×4 pixels at 4 bytes each makes 64 bytes, with a 16-byte row stride.
    std::vector<uint8_t> buf(64, 0);
    CGContextRef ctx =
        CGBitmapContextCreate(buf.data(), 4, 4, 8, 16, CGColorSpaceModel::RGB, kCGImageAlphaNoneSkipLast);
    drawImageInRect(ctx, UIImage::imageWithCGImage(cg, 1, UIImageOrientationRight), CGRectMake(0, 0, 4, 4), false);
    CGContextRelease(ctx);
    // Differing from the upright drawing shows that the flag changed what was drawn.
    EXPECT_NE(buf, turned);
    // Only the red byte of each pixel is compared: pixel i sits at i * 4 in RGBX and at i * 3 in
    // packed RGB. The padding byte comes out 255 even though buf started at zero.
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(buf[i * 4], cg->data()[i * 3]);
        EXPECT_EQ(buf[i * 4 + 3], 255);   // padding byte
    }
}

// The decoded pixels stay as stored (400×600). The EXIF turn is only recorded as the orientation,
// which swaps the size in points to 600×400.
TEST(ImageFiles, ExifOrientationIsKeptNotApplied) {
    REQUIRE_TEST_DATA("fixtures/portrait/oriented-right.jpg");
    UIImagePtr img = UIImage::imageWithContentsOfFile(testDataPath("fixtures/portrait/oriented-right.jpg"));
    // Stops the test before a null image would be dereferenced.
    ASSERT_TRUE(img);
    EXPECT_EQ(img->CGImage()->width(), 400u);
    EXPECT_EQ(img->CGImage()->height(), 600u);
    EXPECT_EQ(img->imageOrientation(), UIImageOrientationRight);
    EXPECT_EQ(img->size(), (CGSize{600, 400}));
}

// The loaded bitmap stores red first, while imread gives BGR, so p[0] matches OpenCV's channel 2.
TEST(ImageFiles, PngComesAsRgbAndHeicBringsItsMatte) {
    REQUIRE_TEST_DATA("fixtures/portrait/astronaut-matte.heic");
    UIImagePtr png = UIImage::imageWithContentsOfFile(testDataPath("samples/astronaut.png"));
    ASSERT_TRUE(png);
    cv::Mat bgr = cv::imread(testDataPath("samples/astronaut.png"), cv::IMREAD_COLOR);
    const uint8_t* p = png->CGImage()->data();
    EXPECT_EQ(p[0], bgr.at<cv::Vec3b>(0, 0)[2]);   // red first
    // The blue byte, against OpenCV's channel 0.
    EXPECT_EQ(p[2], bgr.at<cv::Vec3b>(0, 0)[0]);

    // The matte comes back at half the photo's size (256 against 512) as single-channel
    // monochrome.
    LoadedPhoto heic = loadPhotoFile(testDataPath("fixtures/portrait/astronaut-matte.heic"));
    ASSERT_TRUE(heic.image && heic.portraitMatte);
    EXPECT_EQ(heic.image->size(), (CGSize{512, 512}));
    EXPECT_EQ(heic.portraitMatte->size(), (CGSize{256, 256}));
    EXPECT_EQ(heic.portraitMatte->CGImage()->colorSpace(), CGColorSpaceModel::Monochrome);
    cv::Mat half = cv::imread(testDataPath("fixtures/portrait/astronaut-matte-half.png"), cv::IMREAD_GRAYSCALE);
    // Wrapped with its own bytesPerRow, so padded rows are stepped over. A NORM_INF of 0 means
    // every matte pixel equals the reference PNG.
    cv::Mat matte(256, 256, CV_8UC1, const_cast<uint8_t*>(heic.portraitMatte->CGImage()->data()),
                  heic.portraitMatte->CGImage()->bytesPerRow());
    EXPECT_EQ(cv::norm(matte, half, cv::NORM_INF), 0);

    // A HEIC with no matte still gives its image, with portraitMatte empty.
    LoadedPhoto plain = loadPhotoFile(testDataPath("fixtures/portrait/plain.heic"));
    ASSERT_TRUE(plain.image);
    EXPECT_FALSE(plain.portraitMatte);
}

// A missing file, a non-image and a HEIC whose header is followed by garbage each give a null
// image and exactly one log line.
TEST(ImageFiles, MissingOrBrokenFilesGiveNoImageAndALogLine) {
    TempDir dir;
    dir.write("broken.jpg", "not a picture at all");
    // Appended in place: GCC 12 takes the move out of a concatenated
    // temporary for a copy out of bounds.
    std::string fakeHeic(
        "\0\0\0\x18"
        "ftypheic",
        12);
    fakeHeic += "garbage";
    dir.write("fake.heic", fakeHeic);
    // The LogCapture is made inside the loop, so each file's lines are counted on their own.
    for (const std::string& name : {std::string("missing.png"), std::string("broken.jpg"), std::string("fake.heic")}) {
        SCOPED_TRACE(name);
        LogCapture log;
        EXPECT_FALSE(UIImage::imageWithContentsOfFile(dir.file(name)));
        EXPECT_EQ(log.lines().size(), 1u);
    }
}

// Writing applies the orientation. The 5×3 bitmap marked Right is saved as an upright 3×5 file,
// and it reads back with Up orientation and the same pixels as drawing it upright.
TEST(ImageFiles, WrittenFilesReadBackUpright) {
    TempDir dir;
    CGImageRef cg = rgbImage(5, 3, 1);
    UIImagePtr turned = UIImage::imageWithCGImage(cg, 1, UIImageOrientationRight);
    ASSERT_TRUE(writeImageFile(turned, dir.file("out.png")));
    UIImagePtr back = UIImage::imageWithContentsOfFile(dir.file("out.png"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), (CGSize{3, 5}));
    EXPECT_EQ(back->imageOrientation(), UIImageOrientationUp);
    // The RGBX drawing is compared to the read-back bitmap, taken as packed RGB, pixel by pixel
    // over all 15 pixels.
    auto expected = uprightBytes(turned, 3, 5);
    for (size_t i = 0; i < 15; ++i)
        for (int k = 0; k < 3; ++k) ASSERT_EQ(back->CGImage()->data()[i * 3 + k], expected[i * 4 + k]);
    // JPEG is lossy, so only the success of the write is checked.
    EXPECT_TRUE(writeImageFile(turned, dir.file("out.jpg")));
    // Captures the log lines of the two failing writes below: a null image and a folder that does
    // not exist.
    LogCapture log;
    EXPECT_FALSE(writeImageFile(nullptr, dir.file("none.png")));
    EXPECT_FALSE(writeImageFile(turned, dir.file("no-such-folder/out.png")));
}

// With no buffer and bytesPerRow 0, the context supplies its own buffer. Filling the rect 0,0,2,2
// on a 4×2 context covers pixels 0 and 1, so byte 8 (pixel 2's red) stays 0.
TEST(Context, FillsAndGreyContexts) {
    CGContextRef rgb = CGBitmapContextCreate(nullptr, 4, 2, 8, 0, CGColorSpaceModel::RGB, kCGImageAlphaNoneSkipLast);
    ASSERT_TRUE(rgb);
    CGContextSetRGBFillColor(rgb, 1, 0, 0, 1);
    CGContextFillRect(rgb, CGRectMake(0, 0, 2, 2));
    CGImageRef img = CGBitmapContextCreateImage(rgb);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->data()[0], 255);
    EXPECT_EQ(img->data()[1], 0);
    EXPECT_EQ(img->data()[8], 0);   // pixel 2 stays black

    // A grey level of 0.5 is stored as about 128 (0.5 × 255 = 127.5, which may round either way,
    // hence the tolerance of 1). The rect covers only one of the two rows.
    CGContextRef grey = CGBitmapContextCreate(nullptr, 2, 2, 8, 0, CGColorSpaceModel::Monochrome, kCGImageAlphaNone);
    ASSERT_TRUE(grey);
    CGContextSetGrayFillColor(grey, 0.5, 1);
    CGContextFillRect(grey, CGRectMake(0, 0, 2, 1));
    CGImageRef g = CGBitmapContextCreateImage(grey);
    EXPECT_EQ(g->bytesPerPixel(), 1u);
    EXPECT_NEAR(g->data()[0], 128, 1);
    EXPECT_EQ(g->data()[2], 0);

    // Monochrome with a skipped alpha byte is refused, and so is a width of zero; both give null.
    EXPECT_FALSE(CGBitmapContextCreate(nullptr, 2, 2, 8, 0, CGColorSpaceModel::Monochrome, kCGImageAlphaNoneSkipLast));
    EXPECT_FALSE(CGBitmapContextCreate(nullptr, 0, 2, 8, 0, CGColorSpaceModel::RGB, kCGImageAlphaNoneSkipLast));
}

// A scale of 0.0 takes the main screen scale set just before, so 10×5 points become 20×10 pixels.
// Passing false for opaque gives an alpha channel, leaving unfilled pixels transparent. Each begin
// makes its context current, and each end returns to the one before.
TEST(ImageContext, ScaleOpacityAndNesting) {
    setMainScreenScale(2.0);
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(10, 5), false, 0.0);
    CGContextSetRGBFillColor(UIGraphicsGetCurrentContext(), 0, 0, 1, 1);
    CGContextFillRect(UIGraphicsGetCurrentContext(), CGRectMake(0, 0, 5, 5));   // left half, in points
    // The inner context only checks nesting; its scale is not examined.
    UIGraphicsBeginImageContext(CGSizeMake(3, 3));
    UIImagePtr inner = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    // After the inner context ends, the outer one is current again, with the blue fill still in
    // it.
    UIImagePtr outer = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    // Both contexts have ended, so none is current.
    EXPECT_FALSE(UIGraphicsGetCurrentContext());
    ASSERT_TRUE(inner && outer);
    EXPECT_EQ(inner->size(), (CGSize{3, 3}));
    EXPECT_EQ(outer->scale(), 2.0);
    EXPECT_EQ(outer->size(), (CGSize{10, 5}));
    const CGImage& px = *outer->CGImage();
    // 10 points at scale 2 make 20 pixels. The 5-point fill covers pixels 0 to 9, so in row 4
    // pixel 9 is the last blue one and pixel 10 the first clear one. Offset +2 is blue and +3 is
    // alpha in RGBA order.
    EXPECT_EQ(px.width(), 20u);
    EXPECT_TRUE(px.hasAlpha());
    EXPECT_EQ(px.row(4)[9 * 4 + 2], 255);   // blue inside
    EXPECT_EQ(px.row(4)[9 * 4 + 3], 255);
    EXPECT_EQ(px.row(4)[10 * 4 + 3], 0);   // transparent outside
    // With no context current, asking for an image gives null.
    EXPECT_FALSE(UIGraphicsGetImageFromCurrentImageContext());
}
