// SPDX-License-Identifier: GPL-3.0-or-later
// The zoomable image panel of the panel container.
#include "app/scrolled_image_controller.h"

#include "platform/foundation/log.h"
#include "platform/ui/screen.h"
#include "platform/ui/storyboard.h"

#include <algorithm>

// image_ is only a weak pointer. The old image view is dropped and replaced by one sized to the
// image in points, and the scroll view takes its content size from that view.
void ScrolledImageController::setImage(UIImagePtr image) {
    image_ = image;
    NSLog("self.scrollView.frame=%f self.view.frame=%f", scrollView_ ? scrollView_->frame().size.width : 0.0,
          view()->frame().size.width);
    // Until the view loader has attached a scroll view, only the image is remembered.
    if (!scrollView_) return;
    scrollView_->setFrame(view()->frame());
    if (imageView_) {
        imageView_->removeFromSuperview();
        imageView_.reset();
    }
    CGSize size = image ? image->size() : CGSizeZero;
    // A null image still gets an image view, of zero size. In that case the zoom limits keep their
    // earlier values.
    imageView_ = std::make_shared<UIImageView>(image);
    imageView_->setFrame(CGRectMake(0, 0, size.width, size.height));
    scrollView_->addSubview(imageView_);
    scrollView_->setContentSize(size);
    if (size.width > 0 && size.height > 0) {
        CGRect f = scrollView_->frame();
        // The zoom at which the whole image fits is the smaller of the two side ratios. For
        // example, a 400x300 frame and a 1600x900 image give min(0.25, 0.333) = 0.25.
        CGFloat fit =
            std::min(f.size.width / imageView_->frame().size.width, f.size.height / imageView_->frame().size.height);
        scrollView_->setMinimumZoomScale(fit);
        scrollView_->setMaximumZoomScale(1.0);
        scrollView_->setZoomScale(fit);
    }
    centerScrollViewContents();
}

void ScrolledImageController::centerScrollViewContents() {
    if (!scrollView_ || !imageView_) return;
    CGSize bounds = scrollView_->bounds().size;
    CGRect f = imageView_->frame();
    // Each axis is handled on its own. A side smaller than the visible bounds is offset by half
    // the gap, so a 300-wide view in 400-wide bounds sits at x 50. A side at least as large sits
    // at 0, so scrolling reaches all of it.
    f.origin.x = f.size.width < bounds.width ? (bounds.width - f.size.width) / 2 : 0;
    f.origin.y = f.size.height < bounds.height ? (bounds.height - f.size.height) / 2 : 0;
    imageView_->setFrame(f);
}

void ScrolledImageController::scrollViewDidEndZooming(UIScrollView* scrollView, UIView*, CGFloat scale) {
    // Acts only when a zoom ended exactly at the minimum scale, that is, with the image fitted
    // whole again.
    if (!scrollView || scale != scrollView->minimumZoomScale()) return;
    NSLog("didMoveToParentViewController");
    centerScrollViewContents();
    if (auto o = owner()) didMoveToParentViewController(o.get());
    if (imageView_) imageView_->setUserInteractionEnabled(true);
    view()->setUserInteractionEnabled(true);
}

void registerScrolledImageScenes() {
    // Each identifier registers its own factory, and every build makes a fresh controller.
    for (const char* identifier : {"CenterView", "LeftView", "RightView"}) {
        UIStoryboard::registerScene("Main", identifier, [] {
            auto panel = std::make_shared<ScrolledImageController>();
            // The loader is stored on the panel itself, so it captures the panel weakly rather
            // than have the panel hold itself.
            std::weak_ptr<ScrolledImageController> weak = panel;
            panel->setViewLoader([weak](UIViewController& c) {
                CGRect screen = UIScreen::mainScreen().bounds();
                auto root = std::make_shared<UIView>(screen);
                root->setBackgroundColor(UIColor::whiteColor());
                auto scroll = std::make_shared<UIScrollView>(root->bounds());
                scroll->setShowsHorizontalScrollIndicator(false);
                scroll->setShowsVerticalScrollIndicator(false);
                root->addSubview(scroll);
                c.setView(root);
                // If the panel is already gone, the root view is still set but no scroll view is
                // attached or delegated.
                if (auto p = weak.lock()) {
                    p->setScrollView(scroll);
                    scroll->setDelegate(p);
                }
            });
            return panel;
        });
    }
}
