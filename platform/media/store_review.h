// SPDX-License-Identifier: GPL-3.0-or-later
// The store review request. A desktop has no store to rate the application
// in, so the request is only written to the log; whether a prompt would show
// is the platform's decision either way.
#pragma once

class SKStoreReviewController {
public:
    static void requestReview();
};
