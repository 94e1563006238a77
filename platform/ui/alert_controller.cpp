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
    setTitle(title);
    bool pad = UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiomPad;
    // On a pad an action sheet stands in a popover; everything else covers the screen, dimmed.
    setModalPresentationStyle(style == UIAlertControllerStyleActionSheet && pad ? UIModalPresentationPopover
                                                                                : UIModalPresentationOverFullScreen);
}

void UIAlertController::selectAction(size_t index) {
    if (chosen_ || index >= actions_.size() || !actions_[index]->isEnabled()) return;
    chosen_ = true;
    auto keep = std::static_pointer_cast<UIAlertController>(shared_from_this());
    UIAlertActionPtr action = actions_[index];
    dismissViewControllerAnimated(true, [keep, action] { action->run(); });
}

std::optional<size_t> UIAlertController::cancelActionIndex() const {
    for (size_t i = 0; i < actions_.size(); ++i)
        if (actions_[i]->style() == UIAlertActionStyleCancel) return i;
    return std::nullopt;
}

bool UIAlertController::accessibilityPerformEscape() {
    std::optional<size_t> cancel = cancelActionIndex();
    if (!cancel || chosen_ || !actions_[*cancel]->isEnabled()) return false;
    selectAction(*cancel);
    return true;
}

void UIAlertController::loadView() {
    CGRect screen = UIScreen::mainScreen().bounds();
    bool sheet = style_ == UIAlertControllerStyleActionSheet;
    bool inPopover = modalPresentationStyle() == UIModalPresentationPopover;
    auto root = std::make_shared<UIView>(screen);
    root->setBackgroundColor(inPopover ? UIColor::whiteColor() : UIColor(0, 0, 0, 0.4));

    const CGFloat width = inPopover ? 300 : (sheet ? screen.size.width - 16 : 270), pad = 16, rowHeight = 44;
    auto box = std::make_shared<UIView>();
    box->setBackgroundColor(UIColor(0.97, 0.97, 0.97, 1));
    box->layer().setCornerRadius(13);
    box->setClipsToBounds(true);
    CGFloat y = pad;
    auto addText = [&](const std::string& text, UIFont font) {
        if (text.empty()) return;
        auto label = std::make_shared<UILabel>(CGRectMake(pad, y, width - 2 * pad, 0));
        label->setText(text);
        label->setFont(font);
        label->setNumberOfLines(0);
        label->setTextAlignment(NSTextAlignmentCenter);
        CGSize s = label->sizeThatFits({width - 2 * pad, 0});
        label->setFrame(CGRectMake(pad, y, width - 2 * pad, s.height));
        box->addSubview(label);
        y += s.height + 6;
    };
    addText(title(), UIFont::boldSystemFontOfSize(17));
    addText(message_, UIFont::systemFontOfSize(13));
    y += pad - 6;
    // Two actions of an alert share a row; otherwise one a row, the cancel action last.
    std::vector<size_t> order;
    for (size_t i = 0; i < actions_.size(); ++i)
        if (actions_[i]->style() != UIAlertActionStyleCancel) order.push_back(i);
    for (size_t i = 0; i < actions_.size(); ++i)
        if (actions_[i]->style() == UIAlertActionStyleCancel) order.push_back(i);
    bool sideBySide = !sheet && order.size() == 2;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    for (size_t n = 0; n < order.size(); ++n) {
        size_t index = order[n];
        const UIAlertActionPtr& a = actions_[index];
        CGRect f = sideBySide ? CGRectMake(n * width / 2, y, width / 2, rowHeight)
                              : CGRectMake(0, y + n * rowHeight, width, rowHeight);
        auto button = UIButton::buttonWithType(UIButtonTypeSystem);
        button->setFrame(f);
        button->setTitle(a->title(), UIControlStateNormal);
        if (a->style() == UIAlertActionStyleDestructive)
            button->setTitleColor(UIColor::redColor(), UIControlStateNormal);
        button->setEnabled(a->isEnabled());
        auto line = std::make_shared<UIView>(CGRectMake(f.origin.x, f.origin.y, f.size.width, 0.5));
        line->setBackgroundColor(UIColor::lightGrayColor());
        button->addAction(
            [weak, index](UIControl*) {
                if (auto self = std::static_pointer_cast<UIAlertController>(weak.lock())) self->selectAction(index);
            },
            UIControlEventTouchUpInside);
        box->addSubview(button);
        box->addSubview(line);
    }
    CGFloat height = y + (sideBySide ? rowHeight : rowHeight * static_cast<CGFloat>(order.size()));
    if (inPopover) {
        setPreferredContentSize({width, height});
        box->setFrame(CGRectMake(0, 0, width, height));
        root->setFrame(CGRectMake(0, 0, width, height));
    } else if (sheet) {
        box->setFrame(CGRectMake(8, screen.size.height - height - 8, width, height));
    } else {
        box->setFrame(CGRectMake((screen.size.width - width) / 2, (screen.size.height - height) / 2, width, height));
    }
    root->addSubview(box);
    if (sheet && !inPopover && cancelActionIndex()) {
        // A tap on the dimmed screen above the sheet is its cancel button, as
        // one beside its popover is on a pad.
        std::weak_ptr<UIView> weakBox = box;
        auto tap = std::make_shared<UITapGestureRecognizer>([weak, weakBox](UIGestureRecognizer& r) {
            auto self = std::static_pointer_cast<UIAlertController>(weak.lock());
            auto b = weakBox.lock();
            if (!self || !b || !r.view()) return;
            if (CGRectContainsPoint(b->frame(), r.locationInView(r.view()))) return;
            if (std::optional<size_t> cancel = self->cancelActionIndex()) self->selectAction(*cancel);
        });
        tap->setCancelsTouchesInView(false);
        root->addGestureRecognizer(tap);
    }
    setView(root);
}
