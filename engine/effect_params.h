// SPDX-License-Identifier: GPL-3.0-or-later
// The effect parameter record. It and the rest of the engine's process-wide
// state are declared in engine/engine_state.h, with who writes and reads them.
#pragma once

#include "engine/engine_state.h"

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

// Writes the default of every field of effectParams.
void resetEffectParams();
