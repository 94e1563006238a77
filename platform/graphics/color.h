// SPDX-License-Identifier: GPL-3.0-or-later
// A colour as drawing takes it: red, green, blue and alpha from 0 to 1, not
// premultiplied. The UI layer's colours convert to it for the graphics calls.
#pragma once

#include "platform/graphics/geometry.h"

struct RGBAColor {
    CGFloat r = 0, g = 0, b = 0, a = 1;
    bool operator==(const RGBAColor&) const = default;
};
