// The effect parameter record and the engine's process-wide state. The engine
// is free functions over this state; one render runs at a time, so nothing is
// locked except the render-state byte, which the editor and the engine share.
#pragma once

#include <atomic>
#include <cstdint>

enum BlurType : uint8_t {
    BLURTYPE_NONE = 0,
    BLURTYPE_BLUR = 1,
    BLURTYPE_RADIAL = 2,
    BLURTYPE_ZOOM = 3,
    BLURTYPE_MOTION = 4,
    BLURTYPE_RANDOM = 5,
};

enum TurbulenceType : uint8_t {
    TURBULENCETYPE_NONE = 0,
    TURBULENCETYPE_TURBULENCE = 1,
    TURBULENCETYPE_SMOOTH = 2,
    TURBULENCETYPE_TURBULENCE2 = 3,
    TURBULENCETYPE_RADIAL = 4,
    TURBULENCETYPE_RADIALSMOOTH = 5,
    TURBULENCETYPE_SWIRL = 6,
};

enum BokehType : uint8_t {
    BOKEHTYPE_NONE = 0,
    BOKEHTYPE_GPU = 1,
    BOKEHTYPE_SOFT = 2,
    BOKEHTYPE_AMP = 3,
};

// 1..5 are star sprites, 6..11 bokeh sprites: readers test "above 5".
enum StarType : uint8_t {
    STARTYPE_NONE = 0,
    STARTYPE_STAR1 = 1,
    STARTYPE_STAR2 = 2,
    STARTYPE_STAR3 = 3,
    STARTYPE_STAR4 = 4,
    STARTYPE_STAR5 = 5,
    STARTYPE_BOKEH1 = 6,
    STARTYPE_BOKEH2 = 7,
    STARTYPE_BOKEH3 = 8,
    STARTYPE_BOKEH4 = 9,
    STARTYPE_BOKEH5 = 10,
    STARTYPE_BOKEH6 = 11,
};

enum StarMaskType : uint8_t {
    STARMASKTYPE_WHOLE = 0,
    STARMASKTYPE_LIGHT = 1,
    STARMASKTYPE_COLOR = 2,
};

struct EffectParams {
    uint8_t blurType;
    uint8_t useBlackAndWhite;
    float randomSeed;
    float effectSize;
    float maskFeather;
    float angle;
    float aberration;
    float turbulenceSize;
    float turbulenceProportion;
    float turbulenceType;   // holds a whole TurbulenceType; readers truncate it
    uint8_t bokehType;
    float bokehDirectionX;
    float bokehDirectionY;
    float bokehSamples;
    float bokehBlend;
    uint8_t starType;
    uint8_t starMaskType;
    float starMaskFade;
    float starMaskTension;
    float starColorR;
    float starColorG;
    float starColorB;
    float starAberration;
    float starDensity;
    float starPlaceJitter;
    float starSizes;
    float starAngles;
    float starValues;
    float sizesJitter;
    float anglesJitter;
    float valuesJitter;
    float colorJitter;
};

// Render state shared by the editor (writer) and the engine's check points.
enum : uint8_t {
    PROCESSPREVIEWSTATE_NONE = 0,
    PROCESSPREVIEWSTATE_RUNNING = 1,
    PROCESSPREVIEWSTATE_BREAK = 2,
};

extern EffectParams effectParams;
extern EffectParams* const currentEffectParams;

extern uint8_t* workImagePixels;
extern int32_t planeWidth;
extern int32_t planeHeight;
extern int32_t workImageBytesPerPixel;

extern float effectCentreX;
extern float effectCentreY;
extern float meanBrightness;
extern float previewScale;
extern uint8_t quietProgress;
extern float progressBase;

extern uint8_t* starTexture;
extern int32_t starTextureWidth;
extern int32_t starTextureHeight;
extern uint8_t* starHighlightMask;

// Written on the main thread, read by the render queue between passes.
extern std::atomic<uint8_t> _ProcessPreviewState;

// True while the render may go on: the engine's check points.
inline bool renderMayContinue() {
    return _ProcessPreviewState.load(std::memory_order_relaxed) == PROCESSPREVIEWSTATE_RUNNING;
}

// Writes the default of every field of effectParams.
void resetEffectParams();
