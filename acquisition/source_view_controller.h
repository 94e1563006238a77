// The source sheet's controller. For now only its class methods: the
// limitation rule and the stored photo and matte of the last pick.
#pragma once

#include "acquisition/source_limit.h"

class SourceViewController {
public:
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
