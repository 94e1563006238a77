// SPDX-License-Identifier: GPL-3.0-or-later
// The working size limit: every photo that enters is reduced so that its
// longer side stays within sourceLimit points, and the last pick is kept
// unscaled, with its portrait matte, so a new limit can be applied to it
// later. Main thread only.
#pragma once

#include "platform/graphics/image.h"

#include <cstdint>

// The size index of the export-size sheet, 0 to 5 once applied.
extern int32_t sourceLimitIndex;
// The longest side a photo may keep. 816 until the first apply, a value of no
// table row, although the index reads 2.
extern float sourceLimit;
// The last picked photo before limitation, and its portrait matte; written by
// the source sheet only.
extern UIImagePtr storedSourceImage;
extern UIImagePtr storedPortraitMatte;

// Clamps sourceLimitIndex to 0…5 and sets sourceLimit from the table
// 640, 860, 1024, 2048, 3072, 3584.
void applySourceLimitation();

// The limitation rule and the last pick, apart from the source sheet so that
// the command line needs no screen; SourceViewController's class methods
// forward here.
struct WorkingSizeLimit {
    // The image within sourceLimit, upright: scaled down to fit when its
    // longer side is over the limit, else redrawn upright when its orientation
    // is not up, else the image itself.
    static UIImagePtr ProcessLimitation(const UIImagePtr& image);
    // A new limited copy of the stored photo each time; none, with a log line,
    // before any pick.
    static UIImagePtr GetStored();
    // A copy of the stored matte, or none.
    static UIImagePtr GetPortraitMatte();
};
