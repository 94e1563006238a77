// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the star and bokeh sprites of the bundle's STARS folder: grey PNGs in
// which 0 draws nothing and 255 draws at full strength.
//   softlune-sprites OUTPUT_DIR
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 256;
constexpr double kCentre = kSide / 2.0;
constexpr double kPi = 3.14159265358979323846;

// Grey sprites are cairo A8 surfaces: the alpha byte is the grey level, and
// cairo writes such a surface as an 8-bit grey PNG.
cairo_surface_t* newSprite() { return cairo_image_surface_create(CAIRO_FORMAT_A8, kSide, kSide); }

// A soft glow whose strength falls off with the square of the distance, so the
// sprite has no visible edge.
void addGlow(cairo_t* cr, double radius, double strength) {
    cairo_pattern_t* p = cairo_pattern_create_radial(kCentre, kCentre, 0, kCentre, kCentre, radius);
    for (int k = 0; k <= 8; ++k) {
        double d = k / 8.0;
        cairo_pattern_add_color_stop_rgba(p, d, 0, 0, 0, strength * (1 - d) * (1 - d));
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
    cairo_set_source(cr, p);
    cairo_arc(cr, kCentre, kCentre, radius, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// A thin ray from the centre that narrows to a point and fades towards its tip.
void addRay(cairo_t* cr, double angle, double length, double halfWidth, double strength) {
    double cs = std::cos(angle), sn = std::sin(angle);
    double tipX = kCentre + cs * length, tipY = kCentre + sn * length;
    cairo_pattern_t* p = cairo_pattern_create_linear(kCentre, kCentre, tipX, tipY);
    cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, strength);
    cairo_pattern_add_color_stop_rgba(p, 0.35, 0, 0, 0, strength * 0.45);
    cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
    cairo_set_source(cr, p);
    cairo_move_to(cr, kCentre - sn * halfWidth, kCentre + cs * halfWidth);
    cairo_line_to(cr, tipX, tipY);
    cairo_line_to(cr, kCentre + sn * halfWidth, kCentre - cs * halfWidth);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

void addRays(cairo_t* cr, int count, double firstAngle, double length, double halfWidth, double strength) {
    for (int k = 0; k < count; ++k) addRay(cr, firstAngle + 2 * kPi * k / count, length, halfWidth, strength);
}

void drawStar01(cairo_t* cr) {   // four rays: the cross of a soft-focus filter
    addRays(cr, 4, 0, 124, 5, 1.0);
    addGlow(cr, 40, 1.0);
}

void drawStar02(cairo_t* cr) {   // six rays: the star of a six-bladed aperture
    addRays(cr, 6, -kPi / 2, 122, 4, 1.0);
    addGlow(cr, 34, 1.0);
}

void drawStar03(cairo_t* cr) {   // eight rays, the diagonals shorter
    addRays(cr, 4, 0, 124, 4.5, 1.0);
    addRays(cr, 4, kPi / 4, 70, 3.5, 0.8);
    addGlow(cr, 36, 1.0);
}

void drawStar04(cairo_t* cr) {   // a diagonal cross with a faint halo ring
    addRays(cr, 4, kPi / 4, 124, 5, 1.0);
    cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.22);
    cairo_set_line_width(cr, 5);
    cairo_arc(cr, kCentre, kCentre, 46, 0, 2 * kPi);
    cairo_stroke(cr);
    addGlow(cr, 38, 1.0);
}

void drawStar05(cairo_t* cr) {   // a sparkle: sixteen rays of alternating length
    for (int k = 0; k < 16; ++k) {
        double length = k % 4 == 0 ? 124 : (k % 2 == 0 ? 80 : 50);
        double width = k % 4 == 0 ? 4.5 : 2.5;
        addRay(cr, -kPi / 2 + 2 * kPi * k / 16, length, width, k % 4 == 0 ? 1.0 : 0.7);
    }
    addGlow(cr, 44, 1.0);
}

// Bokeh shapes are drawn as hard shapes first, then softened and given the
// brighter rim of a real out-of-focus highlight.
void pathCircle(cairo_t* cr) { cairo_arc(cr, kCentre, kCentre, 112, 0, 2 * kPi); }

void pathPolygon(cairo_t* cr, int corners, double outer, double inner) {
    int points = inner > 0 ? 2 * corners : corners;
    for (int k = 0; k < points; ++k) {
        double r = (inner > 0 && k % 2 == 1) ? inner : outer;
        double a = -kPi / 2 + 2 * kPi * k / points;
        double x = kCentre + r * std::cos(a), y = kCentre + 8 + r * std::sin(a);
        if (k == 0)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
    }
    cairo_close_path(cr);
}

void pathHeart(cairo_t* cr, double flip) {   // flip -1 turns the heart upside down
    auto y = [flip](double v) { return kCentre + flip * (v - kCentre); };
    cairo_move_to(cr, kCentre, y(226));
    cairo_curve_to(cr, 96, y(192), 18, y(140), 22, y(88));
    cairo_curve_to(cr, 26, y(36), 100, y(18), kCentre, y(74));
    cairo_curve_to(cr, 156, y(18), 230, y(36), 234, y(88));
    cairo_curve_to(cr, 238, y(140), 160, y(192), kCentre, y(226));
    cairo_close_path(cr);
}

void pathSpade(cairo_t* cr) {
    cairo_save(cr);
    cairo_translate(cr, kCentre, kCentre - 14);
    cairo_scale(cr, 0.86, 0.86);
    cairo_translate(cr, -kCentre, -kCentre);
    pathHeart(cr, -1);
    cairo_restore(cr);
    cairo_move_to(cr, kCentre - 10, 150);
    cairo_curve_to(cr, kCentre - 12, 190, kCentre - 30, 222, kCentre - 46, 234);
    cairo_line_to(cr, kCentre + 46, 234);
    cairo_curve_to(cr, kCentre + 30, 222, kCentre + 12, 190, kCentre + 10, 150);
    cairo_close_path(cr);
}

void fillShape(cairo_t* cr, const std::function<void(cairo_t*)>& path) {
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    path(cr);
    cairo_fill(cr);
}

void drawMoon(cairo_t* cr) {   // a crescent: a disc with an offset disc cut out of it
    fillShape(cr, pathCircle);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_arc(cr, kCentre + 58, kCentre - 34, 92, 0, 2 * kPi);
    cairo_fill(cr);
}

// Three passes of a running mean give a soft, nearly Gaussian edge.
std::vector<float> boxBlur(const std::vector<float>& in, int radius) {
    std::vector<float> a = in, b(in.size());
    for (int pass = 0; pass < 3; ++pass) {
        for (int dir = 0; dir < 2; ++dir) {
            for (int line = 0; line < kSide; ++line) {
                for (int k = 0; k < kSide; ++k) {
                    float sum = 0;
                    for (int d = -radius; d <= radius; ++d) {
                        int q = std::clamp(k + d, 0, kSide - 1);
                        sum += dir == 0 ? a[line * kSide + q] : a[q * kSide + line];
                    }
                    (dir == 0 ? b[line * kSide + k] : b[k * kSide + line]) = sum / (2 * radius + 1);
                }
            }
            std::swap(a, b);
        }
    }
    return a;
}

void softenBokeh(cairo_surface_t* s) {
    cairo_surface_flush(s);
    uint8_t* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    std::vector<float> shape(kSide * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) shape[y * kSide + x] = data[y * stride + x] / 255.0f;
    std::vector<float> edge = boxBlur(shape, 2), wide = boxBlur(shape, 9);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            int i = y * kSide + x;
            // Inside, the wide blur drops only near the outline: there the rim lights up.
            float rim = std::clamp((1.0f - wide[i]) * 2.2f, 0.0f, 1.0f);
            float v = edge[i] * (0.68f + 0.32f * rim);
            data[y * stride + x] = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
        }
    }
    cairo_surface_mark_dirty(s);
}

struct Sprite {
    const char* name;
    std::function<void(cairo_t*)> draw;
    bool bokeh;
};

}   // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: softlune-sprites OUTPUT_DIR\n");
        return 2;
    }
    std::filesystem::path out = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec) {
        std::fprintf(stderr, "softlune-sprites: cannot create %s: %s\n", out.c_str(), ec.message().c_str());
        return 1;
    }
    const Sprite sprites[] = {
        {"star01", drawStar01, false},
        {"star02", drawStar02, false},
        {"star03", drawStar03, false},
        {"star04", drawStar04, false},
        {"star05", drawStar05, false},
        {"bokeh01", [](cairo_t* cr) { fillShape(cr, pathCircle); }, true},
        {"bokeh02", [](cairo_t* cr) { fillShape(cr, [](cairo_t* c) { pathPolygon(c, 5, 116, 0); }); }, true},
        {"bokeh03", [](cairo_t* cr) { fillShape(cr, [](cairo_t* c) { pathHeart(c, 1); }); }, true},
        {"bokeh04", [](cairo_t* cr) { fillShape(cr, pathSpade); }, true},
        {"bokeh05", drawMoon, true},
        {"bokeh06", [](cairo_t* cr) { fillShape(cr, [](cairo_t* c) { pathPolygon(c, 5, 120, 50); }); }, true},
    };
    for (const Sprite& sprite : sprites) {
        cairo_surface_t* s = newSprite();
        cairo_t* cr = cairo_create(s);
        sprite.draw(cr);
        cairo_destroy(cr);
        if (sprite.bokeh) softenBokeh(s);
        std::string path = (out / (std::string(sprite.name) + ".png")).string();
        cairo_status_t status = cairo_surface_write_to_png(s, path.c_str());
        cairo_surface_destroy(s);
        if (status != CAIRO_STATUS_SUCCESS) {
            std::fprintf(stderr, "softlune-sprites: cannot write %s: %s\n", path.c_str(),
                         cairo_status_to_string(status));
            return 1;
        }
    }
    return 0;
}
