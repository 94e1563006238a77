// SPDX-License-Identifier: GPL-3.0-or-later
// GrabCut segmentation: the edge cases and refusals, and
// agreement with OpenCV's cv::grabCut, the reference for behaviour.
#include "cv_error.h"
#include "masking/Corvane/grabcut.h"

#include "support/pixel_hash.h"
#include "support/test_support.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>
#include <random>
#include <string>

namespace {

// Written into cv::theRNG before each run, so that our k-means initialisation and the reference's
// draw the same random numbers.
constexpr uint64_t kRngState = 0x5eed2105u;

// A sample photo reduced to at most 500 pixels a side, as the caller does.
cv::Mat loadSample(const std::string& name) {
    // Only shrinks. A 640×480 photo gives a scale of 0.78125 and becomes 500×375, while smaller
    // photos keep their size. An unreadable file yields an empty matrix, for which the scale is
    // infinite, so no resize happens and the caller sees the empty image.
    cv::Mat img = cv::imread(testDataPath("samples/" + name), cv::IMREAD_COLOR);
    const double scale = 500.0 / std::max(img.cols, img.rows);
    if (scale < 1) cv::resize(img, img, cv::Size(), scale, scale, cv::INTER_AREA);
    return img;
}

// A detection-like box: the middle three quarters of the photo.
cv::Rect centreBox(const cv::Mat& img) {
    // For 500×375 this gives (62, 46, 375, 281), with integer division throughout.
    return cv::Rect(img.cols / 8, img.rows / 8, img.cols * 3 / 4, img.rows * 3 / 4);
}

// The inner block lies strictly between the quarter lines. Its base is 180, the outer base 40, and
// each channel adds a differently scaled random byte (at most 63, 51 and 42). The three channels
// therefore differ in mean between the two regions.
cv::Mat noiseImage(int cols, int rows, uint32_t seed) {
    cv::Mat img(rows, cols, CV_8UC3);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < cols; x++) {
            // Two colour populations, so that the models have something to separate.
            const bool inner = x > cols / 4 && x < 3 * cols / 4 && y > rows / 4 && y < 3 * rows / 4;
            const int base = inner ? 180 : 40;
            img.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(base + byte(rng) / 4),
                                                cv::saturate_cast<uchar>(base - 20 + byte(rng) / 5),
                                                cv::saturate_cast<uchar>(255 - base + byte(rng) / 6));
        }
    return img;
}

// Builds a 0/255 comparison mask, so the count is the number of pixels carrying exactly that
// label.
int countLabel(const cv::Mat& mask, uint8_t label) { return cv::countNonZero(mask == label); }

// Both the sure and the probable foreground labels count as foreground.
bool isForeground(uint8_t label) { return label == cv::GC_FGD || label == cv::GC_PR_FGD; }

// Mismatched pixels over subject pixels (the reference's foreground side).
double areaMismatch(const cv::Mat& ours, const cv::Mat& reference) {
    // The denominator is the reference's foreground count. 10 mismatches over 2000 subject pixels
    // give 0.005. With no subject pixels, any mismatch counts as 1 and none as 0, which avoids
    // dividing by zero.
    int mismatched = 0, subject = 0;
    for (int y = 0; y < ours.rows; y++)
        for (int x = 0; x < ours.cols; x++) {
            const bool a = isForeground(ours.at<uint8_t>(y, x)), b = isForeground(reference.at<uint8_t>(y, x));
            mismatched += a != b;
            subject += b;
        }
    return subject ? static_cast<double>(mismatched) / subject : (mismatched ? 1.0 : 0.0);
}

// Our models divide by the sample count and by the determinant (OpenCV 3.3's
// form); OpenCV 4.6 multiplies by their reciprocals. The models therefore
// agree to rounding, not to the last bit: relative 1e-9 on each value.
void expectModelsClose(const cv::Mat& ours, const cv::Mat& reference) {
    // The tolerance is relative for values above 1 and absolute 1e-9 below. A mean of 200 may
    // differ by 2e-7, a weight of 0.3 only by 1e-9. Only row 0 is read, which matches the
    // single-row model layout.
    ASSERT_EQ(ours.size(), reference.size());
    ASSERT_EQ(ours.type(), reference.type());
    for (int i = 0; i < ours.cols; i++) {
        const double a = ours.at<double>(0, i), b = reference.at<double>(0, i);
        EXPECT_NEAR(a, b, 1e-9 * std::max(1.0, std::fabs(b))) << "model value " << i;
    }
}

// The mask and both model matrices as one run leaves them, so they can be fed into a later run in
// mask or evaluate mode.
struct Outcome {
    cv::Mat mask, bgd, fgd;
};

// cv::Mat copies share their data, so the matrices in `in` may be written in place. A caller that
// needs its input intact passes copyOf.
Outcome runOurs(const cv::Mat& img, cv::Rect rect, int iterations, int mode = cv::GC_INIT_WITH_RECT, Outcome in = {}) {
    cv::theRNG().state = kRngState;
    grabCutLocal(img, in.mask, rect, in.bgd, in.fgd, iterations, mode);
    return in;
}

// The RNG state is reset here too, so both implementations start k-means from the same state.
Outcome runReference(const cv::Mat& img, cv::Rect rect, int iterations, int mode = cv::GC_INIT_WITH_RECT,
                     Outcome in = {}) {
    cv::theRNG().state = kRngState;
    cv::grabCut(img, in.mask, rect, in.bgd, in.fgd, iterations, mode);
    return in;
}

// Clones all three matrices, so that two runs fed from the same starting point cannot see each
// other's writes.
Outcome copyOf(const Outcome& r) { return Outcome{r.mask.clone(), r.bgd.clone(), r.fgd.clone()}; }

}   // namespace

// ---- rectangle mode ------------------------------------------------------------------

TEST(GrabCut, RectangleModeWithNoIterationSetsTheMaskAndLearnsTheModels) {
    const cv::Mat img = noiseImage(60, 40, 1);
    const cv::Rect rect(10, 5, 30, 20);
    // Zero iterations: the mask is initialised from the rectangle and the models are learned, but
    // no cut is made.
    const Outcome ours = runOurs(img, rect, 0);
    ASSERT_EQ(ours.mask.size(), img.size());
    ASSERT_EQ(ours.mask.type(), CV_8UC1);
    for (int y = 0; y < img.rows; y++)
        for (int x = 0; x < img.cols; x++)
            ASSERT_EQ(ours.mask.at<uint8_t>(y, x), rect.contains(cv::Point(x, y)) ? cv::GC_PR_FGD : cv::GC_BGD)
                << x << "," << y;
    // Each model is 65 doubles: 5 weights, then 5 means of 3 values from index 5, then 5
    // covariances of 9 values from index 20. That is 13 per component, as the refusal text says.
    for (const cv::Mat* model : {&ours.bgd, &ours.fgd}) {
        ASSERT_EQ(model->rows, 1);
        ASSERT_EQ(model->cols, 65);
        ASSERT_EQ(model->type(), CV_64FC1);
        double weights = 0;
        for (int k = 0; k < 5; k++) weights += model->at<double>(0, k);
        EXPECT_NEAR(weights, 1.0, 1e-12);
    }
    const Outcome reference = runReference(img, rect, 0);
    EXPECT_EQ(cv::countNonZero(ours.mask != reference.mask), 0);
    expectModelsClose(ours.bgd, reference.bgd);
    expectModelsClose(ours.fgd, reference.fgd);
}

TEST(GrabCut, PreviousModelContentsDoNotMatterInRectangleMode) {
    const cv::Mat img = noiseImage(40, 30, 2);
    const cv::Rect rect(5, 5, 25, 18);
    // Models and mask left over from another photo.
    Outcome dirty = runOurs(noiseImage(70, 20, 12), cv::Rect(3, 3, 30, 10), 1);
    const Outcome a = runOurs(img, rect, 2, cv::GC_INIT_WITH_RECT, dirty);
    const Outcome b = runOurs(img, rect, 2);
    // Rectangle mode rebuilds the mask and both models, so the runs agree to the bit.
    EXPECT_EQ(cv::countNonZero(a.mask != b.mask), 0);
    EXPECT_EQ(cv::countNonZero(a.bgd != b.bgd), 0);
    EXPECT_EQ(cv::countNonZero(a.fgd != b.fgd), 0);
}

// The clipping rule: a negative corner moves to 0 keeping its size, so (-5, -7, 20, 15) becomes
// (0, 0, 20, 15). Then the size is cut to the image, so (30, 20, 100, 100) on 50×40 becomes (30,
// 20, 20, 20).
TEST(GrabCut, RectangleIsClipped) {
    struct Case {
        const char* name;
        cv::Rect given, expected;
    };
    const Case kCases[] = {
        {"inside", {3, 4, 10, 8}, {3, 4, 10, 8}},
        {"beyond the right and bottom", {30, 20, 100, 100}, {30, 20, 20, 20}},
        {"negative corner moves without shrinking", {-5, -7, 20, 15}, {0, 0, 20, 15}},
        {"negative corner, then clipped", {-5, -7, 60, 60}, {0, 0, 50, 40}},
        {"whole image", {0, 0, 50, 40}, {0, 0, 50, 40}},
    };
    const cv::Mat img = noiseImage(50, 40, 3);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Outcome ours = runOurs(img, c.given, 0);
        int outside = 0, inside = 0;
        for (int y = 0; y < img.rows; y++)
            for (int x = 0; x < img.cols; x++) {
                // Pixels the expected rectangle leaves outside must be sure background, and those
                // inside probable foreground. The two kinds of error are counted apart.
                const uint8_t expected = c.expected.contains(cv::Point(x, y)) ? cv::GC_PR_FGD : cv::GC_BGD;
                (expected == cv::GC_BGD ? outside : inside) += ours.mask.at<uint8_t>(y, x) != expected;
            }
        EXPECT_EQ(outside, 0);
        EXPECT_EQ(inside, 0);
    }
}

TEST(GrabCut, ClippedRectangleWithNegativeSizeIsRefusedByTheRegionCheck) {
    const cv::Mat img = noiseImage(50, 40, 4);
    // After clipping, (60, 5, 10, 10) gets width 50 - 60 = -10 and (5, 45, 10, 10) height 40 - 45
    // = -5. The third is negative as given. Ours and the reference must both refuse these with the
    // same assertion text.
    for (const cv::Rect rect : {cv::Rect(60, 5, 10, 10), cv::Rect(5, 45, 10, 10), cv::Rect(5, 5, -3, 10)}) {
        SCOPED_TRACE(testing::Message() << rect);
        const Raised ours = capture([&] { runOurs(img, rect, 1); });
        const Raised reference = capture([&] { runReference(img, rect, 1); });
        EXPECT_TRUE(ours.raised);
        EXPECT_TRUE(reference.raised);
        EXPECT_EQ(ours.code, cv::Error::StsAssert);
        EXPECT_EQ(ours.code, reference.code);
        EXPECT_EQ(ours.text, reference.text);
    }
}

// ---- labels -----------------------------------------------------------------------------

TEST(GrabCut, SureLabelsNeverChange) {
    const cv::Mat img = noiseImage(64, 48, 5);
    cv::Mat mask(img.size(), CV_8UC1);
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> label(0, 3);
    for (int y = 0; y < mask.rows; y++)
        for (int x = 0; x < mask.cols; x++) mask.at<uint8_t>(y, x) = static_cast<uint8_t>(label(rng));
    for (int iterations : {1, 2, 3}) {
        SCOPED_TRACE(iterations);
        Outcome in;
        in.mask = mask.clone();
        const Outcome out = runOurs(img, cv::Rect(), iterations, cv::GC_INIT_WITH_MASK, in);
        for (int y = 0; y < mask.rows; y++)
            for (int x = 0; x < mask.cols; x++) {
                const uint8_t before = mask.at<uint8_t>(y, x), after = out.mask.at<uint8_t>(y, x);
                // Sure labels must come through untouched. Everything else must end as one of the
                // two probable labels.
                if (before == cv::GC_BGD || before == cv::GC_FGD)
                    ASSERT_EQ(after, before) << x << "," << y;
                else
                    ASSERT_TRUE(after == cv::GC_PR_BGD || after == cv::GC_PR_FGD) << x << "," << y;
            }
    }
}

TEST(GrabCut, EveryUndecidedPixelIsProbableAfterEachIteration) {
    const cv::Mat img = noiseImage(50, 50, 6);
    for (int iterations : {1, 2}) {
        const Outcome out = runOurs(img, cv::Rect(8, 8, 30, 30), iterations);
        // Rectangle mode never creates sure foreground. The 30×30 box holds only probable labels,
        // and the 1600 pixels outside stay sure background.
        EXPECT_EQ(countLabel(out.mask, cv::GC_FGD), 0);
        EXPECT_EQ(countLabel(out.mask, cv::GC_PR_BGD) + countLabel(out.mask, cv::GC_PR_FGD), 30 * 30);
        EXPECT_EQ(countLabel(out.mask, cv::GC_BGD), 50 * 50 - 30 * 30);
    }
}

// ---- refusals -----------------------------------------------------------------------------

TEST(GrabCut, CheckMaskTexts) {
    const cv::Mat img = noiseImage(20, 10, 7);
    cv::Mat value4(10, 20, CV_8UC1, cv::Scalar(cv::GC_PR_FGD));
    // The bad value sits in the very last pixel, so the check must scan the whole mask.
    value4.at<uint8_t>(9, 19) = 4;
    cv::Mat value200(10, 20, CV_8UC1, cv::Scalar(cv::GC_BGD));
    value200.at<uint8_t>(3, 2) = 200;
    struct Case {
        const char* name;
        cv::Mat mask;
        const char* text;
    };
    const Case kCases[] = {
        {"empty", cv::Mat(), "mask is empty"},
        {"three channels", cv::Mat(10, 20, CV_8UC3, cv::Scalar(0)), "mask must have CV_8UC1 type"},
        {"32-bit", cv::Mat(10, 20, CV_32SC1, cv::Scalar(0)), "mask must have CV_8UC1 type"},
        {"type before size", cv::Mat(3, 3, CV_16UC1, cv::Scalar(0)), "mask must have CV_8UC1 type"},
        {"too few columns", cv::Mat(10, 19, CV_8UC1, cv::Scalar(0)), "mask must have as many rows and cols as img"},
        {"too many rows", cv::Mat(11, 20, CV_8UC1, cv::Scalar(0)), "mask must have as many rows and cols as img"},
        {"transposed", cv::Mat(20, 10, CV_8UC1, cv::Scalar(0)), "mask must have as many rows and cols as img"},
        {"value 4 in the last pixel", value4,
         "mask element value must be equal GC_BGD or GC_FGD or GC_PR_BGD or GC_PR_FGD"},
        {"value 200", value200, "mask element value must be equal GC_BGD or GC_FGD or GC_PR_BGD or GC_PR_FGD"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Raised direct = capture([&] { Corvane::checkMask(img, c.mask); });
        EXPECT_TRUE(direct.raised);
        EXPECT_EQ(direct.code, cv::Error::StsBadArg);
        EXPECT_EQ(direct.text, c.text);
        EXPECT_EQ(direct.func, "checkMask");
        EXPECT_EQ(direct.file, "Corvane/grabcut");
        // Mask mode checks it before anything else; so does evaluate mode,
        // but only when at least one iteration is asked for.
        for (int iterations : {0, 2}) {
            Outcome in;
            in.mask = c.mask.clone();
            // Mask mode refuses even with zero iterations.
            const Raised byMaskMode = capture([&] { runOurs(img, cv::Rect(), iterations, cv::GC_INIT_WITH_MASK, in); });
            EXPECT_TRUE(byMaskMode.raised);
            EXPECT_EQ(byMaskMode.text, c.text);
        }
        Outcome eval;
        eval.mask = c.mask.clone();
        // Evaluate mode does not look at the mask when no iteration is asked for.
        EXPECT_FALSE(capture([&] { runOurs(img, cv::Rect(), 0, cv::GC_EVAL, eval); }).raised);
        const Raised byEval = capture([&] { runOurs(img, cv::Rect(), 1, cv::GC_EVAL, eval); });
        EXPECT_TRUE(byEval.raised);
        EXPECT_EQ(byEval.text, c.text);
        // A mode beyond the three is checked like evaluate mode.
        const Raised byOtherMode = capture([&] { runOurs(img, cv::Rect(), 1, 3, eval); });
        EXPECT_TRUE(byOtherMode.raised);
        EXPECT_EQ(byOtherMode.text, c.text);
    }
    cv::Mat good(10, 20, CV_8UC1, cv::Scalar(cv::GC_PR_BGD));
    EXPECT_FALSE(capture([&] { Corvane::checkMask(img, good); }).raised);
}

TEST(GrabCut, ImageAndModelRefusals) {
    const cv::Mat img = noiseImage(20, 10, 8);
    struct Case {
        const char* name;
        std::function<void()> call;
        int code;
        const char* text;
        const char* func;
    };
    const Case kCases[] = {
        {"empty image",
         [] {
             cv::Mat mask, bgd, fgd;
             grabCutLocal(cv::Mat(), mask, cv::Rect(0, 0, 1, 1), bgd, fgd, 1, cv::GC_INIT_WITH_RECT);
         },
         cv::Error::StsBadArg, "image is empty", "grabCutLocal"},
        {"grey image",
         [] {
             cv::Mat mask, bgd, fgd;
             // Mode 0 is rectangle mode, so the image checks run before any rectangle handling.
             grabCutLocal(cv::Mat(5, 5, CV_8UC1, cv::Scalar(0)), mask, cv::Rect(0, 0, 1, 1), bgd, fgd, 1, 0);
         },
         cv::Error::StsBadArg, "image must have CV_8UC3 type", "grabCutLocal"},
        {"four channels",
         [] {
             cv::Mat mask, bgd, fgd;
             grabCutLocal(cv::Mat(5, 5, CV_8UC4, cv::Scalar(0)), mask, cv::Rect(0, 0, 1, 1), bgd, fgd, 1, 0);
         },
         cv::Error::StsBadArg, "image must have CV_8UC3 type", "grabCutLocal"},
        {"model of 64 columns",
         [&] {
             cv::Mat mask, bgd(1, 64, CV_64FC1, cv::Scalar(0)), fgd;
             // 64 is not 13 × 5, so the model is refused by its shape alone, before its contents
             // are read.
             grabCutLocal(img, mask, cv::Rect(2, 2, 5, 5), bgd, fgd, 1, 0);
         },
         cv::Error::StsBadArg, "_model must have CV_64FC1 type, rows == 1 and cols == 13*componentsCount", "GMM"},
        {"model of floats",
         [&] {
             cv::Mat mask, bgd, fgd(1, 65, CV_32FC1, cv::Scalar(0));
             grabCutLocal(img, mask, cv::Rect(2, 2, 5, 5), bgd, fgd, 1, 0);
         },
         cv::Error::StsBadArg, "_model must have CV_64FC1 type, rows == 1 and cols == 13*componentsCount", "GMM"},
        {"model as a column",
         [&] {
             cv::Mat mask, bgd(65, 1, CV_64FC1, cv::Scalar(0)), fgd;
             grabCutLocal(img, mask, cv::Rect(2, 2, 5, 5), bgd, fgd, 1, 0);
         },
         cv::Error::StsBadArg, "_model must have CV_64FC1 type, rows == 1 and cols == 13*componentsCount", "GMM"},
        {"singular covariance with a weight",
         [] {
             cv::Mat model(1, 65, CV_64FC1, cv::Scalar(0));
             // Index 2 is component 2's weight. A non-zero weight makes the covariance be
             // inverted, and an all-zero covariance has determinant 0, which fails the epsilon
             // check.
             model.at<double>(0, 2) = 1.0;   // component 2 weighted, its covariance all zero
             Corvane::GMM gmm(model);
         },
         cv::Error::StsAssert, "dtrm > std::numeric_limits<double>::epsilon()", "calcInverseCovAndDeterm"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Raised r = capture(c.call);
        EXPECT_TRUE(r.raised);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.func, c.func);
        EXPECT_EQ(r.file, "Corvane/grabcut");
    }
}

// ---- the mixture -----------------------------------------------------------------------

TEST(GrabCut, MixtureOfAKnownModel) {
    cv::Mat model;
    // An empty matrix is allocated as 1×65 zeros. With all weights 0 the mixture density is 0, and
    // the best component falls back to 0.
    Corvane::GMM gmm(model);
    ASSERT_EQ(model.cols, 65);
    EXPECT_EQ(cv::countNonZero(model), 0);
    EXPECT_EQ(gmm(cv::Vec3d(1, 2, 3)), 0.0);   // every weight 0
    EXPECT_EQ(gmm.whichComponent(cv::Vec3d(1, 2, 3)), 0);
    // Component 1: three samples around (10, 20, 30); component 3: one colour.
    gmm.clearAccumulators();
    gmm.accumulateSample(1, cv::Vec3d(10, 20, 30));
    gmm.accumulateSample(1, cv::Vec3d(12, 20, 31));
    gmm.accumulateSample(1, cv::Vec3d(10, 23, 29));
    gmm.accumulateSample(1, cv::Vec3d(8, 21, 30));
    gmm.accumulateSample(3, cv::Vec3d(200, 100, 50));
    EXPECT_EQ(gmm.totalCount(), 5);
    gmm.finishLearning();
    EXPECT_EQ(gmm.weight(0), 0.0);
    EXPECT_EQ(gmm.weight(1), 0.8);
    EXPECT_EQ(gmm.weight(3), 0.2);
    // Component 1's mean is (40/4, 84/4, 120/4) = (10, 21, 30).
    EXPECT_EQ(gmm.meanOf(1)[0], 10.0);
    EXPECT_EQ(gmm.meanOf(1)[1], 21.0);
    EXPECT_EQ(gmm.meanOf(1)[2], 30.0);
    // A single colour has a zero covariance: 0.01 is added to its diagonal.
    const double* c3 = gmm.covarianceOf(3);
    // The covariance is stored as a row-major 3×3, so indices 0, 4 and 8 are the diagonal. Its
    // determinant is 0.01³ = 1e-6.
    EXPECT_EQ(c3[0], 0.01);
    EXPECT_EQ(c3[4], 0.01);
    EXPECT_EQ(c3[8], 0.01);
    EXPECT_EQ(c3[1], 0.0);
    EXPECT_NEAR(gmm.covarianceDeterminant(3), 1e-6, 1e-18);
    // The model matrix holds what the view learned.
    EXPECT_EQ(model.at<double>(0, 1), 0.8);
    // Component 3's mean begins at 5 + 3·3 = 14, and its covariance at 20 + 9·3 = 47.
    EXPECT_EQ(model.at<double>(0, 5 + 3 * 3), 200.0);
    EXPECT_EQ(model.at<double>(0, 20 + 9 * 3), 0.01);
    // Density at the mean: 1 / sqrt(det), no 2 pi factor.
    EXPECT_DOUBLE_EQ(gmm(3, cv::Vec3d(200, 100, 50)), 1.0 / std::sqrt(gmm.covarianceDeterminant(3)));
    EXPECT_EQ(gmm.whichComponent(cv::Vec3d(200, 100, 50)), 3);
    EXPECT_EQ(gmm.whichComponent(cv::Vec3d(11, 21, 30)), 1);
    // Far from every component both densities underflow: component 0.
    EXPECT_EQ(gmm.whichComponent(cv::Vec3d(255, 255, 255)), 0);
    // The mixture is the weight-scaled sum of the component densities.
    EXPECT_DOUBLE_EQ(gmm(cv::Vec3d(200, 100, 50)),
                     0.2 * gmm(3, cv::Vec3d(200, 100, 50)) + 0.8 * gmm(1, cv::Vec3d(200, 100, 50)));
    // A second view of the same matrix sees the same model.
    Corvane::GMM again(model);
    // The model lives in the matrix, so a second GMM over it computes the same densities.
    EXPECT_EQ(again(1, cv::Vec3d(11, 21, 30)), gmm(1, cv::Vec3d(11, 21, 30)));
}

// ---- the uniform image --------------------------------------------------------------------

TEST(GrabCut, UniformImageHasBetaZeroAndFullNeighbourWeights) {
    const cv::Mat img(12, 9, CV_8UC3, cv::Scalar(40, 90, 200));
    // Every neighbour difference is 0, and a zero sum gives a beta of 0 instead of a division by
    // zero.
    EXPECT_EQ(Corvane::calcBeta(img), 0.0);
    cv::Mat l, ul, u, ur;
    // With beta 0 the exponential is 1, so each weight is the full gamma of 50. Diagonal pairs get
    // 50 over a square root of two, to the precision the expected constant pins. Pairs with no
    // neighbour on that side, at the border, get 0.
    Corvane::calcNWeights(img, l, ul, u, ur, 0.0, 50.0);
    for (int y = 0; y < img.rows; y++)
        for (int x = 0; x < img.cols; x++) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            EXPECT_EQ(l.at<double>(y, x), x > 0 ? 50.0 : 0.0);
            EXPECT_EQ(u.at<double>(y, x), y > 0 ? 50.0 : 0.0);
            // Only the first column lacks an up-left neighbour, and only the last column lacks an
            // up-right one.
            EXPECT_EQ(ul.at<double>(y, x), x > 0 && y > 0 ? 35.35533966440824 : 0.0);
            EXPECT_EQ(ur.at<double>(y, x), x < img.cols - 1 && y > 0 ? 35.35533966440824 : 0.0);
        }
    // The segmentation runs, and agrees with the reference.
    const Outcome ours = runOurs(img, cv::Rect(2, 3, 5, 6), 2);
    const Outcome reference = runReference(img, cv::Rect(2, 3, 5, 6), 2);
    EXPECT_EQ(cv::countNonZero(ours.mask != reference.mask), 0);
}

TEST(GrabCut, BetaOfATwoColourImage) {
    // Columns alternate between two colours 3 apart in every channel: every
    // neighbour pair of another column differs by 27, vertical pairs by 0.
    cv::Mat img(4, 5, CV_8UC3);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 5; x++) img.at<cv::Vec3b>(y, x) = x % 2 ? cv::Vec3b(13, 13, 13) : cv::Vec3b(10, 10, 10);
    // On 5×4 there are 16 left pairs, 15 up pairs, and 12 pairs for each diagonal: 55.
    const int pairs = 4 * 5 * 4 - 3 * 5 - 3 * 4 + 2;   // 55
    // Every left pair and every diagonal pair joins two columns of different colour, and each of
    // those squared distances is 3² × 3 = 27. In total 1080 over 40 pairs, so beta = 55 / 2160.
    const int differing = 4 * 4 + 2 * (3 * 4);         // left pairs, and both diagonals: 40
    const double s = 27.0 * differing;
    EXPECT_EQ(Corvane::calcBeta(img), 1.0 / (2 * s / pairs));
}

// ---- fallback samples ----------------------------------------------------------------------

TEST(GrabCut, WholeImageRectangleUsesTheCornerSamples) {
    // Four corner colours 2 pixels in from each side, the rest grey. The
    // reference refuses such a rectangle; ours adds four samples instead.
    cv::Mat img(30, 40, CV_8UC3, cv::Scalar(128, 128, 128));
    // Samples are read 2 pixels in from each side, in the order top-left, top-right, bottom-right,
    // bottom-left. The expected means follow that order.
    img.at<cv::Vec3b>(2, 2) = cv::Vec3b(255, 0, 0);
    img.at<cv::Vec3b>(2, 38) = cv::Vec3b(0, 255, 0);
    img.at<cv::Vec3b>(28, 38) = cv::Vec3b(0, 0, 255);
    img.at<cv::Vec3b>(28, 2) = cv::Vec3b(255, 255, 0);
    const cv::Rect whole(0, 0, 40, 30);
    // A whole-image rectangle leaves no background pixel, and the reference asserts on the empty
    // sample set.
    const Raised reference = capture([&] { runReference(img, whole, 0); });
    EXPECT_TRUE(reference.raised);
    EXPECT_EQ(reference.text, "!bgdSamples.empty() && !fgdSamples.empty()");

    const Outcome ours = runOurs(img, whole, 0);
    // Fewer than 5 samples: one component for each distinct colour, in order.
    const double expectedMeans[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
    // Four distinct samples give four components of weight 1/4, each mean one colour, and each
    // covariance 0.01 on the diagonal. The fifth component keeps weight 0.
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(ours.bgd.at<double>(0, k), 0.25) << k;
        for (int c = 0; c < 3; c++) EXPECT_EQ(ours.bgd.at<double>(0, 5 + 3 * k + c), expectedMeans[k][c]) << k;
        EXPECT_EQ(ours.bgd.at<double>(0, 20 + 9 * k), 0.01) << k;
    }
    EXPECT_EQ(ours.bgd.at<double>(0, 4), 0.0);

    // With iterations the segmentation runs to the end: the undecided labels only.
    const Outcome iterated = runOurs(img, whole, 2);
    // All 1200 pixels end probable: the corner-based background model never turns a pixel into a
    // sure label.
    EXPECT_EQ(countLabel(iterated.mask, cv::GC_PR_BGD) + countLabel(iterated.mask, cv::GC_PR_FGD), 30 * 40);
    // The grey that no background sample is near stays foreground.
    EXPECT_EQ(iterated.mask.at<uint8_t>(15, 20), cv::GC_PR_FGD);
}

TEST(GrabCut, RepeatedCornerColoursShareAComponent) {
    const cv::Mat img(20, 20, CV_8UC3, cv::Scalar(7, 8, 9));
    const Outcome ours = runOurs(img, cv::Rect(0, 0, 20, 20), 0);
    // All four corners have the same colour, so one component takes weight 1 and the rest stay 0.
    // Index 5 is that component's first mean channel.
    EXPECT_EQ(ours.bgd.at<double>(0, 0), 1.0);
    for (int k = 1; k < 5; k++) EXPECT_EQ(ours.bgd.at<double>(0, k), 0.0);
    EXPECT_EQ(ours.bgd.at<double>(0, 5), 7.0);
}

TEST(GrabCut, EmptyRectangleUsesTheCentreSamples) {
    cv::Mat img = noiseImage(21, 11, 10);
    img.at<cv::Vec3b>(5, 10) = cv::Vec3b(1, 2, 3);
    img.at<cv::Vec3b>(5, 11) = cv::Vec3b(4, 5, 6);
    img.at<cv::Vec3b>(6, 10) = cv::Vec3b(1, 2, 3);
    // A width of 0 leaves no foreground pixel, which the reference refuses.
    const Raised reference = capture([&] { runReference(img, cv::Rect(3, 3, 0, 4), 0); });
    EXPECT_TRUE(reference.raised);
    // Every pixel becomes sure background. The foreground model is taken from the centre pixel
    // (column 10, row 5) and its right and lower neighbours.
    const Outcome ours = runOurs(img, cv::Rect(3, 3, 0, 4), 0);
    EXPECT_EQ(countLabel(ours.mask, cv::GC_BGD), 21 * 11);
    // Three samples, two distinct colours: weights 2/3 and 1/3.
    EXPECT_EQ(ours.fgd.at<double>(0, 0), 2.0 / 3);
    EXPECT_EQ(ours.fgd.at<double>(0, 1), 1.0 / 3);
    EXPECT_EQ(ours.fgd.at<double>(0, 5), 1.0);
    EXPECT_EQ(ours.fgd.at<double>(0, 8), 4.0);
    // An iteration finds no foreground pixel to learn from and goes on.
    const Outcome iterated = runOurs(img, cv::Rect(3, 3, 0, 4), 1);
    EXPECT_EQ(countLabel(iterated.mask, cv::GC_BGD), 21 * 11);
}

// On 1×1 up to 2×2 images, the inset sample positions do not exist, so the nearest pixel stands
// in. Both fallbacks must run through two iterations without a refusal.
TEST(GrabCut, TinyImagesTakeTheNearestPixelForFallbacks) {
    for (const cv::Size size : {cv::Size(1, 1), cv::Size(2, 1), cv::Size(1, 3), cv::Size(2, 2)}) {
        SCOPED_TRACE(testing::Message() << size);
        const cv::Mat img = noiseImage(size.width, size.height, 11);
        EXPECT_FALSE(capture([&] { runOurs(img, cv::Rect(0, 0, size.width, size.height), 2); }).raised);
        EXPECT_FALSE(capture([&] { runOurs(img, cv::Rect(0, 0, 0, 0), 2); }).raised);
    }
}

// ---- agreement with the reference -----------------------------------------------------------

TEST(GrabCut, SamplePhotosGiveTheReferenceLabels) {
    REQUIRE_TEST_DATA("samples/astronaut.png");
    for (const char* name : {"astronaut.png", "chelsea.png", "coffee.png", "rocket.jpg"}) {
        SCOPED_TRACE(name);
        // Loaded and reduced to at most 500 a side, as in the pipeline.
        const cv::Mat img = loadSample(name);
        ASSERT_FALSE(img.empty());
        ASSERT_LE(std::max(img.cols, img.rows), 500);
        const cv::Rect rect = centreBox(img);
        const Outcome ours = runOurs(img, rect, 2);
        const Outcome reference = runReference(img, rect, 2);
        // Same steps, same k-means seeds: the same labels, pixel for pixel.
        EXPECT_EQ(cv::countNonZero(ours.mask != reference.mask), 0);
        // Both probable labels must occur, so the agreement is over a real split and not a trivial
        // mask.
        EXPECT_GT(countLabel(ours.mask, cv::GC_PR_FGD), 0);
        EXPECT_GT(countLabel(ours.mask, cv::GC_PR_BGD), 0);
        expectModelsClose(ours.bgd, reference.bgd);
        expectModelsClose(ours.fgd, reference.fgd);
    }
}

TEST(GrabCut, SyntheticImagesGiveTheReferenceLabels) {
    // Many colours (long probe chains in the colour table), few colours
    // (most pixels share a model evaluation), and one colour per column.
    cv::Mat stripes(48, 64, CV_8UC3);
    // 4·x and 255 - 3·x stay within a byte for x ≤ 63, so each column has its own colour. The
    // third channel splits the image into two halves.
    for (int y = 0; y < stripes.rows; y++)
        for (int x = 0; x < stripes.cols; x++)
            stripes.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(4 * x), static_cast<uchar>(255 - 3 * x),
                                                    static_cast<uchar>(y < 24 ? 30 : 200));
    cv::Mat twoColours(40, 50, CV_8UC3, cv::Scalar(20, 40, 60));
    twoColours(cv::Rect(15, 10, 20, 20)).setTo(cv::Scalar(200, 180, 20));
    struct Case {
        const char* name;
        cv::Mat img;
        cv::Rect rect;
        int iterations;
    };
    const Case kCases[] = {
        {"noise", noiseImage(120, 90, 21), cv::Rect(20, 15, 80, 60), 2},
        {"noise, three iterations", noiseImage(77, 51, 22), cv::Rect(9, 7, 50, 30), 3},
        {"stripes", stripes, cv::Rect(10, 8, 40, 30), 2},
        {"two colours", twoColours, cv::Rect(10, 5, 30, 30), 2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Outcome ours = runOurs(c.img, c.rect, c.iterations);
        const Outcome reference = runReference(c.img, c.rect, c.iterations);
        EXPECT_EQ(cv::countNonZero(ours.mask != reference.mask), 0);
        expectModelsClose(ours.bgd, reference.bgd);
        expectModelsClose(ours.fgd, reference.fgd);
    }
}

TEST(GrabCut, SamplePhotosInMaskAndEvaluateModes) {
    REQUIRE_TEST_DATA("samples/chelsea.png");
    const cv::Mat img = loadSample("chelsea.png");
    const cv::Rect rect = centreBox(img);
    // The starting point comes from the reference, so both implementations continue from the same
    // mask and models.
    const Outcome start = runReference(img, rect, 1);
    // Mask mode from a mask with sure labels painted in.
    Outcome seeded = copyOf(start);
    // A 20×20 sure-foreground square at the centre and a 6-row sure-background band at the top.
    seeded.mask(cv::Rect(img.cols / 2 - 10, img.rows / 2 - 10, 20, 20)).setTo(cv::Scalar(cv::GC_FGD));
    seeded.mask(cv::Rect(0, 0, img.cols, 6)).setTo(cv::Scalar(cv::GC_BGD));
    const Outcome oursMask = runOurs(img, rect, 1, cv::GC_INIT_WITH_MASK, copyOf(seeded));
    const Outcome refMask = runReference(img, rect, 1, cv::GC_INIT_WITH_MASK, copyOf(seeded));
    EXPECT_EQ(cv::countNonZero(oursMask.mask != refMask.mask), 0);
    // Evaluate mode continues from the reference's own models.
    const Outcome oursEval = runOurs(img, rect, 1, cv::GC_EVAL, copyOf(start));
    const Outcome refEval = runReference(img, rect, 1, cv::GC_EVAL, copyOf(start));
    EXPECT_EQ(cv::countNonZero(oursEval.mask != refEval.mask), 0);
    expectModelsClose(oursEval.bgd, refEval.bgd);
}

TEST(GrabCut, SamplePhotosWithMoreIterationsAgreeByArea) {
    // Over more iterations the last-bit differences of the models (ours
    // divides, OpenCV 4.6 multiplies by reciprocals) could reach a label, so
    // this compares by area: mismatched pixels / subject pixels below 0.5 %.
    REQUIRE_TEST_DATA("samples/coffee.png");
    for (const char* name : {"coffee.png", "rocket.jpg"}) {
        SCOPED_TRACE(name);
        const cv::Mat img = loadSample(name);
        const cv::Rect rect = centreBox(img);
        const Outcome ours = runOurs(img, rect, 5);
        const Outcome reference = runReference(img, rect, 5);
        // Below 0.5 %, for example fewer than 100 mismatches over 20000 subject pixels.
        EXPECT_LT(areaMismatch(ours.mask, reference.mask), 0.005);
    }
}

TEST(GrabCut, WholePhotoRectangleRunsWithTheFallback) {
    // The reference refuses a rectangle that leaves no background; our
    // corner samples keep it going. There is no reference to compare with, so
    // this checks that the segmentation completes with undecided labels only.
    REQUIRE_TEST_DATA("samples/astronaut.png");
    const cv::Mat img = loadSample("astronaut.png");
    const cv::Rect whole(0, 0, img.cols, img.rows);
    // The reference refuses this whole-photo rectangle even after one iteration.
    EXPECT_TRUE(capture([&] { runReference(img, whole, 1); }).raised);
    const Outcome ours = runOurs(img, whole, 2);
    // With no reference to compare against, the check is only that every pixel ends with a
    // probable label.
    EXPECT_EQ(countLabel(ours.mask, cv::GC_PR_BGD) + countLabel(ours.mask, cv::GC_PR_FGD), img.cols * img.rows);
}

TEST(GrabCut, SamplePhotoLabelsArePinned) {
    // Labels of longer runs, mask mode and the fallback, where OpenCV is no
    // exact reference: pixelHash of the label matrices as the straightforward
    // per-pixel loops gave them, so that no faster arrangement moves a label.
    // A mismatch prints the new hash; tests/ref/README.md says when to take it.
    REQUIRE_TEST_DATA("samples/astronaut.png");
    struct Case {
        const char* photo;
        int iterations;
        bool wholeRect;     // the whole photo: no background, the corner samples
        bool seeded;        // mask mode from the box with sure labels painted in
        const char* hash;   // pixelHash of the labels
    };
    const Case kCases[] = {
        {"astronaut.png", 2, false, false, "f6c1cd1a5dcb6b45"}, {"chelsea.png", 5, false, false, "1f4132d834029b94"},
        {"coffee.png", 3, false, true, "40f64cf11d738def"},     {"rocket.jpg", 5, false, false, "c0777a5d5c841f69"},
        {"astronaut.png", 2, true, false, "3ccd94e0aac7eead"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.photo << " " << c.iterations << (c.wholeRect ? " whole" : "")
                                        << (c.seeded ? " seeded" : ""));
        const cv::Mat img = loadSample(c.photo);
        const cv::Rect rect = c.wholeRect ? cv::Rect(0, 0, img.cols, img.rows) : centreBox(img);
        Outcome out;
        if (c.seeded) {
            // The seeded case starts from our own zero-iteration mask, not the reference's, before
            // the sure labels are painted in.
            Outcome seeded = runOurs(img, rect, 0);
            seeded.mask(cv::Rect(img.cols / 2 - 10, img.rows / 2 - 10, 20, 20)).setTo(cv::Scalar(cv::GC_FGD));
            seeded.mask(cv::Rect(0, 0, img.cols, 6)).setTo(cv::Scalar(cv::GC_BGD));
            out = runOurs(img, rect, c.iterations, cv::GC_INIT_WITH_MASK, seeded);
        } else {
            out = runOurs(img, rect, c.iterations);
        }
        // The hash covers the whole label matrix, so a single moved label changes it.
        EXPECT_EQ(pixelHashHex(out.mask), c.hash);
    }
}
