// The matrix that carries one photo through masking: the prefiltered photo
// during detection, then the subject mask. Process-wide; each assignment
// releases what it held before.
#pragma once

#include <opencv2/core.hpp>

extern cv::Mat sourceMatrix;
