// SPDX-License-Identifier: GPL-3.0-or-later
// Saves the engine's process-wide state (engine/engine_state.h) and the
// progress display when made, and puts them back when it goes, so a test that
// changes them leaves the next test what it found. The C library's random
// generator goes back to its start-up seed: the engine seeds it per pass.
// A fixture holds one as its first member, so it is restored after TearDown.
#pragma once

#include "engine/blur_driver.h"
#include "engine/effect_params.h"
#include "engine/progress.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

class EngineStateScope {
public:
    EngineStateScope()
        : params_(effectParams),
          pixels_(workImagePixels),
          width_(planeWidth),
          height_(planeHeight),
          bytesPerPixel_(workImageBytesPerPixel),
          centreX_(effectCentreX),
          centreY_(effectCentreY),
          brightness_(meanBrightness),
          previewScale_(previewScale),
          quiet_(quietProgress),
          base_(progressBase),
          texture_(starTexture),
          textureWidth_(starTextureWidth),
          textureHeight_(starTextureHeight),
          highlight_(starHighlightMask),
          strength_(turbulenceStrength),
          frequency_(turbulenceFrequency),
          proportion_(turbulenceProportionFactor),
          legacyVersion_(legacyPresetVersion),
          renderState_(_ProcessPreviewState.load()),
          display_(currentProgressDisplay()) {}
    EngineStateScope(const EngineStateScope&) = delete;
    EngineStateScope& operator=(const EngineStateScope&) = delete;

    ~EngineStateScope() {
        // The hook is for tests only and null outside them.
        setEffectPassPlaneHook(nullptr);
        // The star buffers are the engine's (new[]); one made inside the scope goes with it.
        if (starTexture != texture_) delete[] starTexture;
        if (starHighlightMask != highlight_) delete[] starHighlightMask;
        effectParams = params_;
        workImagePixels = pixels_;
        planeWidth = width_;
        planeHeight = height_;
        workImageBytesPerPixel = bytesPerPixel_;
        effectCentreX = centreX_;
        effectCentreY = centreY_;
        meanBrightness = brightness_;
        previewScale = previewScale_;
        quietProgress = quiet_;
        progressBase = base_;
        starTexture = texture_;
        starTextureWidth = textureWidth_;
        starTextureHeight = textureHeight_;
        starHighlightMask = highlight_;
        turbulenceStrength = strength_;
        turbulenceFrequency = frequency_;
        turbulenceProportionFactor = proportion_;
        legacyPresetVersion = legacyVersion_;
        _ProcessPreviewState = renderState_;
        setProgressDisplay(display_);
        std::srand(1);   // the C library's generator as a fresh process has it
    }

private:
    EffectParams params_;
    uint8_t* pixels_;
    int32_t width_, height_, bytesPerPixel_;
    float centreX_, centreY_, brightness_, previewScale_;
    uint8_t quiet_;
    float base_;
    uint8_t* texture_;
    int32_t textureWidth_, textureHeight_;
    uint8_t* highlight_;
    float strength_, frequency_, proportion_;
    int32_t legacyVersion_;
    uint8_t renderState_;
    std::shared_ptr<ProgressDisplay> display_;
};
