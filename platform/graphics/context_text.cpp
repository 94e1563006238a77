// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/graphics/context_text.h"

#include "platform/graphics/unhinted_layout.h"

#include <cairo.h>
#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <string>

namespace {

// The characters of Mac Roman from 0x80 up; below that it is ASCII.
const char16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Draws text into a context with pango on the cairo context underneath. The font, size, encoding,
// drawing mode and pen position live in the context's text state; the setter calls below only
// write that state. CGContextShowText turns the bytes into UTF-8, lays them out from the pen
// position, fills or strokes the glyph outlines with the context's colours and advances the pen.
// CGContextShowTextAtPoint is the same after moving the pen.
void appendUtf8(std::string& out, char32_t c) {
    char buf[8];
    int n = g_unichar_to_utf8(static_cast<gunichar>(c), buf);
    out.append(buf, static_cast<size_t>(n));
}

// Text pango can take: every byte a character, or valid UTF-8 with the rest
// dropped. A zero byte ends nothing here and draws nothing.
std::string textFromBytes(std::string_view bytes, int encoding) {
    std::string out;
    // Each Mac Roman byte is one character: below 0x80 it is ASCII (0x41 gives 'A'), and from 0x80
    // up it indexes the table at b - 0x80.
    if (encoding == kCGEncodingMacRoman) {
        for (unsigned char b : bytes) {
            if (b == 0) continue;
            appendUtf8(out, b < 0x80 ? static_cast<char32_t>(b) : static_cast<char32_t>(kMacRomanHigh[b - 0x80]));
        }
        return out;
    }
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    // Keeps each valid run and skips one byte at every point where validation stops, so "a\xFFb"
    // becomes "ab".
    while (p < end) {
        const gchar* bad = nullptr;
        g_utf8_validate(p, end - p, &bad);
        out.append(p, bad ? static_cast<size_t>(bad - p) : static_cast<size_t>(end - p));
        // bad is null when the rest validated; otherwise stepping past the last byte would leave
        // nothing to read.
        if (!bad || bad >= end) break;
        p = bad + 1;
    }
    // Removes any zero that reached the output, so pango gets no zero bytes.
    out.erase(std::remove(out.begin(), out.end(), '\0'), out.end());
    return out;
}

}   // namespace

void CGContextSelectFont(const CGContextRef& c, const char* name, CGFloat size, CGTextEncoding encoding) {
    if (!c) return;
    CGContextTextState& t = CGContextGetTextState(c);
    // A null name keeps the current font, but size and encoding are always replaced.
    if (name) t.fontName = name;
    t.fontSize = size;
    t.encoding = encoding;
}

void CGContextSetFontSize(const CGContextRef& c, CGFloat size) {
    if (c) CGContextGetTextState(c).fontSize = size;
}

void CGContextSetTextDrawingMode(const CGContextRef& c, CGTextDrawingMode mode) {
    if (c) CGContextGetTextState(c).drawingMode = mode;
}

void CGContextSetTextPosition(const CGContextRef& c, CGFloat x, CGFloat y) {
    if (c) CGContextGetTextState(c).position = {x, y};
}

CGPoint CGContextGetTextPosition(const CGContextRef& c) { return c ? CGContextGetTextState(c).position : CGPointZero; }

void CGContextShowText(const CGContextRef& c, std::string_view bytes) {
    if (!c || bytes.empty()) return;
    CGContextTextState& t = CGContextGetTextState(c);
    std::string text = textFromBytes(bytes, t.encoding);
    // The size test also rejects NaN. Nothing is drawn and the pen stays put.
    if (text.empty() || !(t.fontSize > 0)) return;
    // Reads a caller's buffer in now and writes it back when this scope ends, after the
    // cairo_restore below.
    CGContextCairoDrawing drawing(c);
    cairo_t* cr = drawing.cairo();
    cairo_save(cr);
    PangoLayout* layout = createUnhintedLayout(cr);
    PangoFontDescription* font = pango_font_description_from_string(t.fontName.c_str());
    // An absolute size is in user-space units, so fontSize 12 becomes 12 * PANGO_SCALE.
    pango_font_description_set_absolute_size(font, t.fontSize * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    CGFloat baseline = static_cast<CGFloat>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    cairo_new_path(cr);
    // The layout's origin is its top, so moving up by the baseline puts the baseline at the pen's
    // y. With a pen y of 100 and a baseline of 10, the top lands at 90.
    cairo_move_to(cr, t.position.x, t.position.y - baseline);
    pango_cairo_layout_path(cr, layout);
    // Any other mode neither fills nor strokes, but the pen still advances.
    bool fill = t.drawingMode == kCGTextFill || t.drawingMode == kCGTextFillStroke;
    bool stroke = t.drawingMode == kCGTextStroke || t.drawingMode == kCGTextFillStroke;
    if (fill) {
        CGContextSetCairoSourceToFill(c);
        // Keeps the path so a FillStroke stroke outlines the same glyphs.
        cairo_fill_preserve(cr);
    }
    if (stroke) {
        CGContextSetCairoSourceToStroke(c);
        cairo_stroke_preserve(cr);
    }
    cairo_new_path(cr);
    g_object_unref(layout);
    cairo_restore(cr);
    // Moves the pen by the logical width, so the next call continues the line.
    t.position.x += static_cast<CGFloat>(logical.width) / PANGO_SCALE;
}

void CGContextShowTextAtPoint(const CGContextRef& c, CGFloat x, CGFloat y, std::string_view bytes) {
    CGContextSetTextPosition(c, x, y);
    CGContextShowText(c, bytes);
}
