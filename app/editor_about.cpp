// SPDX-License-Identifier: GPL-3.0-or-later
// The About thumbnail: the About screen, as a popover by the toolbar on a pad.
#include "app/view_controller.h"

#include "app/about_view_controller.h"
#include "platform/foundation/log.h"
#include "platform/ui/device.h"
#include "platform/ui/storyboard.h"

void ViewController::pressAbout(UIControl*) {
    NSLog("About press");
    // Falls back to the "Main" storyboard when this controller has none.
    std::shared_ptr<UIStoryboard> board = storyboard() ? storyboard() : UIStoryboard::storyboardWithName("Main");
    auto about =
        std::dynamic_pointer_cast<AboutViewController>(board->instantiateViewControllerWithIdentifier("AboutDlg"));
    // If nothing loads, or it is not an AboutViewController, this only logs.
    if (!about) {
        NSLog("cannot load AbutViewController!");
        return;
    }
    about->setParent(self());
    // Anything but a phone gets a 540×620 popover. It is held in aboutPopover_ so it stays alive
    // while shown.
    if (UIDevice::currentDevice().userInterfaceIdiom() != UIUserInterfaceIdiomPhone) {
        about->setPreferredContentSize({540, 620});
        aboutPopover_ = std::make_shared<UIPopoverController>(about);
        CGRect bar = toolbar() ? toolbar()->frame() : CGRectZero;
        // x is measured from the toolbar's width, not its origin. A toolbar 768 wide at y 960 and
        // 44 high anchors at (718, 1007); with no toolbar the anchor is (−50, 25).
        CGPoint anchor = CGPointMake(bar.size.width - 50, CGRectGetMidY(bar) + 25);
        NSLog("left,top: %f %f", anchor.x, anchor.y);
        aboutPopover_->presentPopoverFromRect(CGRectMake(anchor.x, anchor.y, 0, 0), view(), UIPopoverArrowDirectionAny,
                                              true);
        return;
    }
    // On a phone the About screen is presented over the editor.
    presentViewController(about, true);
}
