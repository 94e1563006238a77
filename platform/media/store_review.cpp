// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/store_review.h"

#include "platform/foundation/log.h"

// Logs on the caller's thread and returns; nothing is queued.
void SKStoreReviewController::requestReview() { NSLog("A store review was asked for"); }
