// SPDX-License-Identifier: GPL-3.0-or-later
// The main storyboard's mask editor scene "MaskEditor" and the editor
// screen's push segue "EditMask" to it.
#pragma once

#include "platform/graphics/geometry.h"

void registerMaskEditorScene();

// The tool strip under the drawing, in points.
inline constexpr CGFloat kMaskToolStripHeight = 84;
