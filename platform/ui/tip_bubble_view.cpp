// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/tip_bubble_view.h"

#include "platform/graphics/image_context.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace {

// Covers the container while the bubble shows, so a tap anywhere dismisses it
// instead of reaching what lies under it.
class TipTapCatcher : public UIView {
public:
    // The catcher holds the bubble only weakly. The bubble owns the catcher through catcher_, so a
    // strong pointer here would make a cycle that keeps both alive.
    TipTapCatcher(CGRect frame, std::weak_ptr<UIView> tip) : UIView(frame), tip_(std::move(tip)) {}
    // These empty overrides stop touches at the catcher. UIView's defaults would forward them to
    // the container and the views under it.
    void touchesBegan(const UITouchSet&, const UIEvent&) override {}
    void touchesMoved(const UITouchSet&, const UIEvent&) override {}
    void touchesCancelled(const UITouchSet&, const UIEvent&) override {}
    void touchesEnded(const UITouchSet&, const UIEvent&) override {
        // The weak pointer always comes from a TipBubbleView's weak_from_this, so the cast holds.
        // If the bubble is already gone, a tap does nothing.
        if (auto tip = std::static_pointer_cast<TipBubbleView>(tip_.lock())) tip->dismissByUser();
    }
    std::string className() const override { return "TipTapCatcher"; }

private:
    std::weak_ptr<UIView> tip_;
};

// Adds a closed rounded-rectangle sub-path, corners traced clockwise from the top right. The
// radius is capped at half the width and half the height so opposite arcs never overlap. For
// example, w 30, h 16, r 10 gives r 8.
void bubbleOutline(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::min({r, w / 2, h / 2});
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

}   // namespace

TipBubbleView::TipBubbleView(std::string title, std::string message)
    : UIView(CGRectZero), title_(std::move(title)), message_(std::move(message)) {
    // The corners and the pointer's sides leave transparent pixels, so the view cannot be opaque.
    setOpaque(false);
    messageLabel_ = std::make_shared<UILabel>();
    messageLabel_->setText(message_);
    messageLabel_->setNumberOfLines(0);
    messageLabel_->setLineBreakMode(NSLineBreakByWordWrapping);
    messageLabel_->setTextAlignment(NSTextAlignmentCenter);
    messageLabel_->setFont(UIFont::systemFontOfSize(15));
    // With interaction off, hitTest skips the labels and returns the bubble itself. A tap on the
    // text therefore reaches TipBubbleView::touchesEnded.
    messageLabel_->setUserInteractionEnabled(false);
    addSubview(messageLabel_);
    // With an empty title, titleLabel_ stays null. Every later use of it checks for that.
    if (!title_.empty()) {
        titleLabel_ = std::make_shared<UILabel>();
        titleLabel_->setText(title_);
        titleLabel_->setNumberOfLines(0);
        titleLabel_->setTextAlignment(NSTextAlignmentCenter);
        titleLabel_->setFont(UIFont::boldSystemFontOfSize(16));
        titleLabel_->setUserInteractionEnabled(false);
        addSubview(titleLabel_);
    }
    // Pushes the default colour into the labels just made.
    setTextColor(textColor_);
}

// Cancelling here removes the pending timer with the view. Its closure would otherwise find only
// an expired weak pointer.
TipBubbleView::~TipBubbleView() { cancelTimer(); }

void TipBubbleView::setTextColor(UIColor c) {
    textColor_ = c;
    messageLabel_->setTextColor(c);
    if (titleLabel_) titleLabel_->setTextColor(c);
}

void TipBubbleView::cancelTimer() {
    // A timer_ of 0 means no timer is pending.
    if (timer_) MainRunLoop::shared().cancelTimer(timer_);
    timer_ = 0;
}

// Sizes the text to the container's width, picks a side, then places the frame and pointer. For
// example: container 320 wide, sidePadding 2, so maxWidth 316 and textWidth 296. A message
// measuring 150×36 with no title gives w 170, bubbleHeight 56 and h 68 with a 12-point pointer.
void TipBubbleView::presentPointingAtView(const UIViewPtr& target, const UIViewPtr& container, bool animated) {
    if (!target || !container) return;
    CGSize box = container->bounds().size;
    CGFloat maxWidth = std::max(0.0, box.width - 2 * sidePadding_);
    CGFloat textWidth = std::max(0.0, maxWidth - 2 * kTextPadding);
    CGSize titleSize = titleLabel_ ? titleLabel_->sizeThatFits({textWidth, 10000}) : CGSizeZero;
    CGSize messageSize = messageLabel_->sizeThatFits({textWidth, 10000});
    // Capped at textWidth in case a label reports a width wider than it was offered.
    CGFloat contentWidth = std::min(textWidth, std::max(titleSize.width, messageSize.width));
    CGFloat gap = titleLabel_ ? 4 : 0;
    CGFloat w = contentWidth + 2 * kTextPadding;
    CGFloat bubbleHeight = titleSize.height + gap + messageSize.height + 2 * kTextPadding;
    CGFloat h = bubbleHeight + pointerSize_;

    CGRect aim = target->convertRectToView(target->bounds(), container.get());
    direction_ = preferred_;
    if (direction_ == TipBubblePointDirectionAny) {
        // Towards the side with more room.
        CGFloat above = aim.origin.y, below = box.height - CGRectGetMaxY(aim);
        // On a tie the bubble goes below the target.
        direction_ = below >= above ? TipBubblePointDirectionUp : TipBubblePointDirectionDown;
    }
    // Pointing up, the bubble's top sits under the target plus topMargin_. Pointing down, its
    // bottom (the pointer's tip) meets the target's top.
    CGFloat y = direction_ == TipBubblePointDirectionUp ? CGRectGetMaxY(aim) + topMargin_ : aim.origin.y - h;
    // The max keeps std::clamp's bounds ordered. A bubble taller than the container ends up at y
    // 0.
    y = std::clamp(y, 0.0, std::max(0.0, box.height - h));
    CGFloat midX = aim.origin.x + aim.size.width / 2;
    // Centred on the target, then kept between the side paddings. With container 320, w 170 and
    // target middle 300: 215 is clamped to 148.
    CGFloat x = std::clamp(midX - w / 2, sidePadding_, std::max(sidePadding_, box.width - sidePadding_ - w));
    // The pointer stays at least a corner radius plus its half-base from either end, so its base
    // lies on the straight edge. For w 170 that range is 22 to 148. In the example above, 300 −
    // 148 = 152 is clamped to 148.
    pointerX_ = std::clamp(midX - x, kCornerRadius + pointerSize_,
                           std::max(kCornerRadius + pointerSize_, w - kCornerRadius - pointerSize_));
    setFrame(CGRectMake(x, y, w, h));

    CGFloat top = (direction_ == TipBubblePointDirectionUp ? pointerSize_ : 0) + kTextPadding;
    if (titleLabel_) titleLabel_->setFrame(CGRectMake(kTextPadding, top, contentWidth, titleSize.height));
    messageLabel_->setFrame(CGRectMake(kTextPadding, top + titleSize.height + gap, contentWidth, messageSize.height));

    // The catcher is added before the bubble, so the bubble lies above it and still gets its own
    // taps.
    if (dismissTapAnywhere_) {
        catcher_ = std::make_shared<TipTapCatcher>(container->bounds(), weak_from_this());
        container->addSubview(catcher_);
    }
    // shared_from_this requires the bubble to be owned by a shared_ptr before it is presented.
    container->addSubview(shared_from_this());
    presented_ = true;
    setNeedsDisplay();
    if (animated) {
        // Alpha is set to 0 outside any animation, so the fade really starts from transparent.
        UIView::performWithoutAnimation([this] { setAlpha(0); });
        UIView::animateWithDuration(kFadeDuration, [this] { setAlpha(1); });
    }
}

// Each call replaces any earlier pending dismissal.
void TipBubbleView::autoDismissAnimated(bool animated, CFTimeInterval delay) {
    cancelTimer();
    std::weak_ptr<UIView> weak = weak_from_this();
    timer_ = MainRunLoop::shared().addTimer(delay, 0, [weak, animated] {
        auto self = std::static_pointer_cast<TipBubbleView>(weak.lock());
        if (!self) return;
        // timer_ is cleared first, so the cancelTimer inside dismissAnimated does not try to
        // cancel the timer that is now firing.
        self->timer_ = 0;
        self->dismissAnimated(animated);
    });
}

void TipBubbleView::dismissAnimated(bool animated) {
    // The presented_ flag makes repeat dismissals (a tap plus the timer) no-ops.
    if (!presented_) return;
    presented_ = false;
    cancelTimer();
    if (catcher_) {
        catcher_->removeFromSuperview();
        catcher_.reset();
    }
    // The container may hold the last strong reference, and removeFromSuperview drops it. keep
    // holds the view through the removal and, captured below, until the fade's completion.
    auto keep = shared_from_this();
    if (!animated) {
        removeFromSuperview();
        return;
    }
    UIView::animateWithDuration(
        kFadeDuration, [this] { setAlpha(0); }, [keep](bool) { keep->removeFromSuperview(); });
}

void TipBubbleView::dismissByUser() {
    if (!presented_) return;
    // Keeps this alive for the delegate call, which follows a dismissal that may detach the view.
    auto keep = shared_from_this();
    dismissAnimated(true);
    // Only a tap reaches this call; autoDismissAnimated goes straight to dismissAnimated.
    if (auto d = delegate_.lock()) d->tipBubbleViewWasDismissedByUser(this);
}

void TipBubbleView::touchesEnded(const UITouchSet&, const UIEvent&) { dismissByUser(); }

void TipBubbleView::drawRect(CGRect) {
    CGContextRef c = UIGraphicsGetCurrentContext();
    cairo_t* cr = CGContextGetCairo(c);
    if (!cr) return;
    CGSize s = bounds().size;
    double p = pointerSize_;
    // The pointer's band is at the top when pointing up and at the bottom otherwise. bh is the
    // body's height without it.
    double top = direction_ == TipBubblePointDirectionUp ? p : 0;
    double bh = s.height - p;
    // The body is inset by half a point on every side.
    bubbleOutline(cr, 0.5, top + 0.5, s.width - 1, bh - 1, kCornerRadius);
    if (p > 0) {
        // The pointer joins the bubble's edge towards the target.
        double edge = direction_ == TipBubblePointDirectionUp ? top + 0.5 : top + bh - 0.5;
        double tip = direction_ == TipBubblePointDirectionUp ? 0 : s.height;
        cairo_move_to(cr, pointerX_ - p, edge);
        cairo_line_to(cr, pointerX_, tip);
        cairo_line_to(cr, pointerX_ + p, edge);
        cairo_close_path(cr);
    }
    cairo_set_source_rgba(cr, bubbleColor_.red(), bubbleColor_.green(), bubbleColor_.blue(), bubbleColor_.alpha());
    if (has3DStyle_) {
        // A light top fading into the colour.
        cairo_fill_preserve(cr);
        cairo_pattern_t* g = cairo_pattern_create_linear(0, top, 0, top + bh);
        cairo_pattern_add_color_stop_rgba(g, 0, 1, 1, 1, 0.35);
        cairo_pattern_add_color_stop_rgba(g, 0.5, 1, 1, 1, 0);
        cairo_set_source(cr, g);
        cairo_fill(cr);
        cairo_pattern_destroy(g);
    } else {
        cairo_fill(cr);
    }
}
