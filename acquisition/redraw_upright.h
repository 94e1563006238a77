// SPDX-License-Identifier: GPL-3.0-or-later
// A captured photo or matte redrawn so that its pixels stand upright.
#pragma once

#include "platform/graphics/image.h"

// The image itself when its orientation is up; else a new image of its size
// in points (truncated), orientation up, scale 1. Null for no image.
UIImagePtr redrawUpright(const UIImagePtr& image);
