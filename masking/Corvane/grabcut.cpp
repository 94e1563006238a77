// SPDX-License-Identifier: GPL-3.0-or-later
// GrabCut segmentation: colour models, neighbour weights, and the
// iterations of component assignment, learning, graph building and cut.
#include "masking/Corvane/grabcut.h"

#include "masking/Corvane/grid_cut_graph.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr const char* kSourcePath = "Corvane/grabcut";
constexpr int kComponents = Corvane::GMM::componentsCount;
constexpr int kModelSize = 13 * kComponents;   // 5 weights, 15 mean values, 45 covariance values
constexpr double kGamma = 50;
constexpr double kLambda = 9 * kGamma;
constexpr double kSingularFix = 0.01;

[[noreturn]] void raiseError(int code, const char* text, const char* operation, int line) {
    cv::error(code, text, operation, kSourcePath, line);
}

// The squared colour difference of two pixels: an integer of at most
// 3 x 255^2, which the same sum in doubles gives exactly.
inline int squaredDistance(const uint8_t* a, const uint8_t* b) {
    const int d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
    return d0 * d0 + d1 * d1 + d2 * d2;
}

inline cv::Vec3d colorAt(const uint8_t* p) { return cv::Vec3d(p[0], p[1], p[2]); }

inline bool isBackgroundSide(uint8_t label) { return label == cv::GC_BGD || label == cv::GC_PR_BGD; }
inline bool isUndecided(uint8_t label) { return label == cv::GC_PR_BGD || label == cv::GC_PR_FGD; }

double determinant3(const double* c) {
    return c[0] * (c[4] * c[8] - c[5] * c[7]) - c[1] * (c[3] * c[8] - c[5] * c[6]) + c[2] * (c[3] * c[7] - c[4] * c[6]);
}

}   // namespace

namespace Corvane {

// ---- GMM -------------------------------------------------------------------

GMM::GMM(cv::Mat& _model) {
    if (_model.empty()) {
        _model.create(1, kModelSize, CV_64FC1);
        _model.setTo(cv::Scalar(0));
    } else if (_model.type() != CV_64FC1 || _model.rows != 1 || _model.cols != kModelSize) {
        raiseError(cv::Error::StsBadArg, "_model must have CV_64FC1 type, rows == 1 and cols == 13*componentsCount",
                   "GMM", __LINE__);
    }
    model = _model;
    coefs = model.ptr<double>(0);
    mean = coefs + kComponents;
    cov = mean + 3 * kComponents;
    for (int ci = 0; ci < kComponents; ci++)
        if (coefs[ci] > 0) calcInverseCovAndDeterm(ci);
    totalSampleCount = 0;
}

inline double GMM::density(int ci, const cv::Vec3d& color) const {
    if (!(coefs[ci] > 0)) return 0;
    if (!(covDeterms[ci] > std::numeric_limits<double>::epsilon()))
        raiseError(cv::Error::StsAssert, "covDeterms[ci] > std::numeric_limits<double>::epsilon()", "operator()",
                   __LINE__);
    const double* m = mean + 3 * ci;
    const double d0 = color[0] - m[0], d1 = color[1] - m[1], d2 = color[2] - m[2];
    const double(&ic)[3][3] = inverseCovs[ci];
    // d^T inv d, summed column by column of inv.
    const double mult = d0 * (d0 * ic[0][0] + d1 * ic[1][0] + d2 * ic[2][0]) +
                        d1 * (d0 * ic[0][1] + d1 * ic[1][1] + d2 * ic[2][1]) +
                        d2 * (d0 * ic[0][2] + d1 * ic[1][2] + d2 * ic[2][2]);
    return invSqrtDeterms[ci] * std::exp(-0.5 * mult);
}

double GMM::operator()(int ci, const cv::Vec3d& color) const { return density(ci, color); }

double GMM::operator()(const cv::Vec3d& color) const {
    double res = 0;
    for (int ci = 0; ci < kComponents; ci++) res += coefs[ci] * density(ci, color);
    return res;
}

double GMM::likelihoodAndComponent(const cv::Vec3d& color, int* component) const {
    double res = 0;
    int best = 0;
    double bestDensity = 0;
    for (int ci = 0; ci < kComponents; ci++) {
        const double p = density(ci, color);
        res += coefs[ci] * p;
        if (p > bestDensity) {
            best = ci;
            bestDensity = p;
        }
    }
    *component = best;
    return res;
}

int GMM::whichComponent(const cv::Vec3d& color) const {
    int best = 0;
    double bestDensity = 0;
    for (int ci = 0; ci < kComponents; ci++) {
        const double p = density(ci, color);
        if (p > bestDensity) {
            best = ci;
            bestDensity = p;
        }
    }
    return best;
}

void GMM::calcInverseCovAndDeterm(int ci) {
    if (!(coefs[ci] > 0)) return;
    const double* c = cov + 9 * ci;
    const double dtrm = covDeterms[ci] = determinant3(c);
    if (!(dtrm > std::numeric_limits<double>::epsilon()))
        raiseError(cv::Error::StsAssert, "dtrm > std::numeric_limits<double>::epsilon()", "calcInverseCovAndDeterm",
                   __LINE__);
    invSqrtDeterms[ci] = 1.0 / std::sqrt(dtrm);
    // The adjugate divided by the determinant.
    double(&ic)[3][3] = inverseCovs[ci];
    ic[0][0] = (c[4] * c[8] - c[5] * c[7]) / dtrm;
    ic[1][0] = -(c[3] * c[8] - c[5] * c[6]) / dtrm;
    ic[2][0] = (c[3] * c[7] - c[4] * c[6]) / dtrm;
    ic[0][1] = -(c[1] * c[8] - c[2] * c[7]) / dtrm;
    ic[1][1] = (c[0] * c[8] - c[2] * c[6]) / dtrm;
    ic[2][1] = -(c[0] * c[7] - c[1] * c[6]) / dtrm;
    ic[0][2] = (c[1] * c[5] - c[2] * c[4]) / dtrm;
    ic[1][2] = -(c[0] * c[5] - c[2] * c[3]) / dtrm;
    ic[2][2] = (c[0] * c[4] - c[1] * c[3]) / dtrm;
}

void GMM::clearAccumulators() {
    for (int ci = 0; ci < kComponents; ci++) {
        for (int r = 0; r < 3; r++) {
            sums[ci][r] = 0;
            for (int c = 0; c < 3; c++) prods[ci][r][c] = 0;
        }
        sampleCounts[ci] = 0;
    }
    totalSampleCount = 0;
}

void GMM::accumulateSample(int ci, const cv::Vec3d& color) {
    for (int r = 0; r < 3; r++) {
        sums[ci][r] += color[r];
        for (int c = 0; c < 3; c++) prods[ci][r][c] += color[r] * color[c];
    }
    sampleCounts[ci]++;
    totalSampleCount++;
}

void GMM::finishLearning() {
    for (int ci = 0; ci < kComponents; ci++) {
        const int n = sampleCounts[ci];
        if (n == 0) {
            coefs[ci] = 0;
            continue;
        }
        coefs[ci] = static_cast<double>(n) / totalSampleCount;
        double* m = mean + 3 * ci;
        for (int r = 0; r < 3; r++) m[r] = sums[ci][r] / n;
        double* c = cov + 9 * ci;
        for (int r = 0; r < 3; r++)
            for (int k = 0; k < 3; k++) c[3 * r + k] = prods[ci][r][k] / n - m[r] * m[k];
        if (determinant3(c) <= std::numeric_limits<double>::epsilon()) {
            // A singular covariance (one colour, or colours on a plane) gets a
            // little white noise so that it can be inverted.
            c[0] += kSingularFix;
            c[4] += kSingularFix;
            c[8] += kSingularFix;
        }
        calcInverseCovAndDeterm(ci);
    }
}

// ---- mask, initial models, neighbour weights --------------------------------

void checkMask(const cv::Mat& img, const cv::Mat& mask) {
    if (mask.empty()) raiseError(cv::Error::StsBadArg, "mask is empty", "checkMask", __LINE__);
    if (mask.type() != CV_8UC1) raiseError(cv::Error::StsBadArg, "mask must have CV_8UC1 type", "checkMask", __LINE__);
    if (mask.cols != img.cols || mask.rows != img.rows)
        raiseError(cv::Error::StsBadArg, "mask must have as many rows and cols as img", "checkMask", __LINE__);
    for (int y = 0; y < mask.rows; y++) {
        const uint8_t* row = mask.ptr<uint8_t>(y);
        for (int x = 0; x < mask.cols; x++)
            if (row[x] > cv::GC_PR_FGD)
                raiseError(cv::Error::StsBadArg,
                           "mask element value must be equal GC_BGD or GC_FGD or GC_PR_BGD or GC_PR_FGD", "checkMask",
                           __LINE__);
    }
}

namespace {

void addSampleAt(std::vector<cv::Vec3f>& samples, const cv::Mat& img, int row, int col) {
    // The fallback positions assume an image of at least 3 pixels a side;
    // smaller images take the nearest pixel inside.
    row = std::clamp(row, 0, img.rows - 1);
    col = std::clamp(col, 0, img.cols - 1);
    const uint8_t* p = img.ptr<uint8_t>(row) + 3 * col;
    samples.emplace_back(p[0], p[1], p[2]);
}

// Cluster labels for one side's samples. cv::kmeans needs at least as many
// samples as clusters; below 5 samples each distinct colour is its own
// cluster, numbered in order of first appearance, which is what k-means would
// converge to, and the segmentation goes on with fewer components.
std::vector<int> clusterSamples(std::vector<cv::Vec3f>& samples) {
    std::vector<int> labels(samples.size());
    if (samples.size() >= static_cast<size_t>(kComponents)) {
        cv::Mat data(static_cast<int>(samples.size()), 3, CV_32FC1, &samples[0][0]);
        cv::Mat labelMat;
        cv::kmeans(data, kComponents, labelMat, cv::TermCriteria(cv::TermCriteria::MAX_ITER, 10, 0.0), 0,
                   cv::KMEANS_PP_CENTERS);
        for (size_t i = 0; i < samples.size(); i++) labels[i] = labelMat.at<int>(static_cast<int>(i));
        return labels;
    }
    std::vector<cv::Vec3f> distinct;
    for (size_t i = 0; i < samples.size(); i++) {
        size_t k = 0;
        while (k < distinct.size() && distinct[k] != samples[i]) k++;
        if (k == distinct.size()) distinct.push_back(samples[i]);
        labels[i] = static_cast<int>(k);
    }
    return labels;
}

void learnFromSamples(GMM& gmm, const std::vector<cv::Vec3f>& samples, const std::vector<int>& labels) {
    gmm.clearAccumulators();
    for (size_t i = 0; i < samples.size(); i++)
        gmm.accumulateSample(labels[i], cv::Vec3d(samples[i][0], samples[i][1], samples[i][2]));
    gmm.finishLearning();
}

}   // namespace

void initGMMs(const cv::Mat& img, const cv::Mat& mask, GMM& bgdGMM, GMM& fgdGMM) {
    std::vector<cv::Vec3f> bgdSamples, fgdSamples;
    for (int y = 0; y < img.rows; y++) {
        const uint8_t* px = img.ptr<uint8_t>(y);
        const uint8_t* lb = mask.ptr<uint8_t>(y);
        for (int x = 0; x < img.cols; x++, px += 3) {
            std::vector<cv::Vec3f>& side = isBackgroundSide(lb[x]) ? bgdSamples : fgdSamples;
            side.emplace_back(px[0], px[1], px[2]);
        }
    }
    const int rows = img.rows, cols = img.cols;
    if (bgdSamples.empty()) {
        const int my = rows < 1150 ? 2 : (rows - 1000) / 50;
        const int mx = cols < 1150 ? 2 : (cols - 1000) / 50;
        addSampleAt(bgdSamples, img, my, mx);
        addSampleAt(bgdSamples, img, my, cols - mx);
        addSampleAt(bgdSamples, img, rows - my, cols - mx);
        addSampleAt(bgdSamples, img, rows - my, mx);
    }
    if (fgdSamples.empty()) {
        addSampleAt(fgdSamples, img, rows / 2, cols / 2);
        addSampleAt(fgdSamples, img, rows / 2, cols / 2 + 1);
        addSampleAt(fgdSamples, img, rows / 2 + 1, cols / 2);
    }
    if (!(!bgdSamples.empty() && !fgdSamples.empty()))
        raiseError(cv::Error::StsAssert, "!bgdSamples.empty() && !fgdSamples.empty()", "initGMMs", __LINE__);

    const std::vector<int> bgdLabels = clusterSamples(bgdSamples);
    const std::vector<int> fgdLabels = clusterSamples(fgdSamples);
    learnFromSamples(bgdGMM, bgdSamples, bgdLabels);
    learnFromSamples(fgdGMM, fgdSamples, fgdLabels);
}

double calcBeta(const cv::Mat& img) {
    // Squared differences of 8-bit colours are integers; their sum stays
    // exact in 64 bits, and so equals the sum in doubles in any order.
    int64_t sum = 0;
    for (int y = 0; y < img.rows; y++) {
        const uint8_t* row = img.ptr<uint8_t>(y);
        const uint8_t* up = y > 0 ? img.ptr<uint8_t>(y - 1) : nullptr;
        for (int x = 0; x < img.cols; x++) {
            const uint8_t* p = row + 3 * x;
            if (x > 0) sum += squaredDistance(p, p - 3);
            if (up) {
                const uint8_t* q = up + 3 * x;
                if (x > 0) sum += squaredDistance(p, q - 3);
                sum += squaredDistance(p, q);
                if (x < img.cols - 1) sum += squaredDistance(p, q + 3);
            }
        }
    }
    const double s = static_cast<double>(sum);
    if (s <= std::numeric_limits<double>::epsilon()) return 0;
    const double pairs = 4.0 * img.cols * img.rows - 3.0 * img.cols - 3.0 * img.rows + 2.0;
    return 1.0 / (2 * s / pairs);
}

void calcNWeights(const cv::Mat& img, cv::Mat& leftW, cv::Mat& upleftW, cv::Mat& upW, cv::Mat& uprightW, double beta,
                  double gamma) {
    // gamma / sqrt(2) with the square root in single precision.
    const double gammaDivSqrt2 = gamma / std::sqrt(2.0f);
    leftW.create(img.rows, img.cols, CV_64FC1);
    upleftW.create(img.rows, img.cols, CV_64FC1);
    upW.create(img.rows, img.cols, CV_64FC1);
    uprightW.create(img.rows, img.cols, CV_64FC1);
    // A squared difference of 8-bit colours is one of 3 x 255^2 + 1 integers,
    // and a photo's neighbours differ by few of them: each exponential is
    // computed once, at its first use, and gives the same bits every time.
    constexpr int kDistances = 3 * 255 * 255 + 1;
    std::vector<double> expOf(kDistances);
    std::vector<uint8_t> known(kDistances, 0);
    auto weight = [&](const uint8_t* p, const uint8_t* q) {
        const int d = squaredDistance(p, q);
        if (!known[d]) {
            expOf[d] = std::exp(-beta * static_cast<double>(d));
            known[d] = 1;
        }
        return expOf[d];
    };
    for (int y = 0; y < img.rows; y++) {
        const uint8_t* row = img.ptr<uint8_t>(y);
        const uint8_t* up = y > 0 ? img.ptr<uint8_t>(y - 1) : nullptr;
        double* l = leftW.ptr<double>(y);
        double* ul = upleftW.ptr<double>(y);
        double* u = upW.ptr<double>(y);
        double* ur = uprightW.ptr<double>(y);
        for (int x = 0; x < img.cols; x++) {
            const uint8_t* p = row + 3 * x;
            l[x] = x > 0 ? gamma * weight(p, p - 3) : 0;
            ul[x] = up && x > 0 ? gammaDivSqrt2 * weight(p, up + 3 * x - 3) : 0;
            u[x] = up ? gamma * weight(p, up + 3 * x) : 0;
            ur[x] = up && x < img.cols - 1 ? gammaDivSqrt2 * weight(p, up + 3 * x + 3) : 0;
        }
    }
}

}   // namespace Corvane

// ---- grabCutLocal ------------------------------------------------------------

namespace {

using Corvane::GMM;

void initMaskWithRect(cv::Mat& mask, cv::Size size, cv::Rect rect) {
    mask.create(size, CV_8UC1);
    mask.setTo(cv::Scalar(cv::GC_BGD));
    rect.x = std::max(0, rect.x);
    rect.y = std::max(0, rect.y);
    rect.width = std::min(rect.width, size.width - rect.x);
    rect.height = std::min(rect.height, size.height - rect.y);
    // A negative width or height is refused here by OpenCV's region check.
    mask(rect).setTo(cv::Scalar(cv::GC_PR_FGD));
}

// The distinct colours of the image in order of first appearance, and each
// pixel's index among them: a photo has 2 to 4 times fewer colours than
// pixels, and a model's values at a colour depend on nothing else.
struct ColourTable {
    std::vector<cv::Vec3d> colours;
    cv::Mat ids;   // CV_32SC1, the image's size
};

ColourTable distinctColours(const cv::Mat& img) {
    ColourTable table;
    table.ids.create(img.size(), CV_32SC1);
    // Open addressing over packed 24-bit colours; a slot holds index + 1.
    const size_t pixels = img.total();
    size_t slotCount = 1024;
    while (slotCount < 2 * pixels) slotCount *= 2;
    std::vector<int32_t> slots(slotCount, 0);
    std::vector<uint32_t> keys;
    for (int y = 0; y < img.rows; y++) {
        const uint8_t* px = img.ptr<uint8_t>(y);
        int32_t* id = table.ids.ptr<int32_t>(y);
        for (int x = 0; x < img.cols; x++, px += 3) {
            const uint32_t key = static_cast<uint32_t>(px[0]) << 16 | static_cast<uint32_t>(px[1]) << 8 | px[2];
            size_t slot = (key * 2654435761u) & (slotCount - 1);
            while (slots[slot] != 0 && keys[slots[slot] - 1] != key) slot = (slot + 1) & (slotCount - 1);
            if (slots[slot] == 0) {
                keys.push_back(key);
                table.colours.push_back(colorAt(px));
                slots[slot] = static_cast<int32_t>(keys.size());
            }
            id[x] = slots[slot] - 1;
        }
    }
    return table;
}

// One model's likelihood and most likely component at each distinct colour,
// evaluated at most once per colour while the model stays the same. The
// values are the ones the model gives the pixel itself, bit for bit.
class ModelMemo {
public:
    ModelMemo(const GMM& gmm, const ColourTable& table)
        : gmm(gmm),
          colours(table.colours),
          likelihoods(colours.size()),
          penalties(colours.size()),
          components(colours.size()),
          stamps(colours.size(), -1),
          penaltyStamps(colours.size(), -1) {}

    // After the model has been learned again.
    void modelChanged() { generation++; }

    int component(int32_t id) {
        fill(id);
        return components[id];
    }
    double likelihood(int32_t id) {
        fill(id);
        return likelihoods[id];
    }
    // The data term, -log of the likelihood.
    double penalty(int32_t id) {
        if (penaltyStamps[id] != generation) {
            penalties[id] = -std::log(likelihood(id));
            penaltyStamps[id] = generation;
        }
        return penalties[id];
    }

private:
    void fill(int32_t id) {
        if (stamps[id] == generation) return;
        int ci;
        likelihoods[id] = gmm.likelihoodAndComponent(colours[id], &ci);
        components[id] = static_cast<uint8_t>(ci);
        stamps[id] = generation;
    }

    const GMM& gmm;
    const std::vector<cv::Vec3d>& colours;
    std::vector<double> likelihoods;
    std::vector<double> penalties;
    std::vector<uint8_t> components;
    std::vector<int32_t> stamps;
    std::vector<int32_t> penaltyStamps;
    int32_t generation = 0;
};

void assignComponents(const cv::Mat& mask, const cv::Mat& colourIds, ModelMemo& bgdMemo, ModelMemo& fgdMemo,
                      cv::Mat& compIdxs) {
    for (int y = 0; y < mask.rows; y++) {
        const uint8_t* lb = mask.ptr<uint8_t>(y);
        const int32_t* id = colourIds.ptr<int32_t>(y);
        int32_t* ci = compIdxs.ptr<int32_t>(y);
        for (int x = 0; x < mask.cols; x++)
            ci[x] = isBackgroundSide(lb[x]) ? bgdMemo.component(id[x]) : fgdMemo.component(id[x]);
    }
}

void learnGMMs(const cv::Mat& img, const cv::Mat& mask, const cv::Mat& compIdxs, GMM& bgdGMM, GMM& fgdGMM) {
    bgdGMM.clearAccumulators();
    fgdGMM.clearAccumulators();
    // Each component's accumulators receive its pixels in row-major order, as
    // in a pass per component; the sums of 8-bit colours and their products
    // are exact in doubles, so one pass gives the same models.
    for (int y = 0; y < img.rows; y++) {
        const uint8_t* px = img.ptr<uint8_t>(y);
        const uint8_t* lb = mask.ptr<uint8_t>(y);
        const int32_t* ci = compIdxs.ptr<int32_t>(y);
        for (int x = 0; x < img.cols; x++, px += 3) {
            GMM& gmm = isBackgroundSide(lb[x]) ? bgdGMM : fgdGMM;
            gmm.accumulateSample(ci[x], colorAt(px));
        }
    }
    bgdGMM.finishLearning();
    fgdGMM.finishLearning();
}

void constructGraph(const cv::Mat& mask, const cv::Mat& colourIds, ModelMemo& bgdMemo, ModelMemo& fgdMemo,
                    const cv::Mat& leftW, const cv::Mat& upleftW, const cv::Mat& upW, const cv::Mat& uprightW,
                    GridCutGraph& graph) {
    const int rows = mask.rows, cols = mask.cols;
    graph.prepare(cols, rows);
    for (int y = 0; y < rows; y++) {
        const uint8_t* lb = mask.ptr<uint8_t>(y);
        const int32_t* id = colourIds.ptr<int32_t>(y);
        const double* l = leftW.ptr<double>(y);
        const double* ul = upleftW.ptr<double>(y);
        const double* u = upW.ptr<double>(y);
        const double* ur = uprightW.ptr<double>(y);
        for (int x = 0; x < cols; x++) {
            double fromSource, toSink;
            if (isUndecided(lb[x])) {
                fromSource = bgdMemo.penalty(id[x]);
                toSink = fgdMemo.penalty(id[x]);
            } else if (lb[x] == cv::GC_BGD) {
                fromSource = 0;
                toSink = kLambda;
            } else {
                fromSource = kLambda;
                toSink = 0;
            }
            graph.setPixel(x, y, fromSource, toSink, l[x], ul[x], u[x], ur[x]);
        }
    }
}

void estimateSegmentation(GridCutGraph& graph, cv::Mat& mask) {
    graph.maxFlow();
    for (int y = 0; y < mask.rows; y++) {
        uint8_t* lb = mask.ptr<uint8_t>(y);
        for (int x = 0; x < mask.cols; x++)
            if (isUndecided(lb[x])) lb[x] = graph.inSourceSegment(x, y) ? cv::GC_PR_FGD : cv::GC_PR_BGD;
    }
}

}   // namespace

void grabCutLocal(cv::InputArray _img, cv::InputOutputArray _mask, cv::Rect rect, cv::InputOutputArray _bgdModel,
                  cv::InputOutputArray _fgdModel, int iterCount, int mode) {
    cv::Mat img = _img.getMat();
    cv::Mat& mask = _mask.getMatRef();
    cv::Mat& bgdModel = _bgdModel.getMatRef();
    cv::Mat& fgdModel = _fgdModel.getMatRef();

    if (img.empty()) raiseError(cv::Error::StsBadArg, "image is empty", "grabCutLocal", __LINE__);
    if (img.type() != CV_8UC3)
        raiseError(cv::Error::StsBadArg, "image must have CV_8UC3 type", "grabCutLocal", __LINE__);

    GMM bgdGMM(bgdModel), fgdGMM(fgdModel);
    cv::Mat compIdxs(img.size(), CV_32SC1);

    if (mode == cv::GC_INIT_WITH_RECT || mode == cv::GC_INIT_WITH_MASK) {
        if (mode == cv::GC_INIT_WITH_RECT)
            initMaskWithRect(mask, img.size(), rect);
        else
            Corvane::checkMask(img, mask);
        Corvane::initGMMs(img, mask, bgdGMM, fgdGMM);
    }
    if (iterCount <= 0) return;
    // Mode 2 brings its own mask; so does any mode beyond the three,
    // which then iterates like mode 2 with learning, its mask checked first.
    if (mode != cv::GC_INIT_WITH_RECT && mode != cv::GC_INIT_WITH_MASK) Corvane::checkMask(img, mask);

    const double beta = Corvane::calcBeta(img);
    cv::Mat leftW, upleftW, upW, uprightW;
    Corvane::calcNWeights(img, leftW, upleftW, upW, uprightW, beta, kGamma);

    // One graph for all iterations: prepare empties it but keeps its room, so
    // the second iteration allocates nothing and builds the same network.
    // The models change only in learnGMMs; between two learnings the
    // assignment and the data terms read the same values per colour.
    const ColourTable colourTable = distinctColours(img);
    ModelMemo bgdMemo(bgdGMM, colourTable), fgdMemo(fgdGMM, colourTable);
    GridCutGraph graph;
    for (int i = 0; i < iterCount; i++) {
        assignComponents(mask, colourTable.ids, bgdMemo, fgdMemo, compIdxs);
        learnGMMs(img, mask, compIdxs, bgdGMM, fgdGMM);
        bgdMemo.modelChanged();
        fgdMemo.modelChanged();
        constructGraph(mask, colourTable.ids, bgdMemo, fgdMemo, leftW, upleftW, upW, uprightW, graph);
        estimateSegmentation(graph, mask);
    }
}
