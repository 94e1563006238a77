// SPDX-License-Identifier: GPL-3.0-or-later
// The blur driver: the black-and-white falloff, the blur stage with chromatic
// aberration and the turbulence stage over the work image's colour planes.
#include "engine/blur_driver.h"

#include "engine/blur_kernels.h"
#include "engine/effect_params.h"
#include "engine/plane_blur.h"
#include "engine/plane_sampling.h"
#include "engine/row_parallel.h"
#include "engine/turbulence.h"
#include "platform/graphics/pixel_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Empty until setEffectPassPlaneHook stores a function; planeDone tests it, so an unset hook costs
// only that test.
std::function<void(int32_t, int32_t)> planeHook;

void planeDone(int32_t stage, int32_t plane) {
    if (planeHook) planeHook(stage, plane);
}

// Plane c takes byte c of each pixel, so 0 bytes or more than 4 bytes per pixel are refused before
// any plane memory is asked for.
bool bytesPerPixelSplittable(int32_t b) { return b >= 1 && b <= 4; }

// At most three planes. With 4 bytes per pixel the fourth byte is never split, so it keeps its
// value through the pass. With 1 byte per pixel there is a single plane.
int32_t planeCount() { return std::min(workImageBytesPerPixel, 3); }

// Both sides are widened before the multiply, so 3584 × 2688 = 9,633,792 and larger sizes are
// counted in size_t rather than int32.
size_t planeBytes() { return static_cast<size_t>(planeWidth) * static_cast<size_t>(planeHeight); }

// Frees the plane block on every early return; mergePlanes clears the pointer
// on the normal path, so nothing is freed twice.
struct PlaneBlock {
    // Owned here. It is null when the allocation in splitPlanes failed, and also after mergePlanes
    // has run.
    uint8_t* planes = nullptr;
    ~PlaneBlock() { delete[] planes; }
};

// What the planes can be made of: the work image present, and 1..4 bytes a pixel.
bool workImageSplittable(const char* caller) {
    // A missing work image or an empty size is refused without a message. Only a bad pixel size is
    // reported.
    if (!workImagePixels || planeWidth < 1 || planeHeight < 1) return false;
    if (bytesPerPixelSplittable(workImageBytesPerPixel)) return true;
    std::fprintf(stderr, "%s: %d bytes per pixel cannot be split into planes\n", caller, workImageBytesPerPixel);
    return false;
}

bool planesAllocated(const PlaneBlock& block, const char* caller) {
    if (block.planes) return true;
    std::fprintf(stderr, "%s: no memory for the colour planes\n", caller);
    return false;
}

// f(c): red widens and blue narrows with the aberration; green keeps the radius.
float aberrationFactor(int32_t plane) {
    float aberration = currentEffectParams->aberration;
    // With aberration 20: red 1.2, green 1.0, blue 0.8. A negative aberration swaps which colour
    // widens.
    if (aberration == 0 || plane == 1) return 1.0f;
    return plane == 0 ? 1.0f + aberration / 100.0f : 1.0f - aberration / 100.0f;
}

// Each type scales the radius its own way: radial by half, motion by 7 and random by 5 with
// smoothness 90. The plain blur ignores the aberration factor. An unknown type leaves the plane as
// it is.
void blurPlane(uint8_t* plane, int32_t c, float radius) {
    const EffectParams& p = *currentEffectParams;
    const int32_t w = planeWidth, h = planeHeight;
    switch (p.blurType) {
    case BLURTYPE_BLUR: blurPlaneWithRadius(plane, w, h, radius); break;
    case BLURTYPE_RADIAL:
        radialBlurPlane(plane, w, h, 0.5f * radius * aberrationFactor(c), effectCentreX, effectCentreY);
        break;
    case BLURTYPE_ZOOM: zoomBlurPlane(plane, w, h, radius * aberrationFactor(c), effectCentreX, effectCentreY); break;
    case BLURTYPE_MOTION: motionBlurPlane(plane, w, h, 7.0f * radius * aberrationFactor(c), p.angle); break;
    case BLURTYPE_RANDOM: randomBlurPlane(plane, w, h, 5.0f * radius * aberrationFactor(c), 90.0f, p.angle); break;
    default: break;
    }
}

// Relies on the kernel types lying between BLURTYPE_BLUR and BLURTYPE_RANDOM in the enum. Adding a
// type outside that range skips the blur stage.
bool blurTypeHasKernel(uint8_t type) { return type >= BLURTYPE_BLUR && type <= BLURTYPE_RANDOM; }

// The turbulence stage over the planes; false when a stop request ended it.
bool turbulenceStage(uint8_t* planes, int32_t k) {
    const EffectParams& p = *currentEffectParams;
    progressBase = 50;
    float t = p.turbulenceSize;
    // Sizes of 15 and above are tripled: size 20 gives 0.5 / 60 ≈ 0.0083, size 10 gives 0.05. A
    // size of 0 gives frequency 0 instead of a division by zero.
    if (t >= 15) t *= 3;
    turbulenceFrequency = t != 0 ? 0.5f / t : 0.0f;
    turbulenceProportionFactor = p.turbulenceProportion / 100.0f;
    // Each plane reads an unchanged copy of itself alone, and no plane's
    // turbulence writes another, so one plane's copy, taken just before it,
    // holds what a copy of all of them would. Without room for it the planes
    // are their own source.
    std::unique_ptr<uint8_t[]> copy = newUninitialisedPixelBytes(planeBytes());
    for (int32_t c = 0; c < k; ++c) {
        uint8_t* plane = planes + c * planeBytes();
        const uint8_t* source = plane;
        if (copy) {
            std::memcpy(copy.get(), plane, planeBytes());
            source = copy.get();
        }
        // With effectSize 10 the base is 40. Aberration 21 then gives red 40 × 0.9 = 36, green 40
        // and blue 44.
        float strength = 3.0f * p.effectSize + 10.0f;
        strength *= c == 0 ? 1.0f - p.aberration / 210.0f : 1.0f;
        strength *= c == 2 ? 1.0f + p.aberration / 210.0f : 1.0f;
        turbulenceStrength = strength;
        applyTurbulence(plane, source);
        planeDone(2, c);
        if (!renderMayContinue()) return false;
        reportProgressUnlessQuiet(10.0f + 30.0f * static_cast<float>(c), 100.0f);
    }
    return true;
}

}   // namespace

void setEffectPassPlaneHook(std::function<void(int32_t stage, int32_t plane)> hook) { planeHook = std::move(hook); }

// Every plane byte is one pixel byte, so rows over the cores copy the same bytes.
void splitPlanes(const uint8_t* pixels, uint8_t** planes) {
    const int32_t b = workImageBytesPerPixel;
    if (!bytesPerPixelSplittable(b)) return;
    const int32_t k = std::min(b, 3);
    const size_t n = planeBytes(), W = static_cast<size_t>(planeWidth);
    // Uses nothrow, so a failed allocation leaves *planes null. The caller learns of it through
    // planesAllocated rather than through an exception.
    uint8_t* block = new (std::nothrow) uint8_t[static_cast<size_t>(k) * n];
    adviseHugePages(block, static_cast<size_t>(k) * n);
    *planes = block;
    if (!block) return;
    forEachRowRange(
        planeHeight,
        [&](int32_t first, int32_t end) {
            for (int32_t c = 0; c < k; ++c) {
                uint8_t* plane = block + c * n;
                const uint8_t* from = pixels + c;
                // Pixel i starts at byte i·b, and plane c reads byte c of it. For example b = 4, c
                // = 2, i = 5 reads byte 22.
                for (size_t i = first * W, last = end * W; i < last; ++i) plane[i] = from[i * b];
            }
        },
        64);
}

void mergePlanes(uint8_t* pixels, uint8_t** planes) {
    const int32_t b = workImageBytesPerPixel;
    if (!bytesPerPixelSplittable(b)) return;
    const int32_t k = std::min(b, 3);
    const size_t n = planeBytes(), W = static_cast<size_t>(planeWidth);
    // A null block writes nothing. The pointer is still cleared, and deleting null does nothing.
    if (*planes) {
        const uint8_t* block = *planes;
        forEachRowRange(
            planeHeight,
            [&](int32_t first, int32_t end) {
                for (int32_t c = 0; c < k; ++c) {
                    const uint8_t* plane = block + c * n;
                    uint8_t* to = pixels + c;
                    for (size_t i = first * W, last = end * W; i < last; ++i) to[i * b] = plane[i];
                }
            },
            64);
    }
    // Clearing the pointer keeps PlaneBlock's destructor from freeing the block a second time.
    delete[] * planes;
    *planes = nullptr;
}

void desaturateByDistance(uint8_t* pixels, int32_t width, int32_t height, int32_t bytesPerPixel) {
    if (!pixels || width < 1 || height < 1 || bytesPerPixel < 3) return;
    const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    // The squared half-diagonal. For 640 × 480 it is 640000 >> 2 = 160000, so a pixel 200 from the
    // centre gets f = 40000 / 160000 = 0.25.
    const float scale = static_cast<float>((w * w + h * h) >> 2);
    const float cx = effectCentreX, cy = effectCentreY;
    for (int32_t i = 0; i < height; ++i) {
        const float dy = static_cast<float>(i) - cy;
        uint8_t* p = pixels + static_cast<size_t>(i) * width * bytesPerPixel;
        for (int32_t j = 0; j < width; ++j, p += bytesPerPixel) {
            const float dx = static_cast<float>(j) - cx;
            const float distance = dx * dx + dy * dy;
            // A 1 × 1 image has scale 0: its pixel keeps its colour, not 0 / 0.
            const float f = distance > 0 ? std::min(distance / scale, 1.0f) : 0.0f;
            // Each channel becomes (1 − f)·p + trunc(f·grey), truncated. For p = (200, 100, 0),
            // grey = 100 and f = 0.25 this gives (175, 100, 25).
            const int32_t grey = (p[0] + p[1] + p[2]) / 3;
            const float g = static_cast<float>(static_cast<int32_t>(f * static_cast<float>(grey)));
            for (int32_t c = 0; c < 3; ++c)
                p[c] = static_cast<uint8_t>(static_cast<int32_t>(static_cast<float>(p[c]) * (1.0f - f) + g));
        }
    }
}

void runEffectPass(uint8_t quiet) {
    // Restarts the C rand sequence on every pass, so identical inputs draw identical numbers.
    std::srand(0);
    quietProgress = quiet;
    if (workImageBytesPerPixel < 1 || !workImageSplittable("runEffectPass")) return;
    // A centre of 0 or below counts as unset and becomes the middle: 3584 columns give 1792.
    if (effectCentreX <= 0) effectCentreX = static_cast<float>(planeWidth / 2);
    if (effectCentreY <= 0) effectCentreY = static_cast<float>(planeHeight / 2);
    if (!renderMayContinue()) return;
    const EffectParams& p = *currentEffectParams;
    const int32_t turbulence = static_cast<int32_t>(p.turbulenceType);
    // Returning here also skips the black-and-white falloff, so desaturation applies only when a
    // blur or turbulence will run.
    if (p.blurType == BLURTYPE_NONE && turbulence == 0) return;
    float radius = p.effectSize;
    // The two factors stack: effectSize 10 with turbulence and a star type above STAR5 gives 22.5.
    if (turbulence != 0) radius *= 1.5f;
    if (p.starType > STARTYPE_STAR5) radius *= 1.5f;
    // Desaturation works on the interleaved pixels before the split, so every later stage sees the
    // greyed colours.
    if (p.useBlackAndWhite != 0) desaturateByDistance(workImagePixels, planeWidth, planeHeight, workImageBytesPerPixel);

    // Every stage writes only to the planes. An early return therefore frees them and leaves the
    // work image as it was after desaturation.
    PlaneBlock block;
    splitPlanes(workImagePixels, &block.planes);
    if (!planesAllocated(block, "runEffectPass")) return;
    if (!renderMayContinue()) return;
    const int32_t k = planeCount();
    // With turbulence the blur reports against 200. Its plane steps of 10, 40 and 70 then fill
    // less of the bar.
    const float total = turbulence != 0 ? 200.0f : 100.0f;
    if (blurTypeHasKernel(p.blurType)) {
        for (int32_t c = 0; c < k; ++c) {
            blurPlane(block.planes + c * planeBytes(), c, radius);
            planeDone(1, c);
            if (!renderMayContinue()) return;
            reportProgressUnlessQuiet(10.0f + 30.0f * static_cast<float>(c), total);
        }
    }
    // Turbulence runs on the already blurred planes, and the merge is reached only when neither
    // stage was stopped.
    if (turbulence != 0 && !turbulenceStage(block.planes, k)) return;
    mergePlanes(workImagePixels, &block.planes);
}

// Unlike runEffectPass, this does no desaturation and reports no progress. The hook is called with
// stage 0.
void blurAllPlanes(int32_t radius) {
    if (radius < 1 || !workImageSplittable("blurAllPlanes")) return;
    PlaneBlock block;
    splitPlanes(workImagePixels, &block.planes);
    if (!planesAllocated(block, "blurAllPlanes")) return;
    if (!renderMayContinue()) return;
    for (int32_t c = 0; c < planeCount(); ++c) {
        blurPlaneWithRadius(block.planes + c * planeBytes(), planeWidth, planeHeight, static_cast<float>(radius));
        planeDone(0, c);
        if (!renderMayContinue()) return;
    }
    mergePlanes(workImagePixels, &block.planes);
}
