// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/screen.h"

#include "platform/graphics/image_context.h"

UIScreen& UIScreen::mainScreen() {
    static UIScreen screen;
    return screen;
}

// Keeps no scale of its own: it reads and writes the graphics layer's main-screen scale, so both
// always agree.
CGFloat UIScreen::scale() const { return mainScreenScale(); }
void UIScreen::setScale(CGFloat scale) { setMainScreenScale(scale); }
