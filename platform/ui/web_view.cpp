// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/web_view.h"

#include "platform/foundation/log.h"
#include "platform/graphics/image_context.h"
#include "platform/graphics/unhinted_layout.h"
#include "platform/ui/font.h"
#include "platform/ui/gestures.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace {

constexpr CGFloat kBodySize = 15;
constexpr CGFloat kBlockGap = 10;
// Each nesting level of a list item moves its text this far right, and the item's marker is drawn
// in a strip this wide to the left of the text.
constexpr CGFloat kListIndent = 22;
const UIColor kTextColor(0.1, 0.1, 0.1, 1);
const UIColor kLinkColor(0.0, 0.36, 0.8, 1);

// Body blocks use kBodySize; heading levels 1 to 6 index the table, and out-of-range levels are
// clamped, so level 3 gives 18, level 0 gives 26 and level 9 gives 14.
CGFloat fontSize(const HtmlBlock& b) {
    if (b.kind != HtmlBlockKind::Heading) return kBodySize;
    static const CGFloat kSizes[] = {26, 21, 18, 16, 15, 14};
    return kSizes[std::clamp(b.level, 1, 6) - 1];
}

// Byte offsets into the block's joined UTF-8 text, end exclusive, in the same units that Pango's
// layout indices use.
struct LinkRange {
    int start, end;
    std::string href;
};

// The block's text with its styles; the byte ranges of its links.
PangoLayout* makeBlockLayout(cairo_t* cr, const HtmlBlock& b, CGFloat width, std::vector<LinkRange>* links) {
    PangoLayout* layout = createUnhintedLayout(cr);

    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, UIFont::kSystemFamily);
    // The absolute size is in device units scaled by PANGO_SCALE, so the size does not depend on
    // the context's resolution.
    pango_font_description_set_absolute_size(d, fontSize(b) * PANGO_SCALE);
    if (b.kind == HtmlBlockKind::Heading) pango_font_description_set_weight(d, PANGO_WEIGHT_BOLD);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);

    std::string text;
    PangoAttrList* attrs = pango_attr_list_new();
    // Each attribute covers the byte range [start, end) of the joined text; the list takes
    // ownership of the inserted attribute.
    auto add = [attrs](PangoAttribute* a, size_t start, size_t end) {
        a->start_index = static_cast<guint>(start);
        a->end_index = static_cast<guint>(end);
        pango_attr_list_insert(attrs, a);
    };
    // Runs are appended in order and each run's range is the text length before and after it, so
    // runs "Hi " and "there" cover bytes 0–3 and 3–8.
    for (const HtmlRun& r : b.runs) {
        size_t start = text.size();
        text += r.text;
        size_t end = text.size();
        if (r.bold) add(pango_attr_weight_new(PANGO_WEIGHT_BOLD), start, end);
        if (r.italic) add(pango_attr_style_new(PANGO_STYLE_ITALIC), start, end);
        if (!r.href.empty()) {
            add(pango_attr_foreground_new(static_cast<guint16>(kLinkColor.red() * 65535),
                                          static_cast<guint16>(kLinkColor.green() * 65535),
                                          static_cast<guint16>(kLinkColor.blue() * 65535)),
                start, end);
            add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), start, end);
            if (links) links->push_back({static_cast<int>(start), static_cast<int>(end), r.href});
        }
    }
    // Pango wants valid UTF-8; a page's stray bytes become replacement marks.
    if (!g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), nullptr)) {
        // Making the text valid can change its byte length, because a stray byte becomes a
        // multi-byte replacement mark, so the styles and link ranges are dropped rather than left
        // on shifted bytes; such a block draws plain and has no tappable links.
        gchar* fixed = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
        text = fixed;
        g_free(fixed);
        pango_attr_list_unref(attrs);
        attrs = pango_attr_list_new();
        if (links) links->clear();
    }
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    // The width is kept at one point or more, because Pango treats a negative width as "no
    // wrapping".
    pango_layout_set_width(layout, static_cast<int>(std::max<CGFloat>(width, 1) * PANGO_SCALE));
    // Lines break at word boundaries and split a word only when it alone is wider than the line.
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    return layout;
}

// Ordered items show their number and a period (item 3 gives "3."); unordered items alternate
// between the two bullets by nesting level.
std::string markerText(const HtmlBlock& b) {
    if (b.kind != HtmlBlockKind::ListItem) return {};
    return b.ordered ? std::to_string(b.number) + "." : (b.level % 2 ? "•" : "◦");
}

// A context for measuring: layouts made on it measure as they draw.
cairo_t* pageMeasuringContext() {
    // A 1×1 surface and context are made once and shared by every measuring call; only their font
    // metrics matter, never their pixels.
    static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    static cairo_t* cr = cairo_create(surface);
    return cr;
}

CGFloat layoutHeight(PangoLayout* layout) {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    // Logical extents are in Pango units; rounding up keeps the next block from overlapping, so
    // 40.2 points becomes 41.
    return std::ceil(static_cast<CGFloat>(logical.height) / PANGO_SCALE);
}

// Reads at most one byte past the limit, and that extra byte marks the file as too large: a file
// of exactly kMaxPageBytes is accepted, one byte more is rejected. A file that cannot be opened
// also gives nullopt.
std::optional<std::string> readPage(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    bytes.resize(UIWebView::kMaxPageBytes + 1);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    if (bytes.size() > UIWebView::kMaxPageBytes) return std::nullopt;
    return bytes;
}

}   // namespace

HtmlPageView::HtmlPageView(CGRect frame) : UIView(frame) {
    setBackgroundColor(UIColor::whiteColor());
    // With the redraw mode a resize runs drawRect, which lays the page out again at the new width.
    setContentMode(UIViewContentModeRedraw);
}

void HtmlPageView::setPage(HtmlPage page) {
    page_ = std::move(page);
    // Resetting the width forces the next drawRect to lay out the new page, even at an unchanged
    // width.
    width_ = 0;
    placed_.clear();
    setNeedsDisplay();
}

// Blocks are stacked from the top margin down; each one is measured by building its layout on the
// shared measuring context at its own text width. A list item at level 2 starts 16 + 44 = 60
// points in.
CGFloat HtmlPageView::layOutAtWidth(CGFloat width) {
    placed_.clear();
    width_ = width;
    CGFloat y = kMargin;
    for (const HtmlBlock& b : page_.blocks) {
        CGFloat indent = b.kind == HtmlBlockKind::ListItem ? kListIndent * static_cast<CGFloat>(b.level) : 0;
        CGFloat x = kMargin + indent;
        // The text keeps at least 20 points of width even when the margins and indent take more
        // than the view's width.
        CGFloat w = std::max<CGFloat>(width - x - kMargin, 20);
        PangoLayout* layout = makeBlockLayout(pageMeasuringContext(), b, w, nullptr);
        CGFloat h = layoutHeight(layout);
        g_object_unref(layout);
        // A heading gets half a gap of extra space above it, except when it is the first block on
        // the page.
        if (b.kind == HtmlBlockKind::Heading && y > kMargin) y += kBlockGap / 2;
        placed_.push_back({x, y, w, h, indent});
        // Items of one list stand closer; the gap after a block is the one of the element that ends.
        y += h + (b.kind == HtmlBlockKind::ListItem && !b.endsList ? kBlockGap / 2 : kBlockGap);
    }
    setNeedsDisplay();
    // y ends with the last block's trailing gap; that gap is replaced by the bottom margin. One
    // 40-point paragraph: y = 16 + 40 + 10 = 66, and the result is 66 + 16 − 10 = 72. An empty
    // page gives 22.
    return y + kMargin - kBlockGap;
}

// Uses the rectangles from the latest layout, so it returns empty before any layout. Only the
// first block whose rectangle holds the point is rebuilt, at its laid-out width, to find the byte
// under the point.
std::string HtmlPageView::linkAtPoint(CGPoint p) const {
    for (size_t i = 0; i < placed_.size() && i < page_.blocks.size(); ++i) {
        const Placed& at = placed_[i];
        if (p.y < at.y || p.y >= at.y + at.height || p.x < at.x || p.x >= at.x + at.width) continue;
        std::vector<LinkRange> links;
        PangoLayout* layout = makeBlockLayout(pageMeasuringContext(), page_.blocks[i], at.width, &links);
        int index = 0, trailing = 0;
        bool inside = pango_layout_xy_to_index(layout, static_cast<int>((p.x - at.x) * PANGO_SCALE),
                                               static_cast<int>((p.y - at.y) * PANGO_SCALE), &index, &trailing);
        g_object_unref(layout);
        // The index call returns false when the point is outside the text lines, for example past
        // the end of a short last line, and that counts as no link.
        if (!inside) return {};
        for (const LinkRange& l : links)
            if (index >= l.start && index < l.end) return l.href;
        return {};
    }
    return {};
}

// Scans the blocks in order and answers the first run whose href matches, placing the position of
// that run's first byte at the block's origin; nullopt when no run matches or before any layout.
std::optional<CGRect> HtmlPageView::frameOfLink(const std::string& href) const {
    for (size_t i = 0; i < placed_.size() && i < page_.blocks.size(); ++i) {
        std::vector<LinkRange> links;
        const Placed& at = placed_[i];
        PangoLayout* layout = makeBlockLayout(pageMeasuringContext(), page_.blocks[i], at.width, &links);
        std::optional<CGRect> found;
        for (const LinkRange& l : links) {
            if (l.href != href) continue;
            PangoRectangle r;
            pango_layout_index_to_pos(layout, l.start, &r);
            found = CGRectMake(
                at.x + static_cast<CGFloat>(r.x) / PANGO_SCALE, at.y + static_cast<CGFloat>(r.y) / PANGO_SCALE,
                static_cast<CGFloat>(std::abs(r.width)) / PANGO_SCALE, static_cast<CGFloat>(r.height) / PANGO_SCALE);
            break;
        }
        g_object_unref(layout);
        if (found) return found;
    }
    return std::nullopt;
}

void HtmlPageView::drawRect(CGRect) {
    cairo_t* cr = CGContextGetCairo(UIGraphicsGetCurrentContext());
    if (!cr) return;
    CGRect b = bounds();
    cairo_save(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 0, 0, b.size.width, b.size.height);
    cairo_fill(cr);
    // The layout is redone only when the bounds width differs from the width last laid out at;
    // setPage resets that width to 0.
    if (width_ != b.size.width) layOutAtWidth(b.size.width);
    for (size_t i = 0; i < placed_.size() && i < page_.blocks.size(); ++i) {
        const HtmlBlock& block = page_.blocks[i];
        const Placed& at = placed_[i];
        cairo_set_source_rgba(cr, kTextColor.red(), kTextColor.green(), kTextColor.blue(), 1);
        PangoLayout* layout = makeBlockLayout(cr, block, at.width, nullptr);
        cairo_move_to(cr, at.x, at.y);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
        std::string marker = markerText(block);
        if (!marker.empty()) {
            // The marker is laid out as a plain one-run body block, right-aligned in a box
            // kListIndent wide that ends 6 points left of the item's text.
            HtmlBlock m;
            m.runs.push_back({marker, false, false, std::string()});
            PangoLayout* ml = makeBlockLayout(cr, m, kListIndent, nullptr);
            pango_layout_set_alignment(ml, PANGO_ALIGN_RIGHT);
            cairo_move_to(cr, at.x - kListIndent - 6, at.y);
            pango_cairo_show_layout(cr, ml);
            g_object_unref(ml);
        }
    }
    cairo_restore(cr);
}

UIWebView::UIWebView(CGRect frame) : UIView(frame) {
    setBackgroundColor(UIColor::whiteColor());
    setClipsToBounds(true);
    scroll_ = std::make_shared<UIScrollView>(bounds());
    scroll_->setShowsHorizontalScrollIndicator(false);
    addSubview(scroll_);
    pageView_ = std::make_shared<HtmlPageView>(CGRectMake(0, 0, frame.size.width, frame.size.height));
    scroll_->addSubview(pageView_);
    // The tap handler captures a weak pointer, because the page view owns the recognizer that owns
    // the handler, and a strong capture would keep the page alive.
    std::weak_ptr<HtmlPageView> page = pageView_;
    auto tap = std::make_shared<UITapGestureRecognizer>([page](UIGestureRecognizer& r) {
        auto p = page.lock();
        if (!p || r.state() != UIGestureRecognizerStateEnded) return;
        // The page sits in the web view's scroll view; the web view follows the link.
        UIView* scroll = p->superview();
        auto* web = scroll ? dynamic_cast<UIWebView*>(scroll->superview()) : nullptr;
        std::string href = p->linkAtPoint(r.locationInView(p.get()));
        if (web && !href.empty()) {
            // Holds the web view alive while followLink runs, in case the delegate drops the last
            // other reference; this needs the web view to be owned by a shared_ptr.
            auto keep = web->shared_from_this();
            web->followLink(href);
        }
    });
    pageView_->addGestureRecognizer(tap);
}

void UIWebView::layoutSubviews() {
    CGRect b = bounds();
    scroll_->setFrame(CGRectMake(0, 0, b.size.width, b.size.height));
    CGFloat h = pageView_->layOutAtWidth(b.size.width);
    // The page view is at least as tall as the web view, so taps below a short page still land on
    // it: a 300-point page in 500-point bounds gets a frame 500 tall.
    CGFloat shown = std::max(h, b.size.height);
    pageView_->setFrame(CGRectMake(0, 0, b.size.width, shown));
    scroll_->setContentSize({b.size.width, shown});
}

bool UIWebView::shouldStart(const NSURLRequest& request, UIWebViewNavigationType type) {
    auto d = delegate();
    // With no delegate, or once the delegate has been destroyed, every navigation is allowed.
    return !d || d->webViewShouldStartLoadWithRequestNavigationType(this, request, type);
}

void UIWebView::loadRequest(const NSURLRequest& request) {
    if (!shouldStart(request, UIWebViewNavigationTypeOther)) return;
    show(request);
}

void UIWebView::reload() {
    // Does nothing until a page has loaded, because request_ stays empty until then.
    if (request_.URL.empty() || !shouldStart(request_, UIWebViewNavigationTypeReload)) return;
    show(request_);
}

// Walks up from the hit view to the nearest page view. A page that is not inside a web view's
// scroll view returns its href unresolved.
std::string linkTargetAtWindowPoint(UIView& window, CGPoint p) {
    UIView* hit = window.hitTest(p, nullptr);
    HtmlPageView* page = nullptr;
    for (UIView* v = hit; v && !page; v = v->superview()) page = dynamic_cast<HtmlPageView*>(v);
    if (!page) return {};
    std::string href = page->linkAtPoint(page->convertPointFromView(p, &window));
    if (href.empty()) return {};
    UIView* scroll = page->superview();
    auto* web = scroll ? dynamic_cast<UIWebView*>(scroll->superview()) : nullptr;
    return web ? web->linkTarget(href) : href;
}

void UIWebView::followLink(const std::string& href) {
    NSURLRequest request = NSURLRequest::requestWithURL(linkTarget(href));
    if (!shouldStart(request, UIWebViewNavigationTypeLinkClicked)) return;
    show(request);
}

void UIWebView::show(const NSURLRequest& request) {
    // Only file URLs are read. A non-file, missing or oversized source is logged and leaves the
    // current page, the request and loaded_ as they were, and the delegate is not called.
    std::optional<std::string> path = pathFromFileURL(request.URL);
    std::optional<std::string> source = path ? readPage(*path) : std::nullopt;
    if (!source) {
        NSLog("The web view cannot load %@", request.URL);
        return;
    }
    for (const auto& [key, value] : values_) {
        std::string token = "{{" + key + "}}";
        // Each search resumes after the inserted value, so a value that contains its own token is
        // not expanded again. Keys are handled in map order, so a later key's token inside an
        // earlier key's value still gets filled in.
        for (size_t at = source->find(token); at != std::string::npos; at = source->find(token, at + value.size()))
            source->replace(at, token.size(), value);
    }
    request_ = request;
    loaded_ = true;
    pageView_->setPage(parseHtmlPage(*source));
    // A new page always starts scrolled to the top.
    scroll_->setContentOffset(CGPointZero);
    setNeedsLayout();
    // Keeps the web view alive during the delegate callback, which may release it.
    auto keep = shared_from_this();
    if (auto d = delegate()) d->webViewDidFinishLoad(this);
}
