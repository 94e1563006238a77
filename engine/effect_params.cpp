// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/effect_params.h"

EffectParams effectParams{};
EffectParams* const currentEffectParams = &effectParams;

uint8_t* workImagePixels = nullptr;
int32_t planeWidth = 0;
int32_t planeHeight = 0;
int32_t workImageBytesPerPixel = 4;

float effectCentreX = 0;
float effectCentreY = 0;
float meanBrightness = 0;
float previewScale = 1.0f;
uint8_t quietProgress = 0;
float progressBase = 0;

uint8_t* starTexture = nullptr;
int32_t starTextureWidth = 0;
int32_t starTextureHeight = 0;
uint8_t* starHighlightMask = nullptr;

// Starts at none, so renderMayContinue is false and the passes' check points stop until the main
// thread sets running before a render.
std::atomic<uint8_t> _ProcessPreviewState{PROCESSPREVIEWSTATE_NONE};

// Writes defaults through currentEffectParams, which is fixed to effectParams, so every pass reads
// these same values until a preset load overwrites them.
void resetEffectParams() {
    EffectParams& p = *currentEffectParams;
    p.blurType = BLURTYPE_BLUR;
    p.useBlackAndWhite = 0;
    p.randomSeed = 0;
    p.effectSize = 10;
    p.maskFeather = 5;
    p.angle = 0;
    p.aberration = 0;
    p.turbulenceSize = 85;
    // A proportion of 0 gives a turbulenceProportionFactor of 0 / 100 = 0.
    p.turbulenceProportion = 0;
    // Stored as a float holding the whole TurbulenceType value 0, TURBULENCETYPE_NONE.
    p.turbulenceType = 0;
    p.bokehType = BOKEHTYPE_NONE;
    p.bokehDirectionX = 0;
    p.bokehDirectionY = 1;
    p.bokehSamples = 5;
    p.bokehBlend = 0.8f;
    // With STARTYPE_NONE, neither the star sprites (1..5) nor the bokeh sprites (above 5) are
    // chosen.
    p.starType = STARTYPE_NONE;
    p.starMaskType = STARMASKTYPE_WHOLE;
    p.starMaskFade = 0.1f;
    p.starMaskTension = 0.2f;
    p.starColorR = 255;
    p.starColorG = 255;
    p.starColorB = 255;
    p.starAberration = 0;
    p.starDensity = 50;
    p.starPlaceJitter = 20;
    p.starSizes = 20;
    p.starAngles = 0;
    p.starValues = 80;
    p.sizesJitter = 25;
    p.anglesJitter = 25;
    p.valuesJitter = 25;
    p.colorJitter = 25;
}
