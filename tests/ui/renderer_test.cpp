// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/testing/headless_host.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layer.h"
#include "platform/ui/progress_view.h"
#include "platform/ui/renderer.h"
#include "support/frame_difference.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <thread>

namespace {

// Reads the first three bytes of the pixel at (x, y) as red, green and blue, using the image's row
// pointer and bytes per pixel.
std::array<int, 3> pixel(const UIImagePtr& image, int x, int y) {
    const CGImage& img = *image->CGImage();
    const uint8_t* p = img.row(static_cast<size_t>(y)) + static_cast<size_t>(x) * img.bytesPerPixel();
    return {p[0], p[1], p[2]};
}

// Builds a w × h image in one colour, four bytes a pixel with a stride of w × 4. Each channel is
// the component times 255, truncated, so 0.5 gives 127. The fourth byte is 255 and is skipped
// under kCGImageAlphaNoneSkipLast.
UIImagePtr solid(int w, int h, UIColor c) {
    std::vector<uint8_t> px(static_cast<size_t>(w * h * 4));
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = static_cast<uint8_t>(c.red() * 255);
        px[i + 1] = static_cast<uint8_t>(c.green() * 255);
        px[i + 2] = static_cast<uint8_t>(c.blue() * 255);
        px[i + 3] = 255;
    }
    return UIImage::imageWithCGImage(CGImage::createCopy(w, h, 4, CGColorSpaceModel::RGB, kCGImageAlphaNoneSkipLast,
                                                         px.data(), static_cast<size_t>(w * 4)));
}

struct Rendering : ::testing::Test {
    // 100 × 100 points at scale 1.0, so a rendered pixel and a point coincide in the coordinates
    // checked below.
    HeadlessHost host{CGSizeMake(100, 100), 1.0};
    void SetUp() override {
        // White behind everything, so any pixel nothing covers reads 255, 255, 255.
        host.window()->setBackgroundColor(UIColor::whiteColor());
        host.window()->makeKeyAndVisible();
    }
};

}   // namespace

TEST_F(Rendering, AlphaTransformAndClipping) {
    auto half = std::make_shared<UIView>(CGRectMake(0, 0, 20, 20));
    half->setBackgroundColor(UIColor::blackColor());
    // Black at alpha 0.5 over white blends to 255 × 0.5 = 127.5, checked as 128 ± 1.
    half->setAlpha(0.5);
    auto clip = std::make_shared<UIView>(CGRectMake(40, 0, 20, 20));
    clip->setClipsToBounds(true);
    // The 40 × 40 red subview overflows its 20 × 20 clipping parent at x 40…60. Pixel (50, 10)
    // lies inside the parent and is red; (50, 30) lies below it and stays white.
    auto inside = std::make_shared<UIView>(CGRectMake(0, 0, 40, 40));
    inside->setBackgroundColor(UIColor::redColor());
    clip->addSubview(inside);
    auto turned = std::make_shared<UIView>(CGRectMake(60, 60, 40, 10));   // turned a quarter: 10 × 40 at x 75…85
    turned->setBackgroundColor(UIColor::blueColor());
    // The rotation turns the view about its centre (80, 65), so the 40 × 10 box becomes 10 × 40
    // over x 75…85, y 45…85. (80, 50) is blue; (65, 65) lies outside it and is white.
    turned->setTransform(CGAffineTransformMakeRotation(M_PI / 2));
    for (auto& v : {half, clip, turned}) host.window()->addSubview(v);

    UIImagePtr shot = host.render();
    EXPECT_NEAR(pixel(shot, 10, 10)[0], 128, 1);
    EXPECT_EQ(pixel(shot, 50, 10), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(pixel(shot, 50, 30), (std::array<int, 3>{255, 255, 255}));   // cut off by the clip
    EXPECT_EQ(pixel(shot, 80, 50), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(pixel(shot, 65, 65), (std::array<int, 3>{255, 255, 255}));
}

TEST_F(Rendering, DrawsTheAnimationsPresentValue) {
    auto box = std::make_shared<UIView>(CGRectMake(0, 0, 20, 20));
    box->setBackgroundColor(UIColor::blackColor());
    host.window()->addSubview(box);
    // The model centre jumps to (90, 10) at once. The drawing must follow the animation's present
    // value instead, which moves linearly from (10, 10) over one second.
    UIView::animateWithDuration(1.0, 0, UIViewAnimationOptionCurveLinear, [&] { box->setCenter({90, 10}); });
    host.advance(0.5);   // halfway: x 40…60
    UIImagePtr shot = host.render();
    // The box now covers x 40…60, so (50, 10) is black and its old place at (10, 10) is white
    // again.
    EXPECT_EQ(pixel(shot, 50, 10), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(pixel(shot, 10, 10), (std::array<int, 3>{255, 255, 255}));
}

TEST_F(Rendering, FadeTransitionBlendsTheOldAndNewPicture) {
    auto view = std::make_shared<UIImageView>(CGRectMake(0, 0, 100, 100));
    view->setImage(solid(4, 4, UIColor::blackColor()));
    host.window()->addSubview(view);
    // The transition is added before the image changes, so the swap from black to white is
    // crossfaded linearly over 0.5 s.
    CATransition fade;
    fade.duration = 0.5;
    fade.timingFunction = kCAMediaTimingFunctionLinear;
    view->layer().addAnimation(fade);
    view->setImage(solid(4, 4, UIColor::whiteColor()));
    host.advance(0.25);
    // At 0.25 s the fade is halfway, so the red channel is near 255 / 2, checked as 128 ± 2.
    EXPECT_NEAR(pixel(host.render(), 50, 50)[0], 128, 2);
    host.advance(0.25);
    EXPECT_EQ(pixel(host.render(), 50, 50)[0], 255);
    // Once its duration has passed, the transition is removed from the layer.
    EXPECT_TRUE(view->layer().animationKeys().empty());
}

TEST_F(Rendering, ImageContentModes) {
    auto fit = std::make_shared<UIImageView>(CGRectMake(0, 0, 100, 100));
    fit->setImage(solid(20, 10, UIColor::redColor()));
    // The 20 × 10 image is scaled by 100 / 20 = 5 to 100 × 50 and centred in the 100-point height,
    // leaving white above y 25; (50, 30) is red.
    fit->setContentMode(UIViewContentModeScaleAspectFit);   // 100 × 50, centred: y 25…75
    host.window()->addSubview(fit);
    UIImagePtr shot = host.render();
    EXPECT_EQ(pixel(shot, 50, 20), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(pixel(shot, 50, 30), (std::array<int, 3>{255, 0, 0}));
}

TEST_F(Rendering, LabelTextIsDrawnAndMeasured) {
    auto label = std::make_shared<UILabel>(CGRectMake(0, 0, 60, 100));
    label->setText("Bokeh Amp Soft Round");
    label->setNumberOfLines(0);
    label->setFont(UIFont::systemFontOfSize(12));
    // A label with no text measures as zero in both dimensions.
    CGSize oneLine = UILabel(CGRectZero).sizeThatFits(CGSizeZero);
    EXPECT_EQ(oneLine, CGSizeZero);
    label->sizeToFit();
    EXPECT_LE(label->frame().size.width, 60);
    // A height above two line heights, less one point, means the text wrapped into at least two
    // lines inside the 60-point width.
    EXPECT_GT(label->frame().size.height, 2 * UIFont::systemFontOfSize(12).lineHeight() - 1);   // wrapped
    host.window()->addSubview(label);
    UIImagePtr shot = host.render();
    int dark = 0;
    for (int y = 0; y < static_cast<int>(label->frame().size.height); ++y)
        for (int x = 0; x < 60; ++x) dark += pixel(shot, x, y)[0] < 128;
    EXPECT_GT(dark, 20);
}

namespace {
// A label whose layout changes its text once, which asks for another drawing
// while the frame's layout pass runs.
struct RelabelOnLayout : UIView {
    std::shared_ptr<UILabel> label = std::make_shared<UILabel>(CGRectMake(0, 0, 100, 20));
    bool relabelled = false;
    RelabelOnLayout() : UIView(CGRectMake(0, 0, 100, 100)) {}
    // The guard makes the relabelling happen on the first layout only, so the redraw it asks for
    // is asked once and a later frame finds nothing to do.
    void layoutSubviews() override {
        if (relabelled) return;
        relabelled = true;
        label->setText("laid out");
    }
};
}   // namespace

TEST_F(Rendering, ARedrawAskedForDuringLayoutIsDrawnInTheNextFrame) {
    auto root = std::make_shared<RelabelOnLayout>();
    root->addSubview(root->label);
    host.window()->addSubview(root);
    root->setNeedsLayout();
    // The first frame runs the layout, during which the label's new text asks for another frame.
    EXPECT_TRUE(prepareFrame(*host.window(), 1.0));
    ASSERT_TRUE(root->relabelled);
    EXPECT_TRUE(prepareFrame(*host.window(), 1.0)) << "the label's new text asked for a frame during the last one";
    EXPECT_FALSE(prepareFrame(*host.window(), 1.0)) << "nothing asked since";
}

// A view that comes, goes, shows or hides redraws only where it (and its
// subviews) draw, and the kept frame stays the whole drawing.
TEST_F(Rendering, FrameBufferRedrawsOnlyAViewThatCameWentOrShowed) {
    // The rounded, translucent background makes each partial redraw blend with antialiased
    // corners, which it must do exactly as a whole drawing would.
    auto rounded = std::make_shared<UIView>(CGRectMake(5, 5, 60, 60));
    rounded->setBackgroundColor(UIColor::blueColor());
    rounded->layer().setCornerRadius(9);
    rounded->setAlpha(0.7);
    host.window()->addSubview(rounded);
    // A 30 × 3 red bar with a 4 × 3 black subview, so the steps check that a view's subviews are
    // redrawn with it.
    auto mark = std::make_shared<UIView>(CGRectMake(10, 40, 30, 3));
    mark->setBackgroundColor(UIColor::redColor());
    mark->addSubview(std::make_shared<UIView>(CGRectMake(2, 0, 4, 3)));
    mark->subviews().front()->setBackgroundColor(UIColor::blackColor());
    auto picture = [](UIColor c) {
        auto v = std::make_shared<UIImageView>(CGRectMake(70, 70, 20, 20));
        v->setImage(solid(20, 20, c));
        return v;
    };
    FrameBuffer buffer;
    // The 100-point window drawn at 1.5 pixels a point fills a 150 × 150 surface of 22 500 pixels.
    const int side = 150;   // at 1.5 pixels a point
    // Prepares the window, updates the kept buffer and returns how many pixels that update redrew.
    auto frame = [&] {
        prepareForDisplay(*host.window(), 1.5);
        buffer.update(*host.window(), 1.5, side, side);
        return buffer.lastRedrawnPixels();
    };
    // The first frame draws everything; each step below measures only what its change redraws
    // after it.
    frame();
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    const Step kSteps[] = {
        {"a view with a subview came", [&] { rounded->addSubview(mark); }},
        {"it hid", [&] { mark->setHidden(true); }},
        {"it showed again", [&] { mark->setHidden(false); }},
        {"it went", [&] { mark->removeFromSuperview(); }},
        {"a view came at the end", [&] { host.window()->addSubview(mark); }},
        {"a picture came", [&] { host.window()->addSubview(picture(UIColor::redColor())); }},
        // The new view may well stand where the freed one stood.
        {"another picture took its place",
         [&] {
             // Removes the last subview, the red picture added in the previous step, and adds a
             // blue one of the same frame in its place.
             host.window()->subviews().back()->removeFromSuperview();
             host.window()->addSubview(picture(UIColor::blueColor()));
         }},
    };
    for (const Step& s : kSteps) {
        SCOPED_TRACE(s.name);
        s.change();
        size_t redrawn = frame();
        EXPECT_GT(redrawn, 0u);
        // A partial redraw must stay under a quarter of the surface: 22 500 / 4 = 5 625 pixels.
        EXPECT_LT(redrawn, static_cast<size_t>(side * side) / 4);
        // The kept surface is compared with the window drawn anew in full; its largest difference
        // must be 0.
        auto d = differenceFromWholeDrawing(buffer.surface(), *host.window(), 1.5);
        EXPECT_EQ(d.most, 0) << d.pixels << " pixels differ";
    }
}

// A picture drawn smaller than its pixels is kept filtered down between
// frames; new contents must show, whether they replace it or differ in part,
// and a part filtered again must match a picture filtered whole.
TEST_F(Rendering, APictureDrawnSmallerShowsItsNewPixels) {
    // A 200 × 200 image drawn into 40 × 40 points at scale 1 is drawn at a fifth of its pixels.
    auto view = std::make_shared<UIImageView>(CGRectMake(10, 10, 40, 40));
    view->setImage(solid(200, 200, UIColor::redColor()));
    host.window()->addSubview(view);
    FrameBuffer buffer;
    // Renders a frame into the kept buffer and reads bytes 2, 1 and 0 of the pixel as red, green
    // and blue. That is the byte order of cairo's 32-bit pixels on a little-endian machine.
    auto at = [&](int x, int y) {
        prepareForDisplay(*host.window(), 1.0);
        buffer.update(*host.window(), 1.0, 100, 100);
        cairo_surface_flush(buffer.surface());
        const unsigned char* p = cairo_image_surface_get_data(buffer.surface()) +
                                 y * cairo_image_surface_get_stride(buffer.surface()) + x * 4;
        return std::array<int, 3>{p[2], p[1], p[0]};
    };
    EXPECT_EQ(at(30, 30), (std::array<int, 3>{255, 0, 0}));
    view->setImage(solid(200, 200, UIColor::blueColor()));
    EXPECT_EQ(at(30, 30), (std::array<int, 3>{0, 0, 255})) << "a new image in the same view";
    // New contents that differ from the shown ones in their lower right quarter only.
    UIImagePtr part = solid(200, 200, UIColor::blueColor());
    {
        // Copies the blue pixels and paints image x and y 100…199 green, so only the lower right
        // quarter differs from what is shown.
        std::vector<uint8_t> px(200 * 200 * 4);
        std::memcpy(px.data(), part->CGImage()->data(), px.size());
        for (size_t y = 100; y < 200; ++y)
            for (size_t x = 100; x < 200; ++x) {
                uint8_t* p = &px[(y * 200 + x) * 4];
                p[0] = 0;
                p[1] = 255;
                p[2] = 0;
            }
        part = UIImage::imageWithCGImage(
            CGImage::createCopy(200, 200, 4, CGColorSpaceModel::RGB, kCGImageAlphaNoneSkipLast, px.data(), 800));
    }
    // The changed rectangle is given in image pixels. At a fifth it maps to view 20…40, window
    // 30…50, so (40, 40) turns green, while (20, 20), image pixel (50, 50), stays blue.
    view->layer().updateContents(part, {CGRectMake(100, 100, 100, 100)});
    EXPECT_EQ(at(40, 40), (std::array<int, 3>{0, 255, 0})) << "inside the changed part";
    EXPECT_EQ(at(20, 20), (std::array<int, 3>{0, 0, 255})) << "outside it";
    // The same contents in a view of their own, filtered whole.
    auto fresh = std::make_shared<UIView>(host.window()->bounds());
    fresh->setBackgroundColor(UIColor::whiteColor());
    auto copy = std::make_shared<UIImageView>(view->frame());
    copy->setImage(part);
    fresh->addSubview(copy);
    auto d = differenceFromWholeDrawing(buffer.surface(), *fresh, 1.0);
    EXPECT_EQ(d.most, 0) << d.pixels << " pixels differ from the picture filtered whole";
}

// A render's result filtered down on its own thread and handed over shows
// byte for byte what the frame would have filtered itself, on either road the
// renderer takes (an image read in place, one converted to a surface first).
TEST_F(Rendering, APictureFilteredAheadIsTheOneAFrameWouldFilter) {
    // Fills a 300 × 200 image with bytes from a seeded generator, so each seed gives a fixed,
    // distinct picture. Every fourth byte is set to 255, so the content does not depend on the
    // alpha handling.
    auto noise = [](uint32_t seed, CGImageAlphaInfo info) {
        std::vector<uint8_t> px(300 * 200 * 4);
        for (uint8_t& b : px) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
        for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
        return UIImage::imageWithCGImage(
            CGImage::createCopy(300, 200, 4, CGColorSpaceModel::RGB, info, px.data(), 300 * 4));
    };
    // The two alpha layouts send the image down the two roads named above, read in place or
    // converted first.
    for (CGImageAlphaInfo info : {kCGImageAlphaNoneSkipLast, kCGImageAlphaNone}) {
        SCOPED_TRACE(static_cast<int>(info));
        // A half-point x places the image between pixels, so the filtering must match its
        // placement exactly and not just its size.
        auto shown = std::make_shared<UIImageView>(CGRectMake(10.5, 10, 60, 40));
        shown->setImage(noise(1, info));
        host.window()->addSubview(shown);
        FrameBuffer buffer;
        prepareForDisplay(*host.window(), 1.0);
        buffer.update(*host.window(), 1.0, 100, 100);
        auto at = scaledPlacementOf(shown->layer());
        ASSERT_TRUE(at.has_value()) << "a photo drawn at a fifth of its pixels is kept filtered";

        UIImagePtr result = noise(2, info);
        ScaledPlacement narrower = *at;
        // The placement is kept except for the image width. An image of another width than the
        // placement describes yields no filtered result.
        narrower.imageWidth = 200;
        EXPECT_EQ(filterAhead(result->CGImage(), narrower), nullptr) << "a placement for an image of another size";
        std::shared_ptr<FilteredAhead> ahead;
        // Filtering runs on a worker thread, and join completes before the result is used or
        // offered.
        std::thread([&] { ahead = filterAhead(result->CGImage(), *at); }).join();
        ASSERT_NE(ahead, nullptr);
        offerFilteredAhead(std::move(ahead));
        // The offer waits until a frame draws the same image with a matching placement.
        EXPECT_EQ(filteredAheadOffers(), 1u);
        // The result takes the photo's place in a view of its own, as the main screen shows it.
        shown->removeFromSuperview();
        auto next = std::make_shared<UIImageView>(CGRectMake(10.5, 10, 60, 40));
        next->setImage(result);
        host.window()->addSubview(next);
        prepareForDisplay(*host.window(), 1.0);
        buffer.update(*host.window(), 1.0, 100, 100);
        // The frame that drew the result took the offer, leaving none waiting.
        EXPECT_EQ(filteredAheadOffers(), 0u) << "the frame took the picture";
        auto fresh = std::make_shared<UIView>(host.window()->bounds());
        fresh->setBackgroundColor(UIColor::whiteColor());
        auto copy = std::make_shared<UIImageView>(next->frame());
        copy->setImage(result);
        fresh->addSubview(copy);
        // The buffer drawn from the offered picture is compared with a tree that filters the same
        // image itself.
        auto d = differenceFromWholeDrawing(buffer.surface(), *fresh, 1.0);
        EXPECT_EQ(d.most, 0) << d.pixels << " pixels differ from the picture the frame filters itself";

        // An offer no layer takes goes with its image.
        UIImagePtr unseen = noise(4, info);
        // This offer is for an image no view shows, so no frame takes it.
        offerFilteredAhead(filterAhead(unseen->CGImage(), *at));
        EXPECT_EQ(filteredAheadOffers(), 1u);
        unseen.reset();
        purgeRendererCache();
        // After the image is released and the renderer cache is purged, the offer no longer waits.
        EXPECT_EQ(filteredAheadOffers(), 0u);
        // The result's view is removed so the next alpha layout starts with only its own views in
        // the window.
        next->removeFromSuperview();
    }
}

// Under a busy overlay over a photo drawn smaller, a turn of the spinner or a
// step of the progress bar redraws only where they stand, in the same kept
// picture, and comes out as drawing everything again would.
TEST_F(Rendering, SpinnerAndProgressFramesRedrawOnlyThemselves) {
    // A 400 × 400 image in the 100-point window at scale 2 is drawn into 200 pixels, so it is kept
    // filtered down at half.
    auto photo = std::make_shared<UIImageView>(host.window()->bounds());
    photo->setImage(solid(400, 400, UIColor::redColor()));
    host.window()->addSubview(photo);
    auto overlay = std::make_shared<UIView>(host.window()->bounds());
    overlay->setBackgroundColor(UIColor::blackColor());
    overlay->setAlpha(0.5);
    host.window()->addSubview(overlay);
    auto spinner = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleWhiteLarge);
    spinner->setCenter({50, 50});
    host.window()->addSubview(spinner);
    auto bar = std::make_shared<UIProgressView>(CGRectMake(10, 90, 80, 2));
    host.window()->addSubview(bar);
    spinner->startAnimating();
    FrameBuffer buffer;
    constexpr CGFloat kScale = 2;
    auto frame = [&] {
        // Returns 0 without touching the buffer when prepareFrame finds nothing to draw.
        if (!prepareFrame(*host.window(), kScale)) return size_t(0);
        buffer.update(*host.window(), kScale, 200, 200);
        return buffer.lastRedrawnPixels();
    };
    frame();
    // The surface pointer is kept to check that later frames redraw into the same surface and do
    // not replace it.
    cairo_surface_t* kept = buffer.surface();
    // Where each draws, in pixels, with a few pixels' reach for antialiasing.
    const size_t spinnerArea = (37 * 2 + 8) * (37 * 2 + 8), barArea = (80 * 2 + 8) * (2 * 2 + 8);
    struct Step {
        const char* name;
        std::function<void()> change;
        size_t most;
    };
    const Step kSteps[] = {
        {"the spinner turned", [&] { host.advance(1.0 / 12); }, spinnerArea},
        {"it turned again", [&] { host.advance(1.0 / 12); }, spinnerArea},
        {"the bar moved on", [&] { bar->setProgressAnimated(0.5f, false); }, barArea},
    };
    for (const Step& s : kSteps) {
        SCOPED_TRACE(s.name);
        s.change();
        size_t redrawn = frame();
        EXPECT_GT(redrawn, 0u);
        EXPECT_LE(redrawn, s.most);
        EXPECT_EQ(buffer.surface(), kept) << "a new picture for the frame";
        auto d = differenceFromWholeDrawing(buffer.surface(), *host.window(), kScale);
        EXPECT_EQ(d.most, 0) << d.pixels << " pixels differ";
    }
    // Stops the spinner so that its animation does not outlive the test.
    spinner->stopAnimating();
}
