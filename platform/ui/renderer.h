// SPDX-License-Identifier: GPL-3.0-or-later
// Draws a view tree with cairo as it shows at this moment: the presentation
// values of running animations, alpha, transforms, clipping, fades and the
// layers' contents. It only reads the tree: the layout and display passes
// (prepareForDisplay) come first and are the host's to run.
#pragma once

#include "platform/graphics/image.h"
#include "platform/ui/view.h"

#include <memory>
#include <optional>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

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
// Frees the cached surfaces of images that are gone, or that no drawing of the
// tree used for a while. Every renderViewTree ends with it, so a surface lives
// at most one frame past its image.
void purgeRendererCache();
// The cached surface of an image (made when missing), lent until the image
// goes; and a surface made elsewhere with exactly the image's pixels (a view's
// drawing), taken as its cached one. Main thread only.
cairo_surface_t* rendererSurfaceFor(const CGImageRef& image);
void seedRendererSurface(const CGImageRef& image, cairo_surface_t* surface);
// The cached surfaces and their pixel bytes, for tests and benchmarks.
size_t rendererCacheEntries();
size_t rendererCacheBytes();

// Where a layer's contents stand when the renderer keeps them filtered down
// at their size on screen: the reduction, the fraction of a pixel off the
// grid, the picture's size and the size of the image it was filtered from.
struct ScaledPlacement {
    double xx = 0, yy = 0, fx = 0, fy = 0;
    int width = 0, height = 0;
    size_t imageWidth = 0, imageHeight = 0;
    bool operator==(const ScaledPlacement&) const = default;
};
// A picture filtered ahead of the frame that shows it.
struct FilteredAhead;
// The placement of the layer's kept picture, if it has one. Main thread only.
std::optional<ScaledPlacement> scaledPlacementOf(const CALayer& layer);
// An image of the same size filtered for that placement exactly as a frame
// would filter it, on any thread (the large result of a render, on its
// worker, so the frame that shows it only composites); null for an image of
// another size or one whose bytes cannot be read as they are.
std::shared_ptr<FilteredAhead> filterAhead(const CGImageRef& image, const ScaledPlacement& at);
// Handed to the renderer on the main thread: the first layer that draws the
// image at that placement takes the picture instead of filtering its own.
// An offer nobody takes goes with its image.
void offerFilteredAhead(std::shared_ptr<FilteredAhead> picture);
// Offers not yet taken, for tests.
size_t filteredAheadOffers();

// A host that draws frames allocates and frees a few buffers the size of a
// view's picture at every frame (a brush view's drawing, its image, a group);
// glibc would give them back to the system and fault them in again at the
// next frame. Asks it to serve buffers up to 16 MB from the heap and to keep
// up to 32 MB of freed memory. Once, before the first frame.
void keepFrameMemory();

// A window's picture kept from frame to frame, for a host that shows a frame
// at every display refresh: each update redraws only the pixels whose view
// changed since the last one (a move, a new colour, new contents, a
// running animation) and leaves the rest as drawn. The pixels are those a
// whole drawing of the tree gives: black, then the tree at the scale.
class FrameBuffer {
public:
    FrameBuffer();
    ~FrameBuffer();
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    // The tree drawn at the scale (pixels a point) into a picture of the
    // given pixel size; a new size draws everything.
    void update(const UIView& root, CGFloat scale, int width, int height);
    // Null before the first update.
    cairo_surface_t* surface() const { return surface_; }
    // Pixels the last update redrew, summed over its rectangles (all of them
    // when it drew everything).
    size_t lastRedrawnPixels() const { return redrawn_; }

    struct Item;

private:
    cairo_surface_t* surface_ = nullptr;
    cairo_surface_t* probeSurface_ = nullptr;   // the size the probe's clip extents are cut to
    CGFloat scale_ = 0;
    std::vector<Item> items_;
    size_t redrawn_ = 0;
};
