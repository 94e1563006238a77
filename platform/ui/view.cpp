// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/view.h"

#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/graphics/context.h"
#include "platform/graphics/image_context.h"
#include "platform/graphics/pixel_memory.h"
#include "platform/graphics/row_bands.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/renderer.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace {

// Whether a view class draws anything in drawRect, learnt from its first drawing,
// so plain views never get a bitmap.
std::unordered_map<std::type_index, bool>& drawsByClass() {
    // Filled on each class's first whole drawing and read from then on.
    static std::unordered_map<std::type_index, bool> table;
    return table;
}

CGAffineTransform inverseOrIdentity(const CGAffineTransform& t) { return CGAffineTransformInvert(t); }

// patchedImage's byte shuffle assumes a little-endian word layout.
static_assert(std::endian::native == std::endian::little, "a drawing's bytes are written a word a pixel");

// Only the layout the display pass itself makes: premultiplied RGBA rows without padding.
bool hasDisplayLayout(const CGImage& image) {
    // Any other layout makes redrawPart return false, so the view is drawn whole instead.
    return image.bytesPerPixel() == 4 && image.bytesPerRow() == image.width() * 4 &&
           image.alphaInfo() == kCGImageAlphaPremultipliedLast && image.colorSpace() == CGColorSpaceModel::RGB;
}

// Where two drawings of w pixels a row differ in rows top to bottom (the old
// one's rows counted from oldTop): the changed rows [y0, y1) and a flag a column.
struct RowDifference {
    // y0 starts at h and y1 at 0; while y0 ≥ y1, no row differs. column holds one byte a pixel
    // column, nonzero where any compared row differed there.
    size_t y0, y1;
    std::vector<uint8_t> column;
};

// Rows [y0, y1) of one band compared; its columns marked in column (w of
// them, allocated on the first differing row). The values are parameters, so
// no byte store can alias them and the loop becomes vector code (kept out of
// line, as inlined into the band's closure it is not).
[[gnu::noinline]] void compareRows(const unsigned char* old, size_t oldTop, size_t oldStride,
                                   const unsigned char* pixels, size_t stride, size_t w, size_t y0, size_t y1,
                                   RowDifference& band) {
    for (size_t y = y0; y < y1; ++y) {
        // The old buffer may start at row oldTop rather than 0, as redrawRows copies only the rows
        // it redraws.
        const uint32_t* a = reinterpret_cast<const uint32_t*>(old + (y - oldTop) * oldStride);
        const uint32_t* b = reinterpret_cast<const uint32_t*>(pixels + y * stride);
        // A whole-row memcmp skips unchanged rows cheaply; only differing rows pay for the
        // per-pixel pass.
        if (std::memcmp(a, b, w * 4) == 0) continue;
        // Allocated on the first differing row, so bands with no change allocate nothing.
        if (band.column.empty()) band.column.assign(w, 0);
        uint8_t* column = band.column.data();
        // Branch-free, so the compiler makes vector code of it.
        for (size_t x = 0; x < w; ++x) column[x] |= static_cast<uint8_t>(a[x] != b[x]);
        band.y0 = std::min(band.y0, y);
        // Rows ascend, so the last differing row fixes y1.
        band.y1 = y + 1;
    }
}

RowDifference differingRows(const unsigned char* old, size_t oldTop, int oldStride, const unsigned char* pixels,
                            int stride, size_t w, size_t h, size_t top, size_t bottom) {
    // The full-width zero column lets changedRectangles see w columns even when nothing differs.
    RowDifference d{h, 0, std::vector<uint8_t>(w, 0)};
    if (bottom <= top) return d;
    // Each band its own columns, merged after: a whole drawing (a reset) is a picture's worth of rows.
    std::mutex merge;
    // The mutex suggests bands may run at once; it guards only the merge into d.
    forRowBands(bottom - top, w * 4, [&](size_t first, size_t end) {
        RowDifference band{h, 0, {}};
        compareRows(old, oldTop, static_cast<size_t>(oldStride), pixels, static_cast<size_t>(stride), w, top + first,
                    top + end, band);
        // A band with no differing row skips the lock.
        if (band.column.empty()) return;
        std::lock_guard<std::mutex> lock(merge);
        for (size_t x = 0; x < w; ++x) d.column[x] |= band.column[x];
        d.y0 = std::min(d.y0, band.y0);
        d.y1 = std::max(d.y1, band.y1);
    });
    return d;
}

// The changed columns as rectangles in points over the changed rows, so
// changes far apart along the rows make rectangles of their own.
std::vector<CGRect> changedRectangles(const RowDifference& d, CGFloat scale) {
    // A run of changed columns becomes one rectangle over the rows y0 to y1, converted from pixels
    // to points. Fewer than 32 unchanged columns in between still join runs. For example, changes
    // at columns 10 and 40 give one rectangle from 10 to 41. Changes at 10 and 43 are split,
    // because the scan stops after 32 quiet columns.
    const size_t w = d.column.size();
    std::vector<CGRect> changed;
    constexpr size_t kGap = 32;   // unchanged columns that split two rectangles
    for (size_t x = 0; x < w;) {
        if (!d.column[x]) {
            ++x;
            continue;
        }
        size_t end = x + 1, quiet = 0;
        for (size_t k = end; k < w && quiet < kGap; ++k) {
            if (d.column[k]) {
                end = k + 1;
                quiet = 0;
            } else {
                ++quiet;
            }
        }
        changed.push_back(CGRectMake(static_cast<double>(x) / scale, static_cast<double>(d.y0) / scale,
                                     static_cast<double>(end - x) / scale, static_cast<double>(d.y1 - d.y0) / scale));
        x = end;
    }
    return changed;
}

// The last image's bytes with the changed rows of the new drawing, as the
// context's export writes premultiplied RGBA.
UIImagePtr patchedImage(const CGImage& was, const unsigned char* pixels, int stride, size_t w, size_t h,
                        const RowDifference& d, CGFloat scale) {
    // The new bytes start as a copy of the old image, which must have the same w and h. Only rows
    // y0 to y1 are then taken from the new drawing; rows outside them keep the old pixels.
    auto data = newPixelBytesToOverwrite(w * h * 4);
    std::memcpy(data->data(), was.data(), w * h * 4);
    for (size_t y = d.y0; y < d.y1; ++y) {
        const uint32_t* src = reinterpret_cast<const uint32_t*>(pixels + y * static_cast<size_t>(stride));
        uint8_t* out = data->data() + y * w * 4;
        // A whole word a pixel (R, G, B, A in memory on a little-endian
        // machine), which the compiler turns into vector code.
        for (size_t x = 0; x < w; ++x) {
            const uint32_t p = src[x];
            // Swaps bytes 0 and 2 of the word. For example, p 0x80FF4020 gives word 0x802040FF,
            // stored as bytes FF 40 20 80, that is R, G, B, A.
            const uint32_t word = ((p >> 16) & 0xffu) | (p & 0xff00u) | ((p & 0xffu) << 16) | (p & 0xff000000u);
            std::memcpy(out + 4 * x, &word, 4);
        }
    }
    return UIImage::imageWithCGImage(
        CGImage::create(w, h, 4, w * 4, CGColorSpaceModel::RGB, kCGImageAlphaPremultipliedLast, data), scale);
}

}   // namespace

UIView::UIView(CGRect frame) : layer_(std::make_shared<CALayer>()) {
    dispatch_assert_main_thread("a view made");
    // Only bounds (origin zero) and centre are stored; frame() derives the frame from them and the
    // transform.
    frame = CGRectStandardize(frame);
    bounds_ = {CGPointZero, frame.size};
    center_ = {frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
}

UIView::~UIView() {
    dispatch_assert_main_thread("a view destroyed");
    // Subviews keep a raw back pointer and may outlive this view through other owners, so it is
    // cleared.
    for (auto& sub : subviews_) sub->superview_ = nullptr;
    for (auto& r : recognizers_) r->attachToView(nullptr);
}

void UIView::animateWithDuration(CFTimeInterval duration, CFTimeInterval delay, unsigned options,
                                 const std::function<void()>& animations, std::function<void(bool)> completion) {
    runAnimationBlock(duration, delay, options, animations, std::move(completion));
}

void UIView::animateWithDuration(CFTimeInterval duration, const std::function<void()>& animations,
                                 std::function<void(bool)> completion) {
    runAnimationBlock(duration, 0, 0, animations, std::move(completion));
}

void UIView::performWithoutAnimation(const std::function<void()>& block) { ::performWithoutAnimation(block); }

template <class T>
void UIView::animateProperty(const char* key, const T& from, const T& to) {
    // A redraw is always marked. Outside an animation block nothing is recorded, and the new value
    // simply shows.
    setNeedsRedraw();
    const AnimationContext* context = currentAnimationContext();
    if (!context) return;
    PropertyAnimation a;
    // From where it shows now when asked, else from the old model value.
    a.from = (context->options & UIViewAnimationOptionBeginFromCurrentState)
                 ? layer_->presentationValue(key, AnimationValue(from))
                 : AnimationValue(from);
    a.to = to;
    a.begin = MainRunLoop::shared().now() + context->delay;
    a.duration = context->duration;
    a.curve = curveFromOptions(context->options);
    a.group = context->group;
    layer_->addPropertyAnimation(key, std::move(a));
}

// The bounds are centred on the origin, transformed, then moved to the centre. For example, bounds
// 100×40 at centre (60, 30) with identity give (10, 10, 100, 40). Doubling the scale gives (−40,
// −10, 200, 80).
CGRect UIView::frame() const {
    CGRect local =
        CGRectMake(-bounds_.size.width / 2, -bounds_.size.height / 2, bounds_.size.width, bounds_.size.height);
    CGRect r = CGAffineTransformIsIdentity(transform_) ? local : CGRectApplyAffineTransform(local, transform_);
    return CGRectOffset(r, center_.x, center_.y);
}

void UIView::setFrame(CGRect frame) {
    dispatch_assert_main_thread("a view's frame set");
    frame = CGRectStandardize(frame);
    CGSize size = frame.size;
    const CGAffineTransform& t = transform_;
    if (!CGAffineTransformIsIdentity(t)) {
        // The bounds whose transformed box is the frame: plain for scales and
        // quarter turns; any other transform keeps the bounds' size.
        if (t.b == 0 && t.c == 0 && t.a != 0 && t.d != 0)
            size = {size.width / std::fabs(t.a), size.height / std::fabs(t.d)};
        else if (t.a == 0 && t.d == 0 && t.b != 0 && t.c != 0)
            size = {size.height / std::fabs(t.b), size.width / std::fabs(t.c)};
        else
            size = bounds_.size;
    }
    setCenter({frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2});
    setBounds({bounds_.origin, size});
}

void UIView::setBounds(CGRect bounds) {
    dispatch_assert_main_thread("a view's bounds set");
    // An equal value returns early only outside an animation block. Inside one, setting the same
    // value still records an animation to it.
    if (bounds == bounds_ && !currentAnimationContext()) return;
    CGRect old = bounds_;
    bounds_ = bounds;
    animateProperty("bounds", old, bounds);
    // Only a change of size lays out this view and its superview again; moving the origin does
    // not.
    if (old.size != bounds.size) {
        setNeedsLayout();
        if (superview_) superview_->setNeedsLayout();
        if (contentMode_ == UIViewContentModeRedraw) setNeedsDisplay();
    }
}

void UIView::setCenter(CGPoint center) {
    dispatch_assert_main_thread("a view's centre set");
    if (center == center_ && !currentAnimationContext()) return;
    CGPoint old = center_;
    center_ = center;
    animateProperty("position", old, center);
}

void UIView::setTransform(CGAffineTransform t) {
    dispatch_assert_main_thread("a view's transform set");
    if (t == transform_ && !currentAnimationContext()) return;
    CGAffineTransform old = transform_;
    transform_ = t;
    animateProperty("transform", old, t);
}

void UIView::setAlpha(CGFloat alpha) {
    dispatch_assert_main_thread("a view's alpha set");
    // Clamped, so 1.5 is stored as 1 and −0.2 as 0.
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha == alpha_ && !currentAnimationContext()) return;
    double old = alpha_;
    alpha_ = alpha;
    // The value types animateProperty stores per key are what the presentation getters' std::get
    // expects: CGPoint for position, CGRect for bounds, double for opacity.
    animateProperty("opacity", old, alpha);
}

void UIView::setHidden(bool hidden) {
    dispatch_assert_main_thread("a view hidden or shown");
    hidden_ = hidden;
    setNeedsRedraw();
}

void UIView::setBackgroundColor(std::optional<UIColor> color) {
    backgroundColor_ = color;
    setNeedsRedraw();
}

void UIView::setContentMode(UIViewContentMode mode) {
    contentMode_ = mode;
    setNeedsRedraw();
}

CGPoint UIView::presentationCenter() const { return std::get<CGPoint>(layer_->presentationValue("position", center_)); }
CGRect UIView::presentationBounds() const { return std::get<CGRect>(layer_->presentationValue("bounds", bounds_)); }
CGAffineTransform UIView::presentationTransform() const {
    return std::get<CGAffineTransform>(layer_->presentationValue("transform", transform_));
}
CGFloat UIView::presentationAlpha() const { return std::get<double>(layer_->presentationValue("opacity", alpha_)); }
// Unlike frame(), this always applies the transform, identity or not.
CGRect UIView::presentationFrame() const {
    CGRect b = presentationBounds();
    CGRect local = CGRectMake(-b.size.width / 2, -b.size.height / 2, b.size.width, b.size.height);
    CGPoint c = presentationCenter();
    return CGRectOffset(CGRectApplyAffineTransform(local, presentationTransform()), c.x, c.y);
}

UIWindow* UIView::window() const {
    const UIView* v = this;
    while (v->superview_) v = v->superview_;
    // Only the root's hidden_ is checked: a view under a hidden window has no window.
    if (!v->isWindow() || v->hidden_) return nullptr;
    return static_cast<UIWindow*>(const_cast<UIView*>(v));
}

void UIView::notifyWillMoveToWindow(UIWindow* window) {
    willMoveToWindow(window);
    if (viewController_) viewController_->viewWillMoveToWindow(window);
    // Iterates a copy, as callbacks may add or remove subviews meanwhile.
    auto subs = subviews_;
    for (auto& s : subs) s->notifyWillMoveToWindow(window);
}

void UIView::notifyDidMoveToWindow() {
    didMoveToWindow();
    if (viewController_) viewController_->viewDidMoveToWindow(window());
    auto subs = subviews_;
    for (auto& s : subs) s->notifyDidMoveToWindow();
}

void UIView::insertSubview(const UIViewPtr& view, size_t index) {
    dispatch_assert_main_thread("a subview added");
    if (!view || view.get() == this) return;
    UIViewPtr keep = view;   // alive while it moves
    // Reordering within the same parent sends no notifications. index counts positions before the
    // removal. For example, moving A from 0 to 2 in [A, B, C] gives [B, A, C].
    if (view->superview_ == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        size_t from = static_cast<size_t>(it - subviews_.begin());
        subviews_.erase(it);
        if (index > from) --index;
        subviews_.insert(subviews_.begin() + static_cast<long>(std::min(index, subviews_.size())), view);
        setNeedsRedraw();
        return;
    }
    // Both windows are read before anything moves. willMoveToWindow comes first and
    // didMoveToWindow last, after the superview callbacks.
    UIWindow* oldWindow = view->window();
    UIWindow* newWindow = window();
    bool windowChanges = oldWindow != newWindow;
    if (windowChanges) view->notifyWillMoveToWindow(newWindow);
    view->willMoveToSuperview(this);
    // Passing false keeps detach from sending window notifications of its own; this method sends
    // them once, with the final window.
    if (view->superview_) view->detachFromSuperview(false);
    subviews_.insert(subviews_.begin() + static_cast<long>(std::min(index, subviews_.size())), view);
    view->superview_ = this;
    view->setNeedsLayout();
    setNeedsLayout();
    didAddSubview(view.get());
    view->didMoveToSuperview();
    if (windowChanges) view->notifyDidMoveToWindow();
    setNeedsRedraw();
}

void UIView::addSubview(const UIViewPtr& view) { insertSubview(view, subviews_.size()); }
void UIView::insertSubviewAtIndex(const UIViewPtr& view, size_t index) { insertSubview(view, index); }

void UIView::detachFromSuperview(bool notifyWindow) {
    UIView* parent = superview_;
    if (!parent) return;
    // Erasing from the parent's list may drop the last strong reference.
    UIViewPtr keep = shared_from_this();
    // Only a view in a window, asked to notify, hears of leaving it.
    bool windowChanges = notifyWindow && window() != nullptr;
    if (windowChanges) notifyWillMoveToWindow(nullptr);
    parent->willRemoveSubview(this);
    auto& subs = parent->subviews_;
    subs.erase(std::remove(subs.begin(), subs.end(), keep), subs.end());
    superview_ = nullptr;
    parent->setNeedsLayout();
    if (windowChanges) notifyDidMoveToWindow();
    setNeedsRedraw();
}

void UIView::removeFromSuperview() {
    dispatch_assert_main_thread("a view removed from its superview");
    if (!superview_) return;
    // willMoveToSuperview(nullptr) may drop the last strong reference, so keep holds the view
    // through both callbacks.
    UIViewPtr keep = shared_from_this();
    willMoveToSuperview(nullptr);
    detachFromSuperview(true);
    didMoveToSuperview();
}

// Removes without any callbacks, for reordering within this view only.
UIViewPtr UIView::takeSubview(const UIView* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const UIViewPtr& v) { return v.get() == view; });
    if (it == subviews_.end()) return nullptr;
    UIViewPtr v = *it;
    subviews_.erase(it);
    return v;
}

void UIView::bringSubviewToFront(const UIView* view) {
    if (UIViewPtr v = takeSubview(view)) {
        subviews_.push_back(v);
        setNeedsRedraw();
    }
}

void UIView::sendSubviewToBack(const UIView* view) {
    if (UIViewPtr v = takeSubview(view)) {
        subviews_.insert(subviews_.begin(), v);
        setNeedsRedraw();
    }
}

UIViewPtr UIView::viewWithTag(NSInteger tag) {
    // Depth-first: this view first, then each subview's tree in list order.
    if (tag_ == tag) return shared_from_this();
    for (auto& s : subviews_)
        if (auto found = s->viewWithTag(tag)) return found;
    return nullptr;
}

void UIView::setNeedsLayout() {
    needsLayout_ = true;
    setNeedsRedraw();
}

void UIView::layoutIfNeeded() {
    if (needsLayout_) {
        // The flag is cleared before layoutSubviews, so a setNeedsLayout made during layout asks
        // for another pass and is not lost.
        needsLayout_ = false;
        UIViewController* controller = viewController_;
        if (controller) controller->viewWillLayoutSubviews();
        layoutSubviews();
        if (controller) controller->viewDidLayoutSubviews();
    }
    auto subs = subviews_;
    // Subviews are laid out after their parent, which may have set their frames.
    for (auto& s : subs) s->layoutIfNeeded();
}

void UIView::sizeToFit() {
    CGSize size = sizeThatFits(bounds_.size);
    // The frame's origin stays; only its size changes.
    CGRect f = frame();
    setFrame({f.origin, size});
}

void UIView::setNeedsDisplay() {
    dispatch_assert_main_thread("a view's display asked for");
    needsDisplay_ = true;
    setNeedsRedraw();
}

void UIView::setNeedsDisplayInRect(CGRect rect) {
    rect = CGRectStandardize(rect);
    if (rect.size.width <= 0 || rect.size.height <= 0) return;
    // Dirty rectangles merge into their bounding union.
    dirty_ = dirty_ ? CGRectUnion(*dirty_, rect) : rect;
    setNeedsRedraw();
}

// A subclass that never reaches this counts as drawing; one whose drawRect ends up here counts as
// drawing nothing.
void UIView::drawRect(CGRect) { baseDrawCalled_ = true; }
bool UIView::drawsAlikeInRows(CGFloat) const { return false; }

void UIView::displayIfNeeded(CGFloat scale) {
    // Redraws on request, on a dirty rectangle, on a new scale for drawing views, or on a new size
    // in Redraw mode.
    bool redraw = needsDisplay_ || dirty_ || (drawsContent_ && drawnScale_ != scale) ||
                  (drawsContent_ && contentMode_ == UIViewContentModeRedraw && drawnSize_ != bounds_.size);
    if (redraw) {
        // Drawn again at the same size and scale, the new picture is compared
        // with the last one, so the window redraws only what changed.
        bool again = (needsDisplay_ || dirty_) && drawsContent_ && drawnScale_ == scale && drawnSize_ == bounds_.size;
        if (!again || !redrawPart(needsDisplay_ ? bounds_ : *dirty_, scale)) redrawWhole(scale);
        needsDisplay_ = false;
        dirty_.reset();
    }
    auto subs = subviews_;
    for (auto& s : subs) s->displayIfNeeded(scale);
}

void UIView::redrawWhole(CGFloat scale) {
    drawing_.reset();
    drawnScale_ = scale;
    drawnSize_ = bounds_.size;
    auto& table = drawsByClass();
    auto found = table.find(std::type_index(typeid(*this)));
    bool known = found != table.end();
    // This class learnt it draws nothing, so no bitmap is made and the layer's contents stay.
    if (known && !found->second) {
        // A class that does not draw keeps whatever its layer shows.
    } else if (bounds_.size.width > 0 && bounds_.size.height > 0 && drawsAlikeInRows(scale)) {
        // As an image context would draw it, but straight into the kept
        // bitmap its rows are drawn again in later: no snapshot of the whole
        // drawing, and the first partial redraw need not take it over.
        auto drawing = std::make_unique<KeptBitmap>(false);
        bool kept = false;
        CGContextRef context = drawing->beginDrawing(bounds_.size, scale, nullptr, kept);
        if (context) CGContextTranslateCTM(context, -bounds_.origin.x, -bounds_.origin.y);
        baseDrawCalled_ = false;
        drawRect(bounds_);
        UIImagePtr image = drawing->endDrawing(std::nullopt);
        // Only a class's first drawing is recorded, but each view still sets drawsContent_ from
        // its own drawing.
        if (!known) table[std::type_index(typeid(*this))] = !baseDrawCalled_;
        drawsContent_ = !baseDrawCalled_;
        if (drawsContent_ && image) {
            // Pairs the image with the surface behind it, where redrawPart's rendererSurfaceFor
            // finds the old pixels next time.
            seedRendererSurface(image->CGImage(), drawing->surface());
            drawing_ = std::move(drawing);
        }
        if (drawsContent_) layer_->setContents(image);
    } else if (bounds_.size.width > 0 && bounds_.size.height > 0) {
        UIGraphicsBeginImageContextWithOptions(bounds_.size, false, scale);
        CGContextRef context = UIGraphicsGetCurrentContext();
        if (context) CGContextTranslateCTM(context, -bounds_.origin.x, -bounds_.origin.y);
        baseDrawCalled_ = false;
        drawRect(bounds_);
        UIImagePtr image = UIGraphicsGetImageFromCurrentImageContext();
        if (!known) table[std::type_index(typeid(*this))] = !baseDrawCalled_;
        drawsContent_ = !baseDrawCalled_;
        // The context's surface holds the image's pixels as the renderer would convert them.
        if (drawsContent_ && image && context)
            seedRendererSurface(image->CGImage(), cairo_get_target(CGContextGetCairo(context)));
        UIGraphicsEndImageContext();
        if (drawsContent_) layer_->setContents(image);
    } else if (known) {
        layer_->setContents(nullptr);
    }
}

bool UIView::redrawPart(CGRect rect, CGFloat scale) {
    const UIImagePtr& shown = layer_->contents();
    // Each early false sends the caller to a whole redraw.
    if (!shown || !shown->CGImage() || shown->scale() != scale) return false;
    if (!hasDisplayLayout(*shown->CGImage())) return false;
    cairo_surface_t* was = rendererSurfaceFor(shown->CGImage());
    if (!was) return false;
    if (drawsAlikeInRows(scale)) return redrawRows(rect, scale, was);
    UIImagePtr before = shown;
    UIGraphicsBeginImageContextWithOptions(bounds_.size, false, scale);
    CGContextRef context = UIGraphicsGetCurrentContext();
    const size_t w = context ? CGBitmapContextGetWidth(context) : 0,
                 h = context ? CGBitmapContextGetHeight(context) : 0;
    // Pixel sizes must match the old surface, or the row comparison would misread it.
    if (!context || w != static_cast<size_t>(cairo_image_surface_get_width(was)) ||
        h != static_cast<size_t>(cairo_image_surface_get_height(was))) {
        UIGraphicsEndImageContext();
        return false;
    }
    // All of it is drawn, unclipped: cairo samples a scaled picture a little
    // differently under a clip, and the drawing must be exactly the whole
    // one. What the part saves is the compositing of everything else on screen.
    auto row = [&](double v) {
        return static_cast<size_t>(std::clamp((v - bounds_.origin.y) * scale, 0.0, static_cast<double>(h)));
    };
    // The rectangle is snapped outward to the pixel grid and widened by one pixel each way. For
    // example, at scale 2 with origin 0, y 10.3 and height 5 give rows 19 to 32.
    const size_t top = row(std::floor(rect.origin.y * scale) / scale - 1 / scale);
    const size_t bottom = row(std::ceil((rect.origin.y + rect.size.height) * scale) / scale + 1 / scale);
    CGContextTranslateCTM(context, -bounds_.origin.x, -bounds_.origin.y);
    baseDrawCalled_ = false;
    drawRect(bounds_);
    cairo_surface_t* target = cairo_get_target(CGContextGetCairo(context));
    cairo_surface_flush(target);
    // Both surfaces are flushed before their bytes are read directly.
    cairo_surface_flush(was);
    // What changed, found against the last drawing in the rectangle's rows:
    // cairo rasterises a row of a path alike only while the row's edges stay
    // the same, so a new segment of a stroke also moves the antialiasing of
    // older ones in the rows it crosses by a level, anywhere along them.
    const int stride = cairo_image_surface_get_stride(target);
    const unsigned char* pixels = cairo_image_surface_get_data(target);
    // Only the rectangle's rows are compared; differences elsewhere keep the old pixels in the
    // patched image.
    RowDifference difference = differingRows(cairo_image_surface_get_data(was), 0, cairo_image_surface_get_stride(was),
                                             pixels, stride, w, h, top, bottom);
    std::vector<CGRect> changed = changedRectangles(difference, scale);
    if (changed.empty()) {
        // Drawn the same: the last drawing stays.
        UIGraphicsEndImageContext();
        return true;
    }
    UIImagePtr image = patchedImage(*before->CGImage(), pixels, stride, w, h, difference, scale);
    // Pairs the new image with this surface, so the next partial redraw compares against it.
    if (image) seedRendererSurface(image->CGImage(), target);
    UIGraphicsEndImageContext();
    if (!image) return false;
    // Only the changed rectangles are composited again.
    layer_->updateContents(image, std::move(changed));
    return true;
}

bool UIView::redrawRows(CGRect rect, CGFloat scale, cairo_surface_t* was) {
    // The drawing goes on in place in the view's own kept bitmap: the rows
    // the rectangle reaches are cleared and drawn again, clipped to them,
    // and only they are compared and written back.
    if (!drawing_) drawing_ = std::make_unique<KeptBitmap>(false);
    const UIImagePtr& shown = layer_->contents();
    // The kept bitmap must already hold the shown image or take it over from the renderer's
    // surface.
    if (!drawing_->holds(shown) && !drawing_->adopt(shown, was)) return false;
    bool kept = false;
    CGContextRef context = drawing_->beginDrawing(bounds_.size, scale, shown, kept);
    if (!context) return false;
    // kept is false when the bitmap could not continue from the shown image. It is dropped so the
    // next attempt starts fresh, and the caller draws whole.
    if (!kept) {
        drawing_->cancelDrawing();
        drawing_.reset();
        return false;
    }
    cairo_surface_t* target = drawing_->surface();
    const size_t w = static_cast<size_t>(cairo_image_surface_get_width(target));
    const size_t h = static_cast<size_t>(cairo_image_surface_get_height(target));
    const int stride = cairo_image_surface_get_stride(target);
    unsigned char* pixels = cairo_image_surface_get_data(target);
    auto row = [&](double v) {
        return static_cast<size_t>(std::clamp((v - bounds_.origin.y) * scale, 0.0, static_cast<double>(h)));
    };
    const size_t top = row(std::floor(rect.origin.y * scale) / scale - 1 / scale);
    const size_t bottom = row(std::ceil((rect.origin.y + rect.size.height) * scale) / scale + 1 / scale);
    const size_t rowBytes = w * 4;
    // A whole drawing's rows (a reset) are as large as a picture: pooled.
    auto old = newPixelBytesToOverwrite((bottom - top) * rowBytes);
    forRowBands(bottom - top, rowBytes, [&](size_t first, size_t end) {
        for (size_t y = top + first; y < top + end; ++y)
            std::memcpy(old->data() + (y - top) * rowBytes, pixels + y * static_cast<size_t>(stride), rowBytes);
    });
    cairo_t* cr = CGContextGetCairo(context);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // Under the identity matrix the clip is in device pixels, exactly rows top to bottom. It stays
    // in force through drawRect, so drawing outside those rows is discarded.
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, 0, static_cast<double>(top), static_cast<double>(w), static_cast<double>(bottom - top));
    cairo_clip(cr);
    // The clip is set before the save, so it survives the restore while the CLEAR operator does
    // not.
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_set_matrix(cr, &m);
    CGContextTranslateCTM(context, -bounds_.origin.x, -bounds_.origin.y);
    baseDrawCalled_ = false;
    drawRect(bounds_);
    cairo_surface_flush(target);
    RowDifference difference =
        differingRows(old->data(), top, static_cast<int>(rowBytes), pixels, stride, w, h, top, bottom);
    std::vector<CGRect> changed = changedRectangles(difference, scale);
    if (changed.empty()) {
        // Drawn the same: the last drawing stays.
        drawing_->cancelDrawing();
        return true;
    }
    const double y0 = static_cast<double>(difference.y0) / scale, y1 = static_cast<double>(difference.y1) / scale;
    // The changed band is reported as full-width rows from y0 to y1, in points.
    UIImagePtr image = drawing_->endDrawing(std::vector<CGRect>{CGRectMake(0, y0, bounds_.size.width, y1 - y0)});
    if (!image) return false;
    seedRendererSurface(image->CGImage(), target);
    layer_->updateContents(image, std::move(changed));
    return true;
}

// For example, bounds (0, 0, 100, 40) at centre (60, 30) with identity map (0, 0) to (10, 10).
CGAffineTransform UIView::toSuperview() const {
    // p ↦ centre + T·(p − middle of the bounds)
    CGAffineTransform t = CGAffineTransformMakeTranslation(-(bounds_.origin.x + bounds_.size.width / 2),
                                                           -(bounds_.origin.y + bounds_.size.height / 2));
    t = CGAffineTransformConcat(t, transform_);
    return CGAffineTransformConcat(t, CGAffineTransformMakeTranslation(center_.x, center_.y));
}

CGPoint UIView::pointToWindow(CGPoint p) const {
    // Each view's transform is applied on the way up to the window, excluding the window's own.
    for (const UIView* v = this; v && !v->isWindow(); v = v->superview_)
        p = CGPointApplyAffineTransform(p, v->toSuperview());
    return p;
}

CGPoint UIView::pointFromWindow(CGPoint p) const {
    std::vector<const UIView*> chain;
    for (const UIView* v = this; v && !v->isWindow(); v = v->superview_) chain.push_back(v);
    // Inverses are applied from the window down to this view.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        p = CGPointApplyAffineTransform(p, inverseOrIdentity((*it)->toSuperview()));
    return p;
}

CGPoint UIView::convertPointToView(CGPoint point, const UIView* view) const {
    CGPoint w = pointToWindow(point);
    // A null view means window coordinates.
    return view ? view->pointFromWindow(w) : w;
}

CGPoint UIView::convertPointFromView(CGPoint point, const UIView* view) const {
    CGPoint w = view ? view->pointToWindow(point) : point;
    return pointFromWindow(w);
}

// All four corners are converted and boxed, so a rotation yields the enclosing rectangle.
CGRect UIView::convertRectToView(CGRect r, const UIView* view) const {
    CGPoint a = convertPointToView(r.origin, view);
    CGPoint b = convertPointToView({r.origin.x + r.size.width, r.origin.y + r.size.height}, view);
    CGPoint c = convertPointToView({r.origin.x + r.size.width, r.origin.y}, view);
    CGPoint d = convertPointToView({r.origin.x, r.origin.y + r.size.height}, view);
    CGFloat x0 = std::min({a.x, b.x, c.x, d.x}), x1 = std::max({a.x, b.x, c.x, d.x});
    CGFloat y0 = std::min({a.y, b.y, c.y, d.y}), y1 = std::max({a.y, b.y, c.y, d.y});
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

bool UIView::pointInside(CGPoint point, const UIEvent*) const { return CGRectContainsPoint(bounds_, point); }

UIView* UIView::hitTest(CGPoint point, const UIEvent* event) {
    // Model alpha is checked, not what shows. A bubble fading in from 0 already has alpha 1, so it
    // takes hits.
    if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01) return nullptr;
    if (!pointInside(point, event)) return nullptr;
    // Front-most subview first. A point outside this view's bounds never reaches subviews that
    // extend past them.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        UIView* sub = it->get();
        CGPoint p = CGPointApplyAffineTransform(point, inverseOrIdentity(sub->toSuperview()));
        if (UIView* hit = sub->hitTest(p, event)) return hit;
    }
    return this;
}

void UIView::touchesBegan(const UITouchSet& t, const UIEvent& e) {
    // Unhandled touches climb the superview chain; the bubble and catcher override these to stop
    // them.
    if (superview_) superview_->touchesBegan(t, e);
}
void UIView::touchesMoved(const UITouchSet& t, const UIEvent& e) {
    if (superview_) superview_->touchesMoved(t, e);
}
void UIView::touchesEnded(const UITouchSet& t, const UIEvent& e) {
    if (superview_) superview_->touchesEnded(t, e);
}
void UIView::touchesCancelled(const UITouchSet& t, const UIEvent& e) {
    if (superview_) superview_->touchesCancelled(t, e);
}

void UIView::addGestureRecognizer(const UIGestureRecognizerPtr& recognizer) {
    if (!recognizer) return;
    // A recognizer belongs to one view; adding it elsewhere takes it from the old one.
    if (UIView* old = recognizer->view()) old->removeGestureRecognizer(recognizer.get());
    recognizers_.push_back(recognizer);
    recognizer->attachToView(this);
}

void UIView::removeGestureRecognizer(const UIGestureRecognizer* recognizer) {
    auto it = std::find_if(recognizers_.begin(), recognizers_.end(),
                           [&](const UIGestureRecognizerPtr& r) { return r.get() == recognizer; });
    if (it == recognizers_.end()) return;
    (*it)->attachToView(nullptr);
    recognizers_.erase(it);
}

std::string UIView::description() const {
    CGRect f = frame();
    return stringWithFormat("<%@: frame = (%g %g; %g %g); tag = %ld>", className(), f.origin.x, f.origin.y,
                            f.size.width, f.size.height, tag_);
}

CGPoint UITouch::locationInView(const UIView* view) const {
    // A null view means window coordinates.
    return view ? view->pointFromWindow(location_) : location_;
}
