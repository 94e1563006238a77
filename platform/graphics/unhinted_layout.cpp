// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/graphics/unhinted_layout.h"

// Hinting is turned off on the layout's own pango context, so the cairo context passed in keeps
// its font options.
PangoLayout* createUnhintedLayout(cairo_t* cr) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
    cairo_font_options_destroy(options);
    // The layout caches measurements made under its context's old options and must be told they
    // changed.
    pango_layout_context_changed(layout);
    return layout;
}
