// SPDX-License-Identifier: GPL-3.0-or-later
// The folding container of the editor's bottom strip: expanded to its full
// width (state 1) or collapsed to a 2-point sliver (state 0). A change slides
// the content sideways and asks the delegate to slide the views to its right.
#pragma once

#include "platform/ui/view.h"

#include <cstdint>
#include <memory>
#include <optional>

class PanelExpand;

class PanelExpandDelegate {
public:
    virtual ~PanelExpandDelegate() = default;
    // A change has finished.
    virtual void stateWasChanged(PanelExpand* panel, int32_t newState) = 0;
    // A change starts, before the panel moves.
    virtual void moveRightViews(PanelExpand* panel, int32_t newState, float moveWidth, float rightBound,
                                float duration) = 0;
};

class PanelExpand : public UIView {
public:
    explicit PanelExpand(CGRect frame);

    // Changes the state: refused when it is the present one or comes within half
    // a second of the last accepted change; the state follows when the animation finishes.
    void setStateAnimated(int32_t state, bool animated);

    const UIViewPtr& innerPanel() const { return innerPanel_; }
    void setInnerPanel(UIViewPtr panel) { innerPanel_ = std::move(panel); }
    int32_t state() const { return state_; }
    // Only stores the number (the owner marks a freshly built, expanded panel as 1).
    void setState(int32_t state) { state_ = state; }
    std::shared_ptr<PanelExpandDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<PanelExpandDelegate> delegate) { delegate_ = std::move(delegate); }

    float width() const { return width_; }
    float height() const { return height_; }
    // Run-loop seconds of the last accepted change; none before the first.
    const std::optional<CFTimeInterval>& timeElasped() const { return timeElasped_; }
    std::string className() const override { return "PanelExpand"; }

private:
    std::optional<CFTimeInterval> timeElasped_;
    float width_;
    float height_;
    int32_t state_ = 0;
    UIViewPtr innerPanel_;
    std::weak_ptr<PanelExpandDelegate> delegate_;
};
