// SPDX-License-Identifier: GPL-3.0-or-later
// A toolbar: a bar of bar button items laid out from the left, each a titled
// button; flexible spaces share what width is left, so an item after one
// stands at the right end.
#pragma once

#include "platform/ui/navigation_controller.h"

#include <memory>
#include <vector>

class UIToolbar : public UIView {
public:
    explicit UIToolbar(CGRect frame = CGRectZero);

    // An item that only takes up the width left over.
    static UIBarButtonItemPtr flexibleSpaceItem();

    const std::vector<UIBarButtonItemPtr>& items() const { return items_; }
    void setItems(std::vector<UIBarButtonItemPtr> items);
    // The button that shows an item, for the item's owner and tests.
    std::shared_ptr<UIButton> buttonForItem(const UIBarButtonItem* item) const;

    void layoutSubviews() override;
    std::string className() const override { return "UIToolbar"; }

    static constexpr CGFloat kHeight = 44;

private:
    std::vector<UIBarButtonItemPtr> items_;
    std::vector<std::shared_ptr<UIButton>> buttons_;   // one per item, null for a space
};
