// Renders the thumbnail of every preset of the editor's strip with the engine
// itself: the sample photo, reduced to a small square, rendered with the
// start-up choice of size and sharpness through a centred subject mask, so the
// subject stays sharp and the effect shows around it. Each is written into the
// bundle's Presets folder under its picture name, at one pixel a point
// ("<name>.png", which the thumbnail control reads) and at two ("<name>@2x.png").
// It reads the presets and sprites from that same bundle.
//   softlune-preset-thumbnails <bundle folder> <sample photo>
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

struct Thumbnail {
    const char* preset;   // the thumbnail's identifier, the preset file's name
    const char* image;    // the picture's name in the Presets folder
};

// The strip's presets in strip order: Blurs, Bokeh&Stars, Turbulences.
const Thumbnail kThumbnails[] = {
    {"preset00", "NoEffect"},          {"preset01", "FlatBlur"},         {"preset02", "RadialBlur"},
    {"preset07", "Iris"},              {"preset03", "Zoom"},             {"preset08", "ZoomAmp"},
    {"preset04", "Motion01"},          {"preset05", "Motion02"},         {"preset09", "Motion03"},
    {"preset06", "Random"},            {"preset10", "Randbow"},          {"preset_bokeh00", "Bokeh"},
    {"preset_turb02", "Turbul02"},
    {"preset_bokeh01", "BokehAmp"},    {"preset_bokeh02", "BokehSoft"},  {"preset_bokeh03", "Round"},
    {"preset_bokeh04", "Pentagon"},    {"preset_bokeh05", "Star"},       {"preset_bokeh06", "Heard"},
    {"preset_bokeh07", "Spade"},       {"preset_bokeh08", "Moon"},       {"preset_bokeh09", "Motion1Bokeh"},
    {"preset_bokeh10", "Motion2Bokeh"}, {"preset_bokeh11", "RadialBokeh"}, {"preset_bokeh12", "ZoomBokeh"},
    {"preset_star01", "Star1"},        {"preset_star02", "Star2"},       {"preset_star03", "Star3"},
    {"preset_star04", "Star4"},        {"preset_star05", "Star5"},       {"preset_star06", "Star6"},
    {"preset_star07", "Star7"},
    {"preset_turb01", "Turbul01"},     {"preset_turb03", "Turbul03"},    {"preset_turb04", "Turbul04"},
    {"preset_turb05", "Turbul05"},     {"preset_turb06", "Turbul06"},    {"preset_turb07", "Turbul07"},
    {"preset_turb08", "Turbul08"},     {"preset_turb09", "Turbul09"},    {"preset_turb12", "Turbul12"},
    {"preset_turb13", "Turbul13"},
};

// The render works at three times the picture's size: the effects' radii are
// in pixels, and at this size they still show once reduced to 60 points,
// while the reduction keeps the subject crisp.
constexpr int kRenderSide = 180;
constexpr double kPictureSide = 60;   // points: fits the 70-point panel thumbnails under a title
constexpr double kCornerRadius = 10;

// The largest square of the photo, centred across and taken from the top,
// where a portrait's subject stands, reduced to the render size.
cv::Mat squareCrop(const UIImagePtr& photo) {
    cv::Mat full = matFromUIImage(photo);
    if (full.empty()) return {};
    const int side = std::min(full.cols, full.rows);
    cv::Mat square = full(cv::Rect((full.cols - side) / 2, 0, side, side));
    cv::Mat reduced;
    cv::resize(square, reduced, cv::Size(kRenderSide, kRenderSide), 0, 0, cv::INTER_AREA);
    return reduced;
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: softlune-preset-thumbnails <bundle folder> <sample photo>\n");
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

    cv::Mat crop = squareCrop(UIImage::imageWithContentsOfFile(argv[2]));
    if (crop.empty()) {
        std::fprintf(stderr, "softlune-preset-thumbnails: cannot read the photo %s\n", argv[2]);
        return 1;
    }
    const UIImagePtr source = uiImageFromMat(crop);
    const UIImagePtr mask = uiImageFromMat(centredSubjectMask(kRenderSide));
    effectCentreX = kRenderSide / 2.0f;
    effectCentreY = kRenderSide / 2.0f;
    CalcStar(crop);

    for (const Thumbnail& t : kThumbnails) {
        auto model = std::make_shared<ModelParams>();   // "Normal" and "Medium", the editor's start-up choice
        model->preset = t.preset;
        UIImagePtr rendered;
        std::vector<std::string> renderLog;
        bool loaded;
        {
            LogCapture quiet;   // a render logs every pass; the build shows them only on a failure
            // A preset that does not load would come back as the bare photo.
            loaded = model->loadPreset();
            _ProcessPreviewState = PROCESSPREVIEWSTATE_RUNNING;
            if (loaded) rendered = ProcessPreset(source, mask, model);
            renderLog = quiet.lines();
        }
        _ProcessPreviewState = PROCESSPREVIEWSTATE_NONE;
        MainRunLoop::shared().drain();   // the render's progress reports, which nothing shows
        cv::Mat result = matFromUIImage(rendered);
        if (!loaded || result.empty()) {
            for (const std::string& line : renderLog) std::fprintf(stderr, "%s\n", line.c_str());
            std::fprintf(stderr, "softlune-preset-thumbnails: %s the preset %s\n",
                         loaded ? "nothing rendered from" : "cannot load", t.preset);
            return 1;
        }
        for (int scale : {1, 2}) {
            fs::path path = folder / (std::string(t.image) + (scale == 2 ? "@2x.png" : ".png"));
            if (!writePicture(result, path, scale)) {
                std::fprintf(stderr, "softlune-preset-thumbnails: cannot write %s\n", path.c_str());
                return 1;
            }
        }
    }
    return 0;
}
