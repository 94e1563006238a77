// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/renderer.h"

#include "platform/foundation/run_loop.h"
#include "platform/graphics/context.h"
#include "platform/graphics/scaled_filter.h"
#include "platform/ui/animation.h"
#include "platform/ui/image_view.h"
#include "platform/ui/layer.h"

#include <cairo.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>

namespace {

// Images as cairo surfaces, kept while the image lives and is drawn, so a
// large photo is converted once and not at every frame. The key is the
// image's address, the weak reference tells a new image at an old address.
struct CachedSurface {
    std::weak_ptr<const CGImage> image;
    cairo_surface_t* surface;
    uint64_t used;   // the drawing of the tree that last drew it
};
std::map<const CGImage*, CachedSurface>& cache() {
    static std::map<const CGImage*, CachedSurface> c;
    return c;
}
// Drawings of the tree so far.
uint64_t generation = 0;
// An image still alive that no drawing of the tree used for this many (a
// photo a drawRect drew once) gives its surface back.
constexpr uint64_t kIdleDrawings = 120;

cairo_surface_t* surfaceFor(const CGImageRef& image) {
    auto& c = cache();
    auto it = c.find(image.get());
    if (it != c.end()) {
        if (!it->second.image.expired()) {
            it->second.used = generation;
            return it->second.surface;
        }
        cairo_surface_destroy(it->second.surface);
        c.erase(it);
    }
    cairo_surface_t* s = cairoSurfaceFromImage(*image);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    c[image.get()] = {image, s, generation};
    return s;
}

// Drawings into contexts on the main thread share the cache; other threads convert their own.
cairo_surface_t* lendSurface(const CGImageRef& image) { return image && isMainThread() ? surfaceFor(image) : nullptr; }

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

// A drawing of the tree that paints nothing and notes, in device pixels, the
// extents of every operation whose pixels depend on them: cairo fixes its
// fixed-point transform of a scaled picture at the centre of what it
// composites, and places a group at its clip's corner. A part redrawn under
// a clip that keeps every such extent the same comes out byte for byte as
// the whole drawing; null when drawing for real.
std::vector<cairo_rectangle_int_t>* probe = nullptr;

void noteExtents(cairo_t* cr, bool withPath) {
    cairo_save(cr);
    cairo_identity_matrix(cr);
    double x0, y0, x1, y1;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    if (withPath) {
        double a0, b0, a1, b1;
        cairo_fill_extents(cr, &a0, &b0, &a1, &b1);
        x0 = std::max(x0, std::floor(a0));
        y0 = std::max(y0, std::floor(b0));
        x1 = std::min(x1, std::ceil(a1));
        y1 = std::min(y1, std::ceil(b1));
    }
    cairo_restore(cr);
    if (x1 > x0 && y1 > y0)
        probe->push_back(
            {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)});
}

bool isWholePixelMove(cairo_t* cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    return m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 && m.x0 == std::floor(m.x0) && m.y0 == std::floor(m.y0);
}

// Layers' contents drawn smaller than their pixels, kept at the size they
// show at, so an unchanged photo under a redrawn part is not filtered down
// again from its full size (cairo's GOOD filter reads every source pixel).
// Each holds the contents of one serial at one scale and fraction of a pixel
// off the grid; new contents that differ in part are filtered again there
// only. The key is the layer's address; the serial tells whose contents.
struct ScaledPicture {
    uint64_t serial;
    std::weak_ptr<const CGImage> image;
    double xx, yy, fx, fy;
    int width, height;
    cairo_surface_t* surface;
    uint64_t used;
    size_t imageWidth, imageHeight;
};
std::map<const CALayer*, ScaledPicture>& scaledPictures() {
    static std::map<const CALayer*, ScaledPicture> c;
    return c;
}

// Pictures filtered ahead of their frame, each waiting for the first layer
// that draws its image at its placement.
std::vector<std::shared_ptr<FilteredAhead>>& offers() {
    static std::vector<std::shared_ptr<FilteredAhead>> o;
    return o;
}

// An image whose bytes the filter reads as they are: 4 a pixel, R G B first,
// then padding or premultiplied alpha.
bool readableInPlace(const CGImage& image) {
    return image.bytesPerPixel() == 4 && image.bytesPerRow() % 4 == 0 && !image.isMask() &&
           image.colorSpace() == CGColorSpaceModel::RGB &&
           (image.alphaInfo() == kCGImageAlphaNoneSkipLast || image.alphaInfo() == kCGImageAlphaPremultipliedLast);
}

// The picture filtered from the image, everywhere or in the given parts:
// from its bytes where they can be read as they are, so a photo shown only
// smaller (a render's result) is never converted whole; else from its surface.
bool filterPicture(cairo_surface_t* picture, const CGImageRef& image, const cairo_matrix_t& m,
                   const std::vector<cairo_rectangle_int_t>* parts) {
    if (readableInPlace(*image)) {
        filterDownFromBytesInBands(picture, image->data(), image->width(), image->height(), image->bytesPerRow(),
                                   image->alphaInfo() == kCGImageAlphaNoneSkipLast, m, parts);
        return true;
    }
    cairo_surface_t* source = surfaceFor(image);
    if (!source) return false;
    filterDownInBands(picture, source, m, parts);
    return true;
}

}   // namespace

struct FilteredAhead {
    std::weak_ptr<const CGImage> image;
    ScaledPlacement at;
    cairo_surface_t* surface = nullptr;
    // The image as a surface, where the picture was filtered from one: the
    // cached surface a frame would have made for it.
    cairo_surface_t* whole = nullptr;
    uint64_t offered = 0;   // the drawing of the tree when it was offered
    ~FilteredAhead() {
        if (surface) cairo_surface_destroy(surface);
        if (whole) cairo_surface_destroy(whole);
    }
};

namespace {

// The offered picture of the image at that placement, taken from its offer; null when there is none.
cairo_surface_t* takeOffer(const CGImageRef& image, const ScaledPlacement& at) {
    auto& o = offers();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if ((*it)->at != at || (*it)->image.lock() != image) continue;
        cairo_surface_t* s = std::exchange((*it)->surface, nullptr);
        o.erase(it);
        return s;
    }
    return nullptr;
}

// The layer's contents, drawn under the context's matrix (clipped to the
// picture already), from a kept picture at their size on screen; false when
// that does not fit (turned, enlarged or hardly reduced, or a picture larger
// than the target, whose visible part alone is cheaper to filter).
bool drawScaledDown(cairo_t* cr, const CALayer& layer, const UIImage& image, double alpha, cairo_operator_t op) {
    if (image.imageOrientation() != UIImageOrientationUp) return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // Down to three quarters cairo samples bilinearly, as cheap as a copy: only a stronger reduction pays.
    if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0 || m.xx > 0.75 || m.yy > 0.75) return false;
    cairo_surface_t* target = cairo_get_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return false;
    const CGImage& bitmap = *image.CGImage();
    const double w = static_cast<double>(bitmap.width()), h = static_cast<double>(bitmap.height());
    const double x0 = std::floor(m.x0), y0 = std::floor(m.y0);
    const int pw = static_cast<int>(std::ceil(m.x0 + w * m.xx) - x0);
    const int ph = static_cast<int>(std::ceil(m.y0 + h * m.yy) - y0);
    if (pw <= 0 || ph <= 0 ||
        static_cast<double>(pw) * ph >
            static_cast<double>(cairo_image_surface_get_width(target)) * cairo_image_surface_get_height(target))
        return false;
    const double fx = m.x0 - x0, fy = m.y0 - y0;
    cairo_matrix_t local = m;
    local.x0 = fx;
    local.y0 = fy;
    auto& pictures = scaledPictures();
    auto it = pictures.find(&layer);
    const uint64_t serial = layer.contentsSerial();
    if (it != pictures.end()) {
        ScaledPicture& p = it->second;
        bool placed = p.xx == m.xx && p.yy == m.yy && p.fx == fx && p.fy == fy && p.width == pw && p.height == ph;
        if (placed && p.serial == serial && p.image.lock() == image.CGImage()) {
            // As it was.
        } else if (auto changed = placed ? layer.contentsChangedSince(p.serial) : std::nullopt) {
            // Filtered again only where the contents changed, with room for the filter's reach.
            const double s = image.scale();
            std::vector<cairo_rectangle_int_t> parts;
            double area = 0;
            for (const CGRect& c : *changed) {
                constexpr double kReach = 3;
                double a0 = std::max(0.0, std::floor(c.origin.x * s * m.xx + fx) - kReach);
                double b0 = std::max(0.0, std::floor(c.origin.y * s * m.yy + fy) - kReach);
                double a1 = std::min<double>(pw, std::ceil((c.origin.x + c.size.width) * s * m.xx + fx) + kReach);
                double b1 = std::min<double>(ph, std::ceil((c.origin.y + c.size.height) * s * m.yy + fy) + kReach);
                if (a1 <= a0 || b1 <= b0) continue;
                parts.push_back(
                    {static_cast<int>(a0), static_cast<int>(b0), static_cast<int>(a1 - a0), static_cast<int>(b1 - b0)});
                area += (a1 - a0) * (b1 - b0);
            }
            if (!parts.empty() &&
                !filterPicture(p.surface, image.CGImage(), local, area * 2 < double(pw) * ph ? &parts : nullptr)) {
                cairo_surface_destroy(p.surface);
                pictures.erase(it);
                return false;
            }
            p.serial = serial;
            p.image = image.CGImage();
            p.imageWidth = bitmap.width();
            p.imageHeight = bitmap.height();
        } else {
            cairo_surface_destroy(p.surface);
            pictures.erase(it);
            it = pictures.end();
        }
    }
    if (it == pictures.end()) {
        // New contents (a render's result) may have been filtered already, off the main thread.
        cairo_surface_t* s = takeOffer(image.CGImage(), {m.xx, m.yy, fx, fy, pw, ph, bitmap.width(), bitmap.height()});
        if (!s) {
            s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
            if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
                cairo_surface_destroy(s);
                return false;
            }
            if (!filterPicture(s, image.CGImage(), local, nullptr)) {
                cairo_surface_destroy(s);
                return false;
            }
        }
        it = pictures
                 .emplace(&layer, ScaledPicture{serial, image.CGImage(), m.xx, m.yy, fx, fy, pw, ph, s, 0,
                                                bitmap.width(), bitmap.height()})
                 .first;
    }
    it->second.used = generation;
    // A whole-pixel move under the clip the caller set.
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, it->second.surface, x0, y0);
    cairo_set_operator(cr, op);
    cairo_paint_with_alpha(cr, alpha);
    return true;
}

void drawContents(cairo_t* cr, const UIImagePtr& image, ContentsGravity gravity, CGRect bounds, double alpha,
                  cairo_operator_t op, const CALayer* layer = nullptr) {
    if (!image || !image->CGImage() || alpha <= 0) return;
    const CGImageRef& bitmap = image->CGImage();
    CGFloat w = static_cast<CGFloat>(bitmap->width()), h = static_cast<CGFloat>(bitmap->height());
    if (w <= 0 || h <= 0) return;
    CGRect rect = rectForGravity(gravity, image->size(), bounds);
    if (rect.size.width <= 0 || rect.size.height <= 0) return;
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
    if (probe) {
        if (!isWholePixelMove(cr)) noteExtents(cr, false);
        cairo_restore(cr);
        return;
    }
    if (layer && drawScaledDown(cr, *layer, *image, alpha, op)) {
        cairo_restore(cr);
        return;
    }
    cairo_surface_t* surface = surfaceFor(bitmap);
    if (!surface) {
        cairo_restore(cr);
        return;
    }
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_set_operator(cr, op);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

// A visible view's own coordinates: the context saved, moved to the view's
// centre, transformed, and moved back by the middle of its bounds. False for
// a view that draws nothing (hidden, or all but transparent); otherwise the
// caller restores the context.
bool enterViewSpace(cairo_t* cr, const UIView& v, double& alpha, CGRect& bounds) {
    if (v.isHidden()) return false;
    alpha = v.presentationAlpha();
    if (alpha <= 0.001) return false;
    bounds = v.presentationBounds();
    CGPoint c = v.presentationCenter();
    CGAffineTransform t = v.presentationTransform();
    cairo_save(cr);
    cairo_translate(cr, c.x, c.y);
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr, &m);
    cairo_translate(cr, -(bounds.origin.x + bounds.size.width / 2), -(bounds.origin.y + bounds.size.height / 2));
    return true;
}

void drawView(cairo_t* cr, const UIView& v) {
    double alpha = 0;
    CGRect b;
    if (!enterViewSpace(cr, v, alpha, b)) return;
    const CALayer& layer = v.layer();
    bool group = alpha < 1;
    if (group) {
        if (probe)
            noteExtents(cr, false);
        else
            cairo_push_group(cr);
    }
    if (const auto& bg = v.backgroundColor(); bg && bg->alpha() > 0) {
        roundedRect(cr, b, layer.cornerRadius());
        if (probe) {
            // A rectangle's edge pixels are covered exactly wherever it is drawn from; curves and turns are rasterised.
            const CGAffineTransform t = v.presentationTransform();
            if (layer.cornerRadius() > 0 || t.b != 0 || t.c != 0) noteExtents(cr, true);
            cairo_new_path(cr);
        } else {
            cairo_set_source_rgba(cr, bg->red(), bg->green(), bg->blue(), bg->alpha());
            cairo_fill(cr);
        }
    }
    if (layer.masksToBounds()) {
        roundedRect(cr, b, layer.cornerRadius());
        cairo_clip(cr);
    }
    if (auto fade = layer.runningFade()) {
        // A cross-fade: the two add up to the full coverage at every moment.
        if (probe)
            noteExtents(cr, false);
        else
            cairo_push_group(cr);
        drawContents(cr, fade->from, fade->fromGravity, b, 1 - fade->progress, CAIRO_OPERATOR_OVER);
        drawContents(cr, layer.contents(), layer.contentsGravity(), b, fade->progress, CAIRO_OPERATOR_ADD);
        if (!probe) {
            cairo_pop_group_to_source(cr);
            cairo_paint(cr);
        }
    } else {
        drawContents(cr, layer.contents(), layer.contentsGravity(), b, 1, CAIRO_OPERATOR_OVER, &layer);
    }
    for (const auto& sub : v.subviews()) drawView(cr, *sub);
    if (group && !probe) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, alpha);
    }
    cairo_restore(cr);
}

}   // namespace

void prepareForDisplay(UIView& root, CGFloat scale) {
    CGSetImageSurfaceLookup(lendSurface);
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
    if (!probe) ++generation;
    // The root stands at the origin: its place in a superview does not count.
    CGRect b = root.presentationBounds();
    CGPoint c = root.presentationCenter();
    cairo_save(cr);
    cairo_translate(cr, b.size.width / 2 - c.x, b.size.height / 2 - c.y);
    drawView(cr, root);
    cairo_restore(cr);
    // A view that redraws at every move leaves an image behind each frame.
    if (!probe) purgeRendererCache();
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

std::optional<ScaledPlacement> scaledPlacementOf(const CALayer& layer) {
    auto& pictures = scaledPictures();
    auto it = pictures.find(&layer);
    if (it == pictures.end()) return std::nullopt;
    const ScaledPicture& p = it->second;
    return ScaledPlacement{p.xx, p.yy, p.fx, p.fy, p.width, p.height, p.imageWidth, p.imageHeight};
}

std::shared_ptr<FilteredAhead> filterAhead(const CGImageRef& image, const ScaledPlacement& at) {
    if (!image || at.width <= 0 || at.height <= 0 || image->width() != at.imageWidth ||
        image->height() != at.imageHeight)
        return nullptr;
    auto ahead = std::make_shared<FilteredAhead>();
    ahead->image = image;
    ahead->at = at;
    ahead->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, at.width, at.height);
    if (cairo_surface_status(ahead->surface) != CAIRO_STATUS_SUCCESS) return nullptr;
    // What filterPicture does under drawScaledDown's matrix (the reduction, the fraction off the
    // grid), with a surface of this thread's own in place of the cached one.
    cairo_matrix_t local;
    cairo_matrix_init(&local, at.xx, 0, 0, at.yy, at.fx, at.fy);
    if (readableInPlace(*image)) {
        filterDownFromBytesInBands(ahead->surface, image->data(), image->width(), image->height(), image->bytesPerRow(),
                                   image->alphaInfo() == kCGImageAlphaNoneSkipLast, local, nullptr);
        return ahead;
    }
    ahead->whole = cairoSurfaceFromImage(*image);
    if (cairo_surface_status(ahead->whole) != CAIRO_STATUS_SUCCESS) return nullptr;
    filterDownInBands(ahead->surface, ahead->whole, local, nullptr);
    return ahead;
}

void offerFilteredAhead(std::shared_ptr<FilteredAhead> picture) {
    if (!picture || !picture->surface) return;
    CGImageRef image = picture->image.lock();
    if (!image) return;
    // Kept as a frame would have kept it, for a drawing at another scale (the photo zoomed in).
    if (picture->whole && cache().find(image.get()) == cache().end()) seedRendererSurface(image, picture->whole);
    picture->offered = generation;
    offers().push_back(std::move(picture));
}

size_t filteredAheadOffers() { return offers().size(); }

void purgeRendererCache() {
    auto& o = offers();
    // An offer goes with its image, or once no layer took it for a while (the photo zoomed meanwhile).
    std::erase_if(o, [](const std::shared_ptr<FilteredAhead>& a) {
        return a->image.expired() || generation - a->offered > kIdleDrawings;
    });
    auto& scaled = scaledPictures();
    for (auto it = scaled.begin(); it != scaled.end();) {
        // Contents replaced since the last drawing are filtered again in part at the next.
        uint64_t idle = generation - it->second.used;
        if ((it->second.image.expired() && idle > 2) || idle > kIdleDrawings) {
            cairo_surface_destroy(it->second.surface);
            it = scaled.erase(it);
        } else {
            ++it;
        }
    }
    auto& c = cache();
    for (auto it = c.begin(); it != c.end();) {
        if (it->second.image.expired() || generation - it->second.used > kIdleDrawings) {
            cairo_surface_destroy(it->second.surface);
            it = c.erase(it);
        } else {
            ++it;
        }
    }
}

cairo_surface_t* rendererSurfaceFor(const CGImageRef& image) { return image ? surfaceFor(image) : nullptr; }

void seedRendererSurface(const CGImageRef& image, cairo_surface_t* surface) {
    if (!image || !surface) return;
    auto& c = cache();
    auto it = c.find(image.get());
    if (it != c.end()) cairo_surface_destroy(it->second.surface);
    c[image.get()] = {image, cairo_surface_reference(surface), generation};
}

size_t rendererCacheEntries() { return cache().size(); }

size_t rendererCacheBytes() {
    size_t bytes = 0;
    for (const auto& [key, entry] : cache())
        bytes += static_cast<size_t>(cairo_image_surface_get_stride(entry.surface)) *
                 static_cast<size_t>(cairo_image_surface_get_height(entry.surface));
    return bytes;
}

// What a view draws with, as the last frame drew it: anything that changes
// its pixels changes one of these.
struct FrameBuffer::Item {
    const UIView* view;
    size_t end;   // the index after its last descendant
    cairo_matrix_t ctm;
    CGRect bounds;
    double alpha;
    std::optional<UIColor> background;
    CGFloat cornerRadius;
    bool masks;
    // The contents by their serial and size: the items keep no image alive.
    uint64_t contentsSerial;
    bool hasContents;
    CGSize contentsSize;
    ContentsGravity gravity;
    bool fading;
    CGRect box;       // where it draws, in pixels
    CGRect subtree;   // where it and its subviews draw, in pixels

    bool drawsAlike(const Item& o) const {
        return sameMatrix(o) && bounds == o.bounds && alpha == o.alpha && background == o.background &&
               cornerRadius == o.cornerRadius && masks == o.masks && gravity == o.gravity && !fading && !o.fading;
    }
    bool sameMatrix(const Item& o) const {
        return ctm.xx == o.ctm.xx && ctm.yx == o.ctm.yx && ctm.xy == o.ctm.xy && ctm.yy == o.ctm.yy &&
               ctm.x0 == o.ctm.x0 && ctm.y0 == o.ctm.y0;
    }
};

namespace {

// The pixels a rectangle of user space covers under a matrix, with room for
// antialiasing and the filters' reach.
CGRect deviceBox(const cairo_matrix_t& m, CGRect r) {
    double xs[4] = {r.origin.x, r.origin.x + r.size.width, r.origin.x, r.origin.x + r.size.width};
    double ys[4] = {r.origin.y, r.origin.y, r.origin.y + r.size.height, r.origin.y + r.size.height};
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (int i = 0; i < 4; ++i) {
        cairo_matrix_transform_point(&m, &xs[i], &ys[i]);
        x0 = std::min(x0, xs[i]);
        x1 = std::max(x1, xs[i]);
        y0 = std::min(y0, ys[i]);
        y1 = std::max(y1, ys[i]);
    }
    constexpr double kReach = 3;
    x0 = std::floor(x0) - kReach;
    y0 = std::floor(y0) - kReach;
    x1 = std::ceil(x1) + kReach;
    y1 = std::ceil(y1) + kReach;
    return {{x0, y0}, {x1 - x0, y1 - y0}};
}

CGRect unite(CGRect a, CGRect b) {
    if (a.size.width <= 0 || a.size.height <= 0) return b;
    if (b.size.width <= 0 || b.size.height <= 0) return a;
    double x0 = std::min(a.origin.x, b.origin.x), y0 = std::min(a.origin.y, b.origin.y);
    double x1 = std::max(a.origin.x + a.size.width, b.origin.x + b.size.width);
    double y1 = std::max(a.origin.y + a.size.height, b.origin.y + b.size.height);
    return {{x0, y0}, {x1 - x0, y1 - y0}};
}

CGRect intersect(CGRect a, CGRect b) {
    double x0 = std::max(a.origin.x, b.origin.x), y0 = std::max(a.origin.y, b.origin.y);
    double x1 = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width);
    double y1 = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height);
    if (x1 <= x0 || y1 <= y0) return CGRectZero;
    return {{x0, y0}, {x1 - x0, y1 - y0}};
}

// The items of a view and its subtree, in drawing order, with the matrices
// drawView sets up (the same calls on a context that draws nothing).
void collectItems(cairo_t* cr, const UIView& v, std::vector<FrameBuffer::Item>& items) {
    double alpha = 0;
    CGRect b;
    if (!enterViewSpace(cr, v, alpha, b)) {
        // A view that draws nothing keeps its place among the items, so
        // showing or hiding it (a check mark) damages only where it draws.
        FrameBuffer::Item hidden{&v, items.size() + 1, {}, {}, 0, std::nullopt, 0, false, 0, false, {}, {}, false, {},
                                 {}};
        items.push_back(std::move(hidden));
        return;
    }
    const CALayer& layer = v.layer();
    size_t index = items.size();
    FrameBuffer::Item item{&v,
                           0,
                           {},
                           b,
                           alpha,
                           v.backgroundColor(),
                           layer.cornerRadius(),
                           layer.masksToBounds(),
                           layer.contentsSerial(),
                           layer.contents() != nullptr,
                           layer.contents() ? layer.contents()->size() : CGSize{},
                           layer.contentsGravity(),
                           false,
                           {},
                           {}};
    cairo_get_matrix(cr, &item.ctm);
    CGRect drawn = b;
    auto fade = layer.runningFade();
    item.fading = fade.has_value();
    if (fade && fade->from) drawn = unite(drawn, rectForGravity(fade->fromGravity, fade->from->size(), b));
    if (item.hasContents) drawn = unite(drawn, rectForGravity(item.gravity, item.contentsSize, b));
    if (item.masks) drawn = intersect(drawn, b);
    item.box = deviceBox(item.ctm, drawn);
    items.push_back(std::move(item));
    CGRect subtree = items[index].box;
    for (const auto& sub : v.subviews()) {
        size_t first = items.size();
        collectItems(cr, *sub, items);
        if (items.size() > first) subtree = unite(subtree, items[first].subtree);
    }
    if (items[index].masks) subtree = intersect(subtree, items[index].box);
    items[index].subtree = subtree;
    items[index].end = items.size();
    cairo_restore(cr);
}

std::vector<FrameBuffer::Item> itemsOf(const UIView& root, CGFloat scale) {
    std::vector<FrameBuffer::Item> items;
    cairo_surface_t* nothing = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(nothing);
    cairo_scale(cr, scale, scale);
    CGRect b = root.presentationBounds();
    CGPoint c = root.presentationCenter();
    cairo_translate(cr, b.size.width / 2 - c.x, b.size.height / 2 - c.y);
    collectItems(cr, root, items);
    cairo_destroy(cr);
    cairo_surface_destroy(nothing);
    return items;
}

// The pixels that differ between two frames' items, or none when the trees
// differ in order (a view moved in the tree): then all of them. A view that
// came or went damages where it and its subviews draw.
std::optional<std::vector<CGRect>> damageBetween(const std::vector<FrameBuffer::Item>& was,
                                                 const std::vector<FrameBuffer::Item>& now) {
    std::unordered_set<const UIView*> before, after;
    for (const auto& a : was) before.insert(a.view);
    for (const auto& b : now) after.insert(b.view);
    std::vector<CGRect> damage;
    size_t i = 0, j = 0;
    while (i < was.size() || j < now.size()) {
        if (i == was.size() || (j < now.size() && was[i].view != now[j].view && !before.count(now[j].view))) {
            damage.push_back(now[j].subtree);   // came
            j = now[j].end;
            continue;
        }
        if (j == now.size() || (was[i].view != now[j].view && !after.count(was[i].view))) {
            damage.push_back(was[i].subtree);   // went
            i = was[i].end;
            continue;
        }
        if (was[i].view != now[j].view) return std::nullopt;
        const FrameBuffer::Item &a = was[i], &b = now[j];
        if (a.drawsAlike(b) && a.contentsSerial == b.contentsSerial && a.hasContents == b.hasContents) {
            ++i;
            ++j;
            continue;
        }
        // New contents that differ from the old only in part: just that part.
        if (a.drawsAlike(b) && a.hasContents && b.hasContents && a.contentsSize == b.contentsSize) {
            if (auto changed = b.view->layer().contentsChangedSince(a.contentsSerial)) {
                CGSize size = b.contentsSize;
                CGRect place = rectForGravity(b.gravity, size, b.bounds);
                double sx = place.size.width / size.width, sy = place.size.height / size.height;
                for (const CGRect& c : *changed) {
                    CGRect r{{place.origin.x + c.origin.x * sx, place.origin.y + c.origin.y * sy},
                             {c.size.width * sx, c.size.height * sy}};
                    if (b.masks) r = intersect(r, b.bounds);
                    if (r.size.width > 0) damage.push_back(intersect(deviceBox(b.ctm, r), b.box));
                }
                ++i;
                ++j;
                continue;
            }
        }
        // Everything it and its subviews drew, where it was and where it is.
        damage.push_back(a.subtree);
        if (!(b.subtree == a.subtree)) damage.push_back(b.subtree);
        i = a.end;
        j = b.end;
    }
    return damage;
}

}   // namespace

void keepFrameMemory() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
#endif
}

FrameBuffer::FrameBuffer() = default;

FrameBuffer::~FrameBuffer() {
    if (surface_) cairo_surface_destroy(surface_);
    if (probeSurface_) cairo_surface_destroy(probeSurface_);
}

void FrameBuffer::update(const UIView& root, CGFloat scale, int width, int height) {
    if (width <= 0 || height <= 0) return;
    bool whole = false;
    if (!surface_ || cairo_image_surface_get_width(surface_) != width ||
        cairo_image_surface_get_height(surface_) != height || scale != scale_) {
        if (surface_) cairo_surface_destroy(surface_);
        if (probeSurface_) cairo_surface_destroy(probeSurface_);
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        // Only its size counts: nothing is ever drawn into it.
        probeSurface_ = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
        scale_ = scale;
        whole = true;
    }
    std::vector<Item> items = itemsOf(root, scale);
    std::optional<std::vector<CGRect>> damage;
    if (!whole) damage = damageBetween(items_, items);
    items_ = std::move(items);
    CGRect all{{0, 0}, {static_cast<double>(width), static_cast<double>(height)}};
    std::vector<CGRect> rects;
    size_t area = 0;
    if (damage) {
        for (CGRect r : *damage) {
            r = intersect(r, all);
            if (r.size.width <= 0) continue;
            rects.push_back(r);
            area += static_cast<size_t>(r.size.width * r.size.height);
        }
        // Past half the picture, one drawing of all of it is the cheaper way.
        if (area * 2 > static_cast<size_t>(width) * static_cast<size_t>(height)) damage.reset();
    }
    redrawn_ = damage ? area : static_cast<size_t>(width) * static_cast<size_t>(height);
    if (damage && rects.empty()) return;
    std::vector<cairo_rectangle_int_t> extents;
    if (damage) {
        // The extents the whole drawing's operations have, so the part keeps them.
        cairo_t* pr = cairo_create(probeSurface_);
        cairo_scale(pr, scale, scale);
        probe = &extents;
        renderViewTree(root, pr);
        probe = nullptr;
        cairo_destroy(pr);
    }
    cairo_t* cr = cairo_create(surface_);
    if (damage) {
        for (const CGRect& r : rects) cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
        // A pixel at two opposite corners of each extent holds it where it was.
        for (const cairo_rectangle_int_t& e : extents) {
            cairo_rectangle(cr, e.x, e.y, 1, 1);
            cairo_rectangle(cr, e.x + e.width - 1, e.y + e.height - 1, 1, 1);
        }
        cairo_clip(cr);
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    renderViewTree(root, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
}
