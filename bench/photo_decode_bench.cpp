// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a large JPEG photo (6000 x 4000, a 24-megapixel camera's) from
// memory as a render reads its photo: the decode, its damage check and the
// bitmap made of it, the codec module already open.
#include "platform/graphics/image.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>

namespace {

std::vector<uint8_t> largeJpeg() {
    cv::Mat small(400, 600, CV_8UC3);
    cv::RNG random(11);
    random.fill(small, cv::RNG::UNIFORM, 0, 256);
    cv::Mat photo;
    // Smooth colour, as a photo has, so the file is of a photo's size.
    cv::resize(small, photo, cv::Size(6000, 4000), 0, 0, cv::INTER_CUBIC);
    std::vector<uint8_t> bytes;
    if (!cv::imencode(".jpg", photo, bytes, {cv::IMWRITE_JPEG_QUALITY, 92})) std::abort();
    return bytes;
}

void BM_loadLargeJpeg(benchmark::State& state) {
    const std::vector<uint8_t> bytes = largeJpeg();
    if (!loadPhotoData(bytes).image) std::abort();
    for (auto _ : state) benchmark::DoNotOptimize(loadPhotoData(bytes).image);
    state.SetItemsProcessed(state.iterations() * 6000 * 4000);
}
BENCHMARK(BM_loadLargeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

}   // namespace

BENCHMARK_MAIN();
