// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/activity_indicator.h"

#include "platform/graphics/image_context.h"

#include <cairo.h>

#include <cmath>

// The large style gets a 37-point square frame and the other two styles get 20 points. Only the
// gray style starts gray; both white styles start white.
UIActivityIndicatorView::UIActivityIndicatorView(UIActivityIndicatorViewStyle style)
    : UIView(CGRectMake(0, 0, style == UIActivityIndicatorViewStyleWhiteLarge ? 37 : 20,
                        style == UIActivityIndicatorViewStyleWhiteLarge ? 37 : 20)),
      color_(style == UIActivityIndicatorViewStyleGray ? UIColor::grayColor() : UIColor::whiteColor()) {
    setOpaque(false);
    setUserInteractionEnabled(false);
    // The view starts hidden to match hidesWhenStopped_, which defaults to true, while no timer
    // runs yet.
    setHidden(true);
}

UIActivityIndicatorView::~UIActivityIndicatorView() {
    if (timer_) MainRunLoop::shared().cancelTimer(timer_);
}

void UIActivityIndicatorView::startAnimating() {
    // A nonzero timer_ means the view is already spinning, so a second call neither restarts it
    // nor adds a second timer.
    if (timer_) return;
    setHidden(false);
    std::weak_ptr<UIView> weak = weak_from_this();
    // A spoke a twelfth of a second.
    timer_ = MainRunLoop::shared().addTimer(1.0 / 12, 1.0 / 12, [weak, this] {
        // The tick touches the captured this only while the view is still owned somewhere.
        if (weak.expired()) return;
        // step_ cycles 0..11, one spoke per tick, so a full turn takes one second.
        step_ = (step_ + 1) % 12;
        setNeedsDisplay();
    });
}

void UIActivityIndicatorView::stopAnimating() {
    if (timer_) MainRunLoop::shared().cancelTimer(timer_);
    // Zeroing timer_ lets startAnimating start again and lets setHidesWhenStopped see the view as
    // stopped.
    timer_ = 0;
    if (hidesWhenStopped_) setHidden(true);
}

void UIActivityIndicatorView::setHidesWhenStopped(bool h) {
    hidesWhenStopped_ = h;
    // Turning this on while stopped hides the view at once. Turning it off never shows the view.
    if (h && !timer_) setHidden(true);
}

void UIActivityIndicatorView::drawRect(CGRect rect) {
    cairo_t* cr = CGContextGetCairo(UIGraphicsGetCurrentContext());
    if (!cr) return;
    double cx = rect.origin.x + rect.size.width / 2, cy = rect.origin.y + rect.size.height / 2;
    double r = std::min(rect.size.width, rect.size.height) / 2;
    cairo_set_line_width(cr, r * 0.18);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < 12; ++i) {
        // Spoke i sits at (i - step_)·30°, so each spoke moves back one place per tick. For
        // example, with step_ 3, spoke 3 lies at angle 0.
        double angle = (i - step_) * M_PI / 6;
        // Opacity falls with the index, not the angle: spoke 0 draws at full alpha and spoke 11 at
        // 1 - 11/12·0.8 ≈ 0.27.
        double fade = 1.0 - ((i + 12) % 12) / 12.0 * 0.8;
        cairo_set_source_rgba(cr, color_.red(), color_.green(), color_.blue(), color_.alpha() * fade);
        // Each spoke runs from 45% to 90% of the radius and is stroked with round caps 18% of the
        // radius wide.
        cairo_move_to(cr, cx + std::cos(angle) * r * 0.45, cy + std::sin(angle) * r * 0.45);
        cairo_line_to(cr, cx + std::cos(angle) * r * 0.9, cy + std::sin(angle) * r * 0.9);
        cairo_stroke(cr);
    }
}
