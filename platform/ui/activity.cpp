// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/activity.h"

// The handler is moved out and cleared before it is called, so it runs at most once per
// setFinishHandler, and one the handler sets anew stays in place.
void UIActivity::activityDidFinish(bool completed) {
    // The handler may drop the last hold on this activity.
    auto keep = shared_from_this();
    auto handler = std::move(finish_);
    finish_ = nullptr;
    if (handler) handler(completed);
}

// Null image pointers are skipped; nullptr when the items hold no image.
UIImagePtr firstImageItem(const std::vector<UIActivityItem>& items) {
    for (const UIActivityItem& item : items)
        if (auto* image = std::get_if<UIImagePtr>(&item); image && *image) return *image;
    return nullptr;
}

// The first text is returned even when it is empty; none only when no item is a text.
std::optional<std::string> firstTextItem(const std::vector<UIActivityItem>& items) {
    for (const UIActivityItem& item : items)
        if (auto* text = std::get_if<std::string>(&item)) return *text;
    return std::nullopt;
}
