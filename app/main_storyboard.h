// SPDX-License-Identifier: GPL-3.0-or-later
// The main storyboard ("Main"): the navigation controller that is its initial
// scene, the editor screen "ViewController" with its layout and outlets, the
// panel container "MainViewController" embedded in it, and the panels
// "CenterView", "LeftView" and "RightView".
#pragma once

#include "platform/graphics/geometry.h"

// Registers the scenes; calling it again changes nothing.
void registerMainStoryboard();

// The editor's layout, in points of the screen.
inline constexpr CGFloat kToolbarHeight = 44;
inline constexpr CGFloat kStripHeight = 110;
