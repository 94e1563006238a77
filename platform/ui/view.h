// SPDX-License-Identifier: GPL-3.0-or-later
// Views: a rectangle in its superview (centre, bounds, transform), drawn with
// its alpha, background, layer contents and subviews. Changes made inside an
// animation block are animated (see animation.h). Main thread only.
#pragma once

#include "platform/graphics/geometry.h"
#include "platform/graphics/kept_bitmap.h"
#include "platform/ui/animation.h"
#include "platform/ui/color.h"
#include "platform/ui/layer.h"
#include "platform/ui/touch.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using NSInteger = long;

class UIView;
class UIWindow;
class UIViewController;
class UIGestureRecognizer;
using UIViewPtr = std::shared_ptr<UIView>;
using UIGestureRecognizerPtr = std::shared_ptr<UIGestureRecognizer>;

// Values as the platform numbers them.
enum UIViewContentMode : int {
    UIViewContentModeScaleToFill = 0,
    UIViewContentModeScaleAspectFit = 1,
    UIViewContentModeScaleAspectFill = 2,
    UIViewContentModeRedraw = 3,
    UIViewContentModeCenter = 4,
    UIViewContentModeTop = 5,
    UIViewContentModeBottom = 6,
    UIViewContentModeLeft = 7,
    UIViewContentModeRight = 8,
    UIViewContentModeTopLeft = 9,
    UIViewContentModeTopRight = 10,
    UIViewContentModeBottomLeft = 11,
    UIViewContentModeBottomRight = 12,
};

class UIView : public std::enable_shared_from_this<UIView> {
public:
    explicit UIView(CGRect frame = CGRectZero);
    virtual ~UIView();
    UIView(const UIView&) = delete;
    UIView& operator=(const UIView&) = delete;

    // Animation blocks (see animation.h).
    static void animateWithDuration(CFTimeInterval duration, CFTimeInterval delay, unsigned options,
                                    const std::function<void()>& animations, std::function<void(bool)> completion = {});
    static void animateWithDuration(CFTimeInterval duration, const std::function<void()>& animations,
                                    std::function<void(bool)> completion = {});
    static void performWithoutAnimation(const std::function<void()>& block);

    // Geometry. The frame is derived from centre, bounds and transform.
    CGRect frame() const;
    void setFrame(CGRect frame);
    CGRect bounds() const { return bounds_; }
    void setBounds(CGRect bounds);
    CGPoint center() const { return center_; }
    void setCenter(CGPoint center);
    CGAffineTransform transform() const { return transform_; }
    void setTransform(CGAffineTransform t);
    CGFloat alpha() const { return alpha_; }
    void setAlpha(CGFloat alpha);
    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool hidden);
    NSInteger tag() const { return tag_; }
    void setTag(NSInteger tag) { tag_ = tag; }
    bool clipsToBounds() const { return layer_->masksToBounds(); }
    void setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    // Off (the platform's default): a view follows only the first of several
    // fingers on it; the others still reach the gesture recognisers.
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }
    const std::optional<UIColor>& backgroundColor() const { return backgroundColor_; }
    virtual void setBackgroundColor(std::optional<UIColor> color);
    UIViewContentMode contentMode() const { return contentMode_; }
    virtual void setContentMode(UIViewContentMode mode);
    void setOpaque(bool opaque) { opaque_ = opaque; }

    // What the renderer draws: the values of running animations at this moment.
    CGPoint presentationCenter() const;
    CGRect presentationBounds() const;
    CGAffineTransform presentationTransform() const;
    CGFloat presentationAlpha() const;
    CGRect presentationFrame() const;

    // The tree.
    UIView* superview() const { return superview_; }
    const std::vector<UIViewPtr>& subviews() const { return subviews_; }
    // The window the view is on, when that window is shown.
    UIWindow* window() const;
    void addSubview(const UIViewPtr& view);
    void insertSubviewAtIndex(const UIViewPtr& view, size_t index);
    void removeFromSuperview();
    void bringSubviewToFront(const UIView* view);
    void sendSubviewToBack(const UIView* view);
    UIViewPtr viewWithTag(NSInteger tag);

    virtual void willMoveToSuperview(UIView*) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(UIWindow*) {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(UIView*) {}
    virtual void willRemoveSubview(UIView*) {}

    // Layout: layoutSubviews runs at the next layout pass after setNeedsLayout
    // (or a change of size, or a new subview).
    void setNeedsLayout();
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    virtual CGSize sizeThatFits(CGSize size) const {
        return {size.width > 0 ? bounds_.size.width : 0, size.height > 0 ? bounds_.size.height : 0};
    }
    void sizeToFit();

    // Drawing: a subclass that draws overrides drawRect (without calling this
    // one); its drawing is kept as the layer's contents until setNeedsDisplay.
    void setNeedsDisplay();
    // Only the rectangle (in bounds coordinates) changed, and nothing in
    // other rows: the next display pass draws the view again but looks for
    // changes in those rows only (after setNeedsDisplay, in all of them), and
    // tells the layer (and so the window's frame buffer) just what changed.
    void setNeedsDisplayInRect(CGRect rect);
    bool needsDisplay() const { return needsDisplay_ || dirty_.has_value(); }
    virtual void drawRect(CGRect rect);
    // Whether drawRect at this scale draws under a clip of whole pixel rows
    // exactly what it draws there unclipped, so a part redrawn draws only its
    // rows. Cairo samples a scaled picture a little differently under a clip;
    // pictures at one pixel a pixel and paths come out the same.
    virtual bool drawsAlikeInRows(CGFloat scale) const;
    // The display pass before rendering: redraws what asked for it, subtree-wide.
    void displayIfNeeded(CGFloat scale);

    CALayer& layer() { return *layer_; }
    const CALayer& layer() const { return *layer_; }

    // Coordinates, through the model geometry of the views between.
    CGPoint convertPointToView(CGPoint point, const UIView* view) const;
    CGPoint convertPointFromView(CGPoint point, const UIView* view) const;
    CGRect convertRectToView(CGRect rect, const UIView* view) const;
    // A point of this view in window coordinates, and back.
    CGPoint pointToWindow(CGPoint point) const;
    CGPoint pointFromWindow(CGPoint point) const;

    // Touches: hit testing picks the deepest interactive view under a point.
    virtual UIView* hitTest(CGPoint point, const UIEvent* event);
    virtual bool pointInside(CGPoint point, const UIEvent* event) const;
    // By default a view passes its touches up to its superview.
    virtual void touchesBegan(const UITouchSet& touches, const UIEvent& event);
    virtual void touchesMoved(const UITouchSet& touches, const UIEvent& event);
    virtual void touchesEnded(const UITouchSet& touches, const UIEvent& event);
    virtual void touchesCancelled(const UITouchSet& touches, const UIEvent& event);

    void addGestureRecognizer(const UIGestureRecognizerPtr& recognizer);
    void removeGestureRecognizer(const UIGestureRecognizer* recognizer);
    const std::vector<UIGestureRecognizerPtr>& gestureRecognizers() const { return recognizers_; }

    // The controller whose root view this is (set by the controller).
    UIViewController* viewController() const { return viewController_; }
    void setViewController(UIViewController* controller) { viewController_ = controller; }

    virtual bool isWindow() const { return false; }
    virtual std::string className() const { return "UIView"; }
    std::string description() const;

    // Window changes of this view and its subtree, parents first (the layer's own use).
    void notifyWillMoveToWindow(UIWindow* window);
    void notifyDidMoveToWindow();

private:
    // Removes a subview from the list without telling it; null when it is none of ours.
    UIViewPtr takeSubview(const UIView* view);
    template <class T>
    void animateProperty(const char* key, const T& from, const T& to);
    void detachFromSuperview(bool notifyWindow);
    void insertSubview(const UIViewPtr& view, size_t index);
    CGAffineTransform toSuperview() const;
    // The display pass's two ways: drawing everything, or the dirty rectangle
    // over a copy of the last drawing (false when that cannot be done).
    void redrawWhole(CGFloat scale);
    bool redrawPart(CGRect rect, CGFloat scale);
    bool redrawRows(CGRect rect, CGFloat scale, cairo_surface_t* was);

    CGPoint center_;
    CGRect bounds_;
    CGAffineTransform transform_;
    CGFloat alpha_ = 1;
    bool hidden_ = false;
    NSInteger tag_ = 0;
    bool userInteractionEnabled_ = true;
    bool multipleTouchEnabled_ = false;
    bool opaque_ = true;
    std::optional<UIColor> backgroundColor_;
    UIViewContentMode contentMode_ = UIViewContentModeScaleToFill;
    bool needsLayout_ = true;
    bool needsDisplay_ = true;
    std::optional<CGRect> dirty_;
    bool baseDrawCalled_ = false;
    bool drawsContent_ = false;
    CGFloat drawnScale_ = 0;
    CGSize drawnSize_;
    CALayerPtr layer_;
    // The drawing kept for partial redraws in place (views that draw alike in rows).
    std::unique_ptr<KeptBitmap> drawing_;
    UIView* superview_ = nullptr;
    std::vector<UIViewPtr> subviews_;
    std::vector<UIGestureRecognizerPtr> recognizers_;
    UIViewController* viewController_ = nullptr;
};
