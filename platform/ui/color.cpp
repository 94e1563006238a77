// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/color.h"

#include "platform/foundation/log.h"

// %g prints each component in its shortest form, such as 0.5.
std::string UIColor::description() const { return stringWithFormat("UIColor RGBA %g %g %g %g", r_, g_, b_, a_); }
