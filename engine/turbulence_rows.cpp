// The turbulence rows with the noise of a whole row evaluated in vector lanes;
// the rest of each pixel (displacement, turn, bilinear read) is as in the plain rows.
#include "engine/simplex_noise.h"
#include "engine/turbulence_field.h"

#include <vector>

using namespace turbulence_detail;

namespace {

// Noise scratch of one stripe of rows.
struct RowNoise {
    explicit RowNoise(int32_t width) : x(width), y(width), x2(width), y2(width), noise(width), extra(width), index(width) {}
    std::vector<float> x, y, x2, y2, noise, extra;
    std::vector<int32_t> index;
    OctaveScratch scratch;
};

}  // namespace

// Fills rows firstRow up to endRow of destination. Each call builds its own scratch and reads only
// the globals, so stripes on different cores share nothing they write. For example, strength 50
// with previewScale 2 gives c = 0.25 and a reach of 37.5 pixels.
void turbulence_detail::linearRowsFast(uint8_t* destination, const uint8_t* source, int32_t firstRow, int32_t endRow) {
    const Field f = field();
    const float c = turbulenceStrength / previewScale / 100.0f;
    const float reach = 150.0f * c;
    const int32_t w = planeWidth;
    RowNoise r(w);
    // The x inputs depend only on the column and the seed, so they are set once for the whole
    // stripe rather than per row.
    for (int32_t j = 0; j < w; ++j) r.x[j] = f.fx * (1.345f * f.seed + static_cast<float>(j));
    for (int32_t i = firstRow; i < endRow; ++i) {
        // A row has one y input, so every lane gets the same value.
        const float v = f.fy * (12.345f * f.seed + static_cast<float>(i));
        std::fill(r.y.begin(), r.y.end(), v);
        uint8_t* row = destination + static_cast<size_t>(i) * w;
        if (f.type == TURBULENCETYPE_SMOOTH) {
            // The displacement at one offset of the field, the turn at another.
            std::fill(r.y2.begin(), r.y2.end(), static_cast<float>(v - 543.234));
            for (int32_t j = 0; j < w; ++j) r.x2[j] = static_cast<float>(r.x[j] + 125.1235);
            simplexNoise2DRow(r.x2.data(), r.y2.data(), r.extra.data(), w);
            std::fill(r.y2.begin(), r.y2.end(), static_cast<float>(v + 43.234));
            for (int32_t j = 0; j < w; ++j) r.x2[j] = static_cast<float>(r.x[j] + 23.1235);
            simplexOctaves5RowOffset(r.x2.data(), r.y2.data(), r.x.data(), r.y.data(), r.noise.data(), w, r.scratch);
            for (int32_t j = 0; j < w; ++j) {
                // The first noise layer sets how far the pivot moves: right by 0.75·t and down by
                // 0.5·t. The second layer sets the angle of the turn about it.
                float t = std::fabs(2.5f * reach * r.extra[j]);
                float tx = static_cast<float>(j) + 0.75f * t;
                float ty = static_cast<float>(i) + 0.5f * t;
                row[j] = resample(source, j, i, tx, ty, c * std::fabs(r.noise[j]));
            }
            continue;
        }
        // TURBULENCE2 takes a single noise layer. The other linear types sum five octaves through
        // the shared scratch.
        if (f.type == TURBULENCETYPE_TURBULENCE2) simplexNoise2DRow(r.x.data(), r.y.data(), r.noise.data(), w);
        else simplexOctaves5Row(r.x.data(), r.y.data(), r.noise.data(), w, r.scratch);
        for (int32_t j = 0; j < w; ++j) row[j] = displaced(source, j, i, reach, c, r.noise[j]);
    }
}

namespace {

void radialNoiseRow(int32_t type, const float* x, const float* y, float* noise, int32_t n, OctaveScratch& scratch) {
    if (type == TURBULENCETYPE_RADIALSMOOTH) simplexNoise2DRow(x, y, noise, n);
    else simplexOctaves5Row(x, y, noise, n, scratch);
}

}  // namespace

void turbulence_detail::radialRowsFast(uint8_t* destination, const uint8_t* source, int32_t firstRow, int32_t endRow) {
    const Field f = field();
    // Unlike the linear kind, c is not divided by previewScale. Strength 100 gives c = 1.5 and a
    // reach of 225 pixels.
    const float c = turbulenceStrength * 1.5f / 100.0f;
    const float reach = 150.0f * c;
    // The angle input is scaled by 100 · fx because theta only spans 0 to 2π, against radii of
    // hundreds of pixels.
    const float fa = 100.0f * f.fx, fr = f.fy;
    const float cx = effectCentreX, cy = effectCentreY;
    const int32_t w = planeWidth;
    RowNoise r(w);
    // Each column's angle is kept after the first pass because the seam blend needs it again.
    std::vector<float> theta(w);
    for (int32_t i = firstRow; i < endRow; ++i) {
        const float dy = cy - static_cast<float>(i);
        int32_t seam = 0;   // pixels in the last twentieth of the turn, packed
        for (int32_t j = 0; j < w; ++j) {
            const float dx = cx - static_cast<float>(j);
            const float u = std::sqrt(dx * dx + dy * dy);
            theta[j] = polarAngle(dx, dy, u, f.type, c);
            r.x[j] = fa * (113.23f * f.seed + theta[j]);
            r.y[j] = fr * (31.35f * f.seed + u);
            if (theta[j] > kSeamStart) {
                // kSeamStart + kSeamWidth is about a full turn, so theta2 lies just below 0. At
                // theta = 6.1261, theta2 ≈ −0.157 and m = 0.5, an even mix. At theta = 2π, m = 1
                // and theta2 = 0, which matches the value at angle 0.
                float theta2 = theta[j] - kSeamStart - kSeamWidth;
                r.x2[seam] = fa * (113.23f * f.seed + theta2);
                r.y2[seam] = r.y[j];
                r.index[seam++] = j;
            }
        }
        radialNoiseRow(f.type, r.x.data(), r.y.data(), r.noise.data(), w, r.scratch);
        // Only the first seam entries were packed, so this call covers just those pixels, and no
        // pixels when seam is 0.
        radialNoiseRow(f.type, r.x2.data(), r.y2.data(), r.extra.data(), seam, r.scratch);
        for (int32_t k = 0; k < seam; ++k) {
            const int32_t j = r.index[k];
            float m = (theta[j] - kSeamStart) / kSeamWidth;
            r.noise[j] = m * r.extra[k] + (1.0f - m) * r.noise[j];
        }
        uint8_t* row = destination + static_cast<size_t>(i) * w;
        for (int32_t j = 0; j < w; ++j) row[j] = displaced(source, j, i, reach, c, r.noise[j]);
    }
}
