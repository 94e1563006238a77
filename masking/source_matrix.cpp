// SPDX-License-Identifier: GPL-3.0-or-later
#include "masking/source_matrix.h"

cv::Mat sourceMatrix;
