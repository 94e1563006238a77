// matFromUIImage on an upright photo of the largest working size (3584 x 2688,
// RGB): the copying road against the drawing road it must equal.
#include "engine/image_bridge.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

namespace {

UIImagePtr testPhoto() {
    cv::Mat px(2688, 3584, CV_8UC3);
    cv::RNG random(7);
    random.fill(px, cv::RNG::UNIFORM, 0, 256);
    return UIImage::imageWithCGImage(
        CGImage::createCopy(px.cols, px.rows, 3, CGColorSpaceModel::RGB, kCGImageAlphaNone, px.data, px.step[0]));
}

void BM_matFromUIImage(benchmark::State& state) {
    const UIImagePtr photo = testPhoto();
    for (auto _ : state) benchmark::DoNotOptimize(matFromUIImage(photo).data);
    state.SetItemsProcessed(state.iterations() * 3584 * 2688);
}
BENCHMARK(BM_matFromUIImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_matFromUIImageByDrawing(benchmark::State& state) {
    const UIImagePtr photo = testPhoto();
    for (auto _ : state) benchmark::DoNotOptimize(matFromUIImageByDrawing(photo).data);
    state.SetItemsProcessed(state.iterations() * 3584 * 2688);
}
BENCHMARK(BM_matFromUIImageByDrawing)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
