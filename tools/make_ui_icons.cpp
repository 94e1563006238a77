// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the editor's interface pictures into a bundle folder: the two folder
// pictures and the toolbar's background in the root, the strip's size,
// sharpness, Settings and About pictures, the toolbar's buttons and the source
// sheet's pictures in UI_ICONS.
// Every picture is written at one pixel a point ("<name>.png", the file the
// thumbnail control reads) and at two ("<name>@2x.png", which imageNamed prefers).
//   softlune-ui-icons <bundle folder>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Light symbols on dark tiles, one amber accent for an open folder.
struct Rgb {
    double r, g, b;
};
constexpr Rgb kTileTop{0.176, 0.176, 0.196};
constexpr Rgb kTileBottom{0.110, 0.110, 0.125};
constexpr Rgb kTileEdge{0.255, 0.255, 0.282};
constexpr Rgb kSymbol{0.925, 0.925, 0.937};
constexpr Rgb kSymbolDim{0.600, 0.600, 0.635};
constexpr Rgb kAccent{0.949, 0.706, 0.255};
// The toolbar is light, so the progress label's pure blue over it reads at
// about 7 : 1 and its buttons are drawn dark.
constexpr Rgb kToolbarTop{0.965, 0.969, 0.976};
constexpr Rgb kToolbarBottom{0.886, 0.894, 0.910};
constexpr Rgb kToolbarEdge{0.741, 0.749, 0.769};
constexpr Rgb kToolbarSymbol{0.165, 0.169, 0.188};
constexpr Rgb kToolbarAccent{0.780, 0.471, 0.000};

constexpr double kPi = 3.14159265358979323846;
constexpr double kTile = 60;     // strip pictures: 60 points fit the 70-point panel thumbnails under a title
constexpr double kButton = 30;   // toolbar buttons

void setColor(cairo_t* cr, Rgb c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// The dark rounded square every strip picture stands on.
void drawTile(cairo_t* cr) {
    roundedRect(cr, 1, 1, kTile - 2, kTile - 2, 10);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 1, 0, kTile - 1);
    cairo_pattern_add_color_stop_rgb(g, 0, kTileTop.r, kTileTop.g, kTileTop.b);
    cairo_pattern_add_color_stop_rgb(g, 1, kTileBottom.r, kTileBottom.g, kTileBottom.b);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    setColor(cr, kTileEdge);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// A light disc that is solid to `solid` and fades out by `fade`.
void softDisc(cairo_t* cr, double cx, double cy, double solid, double fade, double alpha) {
    cairo_pattern_t* g = cairo_pattern_create_radial(cx, cy, 0, cx, cy, fade);
    cairo_pattern_add_color_stop_rgba(g, 0, kSymbol.r, kSymbol.g, kSymbol.b, alpha);
    cairo_pattern_add_color_stop_rgba(g, solid / fade, kSymbol.r, kSymbol.g, kSymbol.b, alpha);
    cairo_pattern_add_color_stop_rgba(g, 1, kSymbol.r, kSymbol.g, kSymbol.b, 0);
    cairo_set_source(cr, g);
    cairo_arc(cr, cx, cy, fade, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
}

// The folder's back with its tab, at the tile's scale.
void folderBack(cairo_t* cr) {
    cairo_new_path(cr);
    cairo_move_to(cr, 12, 44);
    cairo_line_to(cr, 12, 19);
    cairo_line_to(cr, 24, 19);
    cairo_line_to(cr, 28, 23);
    cairo_line_to(cr, 48, 23);
    cairo_line_to(cr, 48, 44);
    cairo_close_path(cr);
}

void drawFolderClose(cairo_t* cr) {
    drawTile(cr);
    folderBack(cr);
    setColor(cr, kSymbolDim);
    cairo_fill(cr);
    roundedRect(cr, 12, 27, 36, 17, 1.5);
    setColor(cr, kSymbol);
    cairo_fill(cr);
}

void drawFolderOpen(cairo_t* cr) {
    drawTile(cr);
    folderBack(cr);
    setColor(cr, kSymbolDim);
    cairo_fill(cr);
    // A sheet standing up out of the open folder.
    cairo_rectangle(cr, 16, 21, 28, 14);
    setColor(cr, kSymbol);
    cairo_fill(cr);
    cairo_new_path(cr);
    cairo_move_to(cr, 17, 30);
    cairo_line_to(cr, 53, 30);
    cairo_line_to(cr, 47, 44);
    cairo_line_to(cr, 11, 44);
    cairo_close_path(cr);
    setColor(cr, kAccent);
    cairo_fill(cr);
}

// Effect sizes: a sharp subject dot inside a blur halo whose ring shows the size.
void drawEffectSize(cairo_t* cr, double radius) {
    drawTile(cr);
    softDisc(cr, 30, 30, 4, radius, 0.55);
    cairo_arc(cr, 30, 30, radius, 0, 2 * kPi);
    setColor(cr, kSymbolDim, 0.9);
    cairo_set_line_width(cr, 1);
    const double dash[] = {2.5, 2};
    cairo_set_dash(cr, dash, 2, 0);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_arc(cr, 30, 30, 4, 0, 2 * kPi);
    setColor(cr, kSymbol);
    cairo_fill(cr);
}

void drawFxSmall(cairo_t* cr) { drawEffectSize(cr, 10); }
void drawFxMed(cairo_t* cr) { drawEffectSize(cr, 15); }
void drawFxLarge(cairo_t* cr) { drawEffectSize(cr, 20); }
void drawFxGiant(cairo_t* cr) { drawEffectSize(cr, 25); }

// Edge sharpness: the same disc with a crisp, a soft and a very soft edge.
void drawSharp(cairo_t* cr) {
    drawTile(cr);
    softDisc(cr, 30, 30, 15, 15.6, 1);
}
void drawNormal(cairo_t* cr) {
    drawTile(cr);
    softDisc(cr, 30, 30, 10, 21, 1);
}
void drawSmooth(cairo_t* cr) {
    drawTile(cr);
    softDisc(cr, 30, 30, 3, 26, 1);
}

void drawSettings(cairo_t* cr) {
    drawTile(cr);
    const int teeth = 8;
    const double outer = 19, inner = 14.5;
    cairo_new_path(cr);
    for (int i = 0; i < teeth; ++i) {
        // Each tooth: a flat top on the outer circle between two slopes to the inner one.
        double a = i * 2 * kPi / teeth, step = 2 * kPi / teeth;
        double angles[4] = {a - step * 0.30, a - step * 0.17, a + step * 0.17, a + step * 0.30};
        double radii[4] = {inner, outer, outer, inner};
        for (int k = 0; k < 4; ++k) {
            double x = 30 + radii[k] * std::cos(angles[k]), y = 30 + radii[k] * std::sin(angles[k]);
            if (i == 0 && k == 0)
                cairo_move_to(cr, x, y);
            else
                cairo_line_to(cr, x, y);
        }
        cairo_arc(cr, 30, 30, inner, a + step * 0.30, a + step * 0.70);
    }
    cairo_close_path(cr);
    cairo_new_sub_path(cr);
    cairo_arc_negative(cr, 30, 30, 6, 2 * kPi, 0);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    setColor(cr, kSymbol);
    cairo_fill(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

void drawAbout(cairo_t* cr) {
    drawTile(cr);
    cairo_arc(cr, 30, 30, 18, 0, 2 * kPi);
    setColor(cr, kSymbol);
    cairo_set_line_width(cr, 2.5);
    cairo_stroke(cr);
    cairo_arc(cr, 30, 21.5, 2.6, 0, 2 * kPi);
    cairo_fill(cr);
    roundedRect(cr, 27.8, 26.5, 4.4, 14, 1.5);
    cairo_fill(cr);
}

// Line drawings: dark on the transparent for the toolbar's buttons, over the
// light toolbar; light for the same drawings on a dark tile.
void strokeStyle(cairo_t* cr, Rgb colour = kToolbarSymbol) {
    setColor(cr, colour);
    cairo_set_line_width(cr, 2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
}

void drawShare(cairo_t* cr) {
    strokeStyle(cr);
    cairo_move_to(cr, 11, 12);
    cairo_line_to(cr, 7, 12);
    cairo_line_to(cr, 7, 27);
    cairo_line_to(cr, 23, 27);
    cairo_line_to(cr, 23, 12);
    cairo_line_to(cr, 19, 12);
    cairo_stroke(cr);
    cairo_move_to(cr, 15, 19);
    cairo_line_to(cr, 15, 3);
    cairo_move_to(cr, 10, 8);
    cairo_line_to(cr, 15, 3);
    cairo_line_to(cr, 20, 8);
    cairo_stroke(cr);
}

// A half-painted disc, the mask, with the brush that paints it.
void drawEditMask(cairo_t* cr) {
    strokeStyle(cr);
    cairo_arc(cr, 13, 15, 9, 0, 2 * kPi);
    cairo_stroke(cr);
    cairo_arc(cr, 13, 15, 9, kPi / 2, 3 * kPi / 2);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_set_line_width(cr, 3.5);
    cairo_move_to(cr, 27, 13);
    cairo_line_to(cr, 18.5, 23.5);
    cairo_stroke(cr);
    cairo_move_to(cr, 17.5, 24.5);
    cairo_line_to(cr, 15.5, 28);
    cairo_line_to(cr, 19, 26);
    cairo_close_path(cr);
    setColor(cr, kToolbarAccent);
    cairo_fill(cr);
}

// A photo: frame, hills and sun.
void drawPhoto(cairo_t* cr, Rgb colour) {
    strokeStyle(cr, colour);
    roundedRect(cr, 4, 6, 22, 18, 2);
    cairo_stroke(cr);
    cairo_move_to(cr, 6, 22);
    cairo_line_to(cr, 12, 14);
    cairo_line_to(cr, 16, 19);
    cairo_line_to(cr, 19, 16);
    cairo_line_to(cr, 24, 22);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_arc(cr, 20, 11, 2, 0, 2 * kPi);
    cairo_fill(cr);
}

void drawSource(cairo_t* cr) { drawPhoto(cr, kToolbarSymbol); }

// The source sheet's pictures, on the strip's tiles.
void tileStroke(cairo_t* cr) {
    drawTile(cr);
    strokeStyle(cr, kSymbol);
    cairo_set_line_width(cr, 2.5);
}

// The toolbar's photo, larger, on a tile.
void drawLibrary(cairo_t* cr) {
    drawTile(cr);
    cairo_save(cr);
    cairo_translate(cr, 9, 9);
    cairo_scale(cr, 1.4, 1.4);
    drawPhoto(cr, kSymbol);
    cairo_restore(cr);
}

void drawCamera(cairo_t* cr) {
    tileStroke(cr);
    cairo_move_to(cr, 12, 22);
    cairo_line_to(cr, 22, 22);
    cairo_line_to(cr, 25, 17);
    cairo_line_to(cr, 35, 17);
    cairo_line_to(cr, 38, 22);
    cairo_line_to(cr, 48, 22);
    cairo_line_to(cr, 48, 43);
    cairo_line_to(cr, 12, 43);
    cairo_close_path(cr);
    cairo_stroke(cr);
    cairo_arc(cr, 30, 32, 7, 0, 2 * kPi);
    cairo_stroke(cr);
}

// A clipboard with a photo on it.
void drawPaste(cairo_t* cr) {
    tileStroke(cr);
    roundedRect(cr, 16, 15, 28, 32, 3);
    cairo_stroke(cr);
    roundedRect(cr, 24, 12, 12, 6, 2);
    cairo_fill(cr);
    cairo_move_to(cr, 20, 42);
    cairo_line_to(cr, 27, 32);
    cairo_line_to(cr, 32, 38);
    cairo_line_to(cr, 35, 35);
    cairo_line_to(cr, 40, 42);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// A head and shoulders sharp in front of soft background dots.
void drawPortrait(cairo_t* cr) {
    drawTile(cr);
    softDisc(cr, 17, 20, 1, 6, 0.5);
    softDisc(cr, 44, 17, 1, 5, 0.4);
    softDisc(cr, 46, 38, 1, 6, 0.35);
    setColor(cr, kAccent);
    cairo_arc(cr, 30, 25, 7, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_move_to(cr, 16, 47);
    cairo_curve_to(cr, 16, 36, 44, 36, 44, 47);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// The mask editor's tools: a brush stroke in the mask's red (paint the
// effect) or over black (clear it), and three brush widths.
void drawBrushStroke(cairo_t* cr, Rgb colour) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 7);
    cairo_move_to(cr, 14, 42);
    cairo_curve_to(cr, 22, 30, 30, 48, 40, 36);
    setColor(cr, colour);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 4);
    cairo_move_to(cr, 44, 31);
    cairo_line_to(cr, 50, 14);
    setColor(cr, kSymbol);
    cairo_stroke(cr);
}

void drawPaint(cairo_t* cr) {
    drawTile(cr);
    drawBrushStroke(cr, {0.93, 0.16, 0.14});
}

void drawClear(cairo_t* cr) {
    drawTile(cr);
    roundedRect(cr, 8, 24, 36, 26, 4);
    setColor(cr, kSymbolDim);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    drawBrushStroke(cr, {0, 0, 0});
}

void drawBrushWidth(cairo_t* cr, double radius) {
    drawTile(cr);
    cairo_arc(cr, 30, 30, radius, 0, 2 * kPi);
    setColor(cr, kSymbol);
    cairo_fill(cr);
}

void drawSizeSmall(cairo_t* cr) { drawBrushWidth(cr, 4); }
void drawSizeNorm(cairo_t* cr) { drawBrushWidth(cr, 8); }
void drawSizeBig(cairo_t* cr) { drawBrushWidth(cr, 16); }

// The toolbar's pattern tile: a grey top line over a light gradient, 44 points
// high like the toolbar, narrow because it repeats along it.
void drawToolbar(cairo_t* cr) {
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, 44);
    cairo_pattern_add_color_stop_rgb(g, 0, kToolbarTop.r, kToolbarTop.g, kToolbarTop.b);
    cairo_pattern_add_color_stop_rgb(g, 1, kToolbarBottom.r, kToolbarBottom.g, kToolbarBottom.b);
    cairo_set_source(cr, g);
    cairo_paint(cr);
    cairo_pattern_destroy(g);
    cairo_rectangle(cr, 0, 0, 16, 1);
    setColor(cr, kToolbarEdge);
    cairo_fill(cr);
}

struct Picture {
    const char* folder;   // "" for the bundle root
    const char* name;
    double width, height;   // points
    void (*draw)(cairo_t*);
};

const Picture kPictures[] = {
    {"", "FolderOpen", kTile, kTile, drawFolderOpen},
    {"", "FolderClose", kTile, kTile, drawFolderClose},
    {"", "toolbar", 16, 44, drawToolbar},
    {"UI_ICONS", "fx_small", kTile, kTile, drawFxSmall},
    {"UI_ICONS", "fx_med", kTile, kTile, drawFxMed},
    {"UI_ICONS", "fx_lg", kTile, kTile, drawFxLarge},
    {"UI_ICONS", "fx_giant", kTile, kTile, drawFxGiant},
    {"UI_ICONS", "bright_darkest", kTile, kTile, drawSharp},
    {"UI_ICONS", "bright_med", kTile, kTile, drawNormal},
    {"UI_ICONS", "bright_light", kTile, kTile, drawSmooth},
    {"UI_ICONS", "settings", kTile, kTile, drawSettings},
    {"UI_ICONS", "about", kTile, kTile, drawAbout},
    {"UI_ICONS", "share", kButton, kButton, drawShare},
    {"UI_ICONS", "editmask", kButton, kButton, drawEditMask},
    {"UI_ICONS", "source", kButton, kButton, drawSource},
    {"UI_ICONS", "library", kTile, kTile, drawLibrary},
    {"UI_ICONS", "camera", kTile, kTile, drawCamera},
    {"UI_ICONS", "paste", kTile, kTile, drawPaste},
    {"UI_ICONS", "portrait", kTile, kTile, drawPortrait},
    {"UI_ICONS", "Paint", kTile, kTile, drawPaint},
    {"UI_ICONS", "Clear", kTile, kTile, drawClear},
    {"UI_ICONS", "sizeSmall", kTile, kTile, drawSizeSmall},
    {"UI_ICONS", "sizeNorm", kTile, kTile, drawSizeNorm},
    {"UI_ICONS", "sizeBig", kTile, kTile, drawSizeBig},
};

bool writePicture(const Picture& p, const fs::path& folder, int scale) {
    const int w = static_cast<int>(p.width * scale), h = static_cast<int>(p.height * scale);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    p.draw(cr);
    cairo_destroy(cr);
    std::string file = std::string(p.name) + (scale == 2 ? "@2x.png" : ".png");
    fs::path path = folder / file;
    cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "softlune-ui-icons: cannot write %s: %s\n", path.c_str(), cairo_status_to_string(status));
        return false;
    }
    return true;
}

}   // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: softlune-ui-icons <bundle folder>\n");
        return 2;
    }
    const fs::path bundle = argv[1];
    for (const Picture& p : kPictures) {
        fs::path folder = bundle / p.folder;
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) {
            std::fprintf(stderr, "softlune-ui-icons: cannot make %s: %s\n", folder.c_str(), ec.message().c_str());
            return 1;
        }
        if (!writePicture(p, folder, 1) || !writePicture(p, folder, 2)) return 1;
    }
    return 0;
}
