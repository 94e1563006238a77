// SPDX-License-Identifier: GPL-3.0-or-later
// Activities of the share sheet: what the sheet offers for its items (texts
// and images), each with a type, a title and what it does once picked. An
// activity says when it is done through activityDidFinish.
#pragma once

#include "platform/graphics/image.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

using UIActivityType = std::string;
// A text or an image handed to the share sheet.
using UIActivityItem = std::variant<std::string, UIImagePtr>;

class UIActivity : public std::enable_shared_from_this<UIActivity> {
public:
    virtual ~UIActivity() = default;

    // None for an activity that does not name its kind.
    virtual std::optional<UIActivityType> activityType() const { return std::nullopt; }
    virtual std::string activityTitle() const = 0;
    virtual bool canPerformWithActivityItems(const std::vector<UIActivityItem>& items) const = 0;
    virtual void prepareWithActivityItems(const std::vector<UIActivityItem>&) {}
    // The work, once the sheet has gone; it ends with activityDidFinish.
    virtual void performActivity() { activityDidFinish(false); }

    void activityDidFinish(bool completed);
    // The share sheet listens here for the end of the activity it started.
    void setFinishHandler(std::function<void(bool completed)> handler) { finish_ = std::move(handler); }

private:
    std::function<void(bool)> finish_;
};
using UIActivityPtr = std::shared_ptr<UIActivity>;

// The first image and the first text among the items.
UIImagePtr firstImageItem(const std::vector<UIActivityItem>& items);
std::optional<std::string> firstTextItem(const std::vector<UIActivityItem>& items);
