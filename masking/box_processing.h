// SPDX-License-Identifier: GPL-3.0-or-later
// Box post-processing: the raw network boxes grown, limited to the photo,
// filtered, merged, and the effect centre set from what is left.
#pragma once

#include "masking/detection.h"

#include <vector>

// Grows and clamps the raw boxes in place; returns the final list (never
// empty) and sets effectCentreX and effectCentreY.
std::vector<Detection> postProcessDetections(std::vector<Detection>& raw, float width, float height);

void growBoxes(std::vector<Detection>& list, float factor);
void clampBox(cv::Rect& box, float minX, float minY, float maxX, float maxY);
std::vector<Detection> dropMinorBoxes(const std::vector<Detection>& list, float width, float height);
bool isMinorBox(const Detection& record, double maxArea, float width);
void mergeOverlappingBoxes(std::vector<Detection>& list);
bool boxesOverlap(const cv::Rect& a, const cv::Rect& b);
// Moves the records of [first, last) one place down, over the removed one before first.
void shiftDetectionsDown(std::vector<Detection>::iterator first, std::vector<Detection>::iterator last);
void setEffectCentreFromBoxes(const std::vector<Detection>& list);
