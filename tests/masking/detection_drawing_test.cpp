// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/image_bridge.h"
#include "masking/detection_drawing.h"
#include "support/masking_state_scope.h"
#include "support/test_support.h"

namespace {

// Every pixel is either the photo's colour or green; the middles of the four
// sides are green; inside and outside, 3 pixels off the outline, nothing changed.
void expectBoxDrawn(const cv::Mat& m, const cv::Rect& b, const cv::Vec3b& background) {
    // The first three channels of each pixel, alpha dropped; green is (0, 255, 0) in that order.
    const cv::Vec3b green(0, 255, 0);
    auto rgb = [&](int x, int y) {
        cv::Vec4b px = m.at<cv::Vec4b>(y, x);
        return cv::Vec3b(px[0], px[1], px[2]);
    };
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x) {
            cv::Vec3b c = rgb(x, y);
            ASSERT_TRUE(c == green || c == background) << x << "," << y;
            // Only pixels beyond 3 pixels of the outline, outside it or inside it, must be
            // unchanged; the 3-pixel band on either side may hold green or the photo's colour, so
            // the line's exact width is not pinned.
            bool farFromOutline = !cv::Rect(b.x - 3, b.y - 3, b.width + 6, b.height + 6).contains({x, y}) ||
                                  cv::Rect(b.x + 3, b.y + 3, b.width - 6, b.height - 6).contains({x, y});
            if (farFromOutline) {
                ASSERT_EQ(c, background) << x << "," << y;
            }
        }
    // Green at the middle of each side puts the outline on the box's own edge pixels, b.x and b.x
    // + width − 1.
    int midX = b.x + b.width / 2, midY = b.y + b.height / 2;
    EXPECT_EQ(rgb(b.x, midY), green);
    EXPECT_EQ(rgb(b.x + b.width - 1, midY), green);
    EXPECT_EQ(rgb(midX, b.y), green);
    EXPECT_EQ(rgb(midX, b.y + b.height - 1), green);
}

}   // namespace

TEST(DetectionDrawing, BoxesOnACopy) {
    MaskingStateScope state;
    cv::Mat photo(30, 40, CV_8UC4, cv::Scalar(10, 20, 30, 255));
    detections.clear();
    // With no detections the copy matches the photo exactly; NORM_INF 0 means no channel differs
    // at all.
    cv::Mat plain = matFromUIImage(drawDetectionsOnCopy(photo));
    EXPECT_EQ(cv::norm(plain, photo, cv::NORM_INF), 0);

    const cv::Rect b(5, 6, 20, 15);
    setSingleDetection(b.x, b.y, b.width, b.height);
    cv::Mat drawn = matFromUIImage(drawDetectionsOnCopy(photo));
    // The photo keeps its colour at the box's corner, so the drawing went to a copy.
    EXPECT_EQ(photo.at<cv::Vec4b>(b.y, b.x), cv::Vec4b(10, 20, 30, 255));   // the source is not drawn on
    expectBoxDrawn(drawn, b, cv::Vec3b(10, 20, 30));
}

TEST(DetectionDrawing, GreyPreviewOfARedPhoto) {
    MaskingStateScope state;
    UIImagePtr red = uiImageFromMat(cv::Mat(30, 40, CV_8UC3, cv::Scalar(255, 0, 0)));
    const cv::Rect b(4, 4, 30, 20);
    setSingleDetection(b.x, b.y, b.width, b.height);
    UIImagePtr preview = drawDetectionsGreyPreview(red);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->size(), (CGSize{40, 30}));
    cv::Mat m = matFromUIImage(preview);
    // The grey preview of pure red (255, 0, 0) is 76 in each channel, which matches 0.299 × 255 =
    // 76.2 truncated.
    expectBoxDrawn(m, b, cv::Vec3b(76, 76, 76));
    // A null photo gives no preview.
    EXPECT_FALSE(drawDetectionsGreyPreview(nullptr));
}
