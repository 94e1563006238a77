// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/graphics/context.h"
#include "platform/graphics/context_text.h"
#include "platform/graphics/image_context.h"
#include "platform/graphics/image_mask.h"
#include "platform/graphics/path.h"
#include "support/test_support.h"

#include <cmath>
#include <vector>

namespace {

std::vector<uint8_t> argbBuffer(size_t w, size_t h) { return std::vector<uint8_t>(w * h * 4, 0); }

CGContextRef argbContext(std::vector<uint8_t>& buf, size_t w, size_t h) {
    return CGBitmapContextCreate(buf.data(), w, h, 8, w * 4, CGColorSpaceModel::RGB, kCGImageAlphaPremultipliedFirst);
}

// Counts the pixels of an ARGB buffer whose alpha is above the threshold.
size_t opaqueCount(const std::vector<uint8_t>& buf, uint8_t threshold = 127) {
    size_t n = 0;
    for (size_t i = 0; i < buf.size(); i += 4) n += buf[i] > threshold;
    return n;
}

}   // namespace

TEST(BitmapContext, ArgbBytesAreAlphaFirstAndPremultiplied) {
    auto buf = argbBuffer(2, 1);
    CGContextRef ctx = argbContext(buf, 2, 1);
    ASSERT_TRUE(ctx);
    CGContextSetRGBFillColor(ctx, 1, 0.5, 0, 0.5);
    CGContextFillRect(ctx, CGRectMake(0, 0, 1, 1));
    EXPECT_EQ(buf[0], 128);        // alpha
    EXPECT_NEAR(buf[1], 128, 1);   // red, premultiplied
    EXPECT_NEAR(buf[2], 64, 1);
    EXPECT_EQ(buf[3], 0);
    EXPECT_EQ(buf[4], 0);   // the second pixel stays clear
    CGImageRef img = CGBitmapContextCreateImage(ctx);
    EXPECT_EQ(img->alphaInfo(), kCGImageAlphaPremultipliedFirst);
    EXPECT_TRUE(img->hasAlpha());
    EXPECT_EQ(std::vector<uint8_t>(img->data(), img->data() + 8), buf);
}

TEST(BitmapContext, BufferAndDrawingStayInStep) {
    auto buf = argbBuffer(4, 1);
    CGContextRef ctx = argbContext(buf, 4, 1);
    // A direct write is seen by the next drawing and by the image of the context...
    buf[0] = 255;
    buf[1] = 0;
    buf[2] = 0;
    buf[3] = 255;   // pixel 0 opaque blue
    CGContextSetRGBFillColor(ctx, 0, 1, 0, 1);
    CGContextFillRect(ctx, CGRectMake(1, 0, 1, 1));   // pixel 1 green
    EXPECT_EQ(buf[3], 255) << "the direct write survived the drawing";
    EXPECT_EQ(buf[4], 255);
    EXPECT_EQ(buf[6], 255) << "the drawing is in the buffer before any release";
    buf[8] = 255;
    buf[9] = 255;   // pixel 2 written after the drawing: opaque red
    CGImageRef img = CGBitmapContextCreateImage(ctx);
    EXPECT_EQ(img->data()[8], 255);
    EXPECT_EQ(img->data()[9], 255);
    // ...and releasing the context leaves a later direct write alone.
    buf[12] = 7;
    CGContextRelease(ctx);
    EXPECT_EQ(buf[12], 7);
}

TEST(BitmapContext, OwnedBufferIsReleasedWithTheContext) {
    int released = 0;
    auto* data = new uint8_t[16]();
    CGContextRef ctx = CGBitmapContextCreateWithData(data, 2, 2, 8, 8, CGColorSpaceModel::RGB,
                                                     kCGImageAlphaPremultipliedFirst, [&](void* p) {
                                                         ++released;
                                                         delete[] static_cast<uint8_t*>(p);
                                                     });
    ASSERT_TRUE(ctx);
    EXPECT_EQ(CGBitmapContextGetData(ctx), data);
    EXPECT_EQ(CGBitmapContextGetBytesPerRow(ctx), 8u);
    CGContextRelease(ctx);
    EXPECT_EQ(released, 1);
    // A context that cannot be made leaves the buffer to the caller.
    std::vector<uint8_t> mine(4);
    EXPECT_FALSE(CGBitmapContextCreateWithData(mine.data(), 0, 1, 8, 4, CGColorSpaceModel::RGB,
                                               kCGImageAlphaPremultipliedFirst, [&](void*) { ++released; }));
    EXPECT_EQ(released, 1);
}

TEST(BitmapContext, AlphaOnlyKeepsCoverage) {
    std::vector<uint8_t> buf(4 * 2, 0);
    CGContextRef ctx = CGBitmapContextCreate(buf.data(), 4, 2, 8, 4, CGColorSpaceModel::Monochrome, kCGImageAlphaOnly);
    ASSERT_TRUE(ctx);
    CGContextSetRGBFillColor(ctx, 0.2, 0.9, 0.4, 1);   // the colour does not matter, the coverage does
    CGContextFillRect(ctx, CGRectMake(0, 0, 2, 2));
    CGContextSetRGBFillColor(ctx, 0, 0, 0, 0.5);
    CGContextFillRect(ctx, CGRectMake(3, 0, 1, 1));
    EXPECT_EQ(buf, (std::vector<uint8_t>{255, 255, 0, 128, 255, 255, 0, 0}));
    CGImageRef img = CGBitmapContextCreateImage(ctx);
    EXPECT_EQ(img->bytesPerPixel(), 1u);
    EXPECT_EQ(img->alphaInfo(), kCGImageAlphaOnly);
    EXPECT_TRUE(img->hasAlpha());
    // Drawn into a colour context, an alpha-only image is coverage of black.
    auto argb = argbBuffer(4, 2);
    CGContextRef into = argbContext(argb, 4, 2);
    CGContextDrawImage(into, CGRectMake(0, 0, 4, 2), img);
    EXPECT_EQ(argb[0], 255);
    EXPECT_EQ(argb[1], 0);
    EXPECT_EQ(argb[8], 0);
}

TEST(ImageMask, MaskSamplesKeepDrawingOutAndGreyImagesLetItThrough) {
    CGImageRef red = CGImage::createCopy(2, 1, 4, CGColorSpaceModel::RGB, kCGImageAlphaNoneSkipLast,
                                         std::vector<uint8_t>{255, 0, 0, 255, 255, 0, 0, 255}.data(), 8);
    auto samples = std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{0, 255});
    CGImageRef mask = CGImageMaskCreate(2, 1, 8, 8, 2, samples, nullptr, false);
    ASSERT_TRUE(mask);
    EXPECT_TRUE(mask->isMask());
    CGImageRef masked = CGImageCreateWithMask(red, mask);
    ASSERT_TRUE(masked);
    EXPECT_EQ(masked->alphaInfo(), kCGImageAlphaPremultipliedLast);
    EXPECT_EQ(masked->data()[0], 255);
    EXPECT_EQ(masked->data()[3], 255);
    EXPECT_EQ(masked->data()[4], 0);
    EXPECT_EQ(masked->data()[7], 0);
    CGImageRef grey = CGImage::createCopy(2, 1, 1, CGColorSpaceModel::Monochrome, kCGImageAlphaNone,
                                          std::vector<uint8_t>{0, 255}.data(), 2);
    CGImageRef byGrey = CGImageCreateWithMask(red, grey);
    EXPECT_EQ(byGrey->data()[3], 0);
    EXPECT_EQ(byGrey->data()[7], 255);
    // A one-pixel mask stretches over the whole image.
    CGImageRef half = CGImageMaskCreate(1, 1, 8, 8, 1, std::make_shared<std::vector<uint8_t>>(1, 128), nullptr, false);
    CGImageRef halfMasked = CGImageCreateWithMask(red, half);
    EXPECT_EQ(halfMasked->data()[3], 127);
    EXPECT_EQ(halfMasked->data()[7], 127);
    // Refused: an RGB mask, a mask as the image, and masks that do not fit their data.
    EXPECT_FALSE(CGImageCreateWithMask(red, red));
    EXPECT_FALSE(CGImageCreateWithMask(mask, mask));
    EXPECT_FALSE(CGImageMaskCreate(3, 1, 8, 8, 3, samples, nullptr, false));
    EXPECT_FALSE(CGImageMaskCreate(2, 1, 1, 1, 1, samples, nullptr, false));
}

TEST(Path, ArcToPointRoundsTheCornerTangentToBothSides) {
    CGMutablePathRef path = CGPathCreateMutable();
    CGPathMoveToPoint(path, nullptr, 0, 0);
    CGPathAddArcToPoint(path, nullptr, 10, 0, 10, 10, 4);
    // A line to the first tangent point, then the quarter arc ending on the second.
    ASSERT_EQ(path->elements().size(), 3u);
    EXPECT_EQ(path->elements()[1].type, CGPathElement::AddLineToPoint);
    EXPECT_NEAR(path->elements()[1].points[0].x, 6, 1e-9);
    EXPECT_EQ(path->elements()[2].type, CGPathElement::AddCurveToPoint);
    EXPECT_NEAR(path->currentPoint()->x, 10, 1e-9);
    EXPECT_NEAR(path->currentPoint()->y, 4, 1e-9);
    CGRect box = CGPathGetBoundingBox(path);
    EXPECT_NEAR(CGRectGetMaxX(box), 10, 1e-9);
    EXPECT_NEAR(CGRectGetMaxY(box), 4, 1e-9);
    // Points on one line, or no radius, give a line to the corner; no current point gives nothing.
    CGMutablePathRef straight = CGPathCreateMutable();
    CGPathMoveToPoint(straight, nullptr, 0, 0);
    CGPathAddArcToPoint(straight, nullptr, 5, 0, 9, 0, 3);
    CGPathAddArcToPoint(straight, nullptr, 5, 5, 0, 5, 0);
    EXPECT_EQ(straight->elements().size(), 3u);
    EXPECT_EQ(*straight->currentPoint(), (CGPoint{5, 5}));
    CGMutablePathRef empty = CGPathCreateMutable();
    CGPathAddArcToPoint(empty, nullptr, 1, 0, 1, 1, 1);
    EXPECT_TRUE(CGPathIsEmpty(empty));
}

TEST(Path, ContextArcToPointFillsTheSameCornerAsThePath) {
    // A square with one rounded corner, drawn once from a path and once straight.
    auto fromPath = argbBuffer(20, 20), direct = argbBuffer(20, 20);
    CGMutablePathRef path = CGPathCreateMutable();
    CGPathMoveToPoint(path, nullptr, 0, 0);
    CGPathAddArcToPoint(path, nullptr, 20, 0, 20, 20, 10);
    CGPathAddLineToPoint(path, nullptr, 20, 20);
    CGPathAddLineToPoint(path, nullptr, 0, 20);
    CGPathCloseSubpath(path);
    CGContextRef a = argbContext(fromPath, 20, 20);
    CGContextAddPath(a, path);
    CGContextFillPath(a);
    CGContextRef b = argbContext(direct, 20, 20);
    CGContextMoveToPoint(b, 0, 0);
    CGContextAddArcToPoint(b, 20, 0, 20, 20, 10);
    CGContextAddLineToPoint(b, 20, 20);
    CGContextAddLineToPoint(b, 0, 20);
    CGContextClosePath(b);
    CGContextFillPath(b);
    EXPECT_EQ(fromPath, direct);
    // The rounded corner is cut away: the quarter disc's outside is about (1 − π/4) r².
    size_t missing = 400 - opaqueCount(direct);
    EXPECT_NEAR(double(missing), (1 - M_PI / 4) * 100, 4);
    EXPECT_EQ(direct[(0 * 20 + 19) * 4], 0) << "the corner pixel";
    EXPECT_EQ(direct[(19 * 20 + 19) * 4], 255);
}

TEST(ContextText, DrawsOnTheBaselineInTheFillColourAndMovesOn) {
    auto buf = argbBuffer(200, 60);
    CGContextRef ctx = argbContext(buf, 200, 60);
    CGContextSelectFont(ctx, "Helvetica", 30, kCGEncodingMacRoman);
    CGContextSetRGBFillColor(ctx, 0, 1, 0, 1);
    CGContextSetTextDrawingMode(ctx, kCGTextFill);
    CGContextShowTextAtPoint(ctx, 10, 40, "HH");
    EXPECT_GT(CGContextGetTextPosition(ctx).x, 30);
    size_t above = 0, below = 0, other = 0;
    for (size_t y = 0; y < 60; ++y)
        for (size_t x = 0; x < 200; ++x) {
            const uint8_t* p = &buf[(y * 200 + x) * 4];
            if (p[0] < 200) continue;
            (y < 40 ? above : below)++;
            if (p[1] > 10 || p[3] > 10) ++other;
        }
    EXPECT_GT(above, 100u) << "capitals stand on the baseline";
    EXPECT_LE(below, 20u);
    EXPECT_EQ(other, 0u) << "green only";
    // Mac Roman bytes draw as their characters, invisible text draws nothing.
    auto roman = argbBuffer(60, 60), none = argbBuffer(60, 60);
    CGContextRef r = argbContext(roman, 60, 60);
    CGContextSelectFont(r, "Helvetica", 30, kCGEncodingMacRoman);
    CGContextShowTextAtPoint(r, 5, 40, "\xA5");   // a bullet
    EXPECT_GT(opaqueCount(roman), 10u);
    CGContextRef n = argbContext(none, 60, 60);
    CGContextSetTextDrawingMode(n, kCGTextInvisible);
    CGContextShowTextAtPoint(n, 5, 40, "HH");
    EXPECT_EQ(opaqueCount(none, 0), 0u);
}

TEST(ContextText, FontAndModeAreSavedWithTheStateButNotThePosition) {
    auto buf = argbBuffer(10, 10);
    CGContextRef ctx = argbContext(buf, 10, 10);
    CGContextSelectFont(ctx, "Helvetica", 20, kCGEncodingMacRoman);
    CGContextSaveGState(ctx);
    CGContextSetFontSize(ctx, 50);
    CGContextSetTextDrawingMode(ctx, kCGTextStroke);
    CGContextSetTextPosition(ctx, 3, 4);
    CGContextRestoreGState(ctx);
    EXPECT_EQ(CGContextGetTextState(ctx).fontSize, 20);
    EXPECT_EQ(CGContextGetTextState(ctx).drawingMode, kCGTextFill);
    EXPECT_EQ(CGContextGetTextPosition(ctx), (CGPoint{3, 4}));
}

// Buffers of this size come back from a pool: a context made over one a
// painted context gave back starts as a new one does, clear or black.
TEST(BitmapContext, LargeContextsStartAfreshOnReusedMemory) {
    const CGSize size{2048, 1100};   // 9 MB a bitmap
    for (bool opaque : {false, true}) {
        SCOPED_TRACE(opaque ? "opaque" : "transparent");
        for (int round = 0; round < 3; ++round) {
            UIGraphicsBeginImageContextWithOptions(size, opaque, 1.0);
            CGContextRef c = UIGraphicsGetCurrentContext();
            ASSERT_TRUE(c);
            UIImagePtr fresh = UIGraphicsGetImageFromCurrentImageContext();
            CGContextSetRGBFillColor(c, 1, 0, 0, 1);
            CGContextFillRect(c, {CGPointZero, size});
            UIImagePtr painted = UIGraphicsGetImageFromCurrentImageContext();
            UIGraphicsEndImageContext();
            c.reset();   // its painted bitmap goes back to the pool now
            ASSERT_TRUE(fresh && painted);
            const CGImage& f = *fresh->CGImage();
            const uint8_t want = opaque ? 255 : 0;
            for (size_t y = 0; y < f.height(); y += 37)
                for (size_t x = 0; x < f.width(); x += 41) {
                    const uint8_t* p = f.row(y) + 4 * x;
                    ASSERT_EQ(p[0], 0) << x << "," << y << " in round " << round;
                    ASSERT_EQ(p[3], want) << x << "," << y << " in round " << round;
                }
            EXPECT_EQ(painted->CGImage()->row(500)[4 * 700], 255) << "the red fill";
        }
    }
}
