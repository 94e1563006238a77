// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: a preset file as the bundle holds it, loaded as the renderer
// loads it and, when it loads, rendered over a small photo at the largest size,
// so every number of the file reaches the kernels.
#include "engine/effect_params.h"
#include "engine/image_bridge.h"
#include "engine/model_params.h"
#include "engine/process_preset.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/testing/log_capture.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A bundle of its own for the whole run, with the build's sprites, removed at exit.
const std::string& bundleFolder() {
    static const std::string* path = [] {
        std::string pattern = (fs::temp_directory_path() / "softlune-fuzz-preset-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        auto* made = new std::string(pattern);
        std::error_code ec;
        fs::create_directories(*made + "/Presets", ec);
        fs::copy(fs::path(SOFTLUNE_BUILD_BUNDLE) / "STARS", *made + "/STARS", fs::copy_options::recursive, ec);
        setenv("SOFTLUNE_BUNDLE", made->c_str(), 1);
        std::atexit([] {
            std::error_code e;
            fs::remove_all(bundleFolder(), e);
        });
        return made;
    }();
    return *path;
}

// Bright points on a dark ground, so the star pass finds highlights.
UIImagePtr smallPhoto() {
    cv::Mat m(18, 26, CV_8UC4, cv::Scalar(30, 40, 60, 255));
    for (int y = 1; y < m.rows; y += 5)
        for (int x = 2; x < m.cols; x += 6) m.at<cv::Vec4b>(y, x) = cv::Vec4b(255, 250, 240, 255);
    return uiImageFromMat(m);
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& folder = bundleFolder();
    {
        std::ofstream out(folder + "/Presets/fuzz.json", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    LogCapture quiet;
    static const UIImagePtr photo = smallPhoto();
    auto model = std::make_shared<ModelParams>();
    model->preset = "fuzz";
    model->size = "Giant";
    model->sharpness = "Smooth";
    meanBrightness = 40;   // the dark-photo calibration too
    _ProcessPreviewState = PROCESSPREVIEWSTATE_RUNNING;
    UIImagePtr result = ProcessPreset(photo, photo, model);
    _ProcessPreviewState = PROCESSPREVIEWSTATE_NONE;
    MainRunLoop::shared().reset();   // the progress reports it queued
    if (!result) std::abort();       // a render that was not stopped always gives an image
    return 0;
}
