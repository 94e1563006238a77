// SPDX-License-Identifier: GPL-3.0-or-later
// The matrix that carries one photo through masking; declared with the rest of
// masking's process-wide state.
#pragma once

#include "masking/masking_state.h"

#include <opencv2/core.hpp>
