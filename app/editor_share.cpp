// SPDX-License-Identifier: GPL-3.0-or-later
// Sharing the result: the caption and the centre image go to the share sheet
// with the square-picture activity; a sheet that cannot open says why.
#include "app/view_controller.h"

#include "app/custom_activity_controller.h"
#include "app/debug_alert.h"
#include "platform/foundation/exception.h"
#include "platform/foundation/log.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/device.h"
#include "platform/ui/instagram_activity.h"

namespace {
// The caption is the first share item, ahead of the centre image.
constexpr const char* kShareCaption = "Processed with #Softlune.app";
}   // namespace

// The message goes in as an argument to "%@", not as the format itself, so a message holding %
// signs is shown as written; the alert has no title, no delegate and a single "Ok" button, and the
// message is logged as well.
void DebugAlert(const std::string& message) {
    NSLog("DebugAlert: %@", message);
    auto alert = std::make_shared<UIAlertView>(std::string(), stringWithFormat("%@", message),
                                               std::weak_ptr<UIAlertViewDelegate>(), std::string("Ok"),
                                               std::vector<std::string>{});
    alert->show();
}

// Any exception thrown while the sheet is built or presented is caught here, logged and shown
// through DebugAlert, so it never leaves the button handler.
void ViewController::pressShare(UIButton*) {
    try {
        NSLog("pressShare>>>");
        auto container = mainViewController();
        // With no container the image item is null, and the sheet gets the caption beside it.
        std::vector<UIActivityItem> items = {std::string(kShareCaption),
                                             container ? container->centerImage() : nullptr};
        std::vector<UIActivityPtr> activities = {std::make_shared<InstagramActivity>()};
        NSLog("before alloc CustomActivityController");
        auto sheet = std::make_shared<CustomActivityController>(std::move(items), std::move(activities));
        // On a pad the sheet opens as a popover, which needs an anchor: the toolbar view, with its
        // whole bounds as the rect; with no toolbar the rect is left unset.
        if (UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiomPad) {
            if (UIPopoverPresentationController* popover = sheet->popoverPresentationController()) {
                popover->setSourceView(toolbar());
                if (auto bar = toolbar()) popover->setSourceRect(bar->bounds());
            }
        }
        presentViewController(sheet, true);
    } catch (const std::exception& e) {
        NSLog("pressShare Exception: %@", e.what());
        DebugAlert(stringWithFormat("%@", e.what()));
    }
}
