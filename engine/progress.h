// SPDX-License-Identifier: GPL-3.0-or-later
// Progress reports from any thread. The fraction is computed on the caller's
// thread and posted to the main queue, where the registered display shows it
// (the editor's bar and label, the command line's terminal bar, a test
// recorder). Without a display a report has no visible effect.
#pragma once

#include "platform/graphics/image.h"

#include <memory>
#include <optional>
#include <string>

class ProgressDisplay {
public:
    virtual ~ProgressDisplay() = default;
    // Main thread. A nil text leaves the label as it is; a picture goes to the centre panel.
    virtual void showProgress(float fraction, const std::optional<std::string>& text, const UIImagePtr& picture) = 0;
};

// Main thread; null unregisters.
void setProgressDisplay(std::shared_ptr<ProgressDisplay> display);
std::shared_ptr<ProgressDisplay> currentProgressDisplay();

// The picture switch is nil on every call of the system; it changes nothing.
// Reads (both): progressBase.
void reportProgress(const void* pictureSwitch, float done, float total);
// With progressBase b > 0 the fraction fills only the rest of the bar:
// f · (total − b) / total + b / total.
void reportProgressText(const void* pictureSwitch, const std::optional<std::string>& text, float done, float total);
// The plain fraction (no base), with a picture for the centre panel.
void reportProgressImage(const UIImagePtr& picture, const std::optional<std::string>& text, float done, float total);
