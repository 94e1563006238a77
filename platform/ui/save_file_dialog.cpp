// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/save_file_dialog.h"

#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"

namespace {
// A function-local static, so one provider exists before any setProvider call and every run reads
// the same one.
SaveFileDialog::Provider& provider() {
    static SaveFileDialog::Provider p;
    return p;
}
}   // namespace

void SaveFileDialog::setProvider(Provider p) { provider() = std::move(p); }

void SaveFileDialog::run(const SaveFileRequest& request, Completion completion) {
    if (!completion) return;
    if (!provider()) {
        NSLog("No save dialog on this display for %@", request.suggestedName);
        // Posted rather than called at once, so the completion comes later on the main run loop
        // even without a provider.
        MainRunLoop::shared().post([completion] { completion(std::nullopt); });
        return;
    }
    provider()(request, std::move(completion));
}
