// SPDX-License-Identifier: GPL-3.0-or-later
// The main run loop's manual clock, for tests: the clock stands still until
// advanceClock moves it, and advancing runs every timer that falls due, at
// its own time, in order.
#pragma once

#include "platform/foundation/run_loop.h"

void useManualClock(CFTimeInterval start = 0);
void useRealClock();
void advanceClock(CFTimeInterval seconds);
