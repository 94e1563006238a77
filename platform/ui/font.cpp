// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/font.h"

#include "platform/foundation/log.h"
#include "platform/ui/text_layout.h"

CGFloat UIFont::lineHeight() const { return fontLineHeight(*this); }

std::string UIFont::description() const {
    // The bold flag appends " Bold" to the family name, and a regular font gets an empty string in
    // its place.
    return stringWithFormat("UIFont %@%@ %g pt", family_, bold_ ? " Bold" : "", pointSize_);
}
