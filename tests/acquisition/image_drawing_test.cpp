// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/graphics/image_drawing.h"
#include "platform/graphics/image_context.h"
#include "support/test_support.h"
#include "test_images.h"

namespace {

// The stored top-left pixel marked red on blue, to see where drawing puts it.
UIImagePtr markedImage(size_t w, size_t h, CGFloat scale, UIImageOrientation o) {
    // The pixel function sees stored coordinates, so the red mark is always the stored origin, and
    // the orientation decides where drawing shows it.
    return makeImage(
        w, h, [](size_t x, size_t y) { return x == 0 && y == 0 ? kRed : kBlue; }, scale, o);
}

// Sets the main screen scale for one scope and puts the earlier value back on destruction, so an
// assertion that leaves a test early still restores it.
struct ScreenScale {
    // The default member initialiser runs before the constructor body, so the old scale is saved
    // before the constructor replaces it.
    CGFloat saved = mainScreenScale();
    explicit ScreenScale(CGFloat s) { setMainScreenScale(s); }
    ~ScreenScale() { setMainScreenScale(saved); }
};

}   // namespace

TEST(ImageDrawing, CopyIsUprightAtOnePixelAPointAndSharesNothing) {
    UIImagePtr retina = solidImage(200, 100, kGreen, 2.0);
    UIImagePtr copy = UIImageDrawing::Copy(retina);
    ASSERT_TRUE(copy);
    // 200 × 100 pixels at scale 2 are 100 × 50 points; the copy keeps the point size but stores
    // one pixel a point, so its bitmap is 100 wide.
    EXPECT_EQ(copy->size(), CGSizeMake(100, 50));
    EXPECT_EQ(copy->scale(), 1.0);
    EXPECT_EQ(pixelWidth(copy), 100u);
    // A distinct bitmap object shows the copy was drawn anew rather than wrapping the source's
    // pixels.
    EXPECT_NE(copy->CGImage(), retina->CGImage());
    // The last pixel, at 99 × 49, is still green, so the copy is painted to the edge.
    EXPECT_EQ(pixelAt(copy, 99, 49), kGreen);

    // Orientation right: the stored top-left pixel is shown at the top right.
    UIImagePtr turned = UIImageDrawing::Copy(markedImage(6, 4, 1.0, UIImageOrientationRight));
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->imageOrientation(), UIImageOrientationUp);
    // The 6 × 4 stored bitmap turned right is shown 4 × 6, and the upright copy stores it in that
    // shape.
    EXPECT_EQ(turned->size(), CGSizeMake(4, 6));
    // The red stored origin ends at x 3, y 0, the top right of the upright copy, while its top
    // left is blue.
    EXPECT_EQ(pixelAt(turned, 3, 0), kRed);
    EXPECT_EQ(pixelAt(turned, 0, 0), kBlue);

    // A null source gives a null result rather than an empty image.
    EXPECT_FALSE(UIImageDrawing::Copy(nullptr));
}

TEST(ImageDrawing, FitKeepsTheAspectAndMayEnlarge) {
    struct Case {
        const char* name;
        size_t w, h;
        CGFloat scale;
        CGSize target, expected;
    };
    // A scale below 1 gives a large size in points from a small bitmap.
    const Case kCases[] = {
        {"landscape into a square", 400, 300, 0.1, {1024, 1024}, {1024, 768}},
        {"enlarged", 300, 200, 1.0, {600, 600}, {600, 400}},
        {"portrait into a wide box", 300, 400, 0.1, {2000, 1024}, {768, 1024}},
        {"same size", 80, 60, 1.0, {80, 60}, {80, 60}},
    };
    // The factor is the smaller of the two target ratios. For example, 4000 × 3000 points into
    // 1024 × 1024 gives 0.256, which is 1024 × 768. 3000 × 4000 into 2000 × 1024 gives the same
    // 0.256, which is 768 × 1024. 300 × 200 into 600 × 600 gives 2, which is 600 × 400.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        UIImagePtr fitted =
            UIImageDrawing::imageWithImageScaledToFitToSize(solidImage(c.w, c.h, kGreen, c.scale), c.target);
        ASSERT_TRUE(fitted);
        EXPECT_EQ(fitted->size(), c.expected);
        // Whatever the source scale, the result stores one pixel a point.
        EXPECT_EQ(fitted->scale(), 1.0);
        EXPECT_EQ(pixelAt(fitted, pixelWidth(fitted) - 1, pixelHeight(fitted) - 1), kGreen);   // covered to the edge
    }
}

TEST(ImageDrawing, FillCoversTheTargetAndCutsEqualBands) {
    // 4000 × 3000 points (400 × 300 pixels at scale 0.1): red up to 10 % of the
    // width and from 90 %, green from 10 to 15 % and 85 to 90 %, blue between.
    // Filled into 1000 × 1000 it is drawn 1333.33 wide at x = −166.67, so the
    // red bands fall outside and the green ones end 33.3 points in.
    UIImagePtr wide = makeImage(
        400, 300, [](size_t x, size_t) { return x < 40 || x >= 360   ? kRed
                                                : x < 60 || x >= 340 ? kGreen
                                                                     : kBlue; },
        0.1);
    UIImagePtr filled = UIImageDrawing::imageWithImageScaledToFillToSize(wide, CGSizeMake(1000, 1000));
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->size(), CGSizeMake(1000, 1000));
    // The left green band runs from −33.3 to 33.3, so x 30 is green and x 36 blue. The right one
    // starts at 3400 × 1/3 − 166.67 = 966.7, so x 963 is blue and x 999 green.
    EXPECT_EQ(pixelAt(filled, 0, 0), kGreen);
    EXPECT_EQ(pixelAt(filled, 30, 999), kGreen);
    EXPECT_EQ(pixelAt(filled, 36, 500), kBlue);
    EXPECT_EQ(pixelAt(filled, 963, 500), kBlue);
    EXPECT_EQ(pixelAt(filled, 999, 999), kGreen);

    // A tall image loses bands at the top and bottom instead.
    UIImagePtr tall = makeImage(
        300, 400, [](size_t, size_t y) { return y < 40 || y >= 360   ? kRed
                                                : y < 60 || y >= 340 ? kGreen
                                                                     : kBlue; },
        0.1);
    // 3000 × 4000 points fill at the larger ratio, 1/3, and are drawn 1000 × 1333.33 at y =
    // −166.67. The green rows 40–60 (400–600 points) land at −33.3 to 33.3, and rows 340–360 land
    // at 966.7 to 1033.3.
    UIImagePtr cut = UIImageDrawing::imageWithImageScaledToFillToSize(tall, CGSizeMake(1000, 1000));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), CGSizeMake(1000, 1000));
    EXPECT_EQ(pixelAt(cut, 999, 0), kGreen);
    EXPECT_EQ(pixelAt(cut, 500, 500), kBlue);
    EXPECT_EQ(pixelAt(cut, 0, 999), kGreen);

    // The same aspect ratio cuts nothing: each corner keeps its colour.
    UIImagePtr corners = makeImage(40, 30, [](size_t x, size_t y) {
        return x == 0 && y == 0 ? kRed : x == 39 && y == 29 ? kGreen : kBlue;
    });
    // A 40 × 30 image into 40 × 30 has factor 1 and offset 0, so neither the red top-left nor the
    // green bottom-right pixel is cut.
    UIImagePtr same = UIImageDrawing::imageWithImageScaledToFillToSize(corners, CGSizeMake(40, 30));
    EXPECT_EQ(pixelAt(same, 0, 0), kRed);
    EXPECT_EQ(pixelAt(same, 39, 29), kGreen);
}

TEST(ImageDrawing, RetinaOnlyWhenAskedOnAScreenOfScaleTwo) {
    struct Case {
        CGFloat screen;
        bool retina;
        CGFloat scale;
    };
    // Only a screen of scale exactly 2 with retina asked for gives scale 2. Scale 3 falls back to
    // 1 just like a plain request.
    const Case kCases[] = {{2.0, true, 2.0}, {3.0, true, 1.0}, {1.0, true, 1.0}, {2.0, false, 1.0}};
    UIImagePtr source = solidImage(10, 10, kGreen);
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.screen << (c.retina ? " retina" : " plain"));
        ScreenScale screen(c.screen);
        // The rectangle covers only the right half: the left half is transparent
        // in a plain context and opaque black in the retina one.
        UIImagePtr out = UIImageDrawing::imageWithImageScaledToSizeInRectScaleRetina(
            source, CGSizeMake(20, 10), CGRectMake(10, 0, 20, 10), c.retina);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->scale(), c.scale);
        EXPECT_EQ(out->size(), CGSizeMake(20, 10));
        EXPECT_EQ(pixelAt(out, 0, 0), c.scale == 2.0 ? kBlack : kClear);
        // At scale 2 the bitmap is 40 pixels wide, so this reads pixel 39; at scale 1 it reads
        // pixel 19. Either way, the right half holds the drawn source.
        EXPECT_EQ(pixelAt(out, pixelWidth(out) - 1, 0), kGreen);
    }
}

TEST(ImageDrawing, ColourImageLeavesTheOriginStripTransparent) {
    for (CGFloat screen : {2.0, 1.0}) {
        SCOPED_TRACE(screen);
        ScreenScale scale(screen);
        // The image takes the rectangle's size, 100 × 50, but the colour is painted from the
        // rectangle's origin. The first 10 points stay transparent, and the part past the width is
        // cut off.
        UIImagePtr img = UIImageDrawing::imageWithColor({1, 0, 0, 1}, CGRectMake(10, 0, 100, 50));
        ASSERT_TRUE(img);
        EXPECT_EQ(img->size(), CGSizeMake(100, 50));
        EXPECT_EQ(img->scale(), screen);
        // 10 points are 20 pixels on a screen of scale 2 and 10 pixels on scale 1, so the strip
        // ends one pixel before this index.
        size_t strip = static_cast<size_t>(10 * screen);
        EXPECT_EQ(pixelAt(img, strip - 1, 0), kClear);
        EXPECT_EQ(pixelAt(img, strip, 0), kRed);
        EXPECT_EQ(pixelAt(img, pixelWidth(img) - 1, pixelHeight(img) - 1), kRed);
    }
}

TEST(ImageDrawing, ShapesAreInsetByTheBorder) {
    const CGSize s = CGSizeMake(40, 20);
    UIImagePtr rect0 = UIImageDrawing::BlackRectangleImage(s, 0);
    EXPECT_EQ(pixelAt(rect0, 0, 0), kBlack);
    EXPECT_EQ(pixelAt(rect0, 39, 19), kBlack);
    UIImagePtr rect3 = UIImageDrawing::BlackRectangleImage(s, 3);
    // Border 3 on 40 × 20 fills pixels 3 to 36 across and 3 to 16 down; pixel 2 and the pixels
    // from 37 and 17 on keep the white ground.
    EXPECT_EQ(pixelAt(rect3, 2, 2), kWhite);
    EXPECT_EQ(pixelAt(rect3, 3, 3), kBlack);
    EXPECT_EQ(pixelAt(rect3, 36, 16), kBlack);
    EXPECT_EQ(pixelAt(rect3, 37, 17), kWhite);

    // The ellipse of border 0 touches the middle of every edge (nearly black
    // there, the edge being smoothed), not the corners.
    UIImagePtr circle = UIImageDrawing::BlackCircleImage(s, 0);
    EXPECT_EQ(pixelAt(circle, 0, 0), kWhite);
    for (auto [x, y] : {std::pair{20, 0}, {0, 10}, {39, 10}, {19, 19}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        // Only the red channel is checked, and below 32 means nearly black, so the smoothed edge
        // still passes.
        EXPECT_LT(pixelAt(circle, x, y)[0], 32);
    }
    UIImagePtr circle5 = UIImageDrawing::BlackCircleImage(s, 5);
    // Border 5 insets the ellipse to 5–35 × 5–15, so at x 20 its top is y 5: y 2 is white and y 6
    // black.
    EXPECT_EQ(pixelAt(circle5, 20, 2), kWhite);
    EXPECT_EQ(pixelAt(circle5, 20, 6), kBlack);

    // Rounded: the corner of the inset rectangle is cut, its edges are not.
    UIImagePtr round = UIImageDrawing::BlackRoundRectangleImage(CGSizeMake(100, 100), 10, 20);
    // The inset square runs from 10 to 90, and a radius of 20 rounds its corner, so (11, 11) falls
    // outside the arc while the edge midpoints (50, 10) and (10, 50) are black.
    EXPECT_EQ(pixelAt(round, 11, 11), kWhite);
    EXPECT_EQ(pixelAt(round, 50, 10), kBlack);
    EXPECT_EQ(pixelAt(round, 10, 50), kBlack);
    EXPECT_EQ(pixelAt(round, 50, 50), kBlack);
    EXPECT_EQ(pixelAt(round, 5, 50), kWhite);
}

TEST(ImageDrawing, ScaleToSizeDrawsTheStoredBitmapUpright) {
    UIImagePtr out = UIImageDrawing::scaleToSize(markedImage(4, 6, 1.0, UIImageOrientationRight), CGSizeMake(4, 6));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), CGSizeMake(4, 6));
    // Unlike Copy, the red stored origin stays at (0, 0) and the output keeps the requested 4 × 6,
    // not the turned shape.
    EXPECT_EQ(pixelAt(out, 0, 0), kRed);   // orientation ignored, not upside down
    EXPECT_EQ(pixelAt(out, 0, 5), kBlue);
}

TEST(ImageDrawing, CropAndScaleWrapTheStoredBitmap) {
    UIImagePtr src = makeImage(
        8, 6,
        [](size_t x, size_t y) {
            // Red and green carry the pixel's own x and y, so the first pixel of a crop tells
            // where in the stored bitmap it began.
            return Rgba{uint8_t(x), uint8_t(y), 0, 255};
        },
        2.0, UIImageOrientationLeft);
    struct Case {
        const char* name;
        CGRect rect;
        bool some;
        size_t x, y, w, h;
    };
    // Rectangles are in stored pixels, not points, even at scale 2. 2.5–3.5 widens outward to 2–4,
    // giving 2 pixels, and 6–16 is cut to the 8-pixel width.
    const Case kCases[] = {
        {"inside", {{2, 1}, {3, 2}}, true, 2, 1, 3, 2},
        {"fraction out to whole pixels", {{2.5, 1.5}, {1, 1}}, true, 2, 1, 2, 2},
        {"clipped to the bitmap", {{6, 4}, {10, 10}}, true, 6, 4, 2, 2},
        {"outside", {{20, 0}, {2, 2}}, false, 0, 0, 0, 0},
        {"empty", {{1, 1}, {0, 3}}, false, 0, 0, 0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        UIImagePtr part = UIImageDrawing::croppedImageScale(src, c.rect, 3.0f);
        ASSERT_EQ(bool(part), c.some);
        if (!part) continue;
        EXPECT_EQ(pixelWidth(part), c.w);
        EXPECT_EQ(pixelHeight(part), c.h);
        EXPECT_EQ(part->scale(), 3.0);
        // The crop keeps the source orientation and takes the scale passed in, not the source's 2.
        EXPECT_EQ(part->imageOrientation(), UIImageOrientationLeft);
        EXPECT_EQ(pixelAt(part, 0, 0), (Rgba{uint8_t(c.x), uint8_t(c.y), 0, 255}));
    }
    // Without a scale argument the crop gets scale 1.
    EXPECT_EQ(UIImageDrawing::croppedImage(src, CGRectMake(0, 0, 2, 2))->scale(), 1.0);

    UIImagePtr rescaled = UIImageDrawing::setScale(src, 1.0f);
    // setScale wraps the very same bitmap.
    EXPECT_EQ(rescaled->CGImage(), src->CGImage());
    EXPECT_EQ(rescaled->imageOrientation(), UIImageOrientationLeft);
    // The 8 × 6 stored bitmap at scale 1 with orientation left is reported as 6 × 8 points.
    EXPECT_EQ(rescaled->size(), CGSizeMake(6, 8));
}

TEST(ImageDrawing, NegativeRedContrastTruncatesTheStretch) {
    // With 1.5: 42 and below become 255, 213 and above 0, 127 gives 128;
    // truncation, not rounding: 212 gives 1 and 100 gives 169.
    struct Case {
        uint8_t matte, red;
    };
    const Case kCases[] = {{0, 255}, {42, 255}, {43, 254}, {100, 169}, {127, 128}, {212, 1}, {213, 0}, {255, 0}};
    const size_t n = std::size(kCases);
    // One row, one grey pixel for each case, so pixel i of the mask answers case i.
    UIImagePtr matte = makeImage(n, 1, [&](size_t x, size_t) {
        uint8_t v = kCases[x].matte;
        return Rgba{v, v, v, 255};
    });
    UIImagePtr mask = UIImageDrawing::negativeImageRedContrast(matte, 1.5f);
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->scale(), 1.0);
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(int(kCases[i].matte));
        // Only red carries the mask: green and blue are 0 and alpha is opaque.
        EXPECT_EQ(pixelAt(mask, i, 0), (Rgba{kCases[i].red, 0, 0, 255}));
    }
    // A matte at scale 2 gives one pixel a point.
    UIImagePtr half = UIImageDrawing::negativeImageRedContrast(solidImage(20, 10, kWhite, 2.0), 1.5f);
    // 20 × 10 pixels at scale 2 are 10 × 5 points, and the mask stores one pixel a point.
    EXPECT_EQ(half->size(), CGSizeMake(10, 5));
    EXPECT_EQ(pixelWidth(half), 10u);
}

TEST(ImageDrawing, NegativeInvertsColourAndKeepsAlpha) {
    UIImagePtr inv = UIImageDrawing::negativeImage(solidImage(3, 2, Rgba{10, 200, 255, 255}));
    ASSERT_TRUE(inv);
    // Each colour channel becomes 255 minus itself (10 → 245, 200 → 55, 255 → 0), and alpha stays
    // 255.
    EXPECT_EQ(pixelAt(inv, 2, 1), (Rgba{245, 55, 0, 255}));
}
