// softlune-render: the photo limited to the working size as the editor does,
// its mask given or found (portrait matte, else detection and GrabCut), one
// render on an "apply effect" queue with the progress on the terminal, and the
// file written.
#include "tools/render_command.h"

#include "acquisition/source_view_controller.h"
#include "engine/compositing.h"
#include "engine/effect_params.h"
#include "engine/image_bridge.h"
#include "engine/process_preset.h"
#include "masking/photo_mask.h"
#include "engine/progress.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/run_loop.h"
#include "tools/render_options.h"
#include "tools/terminal_progress.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

int fail(int status, const std::string& message) {
    std::fprintf(stderr, "softlune-render: %s\n", message.c_str());
    if (status == 2) std::fprintf(stderr, "Try 'softlune-render --help'.\n");
    return status;
}

std::vector<std::string> bundledPresets() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::path(NSBundle::mainBundle().bundlePath()) / "Presets", ec)) {
        if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> samplePhotoPath() {
    const NSBundle& bundle = NSBundle::mainBundle();
    if (auto jpg = bundle.pathForResource("sample", "jpg")) return jpg;
    return bundle.pathForResource("sample", "png");
}

std::string sizeText(const UIImagePtr& image) {
    char text[64];
    std::snprintf(text, sizeof text, "%g x %g", image->size().width, image->size().height);
    return text;
}

// One render as the editor runs it: state running, "Apply effect..." at 0 of
// 100, the render on its own serial queue, and the main run loop turning
// until the render's completion comes back to the main queue.
UIImagePtr renderOnQueue(const UIImagePtr& photo, const UIImagePtr& mask, const std::shared_ptr<ModelParams>& model) {
    auto progress = std::make_shared<TerminalProgress>(stderr);
    setProgressDisplay(progress);
    _ProcessPreviewState = PROCESSPREVIEWSTATE_RUNNING;
    progressBase = 0;
    reportProgressText(nullptr, std::string("Apply effect..."), 0, 100);

    UIImagePtr result;
    bool done = false;
    dispatch_queue_t queue = dispatch_queue_create("apply effect", DISPATCH_QUEUE_SERIAL);
    dispatch_async(queue, [&, photo, mask, model] {
        UIImagePtr rendered = ProcessPreset(photo, mask, model);
        dispatch_async(dispatch_get_main_queue(), [&, rendered] {
            result = rendered;
            _ProcessPreviewState = PROCESSPREVIEWSTATE_NONE;
            done = true;
        });
    });
    MainRunLoop::shared().runUntil([&] { return done; }, 7 * 24 * 3600.0);
    MainRunLoop::shared().drain();   // the last progress reports
    progress->finish();
    setProgressDisplay(nullptr);
    return result;
}

}  // namespace

int runRenderCommand(const std::vector<std::string>& args) {
    std::string error;
    std::optional<RenderOptions> parsed = parseRenderOptions(args, error);
    if (!parsed) return fail(2, error);
    const RenderOptions& o = *parsed;
    if (o.help) {
        std::fputs(kRenderUsage, stdout);
        return 0;
    }
    if (o.listPresets) {
        for (const std::string& name : bundledPresets()) std::printf("%s\n", name.c_str());
        return 0;
    }
    if (!NSBundle::mainBundle().pathForResource(o.preset, "json", "Presets"))
        return fail(2, "unknown preset '" + o.preset + "' (softlune-render --list-presets shows them)");

    std::optional<std::string> photoPath = o.photo ? o.photo : samplePhotoPath();
    if (!photoPath) return fail(1, "no photo given and no sample photo in the bundle");
    LoadedPhoto loaded = loadPhotoFile(*photoPath);
    UIImagePtr photo = loaded.image;
    if (!photo) return fail(1, "cannot read the photo " + *photoPath);
    UIImagePtr matte = loaded.portraitMatte;
    if (o.matte) {
        matte = UIImage::imageWithContentsOfFile(*o.matte);
        if (!matte) return fail(1, "cannot read the matte " + *o.matte);
    }
    UIImagePtr mask;
    if (o.mask) {
        mask = UIImage::imageWithContentsOfFile(*o.mask);
        if (!mask) return fail(1, "cannot read the mask " + *o.mask);
        if (mask->size() != photo->size())
            return fail(1, "the mask is " + sizeText(mask) + ", the photo " + sizeText(photo) +
                               ": they must be the same size");
    }

    if (o.limit) {
        sourceLimitIndex = *o.limit;
        applySourceLimitation();
    }
    photo = SourceViewController::ProcessLimitation(photo);
    if (mask) {
        mask = SourceViewController::ProcessLimitation(mask);
        // The star pass is calibrated by the photo's brightness, which the
        // masking roads measure themselves.
        CalcStar(matFromUIImage(photo));
    } else if (matte) {
        mask = maskFromPortraitMatte(photo, matte);
        if (!mask) return fail(1, "cannot make a mask of the portrait matte");
    } else {
        mask = maskBySubjectDetection(photo);
        if (!mask) return fail(1, "cannot make a mask of the photo");
    }
    if (o.saveMask && !writeImageFile(mask, *o.saveMask)) return fail(1, "cannot write " + *o.saveMask);

    auto model = std::make_shared<ModelParams>();
    model->preset = o.preset;
    model->size = o.size;
    model->sharpness = o.sharpness;
    UIImagePtr result = renderOnQueue(photo, mask, model);
    if (!result) return fail(1, "the render stopped without an image");
    if (result == photo) return fail(1, "the preset " + o.preset + " could not be loaded");
    if (!writeImageFile(result, *o.output)) return fail(1, "cannot write " + *o.output);
    return 0;
}
