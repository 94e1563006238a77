// SPDX-License-Identifier: GPL-3.0-or-later
// Frames of the mask editor during a brush stroke: a stroke of 200 moves
// through the editor's view tree at 2.25 pixels a point, a frame after every
// move, then the frame times of our own code (layout and drawRect, then
// drawing the tree) and the resident size before and after; then the editor
// screen's frames while a finger scrolls its effect strip.
//   build/release/bench/brush_frames_bench [--strokes N]
#include "support/brush_session.h"
#include "support/editor_session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>

namespace {

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

double mean(const std::vector<double>& v) {
    return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

}   // namespace

int main(int argc, char** argv) {
    int strokes = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--strokes") == 0) strokes = std::max(1, std::atoi(argv[i + 1]));
    constexpr int kMoves = 200;
    // As the window's host does.
    keepFrameMemory();
    BrushSession session;
    // One stroke first, so the caches and the allocator have settled.
    session.stroke(kMoves);
    size_t before = BrushSession::residentBytes();
    std::vector<double> all, prepare, composite, drawing;
    for (int s = 0; s < strokes; ++s)
        for (const auto& f : session.stroke(kMoves)) {
            if (f.total() == 0) continue;   // nothing asked for a frame
            all.push_back(f.total() * 1000);
            prepare.push_back(f.prepare * 1000);
            composite.push_back(f.composite * 1000);
            if (f.redrawn > 0) drawing.push_back(f.total() * 1000);
        }
    size_t after = BrushSession::residentBytes();
    std::printf("mask editor, %d strokes of %d moves at %.2f px a point: %zu frames drawn\n", strokes, kMoves,
                BrushSession::kScale, all.size());
    std::printf("frame ms          median %6.2f  mean %6.2f  p95 %6.2f  max %6.2f\n", percentile(all, 0.5), mean(all),
                percentile(all, 0.95), percentile(all, 1.0));
    std::printf("  that drew       median %6.2f  mean %6.2f  p95 %6.2f  max %6.2f  (%zu frames)\n",
                percentile(drawing, 0.5), mean(drawing), percentile(drawing, 0.95), percentile(drawing, 1.0),
                drawing.size());
    std::printf("  layout, draw    median %6.2f  mean %6.2f  p95 %6.2f\n", percentile(prepare, 0.5), mean(prepare),
                percentile(prepare, 0.95));
    std::printf("  compositing     median %6.2f  mean %6.2f  p95 %6.2f\n", percentile(composite, 0.5), mean(composite),
                percentile(composite, 0.95));
    std::printf("resident MB       before %.1f  after %.1f  growth %.1f\n", before / 1048576.0, after / 1048576.0,
                (static_cast<double>(after) - static_cast<double>(before)) / 1048576.0);
    std::printf("renderer cache    %zu surfaces, %.1f MB\n", rendererCacheEntries(), rendererCacheBytes() / 1048576.0);

    // The editor screen under a finger scrolling its effect strip, and the strip's settling after the lift.
    char folder[] = "/tmp/brush_frames_bench.XXXXXX";
    if (!mkdtemp(folder)) return 1;
    setenv("SOFTLUNE_BUNDLE", SOFTLUNE_BUNDLE_DIR, 0);
    std::vector<double> editor;
    {
        EditorSession session(folder);
        if (!session.ready()) {
            std::printf("editor screen: no editor\n");
            return 1;
        }
        session.drag(kMoves);
        for (int s = 0; s < strokes; ++s)
            for (double f : session.drag(kMoves)) editor.push_back(f * 1000);
    }
    std::filesystem::remove_all(folder);
    std::printf("editor screen, %d drags of %d moves along the effect strip and its settling\n", strokes, kMoves);
    std::printf("frame ms          median %6.2f  mean %6.2f  p95 %6.2f  max %6.2f\n", percentile(editor, 0.5),
                mean(editor), percentile(editor, 0.95), percentile(editor, 1.0));
    return 0;
}
