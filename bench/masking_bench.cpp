// SPDX-License-Identifier: GPL-3.0-or-later
// Subject masking at the working sizes 1024 and 2048 (the astronaut photo
// scaled to a square of that side), in milliseconds: detectObjects with the
// tiny fixture network, makeSubjectMask on one box around the astronaut, and
// featherMask beside the nearest OpenCV work (a 7-tap Gaussian of the mask
// channel and a table lookup).
//   build/release/bench/masking_bench
#include "engine/image_bridge.h"
#include "masking/detection.h"
#include "masking/mask_feather.h"
#include "masking/subject_mask.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/testing/log_capture.h"
#include "platform/graphics/parallel_threads.h"
#include "platform/graphics/row_thread_pool.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

const std::string kTestData = SOFTLUNE_TEST_DATA_DIR;

struct Inputs {
    UIImagePtr photo;
    cv::Mat prefiltered;
    cv::Mat mask;
};

// The photo, its prefiltered matrix and its subject mask at one side length.
const Inputs& inputsAt(int side) {
    static std::map<int, Inputs> cache;
    auto found = cache.find(side);
    if (found != cache.end()) return found->second;
    cv::Mat rgb = cv::imread(kTestData + "/samples/astronaut.png", cv::IMREAD_COLOR);
    if (rgb.empty()) {
        std::fprintf(stderr, "masking_bench: no samples/astronaut.png under %s\n", kTestData.c_str());
        std::exit(1);
    }
    cv::cvtColor(rgb, rgb, cv::COLOR_BGR2RGB);
    cv::resize(rgb, rgb, cv::Size(side, side), 0, 0, cv::INTER_CUBIC);
    Inputs in;
    in.photo = uiImageFromMat(rgb);
    in.prefiltered = matFromUIImage(medianFilterImage(in.photo));
    float k = side / 512.0f;
    setSingleDetection(12 * k, 8 * k, 360 * k, 504 * k);
    LogCapture quiet;
    in.mask = makeSubjectMask(in.prefiltered.clone());
    return cache[side] = in;
}

void BM_detectObjects(benchmark::State& state) {
    const Inputs& in = inputsAt(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(detectObjects(in.photo));
    state.counters["boxes"] = static_cast<double>(detections.size());
}

void BM_makeSubjectMask(benchmark::State& state) {
    int side = static_cast<int>(state.range(0));
    const Inputs& in = inputsAt(side);
    float k = side / 512.0f;
    LogCapture quiet;
    for (auto _ : state) {
        setSingleDetection(12 * k, 8 * k, 360 * k, 504 * k);
        benchmark::DoNotOptimize(makeSubjectMask(in.prefiltered));
        quiet.clear();
    }
}

void BM_featherMask(benchmark::State& state) {
    const Inputs& in = inputsAt(static_cast<int>(state.range(0)));
    cv::Mat mask;
    for (auto _ : state) {
        state.PauseTiming();
        in.mask.copyTo(mask);
        state.ResumeTiming();
        featherMask(mask);
    }
}

void BM_featherMaskOpenCV(benchmark::State& state) {
    const Inputs& in = inputsAt(static_cast<int>(state.range(0)));
    cv::Mat lut(1, 256, CV_8U);
    for (int v = 0; v < 256; ++v) lut.at<uint8_t>(v) = cv::saturate_cast<uint8_t>(((v - 127) * 2 + 127) * 2.2222223f);
    cv::Mat mask, plane;
    for (auto _ : state) {
        state.PauseTiming();
        in.mask.copyTo(mask);
        state.ResumeTiming();
        cv::extractChannel(mask, plane, 0);
        cv::GaussianBlur(plane, plane, cv::Size(7, 7), 1.0, 1.0, cv::BORDER_REFLECT_101);
        cv::LUT(plane, lut, plane);
        cv::insertChannel(plane, mask, 0);
    }
}

}   // namespace

BENCHMARK(BM_detectObjects)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_makeSubjectMask)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_featherMask)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_featherMaskOpenCV)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // As the programs run: OpenCV's loops on our pool, malloc's arenas bounded.
    boundMallocArenas();
    useOwnParallelThreads();
    setenv("SOFTLUNE_BUNDLE", (kTestData + "/fixtures/tiny-ssd").c_str(), 1);
    NSBundle::reloadMainBundle();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
