// SPDX-License-Identifier: GPL-3.0-or-later
// A photo named on the command line, handed to the editor the way the source
// sheet hands over a pick: kept unscaled with its matte, limited to the
// working size, then chosen.
#pragma once

#include "platform/graphics/image.h"

void handPhotoToEditor(const LoadedPhoto& photo);
