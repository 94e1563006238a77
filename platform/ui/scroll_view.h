// SPDX-License-Identifier: GPL-3.0-or-later
// A scroll view: its bounds' origin is the content offset; one finger scrolls
// over the content, two fingers zoom the delegate's zoom view between the
// minimum and maximum scale.
#pragma once

#include "platform/ui/gestures.h"
#include "platform/ui/view.h"

#include <memory>

class UIScrollView;

// All optional.
class UIScrollViewDelegate {
public:
    virtual ~UIScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(UIScrollView*) {}
    virtual UIViewPtr viewForZoomingInScrollView(UIScrollView*) { return nullptr; }
    virtual void scrollViewDidZoom(UIScrollView*) {}
    virtual void scrollViewDidEndZooming(UIScrollView*, UIView*, CGFloat) {}
};

class UIScrollView : public UIView {
public:
    explicit UIScrollView(CGRect frame = CGRectZero);

    CGSize contentSize() const { return contentSize_; }
    void setContentSize(CGSize size);
    CGPoint contentOffset() const { return bounds().origin; }
    void setContentOffset(CGPoint offset);

    CGFloat minimumZoomScale() const { return minimumZoomScale_; }
    void setMinimumZoomScale(CGFloat s) { minimumZoomScale_ = s; }
    CGFloat maximumZoomScale() const { return maximumZoomScale_; }
    void setMaximumZoomScale(CGFloat s) { maximumZoomScale_ = s; }
    // The zoom view's scale (1 without one).
    CGFloat zoomScale() const;
    void setZoomScale(CGFloat scale) { setZoomScaleAnimated(scale, false); }
    void setZoomScaleAnimated(CGFloat scale, bool animated);
    // A scale within the limits; when the minimum lies above the maximum the minimum wins.
    CGFloat clampedZoomScale(CGFloat scale) const;

    void setDelegate(std::weak_ptr<UIScrollViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<UIScrollViewDelegate> delegate() const { return delegate_.lock(); }

    // With either set, a drag pans (and so takes its touches from the views
    // under it) even when the content fits and nothing moves.
    void setAlwaysBounceHorizontal(bool b) { bounceH_ = b; }
    void setAlwaysBounceVertical(bool b) { bounceV_ = b; }
    void setShowsHorizontalScrollIndicator(bool s) { showsH_ = s; }
    void setShowsVerticalScrollIndicator(bool s) { showsV_ = s; }

    const std::shared_ptr<UIPanGestureRecognizer>& panGestureRecognizer() const { return pan_; }
    const std::shared_ptr<UIPinchGestureRecognizer>& pinchGestureRecognizer() const { return pinch_; }

    std::string className() const override { return "UIScrollView"; }

private:
    class Recognizers;
    UIViewPtr zoomView();
    void applyZoom(CGFloat scale, CGPoint anchor);
    CGPoint clampedOffset(CGPoint offset) const;
    bool canScroll() const;
    void handlePan(UIPanGestureRecognizer& pan);
    void handlePinch(UIPinchGestureRecognizer& pinch);

    CGSize contentSize_;
    CGFloat minimumZoomScale_ = 1, maximumZoomScale_ = 1;
    bool showsH_ = true, showsV_ = true, zooming_ = false;
    bool bounceH_ = false, bounceV_ = false;
    CGPoint panStart_;
    CGFloat pinchStartScale_ = 1;
    std::weak_ptr<UIScrollViewDelegate> delegate_;
    std::shared_ptr<UIPanGestureRecognizer> pan_;
    std::shared_ptr<UIPinchGestureRecognizer> pinch_;
    std::shared_ptr<UIGestureRecognizerDelegate> gate_;
};
