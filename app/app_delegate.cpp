// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/app_delegate.h"

#include "acquisition/source_limit.h"
#include "engine/effect_params.h"
#include "platform/foundation/user_defaults.h"
#include "platform/media/store_review.h"

namespace {
// The launch counter stops here, so the review is asked for once per installation.
constexpr NSInteger kLaunchCountLimit = 10;
constexpr NSInteger kReviewLaunch = 5;
}   // namespace

bool AppDelegate::applicationDidFinishLaunchingWithOptions(UIApplication&, const std::map<std::string, std::string>&) {
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    NSInteger n = defaults.integerForKey("LaunchCount");
    if (n < 0) n = 0;
    if (n >= kLaunchCountLimit) return true;
    defaults.setInteger(n + 1, "LaunchCount");
    defaults.synchronize();
    if (n == kReviewLaunch) DisplayReviewController();
    return true;
}

void AppDelegate::DisplayReviewController() { SKStoreReviewController::requestReview(); }

void AppDelegate::applicationWillTerminate(UIApplication&) {
    // A running render stops at its next plane, so the quit waits for no more than that.
    uint8_t running = PROCESSPREVIEWSTATE_RUNNING;
    _ProcessPreviewState.compare_exchange_strong(running, PROCESSPREVIEWSTATE_BREAK);
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setInteger(static_cast<int32_t>(sourceLimitIndex), "SOURCELIMITATION");
    defaults.synchronize();
}
