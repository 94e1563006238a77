// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/velmora_image_utilities.h"
#include "acquisition/test_images.h"
#include "platform/foundation/exception.h"
#include "platform/graphics/image_context.h"
#include "support/test_support.h"

#include <opencv2/core.hpp>

#include <cstdlib>
#include <deque>

namespace {

// The main screen at a scale for the test's length.
class ScreenScale {
public:
    // Keeps the scale in force beforehand so the destructor can put it back when the test's scope
    // ends, including when a failed ASSERT returns early; otherwise a scale set here would carry
    // into later tests.
    explicit ScreenScale(CGFloat scale) : old_(mainScreenScale()) { setMainScreenScale(scale); }
    ~ScreenScale() { setMainScreenScale(old_); }

private:
    // The screen scale read at construction, restored by the destructor.
    CGFloat old_;
};

// Picks red, green or blue by which of `bands` equal parts of the width x falls in: with width 600
// and 3 bands, x 199 gives 199 * 3 / 600 = 0, red, and x 200 gives 1, green. band(i, 3, 3) is
// simply the i-th colour.
Rgba band(size_t x, size_t width, int bands) {
    static const Rgba kBands[] = {kRed, kGreen, kBlue};
    return kBands[x * bands / width];
}

// A pixel of a bitmap with alpha first, as red, green, blue, alpha.
Rgba argbPixelAt(const UIImagePtr& image, size_t x, size_t y) {
    // The slices come back with alpha as the first byte, so the bytes are reordered here; a bitmap
    // of another layout fails this check but is still read.
    EXPECT_EQ(image->CGImage()->alphaInfo(), kCGImageAlphaPremultipliedFirst);
    const uint8_t* p = image->CGImage()->row(y) + x * 4;
    return {p[1], p[2], p[3], p[0]};
}

// The upright picture of a stored bitmap as OpenCV turns it.
cv::Mat uprightByOpenCV(const cv::Mat& stored, UIImageOrientation o) {
    // An independent reference for each orientation: the OpenCV operation that turns a bitmap
    // stored that way upright. Up, and any value not listed, is cloned, so the result never shares
    // data with the input.
    cv::Mat out;
    switch (o) {
    case UIImageOrientationRight: cv::rotate(stored, out, cv::ROTATE_90_CLOCKWISE); break;
    case UIImageOrientationLeft: cv::rotate(stored, out, cv::ROTATE_90_COUNTERCLOCKWISE); break;
    case UIImageOrientationDown: cv::rotate(stored, out, cv::ROTATE_180); break;
    case UIImageOrientationUpMirrored: cv::flip(stored, out, 1); break;
    case UIImageOrientationDownMirrored: cv::flip(stored, out, 0); break;
    // Mirroring across the main diagonal: pixel (x, y) moves to (y, x).
    case UIImageOrientationLeftMirrored: cv::transpose(stored, out); break;
    // A transpose followed by a half turn mirrors across the other diagonal: in a 4 × 2 bitmap,
    // pixel (x, y) ends at (1 - y, 3 - x).
    case UIImageOrientationRightMirrored:
        cv::transpose(stored, out);
        cv::rotate(out, out, cv::ROTATE_180);
        break;
    default: out = stored.clone(); break;
    }
    return out;
}

}   // namespace

TEST(VelmoraImageUtilities, ColorFromHexString) {
    struct Case {
        const char* text;
        float r, g, b, a;
    };
    // Three digits stand for six, each one doubled, so A becomes 0xAA, 170. With eight digits,
    // alpha comes last, and 4D is 77. Six digits need no hash and give an opaque colour.
    const Case kCases[] = {
        {"#F0A", 1, 0, 170 / 255.0f, 1},
        {"#1A2B3C4D", 26 / 255.0f, 43 / 255.0f, 60 / 255.0f, 77 / 255.0f},
        {"00ff00", 0, 1, 0, 1},
        {"#12345", 0, 1 / 255.0f, 0x23 / 255.0f, 0x45 / 255.0f},   // five digits scanned as they stand
        {"#123456789", 1, 1, 1, 1},                                // too many digits: the largest value
        {"no colour", 0, 0, 0, 0},                                 // no number: clear
        {"", 0, 0, 0, 0},
    };
    for (const Case& c : kCases) {
        // Puts the failing text in the message, since every case runs in one loop.
        SCOPED_TRACE(c.text);
        UIColor col = VelmoraImageUtilities::colorFromHexString(c.text);
        EXPECT_FLOAT_EQ(float(col.red()), c.r);
        EXPECT_FLOAT_EQ(float(col.green()), c.g);
        EXPECT_FLOAT_EQ(float(col.blue()), c.b);
        EXPECT_FLOAT_EQ(float(col.alpha()), c.a);
    }
}

TEST(VelmoraImageUtilities, SolidImagesOfASize) {
    // No colour gives a fully clear bitmap.
    UIImagePtr clear = VelmoraImageUtilities::newUIImageWithSize(CGSizeMake(3, 2), std::nullopt);
    UIImagePtr red = VelmoraImageUtilities::newUIImageWithSize(CGSizeMake(3, 2), UIColor::redColor());
    ASSERT_TRUE(clear && red);
    EXPECT_EQ(clear->scale(), 1.0);
    for (size_t y = 0; y < 2; ++y)
        for (size_t x = 0; x < 3; ++x) {
            EXPECT_EQ(pixelAt(clear, x, y), kClear);
            EXPECT_EQ(pixelAt(red, x, y), kRed);
        }
    // A zero side yields no image at all.
    EXPECT_FALSE(VelmoraImageUtilities::newUIImageWithSize(CGSizeMake(0, 2), UIColor::redColor()));
    // From here on the main screen is at scale 2. imageWithColor counts its size in points at that
    // scale, so 3 × 2 points become 6 × 4 pixels, yet the image it returns reports scale 1.
    ScreenScale screen(2);
    UIImagePtr filled = VelmoraImageUtilities::imageWithColor(UIColor::blueColor(), CGSizeMake(3, 2));
    EXPECT_EQ(pixelWidth(filled), 6u);
    EXPECT_EQ(pixelHeight(filled), 4u);
    EXPECT_EQ(filled->scale(), 1.0);
    // The far corner pixel, showing that the fill covers the whole 6 × 4 bitmap.
    EXPECT_EQ(pixelAt(filled, 5, 3), kBlue);
}

TEST(VelmoraImageUtilities, NoScaleResizeCentresTheImageFromTheLowerLeft) {
    ScreenScale screen(1);
    struct Case {
        int from, to;
        int left, top;
    };
    // The offset counts from the lower left, so an odd margin falls one pixel lower on top.
    const Case kCases[] = {{100, 60, -20, -20}, {60, 100, 20, 20}, {61, 100, 19, 20}};
    // Each case puts a from × from red square on a to × to blue canvas. 100 on 60 has a margin of
    // (60 - 100) / 2 = -20, cropping 20 from each side. 61 on 100 has an odd margin of 39: 19 on
    // the left and bottom, so 20 on top.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.from);
        UIImagePtr image = solidImage(c.from, c.from, kRed);
        UIImagePtr out = VelmoraImageUtilities::noScaleResizeImageToNewSizeBackgroundColor(
            image, CGSizeMake(c.to, c.to), UIColor::blueColor());
        ASSERT_TRUE(out);
        ASSERT_EQ(pixelWidth(out), size_t(c.to));
        // The middle row and column cross the square whenever any of it is on the canvas.
        int mid = c.to / 2;
        auto inside = [&](int x, int y) {
            return x >= c.left && x < c.left + c.from && y >= c.top && y < c.top + c.from;
        };
        // Probes the canvas edges and both sides of the square's left and right borders, one pixel
        // in and one out; probes that fall off the canvas are skipped.
        for (int v : {0, c.left - 1, c.left, c.left + c.from - 1, c.left + c.from, c.to - 1}) {
            if (v < 0 || v >= c.to) continue;
            EXPECT_EQ(pixelAt(out, v, mid), inside(v, mid) ? kRed : kBlue) << "x " << v;
        }
        // The same probes down the middle column, for the top and bottom borders.
        for (int v : {0, c.top - 1, c.top, c.top + c.from - 1, c.top + c.from, c.to - 1}) {
            if (v < 0 || v >= c.to) continue;
            EXPECT_EQ(pixelAt(out, mid, v), inside(mid, v) ? kRed : kBlue) << "y " << v;
        }
    }
    // At equal sizes the very same image object comes back, not a redrawn copy; the check compares
    // the pointers.
    UIImagePtr same = solidImage(10, 10, kRed);
    EXPECT_EQ(VelmoraImageUtilities::noScaleResizeImageToNewSizeBackgroundColor(same, CGSizeMake(10, 10),
                                                                                UIColor::blueColor()),
              same);
}

TEST(VelmoraImageUtilities, ScaleAndRotateSizes) {
    struct Case {
        size_t w, h;
        UIImageOrientation o;
        int maxSide;
        size_t outW, outH;
    };
    // The longer side is brought to maxSide, whether that shrinks or enlarges: 4000 × 3000 at 1000
    // scales by 0.25 to 1000 × 750, and 500 × 1000 at 2000 doubles to 1000 × 2000. The 400 × 300
    // bitmap turned right shrinks to 100 × 75 and stands upright as 75 × 100.
    const Case kCases[] = {
        {4000, 3000, UIImageOrientationUp, 1000, 1000, 750},
        {500, 1000, UIImageOrientationUp, 2000, 1000, 2000},
        {400, 300, UIImageOrientationRight, 100, 75, 100},   // the canvas turns with the picture
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.w);
        // A tightly packed RGB bitmap, three bytes a pixel, with only the green byte of each pixel
        // set.
        std::vector<uint8_t> green(c.w * c.h * 3, 0);
        for (size_t i = 1; i < green.size(); i += 3) green[i] = 255;
        UIImagePtr image = UIImage::imageWithCGImage(
            CGImage::createCopy(c.w, c.h, 3, CGColorSpaceModel::RGB, kCGImageAlphaNone, green.data(), c.w * 3), 1, c.o);
        UIImagePtr out = VelmoraImageUtilities::scaleAndRotateImage(image, c.maxSide);
        ASSERT_TRUE(out);
        EXPECT_EQ(pixelWidth(out), c.outW);
        EXPECT_EQ(pixelHeight(out), c.outH);
        EXPECT_EQ(out->imageOrientation(), UIImageOrientationUp);
        // The bottom centre pixel, showing the drawing reaches the last row of the new canvas.
        EXPECT_EQ(pixelAt(out, c.outW / 2, c.outH - 1), kGreen);
    }
    // fixRotation keeps the longer side in points: 30 × 20 pixels at scale 2, turned, is 10 × 15 points.
    UIImagePtr fixed = VelmoraImageUtilities::fixRotation(solidImage(30, 20, kGreen, 2, UIImageOrientationRight));
    EXPECT_EQ(pixelWidth(fixed), 10u);
    EXPECT_EQ(pixelHeight(fixed), 15u);
    // A zero maxSide gives no image.
    EXPECT_FALSE(VelmoraImageUtilities::scaleAndRotateImage(solidImage(4, 2, kGreen), 0));
    try {
        // Nine lies past the eight orientations the next test loops over; it must throw the
        // internal-inconsistency exception with this reason rather than return.
        VelmoraImageUtilities::scaleAndRotateImage(solidImage(4, 2, kGreen, 1, static_cast<UIImageOrientation>(9)), 4);
        ADD_FAILURE() << "no exception";
    } catch (const NSException& e) {
        EXPECT_EQ(e.name(), NSInternalInconsistencyException);
        EXPECT_EQ(e.reason(), "Invalid image orientation");
    }
}

TEST(VelmoraImageUtilities, ScaleAndRotateTurnsEveryOrientationUpright) {
    // A 4 × 2 bitmap of distinct pixels, redrawn at its own size: the mirrored
    // quarter turns too must come out as OpenCV turns them.
    auto value = [](size_t x, size_t y) { return Rgba{uint8_t(40 * x + 10), uint8_t(100 * y + 20), uint8_t(7), 255}; };
    // The same pixels as a 2-row, 4-column OpenCV matrix, bytes in red, green, blue, alpha order
    // as value gives them. Red is 40x + 10 and green 100y + 20, so every pixel differs and any
    // misplaced pixel shows.
    cv::Mat stored(2, 4, CV_8UC4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            Rgba v = value(x, y);
            stored.at<cv::Vec4b>(y, x) = cv::Vec4b(v[0], v[1], v[2], v[3]);
        }
    // Every orientation 0 to 7. maxSide 4 equals the longer side, so only the turn changes the
    // pixels, not any scaling.
    for (int o = 0; o < 8; ++o) {
        SCOPED_TRACE(o);
        auto orientation = static_cast<UIImageOrientation>(o);
        UIImagePtr out = VelmoraImageUtilities::scaleAndRotateImage(makeImage(4, 2, value, 1, orientation), 4);
        cv::Mat expected = uprightByOpenCV(stored, orientation);
        // Quarter turns must come out 2 × 4.
        ASSERT_EQ(pixelWidth(out), size_t(expected.cols));
        ASSERT_EQ(pixelHeight(out), size_t(expected.rows));
        for (int y = 0; y < expected.rows; ++y)
            for (int x = 0; x < expected.cols; ++x) {
                cv::Vec4b e = expected.at<cv::Vec4b>(y, x);
                EXPECT_EQ(pixelAt(out, x, y), (Rgba{e[0], e[1], e[2], e[3]})) << x << "," << y;
            }
    }
}

TEST(VelmoraImageUtilities, GreyCopies) {
    ScreenScale screen(2);
    // 4 × 2 pixels at scale 2, stored turned right.
    UIImagePtr image = solidImage(4, 2, kRed, 2, UIImageOrientationRight);
    UIImagePtr grey = VelmoraImageUtilities::grayscaleImage(image);
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->CGImage()->bytesPerPixel(), 1u);
    EXPECT_EQ(pixelWidth(grey), 4u);   // the stored bitmap, not turned
    EXPECT_EQ(grey->scale(), 2.0);
    EXPECT_EQ(grey->imageOrientation(), UIImageOrientationUp);
    // The grey byte that pure red becomes, found in the copy's first pixel.
    EXPECT_EQ(grey->CGImage()->data()[0], 77);
    // One pixel a point of the image's size: 1 × 2 points turned.
    CGImageRef cg = VelmoraImageUtilities::newGrayscaleCGImage(image);
    ASSERT_TRUE(cg);
    // 4 × 2 pixels at scale 2 are 2 × 1 points; turned, they are 1 × 2.
    EXPECT_EQ(cg->width(), 1u);
    EXPECT_EQ(cg->height(), 2u);
    EXPECT_EQ(cg->colorSpace(), CGColorSpaceModel::Monochrome);
}

TEST(VelmoraImageUtilities, ArgbContextsOverTheirBuffer) {
    // Fractional sizes are truncated, so 3.9 × 2.2 gives 3 × 2, and its rows of 3 × 4 = 12 bytes
    // carry no padding.
    CGContextRef own = VelmoraImageUtilities::newARGBBitmapContextFromSize(CGSizeMake(3.9, 2.2));
    ASSERT_TRUE(own);
    EXPECT_EQ(CGBitmapContextGetWidth(own), 3u);
    EXPECT_EQ(CGBitmapContextGetHeight(own), 2u);
    EXPECT_EQ(CGBitmapContextGetBytesPerRow(own), 12u);
    ASSERT_TRUE(CGBitmapContextGetData(own));
    // Filled with 9 so that any byte the context leaves alone stays visibly unwritten.
    std::vector<uint8_t> buffer(3 * 2 * 4, 9);
    CGContextRef given = VelmoraImageUtilities::newARGBBitmapContextFromSizeAndBuffer(CGSizeMake(3, 2), buffer);
    ASSERT_TRUE(given);
    EXPECT_EQ(CGBitmapContextGetData(given), buffer.data());
    // The unit square at the origin lands in the buffer's first four bytes, alpha first: 255, 0,
    // 0, 255 is opaque blue.
    CGContextSetRGBFillColor(given, 0, 0, 1, 1);
    CGContextFillRect(given, CGRectMake(0, 0, 1, 1));
    EXPECT_EQ((std::vector<uint8_t>(buffer.begin(), buffer.begin() + 4)), (std::vector<uint8_t>{255, 0, 0, 255}));
    struct Case {
        const char* name;
        CGSize size;
        size_t bufferBytes;
    };
    // Each of these returns no context. 3 × 2 pixels need 24 bytes, so a 23-byte buffer is one
    // short.
    const Case kRefused[] = {{"no width", {0, 2}, 0},
                             {"negative", {-3, 2}, 0},
                             {"not a number", {NAN, 2}, 0},
                             {"too large", {40000, 2}, 0},
                             {"buffer too small", {3, 2}, 23}};
    for (const Case& c : kRefused) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> small(c.bufferBytes);
        // Each refusal must print exactly this one line to standard error, captured case by case.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(VelmoraImageUtilities::newARGBBitmapContextFromSizeAndBuffer(c.size, small));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Context not created!\n");
    }
}

TEST(VelmoraImageUtilities, ScaleImageStretchesTheBitmapUpright) {
    // Two pixels stored red then blue, marked as turned left.
    UIImagePtr image = makeImage(
        2, 1, [](size_t x, size_t) { return x ? kBlue : kRed; }, 1, UIImageOrientationLeft);
    for (bool high : {true, false}) {
        SCOPED_TRACE(high);
        // Both quality settings stretch the bitmap as stored and ignore its orientation: red fills
        // the left half of the 8 × 4 result and blue the right.
        UIImagePtr out = VelmoraImageUtilities::scaleImageToSizeQualityHi(image, CGSizeMake(8, 4), high);
        ASSERT_TRUE(out);
        EXPECT_EQ(pixelWidth(out), 8u);
        EXPECT_EQ(pixelHeight(out), 4u);
        EXPECT_EQ(pixelAt(out, 0, 0), kRed);   // the bitmap as stored, top row on top
        EXPECT_EQ(pixelAt(out, 7, 3), kBlue);
    }
    // The short form only has to return an image.
    EXPECT_TRUE(VelmoraImageUtilities::scaleImageToSize(image, CGSizeMake(8, 4)));
}

TEST(VelmoraImageUtilities, RoundedRectPath) {
    std::vector<uint8_t> buf(40 * 20 * 4, 0);
    // Clears the shared buffer and makes a fresh context over it. It then checks that the path's
    // bounding box is exactly the rectangle whatever the radius, and fills the path.
    auto fill = [&](CGRect rect, CGFloat radius) {
        std::fill(buf.begin(), buf.end(), 0);
        CGContextRef ctx = VelmoraImageUtilities::newARGBBitmapContextFromSizeAndBuffer(CGSizeMake(40, 20), buf);
        CGMutablePathRef path = VelmoraImageUtilities::newPathForRoundedRect(rect, radius);
        CGRect box = CGPathGetBoundingBox(path);
        EXPECT_NEAR(box.origin.x, rect.origin.x, 1e-9);
        EXPECT_NEAR(box.origin.y, rect.origin.y, 1e-9);
        EXPECT_NEAR(box.size.width, rect.size.width, 1e-9);
        EXPECT_NEAR(box.size.height, rect.size.height, 1e-9);
        CGContextAddPath(ctx, path);
        CGContextFillPath(ctx);
    };
    // Byte 0 of each pixel is alpha, since these contexts put alpha first.
    auto alpha = [&](int x, int y) { return buf[(y * 40 + x) * 4]; };
    fill(CGRectMake(0, 0, 40, 20), 6);
    // The four corner pixels lie outside the rounded corners.
    for (auto [x, y] : {std::pair{0, 0}, {39, 0}, {0, 19}, {39, 19}}) EXPECT_EQ(alpha(x, y), 0) << x << "," << y;
    // The middle of each edge, and a point just inside a corner's curve, are filled.
    for (auto [x, y] : {std::pair{20, 0}, {0, 10}, {39, 10}, {20, 19}, {6, 6}})
        EXPECT_EQ(alpha(x, y), 255) << x << "," << y;
    // A radius past half the shorter side rounds the ends fully and no further.
    fill(CGRectMake(0, 0, 40, 20), 100);
    // The radius is held to 10, half of 20. The top edge's middle and the end pixel (1, 10) are
    // filled, (1, 1) lies outside the round end, and (10, 1) lies at its top.
    EXPECT_EQ(alpha(20, 0), 255);
    EXPECT_EQ(alpha(1, 10), 255);
    EXPECT_EQ(alpha(1, 1), 0);
    EXPECT_EQ(alpha(10, 1), 255);
}

TEST(VelmoraImageUtilities, MaskImageShowsTheImageWhereTheMaskIsOpaque) {
    ScreenScale screen(2);
    // Mask alpha across the four pixels runs full, half, none, full.
    UIImagePtr mask = makeImage(4, 1, [](size_t x, size_t) {
        return Rgba{0, 0, 0, uint8_t(x == 0 ? 255 : x == 1 ? 128 : x == 2 ? 0 : 255)};
    });
    // Three bytes a pixel with no alpha channel. It is tried beside a red image that has alpha,
    // and both must give the same result.
    std::vector<uint8_t> rgb = {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0};
    UIImagePtr opaque = UIImage::imageWithCGImage(
        CGImage::createCopy(4, 1, 3, CGColorSpaceModel::RGB, kCGImageAlphaNone, rgb.data(), 12));
    for (const UIImagePtr& image : {opaque, solidImage(4, 1, kRed)}) {
        UIImagePtr out = VelmoraImageUtilities::maskImage(image, mask);
        ASSERT_TRUE(out);
        // The result takes the screen's scale of 2.
        EXPECT_EQ(out->scale(), 2.0);
        EXPECT_EQ(pixelAt(out, 0, 0), kRed);
        // Half mask alpha gives half alpha, within one step.
        EXPECT_NEAR(pixelAt(out, 1, 0)[3], 128, 1);
        EXPECT_EQ(pixelAt(out, 2, 0), kClear);
        EXPECT_EQ(pixelAt(out, 3, 0), kRed);
    }
    // A missing mask or a missing image gives no result.
    EXPECT_FALSE(VelmoraImageUtilities::maskImage(opaque, nullptr));
    EXPECT_FALSE(VelmoraImageUtilities::maskImage(nullptr, mask));
}

TEST(VelmoraImageUtilities, SliceCutsStripsAtTheScreenScale) {
    ScreenScale screen(2);
    // 300 × 100 points in three bands, at the screen's scale and at scale 1.
    for (CGFloat scale : {2.0, 1.0}) {
        SCOPED_TRACE(scale);
        // 600 × 200 pixels at scale 2, or 300 × 100 at scale 1; both are 300 × 100 points.
        size_t w = size_t(300 * scale), h = size_t(100 * scale);
        UIImagePtr image = makeImage(
            w, h, [w](size_t x, size_t) { return band(x, w, 3); }, scale);
        // Three pieces of 100 × 100 points at the screen's scale of 2, so each is 200 × 200 pixels
        // whatever the source's scale. At scale 1 the 100-pixel strips are enlarged.
        std::vector<UIImagePtr> pieces = VelmoraImageUtilities::sliceHorizontalImage(image, 3);
        ASSERT_EQ(pieces.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(pixelWidth(pieces[i]), 200u);
            EXPECT_EQ(pixelHeight(pieces[i]), 200u);
            EXPECT_EQ(pieces[i]->size(), CGSizeMake(100, 100));
            // Samples inside each piece and off its borders, each expected in that piece's band
            // colour.
            for (auto [x, y] : {std::pair{1, 1}, {100, 100}, {198, 198}})
                EXPECT_EQ(argbPixelAt(pieces[i], x, y), band(size_t(i), 3, 3)) << x << "," << y;
        }
    }
    // A count of zero or below gives no pieces.
    EXPECT_TRUE(VelmoraImageUtilities::sliceHorizontalImage(solidImage(4, 4, kRed), 0).empty());
    EXPECT_TRUE(VelmoraImageUtilities::sliceHorizontalImage(solidImage(4, 4, kRed), -2).empty());
}

TEST(VelmoraImageUtilities, WatermarkTakesTheCornerOfTheLargestCoordinates) {
    std::vector<uint8_t> buf(100 * 60 * 4, 0);
    CGContextRef ctx = VelmoraImageUtilities::newARGBBitmapContextFromSizeAndBuffer(CGSizeMake(100, 60), buf);
    // Though the context's alpha is 0.2, the watermark's pixels are expected at alpha 255.
    CGContextSetAlpha(ctx, 0.2);
    VelmoraImageUtilities::watermark(ctx, CGSizeMake(100, 60), solidImage(8, 8, kGreen));
    // The four bytes of pixel (x, y) in buffer order, alpha first.
    auto at = [&](int x, int y) { return std::vector<uint8_t>(&buf[(y * 100 + x) * 4], &buf[(y * 100 + x) * 4 + 4]); };
    // A square of half the width, 50, at (50, 10): drawn at full opacity.
    EXPECT_EQ(at(75, 35), (std::vector<uint8_t>{255, 0, 255, 0}));
    // The last pixel is covered, so the square reaches the corner.
    EXPECT_EQ(at(99, 59), (std::vector<uint8_t>{255, 0, 255, 0}));
    // (49, 35) lies just left of the square and (75, 9) just above it.
    EXPECT_EQ(at(49, 35)[0], 0);
    EXPECT_EQ(at(75, 9)[0], 0);
}

TEST(VelmoraImageUtilities, SeedFillMatchesAPlainFloodFill) {
    // Random walls on a small map; the scanline fill must reach exactly the
    // 4-connected region a breadth-first fill reaches.
    srand(7);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        VelmoraPixelMapPtr map = VelmoraPixelMap::initWithSize(CGSizeMake(37, 23));
        ASSERT_TRUE(map);
        const uint32_t wall = 0xFF0000FF, fill = 0xFF00FF00;
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x)
                if (rand() % 100 < 35) map->setPixelXYFastColor(x, y, wall);
        int sx = rand() % 37, sy = rand() % 23;
        // The reference copy of the map; the check keeps it empty if the map has no pixel data.
        std::vector<uint32_t> expected(map->pixelData() == nullptr ? 0 : 37 * 23);
        std::memcpy(expected.data(), map->pixelData(), expected.size() * 4);
        // The word to be replaced, read at the seed.
        uint32_t old = expected[sy * 37 + sx];
        // Reference fill: breadth-first over the four neighbours of every pixel that holds the
        // seed's word.
        std::deque<std::pair<int, int>> todo{{sx, sy}};
        while (!todo.empty()) {
            auto [x, y] = todo.front();
            todo.pop_front();
            // Off-map or different pixels stop the spread. Skipping outright when the seed already
            // holds the fill word keeps the loop finite, since filled pixels would still match.
            if (x < 0 || y < 0 || x >= 37 || y >= 23 || expected[y * 37 + x] != old || old == fill) continue;
            expected[y * 37 + x] = fill;
            todo.insert(todo.end(), {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}});
        }
        VelmoraImageUtilities::seedFill(*map, sx, sy, fill);
        // Byte equality over the whole map: the fill must neither miss a reachable pixel nor touch
        // one behind a wall.
        ASSERT_EQ(std::memcmp(expected.data(), map->pixelData(), expected.size() * 4), 0);
    }
}

TEST(VelmoraImageUtilities, SeedFillChangesNothingForItsOwnColourOrOutside) {
    VelmoraPixelMapPtr map = VelmoraPixelMap::initWithSize(CGSizeMake(5, 5));
    map->setPixelXYFastColor(2, 2, 0x11223344);
    // 100 bytes is the whole 5 × 5 map at four bytes a pixel.
    std::vector<uint8_t> before(map->pixelData(), map->pixelData() + 100);
    // The seed at (0, 0) already holds 0, so the fill has nothing to replace.
    VelmoraImageUtilities::seedFill(*map, 0, 0, 0);   // the seed's own word
    // Seeds left of the map, or below its last row, are ignored.
    VelmoraImageUtilities::seedFill(*map, -1, 0, 0xFFFFFFFF);
    VelmoraImageUtilities::seedFill(*map, 0, 5, 0xFFFFFFFF);
    EXPECT_EQ(std::vector<uint8_t>(map->pixelData(), map->pixelData() + 100), before);
}
