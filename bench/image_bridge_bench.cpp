// SPDX-License-Identifier: GPL-3.0-or-later
// The image bridge on an upright photo of the largest working size (3584 x
// 2688, RGB): matFromUIImage's copying road against the drawing road it must
// equal, uiImageFromMat against the bitmap's own serial copy, and the shared
// bitmap that a render's result takes over without a copy.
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

void BM_uiImageFromMat(benchmark::State& state) {
    const cv::Mat m = matFromUIImage(testPhoto());
    for (auto _ : state) benchmark::DoNotOptimize(uiImageFromMat(m));
    state.SetItemsProcessed(state.iterations() * 3584 * 2688);
}
BENCHMARK(BM_uiImageFromMat)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_uiImageFromMatSerialCopy(benchmark::State& state) {
    const cv::Mat m = matFromUIImage(testPhoto());
    for (auto _ : state)
        benchmark::DoNotOptimize(UIImage::imageWithCGImage(
            CGImage::createCopy(m.cols, m.rows, 4, CGColorSpaceModel::RGB, kCGImageAlphaNone, m.data, m.step[0])));
    state.SetItemsProcessed(state.iterations() * 3584 * 2688);
}
BENCHMARK(BM_uiImageFromMatSerialCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// A render's first and last bridge: the photo into a shared bitmap and the
// bitmap back into an image.
void BM_sharedBitmapRoundTrip(benchmark::State& state) {
    const UIImagePtr photo = testPhoto();
    for (auto _ : state) benchmark::DoNotOptimize(uiImageFromSharedBitmap(sharedBitmapFromUIImage(photo)));
    state.SetItemsProcessed(state.iterations() * 3584 * 2688);
}
BENCHMARK(BM_sharedBitmapRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_matAndImageRoundTrip(benchmark::State& state) {
    const UIImagePtr photo = testPhoto();
    for (auto _ : state) benchmark::DoNotOptimize(uiImageFromMat(matFromUIImage(photo)));
    state.SetItemsProcessed(state.iterations() * 3584 * 2688);
}
BENCHMARK(BM_matAndImageRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

}   // namespace

BENCHMARK_MAIN();
