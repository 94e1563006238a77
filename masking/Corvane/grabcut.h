// SPDX-License-Identifier: GPL-3.0-or-later
// GrabCut segmentation: two five-component Gaussian mixtures for
// the colours of background and foreground, a flow network over the pixels,
// and the minimum cut that relabels the undecided pixels.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>

// Labels of the mask: GC_BGD 0, GC_FGD 1, GC_PR_BGD 2, GC_PR_FGD 3 (the values
// of OpenCV's enumeration). Modes: 0 initialise from the rectangle, 1 take the
// caller's mask, 2 only evaluate with the caller's models (no new models from
// k-means; the models are still relearned every iteration, as designed).
// Any other mode value is treated like 2.
//
// Raises OpenCV exceptions (cv::Exception) with the codes, texts and
// operation names given for it and the source path "Corvane/grabcut".
void grabCutLocal(cv::InputArray img, cv::InputOutputArray mask, cv::Rect rect, cv::InputOutputArray bgdModel,
                  cv::InputOutputArray fgdModel, int iterCount, int mode);

namespace Corvane {

// The working view of one colour model matrix (1 x 65 doubles: 5 weights,
// 5 means of 3, 5 covariances of 9), sharing the caller's data.
class GMM {
public:
    static constexpr int componentsCount = 5;

    // An empty matrix becomes 1 x 65 zeros; any other shape or type is refused.
    explicit GMM(cv::Mat& model);

    // Density of component ci at the colour (no 2*pi factor); 0 for a
    // component of weight 0.
    double operator()(int ci, const cv::Vec3d& color) const;
    // Mixture likelihood: the sum over the components of weight x density.
    double operator()(const cv::Vec3d& color) const;
    // The most likely component: greatest density, the first on ties, 0 when
    // every density is 0.
    int whichComponent(const cv::Vec3d& color) const;
    // Both at once from one evaluation of each component's density: the
    // mixture likelihood, with the most likely component in *component.
    double likelihoodAndComponent(const cv::Vec3d& color, int* component) const;

    void calcInverseCovAndDeterm(int ci);
    void clearAccumulators();
    void accumulateSample(int ci, const cv::Vec3d& color);
    void finishLearning();

    double weight(int ci) const { return coefs[ci]; }
    const double* meanOf(int ci) const { return mean + 3 * ci; }
    const double* covarianceOf(int ci) const { return cov + 9 * ci; }
    const double (&inverseCovariance(int ci) const)[3][3] { return inverseCovs[ci]; }
    double covarianceDeterminant(int ci) const { return covDeterms[ci]; }
    int sampleCount(int ci) const { return sampleCounts[ci]; }
    int totalCount() const { return totalSampleCount; }

private:
    // operator()(ci, color) inline, for the loops over the components.
    double density(int ci, const cv::Vec3d& color) const;

    cv::Mat model;
    double* coefs = nullptr;
    double* mean = nullptr;
    double* cov = nullptr;

    double inverseCovs[componentsCount][3][3] = {};
    double covDeterms[componentsCount] = {};
    double invSqrtDeterms[componentsCount] = {};   // 1 / sqrt(covDeterms), made with them

    double sums[componentsCount][3] = {};
    double prods[componentsCount][3][3] = {};
    int32_t sampleCounts[componentsCount] = {};
    int32_t totalSampleCount = 0;
};

// Raises unless the mask is 8-bit one-channel, of the image's size, with
// labels 0-3 only.
void checkMask(const cv::Mat& img, const cv::Mat& mask);

// First models from k-means clusters of each side's colours, with the fixed
// fallback samples for a side without pixels. A side with fewer
// than 5 samples is not clustered by k-means: each distinct colour becomes one
// component (in order of first appearance), the remaining components weight 0.
void initGMMs(const cv::Mat& img, const cv::Mat& mask, GMM& bgdGMM, GMM& fgdGMM);

// beta: 1 / (2 x mean squared neighbour colour difference), or
// 0 for an image whose neighbours are all equal.
double calcBeta(const cv::Mat& img);

// The four neighbour weight matrices (doubles of the image size): left,
// up-left, up, up-right; 0 where the neighbour does not exist.
void calcNWeights(const cv::Mat& img, cv::Mat& leftW, cv::Mat& upleftW, cv::Mat& upW, cv::Mat& uprightW, double beta,
                  double gamma);

}   // namespace Corvane
