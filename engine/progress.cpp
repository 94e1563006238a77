// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/progress.h"

#include "engine/effect_params.h"
#include "platform/foundation/dispatch.h"

#include <mutex>

namespace {

std::mutex displayMutex;
// The display is read and replaced only under displayMutex.
std::shared_ptr<ProgressDisplay> display;

void post(float fraction, std::optional<std::string> text, UIImagePtr picture) {
    // The display is looked up when the block runs on the main queue, not when posting, so it
    // reaches whichever display is registered then.
    dispatch_async(dispatch_get_main_queue(), [fraction, text = std::move(text), picture = std::move(picture)] {
        if (auto d = currentProgressDisplay()) d->showProgress(fraction, text, picture);
    });
}

}   // namespace

void setProgressDisplay(std::shared_ptr<ProgressDisplay> d) {
    std::lock_guard<std::mutex> lock(displayMutex);
    display = std::move(d);
}

std::shared_ptr<ProgressDisplay> currentProgressDisplay() {
    std::lock_guard<std::mutex> lock(displayMutex);
    return display;
}

void reportProgress(const void* pictureSwitch, float done, float total) {
    reportProgressText(pictureSwitch, std::nullopt, done, total);
}

void reportProgressText(const void*, const std::optional<std::string>& text, float done, float total) {
    // A total of 1 or less posts nothing.
    if (total <= 1) return;
    float f = done / total;
    float b = progressBase;
    // For example, b = 20, total = 100, done = 50 gives 0.5 · 80 / 100 + 0.2 = 0.6.
    if (b > 0) f = f * (total - b) / total + b / total;
    post(f, text, nullptr);
}

void reportProgressImage(const UIImagePtr& picture, const std::optional<std::string>& text, float done, float total) {
    if (total <= 1) return;
    post(done / total, text, picture);
}
