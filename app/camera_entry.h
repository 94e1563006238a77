// SPDX-License-Identifier: GPL-3.0-or-later
// The camera screen opened over the editor from the command line: its photo
// reaches the editor the way a pick of the source sheet does.
#pragma once

// Presents the camera screen over the editor; a log line when there is no editor.
void presentCameraOverEditor();
