// SPDX-License-Identifier: GPL-3.0-or-later
// The bundle's presets: each loads, and each (except "No Effect") changes a
// photo; together they use every kind of effect.
#include "engine/compositing.h"
#include "engine/effect_params.h"
#include "engine/image_bridge.h"
#include "engine/process_preset.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/testing/log_capture.h"
#include "support/engine_state_scope.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

// Every preset file of the bundle (the resources tests hold them against the
// strip catalogue), by name.
std::vector<std::string> bundledPresets() {
    // A set keeps the names sorted and unique. Each name is the file's stem, e.g. preset00 for
    // preset00.json.
    std::set<std::string> names;
    const auto folder = std::filesystem::path(NSBundle::mainBundle().bundlePath()) / "Presets";
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".json") names.insert(entry.path().stem().string());
    return {names.begin(), names.end()};
}

// A model with nothing but the preset name set; loadPreset and ProcessPreset take the rest from
// the named file.
std::shared_ptr<ModelParams> modelFor(const std::string& preset) {
    auto m = std::make_shared<ModelParams>();
    m->preset = preset;
    return m;
}

}   // namespace

// Every blur type, turbulence type, bokeh type and sprite appears, and every
// file loads without a complaint ("BlurType is nil!!!" included).
TEST(BundledPresets, EachLoadsAndTogetherTheyCoverEveryEffect) {
    EngineStateScope state;
    std::set<int> blurs, turbulences, bokehs, stars, starMasks;
    const std::vector<std::string> presets = bundledPresets();
    ASSERT_FALSE(presets.empty());
    for (const std::string& name : presets) {
        SCOPED_TRACE(name);
        // A fresh capture per preset ties any complaint to the file that caused it.
        LogCapture log;
        ASSERT_TRUE(modelFor(name)->loadPreset());
        EXPECT_FALSE(log.contains("BlurType is nil!!!"));
        // loadPreset fills currentEffectParams, which is read here before the next preset replaces
        // it.
        const EffectParams& p = *currentEffectParams;
        blurs.insert(p.blurType);
        turbulences.insert(static_cast<int>(p.turbulenceType));
        bokehs.insert(p.bokehType);
        stars.insert(p.starType);
        // Star mask types are collected only from presets with a non-zero star type.
        if (p.starType != 0) starMasks.insert(p.starMaskType);
    }
    EXPECT_EQ(blurs, (std::set<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(turbulences, (std::set<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(bokehs, (std::set<int>{0, 1, 2, 3}));
    EXPECT_EQ(stars, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(starMasks, (std::set<int>{0, 1, 2}));
}

TEST(BundledPresets, EachRendersAndOnlyNoEffectKeepsThePhoto) {
    EngineStateScope state;
    auto samplePath = NSBundle::mainBundle().pathForResource("sample", "jpg");
    ASSERT_TRUE(samplePath);
    cv::Mat small;
    // Shrinking the sample to 160 × 107 keeps each preset's render small.
    cv::resize(matFromUIImage(UIImage::imageWithContentsOfFile(*samplePath)), small, cv::Size(160, 107), 0, 0,
               cv::INTER_AREA);
    UIImagePtr photo = uiImageFromMat(small);
    // A fully white one-channel mask of the same size.
    UIImagePtr mask = uiImageFromMat(cv::Mat(107, 160, CV_8UC1, cv::Scalar(255)));
    // CalcStar sets the mean brightness from the shrunk photo before any preset runs.
    CalcStar(small);
    for (const std::string& name : bundledPresets()) {
        SCOPED_TRACE(name);
        // Each preset starts from an emptied run loop and a zero effect centre. The preview state
        // is marked running only around the call.
        MainRunLoop::shared().reset();
        effectCentreX = effectCentreY = 0;
        _ProcessPreviewState = PROCESSPREVIEWSTATE_RUNNING;
        UIImagePtr out = ProcessPreset(photo, mask, modelFor(name));
        _ProcessPreviewState = PROCESSPREVIEWSTATE_NONE;
        ASSERT_TRUE(out);
        ASSERT_NE(out, photo);   // the preset loaded
        cv::Mat result = matFromUIImage(out);
        ASSERT_EQ(result.size(), small.size());
        // reshape(1) compares each channel byte on its own, so this counts differing bytes; the
        // bar below is 160 × 107 / 4 = 4280.
        const int changed = cv::countNonZero(result.reshape(1) != small.reshape(1));
        // Only preset00 must render the photo unchanged; every other preset must change more than
        // 4280 bytes.
        if (name == "preset00")
            EXPECT_EQ(changed, 0);
        else
            EXPECT_GT(changed, 160 * 107 / 4);
    }
    // The run loop is emptied once more after the last preset.
    MainRunLoop::shared().reset();
}
