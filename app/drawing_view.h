// SPDX-License-Identifier: GPL-3.0-or-later
// The brush view: shows one bitmap and lets a single finger paint smoothed
// strokes over it; each stroke is baked into the bitmap when the finger
// lifts, reaching the place it lifted, and the delegate hears of it. Main
// thread only.
#pragma once

#include "platform/graphics/image.h"
#include "platform/graphics/kept_bitmap.h"
#include "platform/ui/bezier_path.h"
#include "platform/ui/color.h"
#include "platform/ui/view.h"

#include <cstdint>
#include <memory>
#include <optional>

class drawingViewDelegate {
public:
    virtual ~drawingViewDelegate() = default;
    virtual void NotifyAboutChanges() = 0;
};

class DrawingView : public UIView {
public:
    explicit DrawingView(CGRect frame = CGRectZero);

    void setBrushSize(float size);
    void setBrushColor(std::optional<UIColor> color);
    void drawRect(CGRect rect) override;
    bool drawsAlikeInRows(CGFloat scale) const override;
    void layoutSubviews() override;
    void drawBitmap();

    void touchesBegan(const UITouchSet& touches, const UIEvent& event) override;
    void touchesMoved(const UITouchSet& touches, const UIEvent& event) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent& event) override;
    void touchesCancelled(const UITouchSet& touches, const UIEvent& event) override;

    const UIImagePtr& incrementalImage() const { return incrementalImage_; }
    // The owner's image; a mask to paint on is laid into the kept bitmap at
    // once, so the first stroke is drawn and baked as the later ones are.
    void setIncrementalImage(UIImagePtr image);
    bool interactive() const { return interactive_; }
    void setInteractive(bool interactive) { interactive_ = interactive; }
    bool wasChanged() const { return wasChanged_; }
    void setWasChanged(bool changed) { wasChanged_ = changed; }
    std::shared_ptr<drawingViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<drawingViewDelegate> d) { delegate_ = std::move(d); }

    // The live stroke, for tests.
    const UIBezierPath& path() const { return *path_; }
    // The stroke as it is baked when the finger lifts at the given place: the
    // live stroke carried on through the points the smoothing has not drawn
    // yet, to the place of the lift.
    UIBezierPath strokeEndingAt(CGPoint lift) const;
    const std::optional<UIColor>& brushColor() const { return color_; }

    std::string className() const override { return "DrawingView"; }

    static constexpr float kDefaultBrushSize = 20.0f;

private:
    void Construct();
    // Where the event's touch stands, in this view.
    CGPoint location(const UITouchSet& touches) const;
    void finishStroke();
    // Whether drawing the image at its size covers every pixel of the bitmap.
    bool imageCoversBitmap() const;
    // The image drawn under the stroke: the owner's, or the kept bitmap's copy
    // of it when that is laid out one pixel a pixel.
    const UIImagePtr& shownImage() const;
    // Lays the owner's image into the kept bitmap as a bake would, stroke aside.
    void prepareBitmap();
    // Where the path's elements from first to before end draw.
    CGRect reachOfElements(size_t first, size_t end = SIZE_MAX) const;

    UIBezierPathPtr path_;
    CGPoint pts_[5];
    uint32_t ctr_ = 0;
    std::optional<UIColor> color_;
    bool interactive_ = true;
    bool wasChanged_ = false;
    UIImagePtr incrementalImage_;
    // The baked bitmap's pixels, kept between strokes.
    KeptBitmap bitmap_;
    // The owner's image as the kept bitmap holds it before the first bake,
    // and the image it was made from.
    UIImagePtr prepared_;
    std::weak_ptr<UIImage> preparedFrom_;
    std::weak_ptr<drawingViewDelegate> delegate_;
};
using DrawingViewPtr = std::shared_ptr<DrawingView>;
