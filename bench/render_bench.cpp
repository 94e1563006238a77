// SPDX-License-Identifier: GPL-3.0-or-later
// Whole renders: the bundled sample photo upscaled to the working sizes 1024,
// 2048 and 3584 through one preset of each kind; and, beside their plain loops,
// the render's own passes at 3584 (the bokeh line pass, the composite). Google Benchmark times them;
// before that, each render runs once more in a child process of its own, which
// reports its peak memory (the kernel's high-water mark, reset just before the
// render) so the figures are whole-process figures, free of the other renders.
//   render_bench [--no-memory] [benchmark options]
#include "bench_photo.h"
#include "engine/compositing.h"
#include "engine/effect_params.h"
#include "engine/hex_bokeh.h"
#include "engine/image_bridge.h"
#include "engine/process_preset.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/testing/log_capture.h"
#include "platform/graphics/parallel_threads.h"
#include "platform/graphics/row_thread_pool.h"

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Kind {
    const char* label;
    const char* preset;
};

const Kind kKinds[] = {
    {"flat blur", "preset01"},       {"radial", "preset02"},
    {"motion", "preset04"},          {"random", "preset06"},
    {"turbulence", "preset_turb01"}, {"bokeh GPU", "preset_bokeh00"},
    {"bokeh AMP", "preset_bokeh01"}, {"bokeh SOFT", "preset_bokeh02"},
    {"stars", "preset_star01"},      {"bokeh sprites", "preset_bokeh03"},
};
const int kSizes[] = {1024, 2048, 3584};

struct Job {
    UIImagePtr photo, mask;
    long pixels;
};

Job makeJob(int longerSide) {
    BenchPhoto in = makeBenchPhoto(longerSide, 0, "render_bench");
    return {in.photo, in.mask, static_cast<long>(in.width) * in.height};
}

UIImagePtr render(const Job& job, const char* preset) {
    auto model = std::make_shared<ModelParams>();
    model->preset = preset;
    effectCentreX = effectCentreY = 0;
    _ProcessPreviewState = PROCESSPREVIEWSTATE_RUNNING;
    UIImagePtr out = ProcessPreset(job.photo, job.mask, model);
    _ProcessPreviewState = PROCESSPREVIEWSTATE_NONE;
    MainRunLoop::shared().reset();   // drop the progress reports nobody shows
    return out;
}

long statusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
    return -1;
}

struct Memory {
    long beforeKb, peakKb;
};

// In a child: the inputs made, the high-water mark reset, one render.
bool measureInChild(int size, const char* preset, Memory& out) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Job job = makeJob(size);
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        Memory m{statusKb("VmRSS:"), 0};
        UIImagePtr out = render(job, preset);
        m.peakKb = statusKb("VmHWM:");
        if (write(fds[1], &m, sizeof m) != static_cast<ssize_t>(sizeof m)) _exit(1);
        _exit(out ? 0 : 1);
    }
    close(fds[1]);
    bool ok = pid > 0 && read(fds[0], &out, sizeof out) == static_cast<ssize_t>(sizeof out);
    close(fds[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void printMemoryTable() {
    std::printf(
        "Peak memory of one render (child process, kB; per pixel = (peak - before) / pixels;\n"
        "'before' already holds the photo, the mask and the libraries)\n");
    std::printf("%-14s %6s %10s %10s %10s %14s\n", "kind", "size", "pixels", "before", "peak", "bytes/pixel");
    for (const Kind& kind : kKinds) {
        for (int size : kSizes) {
            Memory m{};
            if (!measureInChild(size, kind.preset, m)) {
                std::printf("%-14s %6d  failed\n", kind.label, size);
                continue;
            }
            const long pixels = static_cast<long>(size) * (size * 427 / 640);
            std::printf("%-14s %6d %10ld %10ld %10ld %14.1f\n", kind.label, size, pixels, m.beforeKb, m.peakKb,
                        (m.peakKb - m.beforeKb) * 1024.0 / pixels);
            std::fflush(stdout);
        }
    }
    std::printf("\n");
}

void BM_Render(benchmark::State& state, const char* preset, int size) {
    Job job = makeJob(size);
    for (auto _ : state) benchmark::DoNotOptimize(render(job, preset));
    state.counters["megapixels"] = job.pixels / 1e6;
}

// A 3584 x 2688 photo, its pixels as the work image, and a mask plane.
struct PassInputs {
    cv::Mat photo, out, mask4, mask1;
    explicit PassInputs(const Job& job) {
        photo = matFromUIImage(job.photo);
        out = photo.clone();
        mask4 = matFromUIImage(job.mask);
        cv::extractChannel(mask4, mask1, 0);
        planeWidth = photo.cols;
        planeHeight = photo.rows;
        workImageBytesPerPixel = 4;
    }
};

// The diagonal line of preset_bokeh00 at Medium: 10 taps over 2a + 2 = 6 units.
void BM_bokehLinePass(benchmark::State& state) {
    PassInputs in(makeJob(3584));
    const float d = in.photo.cols / 6.0f, dx = static_cast<float>(0.866 / d);
    for (auto _ : state) {
        if (state.range(0))
            bokehLinePass(in.out.data, in.photo.data, in.mask4.data, 10, 0.8f, 1, dx, -0.5f / d);
        else
            scalar::bokehLinePass(in.out.data, in.photo.data, in.mask4.data, 10, 0.8f, 1, dx, -0.5f / d);
    }
}

void BM_blendThroughMask(benchmark::State& state) {
    PassInputs in(makeJob(3584));
    for (auto _ : state) {
        state.PauseTiming();
        cv::Mat base = in.photo.clone();
        state.ResumeTiming();
        if (state.range(0))
            blendThroughMask(base, in.out, in.mask1);
        else
            scalar::blendThroughMask(base, in.out, in.mask1);
    }
}

}   // namespace

int main(int argc, char** argv) {
    // As the programs run: OpenCV's loops on our pool, malloc's arenas bounded.
    boundMallocArenas();
    useOwnParallelThreads();
    LogCapture quiet;   // the renderer's log lines would bury the table
    bool memory = true;
    std::vector<char*> args;
    for (int k = 0; k < argc; ++k) {
        if (std::strcmp(argv[k], "--no-memory") == 0)
            memory = false;
        else
            args.push_back(argv[k]);
    }
    if (memory) printMemoryTable();
    for (const Kind& kind : kKinds) {
        for (int size : kSizes) {
            std::string name = std::string("render/") + kind.label + "/" + std::to_string(size);
            benchmark::RegisterBenchmark(name.c_str(), BM_Render, kind.preset, size)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->UseRealTime();
        }
    }
    // Argument 1 is the fast version, 0 the plain loop it must equal.
    benchmark::RegisterBenchmark("pass/bokehLinePass/3584", BM_bokehLinePass)
        ->Arg(1)
        ->Arg(0)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("pass/blendThroughMask/3584", BM_blendThroughMask)
        ->Arg(1)
        ->Arg(0)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
