// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/blur_driver.h"
#include "engine/effect_params.h"
#include "engine/image_bridge.h"
#include "engine/plane_blur.h"
#include "engine/process_preset.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/testing/log_capture.h"
#include "support/engine_state_scope.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// A textured photo, so that every effect changes it.
cv::Mat texturedPhoto(int width, int height) {
    // Each channel varies differently across x and y, and the third channel carries a 4 × 4
    // checker, so any blur or sprite changes some bytes. Alpha is 255.
    cv::Mat m(height, width, CV_8UC4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            m.at<cv::Vec4b>(y, x) =
                cv::Vec4b((x * 37 + y * 11) % 256, (x * 5 + y * 53) % 256, ((x / 4 + y / 4) % 2) * 200 + 30, 255);
    return m;
}

// Red 255 on the right half, 0 on the left.
cv::Mat halfMask(int width, int height) {
    cv::Mat m(height, width, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    m(cv::Rect(width / 2, 0, width - width / 2, height)).setTo(cv::Scalar(255, 0, 0, 255));
    return m;
}

std::shared_ptr<ModelParams> model(const char* preset, const char* sharpness = "Normal", const char* size = "Medium") {
    auto m = std::make_shared<ModelParams>();
    if (preset) m->preset = preset;
    // A null word empties the optional, so the cases can test a model with no sharpness or no
    // size.
    if (sharpness)
        m->sharpness = sharpness;
    else
        m->sharpness.reset();
    if (size)
        m->size = size;
    else
        m->size.reset();
    return m;
}

bool samePixels(const cv::Mat& a, const cv::Mat& b) {
    // The comparison gives a multi-channel mask. reshape(1) turns it into one channel, which
    // countNonZero needs.
    return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a.reshape(1) != b.reshape(1)) == 0;
}

struct Render : ::testing::Test {
    EngineStateScope state;
    void SetUp() override {
        // The shared run loop is reset before and after each test, so work queued by one render
        // cannot reach another test.
        MainRunLoop::shared().reset();
        fs::create_directories(bundle.file("Presets"));
        fs::create_directories(bundle.file("STARS"));
        fs::copy_file(builtBundlePath("STARS/star01.png"), bundle.file("STARS/star01.png"));
        bundle.write("Presets/none.json", R"({"BlurType": "None"})");
        bundle.write("Presets/blur.json", R"({"BlurType": "Blur"})");
        // The render state is set to running; otherwise ProcessPreset stops with nil, as
        // SizeAndSharpnessWordsThenTheStateCheck shows.
        meanBrightness = 128;
        _ProcessPreviewState = PROCESSPREVIEWSTATE_RUNNING;
    }
    void TearDown() override { MainRunLoop::shared().reset(); }
    TempDir bundle;
    ScopedBundle scoped{bundle.path()};
};

}   // namespace

TEST_F(Render, NilSourceGivesNilWithoutLoading) {
    LogCapture log;
    EXPECT_EQ(ProcessPreset(nullptr, nullptr, model("blur")), nullptr);
    // A null source returns nil after only the entry log line, without trying to load the preset.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ProcessPreset>>>"});
}

TEST_F(Render, NoPresetOrAMissingFileGivesTheSourceItself) {
    UIImagePtr source = uiImageFromMat(texturedPhoto(8, 6));
    {
        LogCapture log;
        // With no preset or no model, the same source pointer comes back. The second line shows
        // nothing is loaded or logged after the entry line.
        EXPECT_EQ(ProcessPreset(source, source, model(nullptr)), source);
        EXPECT_EQ(ProcessPreset(source, source, nullptr), source);
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"ProcessPreset>>>", "ProcessPreset>>>"}));
    }
    LogCapture log;
    EXPECT_EQ(ProcessPreset(source, source, model("preset99")), source);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"ProcessPreset>>>", "loadPreset: preset99",
                                                     "will process json preset", "loadPresetJSON: preset99",
                                                     "path=(null)", "cannot load a preset!!!! preset99"}));
}

// The size and sharpness words map to the effect size and the feather; a
// render state other than running then stops the render with nil.
TEST_F(Render, SizeAndSharpnessWordsThenTheStateCheck) {
    struct Case {
        const char* sharpness;
        const char* size;
        float feather, effectSize;
    };
    // The feather is a base for the sharpness plus 0, 0, 5 or 10 for Small, Medium, Large or
    // Giant. The bases are Sharp 0, Normal 15, Smooth 20, and 5 for any other word or none. Smooth
    // Giant gives 20 + 10 = 30. The effect size is 5, 10, 15 or 20, and an unknown or missing size
    // word counts as Medium.
    const Case kCases[] = {
        {"Sharp", "Small", 0, 5},     {"Sharp", "Medium", 0, 10},  {"Sharp", "Large", 5, 15},
        {"Sharp", "Giant", 10, 20},   {"Normal", "Small", 15, 5},  {"Normal", "Medium", 15, 10},
        {"Normal", "Large", 20, 15},  {"Normal", "Giant", 25, 20}, {"Smooth", "Small", 20, 5},
        {"Smooth", "Medium", 20, 10}, {"Smooth", "Large", 25, 15}, {"Smooth", "Giant", 30, 20},
        {"sharp", "Small", 5, 5},     {nullptr, "Medium", 5, 10},  {"Other", "Large", 10, 15},
        {nullptr, "Giant", 15, 20},   {"Sharp", "giant", 0, 10},   {"Smooth", nullptr, 20, 10},
    };
    bundle.write("Presets/stars.json", R"({"Star Type": "Star 1"})");
    UIImagePtr source = uiImageFromMat(texturedPhoto(8, 6));
    // Outside the running state the call returns nil right after the mapping and the preset load,
    // so the fields can be read without a render.
    _ProcessPreviewState = PROCESSPREVIEWSTATE_NONE;
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.sharpness ? c.sharpness : "nil") + " " + (c.size ? c.size : "nil"));
        resetEffectParams();
        // starType is forced off before each call, so finding STAR1 afterwards proves that this
        // call loaded the preset.
        currentEffectParams->starType = STARTYPE_NONE;
        EXPECT_EQ(ProcessPreset(source, source, model("stars", c.sharpness, c.size)), nullptr);
        EXPECT_EQ(currentEffectParams->maskFeather, c.feather);
        EXPECT_EQ(currentEffectParams->effectSize, c.effectSize);
        EXPECT_EQ(currentEffectParams->starType, STARTYPE_STAR1);   // the preset was loaded
    }
}

// Above a feather of 15 the mask is widened by an ellipse before the blur:
// 6 x 6 at (2, 2) for 20, 11 x 11 at (5, 5) for 25, 16 x 16 at (7, 7) for 30;
// the blur's kernel is 2 * feather + 1.
TEST_F(Render, FeatherDilationAndKernelSizes) {
    struct Case {
        float feather;
        int element, anchor;
        uint32_t kernel;
    };
    const Case kCases[] = {{5, 0, 0, 11}, {15, 0, 0, 31}, {20, 6, 2, 41}, {25, 11, 5, 51}, {30, 16, 7, 61}};
    cv::Mat mask(90, 120, CV_8UC4, cv::Scalar(0, 80, 80, 255));
    cv::rectangle(mask, cv::Rect(50, 30, 17, 13), cv::Scalar(255, 0, 0, 255), cv::FILLED);
    // A pixel whose first byte is 255 but whose alpha is 0. The expected plane comes from channel
    // 0 alone, so this checks that alpha plays no part.
    mask.at<cv::Vec4b>(70, 20) = cv::Vec4b(255, 0, 0, 0);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.feather);
        cv::Mat expected;
        cv::extractChannel(mask, expected, 0);
        if (c.element > 0) {
            cv::Mat e = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(c.element, c.element),
                                                  cv::Point(c.anchor, c.anchor));
            cv::dilate(expected, expected, e);
        }
        // Feathers 5 and 15 use no dilation. Trace for 20: the mask is dilated by the 6 × 6
        // ellipse, then blurred with kernel 2 · 20 + 1 = 41.
        ASSERT_TRUE(gaussianBlurPlane(expected.data, nullptr, 120, 90, c.kernel));
        cv::Mat feathered = mask.clone();
        featherRenderMask(feathered, c.feather);
        // Feathering leaves a one-channel mask, whereas the sharp case in the next test keeps
        // four.
        ASSERT_EQ(feathered.channels(), 1);
        EXPECT_TRUE(samePixels(feathered, expected));
    }
}

// "Sharp" with "Small" keeps the four-channel mask: the composite reads its
// red byte, so the edge stays hard; "Normal" softens it.
TEST_F(Render, SharpSmallKeepsTheHardMaskEdge) {
    const cv::Mat photo = texturedPhoto(64, 40);
    UIImagePtr source = uiImageFromMat(photo), mask = uiImageFromMat(halfMask(64, 40));
    cv::Mat sharp = matFromUIImage(ProcessPreset(source, mask, model("blur", "Sharp", "Small")));
    cv::Mat soft = matFromUIImage(ProcessPreset(source, mask, model("blur", "Normal", "Small")));
    // "Sharp" "Small" gives feather 0, so the left half, where the mask is 0, is byte for byte the
    // photo. "Normal" gives feather 15, which carries the effect into columns 20–31.
    EXPECT_TRUE(samePixels(sharp(cv::Rect(0, 0, 32, 40)), photo(cv::Rect(0, 0, 32, 40))));
    EXPECT_FALSE(samePixels(sharp(cv::Rect(32, 0, 32, 40)), photo(cv::Rect(32, 0, 32, 40))));
    EXPECT_FALSE(samePixels(soft(cv::Rect(20, 0, 12, 40)), photo(cv::Rect(20, 0, 12, 40))));
}

TEST_F(Render, BlurTypeNoneLeavesThePhoto) {
    const cv::Mat photo = texturedPhoto(50, 30);
    UIImagePtr source = uiImageFromMat(photo);
    UIImagePtr full = uiImageFromMat(cv::Mat(30, 50, CV_8UC4, cv::Scalar(255, 255, 255, 255)));
    UIImagePtr out = ProcessPreset(source, full, model("none", "Smooth", "Giant"));
    ASSERT_TRUE(out);
    // The preset has no blur, but a new image still comes back, pixel-identical to the photo.
    EXPECT_NE(out, source);
    EXPECT_TRUE(samePixels(matFromUIImage(out), photo));
}

TEST_F(Render, MaskOfAnotherSizeLeavesAnUnchangedCopy) {
    const cv::Mat photo = texturedPhoto(50, 30);
    UIImagePtr source = uiImageFromMat(photo);
    UIImagePtr wider = uiImageFromMat(cv::Mat(30, 51, CV_8UC4, cv::Scalar(255, 0, 0, 255)));
    testing::internal::CaptureStdout();
    UIImagePtr out = ProcessPreset(source, wider, model("blur"));
    // A mask one pixel wider prints the mismatch to stdout, and the result is a new image with the
    // photo's pixels unchanged.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "sizes missmatch!!!!\n");
    ASSERT_TRUE(out);
    EXPECT_NE(out, source);
    EXPECT_TRUE(samePixels(matFromUIImage(out), photo));
}

// The stars are drawn onto the bokeh result, for each bokeh type, and reach
// the composite.
TEST_F(Render, StarsAreDrawnOntoEachBokeh) {
    const cv::Mat photo = texturedPhoto(96, 64) * 0.5;   // dark enough that the AMP maxima stay below 255
    UIImagePtr source = uiImageFromMat(photo);
    UIImagePtr full = uiImageFromMat(cv::Mat(64, 96, CV_8UC4, cv::Scalar(255, 0, 0, 255)));
    for (const char* type : {"Bokeh GPU", "Bokeh SOFT", "Bokeh AMP"}) {
        SCOPED_TRACE(type);
        bundle.write("Presets/bokeh.json", std::string(R"({"Bokeh Type": ")") + type + R"("})");
        bundle.write("Presets/bokeh_stars.json",
                     std::string(R"({"Bokeh Type": ")") + type + R"(", "Star Type": "Star 1", "Star Mask Fade": 0})");
        cv::Mat bokeh = matFromUIImage(ProcessPreset(source, full, model("bokeh")));
        cv::Mat both = matFromUIImage(ProcessPreset(source, full, model("bokeh_stars")));
        ASSERT_FALSE(bokeh.empty());
        ASSERT_FALSE(both.empty());
        EXPECT_FALSE(samePixels(bokeh, photo));
        // The two renders are compared per byte: more than 50 bytes must be brighter and none
        // darker.
        cv::Mat brighter = both > bokeh, darker = both < bokeh;
        EXPECT_GT(cv::countNonZero(brighter.reshape(1)), 50);
        EXPECT_EQ(cv::countNonZero(darker.reshape(1)), 0);   // sprites only add light
    }
}

// A stop between two planes drops the half-blurred planes: the render still
// composes and returns the photo over itself, as a preset without blur does,
// never nil or a mix.
TEST_F(Render, StopBetweenPlanesGivesThePhotoColouredComposite) {
    cv::Mat photo = texturedPhoto(24, 16);
    UIImagePtr unblurred = ProcessPreset(uiImageFromMat(photo), uiImageFromMat(halfMask(24, 16)), model("none"));
    ASSERT_TRUE(unblurred);
    for (int32_t stopAfter : {0, 1}) {
        SCOPED_TRACE(stopAfter);
        // The state is set back to running each time, because the previous pass left it at break.
        _ProcessPreviewState = PROCESSPREVIEWSTATE_RUNNING;
        int planes = 0;
        setEffectPassPlaneHook([&](int32_t stage, int32_t plane) {
            ++planes;
            if (stage == 1 && plane == stopAfter) _ProcessPreviewState = PROCESSPREVIEWSTATE_BREAK;
        });
        UIImagePtr result = ProcessPreset(uiImageFromMat(photo), uiImageFromMat(halfMask(24, 16)), model("blur"));
        setEffectPassPlaneHook(nullptr);
        // The hook counts stage-1 planes. Exactly stopAfter + 1 calls means no plane is started
        // after the break.
        EXPECT_EQ(planes, stopAfter + 1);
        ASSERT_TRUE(result);
        // The stopped render must match the render with the "none" preset, that is, the photo
        // composed over itself.
        EXPECT_TRUE(samePixels(matFromUIImage(result), matFromUIImage(unblurred)));
    }
}
