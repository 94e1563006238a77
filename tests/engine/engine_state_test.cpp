// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/blur_driver.h"
#include "engine/effect_params.h"
#include "engine/engine_job_check.h"
#include "engine/progress.h"
#include "support/engine_state_scope.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Drops every report; the tests only compare this display's pointer, which shows whether a scope
// puts back the display that was installed before it.
class NullDisplay : public ProgressDisplay {
public:
    void showProgress(float, const std::optional<std::string>&, const UIImagePtr&) override {}
};

// Pairs a printable name with a pointer to an engine global, so one loop can set and check every
// listed global and name the one that fails.
template <class T>
struct Variable {
    const char* name;
    T* value;
};

// The test gives these distinct values (0.5, 1.5, 2.5, …), so restoring one variable from
// another's saved value would show up as a mismatch.
const Variable<float> kFloats[] = {
    {"effectCentreX", &effectCentreX},
    {"effectCentreY", &effectCentreY},
    {"meanBrightness", &meanBrightness},
    {"previewScale", &previewScale},
    {"progressBase", &progressBase},
    {"turbulenceStrength", &turbulenceStrength},
    {"turbulenceFrequency", &turbulenceFrequency},
    {"turbulenceProportionFactor", &turbulenceProportionFactor},
};
const Variable<int32_t> kIntegers[] = {
    {"planeWidth", &planeWidth},
    {"planeHeight", &planeHeight},
    {"workImageBytesPerPixel", &workImageBytesPerPixel},
    {"starTextureWidth", &starTextureWidth},
    {"starTextureHeight", &starTextureHeight},
    {"legacyPresetVersion", &legacyPresetVersion},
};

}   // namespace

// Everything a test may change inside a scope, changed, and all of it back after.
TEST(EngineStateScope, PutsBackEveryVariable) {
    EngineStateScope outer;   // this test leaves nothing behind either
    for (size_t k = 0; k < std::size(kFloats); ++k) *kFloats[k].value = 0.5f + static_cast<float>(k);
    // Integers get 3, 4, 5, … by index, again distinct from each other and from the -7 the inner
    // scope writes.
    for (size_t k = 0; k < std::size(kIntegers); ++k) *kIntegers[k].value = 3 + static_cast<int32_t>(k);
    uint8_t pixels[4] = {};
    workImagePixels = pixels;
    quietProgress = 0;
    _ProcessPreviewState = PROCESSPREVIEWSTATE_BREAK;
    resetEffectParams();
    auto display = std::make_shared<NullDisplay>();
    setProgressDisplay(display);
    // The first value after srand(1) is the start of the generator's start-up sequence; seeding 5
    // afterwards shows that the scope returns to that start-up seed rather than to whatever seed
    // was last set.
    std::srand(1);
    const int fresh = std::rand();
    std::srand(5);
    {
        // Everything from here to the closing brace is changed inside the scope, so its destructor
        // alone must undo all of it.
        EngineStateScope scope;
        for (const auto& v : kFloats) *v.value = -7;
        for (const auto& v : kIntegers) *v.value = -7;
        workImagePixels = nullptr;
        quietProgress = 1;
        _ProcessPreviewState = PROCESSPREVIEWSTATE_RUNNING;
        currentEffectParams->blurType = BLURTYPE_RANDOM;
        currentEffectParams->colorJitter = -1;
        setProgressDisplay(nullptr);
        // Allocated with new[] here and never freed by the test; the checks after the block expect
        // the scope to have freed them and left both pointers null.
        starTexture = new uint8_t[16];   // a render's buffers, which the scope frees
        starHighlightMask = new uint8_t[16];
        std::srand(99);
        std::rand();
    }
    for (size_t k = 0; k < std::size(kFloats); ++k)
        EXPECT_EQ(*kFloats[k].value, 0.5f + static_cast<float>(k)) << kFloats[k].name;
    for (size_t k = 0; k < std::size(kIntegers); ++k)
        EXPECT_EQ(*kIntegers[k].value, 3 + static_cast<int32_t>(k)) << kIntegers[k].name;
    EXPECT_EQ(workImagePixels, pixels);
    EXPECT_EQ(quietProgress, 0);
    EXPECT_EQ(_ProcessPreviewState.load(), PROCESSPREVIEWSTATE_BREAK);
    // BLURTYPE_BLUR and 25 are the values resetEffectParams set before the inner scope, not the
    // BLURTYPE_RANDOM and -1 written inside it.
    EXPECT_EQ(currentEffectParams->blurType, BLURTYPE_BLUR);
    EXPECT_EQ(currentEffectParams->colorJitter, 25);
    EXPECT_EQ(currentProgressDisplay(), display);
    EXPECT_EQ(starTexture, nullptr);
    EXPECT_EQ(starHighlightMask, nullptr);
    EXPECT_EQ(std::rand(), fresh) << "the random generator is back at its start-up seed";
}

// A plane hook set inside a scope no longer sees the passes after it.
TEST(EngineStateScope, ClearsThePlaneHook) {
    EngineStateScope outer;
    int calls = 0;
    {
        EngineStateScope scope;
        // Installed only inside the inner scope, so leaving that scope must remove the hook.
        setEffectPassPlaneHook([&calls](int32_t, int32_t) { ++calls; });
    }
    // A 4 × 4 image at 4 bytes per pixel, every byte 100, set up after the inner scope ends so
    // blurAllPlanes has real geometry to run over.
    std::vector<uint8_t> image(4 * 4 * 4, 100);
    workImagePixels = image.data();
    planeWidth = planeHeight = 4;
    workImageBytesPerPixel = 4;
    // A pass stops when the state is BREAK, so it must be RUNNING for the hook to be reached at
    // all.
    _ProcessPreviewState = PROCESSPREVIEWSTATE_RUNNING;
    blurAllPlanes(1);
    EXPECT_EQ(calls, 0);
    setEffectPassPlaneHook([&calls](int32_t, int32_t) { ++calls; });
    blurAllPlanes(1);
    // With the hook set outside any inner scope, the one pass over this 4-byte-per-pixel image
    // calls it three times.
    EXPECT_EQ(calls, 3) << "the pass reaches the hook of one plane after another";
}

#ifndef NDEBUG
// EngineJobCheck only aborts in builds without NDEBUG; the first two blocks show that jobs run one
// after another pass without complaint.
TEST(EngineJobCheck, ASecondJobWhileOneRunsAborts) {
    // One after the other is the normal life of the engine.
    { EngineJobCheck render("ProcessPreset"); }
    { EngineJobCheck detection("detectObjects"); }
    // EXPECT_DEATH runs the block in a child process, where building the second check while the
    // first is still alive must end it with a message naming both jobs.
    EXPECT_DEATH(
        {
            EngineJobCheck render("ProcessPreset");
            EngineJobCheck detection("detectObjects");
        },
        "detectObjects started while ProcessPreset runs");
}
#endif
