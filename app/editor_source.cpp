// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's source button: the source sheet, a popover over the toolbar on
// a pad, a semi-modal sheet elsewhere, with the editor as its delegate.
#include "app/view_controller.h"

#include "acquisition/source_view_controller.h"
#include "platform/foundation/log.h"
#include "platform/ui/device.h"
#include "platform/ui/semi_modal.h"
#include "platform/ui/storyboard.h"

void ViewController::showSource(UIButton*) {
    std::shared_ptr<UIStoryboard> board = storyboard() ? storyboard() : UIStoryboard::storyboardWithName("Main");
    bool pad = UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiomPad;
    auto sheet = std::dynamic_pointer_cast<SourceViewController>(
        board->instantiateViewControllerWithIdentifier(pad ? "sourseView_iPad" : "sourceView"));
    if (!sheet) {
        NSLog("cannot load the source sheet!");
        return;
    }
    sheet->setDelegate(self());
    if (pad) {
        auto popover = std::make_shared<UIPopoverController>(sheet);
        sheet->setPopoverController(popover);
        CGRect bar = toolbar() ? toolbar()->frame() : CGRectZero;
        NSLog("rect=%f %f %f %f", bar.origin.x, bar.origin.y, 100.0, bar.size.height);
        popover->presentPopoverFromRect(CGRectMake(bar.origin.x, bar.origin.y, 100, bar.size.height), view(),
                                        UIPopoverArrowDirectionDown, true);
        return;
    }
    presentSemiModalViewController(*this, sheet, true);
}
