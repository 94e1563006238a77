// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's process-wide state, all of it. The engine is free functions over
// these variables: a render sets them up and its passes read them. One render
// runs at a time, so nothing here is locked; the render-state byte is atomic.
//
// Threads: "main" is the main thread (the editor, its timers, the command
// line's masking); "render" is the serial queue that runs ProcessPreset (the
// editor's "apply effect", "render main" and "render preview", the command
// line's "apply effect"); "rows" are the worker threads a kernel spreads its
// rows over inside one render (forEachRowRange, cv::parallel_for_), which only
// read; "detection" is the editor's "objet detection" queue.
//
// Not declared here: the progress display (engine/progress.h, behind a mutex),
// the tests' plane hook (engine/blur_driver.h), the C library's rand() state
// (seeded with srand(0) by runEffectPass on the render queue, drawn by
// renderStars there; the library locks it), and the masking state
// (masking/masking_state.h).
#pragma once

#include <atomic>
#include <cstdint>

struct EffectParams;

// The preset being rendered. currentEffectParams points at it.
// Writers: resetEffectParams and ModelParams::loadPreset(JSON), then
//   ProcessPreset's size and sharpness (render).
// Readers: every pass, kernel and star stamp of the render (render, rows).
extern EffectParams effectParams;
extern EffectParams* const currentEffectParams;

// The work image: the pixels of the matrix being rendered, planeWidth ×
// planeHeight pixels of workImageBytesPerPixel bytes.
// Writers: ProcessPreset (render); it clears workImagePixels at the end.
// Readers: runEffectPass, blurAllPlanes, the plane split and merge, the
//   turbulence, the bokeh and the star pass (render, rows).
extern uint8_t* workImagePixels;
extern int32_t planeWidth;
extern int32_t planeHeight;
extern int32_t workImageBytesPerPixel;

// The effect centre in the photo's points.
// Writers: postProcessDetections through detectObjects (detection in the
//   editor, main in the command line), maskFromPortraitMatte (main), the
//   thumbnail tool (main); runEffectPass puts half the plane where it is 0 or
//   below (render).
// Readers: runEffectPass for the radial and zoom blurs, desaturateByDistance,
//   turbulenceRadial (render, rows).
extern float effectCentreX;
extern float effectCentreY;

// The photo's mean brightness, which calibrates the star pass.
// Writers: CalcStar (detection in the editor, main in the command line),
//   maskFromPortraitMatte (main: 128).
// Readers: buildStarHighlightMask, renderStars (render).
extern float meanBrightness;

// How much smaller than the photo the picture being rendered is: 1, or 1.5 for
// a reduced preview. It stays what the last preview set.
// Writers: MainViewController::MakePreviewImage (main).
// Readers: motionBlurPlane, randomBlurPlane, turbulenceLinear (render, rows).
extern float previewScale;

// Non-zero silences the passes' progress reports.
// Writers: runEffectPass (render). Readers: reportProgressUnlessQuiet (render).
extern uint8_t quietProgress;

// The part of the progress bar already filled before the render (0 or 50).
// Writers: the editor's ProcessPresetOnly, setSourceImage, Time01Proc and the
//   command line (main); the turbulence stage (render: 50).
// Readers: reportProgress, reportProgressText (the caller's thread: render, main).
extern float progressBase;

// The star pass's sprite (grey, starTextureWidth × starTextureHeight) and its
// highlight mask (planeWidth × planeHeight). The engine owns both buffers
// (new[]); renderStars frees them and sets them null at its end.
// Writers: loadStarTexture, buildStarHighlightMask (render).
// Readers: renderStars, stampStarSprite, stampBokehSprite, sampleStarTexture (render).
extern uint8_t* starTexture;
extern int32_t starTextureWidth;
extern int32_t starTextureHeight;
extern uint8_t* starHighlightMask;

// The turbulence field of the plane being displaced.
// Writers: the blur driver's turbulence stage, before each plane (render).
// Readers: turbulenceLinear, turbulenceRadial (render, rows).
extern float turbulenceStrength;           // 3 × effect size + 10, scaled per plane
extern float turbulenceFrequency;          // 0.5 / turbulence size (tripled from 15 up), or 0
extern float turbulenceProportionFactor;   // turbulence proportion / 100

// The version of the last legacy preset file read (1 or 2).
// Writers: parseVersionLine through ReadFileParams and ModelParams::loadPresetQel,
//   which nothing in the system calls (tests). Readers: none.
extern int32_t legacyPresetVersion;

// Render state shared by the editor and the engine's check points.
enum : uint8_t {
    PROCESSPREVIEWSTATE_NONE = 0,
    PROCESSPREVIEWSTATE_RUNNING = 1,
    PROCESSPREVIEWSTATE_BREAK = 2,
};

// The one variable written and read on different threads while both run.
// Writers: the editor and the command line (main: running before a render,
//   break to stop one, none after it); the editor's "render main" and
//   "render preview" jobs (render: none at their end).
// Readers: renderMayContinue (render), the editor's busy checks (main).
extern std::atomic<uint8_t> _ProcessPreviewState;

// True while the render may go on: the engine's check points.
inline bool renderMayContinue() {
    return _ProcessPreviewState.load(std::memory_order_relaxed) == PROCESSPREVIEWSTATE_RUNNING;
}
