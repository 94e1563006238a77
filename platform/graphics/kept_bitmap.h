// SPDX-License-Identifier: GPL-3.0-or-later
// A bitmap that is drawn into again and again (a brush view's baked strokes,
// its drawing), kept as a cairo surface with its image's bytes beside it:
// opaque (RGBX, as an opaque image context's images) or not (premultiplied
// RGBA, as a transparent one's). Each
// drawing goes into the kept pixels in place and hands out a new image whose
// bytes are brought up to date only where it drew; the pixels are copied
// first only when the last image is still held by someone else, so no image
// ever changes. Main thread only.
#pragma once

#include "platform/graphics/context.h"
#include "platform/graphics/image.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class KeptBitmap {
public:
    explicit KeptBitmap(bool opaque = true) : opaque_(opaque) {}
    ~KeptBitmap();
    KeptBitmap(const KeptBitmap&) = delete;
    KeptBitmap& operator=(const KeptBitmap&) = delete;

    // Makes a context over the bitmap the current one, as an image context of
    // the size in points at the scale (0 for the main screen's) would be.
    // kept tells whether it holds current's pixels (current being the last
    // image made or taken over here, of that size and scale): otherwise it
    // starts black (opaque) or clear, as a new context does, unless the
    // caller will cover every pixel opaquely (then it starts as it is). Null
    // when no bitmap can be had.
    CGContextRef beginDrawing(CGSize points, CGFloat scale, const UIImagePtr& current, bool& kept,
                              bool coversEveryPixel = false);
    // Ends the drawing: the image of the bitmap, its bytes brought up to date
    // within the changed rectangles (in points; everywhere when not given or
    // the drawing did not start from kept pixels).
    UIImagePtr endDrawing(std::optional<std::vector<CGRect>> changed);
    // Ends a drawing that changed nothing: the last image stays.
    void cancelDrawing();
    // Takes over an image made elsewhere, of this bitmap's layout, at its
    // scale, with its pixels as a surface, so the next drawing goes on from
    // it; false (and nothing kept) when they do not fit together.
    bool adopt(const UIImagePtr& image, cairo_surface_t* pixels);
    // Whether the given image is the last one made or taken over here.
    bool holds(const UIImagePtr& image) const { return image && image_.lock() == image; }
    // The surface holding the last image's pixels exactly as a renderer would
    // convert them (lent; null before the first drawing).
    cairo_surface_t* surface() const { return surface_; }

private:
    void release();

    cairo_surface_t* surface_ = nullptr;
    std::shared_ptr<std::vector<uint8_t>> bytes_;
    std::weak_ptr<UIImage> image_;   // the last image made
    size_t width_ = 0, height_ = 0;
    CGFloat scale_ = 0;
    bool opaque_;
    bool drawingKept_ = false;
    CGContextRef context_;
};
