// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/median_filter.h"

#include "platform/graphics/context.h"

#include <opencv2/imgproc.hpp>

void GPUImageMedianFilter::newFrame(const cv::Mat& frame) {
    // One frame per request: the flag and the previous image are cleared first, so an empty frame
    // leaves no image until the next request.
    if (!captureNext_) return;
    captureNext_ = false;
    captured_ = nullptr;
    if (frame.empty()) return;
    // cv::medianBlur replicates the border pixel, as a texture sampled with
    // clamp-to-edge does; the fourth byte is then made opaque.
    cv::Mat filtered;
    // Aperture 3 gives the 3×3 median.
    cv::medianBlur(frame, filtered, 3);
    // Viewed as one row of four bytes per pixel, column 3 is each pixel's fourth byte.
    filtered.reshape(1, filtered.rows * filtered.cols).col(3).setTo(255);
    CGImageRef cg = CGImage::createCopy(filtered.cols, filtered.rows, 4, CGColorSpaceModel::RGB,
                                        kCGImageAlphaNoneSkipLast, filtered.data, filtered.step[0]);
    captured_ = UIImage::imageWithCGImage(cg, 1.0, UIImageOrientationUp);
}

void GPUImagePicture::processImage() {
    cv::Mat frame;
    if (image_ && image_->CGImage()) {
        CGSize size = image_->size();
        // Point sizes are truncated, e.g. 10.7 by 5.2 draws 10 by 5; no bitmap or under one pixel
        // sends an empty matrix on.
        int cols = static_cast<int>(size.width), rows = static_cast<int>(size.height);
        if (cols > 0 && rows > 0) {
            // Zero-filled, so anything the drawing leaves uncovered stays black.
            frame = cv::Mat(rows, cols, CV_8UC4, cv::Scalar::all(0));
            CGContextRef ctx = CGBitmapContextCreate(frame.data, cols, rows, 8, frame.step[0], CGColorSpaceModel::RGB,
                                                     kCGImageAlphaNoneSkipLast);
            if (ctx) {
                drawImageInRect(ctx, image_, CGRectMake(0, 0, cols, rows), true);
                CGContextRelease(ctx);
            }
        }
    }
    // Every target gets the same matrix.
    for (const auto& target : targets_) target->newFrame(frame);
}
