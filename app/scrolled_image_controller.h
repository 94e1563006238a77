// SPDX-License-Identifier: GPL-3.0-or-later
// One zoomable image panel: a scroll view with one image view, the image fitted
// to the panel, pinch-zoomed up to its natural size and kept centred while it
// is smaller than the visible area.
#pragma once

#include "platform/ui/image_view.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view_controller.h"

#include <memory>

class ScrolledImageController : public UIViewController, public UIScrollViewDelegate {
public:
    void setImage(UIImagePtr image);
    UIImagePtr image() const { return image_.lock(); }
    void centerScrollViewContents();

    const std::shared_ptr<UIScrollView>& scrollView() const { return scrollView_; }
    void setScrollView(std::shared_ptr<UIScrollView> v) { scrollView_ = std::move(v); }
    const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }
    void setImageView(std::shared_ptr<UIImageView> v) { imageView_ = std::move(v); }
    std::shared_ptr<UIViewController> owner() const { return owner_.lock(); }
    void setOwner(const std::shared_ptr<UIViewController>& owner) { owner_ = owner; }

    UIViewPtr viewForZoomingInScrollView(UIScrollView*) override { return imageView_; }
    void scrollViewDidZoom(UIScrollView*) override { centerScrollViewContents(); }
    void scrollViewDidEndZooming(UIScrollView* scrollView, UIView* view, CGFloat scale) override;
    void willAnimateRotationToInterfaceOrientation(UIInterfaceOrientation, CFTimeInterval) override {
        centerScrollViewContents();
    }
    std::string className() const override { return "ScrolledImageController"; }

private:
    std::shared_ptr<UIScrollView> scrollView_;
    std::shared_ptr<UIImageView> imageView_;
    std::weak_ptr<UIImage> image_;
    std::weak_ptr<UIViewController> owner_;
};

// The panel scenes of the main storyboard ("CenterView", "LeftView",
// "RightView"): a view filled by the scroll view, the panel its delegate.
void registerScrolledImageScenes();
