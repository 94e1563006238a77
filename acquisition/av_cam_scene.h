// SPDX-License-Identifier: GPL-3.0-or-later
// The camera screen's storyboard scene "AVCamViewController" in "Main": the
// preview over the whole screen with the tap that focuses, a bar with the
// done, photo and camera buttons, and the resume button and the
// camera-unavailable label, which start hidden.
#pragma once

// Registers the scene; calling it again changes nothing.
void registerCameraScene();
