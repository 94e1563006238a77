// SPDX-License-Identifier: GPL-3.0-or-later
// A pango layout for a cairo context with hinting off, so text measures and
// draws the same at every scale of the context.
#pragma once

#include <pango/pangocairo.h>

// The caller releases the layout with g_object_unref.
PangoLayout* createUnhintedLayout(cairo_t* cr);
