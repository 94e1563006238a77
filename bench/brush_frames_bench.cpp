// SPDX-License-Identifier: GPL-3.0-or-later
// Frames of the mask editor during brush strokes: strokes of N moves through
// the editor's view tree over a photo of the working size (its long side, 4:3)
// at the window's scale, a frame after every move, then the frame times of our
// own code (the move delivered, layout and drawRect, then drawing the tree),
// the lift (the bake) with the frame after it, Reset and a tool tap each with
// the frame after them, and the resident size before and after; then the
// editor screen's frames while a finger scrolls its effect strip.
// With --taps N, renders of the current preset on the editor screen at the
// working size and scale: the tap and its first frame, the frames while the
// render runs, and the result's hand-over with the frame that shows it.
//   build/release/bench/brush_frames_bench [--size PX] [--scale S] [--strokes N] [--moves N] [--resets N]
//                                          [--taps N] [--no-strip]
#include "support/brush_session.h"
#include "support/editor_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <string>

namespace {

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

double mean(const std::vector<double>& v) {
    return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

void printRow(const char* name, const std::vector<double>& v) {
    std::printf("%-18s median %7.2f  mean %7.2f  p95 %7.2f  max %7.2f  (%zu)\n", name, percentile(v, 0.5), mean(v),
                percentile(v, 0.95), percentile(v, 1.0), v.size());
}

}   // namespace

int main(int argc, char** argv) {
    int strokes = 5, moves = 200, size = 512, resets = 0, taps = 0;
    double scale = BrushSession::kScale;
    bool strip = true;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--strokes" && more)
            strokes = std::max(1, std::atoi(argv[++i]));
        else if (a == "--moves" && more)
            moves = std::max(4, std::atoi(argv[++i]));
        else if (a == "--size" && more)
            size = std::max(16, std::atoi(argv[++i]));
        else if (a == "--scale" && more)
            scale = std::max(0.5, std::atof(argv[++i]));
        else if (a == "--resets" && more)
            resets = std::max(0, std::atoi(argv[++i]));
        else if (a == "--taps" && more)
            taps = std::max(0, std::atoi(argv[++i]));
        else if (a == "--no-strip")
            strip = false;
    }
    // A square photo at the default size, as before; otherwise 4:3 with the working size its long side.
    const double photoW = size, photoH = size == 512 ? 512 : std::floor(size * 3.0 / 4);
    // As the window's host does.
    keepFrameMemory();
    size_t start = BrushSession::residentBytes();
    // Opening: the editor pushed, laid out and drawn, its first frame shown.
    const auto openStart = std::chrono::steady_clock::now();
    BrushSession session({photoW, photoH}, scale);
    const double opening =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - openStart).count();
    size_t opened = BrushSession::residentBytes();
    // One stroke first, so the caches and the allocator have settled; the
    // views' first use falls on it, so its figures stand apart.
    std::vector<double> firstLive, firstLift;
    {
        auto frames = session.stroke(moves);
        for (size_t i = 0; i + 1 < frames.size(); ++i)
            if (frames[i].total() > 0) firstLive.push_back((frames[i].input + frames[i].total()) * 1000);
        if (!frames.empty()) firstLift.push_back((frames.back().input + frames.back().total()) * 1000);
    }
    size_t before = BrushSession::residentBytes();
    std::vector<double> live, liveFrame, lift, liftInput, prepare, composite, reset, resetInput, resetPrepare,
        resetComposite, tap;
    auto ms = [](const BrushSession::FrameTime& f) { return (f.input + f.total()) * 1000; };
    for (int s = 0; s < strokes; ++s) {
        auto frames = session.stroke(moves);
        for (size_t i = 0; i + 1 < frames.size(); ++i) {
            const auto& f = frames[i];
            live.push_back(ms(f));
            if (f.total() == 0) continue;   // nothing asked for a frame
            liveFrame.push_back(ms(f));
            prepare.push_back(f.prepare * 1000);
            composite.push_back(f.composite * 1000);
        }
        lift.push_back(ms(frames.back()));
        liftInput.push_back(frames.back().input * 1000);
        auto editor = session.editor();
        tap.push_back(ms(session.timedAction([&] { editor->pressTool(editor->sizeTool(s % 3).get()); })));
        if (s % 2 == 1) {
            auto f = session.timedAction([&] { editor->resetPressed(nullptr); });
            reset.push_back(ms(f));
            resetInput.push_back(f.input * 1000);
            resetPrepare.push_back(f.prepare * 1000);
            resetComposite.push_back(f.composite * 1000);
        }
    }
    // More presses of Reset, each after a short stroke, for a profile of Reset alone.
    for (int r = 0; r < resets; ++r) {
        session.stroke(8);
        auto editor = session.editor();
        auto f = session.timedAction([&] { editor->resetPressed(nullptr); });
        reset.push_back(ms(f));
        resetInput.push_back(f.input * 1000);
        resetPrepare.push_back(f.prepare * 1000);
        resetComposite.push_back(f.composite * 1000);
    }
    size_t after = BrushSession::residentBytes();
    const CGImage* baked = session.editor()->drawingView()->incrementalImage()->CGImage().get();
    std::printf("mask editor, photo %.0f x %.0f at %.2f px a point (bitmap %zu x %zu): %d strokes of %d moves\n",
                photoW, photoH, scale, baked->width(), baked->height(), strokes, moves);
    std::printf("ms, each from the input to its frame drawn\n");
    std::printf("opening           %7.2f\n", opening);
    printRow("first stroke, drew", firstLive);
    printRow("  its lift", firstLift);
    printRow("move", live);
    printRow("  that drew", liveFrame);
    printRow("  layout, draw", prepare);
    printRow("  compositing", composite);
    printRow("lift", lift);
    printRow("  the bake", liftInput);
    printRow("Reset", reset);
    printRow("  the press", resetInput);
    printRow("  layout, draw", resetPrepare);
    printRow("  compositing", resetComposite);
    printRow("tool tap", tap);
    std::printf("resident MB       start %.1f  opened %.1f  after a stroke %.1f  after %d more %.1f  growth %.1f\n",
                start / 1048576.0, opened / 1048576.0, before / 1048576.0, strokes, after / 1048576.0,
                (static_cast<double>(after) - static_cast<double>(before)) / 1048576.0);
    std::printf("renderer cache    %zu surfaces, %.1f MB\n", rendererCacheEntries(), rendererCacheBytes() / 1048576.0);

    // The editor screen under a finger scrolling its effect strip, and the strip's settling after the lift.
    char folder[] = "/tmp/brush_frames_bench.XXXXXX";
    if (!mkdtemp(folder)) return 1;
    setenv("SOFTLUNE_BUNDLE", SOFTLUNE_BUNDLE_DIR, 0);
    if (strip) {
        std::vector<double> editor;
        EditorSession session(folder);
        if (!session.ready()) {
            std::printf("editor screen: no editor\n");
            return 1;
        }
        session.drag(200);
        for (int s = 0; s < strokes; ++s)
            for (double f : session.drag(200)) editor.push_back(f * 1000);
        std::printf("editor screen, %d drags of 200 moves along the effect strip and its settling\n", strokes);
        std::printf("frame ms          median %6.2f  mean %6.2f  p95 %6.2f  max %6.2f\n", percentile(editor, 0.5),
                    mean(editor), percentile(editor, 0.95), percentile(editor, 1.0));
    }
    if (taps > 0) {
        // The editor screen at the working size and the window's scale: renders of the current preset.
        const int exportSize = size > 3072 ? 5 : size > 2048 ? 4 : size > 816 ? 3 : -1;
        std::vector<double> input, first, during, shown, handOver;
        std::vector<double> duringPixels, shownPixels;
        {
            EditorSession session(folder, static_cast<size_t>(size), scale, exportSize);
            if (!session.ready()) return 1;
            session.tapPreset();   // once, so the caches have settled
            for (int t = 0; t < taps; ++t) {
                auto f = session.tapPreset();
                input.push_back(f.input * 1000);
                first.push_back((f.input + f.first) * 1000);
                for (size_t i = 0; i < f.during.size(); ++i) {
                    during.push_back(f.during[i] * 1000);
                    duringPixels.push_back(static_cast<double>(f.duringPixels[i]));
                }
                shown.push_back(f.shown * 1000);
                handOver.push_back(f.handOver * 1000);
                shownPixels.push_back(static_cast<double>(f.shownPixels));
            }
        }
        std::printf("editor screen, photo %.0f x %.0f at %.2f px a point: %d renders of the current preset\n", photoW,
                    photoH, scale, taps);
        printRow("tap", input);
        printRow("  its first frame", first);
        printRow("render frames", during);
        printRow("  pixels drawn", duringPixels);
        printRow("render end, shown", shown);
        printRow("  the hand-over", handOver);
        printRow("  pixels drawn", shownPixels);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
