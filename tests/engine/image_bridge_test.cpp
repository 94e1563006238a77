// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/image_bridge.h"
#include "platform/graphics/context.h"
#include "support/test_support.h"

#include <opencv2/core.hpp>

#include <cstring>

namespace {
// Builds a tightly packed RGB bitmap without alpha (row stride w × 3), every pixel (r, g, b),
// wrapped at the given scale.
UIImagePtr solid(size_t w, size_t h, uint8_t r, uint8_t g, uint8_t b, CGFloat scale = 1) {
    std::vector<uint8_t> px(w * h * 3);
    for (size_t i = 0; i < w * h; ++i) {
        px[3 * i] = r;
        px[3 * i + 1] = g;
        px[3 * i + 2] = b;
    }
    return UIImage::imageWithCGImage(
        CGImage::createCopy(w, h, 3, CGColorSpaceModel::RGB, kCGImageAlphaNone, px.data(), w * 3), scale);
}
}   // namespace

TEST(ImageBridge, MatrixHasTheSizeInPointsTruncated) {
    // 601 × 401 pixels at scale 2 are 300.5 × 200.5 points: 200 rows of 300 columns.
    cv::Mat m = matFromUIImage(solid(601, 401, 10, 20, 30, 2));
    EXPECT_EQ(m.type(), CV_8UC4);
    EXPECT_EQ(m.rows, 200);
    EXPECT_EQ(m.cols, 300);
    EXPECT_TRUE(m.isContinuous());
    EXPECT_EQ(m.at<cv::Vec4b>(100, 150), (cv::Vec4b{10, 20, 30, 255}));
    EXPECT_TRUE(matFromUIImage(nullptr).empty());
}

TEST(ImageBridge, RoundTripCopiesPixelsExactly) {
    REQUIRE_TEST_DATA("samples/chelsea.png");
    UIImagePtr photo = UIImage::imageWithContentsOfFile(testDataPath("samples/chelsea.png"));
    cv::Mat m = matFromUIImage(photo);
    ASSERT_EQ(m.cols, 451);
    const uint8_t* src = photo->CGImage()->data();
    // Samples every 97th pixel. The source is read as 3 bytes per pixel with no row padding and
    // the matrix as 4, so indices 3i + k and 4i + k name the same colour byte.
    for (int i = 0; i < m.rows * m.cols; i += 97)
        for (int k = 0; k < 3; ++k) ASSERT_EQ(m.data[4 * i + k], src[3 * i + k]);
    UIImagePtr back = uiImageFromMat(m);
    // Zeroing the matrix after conversion must leave the image's pixels as they were, which shows
    // that uiImageFromMat copied them.
    m.setTo(cv::Scalar::all(0));   // the image holds its own copy
    cv::Mat again = matFromUIImage(back);
    for (int i = 0; i < again.rows * again.cols; i += 97)
        for (int k = 0; k < 3; ++k) ASSERT_EQ(again.data[4 * i + k], src[3 * i + k]);
}

TEST(ImageBridge, ChannelCountsGiveGreyOrRgbImages) {
    struct Case {
        int type;
        CGColorSpaceModel space;
        size_t bitsPerPixel;
    };
    // One channel becomes an 8-bit grey image and three or four channels an RGB image of 24 or 32
    // bits, never with alpha; reading back always gives four bytes with 255 in the fourth.
    const Case kCases[] = {{CV_8UC1, CGColorSpaceModel::Monochrome, 8},
                           {CV_8UC3, CGColorSpaceModel::RGB, 24},
                           {CV_8UC4, CGColorSpaceModel::RGB, 32}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.bitsPerPixel);
        cv::Mat m(7, 5, c.type, cv::Scalar::all(200));
        UIImagePtr img = uiImageFromMat(m);
        ASSERT_TRUE(img);
        EXPECT_EQ(img->size(), (CGSize{5, 7}));
        EXPECT_EQ(img->scale(), 1.0);
        EXPECT_EQ(img->CGImage()->colorSpace(), c.space);
        EXPECT_EQ(img->CGImage()->bitsPerPixel(), c.bitsPerPixel);
        EXPECT_FALSE(img->CGImage()->hasAlpha());
        EXPECT_EQ(matFromUIImage(img).at<cv::Vec4b>(3, 2), (cv::Vec4b{200, 200, 200, 255}));
    }
}

TEST(ImageBridge, StoredOrientationIsDrawnNotApplied) {
    // A "Right" image of 2 × 4 stored pixels is 4 × 2 points: the stored bitmap
    // is stretched into that area, not turned.
    std::vector<uint8_t> px(2 * 4 * 3, 0);
    px[0] = 255;   // top left stored pixel red
    UIImagePtr img =
        UIImage::imageWithCGImage(CGImage::createCopy(2, 4, 3, CGColorSpaceModel::RGB, kCGImageAlphaNone, px.data(), 6),
                                  1, UIImageOrientationRight);
    cv::Mat m = matFromUIImage(img);
    EXPECT_EQ(m.cols, 4);
    EXPECT_EQ(m.rows, 2);
    // The stored bitmap is stretched, not turned, so the top-left corner keeps most of the red
    // without matching it exactly.
    EXPECT_GT(m.at<cv::Vec4b>(0, 0)[0], 100);
}

TEST(ImageBridge, MissingResourceMessage) {
    TempDir dir;
    // The bundle points at an empty temporary directory: the lookup gives no path and prints the
    // message, then finds the file once it has been written.
    ScopedBundle bundle(dir.path());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(bundleResourcePath("MobileNetSSD_deploy", "prototxt"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Couldn't find 'MobileNetSSD_deploy.prototxt' in bundle.\n");
    dir.write("MobileNetSSD_deploy.prototxt", "x");
    EXPECT_EQ(bundleResourcePath("MobileNetSSD_deploy", "prototxt"), dir.file("MobileNetSSD_deploy.prototxt"));
}

namespace {

// The red plane, the colour view and the shared bitmap against the drawing
// road's bytes.
void expectTheOtherRoadsAgree(const UIImagePtr& image, const cv::Mat& drawn) {
    // Checks the red plane against the drawn matrix's first channel, the colour view's first three
    // bytes per pixel, and every byte of the shared bitmap.
    cv::Mat red, drawnRed;
    cv::extractChannel(drawn, drawnRed, 0);
    red = redPlaneFromUIImage(image);
    ASSERT_EQ(red.type(), CV_8UC1);
    ASSERT_EQ(cv::countNonZero(red != drawnRed), 0);
    cv::Mat view = colourViewOfUIImage(image);
    ASSERT_EQ(view.size(), drawn.size());
    ASSERT_GE(view.elemSize(), 3u);
    // One row per pixel, so colRange(0, 3) compares only the colour bytes, whatever the view's
    // fourth byte holds.
    cv::Mat viewBytes = view.reshape(1, view.rows * view.cols), drawnBytes = drawn.reshape(1, drawn.rows * drawn.cols);
    ASSERT_EQ(cv::countNonZero(viewBytes.colRange(0, 3) != drawnBytes.colRange(0, 3)), 0);
    SharedBitmap bitmap = sharedBitmapFromUIImage(image);
    ASSERT_EQ(cv::countNonZero(bitmap.matrix.reshape(1) != drawn.reshape(1)), 0);
}

}   // namespace

// The copying road must give the drawing road's bytes for every bitmap layout
// and orientation it takes, at widths that cross any vector or stripe edge.
TEST(ImageBridge, CopyEqualsDrawingForEveryLayout) {
    struct Layout {
        const char* name;
        size_t bpp;
        CGColorSpaceModel space;
        CGImageAlphaInfo info;
    };
    // Covers one to four bytes per pixel, with alpha absent, alpha alone, alpha skipped, and
    // straight or premultiplied alpha placed first or last.
    const Layout kLayouts[] = {
        {"grey", 1, CGColorSpaceModel::Monochrome, kCGImageAlphaNone},
        {"alpha only", 1, CGColorSpaceModel::Monochrome, kCGImageAlphaOnly},
        {"grey and alpha", 2, CGColorSpaceModel::Monochrome, kCGImageAlphaLast},
        {"rgb", 3, CGColorSpaceModel::RGB, kCGImageAlphaNone},
        {"rgb padding", 4, CGColorSpaceModel::RGB, kCGImageAlphaNone},
        {"rgb skip last", 4, CGColorSpaceModel::RGB, kCGImageAlphaNoneSkipLast},
        {"rgb skip first", 4, CGColorSpaceModel::RGB, kCGImageAlphaNoneSkipFirst},
        {"premultiplied last", 4, CGColorSpaceModel::RGB, kCGImageAlphaPremultipliedLast},
        {"premultiplied first", 4, CGColorSpaceModel::RGB, kCGImageAlphaPremultipliedFirst},
        {"straight last", 4, CGColorSpaceModel::RGB, kCGImageAlphaLast},
        {"straight first", 4, CGColorSpaceModel::RGB, kCGImageAlphaFirst},
    };
    cv::RNG rng(7);
    for (const Layout& l : kLayouts) {
        // Widths 1, 4, …, 67 and heights 1, 5 and 70, each bitmap with tightly packed rows and
        // random bytes from a seeded RNG.
        for (size_t w = 1; w <= 67; w += 3) {
            for (size_t h : {1u, 5u, 70u}) {
                SCOPED_TRACE(std::string(l.name) + " " + std::to_string(w) + "x" + std::to_string(h));
                std::vector<uint8_t> px(w * h * l.bpp);
                rng.fill(px, cv::RNG::UNIFORM, 0, 256);
                CGImageRef cg = CGImage::createCopy(w, h, l.bpp, l.space, l.info, px.data(), w * l.bpp);
                ASSERT_TRUE(cg);
                // Any orientation that keeps the sides takes the copying road.
                for (UIImageOrientation o : {UIImageOrientationUp, UIImageOrientationDown}) {
                    UIImagePtr image = UIImage::imageWithCGImage(cg, 1, o);
                    cv::Mat fast = matFromUIImage(image), drawn = matFromUIImageByDrawing(image);
                    ASSERT_EQ(cv::countNonZero(fast.reshape(1) != drawn.reshape(1)), 0);
                    expectTheOtherRoadsAgree(image, drawn);
                }
            }
        }
    }
}

// Sides the copying roads do not take (a scale of 2, a turned image) go
// through the drawing in every entry.
TEST(ImageBridge, DrawnSizesAgreeInEveryEntry) {
    std::vector<uint8_t> px(9 * 6 * 3);
    cv::RNG(3).fill(px, cv::RNG::UNIFORM, 0, 256);
    CGImageRef cg = CGImage::createCopy(9, 6, 3, CGColorSpaceModel::RGB, kCGImageAlphaNone, px.data(), 27);
    // A scale of 2 makes the 9 × 6 bitmap 4.5 × 3 points, and Left swaps its sides; both go
    // through the drawing, and every entry must agree with it.
    for (UIImagePtr image : {UIImage::imageWithCGImage(cg, 2, UIImageOrientationUp),
                             UIImage::imageWithCGImage(cg, 1, UIImageOrientationLeft)}) {
        SCOPED_TRACE(image->size().width);
        cv::Mat drawn = matFromUIImageByDrawing(image);
        ASSERT_FALSE(drawn.empty());
        EXPECT_EQ(cv::countNonZero(matFromUIImage(image).reshape(1) != drawn.reshape(1)), 0);
        expectTheOtherRoadsAgree(image, drawn);
    }
    // A null image gives empty matrices and, through the shared bitmap, a null image.
    EXPECT_TRUE(redPlaneFromUIImage(nullptr).empty());
    EXPECT_TRUE(colourViewOfUIImage(nullptr).empty());
    EXPECT_FALSE(uiImageFromSharedBitmap(sharedBitmapFromUIImage(nullptr)));
}

// The parallel copy packs the rows as the bitmap's own copy does, views into a
// larger matrix included.
TEST(ImageBridge, ImageFromMatrixEqualsThePlainCopy) {
    cv::RNG rng(11);
    for (int type : {CV_8UC1, CV_8UC3, CV_8UC4}) {
        for (int w = 1; w <= 67; w += 2) {
            for (int h : {1, 3, 65}) {
                SCOPED_TRACE(std::to_string(CV_MAT_CN(type)) + " " + std::to_string(w) + "x" + std::to_string(h));
                // Two rows and three columns larger, so the first input is a view whose row stride
                // is longer than its width and the second is a continuous clone taken at an
                // offset.
                cv::Mat big(h + 2, w + 3, type);
                rng.fill(big, cv::RNG::UNIFORM, 0, 256);
                for (const cv::Mat& m : {big(cv::Rect(0, 0, w, h)), big(cv::Rect(2, 1, w, h)).clone()}) {
                    // Reference copy made straight from the matrix's data and row stride;
                    // uiImageFromMat must give the same bytes per row and identical bytes.
                    CGImageRef plain = CGImage::createCopy(
                        w, h, m.elemSize(),
                        CV_MAT_CN(type) == 1 ? CGColorSpaceModel::Monochrome : CGColorSpaceModel::RGB,
                        kCGImageAlphaNone, m.data, m.step[0]);
                    UIImagePtr fast = uiImageFromMat(m);
                    ASSERT_TRUE(fast);
                    ASSERT_EQ(fast->CGImage()->bytesPerRow(), plain->bytesPerRow());
                    const size_t n = plain->bytesPerRow() * plain->height();
                    ASSERT_EQ(std::memcmp(fast->CGImage()->data(), plain->data(), n), 0);
                }
            }
        }
    }
}

// The shared bitmap's image is the one uiImageFromMat makes, over the same
// buffer: the render's last copy is not made.
TEST(ImageBridge, SharedBitmapHandsItsBufferToTheImage) {
    cv::Mat m(5, 7, CV_8UC4);
    cv::RNG(5).fill(m, cv::RNG::UNIFORM, 0, 256);
    // The shared bitmap's matrix is changed at (2, 3) before the hand-over, and that change must
    // appear in the image, which holds the same buffer.
    SharedBitmap bitmap = sharedBitmapFromUIImage(uiImageFromMat(m));
    ASSERT_EQ(bitmap.matrix.size(), m.size());
    const uint8_t* pixels = bitmap.matrix.data;
    bitmap.matrix.at<cv::Vec4b>(2, 3) = cv::Vec4b(1, 2, 3, 255);
    cv::Mat expected = bitmap.matrix.clone();
    UIImagePtr image = uiImageFromSharedBitmap(std::move(bitmap));
    ASSERT_TRUE(image);
    // The move leaves the bitmap's matrix empty, and the image's data pointer is the bitmap's
    // original buffer.
    EXPECT_TRUE(bitmap.matrix.empty());
    EXPECT_EQ(image->CGImage()->data(), pixels);
    EXPECT_EQ(colourViewOfUIImage(image).data, pixels);   // no alpha to compose: read in place
    // An image built by copying the same pixels must have the same bytes per pixel, alpha info and
    // bytes.
    UIImagePtr copied = uiImageFromMat(expected);
    EXPECT_EQ(image->CGImage()->bytesPerPixel(), copied->CGImage()->bytesPerPixel());
    EXPECT_EQ(image->CGImage()->alphaInfo(), copied->CGImage()->alphaInfo());
    EXPECT_EQ(std::memcmp(image->CGImage()->data(), copied->CGImage()->data(), expected.total() * 4), 0);
}

TEST(ImageBridge, CopyEqualsDrawingOnPhotos) {
    for (const char* name : {"samples/chelsea.png", "samples/astronaut.png"}) {
        SCOPED_TRACE(name);
        UIImagePtr photo = UIImage::imageWithContentsOfFile(testDataPath(name));
        ASSERT_TRUE(photo);
        cv::Mat fast = matFromUIImage(photo), drawn = matFromUIImageByDrawing(photo);
        ASSERT_EQ(fast.size(), drawn.size());
        EXPECT_EQ(cv::countNonZero(fast.reshape(1) != drawn.reshape(1)), 0);
    }
}

// Wider than a drawing surface can be: the pixels still arrive, never black.
TEST(ImageBridge, BitmapWiderThanADrawingSurfaceKeepsItsPixels) {
    // 33000 columns of single-byte grey 200; the last pixel of the last row must come through as
    // (200, 200, 200, 255) rather than black.
    const size_t w = 33000, h = 2;
    std::vector<uint8_t> px(w * h, 200);
    UIImagePtr image = UIImage::imageWithCGImage(
        CGImage::createCopy(w, h, 1, CGColorSpaceModel::Monochrome, kCGImageAlphaNone, px.data(), w));
    cv::Mat m = matFromUIImage(image);
    ASSERT_EQ(m.cols, 33000);
    EXPECT_EQ(m.at<cv::Vec4b>(1, 32999), (cv::Vec4b{200, 200, 200, 255}));
}
