// SPDX-License-Identifier: GPL-3.0-or-later
#include "masking/grabcut_manager.h"

#include "engine/image_bridge.h"
#include "masking/Corvane/grabcut.h"
#include "platform/foundation/log.h"
#include "platform/graphics/context.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <string>

// Defined here and declared in masking/masking_state.h; it is a default-constructed shared_ptr, so
// it holds no manager until one is assigned.
std::shared_ptr<GrabCutManager> sharedGrabCutManager;

namespace {

// Pixels per GrabCut label, tallied only for the log line.
struct LabelCounts {
    int fgd = 0, bgd = 0, pfgd = 0, pbgd = 0;
};

// The four counts are summed beside w × h: a shortfall is the number of labels outside the four
// known values, or the whole image when the mask did not fit.
void logCounts(const LabelCounts& n, int w, int h) {
    NSLog("fgd : %d bgd : %d pfgd : %d pbgd : %d total : %d width*height : %d", n.fgd, n.bgd, n.pfgd, n.pbgd,
          n.fgd + n.bgd + n.pfgd + n.pbgd, w * h);
}

// The labels are read as rows of w one after another; a mask that does not
// hold w × h labels (a segmentation that failed before sizing it) gives none.
const uint8_t* labelsOf(const cv::Mat& mask, int w, int h) {
    bool fits = mask.type() == CV_8UC1 && mask.isContinuous() && w > 0 && h > 0 &&
                static_cast<size_t>(w) * static_cast<size_t>(h) == mask.total();
    return fits ? mask.data : nullptr;
}

// cv::kmeans, which seeds the colour models, draws from cv::theRNG(): starting
// every segmentation from the same state gives the same photo the same mask.
void resetRandomState() { cv::theRNG() = cv::RNG(); }

void logException(const std::string& description) { NSLog("Exception: %@", description); }

}   // namespace

cv::Mat GrabCutManager::cvMatFromUIImage(const UIImagePtr& image) { return matFromUIImage(image); }

// The image is drawn into a grey bitmap context that writes straight into m's buffer, with
// m.step[0] as its bytes per row; sizes are truncated points, so a side under one point gives an
// empty matrix, and a failed context gives the zero-filled matrix rather than an empty one.
cv::Mat GrabCutManager::cvMatGrayFromUIImage(const UIImagePtr& image) {
    if (!image || !image->CGImage()) return cv::Mat();
    CGSize size = image->size();
    int cols = static_cast<int>(size.width), rows = static_cast<int>(size.height);
    if (cols <= 0 || rows <= 0) return cv::Mat();
    cv::Mat m(rows, cols, CV_8UC1, cv::Scalar(0));
    CGContextRef ctx =
        CGBitmapContextCreate(m.data, cols, rows, 8, m.step[0], CGColorSpaceModel::Monochrome, kCGImageAlphaNone);
    if (!ctx) return m;
    CGContextDrawImage(ctx, CGRectMake(0, 0, cols, rows), image->CGImage());
    CGContextRelease(ctx);
    return m;
}

// Unlike cvMatFromUIImage, this works in the CGImage's pixels. The returned matrix shares its
// buffer with mask, so later changes to either show in both. With no image or no bitmap context,
// mask comes back as it was.
cv::Mat GrabCutManager::cvMatMaskerFromUIImage(const UIImagePtr& image) {
    if (!image || !image->CGImage()) return mask;
    int w = static_cast<int>(image->CGImage()->width()), h = static_cast<int>(image->CGImage()->height());
    cv::Mat rgba(h, w, CV_8UC4, cv::Scalar::all(0));
    CGContextRef ctx =
        CGBitmapContextCreate(rgba.data, w, h, 8, rgba.step[0], CGColorSpaceModel::RGB, kCGImageAlphaPremultipliedLast);
    if (!ctx) return mask;
    CGContextDrawImage(ctx, CGRectMake(0, 0, w, h), image->CGImage());
    CGContextRelease(ctx);
    // A mask of another size starts undecided, as resetManager leaves it.
    if (mask.rows != h || mask.cols != w || mask.type() != CV_8UC1)
        mask = cv::Mat(h, w, CV_8UC1, cv::Scalar(cv::GC_PR_BGD));
    int white = 0, black = 0, other = 0;
    for (int y = 0; y < h; ++y) {
        const cv::Vec4b* src = rgba.ptr<cv::Vec4b>(y);
        uint8_t* labels = mask.ptr<uint8_t>(y);
        for (int x = 0; x < w; ++x) {
            const cv::Vec4b& p = src[x];
            // The context premultiplies alpha, so only fully opaque pixels can equal these two
            // values; transparent or translucent paint falls to the else branch and leaves the
            // label already there.
            if (p == cv::Vec4b(255, 255, 255, 255)) {
                labels[x] = cv::GC_FGD;
                ++white;
            } else if (p == cv::Vec4b(0, 0, 0, 255)) {
                labels[x] = cv::GC_BGD;
                ++black;
            } else {
                ++other;
            }
        }
    }
    // other counts the pixels whose label was left alone; the three counts always sum to w × h.
    NSLog("Count %d %d %d sum : %d width*height : %d", white, black, other, white + black + other, w * h);
    return mask;
}

UIImagePtr GrabCutManager::UIImageFromCVMat(const cv::Mat& matrix) { return uiImageFromMat(matrix); }

void GrabCutManager::matToMask(const cv::Mat& source, cv::Rect roi) {
    // create keeps the buffer when size and type already match; the setTo then sets every label to
    // GC_PR_BGD.
    if (mask.size() != source.size() || mask.type() != CV_8UC1) mask.create(source.size(), CV_8UC1);
    mask.setTo(cv::GC_PR_BGD);
    if (mask.size() != source.size()) {
        std::puts("matToMask size mismatch!!!");
        return;
    }
    if (!mask.data || !source.data) {
        std::puts("matToMask data NULL!!!");
        return;
    }
    // The region is limited to the source on every side.
    int top = std::max(roi.y, 0), bottom = std::min(roi.y + roi.height, source.rows);
    int left = std::max(roi.x, 0), right = std::min(roi.x + roi.width, source.cols);
    // Only the first byte of each pixel is compared: for a 3-channel source, pixel 10 is read at
    // byte 30, and a value of 51 marks GC_PR_FGD while 50 leaves GC_PR_BGD.
    const size_t step = source.elemSize();
    for (int y = top; y < bottom; ++y) {
        const uint8_t* src = source.ptr<uint8_t>(y);
        uint8_t* labels = mask.ptr<uint8_t>(y);
        for (int x = left; x < right; ++x)
            if (src[x * step] > 50) labels[x] = cv::GC_PR_FGD;
    }
}

cv::Mat GrabCutManager::maskImageToMatrix(CGSize size) {
    int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
    // Negative sizes become 0 so the constructor never sees them; pixels whose label is not one of
    // the four stay black.
    cv::Mat m(std::max(h, 0), std::max(w, 0), CV_8UC3, cv::Scalar::all(0));
    LabelCounts n;
    if (const uint8_t* labels = labelsOf(mask, w, h)) {
        for (int i = 0; i < h; ++i) {
            cv::Vec3b* row = m.ptr<cv::Vec3b>(i);
            for (int j = 0; j < w; ++j) {
                switch (labels[i * w + j]) {
                case cv::GC_BGD:
                    row[j] = cv::Vec3b(0, 255, 0);
                    ++n.bgd;
                    break;
                case cv::GC_FGD:
                    row[j] = cv::Vec3b(255, 0, 0);
                    ++n.fgd;
                    break;
                case cv::GC_PR_BGD:
                    row[j] = cv::Vec3b(255, 255, 0);
                    ++n.pbgd;
                    break;
                case cv::GC_PR_FGD:
                    row[j] = cv::Vec3b(0, 0, 255);
                    ++n.pfgd;
                    break;
                default: break;
                }
            }
        }
    }
    logCounts(n, w, h);
    return m;
}

cv::Mat GrabCutManager::resultMaskToMatrix(CGSize size) {
    int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
    // Both background labels become opaque white and both foreground labels opaque black; a label
    // outside the four leaves a fully transparent pixel.
    cv::Mat m(std::max(h, 0), std::max(w, 0), CV_8UC4, cv::Scalar::all(0));
    LabelCounts n;
    if (const uint8_t* labels = labelsOf(mask, w, h)) {
        for (int i = 0; i < h; ++i) {
            cv::Vec4b* row = m.ptr<cv::Vec4b>(i);
            for (int j = 0; j < w; ++j) {
                switch (labels[i * w + j]) {
                case cv::GC_BGD:
                    row[j] = cv::Vec4b(255, 255, 255, 255);
                    ++n.bgd;
                    break;
                case cv::GC_PR_BGD:
                    row[j] = cv::Vec4b(255, 255, 255, 255);
                    ++n.pbgd;
                    break;
                case cv::GC_FGD:
                    row[j] = cv::Vec4b(0, 0, 0, 255);
                    ++n.fgd;
                    break;
                case cv::GC_PR_FGD:
                    row[j] = cv::Vec4b(0, 0, 0, 255);
                    ++n.pfgd;
                    break;
                default: break;
                }
            }
        }
    }
    logCounts(n, w, h);
    return m;
}

// setTo on an empty matrix does nothing, so a manager that has never run keeps empty matrices; the
// models keep their size with every value 0.
void GrabCutManager::resetManager() {
    mask.setTo(cv::GC_PR_BGD);
    bgModel.setTo(0);
    fgModel.setTo(0);
}

// EXIST_PERSON makes the run start from the labels already in mask (as matToMask leaves them),
// otherwise from box. An exception is logged and swallowed, so mask may hold whatever the run had
// written; the final log line appears either way.
void GrabCutManager::doGrabCutCV(const cv::Mat& image, cv::Rect box, int iterationCount, bool EXIST_PERSON) {
    try {
        resetRandomState();
        grabCutLocal(image, mask, box, bgModel, fgModel, iterationCount,
                     EXIST_PERSON ? cv::GC_INIT_WITH_MASK : cv::GC_INIT_WITH_RECT);
    } catch (const std::exception& e) {
        logException(e.what());
    } catch (...) {
        logException("unknown exception");
    }
    NSLog("finally grabCut");
}

UIImagePtr GrabCutManager::doGrabCut(const UIImagePtr& image, CGRect rect, int iterationCount) {
    cv::Mat rgba = cvMatFromUIImage(image);
    if (rgba.empty()) return nullptr;
    cv::Mat rgb;
    cv::cvtColor(rgba, rgb, cv::COLOR_RGBA2RGB);
    // Each rectangle field is truncated toward zero on its own, so an origin of 0.5 and a size of
    // 10.7 × 20.9 become 0 and 10 × 20.
    cv::Rect box(static_cast<int>(rect.origin.x), static_cast<int>(rect.origin.y), static_cast<int>(rect.size.width),
                 static_cast<int>(rect.size.height));
    try {
        resetRandomState();
        grabCutLocal(rgb, mask, box, bgModel, fgModel, iterationCount, cv::GC_INIT_WITH_RECT);
    } catch (const std::exception& e) {
        logException(e.what());
        return nullptr;
    }
    // mask has rgb's size, which is the photo's size in points, so resultMaskToMatrix at
    // image->size() finds w × h labels.
    return UIImageFromCVMat(resultMaskToMatrix(image->size()));
}

UIImagePtr GrabCutManager::doGrabCutWithMask(const UIImagePtr& image, const UIImagePtr& maskImage, int iterationCount) {
    cv::Mat rgba = cvMatFromUIImage(image);
    if (rgba.empty()) return nullptr;
    cv::Mat rgb;
    cv::cvtColor(rgba, rgb, cv::COLOR_RGBA2RGB);
    // Called only for its effect on mask; the returned header is not needed.
    cvMatMaskerFromUIImage(maskImage);
    try {
        resetRandomState();
        // The run starts from the painted labels now in mask; no rectangle is given.
        grabCutLocal(rgb, mask, cv::Rect(), bgModel, fgModel, iterationCount, cv::GC_INIT_WITH_MASK);
    } catch (const std::exception& e) {
        logException(e.what());
        return nullptr;
    }
    // The photo where the segmentation kept probable foreground, white elsewhere.
    cv::Mat shown(rgb.size(), CV_8UC3, cv::Scalar::all(255));
    // mask == GC_PR_FGD gives a 0/255 byte matrix that serves as the copy mask.
    rgb.copyTo(shown, mask == cv::GC_PR_FGD);
    return UIImageFromCVMat(shown);
}
