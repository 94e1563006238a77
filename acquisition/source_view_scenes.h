// SPDX-License-Identifier: GPL-3.0-or-later
// The source sheet's scenes in the main storyboard: "sourceView", the phone's
// sheet along the foot of the screen, and "sourseView_iPad", the pad's popover.
#pragma once

void registerSourceScenes();
