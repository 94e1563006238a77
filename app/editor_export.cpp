// SPDX-License-Identifier: GPL-3.0-or-later
// The export-size sheet: six working sizes, the current one ticked; a choice
// is stored at once and the current photo comes back at the new size.
#include "app/view_controller.h"

#include "acquisition/source_view_controller.h"
#include "engine/effect_params.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/device.h"

namespace {

constexpr NSInteger kExportSizeSheetTag = 100;
constexpr int32_t kLargestSizeIndex = 5;

// The three larger labels are the same in every language.
std::string exportSizeLabel(int32_t index, bool ticked) {
    static const char* const kLocalised[] = {"Small (640px)", "Medium (860px)", "Large (1024px)"};
    static const char* const kFixed[] = {"XL (2048px)", "XXL (3072px)", "XXXL (3585px)"};
    static const char* const kFixedTicked[] = {"✓ XL (2048px)", "✓ XXL (3072px)", "✓ XXXL (3585px)"};
    if (index >= 3) return ticked ? kFixedTicked[index - 3] : kFixed[index - 3];
    std::string label = NSLocalizedString(kLocalised[index], "");
    return ticked ? stringWithFormat("✓ %@", label) : label;
}

}   // namespace

void ViewController::pressSettings(UIControl*) {
    NSLog("Settings pressed");
    std::vector<std::string> labels;
    for (int32_t i = 0; i <= kLargestSizeIndex; ++i) labels.push_back(exportSizeLabel(i, i == sourceLimitIndex));
    auto sheet = std::make_shared<UIActionSheet>(NSLocalizedString("Select the Desired Image Export Size", ""), self(),
                                                 NSLocalizedString("Close", ""), std::nullopt, labels);
    if (UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiomPad) {
        CGRect r = toolbar() ? toolbar()->frame() : CGRectZero;
        NSLog("rect=%f %f %f %f", r.origin.x, r.origin.y, r.size.width, r.size.height);
        sheet->showFromRect(r, view(), true);
    } else {
        sheet->showInView(view());
    }
    sheet->setTag(kExportSizeSheetTag);
}

void ViewController::actionSheet(UIActionSheet* sheet, NSInteger buttonIndex) {
    // Only the six sizes count: the index is checked whole, so no negative or
    // cut-down 64-bit index passes for a size.
    if (buttonIndex >= 0 && buttonIndex <= kLargestSizeIndex && sheet && sheet->tag() == kExportSizeSheetTag) {
        sourceLimitIndex = static_cast<int32_t>(buttonIndex);
        applySourceLimitation();
        NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setInteger(sourceLimitIndex, "SOURCELIMITATION");
        defaults.synchronize();
        reloadStoredPhotoWhenIdle();
    }
    NSLog("Index = %ld - Title = %@", static_cast<long>(buttonIndex),
          sheet ? sheet->buttonTitleAtIndex(buttonIndex) : "");
}

bool ViewController::isBusy() {
    return photoInWork_ || rendersInFlight_ > 0 || _ProcessPreviewState.load() != PROCESSPREVIEWSTATE_NONE;
}

void ViewController::reloadStoredPhotoWhenIdle() {
    // A second job would read the photo and mask the running one is using.
    if (isBusy()) {
        // Sizes chosen one after the other during a job still reload once.
        if (!waitingPhoto_ || *waitingPhoto_) {
            NSLog("The photo comes back at the new size when the running job ends");
            keepWaiting(nullptr);
        }
        return;
    }
    if (UIImagePtr stored = SourceViewController::GetStored()) setSourceImage(stored);
}
