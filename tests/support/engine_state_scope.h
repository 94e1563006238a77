// Saves the engine's process-wide state (engine/engine_state.h), the progress
// display and the C library's random generator when made, and puts them back
// when it goes, so a test that changes them leaves the next test what it found.
// A fixture holds one as its first member, so it is restored after TearDown.
#pragma once

#include "engine/blur_driver.h"
#include "engine/effect_params.h"
#include "engine/progress.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

// rand() draws from the state array of random(), which setstate switches. On
// the way out glibc writes the array's read position into the array's first
// word, so a copy taken after switching away is the whole generator.
class RandomStateSnapshot {
public:
    RandomStateSnapshot() {
        live_ = switchAway();
        bytes_ = stateBytes(live_);
        std::memcpy(saved_, live_, bytes_);
        setstate(live_);
    }
    RandomStateSnapshot(const RandomStateSnapshot&) = delete;
    RandomStateSnapshot& operator=(const RandomStateSnapshot&) = delete;

    void restore() {
        switchAway();
        std::memcpy(live_, saved_, bytes_);
        setstate(live_);
    }

private:
    // Seeds and makes current an array of our own; returns the array in use before.
    char* switchAway() { return initstate(1, reinterpret_cast<char*>(scratch_), sizeof scratch_); }

    // The first word is 5 × position + type; the type sets the array's length.
    static size_t stateBytes(const char* state) {
        static constexpr int32_t kDegrees[] = {1, 7, 15, 31, 63};
        int32_t word;
        std::memcpy(&word, state, sizeof word);
        return sizeof(int32_t) * static_cast<size_t>(1 + kDegrees[word % 5]);
    }

    int32_t scratch_[32];
    int32_t saved_[64];
    char* live_ = nullptr;
    size_t bytes_ = 0;
};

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
        random_.restore();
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
    RandomStateSnapshot random_;
};
