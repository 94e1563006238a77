#include "masking/source_matrix.h"

cv::Mat sourceMatrix;
