// The bundle's presets: the files of the three folders, each loads, and each
// (except "No Effect") changes a photo; together they use every kind of effect.
#include "engine/compositing.h"
#include "engine/effect_params.h"
#include "engine/image_bridge.h"
#include "engine/process_preset.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "support/engine_state_scope.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <set>

namespace {

// The identifiers of the "Blurs", "Bokeh&Stars" and "Turbulences" thumbnails.
const char* const kStripPresets[] = {
    "preset00", "preset01", "preset02", "preset07", "preset03", "preset08", "preset04", "preset05", "preset09",
    "preset06", "preset10", "preset_bokeh00", "preset_turb02",
    "preset_bokeh01", "preset_bokeh02", "preset_bokeh03", "preset_bokeh04", "preset_bokeh05", "preset_bokeh06",
    "preset_bokeh07", "preset_bokeh08", "preset_bokeh09", "preset_bokeh10", "preset_bokeh11", "preset_bokeh12",
    "preset_star01", "preset_star02", "preset_star03", "preset_star04", "preset_star05", "preset_star06",
    "preset_star07",
    "preset_turb01", "preset_turb03", "preset_turb04", "preset_turb05", "preset_turb06", "preset_turb07",
    "preset_turb08", "preset_turb09", "preset_turb12", "preset_turb13",
};

std::shared_ptr<ModelParams> modelFor(const std::string& preset) {
    auto m = std::make_shared<ModelParams>();
    m->preset = preset;
    return m;
}

}  // namespace

TEST(BundledPresets, OneFilePerStripPreset) {
    std::set<std::string> files;
    const auto folder = std::filesystem::path(NSBundle::mainBundle().bundlePath()) / "Presets";
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".json") files.insert(entry.path().stem().string());
    EXPECT_EQ(files, std::set<std::string>(std::begin(kStripPresets), std::end(kStripPresets)));
}

// Every blur type, turbulence type, bokeh type and sprite appears, and every
// file loads without a complaint ("BlurType is nil!!!" included).
TEST(BundledPresets, EachLoadsAndTogetherTheyCoverEveryEffect) {
    EngineStateScope state;
    std::set<int> blurs, turbulences, bokehs, stars, starMasks;
    for (const char* name : kStripPresets) {
        SCOPED_TRACE(name);
        LogCapture log;
        ASSERT_TRUE(modelFor(name)->loadPreset());
        EXPECT_FALSE(log.contains("BlurType is nil!!!"));
        const EffectParams& p = *currentEffectParams;
        blurs.insert(p.blurType);
        turbulences.insert(static_cast<int>(p.turbulenceType));
        bokehs.insert(p.bokehType);
        stars.insert(p.starType);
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
    cv::resize(matFromUIImage(UIImage::imageWithContentsOfFile(*samplePath)), small, cv::Size(160, 107), 0, 0,
               cv::INTER_AREA);
    UIImagePtr photo = uiImageFromMat(small);
    UIImagePtr mask = uiImageFromMat(cv::Mat(107, 160, CV_8UC1, cv::Scalar(255)));
    CalcStar(small);
    for (const char* name : kStripPresets) {
        SCOPED_TRACE(name);
        MainRunLoop::shared().reset();
        effectCentreX = effectCentreY = 0;
        _ProcessPreviewState = PROCESSPREVIEWSTATE_RUNNING;
        UIImagePtr out = ProcessPreset(photo, mask, modelFor(name));
        _ProcessPreviewState = PROCESSPREVIEWSTATE_NONE;
        ASSERT_TRUE(out);
        ASSERT_NE(out, photo);   // the preset loaded
        cv::Mat result = matFromUIImage(out);
        ASSERT_EQ(result.size(), small.size());
        const int changed = cv::countNonZero(result.reshape(1) != small.reshape(1));
        if (std::string(name) == "preset00") EXPECT_EQ(changed, 0);
        else EXPECT_GT(changed, 160 * 107 / 4);
    }
    MainRunLoop::shared().reset();
}
