// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/renderer.h"

#include "platform/graphics/context.h"
#include "platform/ui/animation.h"
#include "platform/ui/image_view.h"
#include "platform/ui/layer.h"

#include <cairo.h>

#include <cmath>
#include <map>
#include <memory>

namespace {

// Images as cairo surfaces, kept while the image lives, so a large photo is
// converted once and not at every frame.
struct CachedSurface {
    std::weak_ptr<const CGImage> image;
    cairo_surface_t* surface;
};
std::map<const CGImage*, CachedSurface>& cache() {
    static std::map<const CGImage*, CachedSurface> c;
    return c;
}

cairo_surface_t* surfaceFor(const CGImageRef& image) {
    auto& c = cache();
    auto it = c.find(image.get());
    if (it != c.end()) {
        if (!it->second.image.expired()) return it->second.surface;
        cairo_surface_destroy(it->second.surface);
        c.erase(it);
    }
    cairo_surface_t* s = cairoSurfaceFromImage(*image);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    c[image.get()] = {image, s};
    return s;
}

void roundedRect(cairo_t* cr, CGRect r, CGFloat radius) {
    radius = std::min({radius, r.size.width / 2, r.size.height / 2});
    if (radius <= 0) {
        cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
        return;
    }
    double x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x1 - radius, y0 + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x1 - radius, y1 - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x0 + radius, y1 - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x0 + radius, y0 + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void drawContents(cairo_t* cr, const UIImagePtr& image, ContentsGravity gravity, CGRect bounds, double alpha,
                  cairo_operator_t op) {
    if (!image || !image->CGImage() || alpha <= 0) return;
    const CGImageRef& bitmap = image->CGImage();
    CGFloat w = static_cast<CGFloat>(bitmap->width()), h = static_cast<CGFloat>(bitmap->height());
    if (w <= 0 || h <= 0) return;
    CGRect rect = rectForGravity(gravity, image->size(), bounds);
    if (rect.size.width <= 0 || rect.size.height <= 0) return;
    cairo_surface_t* surface = surfaceFor(bitmap);
    if (!surface) return;
    UIImageOrientation o = image->imageOrientation();
    bool swap = orientationSwapsSides(o);
    CGFloat uw = swap ? h : w, uh = swap ? w : h;
    CGAffineTransform t = orientationTransform(o, w, h);
    cairo_save(cr);
    cairo_translate(cr, rect.origin.x, rect.origin.y);
    cairo_scale(cr, rect.size.width / uw, rect.size.height / uh);
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr, &m);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_clip(cr);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_set_operator(cr, op);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

void drawView(cairo_t* cr, const UIView& v) {
    if (v.isHidden()) return;
    double alpha = v.presentationAlpha();
    if (alpha <= 0.001) return;
    CGRect b = v.presentationBounds();
    CGPoint c = v.presentationCenter();
    CGAffineTransform t = v.presentationTransform();
    const CALayer& layer = v.layer();
    cairo_save(cr);
    cairo_translate(cr, c.x, c.y);
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr, &m);
    cairo_translate(cr, -(b.origin.x + b.size.width / 2), -(b.origin.y + b.size.height / 2));
    bool group = alpha < 1;
    if (group) cairo_push_group(cr);
    if (const auto& bg = v.backgroundColor(); bg && bg->alpha() > 0) {
        roundedRect(cr, b, layer.cornerRadius());
        cairo_set_source_rgba(cr, bg->red(), bg->green(), bg->blue(), bg->alpha());
        cairo_fill(cr);
    }
    if (layer.masksToBounds()) {
        roundedRect(cr, b, layer.cornerRadius());
        cairo_clip(cr);
    }
    if (auto fade = layer.runningFade()) {
        // A cross-fade: the two add up to the full coverage at every moment.
        cairo_push_group(cr);
        drawContents(cr, fade->from, fade->fromGravity, b, 1 - fade->progress, CAIRO_OPERATOR_OVER);
        drawContents(cr, layer.contents(), layer.contentsGravity(), b, fade->progress, CAIRO_OPERATOR_ADD);
        cairo_pop_group_to_source(cr);
        cairo_paint(cr);
    } else {
        drawContents(cr, layer.contents(), layer.contentsGravity(), b, 1, CAIRO_OPERATOR_OVER);
    }
    for (const auto& sub : v.subviews()) drawView(cr, *sub);
    if (group) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, alpha);
    }
    cairo_restore(cr);
}

}  // namespace

void prepareForDisplay(UIView& root, CGFloat scale) {
    root.layoutIfNeeded();
    root.displayIfNeeded(scale);
}

bool prepareFrame(UIView& root, CGFloat scale) {
    bool wanted = takeNeedsRedraw();
    if (!wanted && runningAnimationCount() == 0) return false;
    prepareForDisplay(root, scale);
    return true;
}

void renderViewTree(const UIView& root, cairo_t* cr) {
    if (!cr) return;
    // The root stands at the origin: its place in a superview does not count.
    CGRect b = root.presentationBounds();
    CGPoint c = root.presentationCenter();
    cairo_save(cr);
    cairo_translate(cr, b.size.width / 2 - c.x, b.size.height / 2 - c.y);
    drawView(cr, root);
    cairo_restore(cr);
    // A view that redraws at every move leaves an image behind each frame.
    purgeRendererCache();
}

UIImagePtr renderViewToImage(UIView& root, CGFloat scale) {
    if (scale <= 0) scale = 1;
    CGSize size = root.bounds().size;
    size_t w = static_cast<size_t>(std::ceil(size.width * scale - 1e-9));
    size_t h = static_cast<size_t>(std::ceil(size.height * scale - 1e-9));
    CGContextRef ctx = CGBitmapContextCreate(nullptr, w, h, 8, 0, CGColorSpaceModel::RGB, kCGImageAlphaNoneSkipLast);
    if (!ctx) return nullptr;
    cairo_t* cr = CGContextGetCairo(ctx);
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    renderViewTree(root, cr);
    cairo_restore(cr);
    return UIImage::imageWithCGImage(CGBitmapContextCreateImage(ctx), scale);
}

void purgeRendererCache() {
    auto& c = cache();
    for (auto it = c.begin(); it != c.end();) {
        if (it->second.image.expired()) {
            cairo_surface_destroy(it->second.surface);
            it = c.erase(it);
        } else {
            ++it;
        }
    }
}

size_t rendererCacheEntries() { return cache().size(); }

size_t rendererCacheBytes() {
    size_t bytes = 0;
    for (const auto& [key, entry] : cache())
        bytes += static_cast<size_t>(cairo_image_surface_get_stride(entry.surface)) *
                 static_cast<size_t>(cairo_image_surface_get_height(entry.surface));
    return bytes;
}
