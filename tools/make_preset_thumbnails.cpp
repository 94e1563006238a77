// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the thumbnail of every preset of the editor's strip (the panels of
// the bundle's strip catalogue whose pictures are in "Presets") with the engine
// itself: a night scene drawn here (a lit figure before a dark street full of
// small bright lights, which is what bokeh and star shapes grow from), rendered
// with the start-up choice of size and sharpness through a centred subject
// mask, so the figure stays sharp and the effect shows around it. Each is
// written into the bundle's Presets folder under its picture name, at one pixel
// a point ("<name>.png", which the thumbnail control reads) and at two
// ("<name>@2x.png"). It reads the presets and sprites from that same bundle.
//   softlune-preset-thumbnails <bundle folder>
#include "app/strip_catalogue.h"
#include "engine/compositing.h"
#include "engine/effect_params.h"
#include "engine/image_bridge.h"
#include "engine/model_params.h"
#include "engine/process_preset.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/graphics/context.h"
#include "platform/graphics/image_context.h"

#include <cairo.h>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The render works at three times the picture's size: the effects' radii are
// in pixels, and at this size they still show once reduced to 60 points,
// while the reduction keeps the subject crisp.
constexpr int kRenderSide = 180;
constexpr double kPictureSide = 60;   // points: fits the 70-point panel thumbnails under a title
constexpr double kCornerRadius = 10;

// Colours are red, green, blue and the fourth byte, the engine's matrix order.
cv::Scalar rgb(int r, int g, int b) { return cv::Scalar(r, g, b, 255); }

// The scene's own small generator, so the picture never depends on the C
// library's rand, which the renders seed and use.
struct SceneRandom {
    uint32_t state = 20261216;
    double next() {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / 16777216.0;
    }
};

// A night street: a deep blue sky over dark houses with lit windows, street
// lamps and car lights as small bright dots in many colours, and in the middle
// a figure in a warm light, inside the subject mask's ellipse.
cv::Mat nightScene(int side) {
    cv::Mat scene(side, side, CV_8UC4);
    for (int y = 0; y < side; ++y) {
        const double t = static_cast<double>(y) / side;
        scene.row(y).setTo(
            rgb(static_cast<int>(10 + 20 * t), static_cast<int>(14 + 22 * t), static_cast<int>(40 + 30 * t)));
    }
    SceneRandom random;
    // Houses: dark blocks along the lower half, a few windows lit.
    for (int x = 0; x < side;) {
        const int w = 14 + static_cast<int>(random.next() * 18);
        const int top = side / 2 + static_cast<int>(random.next() * side / 5) - side / 10;
        cv::rectangle(scene, cv::Rect(x, top, w, side - top), rgb(22, 20, 30), cv::FILLED);
        for (int wy = top + 4; wy + 3 < side * 5 / 6; wy += 7)
            for (int wx = x + 3; wx + 3 < x + w; wx += 6)
                if (random.next() < 0.3) cv::rectangle(scene, cv::Rect(wx, wy, 3, 3), rgb(200, 160, 80), cv::FILLED);
        x += w + 1;
    }
    cv::rectangle(scene, cv::Rect(0, side * 5 / 6, side, side / 6), rgb(16, 16, 22), cv::FILLED);
    // Lights: a row of lamps, car lights low down and scattered dots, each a
    // white core in a coloured ring.
    const cv::Scalar colours[] = {rgb(255, 214, 140), rgb(255, 120, 90),  rgb(140, 200, 255),
                                  rgb(255, 255, 255), rgb(170, 255, 170), rgb(255, 150, 230)};
    auto light = [&](double x, double y, int radius, const cv::Scalar& colour) {
        cv::Point c(static_cast<int>(x), static_cast<int>(y));
        cv::circle(scene, c, radius + 1, colour, cv::FILLED, cv::LINE_AA);
        cv::circle(scene, c, radius, rgb(255, 255, 255), cv::FILLED, cv::LINE_AA);
    };
    // Few enough that the sprite shapes stay apart at thumbnail size.
    for (int i = 0; i < 4; ++i) light(side * (0.08 + 0.28 * i), side * 0.42, 2, colours[0]);
    for (int i = 0; i < 3; ++i) light(side * (0.12 + 0.38 * i), side * 0.9, 1, colours[i % 2 == 0 ? 1 : 3]);
    for (int i = 0; i < 8; ++i) {
        const double x = random.next() * side, y = random.next() * side * 0.75;
        light(x, y, 1 + static_cast<int>(random.next() * 3), colours[i % 6]);
    }
    // The figure: head, neck and shoulders in a warm light, with a darker coat.
    const cv::Point centre(side / 2, side / 2);
    cv::ellipse(scene, cv::Point(centre.x, side * 21 / 20), cv::Size(side / 5, side * 3 / 10), 0, 0, 360,
                rgb(150, 60, 40), cv::FILLED, cv::LINE_AA);
    cv::rectangle(scene, cv::Rect(centre.x - side / 28, side * 9 / 20, side / 14, side / 8), rgb(225, 170, 130),
                  cv::FILLED);
    cv::ellipse(scene, cv::Point(centre.x, side * 7 / 20), cv::Size(side / 10, side / 8), 0, 0, 360, rgb(232, 182, 140),
                cv::FILLED, cv::LINE_AA);
    cv::ellipse(scene, cv::Point(centre.x, side * 3 / 10), cv::Size(side / 9, side / 13), 0, 180, 360, rgb(70, 40, 25),
                cv::FILLED, cv::LINE_AA);
    return scene;
}

// 0 in the first channel on a centred upright ellipse (the subject), 255
// around it; the render feathers the edge by its sharpness.
cv::Mat centredSubjectMask(int side) {
    cv::Mat mask(side, side, CV_8UC4, cv::Scalar(255, 0, 0, 255));
    cv::ellipse(mask, cv::Point(side / 2, side / 2), cv::Size(side / 4, side * 2 / 5), 0, 0, 360,
                cv::Scalar(0, 0, 0, 255), cv::FILLED, cv::LINE_AA);
    return mask;
}

// The rendered square reduced to the picture's pixels, inside rounded corners.
bool writePicture(const cv::Mat& render, const fs::path& path, int scale) {
    const int pixels = static_cast<int>(kPictureSide) * scale;
    cv::Mat reduced;
    cv::resize(render, reduced, cv::Size(pixels, pixels), 0, 0, cv::INTER_AREA);
    UIImagePtr small = UIImage::imageWithCGImage(uiImageFromMat(reduced)->CGImage(), scale);

    UIGraphicsBeginImageContextWithOptions(CGSizeMake(kPictureSide, kPictureSide), false, scale);
    CGContextRef context = UIGraphicsGetCurrentContext();
    cairo_t* cr = CGContextGetCairo(context);
    const double s = kPictureSide, r = kCornerRadius, pi = 3.14159265358979323846;
    cairo_new_sub_path(cr);
    cairo_arc(cr, s - r, r, r, -pi / 2, 0);
    cairo_arc(cr, s - r, s - r, r, 0, pi / 2);
    cairo_arc(cr, r, s - r, r, pi / 2, pi);
    cairo_arc(cr, r, r, r, pi, 3 * pi / 2);
    cairo_close_path(cr);
    cairo_clip(cr);
    drawImageInRect(context, small, CGRectMake(0, 0, kPictureSide, kPictureSide));
    UIImagePtr picture = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return picture && writeImageFile(picture, path.string());
}

}   // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: softlune-preset-thumbnails <bundle folder>\n");
        return 2;
    }
    // The presets and sprites are read from the bundle being filled.
    setenv("SOFTLUNE_BUNDLE", argv[1], 1);
    NSBundle::reloadMainBundle();
    const fs::path folder = fs::path(argv[1]) / "Presets";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "softlune-preset-thumbnails: cannot make %s: %s\n", folder.c_str(), ec.message().c_str());
        return 1;
    }

    cv::Mat crop = nightScene(kRenderSide);
    const UIImagePtr source = uiImageFromMat(crop);
    const UIImagePtr mask = uiImageFromMat(centredSubjectMask(kRenderSide));
    effectCentreX = kRenderSide / 2.0f;
    effectCentreY = kRenderSide / 2.0f;
    CalcStar(crop);

    // The preset panels' thumbnails, in strip order.
    std::vector<StripEntry> thumbnails;
    for (const StripPanel& panel : StripCatalogue::mainCatalogue().panels)
        if (panel.folder == "Presets") thumbnails.insert(thumbnails.end(), panel.entries.begin(), panel.entries.end());
    if (thumbnails.empty()) {
        std::fprintf(stderr, "softlune-preset-thumbnails: the strip catalogue of %s names no preset\n", argv[1]);
        return 1;
    }

    for (const StripEntry& t : thumbnails) {
        auto model = std::make_shared<ModelParams>();   // "Normal" and "Medium", the editor's start-up choice
        model->preset = t.file;
        UIImagePtr rendered;
        std::vector<std::string> renderLog;
        bool loaded;
        {
            // A render logs every pass; the build shows them only on a failure.
            LogLineTaker shown =
                exchangeLogLineTaker([&renderLog](const std::string& line) { renderLog.push_back(line); });
            // A preset that does not load would come back as the bare photo.
            loaded = model->loadPreset();
            _ProcessPreviewState = PROCESSPREVIEWSTATE_RUNNING;
            if (loaded) rendered = ProcessPreset(source, mask, model);
            exchangeLogLineTaker(std::move(shown));
        }
        _ProcessPreviewState = PROCESSPREVIEWSTATE_NONE;
        MainRunLoop::shared().drain();   // the render's progress reports, which nothing shows
        cv::Mat result = matFromUIImage(rendered);
        if (!loaded || result.empty()) {
            for (const std::string& line : renderLog) std::fprintf(stderr, "%s\n", line.c_str());
            std::fprintf(stderr, "softlune-preset-thumbnails: %s the preset %s\n",
                         loaded ? "nothing rendered from" : "cannot load", t.file.c_str());
            return 1;
        }
        for (int scale : {1, 2}) {
            fs::path path = folder / (t.image + (scale == 2 ? "@2x.png" : ".png"));
            if (!writePicture(result, path, scale)) {
                std::fprintf(stderr, "softlune-preset-thumbnails: cannot write %s\n", path.c_str());
                return 1;
            }
        }
    }
    return 0;
}
