// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/toolbar.h"

#include <algorithm>

namespace {
// The margin at both ends and between neighbouring buttons.
constexpr CGFloat kPadding = 8;
}   // namespace

UIToolbar::UIToolbar(CGRect frame) : UIView(frame) { setBackgroundColor(UIColor(0.97, 0.97, 0.97, 1)); }

UIBarButtonItemPtr UIToolbar::flexibleSpaceItem() {
    // A single shared item, created once. setItems recognises it by pointer identity, not by its
    // empty title.
    static const UIBarButtonItemPtr space = std::make_shared<UIBarButtonItem>(std::string(), UIBarButtonItem::Action());
    return space;
}

void UIToolbar::setItems(std::vector<UIBarButtonItemPtr> items) {
    for (auto& b : buttons_)
        if (b) b->removeFromSuperview();
    buttons_.clear();
    items_ = std::move(items);
    for (const UIBarButtonItemPtr& item : items_) {
        // Null items and flexible spaces get a null slot, so buttons_ stays index-aligned with
        // items_. buttonForItem relies on that.
        if (!item || item == flexibleSpaceItem()) {
            buttons_.push_back(nullptr);
            continue;
        }
        auto button = UIButton::buttonWithType(UIButtonTypeSystem);
        button->setTitle(item->title(), UIControlStateNormal);
        button->setEnabled(item->isEnabled());
        // Weak captures avoid cycles: the button's action names the item, and the item's change
        // handler names the button.
        std::weak_ptr<UIBarButtonItem> weakItem = item;
        button->addAction(
            [weakItem](UIControl*) {
                if (auto i = weakItem.lock()) i->press();
            },
            UIControlEventTouchUpInside);
        std::weak_ptr<UIButton> weakButton = button;
        item->setOnChange([weakItem, weakButton] {
            auto i = weakItem.lock();
            auto b = weakButton.lock();
            if (!i || !b) return;
            b->setTitle(i->title(), UIControlStateNormal);
            b->setEnabled(i->isEnabled());
        });
        addSubview(button);
        buttons_.push_back(button);
    }
    setNeedsLayout();
}

std::shared_ptr<UIButton> UIToolbar::buttonForItem(const UIBarButtonItem* item) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item) return buttons_[i];
    return nullptr;
}

void UIToolbar::layoutSubviews() {
    CGRect b = bounds();
    CGFloat used = kPadding;
    int spaces = 0;
    std::vector<CGFloat> widths(buttons_.size(), 0);
    for (size_t i = 0; i < buttons_.size(); ++i) {
        if (!buttons_[i]) {
            ++spaces;
            continue;
        }
        widths[i] =
            std::max<CGFloat>(buttons_[i]->sizeThatFits({b.size.width, b.size.height}).width + 2 * kPadding, 44);
        used += widths[i] + kPadding;
    }
    // With one space between them, the spare 164 puts the second button at x 236, so it ends 8
    // from the right edge. If the buttons overflow, spare is 0 and spaces collapse.
    CGFloat spare = std::max<CGFloat>(b.size.width - used, 0);
    CGFloat x = kPadding;
    for (size_t i = 0; i < buttons_.size(); ++i) {
        if (!buttons_[i]) {
            x += spaces ? spare / spaces : 0;
            continue;
        }
        buttons_[i]->setFrame(CGRectMake(x, 0, widths[i], b.size.height));
        x += widths[i] + kPadding;
    }
}
