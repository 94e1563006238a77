// SPDX-License-Identifier: GPL-3.0-or-later
// Subject detection: the MobileNet-SSD network run over the median-filtered
// photo, and the process-wide list of the current photo's boxes.
#pragma once

#include "masking/masking_state.h"
#include "platform/graphics/image.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

struct Detection {
    float confidence = 0;
    uint32_t classId = 0;
    cv::Rect box;   // pixels of the detection image; width and height may be 0 or negative before post-processing
};

// Empties detections (masking/masking_state.h).
void initDetections();

// The median-filtered photo as a CV_8UC4 matrix of its size in points; fills
// detections and sets the effect centre. A nil photo gives an empty matrix
// and changes nothing. Writes: detections, effectCentreX/Y.
cv::Mat detectObjects(const UIImagePtr& photo);

// Boxes above the threshold, in the matrix's pixels; empty (after "cant load
// dnn model!!!" on standard output) when the model cannot be used.
std::vector<Detection> runDetectionNetwork(const cv::Mat& image, const std::string& weightsPath,
                                           const std::string& descriptionPath, float threshold);

// The rows of a "detection_out" blob (1 × 1 × N × 7) turned into records for an
// image of cols × rows pixels; rows at or below the threshold are dropped.
std::vector<Detection> detectionsFromNetworkOutput(const cv::Mat& output, int cols, int rows, float threshold);

// The 3×3 median-filtered photo, upright, at its size in points.
UIImagePtr medianFilterImage(const UIImagePtr& photo);

// detections becomes one record: confidence 0, class 0, the box truncated.
// Writes: detections.
void setSingleDetection(float x, float y, float width, float height);

// Where the model file "MobileNetSSD_deploy.<type>" is:
// $XDG_DATA_HOME/softlune/models/ (~/.local/share/softlune/models/), else the
// bundle's root; empty when it is in neither.
std::string detectionModelPath(const std::string& type);
