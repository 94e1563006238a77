// SPDX-License-Identifier: GPL-3.0-or-later
#include "masking/box_processing.h"

#include "engine/effect_params.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

int area(const cv::Rect& b) { return b.width * b.height; }

// The person class (15) and classes 8 and 12 are favoured by the drop rule.
bool isFavouredClass(uint32_t classId) { return classId == 8 || classId == 12 || classId == 15; }

cv::Rect unionBox(const cv::Rect& a, const cv::Rect& b) {
    int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    int right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
    return cv::Rect(x, y, right - x, bottom - y);
}

}   // namespace

void growBoxes(std::vector<Detection>& list, float factor) {
    for (Detection& d : list) {
        cv::Rect& b = d.box;
        const float w = static_cast<float>(b.width), h = static_cast<float>(b.height);
        // The edge moves by the truncated half growth, the size by the truncated
        // whole growth, so a small box grows on its right and bottom only.
        b.x += static_cast<int>((w - factor * w) * 0.5f);
        b.width = static_cast<int>(factor * w);
        b.y += static_cast<int>((h - factor * h) * 0.5f);
        b.height = static_cast<int>(factor * h);
    }
}

void clampBox(cv::Rect& box, float minX, float minY, float maxX, float maxY) {
    int left = minX > static_cast<float>(box.x) ? static_cast<int>(minX) : box.x;
    int top = minY > static_cast<float>(box.y) ? static_cast<int>(minY) : box.y;
    int right = box.x + box.width;
    if (static_cast<float>(right) > maxX) right = static_cast<int>(maxX);
    int bottom = box.y + box.height;
    if (static_cast<float>(bottom) > maxY) bottom = static_cast<int>(maxY);
    // Rebuilt from the corners: a box beyond a limit comes out between the
    // limit and its old edge, never with a negative size.
    box = cv::Rect(std::min(left, right), std::min(top, bottom), std::abs(right - left), std::abs(bottom - top));
}

bool isMinorBox(const Detection& record, double maxArea, float width) {
    const cv::Rect& b = record.box;
    int centre = b.x + b.width / 2;
    float off = std::abs(width * 0.5f - static_cast<float>(centre)) / width;
    if (isFavouredClass(record.classId)) off *= 0.5f;
    return (static_cast<double>(off) * 0.75 + 0.005) * maxArea > static_cast<double>(area(b));
}

std::vector<Detection> dropMinorBoxes(const std::vector<Detection>& list, float width, float /*height*/) {
    if (list.size() < 2) return list;
    double maxArea = 0;
    for (const Detection& d : list) maxArea = std::max(maxArea, static_cast<double>(area(d.box)));
    std::vector<Detection> kept;
    for (const Detection& d : list)
        if (!isMinorBox(d, maxArea, width)) kept.push_back(d);
    return kept;
}

bool boxesOverlap(const cv::Rect& a, const cv::Rect& b) {
    int iw = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    int ih = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    int inter = iw >= 1 && ih >= 1 ? iw * ih : 0;
    if (inter < 1) return false;
    cv::Rect bounds = a.width <= 0 || a.height <= 0 ? b : b.width <= 0 || b.height <= 0 ? a : unionBox(a, b);
    int u = area(bounds);
    if (u < 1) return false;
    if (static_cast<double>(static_cast<float>(inter) / static_cast<float>(u)) > 0.35) return true;
    // A box lying mostly inside a much larger one merges even at a small ratio.
    double smaller = std::min(area(a), area(b));
    return static_cast<float>(inter) >= static_cast<float>(0.75 * smaller);
}

void shiftDetectionsDown(std::vector<Detection>::iterator first, std::vector<Detection>::iterator last) {
    std::move(first, last, first - 1);
}

void mergeOverlappingBoxes(std::vector<Detection>& list) {
    for (size_t p = 0; p < list.size(); ++p) {
        size_t q = p + 1;
        while (q < list.size()) {
            if (!boxesOverlap(list[p].box, list[q].box)) {
                ++q;
                continue;
            }
            // The grown box is tested against the record that moves into q's place.
            list[p].box = unionBox(list[p].box, list[q].box);
            shiftDetectionsDown(list.begin() + static_cast<std::ptrdiff_t>(q) + 1, list.end());
            list.pop_back();
        }
    }
}

void setEffectCentreFromBoxes(const std::vector<Detection>& list) {
    if (list.empty()) {
        effectCentreX = 0;
        effectCentreY = 0;
        return;
    }
    float minX = 1000000.0f, minY = 1000000.0f, maxX = -1000000.0f, maxY = -1000000.0f;
    for (const Detection& d : list) {
        const cv::Rect& b = d.box;
        minX = std::min(minX, static_cast<float>(b.x));
        minY = std::min(minY, static_cast<float>(b.y));
        maxX = std::max(maxX, static_cast<float>(b.x + b.width));
        maxY = std::max(maxY, static_cast<float>(b.y + b.height));
    }
    // The centre of the bounding rectangle, not the mean of the box centres.
    effectCentreX = (minX + maxX) * 0.5f;
    effectCentreY = (minY + maxY) * 0.5f;
}

std::vector<Detection> postProcessDetections(std::vector<Detection>& raw, float width, float height) {
    growBoxes(raw, 1.1f);
    for (Detection& d : raw) clampBox(d.box, 1, 1, width - 2, height - 2);
    std::vector<Detection> boxes = dropMinorBoxes(raw, width, height);
    mergeOverlappingBoxes(boxes);
    if (boxes.empty()) {
        Detection fallback;
        fallback.box = cv::Rect(2, 2, static_cast<int>(width - 4), static_cast<int>(height - 4));
        boxes.push_back(fallback);
    }
    setEffectCentreFromBoxes(boxes);
    return boxes;
}
