// SPDX-License-Identifier: GPL-3.0-or-later
// grabCutLocal against cv::grabCut on the sample photos reduced to at most 500
// pixels a side: the middle three quarters as the rectangle, 2 iterations, one
// thread, OpenCV's generator reset before every call. Prints the median time
// of each, the ratio ours/OpenCV per photo and overall, and whether the labels
// are identical.
//   build/release/bench/grabcut_bench [--benchmark_repetitions=N]
#include "masking/Corvane/grabcut.h"
#include "platform/graphics/parallel_threads.h"
#include "platform/graphics/row_thread_pool.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// Assigned to OpenCV's global generator before every segmentation, so both implementations start
// from the same random state in every timed call and again in the label comparison after the
// timings.
constexpr uint64_t kRngState = 0x5eed2105u;
constexpr int kIterations = 2;
// Looked up in the samples folder under the test data directory; loadPhotos stops at the first one
// that cannot be read.
const char* const kPhotos[] = {"astronaut.png", "chelsea.png", "coffee.png", "rocket.jpg"};

// One reduced photo and its rectangle, kept for the whole run so every repetition and the final
// label check segment the very same pixels.
struct Photo {
    std::string name;
    cv::Mat img;
    cv::Rect rect;
};

// A function-local static, filled by loadPhotos before any benchmark is registered; the benchmark
// lambdas and the table index it by the photo's position in kPhotos.
std::vector<Photo>& photos() {
    static std::vector<Photo> list;
    return list;
}

bool loadPhotos() {
    for (const char* name : kPhotos) {
        const std::string path = (std::filesystem::path(SOFTLUNE_TEST_DATA_DIR) / "samples" / name).string();
        cv::Mat img = cv::imread(path, cv::IMREAD_COLOR);
        if (img.empty()) {
            std::fprintf(stderr, "grabcut_bench: cannot read %s\n", path.c_str());
            return false;
        }
        // Example: a 1000 x 750 photo gives scale 0.5 and becomes 500 x 375; a photo no larger
        // than 500 a side gives a scale of 1 or more and is left as it is, never enlarged.
        const double scale = 500.0 / std::max(img.cols, img.rows);
        if (scale < 1) cv::resize(img, img, cv::Size(), scale, scale, cv::INTER_AREA);
        // By integer division, a 500 x 375 photo gets the rectangle at x 62, y 46, 375 wide and
        // 281 high.
        photos().push_back({name, img, cv::Rect(img.cols / 8, img.rows / 8, img.cols * 3 / 4, img.rows * 3 / 4)});
    }
    return true;
}

using GrabCutFn = void (*)(cv::InputArray, cv::InputOutputArray, cv::Rect, cv::InputOutputArray, cv::InputOutputArray,
                           int, int);

// A fresh empty mask and fresh models on each call, so GC_INIT_WITH_RECT builds everything from
// the rectangle and no call inherits another's state.
cv::Mat segment(GrabCutFn fn, const Photo& p) {
    cv::Mat mask, bgd, fgd;
    cv::theRNG().state = kRngState;
    fn(p.img, mask, p.rect, bgd, fgd, kIterations, cv::GC_INIT_WITH_RECT);
    return mask;
}

// The photo's index in photos() is also the benchmark's argument, which forms the run name that
// RatioReporter keys on.
void runGrabCut(benchmark::State& state, GrabCutFn fn, size_t photo) {
    const Photo& p = photos()[photo];
    for (auto _ : state) {
        cv::Mat mask = segment(fn, p);
        benchmark::DoNotOptimize(mask.data);
    }
    state.SetLabel(p.name + " " + std::to_string(p.img.cols) + "x" + std::to_string(p.img.rows));
}

// Gives cv::grabCut the GrabCutFn pointer type of grabCutLocal, so segment and runGrabCut take
// either one.
void cvGrabCut(cv::InputArray img, cv::InputOutputArray mask, cv::Rect rect, cv::InputOutputArray bgd,
               cv::InputOutputArray fgd, int iterations, int mode) {
    cv::grabCut(img, mask, rect, bgd, fgd, iterations, mode);
}

// Keeps the median real time of every benchmark for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Records the times and then hands the runs on to the console reporter, so the console output
    // is unchanged; the key, such as "cv::grabCut/3", is the one time() builds.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const std::string key = run.run_name.function_name + "/" + run.run_name.args;
            // With ReportAggregatesOnly the repetitions arrive as aggregates; GetAdjustedRealTime
            // gives the per-iteration real time in the benchmark's unit, milliseconds here.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[key] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration)
                singles[key] = run.GetAdjustedRealTime();   // used when there is no median
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Prefers the median, falls back to a single run's time, and returns 0 for a benchmark that
    // did not run, for instance one a filter left out; the table then prints a ratio of 0.
    double time(const std::string& function, size_t photo) const {
        const std::string key = function + "/" + std::to_string(photo);
        if (auto it = medians.find(key); it != medians.end()) return it->second;
        if (auto it = singles.find(key); it != singles.end()) return it->second;
        return 0;
    }

private:
    std::map<std::string, double> medians, singles;
};

}   // namespace

int main(int argc, char** argv) {
    // As the programs run: OpenCV's loops on our pool, malloc's arenas bounded.
    boundMallocArenas();
    useOwnParallelThreads();
    // One OpenCV thread for both sides, so the comparison is of the algorithms and not of how each
    // spreads its work over cores.
    cv::setNumThreads(1);
    // Exits with status 1 before anything is registered when a photo is missing.
    if (!loadPhotos()) return 1;
    for (size_t i = 0; i < photos().size(); i++) {
        // Alternating ours and OpenCV's, photo by photo, so that a slow spell
        // of the machine falls on both.
        benchmark::RegisterBenchmark("grabCutLocal", [i](benchmark::State& s) { runGrabCut(s, grabCutLocal, i); })
            ->Arg(static_cast<int64_t>(i))
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true)
            ->UseRealTime();
        benchmark::RegisterBenchmark("cv::grabCut", [i](benchmark::State& s) { runGrabCut(s, cvGrabCut, i); })
            ->Arg(static_cast<int64_t>(i))
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true)
            ->UseRealTime();
    }
    // The benchmarks are registered first; flags such as a filter then select among them.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-16s %10s %10s %8s  %s\n", "photo", "ours ms", "cv ms", "ratio", "labels");
    double oursTotal = 0, cvTotal = 0;
    bool allIdentical = true;
    for (size_t i = 0; i < photos().size(); i++) {
        const double ours = reporter.time("grabCutLocal", i), reference = reporter.time("cv::grabCut", i);
        // Both segmentations run again outside the timings; the comparison gives 255 wherever the
        // labels differ, and countNonZero counts those pixels.
        const int mismatched = cv::countNonZero(segment(grabCutLocal, photos()[i]) != segment(cvGrabCut, photos()[i]));
        allIdentical &= mismatched == 0;
        oursTotal += ours;
        cvTotal += reference;
        const std::string labels = mismatched ? std::to_string(mismatched) + " pixels differ" : "identical";
        std::printf("%-16s %10.1f %10.1f %8.3f  %s\n", photos()[i].name.c_str(), ours, reference,
                    reference > 0 ? ours / reference : 0.0, labels.c_str());
    }
    // The overall ratio is of the summed times, so a slower photo weighs more than it would in a
    // mean of the per-photo ratios.
    std::printf("%-16s %10.1f %10.1f %8.3f  %s\n", "all", oursTotal, cvTotal, cvTotal > 0 ? oursTotal / cvTotal : 0.0,
                allIdentical ? "identical" : "differ");
    benchmark::Shutdown();
    // Exit status 2 when any photo's labels differ and 0 when all match, so a script can catch a
    // divergence from cv::grabCut.
    return allIdentical ? 0 : 2;
}
