// SPDX-License-Identifier: GPL-3.0-or-later
// A web view for local pages: it loads a file URL of a small HTML subset (see
// html_page.h), draws it with pango in a scroll view, and asks its delegate
// before every navigation, a tapped link included. It fetches nothing from the
// network: a navigation elsewhere that the delegate lets through is logged and
// the page stays.
#pragma once

#include "platform/foundation/html_page.h"
#include "platform/foundation/url.h"
#include "platform/ui/scroll_view.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class UIWebView;

// Values as the platform numbers them.
enum UIWebViewNavigationType : long {
    UIWebViewNavigationTypeLinkClicked = 0,
    UIWebViewNavigationTypeFormSubmitted = 1,
    UIWebViewNavigationTypeBackForward = 2,
    UIWebViewNavigationTypeReload = 3,
    UIWebViewNavigationTypeFormResubmitted = 4,
    UIWebViewNavigationTypeOther = 5,
};

class UIWebViewDelegate {
public:
    virtual ~UIWebViewDelegate() = default;
    // webView:shouldStartLoadWithRequest:navigationType:
    virtual bool webViewShouldStartLoadWithRequestNavigationType(UIWebView*, const NSURLRequest&,
                                                                 UIWebViewNavigationType) {
        return true;
    }
    virtual void webViewDidFinishLoad(UIWebView*) {}
};

// Where the link under a point of the window goes, resolved against its page,
// for the host's pointer: it shows a hand and the target before a click.
// Empty when no link is there.
std::string linkTargetAtWindowPoint(UIView& window, CGPoint p);

// The page drawn: its blocks laid out at the view's width.
class HtmlPageView : public UIView {
public:
    explicit HtmlPageView(CGRect frame = CGRectZero);
    void setPage(HtmlPage page);
    const HtmlPage& page() const { return page_; }
    // Lays the blocks out at the width; the height they take.
    CGFloat layOutAtWidth(CGFloat width);
    // The link under a point of this view, empty when there is none.
    std::string linkAtPoint(CGPoint p) const;
    // Where a link's first character stands, for tests and the accessibility of links.
    std::optional<CGRect> frameOfLink(const std::string& href) const;
    void drawRect(CGRect rect) override;
    std::string className() const override { return "HtmlPageView"; }

    static constexpr CGFloat kMargin = 16;

private:
    struct Placed {
        CGFloat x, y, width, height;
        CGFloat markerWidth;
    };
    HtmlPage page_;
    std::vector<Placed> placed_;
    CGFloat width_ = 0;
};

class UIWebView : public UIView {
public:
    explicit UIWebView(CGRect frame = CGRectZero);

    std::shared_ptr<UIWebViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIWebViewDelegate> d) { delegate_ = std::move(d); }

    void loadRequest(const NSURLRequest& request);
    void reload();
    // The request of the page shown; empty before one loaded.
    const NSURLRequest& request() const { return request_; }
    bool isLoaded() const { return loaded_; }
    // Texts the page names as {{key}}, filled in as it loads (the application's version and the like).
    void setPageValue(const std::string& key, const std::string& value) { values_[key] = value; }

    // What a tap on a link does.
    void followLink(const std::string& href);
    // The address a link of the page leads to.
    std::string linkTarget(const std::string& href) const { return resolveURL(request_.URL, href); }

    const std::shared_ptr<UIScrollView>& scrollView() const { return scroll_; }
    const std::shared_ptr<HtmlPageView>& pageView() const { return pageView_; }
    void layoutSubviews() override;
    std::string className() const override { return "UIWebView"; }

    // Larger files are not read.
    static constexpr size_t kMaxPageBytes = 1 << 20;

private:
    bool shouldStart(const NSURLRequest& request, UIWebViewNavigationType type);
    void show(const NSURLRequest& request);

    std::weak_ptr<UIWebViewDelegate> delegate_;
    std::shared_ptr<UIScrollView> scroll_;
    std::shared_ptr<HtmlPageView> pageView_;
    NSURLRequest request_;
    bool loaded_ = false;
    std::map<std::string, std::string> values_;
};
