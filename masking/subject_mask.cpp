// SPDX-License-Identifier: GPL-3.0-or-later
#include "masking/subject_mask.h"

#include "engine/engine_job_check.h"
#include "masking/grabcut_manager.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>

namespace {

// GrabCut's cost grows with the pixel count; it runs on the main thread.
const int kWorkingSide = 500;
const int kIterations = 2;
const uint32_t kPersonClass = 15;

// Flushing at once makes each message appear even when stdout is a pipe or a file.
void say(const char* text) {
    std::puts(text);
    std::fflush(stdout);
}

// Each field is scaled and truncated toward zero: box (101, 50, 400, 300) at scale 0.25 gives (25,
// 12, 100, 75).
cv::Rect scaledBox(const cv::Rect& b, float s) {
    return cv::Rect(static_cast<int>(static_cast<float>(b.x) * s), static_cast<int>(static_cast<float>(b.y) * s),
                    static_cast<int>(static_cast<float>(b.width) * s),
                    static_cast<int>(static_cast<float>(b.height) * s));
}

}   // namespace

void contrastPosterize(cv::Mat image, int levels, float contrast) {
    const size_t bytesPerPixel = image.elemSize();
    // A matrix with fewer than three bytes per pixel, such as one 8-bit channel, is refused with a
    // message and left unchanged.
    if (image.dims == 0 || bytesPerPixel < 3) {
        say("planes < 3!");
        return;
    }
    if (static_cast<size_t>(image.rows) * static_cast<size_t>(image.cols) * bytesPerPixel < 1) return;
    // Row by row: the same bytes as one continuous run, and safe on a matrix with row gaps.
    for (int y = 0; y < image.rows; ++y) {
        uint8_t* p = image.ptr<uint8_t>(y);
        for (int x = 0; x < image.cols; ++x, p += bytesPerPixel) {
            for (int k = 0; k < 3; ++k) {
                // With contrast 2.5 and levels 10, byte 130 gives 134.5, truncated to 134, then
                // posterised to 130; byte 200 gives 309.5, clamped to 255, then 250.
                float t = static_cast<float>(p[k] - 127) * contrast + 127.0f;
                t = std::clamp(t, 0.0f, 255.0f);
                int v = static_cast<int>(t);
                // Levels below 2 skip posterisation and keep the stretched value.
                if (levels >= 2) v = v / levels * levels;
                p[k] = static_cast<uint8_t>(v);
            }
        }
    }
}

void minMaskInRect(const cv::Mat& source, cv::Mat destination, cv::Rect rect) {
    if (source.cols < 1 || source.rows < 1 || !source.data || !destination.data) {
        say("width or height <=0!!!");
        return;
    }
    if (destination.cols != source.cols || destination.rows != source.rows) {
        say("width or height mismatch!!!");
        return;
    }
    // A negative origin is moved to 0; an origin at or past the far edge leaves the destination
    // untouched.
    const int x1 = std::max(rect.x, 0), y1 = std::max(rect.y, 0);
    if (x1 >= source.cols || y1 >= source.rows) {
        say("X1 or Y1 too big");
        return;
    }
    // A rectangle reaching the last column or row stops one short of it.
    const int x2 = x1 + rect.width < source.cols ? x1 + rect.width : source.cols - 1;
    const int y2 = y1 + rect.height < source.rows ? y1 + rect.height : source.rows - 1;
    // A span ending at column or row 0 or before, as from a zero or negative size, changes
    // nothing.
    if (x2 < 1 || y2 < 1) {
        say("X2 or Y2 too small");
        return;
    }
    // Each matrix is walked with its own layout, so one of another type
    // cannot be read past its end.
    const size_t sourceStep = source.elemSize(), destinationStep = destination.elemSize();
    for (int y = y1; y < y2; ++y) {
        const uint8_t* s = source.ptr<uint8_t>(y);
        uint8_t* d = destination.ptr<uint8_t>(y);
        for (int x = x1; x < x2; ++x) {
            // Only byte 0 of each pixel is compared and written; the other bytes keep what they
            // held.
            uint8_t& out = d[x * destinationStep];
            out = std::min(s[x * sourceStep], out);
        }
    }
}

cv::Mat grabCutDetections(const std::vector<Detection>& list, const cv::Mat& image, const cv::Mat& personMask,
                          bool usePerson, float scale) {
    if (image.empty() || image.type() != CV_8UC4) {
        say("grabCutDetections: the image must be a non-empty four-channel 8-bit matrix");
        return cv::Mat();
    }
    // A manager is made only when none exists, so this can run without makeSubjectMask having set
    // one up.
    if (!sharedGrabCutManager) sharedGrabCutManager = std::make_shared<GrabCutManager>();
    cv::Mat rgb;
    // GrabCut gets three channels; the alpha byte is dropped.
    cv::cvtColor(image, rgb, cv::COLOR_RGBA2RGB);
    const int rows = rgb.rows, cols = rgb.cols;
    // Channel 0 starts at 255 everywhere, so pixels outside every box stay effect, and with no
    // detections the whole mask is 255.
    cv::Mat result(rows, cols, CV_8UC3, cv::Scalar(255, 0, 0));
    GrabCutManager& manager = *sharedGrabCutManager;
    for (const Detection& d : list) {
        manager.resetManager();
        bool person = usePerson && d.classId == kPersonClass;
        if (person) manager.matToMask(personMask, d.box);
        cv::Rect box = scaledBox(d.box, scale);
        manager.doGrabCutCV(rgb, box, kIterations, person);
        cv::Mat labels = manager.maskImageToMatrix(CGSizeMake(cols, rows));
        // Channel 0 is 0 where this box found probable foreground; the minimum
        // keeps a pixel that any box found, whatever the order of the boxes.
        minMaskInRect(labels, result, box);
    }
    return result;
}

cv::Mat makeSubjectMask(cv::Mat image) {
    if (image.empty() || image.type() != CV_8UC4) {
        say("makeSubjectMask: the photo must be a non-empty four-channel 8-bit matrix");
        return cv::Mat();
    }
    EngineJobCheck oneAtATime("makeSubjectMask");
    sharedGrabCutManager = std::make_shared<GrabCutManager>();
    sharedGrabCutManager->resetManager();
    const int rows = image.rows, cols = image.cols;
    float s = 1;
    cv::Mat working = image;
    // A 2000 x 1500 photo gives s = 500 / 2000 = 0.25 and a 500 x 375 working copy; a 400 x 300
    // photo is used as it is.
    const bool reduce = cols > kWorkingSide || rows > kWorkingSide;
    if (reduce) {
        s = static_cast<float>(kWorkingSide) / static_cast<float>(std::max(rows, cols));
        cv::resize(image, working, cv::Size(), s, s, cv::INTER_CUBIC);
    }
    // Without reduction, working shares the photo's pixels, so this rewrites the caller's photo.
    contrastPosterize(working, 10, 2.5f);
    // The boxes are in photo coordinates, so s goes along for grabCutDetections to shrink them to
    // the working copy.
    cv::Mat merged = grabCutDetections(detections, working, cv::Mat(), false, s);
    if (reduce) {
        cv::Mat full;
        // Cubic resizing back to the photo's size leaves in-between values along the subject's
        // edges.
        cv::resize(merged, full, cv::Size(cols, rows), 0, 0, cv::INTER_CUBIC);
        return full;
    }
    return merged;
}
