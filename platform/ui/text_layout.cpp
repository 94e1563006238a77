// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/text_layout.h"

#include "platform/graphics/unhinted_layout.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdlib>

namespace {

PangoFontDescription* describe(const UIFont& font) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, font.familyName().c_str());
    pango_font_description_set_weight(d, font.isBold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // Absolute size: one point of the font is one user-space unit whatever the DPI.
    pango_font_description_set_absolute_size(d, font.pointSize() * PANGO_SCALE);
    return d;
}

PangoLayout* makeLayout(cairo_t* cr, const std::string& text, const TextStyle& style, CGFloat maxWidth) {
    PangoLayout* layout = createUnhintedLayout(cr);
    PangoFontDescription* d = describe(style.font);
    pango_layout_set_font_description(layout, d);
    // The layout takes its own copy of the description, so this one is freed at once.
    pango_font_description_free(d);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    // A zero or negative width leaves the layout unbounded: nothing wraps or ellipsizes, whatever
    // the style says.
    if (maxWidth > 0) pango_layout_set_width(layout, static_cast<int>(maxWidth * PANGO_SCALE));
    // Any number of lines but one wraps; the line-break mode says how the last one ends.
    bool wraps = style.numberOfLines != 1;
    if (wraps) {
        pango_layout_set_wrap(layout,
                              style.lineBreakMode == NSLineBreakByCharWrapping ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD);
        if (style.numberOfLines > 1) {
            // A negative height limits the paragraph to that many lines: with 3, at most three
            // lines show and the last one ends in an ellipsis. A count of 0 wraps with no limit.
            pango_layout_set_height(layout, -style.numberOfLines);
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        }
    } else if (maxWidth > 0) {
        switch (style.lineBreakMode) {
        case NSLineBreakByTruncatingHead: pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_START); break;
        case NSLineBreakByTruncatingMiddle: pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_MIDDLE); break;
        case NSLineBreakByClipping: pango_layout_set_width(layout, -1); break;
        default: pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END); break;
        }
        if (style.numberOfLines == 1) pango_layout_set_height(layout, -1);
    }
    PangoAlignment a = PANGO_ALIGN_LEFT;
    if (style.alignment == NSTextAlignmentCenter) a = PANGO_ALIGN_CENTER;
    if (style.alignment == NSTextAlignmentRight) a = PANGO_ALIGN_RIGHT;
    pango_layout_set_alignment(layout, a);
    pango_layout_set_justify(layout, style.alignment == NSTextAlignmentJustified);
    return layout;
}

// The measuring context, made on first use and kept until exit.
cairo_surface_t* scratchSurface = nullptr;
cairo_t* scratch = nullptr;

// The scratch context is ours to let go at exit. Pango's font map and the
// font caches under it live for the process: resetting cairo's or fontconfig's
// static data here aborts while a font is still referenced, so the leak
// checker is told about those libraries instead (tests/lsan.supp).
void releaseTextCaches() {
    if (scratch) cairo_destroy(scratch);
    if (scratchSurface) cairo_surface_destroy(scratchSurface);
    scratch = nullptr;
    scratchSurface = nullptr;
}

void ensureReleaseAtExit() {
    // Registered only once; measureText and drawText both call this.
    static bool registered = false;
    if (registered) return;
    registered = true;
    std::atexit(releaseTextCaches);
}

// A scratch context for measuring outside any drawing.
cairo_t* measuringContext() {
    ensureReleaseAtExit();
    if (!scratch) {
        // A 1x1 surface is enough: measuring only needs a context to lay out with, and nothing is
        // drawn into it.
        scratchSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        scratch = cairo_create(scratchSurface);
    }
    return scratch;
}

}   // namespace

CGSize measureText(const std::string& text, const TextStyle& style, CGFloat maxWidth) {
    if (text.empty()) return CGSizeZero;
    PangoLayout* layout = makeLayout(measuringContext(), text, style, maxWidth);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    // Extents come in Pango units, PANGO_SCALE to a point, and are converted to points.
    CGFloat w = static_cast<CGFloat>(logical.width) / PANGO_SCALE;
    CGFloat h = static_cast<CGFloat>(logical.height) / PANGO_SCALE;
    if (maxWidth > 0) w = std::min(w, maxWidth);
    // Rounded up to whole points, less a millionth so a size that is whole up to float error stays
    // whole: 40.0000001 gives 40, not 41.
    return {std::ceil(w - 1e-6), std::ceil(h - 1e-6)};
}

void drawText(cairo_t* cr, const std::string& text, const TextStyle& style, CGRect rect, const UIColor& color) {
    // A null context, empty text or an empty rectangle draws nothing.
    if (!cr || text.empty() || rect.size.width <= 0 || rect.size.height <= 0) return;
    ensureReleaseAtExit();
    PangoLayout* layout = makeLayout(cr, text, style, rect.size.width);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    CGFloat h = static_cast<CGFloat>(logical.height) / PANGO_SCALE;
    cairo_save(cr);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(cr);
    cairo_set_source_rgba(cr, color.red(), color.green(), color.blue(), color.alpha());
    // The text block is centred vertically: a rect 30 high with text 18 high starts 6 below the
    // top; taller text starts above the rect and the clip cuts both ends.
    cairo_move_to(cr, rect.origin.x, rect.origin.y + (rect.size.height - h) / 2);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
}

CGFloat fontLineHeight(const UIFont& font) {
    TextStyle style;
    style.font = font;
    // Measured at no width limit, so the sample stays on one line and its height is one line's
    // height.
    return measureText("Xg", style, 0).height;
}
