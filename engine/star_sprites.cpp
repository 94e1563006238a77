// SPDX-License-Identifier: GPL-3.0-or-later
// The star pass: highlight mask, sprite loading, the jittered scatter and the
// two sprite stamps.
#include "engine/star_sprites.h"

#include "engine/effect_params.h"
#include "engine/image_bridge.h"
#include "engine/plane_sampling.h"
#include "engine/row_parallel.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/graphics/image.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <utility>

namespace {

// These are indexed by starType - 1 for types 1..11. Types 1–5 name star sprites and 6–11 bokeh
// sprites, which is the split scatterStar makes at starType < 6.
const char* const kSpriteNames[] = {"star01",  "star02",  "star03",  "star04",  "star05", "bokeh01",
                                    "bokeh02", "bokeh03", "bokeh04", "bokeh05", "bokeh06"};

// This stays empty until setStarSpriteProblemHandler fills it.
std::function<void(const std::string&)>& spriteProblemHandler() {
    static std::function<void(const std::string&)> handler;
    return handler;
}

// The log has the line; a program that hides its log still hears of it.
void reportSpriteProblem(const std::string& problem) {
    // The problem is passed as an argument, not as the format, so a % in the text is not read as a
    // format directive.
    NSLog("%@", problem);
    // An empty std::function tests false, so with no handler set the problem is only logged.
    if (const auto& handler = spriteProblemHandler()) handler(problem);
}

// Resetting the pointers to null lets later checks (!starTexture, starHighlightMask ?) see the
// buffers as gone, and makes a second free harmless.
void freeStarBuffers() {
    delete[] starHighlightMask;
    starHighlightMask = nullptr;
    delete[] starTexture;
    starTexture = nullptr;
}

// The part of the image a sprite covers. The end of a range that reaches the
// image's edge stops one short of it, as the stamps always have.
struct Footprint {
    // These are half-open ranges: rowBegin ≤ i < rowEnd and colBegin ≤ j < colEnd.
    int32_t rowBegin, rowEnd, colBegin, colEnd;
};

bool clipFootprint(int32_t x0, int32_t x1, int32_t y0, int32_t y1, Footprint& f) {
    const int32_t W = planeWidth, H = planeHeight;
    // A box with x1 or y1 at or below 0, or starting at or beyond W or H, touches nothing.
    // Example: W = 100, x0 = 90, x1 = 120 gives columns 90..98.
    if (!(x1 >= 1 && y1 >= 1 && x0 < W && y0 < H)) return false;
    f.rowBegin = std::max(0, y0);
    f.rowEnd = y1 < H ? y1 : H - 1;
    f.colBegin = std::max(0, x0);
    f.colEnd = x1 < W ? x1 : W - 1;
    return true;
}

// The half sizes are widened by 0.5 and then truncated toward zero. Example: x = 50, hw = 10 gives
// x0 = int(39.5) = 39 and x1 = int(60.5) = 60.
bool uprightFootprint(int32_t x, int32_t y, float hw, float hh, Footprint& f) {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    return clipFootprint(static_cast<int32_t>(fx - hw - 0.5f), static_cast<int32_t>(fx + hw + 0.5f),
                         static_cast<int32_t>(fy - hh - 0.5f), static_cast<int32_t>(fy + hh + 0.5f), f);
}

// This rotates the four corners of the box by (cs, sn) around (x, y), offsets them by r, truncates
// them and takes their bounding box. The corner (hw, hh) is pushed by +0.5 and the other three by
// -0.5.
bool turnedFootprint(int32_t x, int32_t y, float hw, float hh, float cs, float sn, Footprint& f) {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const float corners[4][3] = {{-hw, -hh, -0.5f}, {hw, -hh, -0.5f}, {-hw, hh, -0.5f}, {hw, hh, 0.5f}};
    int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    for (int k = 0; k < 4; ++k) {
        const float u = corners[k][0], w = corners[k][1], r = corners[k][2];
        int32_t X = static_cast<int32_t>(fx + u * cs - w * sn + r);
        int32_t Y = static_cast<int32_t>(fy + u * sn + w * cs + r);
        x0 = k == 0 ? X : std::min(x0, X);
        x1 = k == 0 ? X : std::max(x1, X);
        y0 = k == 0 ? Y : std::min(y0, Y);
        y1 = k == 0 ? Y : std::max(y1, Y);
    }
    return clipFootprint(x0, x1, y0, y1, f);
}

// share is d / tension, or min(d, 1) when tension is 0. Light mode example: tension 0.5, fade 1,
// with distances 0, 0.1 and 0.2 giving shares 0, 0.2 and 0.4, returns 1 - 0.6/3 = 0.8. Color mode
// measures the distance from white in the unit RGB cube, up to √3. The default mode uses the
// brightest channel: fade 1 and max 204 give 0.8, and fade 0 gives 1 everywhere.
float starMaskValue(int32_t r, int32_t g, int32_t b, float fade, float tension, const int32_t white[3]) {
    const EffectParams& p = *currentEffectParams;
    auto share = [tension](float d) { return tension != 0 ? d / tension : std::min(d, 1.0f); };
    switch (p.starMaskType) {
    case STARMASKTYPE_LIGHT: {
        int32_t h, l, s;
        rgbToHls(r, g, b, &h, &l, &s);
        float dh = static_cast<float>(std::abs(h - white[0])) / 240.0f;
        float dl = static_cast<float>(std::abs(l - white[1])) / 240.0f;
        float ds = static_cast<float>(std::abs(s - white[2])) / 240.0f;
        if (dh > tension || dl > tension || ds > tension) return 0;
        return 1 - fade * (share(dh) + share(dl) + share(ds)) / 3;
    }
    case STARMASKTYPE_COLOR: {
        float dr = (r - 255) / 255.0f, dg = (g - 255) / 255.0f, db = (b - 255) / 255.0f;
        float dist = std::sqrt(dr * dr + dg * dg + db * db);
        if (dist > tension) return 0;
        return std::clamp(1 - fade * share(dist), 0.0f, 1.0f);
    }
    default: {
        float m = 1 + fade * (static_cast<float>(std::max({r, g, b})) / 255.0f - 1);
        return std::min(m, 1.0f);
    }
    }
}

// The old mask is freed first, so every early return leaves it null, and scatterStar then finds no
// highlights. Pixels need at least 3 bytes because px[0..2] are read. If the nothrow allocation
// fails, the mask also stays null.
void buildHighlightMask(bool overCores) {
    delete[] starHighlightMask;
    starHighlightMask = nullptr;
    const int32_t W = planeWidth, H = planeHeight, bpp = workImageBytesPerPixel;
    if (W < 1 || H < 1 || bpp < 3 || !workImagePixels) return;
    starHighlightMask = new (std::nothrow) uint8_t[static_cast<size_t>(W) * H];
    if (!starHighlightMask) return;

    const EffectParams& p = *currentEffectParams;
    float fade = p.starMaskFade, tension = p.starMaskTension;
    // Dark photos get a wider and harder mask.
    // Single precision: on a calibration that lands on a rounding edge the
    // double result differs by one in the mask bytes.
    const float o = meanBrightness / 255.0f;
    // Example: meanBrightness 51 gives o = 0.2 and e = 1.15, so fade drops by 0.2875 (but not
    // below 0) and tension grows by 0.2875.
    if (o < 0.35f) {
        const float e = 1.35f - o;
        fade = std::max(0.0f, fade - 0.25f * e);
        tension = tension + 0.25f * e;
    }
    int32_t white[3];
    // The HLS of white is computed once and only read by the rows, so it can be shared across
    // cores.
    rgbToHls(255, 255, 255, &white[0], &white[1], &white[2]);

    auto rows = [&](int32_t first, int32_t end) {
        // k is the pixel index: the mask holds one byte per pixel, and the pixel's bytes start at
        // k * bpp.
        for (size_t k = static_cast<size_t>(first) * W, last = static_cast<size_t>(end) * W; k < last; ++k) {
            const uint8_t* px = workImagePixels + k * bpp;
            float m = starMaskValue(px[0], px[1], px[2], fade, tension, white);
            // A Light fade above 1 can take m below 0; that counts as no sprite.
            m = std::max(m, 0.0f);
            // The value is truncated, not rounded: m = 0.8 stores 204.
            starHighlightMask[k] = static_cast<uint8_t>(static_cast<int32_t>(m * 255));
        }
    };
    // Every mask byte depends on its own pixel alone, so rows over the cores
    // give the plain loop's bytes.
    if (overCores)
        forEachRowRange(H, rows, 32);
    else
        rows(0, H);
}

}   // namespace

// The fast entry point stripes 32 rows at a time over the cores. scalar::buildStarHighlightMask
// runs the same rows in order.
void buildStarHighlightMask() { buildHighlightMask(true); }

void scalar::buildStarHighlightMask() { buildHighlightMask(false); }

// This replaces the handler for all later reports; an empty function leaves logging alone.
void setStarSpriteProblemHandler(std::function<void(const std::string& problem)> handler) {
    spriteProblemHandler() = std::move(handler);
}

// The texture is freed and its size zeroed before anything can fail, so every early return leaves
// no texture, and stampStarSprite then draws nothing. Types 0 and 12..255 load no sprite.
void loadStarTexture() {
    delete[] starTexture;
    starTexture = nullptr;
    starTextureWidth = starTextureHeight = 0;
    const uint8_t type = currentEffectParams->starType;
    if (type < 1 || type > 11) return;
    // Without its sprite a star preset renders without stars; the log says why.
    const char* name = kSpriteNames[type - 1];
    auto path = NSBundle::mainBundle().pathForResource(name, "png", "STARS");
    if (!path) {
        reportSpriteProblem(stringWithFormat("star sprite %@ is missing from the bundle", name));
        return;
    }
    UIImagePtr image = UIImage::imageWithContentsOfFile(*path);
    // A null image gives an empty Mat, so an unreadable file and a failed conversion take the same
    // report.
    cv::Mat grey = image ? matFromUIImage(image) : cv::Mat();
    if (grey.empty()) {
        reportSpriteProblem(stringWithFormat("star sprite %@ cannot be read", name));
        return;
    }
    cv::cvtColor(grey, grey, cv::COLOR_RGBA2GRAY);
    // After the grey conversion there is one byte per pixel, so total() is rows × cols bytes.
    starTexture = new (std::nothrow) uint8_t[grey.total()];
    if (!starTexture) return;
    starTextureWidth = grey.cols;
    starTextureHeight = grey.rows;
    // The copy goes row by row because a Mat row may be padded beyond cols. starTexture is tightly
    // packed, with its width equal to cols.
    for (int r = 0; r < grey.rows; ++r) std::memcpy(starTexture + r * grey.cols, grey.ptr(r), grey.cols);
}

// This is a nearest sample by truncation toward zero, so coordinates between -1 and 0 read row or
// column 0. Outside the texture, or with no texture, it returns 0.
float sampleStarTexture(float x, float y) {
    int32_t ix = static_cast<int32_t>(x), iy = static_cast<int32_t>(y);
    if (!starTexture || ix < 0 || iy < 0 || ix >= starTextureWidth || iy >= starTextureHeight) return 0;
    return starTexture[static_cast<size_t>(iy) * starTextureWidth + ix];
}

// Each channel gains colour × texture sample × intensity/255, capped at 255. Example: intensity
// 2.55 gives v = 0.01; a sample of 200 then gives s = 2, and red 100 adds 200.
void stampStarSprite(int32_t x, int32_t y, float scale, float angle, float intensity, float red, float green,
                     float blue) {
    if (scale <= 0 || !workImagePixels || !starTexture) return;
    const int32_t W = planeWidth, H = planeHeight, bpp = workImageBytesPerPixel;
    if (bpp < 3) return;
    const int32_t hwT = starTextureWidth / 2, hhT = starTextureHeight / 2;
    const float hw = hwT * scale, hh = hhT * scale;
    const float v = intensity / 255;
    const int32_t c = static_cast<int32_t>(currentEffectParams->starAberration);
    // The chromatic shift doubles for sprites scaled above 0.25.
    const int32_t shift = scale > 0.25f ? 2 * c : c;

    // An angle of exactly 0 takes the upright box and the nearest sample. Any other angle takes
    // the rotated box and samplePlaneAt.
    const bool turned = angle != 0;
    const float sn = std::sin(angle), cs = std::cos(angle);
    Footprint f;
    if (!(turned ? turnedFootprint(x, y, hw, hh, cs, sn, f) : uprightFootprint(x, y, hw, hh, f))) return;

    for (int32_t i = f.rowBegin; i < f.rowEnd; ++i) {
        for (int32_t j = f.colBegin; j < f.colEnd; ++j) {
            // This maps the image pixel back into the texture: the offset from the centre is
            // divided by scale and, when turned, rotated by -angle, with the texture centre at
            // (hwT, hhT).
            const float dx = static_cast<float>(j - x) / scale, dy = static_cast<float>(i - y) / scale;
            const float sample = turned ? samplePlaneAt(starTexture, starTextureWidth, starTextureHeight,
                                                        cs * dx + sn * dy + hwT, -sn * dx + cs * dy + hhT)
                                        : sampleStarTexture(dx + hwT, dy + hhT);
            const float s = v * sample;
            // !(s > 0) also skips a NaN sample, not only zero and negative values.
            if (!(s > 0)) continue;
            uint8_t* p = workImagePixels + (static_cast<size_t>(i) * W + j) * bpp;
            const int32_t r2 = static_cast<int32_t>(std::min(255.0f, p[0] + red * s));
            const int32_t g2 = static_cast<int32_t>(std::min(255.0f, p[1] + green * s));
            const int32_t b2 = static_cast<int32_t>(std::min(255.0f, p[2] + blue * s));
            p[1] = static_cast<uint8_t>(g2);
            if (c == 0) {
                p[0] = static_cast<uint8_t>(r2);
                p[2] = static_cast<uint8_t>(b2);
                continue;
            }
            // Chromatic offset: red lands shift columns to the left, blue shift rows up.
            const int32_t rx = j - shift, by = i - shift;
            // When shifted, red and blue go to the neighbouring pixel instead of (i, j); a target
            // outside the image drops that channel.
            if (rx >= 0 && rx < W) workImagePixels[(static_cast<size_t>(i) * W + rx) * bpp] = static_cast<uint8_t>(r2);
            if (by >= 0 && by < H)
                workImagePixels[(static_cast<size_t>(by) * W + j) * bpp + 2] = static_cast<uint8_t>(b2);
        }
    }
}

// The colour is the maximum of each channel over every tenth row and column of the footprint, and
// l is the mean of those maxima. Example: intensity 5 with l = 204 gives strength 4, so the sprite
// grows to (4 + 1)/1.25 = 4 × scale. An empty footprint leaves strength 0, so nothing is added.
void stampBokehSprite(int32_t x, int32_t y, float scale, float angle, float intensity) {
    if (scale <= 0 || !workImagePixels) return;
    const int32_t W = planeWidth, bpp = workImageBytesPerPixel;
    if (bpp < 3) return;
    const float hw = (starTextureWidth / 2) * scale, hh = (starTextureHeight / 2) * scale;
    Footprint f;
    if (!uprightFootprint(x, y, hw, hh, f)) return;

    float mR = 0, mG = 0, mB = 0, l = 0;
    for (int32_t i = f.rowBegin; i < f.rowEnd; i += 10) {
        for (int32_t j = f.colBegin; j < f.colEnd; j += 10) {
            const uint8_t* p = workImagePixels + (static_cast<size_t>(i) * W + j) * bpp;
            mR = std::max(mR, static_cast<float>(p[0]));
            mG = std::max(mG, static_cast<float>(p[1]));
            mB = std::max(mB, static_cast<float>(p[2]));
        }
        l = (mR + mG + mB) / 3;
    }
    const float strength = intensity / 255 * l;
    const float grown = (strength + 1) / 1.25f * scale;
    stampStarSprite(x, y, grown, angle, strength, mR, mG, mB);
}

namespace {

// The step of the scatter's grid, as a fraction of the image's width and height.
float starSpacing(const EffectParams& p) {
    const float S = p.effectSize;
    float D = p.starDensity;
    if (D >= 2 * S && S >= 15) D -= S;
    if (S < 10) D += 2 * S;
    const int32_t longer = std::max(planeWidth, planeHeight);
    if (longer > 1000) D = static_cast<float>(D + static_cast<double>(longer - 1000) / 70);
    float t = (1 - D / 100) / 15;
    if (t <= 0.005f) t = 0.005f;
    return t;
}

// Dark photos get brighter sprites, bright photos dimmer ones.
float starBrightness(const EffectParams& p) {
    // Example: starValues 50 gives u = 0.5. Then o = 0.2 gives 0.5 × 1.15 × 3 = 1.725, and o =
    // 0.75 gives 0.5/2.2 ≈ 0.227. Between 0.35 and 0.55, u is unchanged.
    float u = p.starValues / 100;
    if (p.effectSize < 10) u = u / 2;
    const double o = meanBrightness / 255.0;
    if (o < 0.35)
        u = static_cast<float>(u * (1.35 - o) * 3);
    else if (o > 0.55)
        u = static_cast<float>(u / ((o - 0.35) * 3 + 1));
    return u;
}

// What every sprite of one scatter shares: the grid step, the brightness, the
// tint and the jitters as fractions.
struct StarScatter {
    int32_t W, H, bpp;
    uint8_t starType;
    float S, t, u;
    float fR, fG, fB;
    // This is false only when all three tint factors are exactly 1, and then the colour scaling is
    // skipped.
    bool tinted;
    float place, z, g, js, ja, jv, jc;
};

StarScatter starScatter(const EffectParams& p) {
    StarScatter sc;
    sc.W = planeWidth;
    sc.H = planeHeight;
    sc.bpp = workImageBytesPerPixel;
    sc.starType = p.starType;
    sc.S = p.effectSize;
    sc.t = starSpacing(p);
    sc.u = starBrightness(p);
    sc.fR = std::min(1.0f, p.starColorR / 255);
    sc.fG = std::min(1.0f, p.starColorG / 255);
    sc.fB = std::min(1.0f, p.starColorB / 255);
    sc.tinted = sc.fR != 1 || sc.fG != 1 || sc.fB != 1;
    sc.place = p.starPlaceJitter / 100;
    sc.z = p.starSizes / 100;
    sc.g = p.starAngles / 100;
    sc.js = p.sizesJitter / 100;
    sc.ja = p.anglesJitter / 100;
    sc.jv = p.valuesJitter / 100;
    sc.jc = p.colorJitter / 100;
    return sc;
}

// r % 2000 - 700 runs from -700 to 1299, so the shift leans brighter: with jc = 1 it runs from
// about -178 to +331 before the clamp.
int32_t jitterColour(int32_t value, float jc) {
    const int32_t r = std::rand();
    int32_t v = static_cast<int32_t>(value + jc * ((r % 2000) - 700) * 255 / 1000);
    return std::clamp(v, 0, 255);
}

// The sprite of the grid point (x, y): placed at random in its cell, it is
// stamped where the highlight mask has a highlight, sized and lit by it.
void scatterStar(const StarScatter& sc, float x, float y) {
    const int32_t W = sc.W, H = sc.H;
    const float t = sc.t;
    const int32_t r1 = std::rand(), r2 = std::rand();
    float cx = x, cy = y;
    if (sc.place != 0) {
        const int32_t r3 = std::rand(), r4 = std::rand();
        cx = x + sc.place * (0.5f - (r3 % 1000) / 1000.0f);
        cy = y + sc.place * (0.5f - (r4 % 1000) / 1000.0f);
    }
    // The offset is t times 0.5 to just under 1 past the jittered cell corner. Example: t = 0.05,
    // r1 % 1000 = 500, cx = 0.2 and W = 1000 give px = int(0.2375 × 1000) = 237.
    const int32_t px = static_cast<int32_t>((t * ((r1 % 1000) / 2000.0f + 0.5f) + cx) * W);
    if (px < 0 || px >= W) return;
    const int32_t py = static_cast<int32_t>((t * ((r2 % 1000) / 2000.0f + 0.5f) + cy) * H);
    if (py < 0 || py >= H) return;
    const int32_t k = starHighlightMask ? starHighlightMask[static_cast<size_t>(py) * W + px] : 0;
    if (k == 0) return;
    // Since k is a mask byte of 1..255, N runs from about 0.252 to 0.75.
    const float N = std::min(1.0f, k / 510.0f + 0.25f);

    float s = sc.z * N;
    // The size jitter scales by up to ±js/3, the value jitter by up to ±0.4·jv, and the angle
    // jitter adds up to ±ja.
    if (sc.js != 0) s = s * (1 + sc.js * ((std::rand() % 1000) - 500) / 1500);
    float v = sc.u * N;
    if (sc.jv != 0) v = v * (1 + sc.jv * ((std::rand() % 2000) - 1000) / 2500);
    float a = sc.g;
    if (sc.ja != 0) a = sc.g + sc.ja * ((std::rand() % 2000) - 1000) / 1000;

    // The colour is read from the work image as it is now, so sprites stamped earlier show in
    // later ones.
    const uint8_t* under = workImagePixels + (static_cast<size_t>(py) * W + px) * sc.bpp;
    int32_t R = under[0], G = under[1], B = under[2];
    if (sc.tinted) {
        R = static_cast<int32_t>(sc.fR * R);
        G = static_cast<int32_t>(sc.fG * G);
        B = static_cast<int32_t>(sc.fB * B);
    }
    if (sc.jc != 0) {
        R = jitterColour(R, sc.jc);
        G = jitterColour(G, sc.jc);
        B = jitterColour(B, sc.jc);
    }
    // Scale is capped at 1, so a sprite is never larger than its texture, and a scale of 0 makes
    // the stamp return at once.
    const float scale = std::clamp(sc.S / 10 * s, 0.0f, 1.0f);
    const float intensity = std::clamp(v, 0.0f, 10.0f);
    // The bokeh stamp takes its colour from the image under its footprint, not from R, G and B.
    if (sc.starType < 6)
        stampStarSprite(px, py, scale, a, intensity, R, G, B);
    else
        stampBokehSprite(px, py, scale, a, intensity);
}

}   // namespace

// The mask is built from the image before any sprite is drawn. Each later grid row starts half of
// the previous row's overshoot past 1 to the left. Example: t = 0.3 makes the first row end at
// 1.2, so the second row starts at -0.1.
void renderStars() {
    const EffectParams& p = *currentEffectParams;
    if (p.starType == 0) return;
    buildStarHighlightMask();
    loadStarTexture();

    const StarScatter sc = starScatter(p);
    float y = 0, rowEnd = 1;
    while (y < 1) {
        float x = (1 - rowEnd) / 2;
        for (; x < 1; x += sc.t) scatterStar(sc, x, y);
        rowEnd = x;
        y += sc.t;
    }

    // Completion is reported before the mask and the texture are freed.
    reportProgressUnlessQuiet(100, 100);
    freeStarBuffers();
}
