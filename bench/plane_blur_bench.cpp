// SPDX-License-Identifier: GPL-3.0-or-later
// gaussianBlurPlane against OpenCV's Gaussian blur on one 8-bit plane of the
// largest working size but one (2048 x 1536), kernel size 31 (sigma 5), one thread.
#include "engine/plane_blur.h"
#include "platform/graphics/parallel_threads.h"
#include "platform/graphics/row_thread_pool.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

constexpr int kWidth = 2048;
constexpr int kHeight = 1536;
constexpr int kKernel = 31;

cv::Mat testPlane() {
    cv::Mat plane(kHeight, kWidth, CV_8UC1);
    cv::RNG random(7);
    random.fill(plane, cv::RNG::UNIFORM, 0, 256);
    return plane;
}

void BM_gaussianBlurPlane(benchmark::State& state) {
    const cv::Mat src = testPlane();
    cv::Mat dst(src.size(), CV_8UC1);
    for (auto _ : state) {
        gaussianBlurPlane(src.data, dst.data, kWidth, kHeight, kKernel);
        benchmark::DoNotOptimize(dst.data);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_gaussianBlurPlane)->Unit(benchmark::kMillisecond);

void BM_gaussianBlurPlanePlain(benchmark::State& state) {
    const cv::Mat src = testPlane();
    cv::Mat dst(src.size(), CV_8UC1);
    for (auto _ : state) {
        scalar::gaussianBlurPlane(src.data, dst.data, kWidth, kHeight, kKernel);
        benchmark::DoNotOptimize(dst.data);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_gaussianBlurPlanePlain)->Unit(benchmark::kMillisecond);

// The same border rule: BORDER_REFLECT_101 mirrors without repeating the edge.
void BM_cvGaussianBlur(benchmark::State& state) {
    const cv::Mat src = testPlane();
    cv::Mat dst(src.size(), CV_8UC1);
    for (auto _ : state) {
        cv::GaussianBlur(src, dst, cv::Size(kKernel, kKernel), 5.0, 5.0, cv::BORDER_REFLECT_101);
        benchmark::DoNotOptimize(dst.data);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_cvGaussianBlur)->Unit(benchmark::kMillisecond);

}   // namespace

int main(int argc, char** argv) {
    // As the programs run: OpenCV's loops on our pool, malloc's arenas bounded.
    boundMallocArenas();
    useOwnParallelThreads();
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
