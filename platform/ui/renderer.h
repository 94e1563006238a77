// SPDX-License-Identifier: GPL-3.0-or-later
// Draws a view tree with cairo as it shows at this moment: the presentation
// values of running animations, alpha, transforms, clipping, fades and the
// layers' contents. It only reads the tree: the layout and display passes
// (prepareForDisplay) come first and are the host's to run.
#pragma once

#include "platform/graphics/image.h"
#include "platform/ui/view.h"

typedef struct _cairo cairo_t;

// Layout, then redrawing of what asked for it, at the given screen scale.
void prepareForDisplay(UIView& root, CGFloat scale);
// A host's frame: when a redraw was asked for or an animation runs, the layout
// and display passes, and true (the frame must be drawn). The request is taken
// before the passes, so one raised during them is kept for the next frame.
bool prepareFrame(UIView& root, CGFloat scale);
// Draws the root and everything under it; cairo's user space is the root's
// coordinate system in points (the caller scales it to pixels).
void renderViewTree(const UIView& root, cairo_t* cr);
// The window (or any root) drawn into an opaque image of its size at a scale,
// over black as an empty screen shows.
UIImagePtr renderViewToImage(UIView& root, CGFloat scale);
// Frees the cached surfaces of images that are gone. Every renderViewTree
// ends with it, so a surface lives at most one frame past its image.
void purgeRendererCache();
// The cached surfaces and their pixel bytes, for tests and benchmarks.
size_t rendererCacheEntries();
size_t rendererCacheBytes();
