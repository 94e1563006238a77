// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/scrolled_image_controller.h"
#include "platform/foundation/log.h"
#include "platform/testing/headless_host.h"
#include "platform/testing/log_capture.h"
#include "platform/ui/storyboard.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Builds an opaque w × h RGB image whose every byte is 200, packed four bytes per pixel with the
// fourth ignored, so each row is w * 4 bytes long.
UIImagePtr blank(size_t w, size_t h) {
    std::vector<uint8_t> px(w * h * 4, 200);
    return UIImage::imageWithCGImage(
        CGImage::createCopy(w, h, 4, CGColorSpaceModel::RGB, kCGImageAlphaNoneSkipLast, px.data(), w * 4));
}

// Stands for the container that owns the panel; it adds nothing to UIViewController.
class Owner : public UIViewController {};

// Frames of a scaled view carry the rounding of the scale.
void expectNear(CGRect a, CGRect b) {
    EXPECT_NEAR(a.origin.x, b.origin.x, 1e-9);
    EXPECT_NEAR(a.origin.y, b.origin.y, 1e-9);
    EXPECT_NEAR(a.size.width, b.size.width, 1e-9);
    EXPECT_NEAR(a.size.height, b.size.height, 1e-9);
}

// A panel of 375 × 500 points from the "CenterView" scene, as the container makes it.
struct Panel : ::testing::Test {
    HeadlessHost host;
    std::shared_ptr<Owner> owner = std::make_shared<Owner>();
    std::shared_ptr<ScrolledImageController> panel;
    // Repeats the container's steps in its order: the owner is set and put on screen, the panel's
    // view is framed and added, then the child controller is attached and told of its parent. The
    // last assertion checks that zoom and scroll callbacks reach the panel.
    void SetUp() override {
        registerScrolledImageScenes();
        panel = std::static_pointer_cast<ScrolledImageController>(
            UIStoryboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier("CenterView"));
        ASSERT_TRUE(panel);
        panel->setOwner(owner);
        host.showRootViewController(owner);
        panel->view()->setFrame(CGRectMake(0, 0, 375, 500));
        owner->view()->addSubview(panel->view());
        owner->addChildViewController(panel);
        panel->didMoveToParentViewController(owner.get());
        ASSERT_TRUE(panel->scrollView());
        ASSERT_EQ(panel->scrollView()->delegate().get(), static_cast<UIScrollViewDelegate*>(panel.get()));
    }
    UIScrollView& scroll() { return *panel->scrollView(); }
};

}   // namespace

// Fitting takes the smaller of 375 / 3000 = 0.125 and 500 / 2000 = 0.25, which gives 375 × 250
// points, centred vertically by (500 − 250) / 2 = 125; the maximum stays at the natural size, 1.0.
TEST_F(Panel, LargeImageIsFittedAndCentred) {
    LogCapture log;
    auto image = blank(3000, 2000);
    panel->setImage(image);
    EXPECT_TRUE(log.contains("self.scrollView.frame=375.000000 self.view.frame=375.000000"));
    EXPECT_EQ(panel->image(), image);
    EXPECT_EQ(scroll().minimumZoomScale(), 0.125);
    EXPECT_EQ(scroll().maximumZoomScale(), 1.0);
    EXPECT_EQ(scroll().zoomScale(), 0.125);
    EXPECT_EQ(panel->imageView()->frame(), CGRectMake(0, 125, 375, 250));
    EXPECT_EQ(scroll().contentSize(), CGSizeMake(375, 250));
}

// Here 375 / 300 = 1.25 and 500 / 200 = 2.5, so the fit of 1.25 is above the maximum of 1.0 and is
// left that way.
TEST_F(Panel, SmallImageHasItsMinimumAboveItsMaximum) {
    panel->setImage(blank(300, 200));
    EXPECT_EQ(scroll().minimumZoomScale(), 1.25);
    EXPECT_EQ(scroll().maximumZoomScale(), 1.0);
    // The scroll view lets the minimum win: the image shows fitted, 375 × 250.
    EXPECT_EQ(scroll().zoomScale(), 1.25);
    EXPECT_EQ(panel->imageView()->frame(), CGRectMake(0, 125, 375, 250));
}

// At scale 1.0 the 3000 × 2000 image is larger than the panel both ways, so no centring offset is
// added and the content can scroll.
TEST_F(Panel, ZoomedInBeyondThePanelStandsAtTheOrigin) {
    panel->setImage(blank(3000, 2000));
    scroll().setZoomScale(1.0);
    EXPECT_EQ(panel->imageView()->frame(), CGRectMake(0, 0, 3000, 2000));
    EXPECT_EQ(scroll().contentSize(), CGSizeMake(3000, 2000));
    host.drag({300, 250}, {100, 150});   // the finger drags the picture along
    EXPECT_GT(scroll().contentOffset().x, 0);
}

TEST_F(Panel, PinchZoomsWithinTheRangeAndReannouncesOnlyAtTheMinimum) {
    panel->setImage(blank(3000, 2000));
    LogCapture log;
    host.pinch({187, 250}, 100, 3.0);   // 0.125 × 3
    EXPECT_NEAR(scroll().zoomScale(), 0.375, 1e-9);
    EXPECT_FALSE(log.contains("didMoveToParentViewController"));
    // At 0.375 the image measures 1125 × 750, beyond 375 × 500 in both directions.
    CGRect f = panel->imageView()->frame();
    EXPECT_EQ(f.origin.x, 0);   // wider than the panel
    EXPECT_EQ(f.origin.y, 0);   // 750 high, taller than the panel too

    // Touches on the image view are off while zoomed in and come back once the zoom returns to the
    // minimum.
    EXPECT_FALSE(panel->imageView()->isUserInteractionEnabled());
    host.pinch({187, 250}, 300, 0.01);   // far below the fit: held at the minimum
    EXPECT_EQ(scroll().zoomScale(), 0.125);
    // Only the pinch that reaches the minimum logs the parent announcement again; the zoom to
    // 0.375 did not.
    EXPECT_TRUE(log.contains("didMoveToParentViewController"));
    expectNear(panel->imageView()->frame(), CGRectMake(0, 125, 375, 250));
    EXPECT_TRUE(panel->imageView()->isUserInteractionEnabled());

    host.pinch({187, 250}, 100, 20);   // far above: held at the natural size
    EXPECT_EQ(scroll().zoomScale(), 1.0);
}

// A null image leaves the image view zero-sized; the later image must replace it rather than add a
// second image view, and the zoom is reset to the new fit.
TEST_F(Panel, NoImageThenImageLeavesOneImageView) {
    panel->setImage(nullptr);
    EXPECT_EQ(panel->imageView()->frame().size, CGSizeZero);
    panel->setImage(blank(3000, 2000));
    int imageViews = 0;
    for (auto& v : scroll().subviews()) imageViews += dynamic_cast<UIImageView*>(v.get()) != nullptr;
    EXPECT_EQ(imageViews, 1);
    EXPECT_EQ(scroll().zoomScale(), 0.125);   // the new image starts fitted
}
