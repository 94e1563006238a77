// SPDX-License-Identifier: GPL-3.0-or-later
// The semi-modal sheet: the controller's view slides up over the lower part
// of the window, full width and as high as its preferred content size (or its
// view) says, above a dimmed backdrop; a tap on the backdrop closes it.
#pragma once

#include "platform/ui/view_controller.h"

void presentSemiModalViewController(UIViewController& presenter, const UIViewControllerPtr& controller,
                                    bool animated = true);
// Closes the semi-modal sheet that the controller is, or that it shows, and
// whatever the sheet presents; anything else is left alone.
void dismissSemiModalView(UIViewController& controller, bool animated = true);
