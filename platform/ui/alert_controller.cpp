// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/alert_controller.h"

#include "platform/ui/button.h"
#include "platform/ui/device.h"
#include "platform/ui/gestures.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"

#include <algorithm>

std::shared_ptr<UIAlertAction> UIAlertAction::actionWithTitle(std::string title, UIAlertActionStyle style,
                                                              Handler handler) {
    return std::make_shared<UIAlertAction>(std::move(title), style, std::move(handler));
}

std::shared_ptr<UIAlertController> UIAlertController::alertControllerWithTitle(std::string title, std::string message,
                                                                               UIAlertControllerStyle style) {
    return std::make_shared<UIAlertController>(std::move(title), std::move(message), style);
}

UIAlertController::UIAlertController(std::string title, std::string message, UIAlertControllerStyle style)
    : message_(std::move(message)), style_(style) {
    // The title is stored as the view controller's title, which loadView reads back.
    setTitle(title);
    bool pad = UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiomPad;
    // On a pad an action sheet stands in a popover; everything else covers the screen, dimmed.
    setModalPresentationStyle(style == UIAlertControllerStyleActionSheet && pad ? UIModalPresentationPopover
                                                                                : UIModalPresentationOverFullScreen);
}

void UIAlertController::selectAction(size_t index) {
    // Disabled actions, out-of-range indexes and any selection after the first are ignored.
    if (chosen_ || index >= actions_.size() || !actions_[index]->isEnabled()) return;
    chosen_ = true;
    auto keep = std::static_pointer_cast<UIAlertController>(shared_from_this());
    UIAlertActionPtr action = actions_[index];
    // The handler runs only after the dismissal finishes, and keep holds the alert alive until
    // then.
    dismissViewControllerAnimated(true, [keep, action] { action->run(); });
}

std::optional<size_t> UIAlertController::cancelActionIndex() const {
    // If several cancel-style actions were added, the first one wins.
    for (size_t i = 0; i < actions_.size(); ++i)
        if (actions_[i]->style() == UIAlertActionStyleCancel) return i;
    return std::nullopt;
}

bool UIAlertController::accessibilityPerformEscape() {
    std::optional<size_t> cancel = cancelActionIndex();
    // Returning false leaves escape unhandled when there is no cancel action, a choice was already
    // made, or the cancel action is disabled.
    if (!cancel || chosen_ || !actions_[*cancel]->isEnabled()) return false;
    selectAction(*cancel);
    return true;
}

namespace {

constexpr CGFloat kPad = 16, kRowHeight = 44;

// A centred paragraph across the box at y; the y below it.
CGFloat addAlertText(UIView& box, const std::string& text, UIFont font, CGFloat y, CGFloat width) {
    // Empty text adds no label and no spacing, so an alert without a message leaves no gap for it.
    if (text.empty()) return y;
    auto label = std::make_shared<UILabel>(CGRectMake(kPad, y, width - 2 * kPad, 0));
    label->setText(text);
    label->setFont(font);
    label->setNumberOfLines(0);
    label->setTextAlignment(NSTextAlignmentCenter);
    // A zero height limit lets the label report its wrapped height at the fixed width. The next
    // paragraph starts 6 points below it.
    CGSize s = label->sizeThatFits({width - 2 * kPad, 0});
    label->setFrame(CGRectMake(kPad, y, width - 2 * kPad, s.height));
    box.addSubview(label);
    return y + s.height + 6;
}

// The actions in the order of their buttons: the cancel action last.
std::vector<size_t> buttonOrder(const std::vector<UIAlertActionPtr>& actions) {
    // The order is stable: other actions keep their added order, then cancel actions follow. For
    // example, styles Cancel, Default, Destructive give the order 1, 2, 0.
    std::vector<size_t> order;
    for (size_t i = 0; i < actions.size(); ++i)
        if (actions[i]->style() != UIAlertActionStyleCancel) order.push_back(i);
    for (size_t i = 0; i < actions.size(); ++i)
        if (actions[i]->style() == UIAlertActionStyleCancel) order.push_back(i);
    return order;
}

// The action's button at f with a hairline above it; a tap selects the action.
void addActionButton(UIView& box, const UIAlertAction& a, size_t index, CGRect f,
                     const std::weak_ptr<UIViewController>& weak) {
    auto button = UIButton::buttonWithType(UIButtonTypeSystem);
    button->setFrame(f);
    button->setTitle(a.title(), UIControlStateNormal);
    if (a.style() == UIAlertActionStyleDestructive) button->setTitleColor(UIColor::redColor(), UIControlStateNormal);
    // A disabled action's button is disabled as well, and selectAction checks isEnabled again.
    button->setEnabled(a.isEnabled());
    auto line = std::make_shared<UIView>(CGRectMake(f.origin.x, f.origin.y, f.size.width, 0.5));
    line->setBackgroundColor(UIColor::lightGrayColor());
    button->addAction(
        [weak, index](UIControl*) {
            if (auto self = std::static_pointer_cast<UIAlertController>(weak.lock())) self->selectAction(index);
        },
        UIControlEventTouchUpInside);
    box.addSubview(button);
    box.addSubview(line);
}

// A tap on the dimmed screen above the sheet is its cancel button, as one
// beside its popover is on a pad.
void cancelOnTapBeside(UIView& root, const UIViewPtr& box, const std::weak_ptr<UIViewController>& weak) {
    std::weak_ptr<UIView> weakBox = box;
    auto tap = std::make_shared<UITapGestureRecognizer>([weak, weakBox](UIGestureRecognizer& r) {
        auto self = std::static_pointer_cast<UIAlertController>(weak.lock());
        auto b = weakBox.lock();
        if (!self || !b || !r.view()) return;
        // Taps inside the sheet's box are left to its buttons.
        if (CGRectContainsPoint(b->frame(), r.locationInView(r.view()))) return;
        // If the cancel action is disabled, selectAction refuses it and the tap does nothing.
        if (std::optional<size_t> cancel = self->cancelActionIndex()) self->selectAction(*cancel);
    });
    tap->setCancelsTouchesInView(false);
    root.addGestureRecognizer(tap);
}

}   // namespace

void UIAlertController::loadView() {
    CGRect screen = UIScreen::mainScreen().bounds();
    bool sheet = style_ == UIAlertControllerStyleActionSheet;
    bool inPopover = modalPresentationStyle() == UIModalPresentationPopover;
    auto root = std::make_shared<UIView>(screen);
    root->setBackgroundColor(inPopover ? UIColor::whiteColor() : UIColor(0, 0, 0, 0.4));

    // A popover is 300 wide, a full-screen sheet is the screen width less 16, and a centred alert
    // is 270 wide.
    const CGFloat width = inPopover ? 300 : (sheet ? screen.size.width - 16 : 270);
    auto box = std::make_shared<UIView>();
    box->setBackgroundColor(UIColor(0.97, 0.97, 0.97, 1));
    box->layer().setCornerRadius(13);
    box->setClipsToBounds(true);
    CGFloat y = kPad;
    y = addAlertText(*box, title(), UIFont::boldSystemFontOfSize(17), y, width);
    y = addAlertText(*box, message_, UIFont::systemFontOfSize(13), y, width);
    // The last text's 6-point trailing gap plus this 10 makes the gap above the buttons kPad. With
    // no title and no message, y is 16 + 10 = 26.
    y += kPad - 6;
    // Two actions of an alert share a row; otherwise one a row.
    std::vector<size_t> order = buttonOrder(actions_);
    // An alert with exactly two actions puts them on one row as half-width buttons; sheets always
    // stack one button per row.
    bool sideBySide = !sheet && order.size() == 2;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    for (size_t n = 0; n < order.size(); ++n) {
        // Side by side in a 270-wide alert, the buttons start at x 0 and x 135. Cancel comes last
        // in order, so it lands on the right.
        CGRect f = sideBySide ? CGRectMake(n * width / 2, y, width / 2, kRowHeight)
                              : CGRectMake(0, y + n * kRowHeight, width, kRowHeight);
        addActionButton(*box, *actions_[order[n]], order[n], f, weak);
    }
    // Side-by-side buttons add one row height; stacked buttons add one row per action.
    CGFloat height = y + (sideBySide ? kRowHeight : kRowHeight * static_cast<CGFloat>(order.size()));
    if (inPopover) {
        setPreferredContentSize({width, height});
        box->setFrame(CGRectMake(0, 0, width, height));
        root->setFrame(CGRectMake(0, 0, width, height));
    } else if (sheet) {
        // A full-screen sheet is pinned 8 points from the bottom and the left edge.
        box->setFrame(CGRectMake(8, screen.size.height - height - 8, width, height));
    } else {
        box->setFrame(CGRectMake((screen.size.width - width) / 2, (screen.size.height - height) / 2, width, height));
    }
    root->addSubview(box);
    // Only a full-screen sheet with a cancel action cancels on a tap beside it; centred alerts
    // ignore such taps.
    if (sheet && !inPopover && cancelActionIndex()) cancelOnTapBeside(*root, box, weak);
    setView(root);
}
