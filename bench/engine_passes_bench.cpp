// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's per-plane kernels on one 8-bit plane of 2048 x 1536 with the
// parameters of a medium effect (effect size 10), in milliseconds per
// megapixel: each kernel on one thread (/1) and on all cores (/0), its plain
// loop on one thread, and the plane blur beside cv::GaussianBlur.
#include "engine/blur_kernels.h"
#include "engine/effect_params.h"
#include "engine/plane_blur.h"
#include "engine/turbulence.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <functional>

namespace {

constexpr int kWidth = 2048;
constexpr int kHeight = 1536;
constexpr float kRadius = 10;   // effect size "Medium"

const cv::Mat& sourcePlane() {
    static const cv::Mat plane = [] {
        cv::Mat p(kHeight, kWidth, CV_8UC1);
        cv::RNG random(7);
        random.fill(p, cv::RNG::UNIFORM, 0, 256);
        cv::GaussianBlur(p, p, cv::Size(5, 5), 1.0);   // some structure, like a photo
        return p;
    }();
    return plane;
}

void setUpEngine(float turbulenceType) {
    resetEffectParams();
    previewScale = 1.0f;
    planeWidth = kWidth;
    planeHeight = kHeight;
    effectCentreX = kWidth / 2;
    effectCentreY = kHeight / 2;
    effectParams.turbulenceType = turbulenceType;
    turbulenceStrength = 3 * kRadius + 10;
    turbulenceFrequency = 0.5f / (85 * 3);
    turbulenceProportionFactor = 0;
}

// threads: 0 for all cores, 1 for one.
void runKernel(benchmark::State& state, const std::function<void(uint8_t*)>& kernel) {
    const int threads = static_cast<int>(state.range(0));
    cv::setNumThreads(threads == 0 ? -1 : threads);
    cv::Mat plane = sourcePlane().clone();
    for (auto _ : state) {
        state.PauseTiming();
        sourcePlane().copyTo(plane);
        state.ResumeTiming();
        kernel(plane.data);
        benchmark::DoNotOptimize(plane.data);
    }
    const double megapixels = kWidth * kHeight / 1e6;
    // Time per megapixel (printed in the time units it comes out in, ms or s).
    state.counters["per_MP"] =
        benchmark::Counter(megapixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    cv::setNumThreads(-1);
}

#define KERNEL_BENCH(name, fast, plain, turbulence)                                     \
    void BM_##name(benchmark::State& state) {                                           \
        setUpEngine(turbulence);                                                        \
        runKernel(state, [](uint8_t* p) { fast; });                                     \
    }                                                                                   \
    BENCHMARK(BM_##name)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime(); \
    void BM_##name##Plain(benchmark::State& state) {                                    \
        setUpEngine(turbulence);                                                        \
        runKernel(state, [](uint8_t* p) { plain; });                                    \
    }                                                                                   \
    BENCHMARK(BM_##name##Plain)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.1);

KERNEL_BENCH(radialBlurPlane, radialBlurPlane(p, kWidth, kHeight, 0.5f * kRadius, kWidth / 2, kHeight / 2),
             scalar::radialBlurPlane(p, kWidth, kHeight, 0.5f * kRadius, kWidth / 2, kHeight / 2), 0)
KERNEL_BENCH(zoomBlurPlane, zoomBlurPlane(p, kWidth, kHeight, kRadius, kWidth / 2, kHeight / 2),
             scalar::zoomBlurPlane(p, kWidth, kHeight, kRadius, kWidth / 2, kHeight / 2), 0)
KERNEL_BENCH(motionBlurPlane, motionBlurPlane(p, kWidth, kHeight, 7 * kRadius, 30),
             scalar::motionBlurPlane(p, kWidth, kHeight, 7 * kRadius, 30), 0)
KERNEL_BENCH(randomBlurPlane, randomBlurPlane(p, kWidth, kHeight, 5 * kRadius, 90, 30),
             scalar::randomBlurPlane(p, kWidth, kHeight, 5 * kRadius, 90, 30), 0)

// The turbulence reads an unchanged copy, as the driver gives it.
const uint8_t* turbulenceSource() { return sourcePlane().data; }
KERNEL_BENCH(turbulenceLinear, turbulenceLinear(p, turbulenceSource()), scalar::turbulenceLinear(p, turbulenceSource()),
             1)
KERNEL_BENCH(turbulenceSmooth, turbulenceLinear(p, turbulenceSource()), scalar::turbulenceLinear(p, turbulenceSource()),
             2)
KERNEL_BENCH(turbulenceRadial, turbulenceRadial(p, turbulenceSource()), scalar::turbulenceRadial(p, turbulenceSource()),
             4)

// The flat blur of the same effect size: kernel 21, sigma 10 / 3.
void BM_blurPlaneWithRadius(benchmark::State& state) {
    runKernel(state, [](uint8_t* p) { blurPlaneWithRadius(p, kWidth, kHeight, kRadius); });
}
BENCHMARK(BM_blurPlaneWithRadius)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_cvGaussianBlur(benchmark::State& state) {
    runKernel(state, [](uint8_t* p) {
        cv::Mat m(kHeight, kWidth, CV_8UC1, p);
        cv::GaussianBlur(m, m, cv::Size(21, 21), kRadius / 3.0, kRadius / 3.0, cv::BORDER_REFLECT_101);
    });
}
BENCHMARK(BM_cvGaussianBlur)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}   // namespace

BENCHMARK_MAIN();
