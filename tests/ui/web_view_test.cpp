// SPDX-License-Identifier: GPL-3.0-or-later
// The web view of local pages: what it asks its delegate, a tapped link, the
// page's values, a page it cannot read; and the toolbar above it.
#include "platform/testing/headless_host.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/web_view.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

// One question the delegate was asked: the URL it was asked about and the kind of navigation.
struct Navigation {
    std::string url;
    UIWebViewNavigationType type;
};

// Records every question the web view asks and counts finished loads; it refuses tapped links
// unless allowLinks is set and lets every other kind through.
struct NavigationRecorder : UIWebViewDelegate {
    std::vector<Navigation> asked;
    int finished = 0;
    bool allowLinks = false;
    bool webViewShouldStartLoadWithRequestNavigationType(UIWebView*, const NSURLRequest& r,
                                                         UIWebViewNavigationType type) override {
        asked.push_back({r.URL, type});
        // For example, a tapped link with allowLinks false returns false, while an Other or Reload
        // navigation returns true.
        return type != UIWebViewNavigationTypeLinkClicked || allowLinks;
    }
    void webViewDidFinishLoad(UIWebView*) override { ++finished; }
};

struct WebView : ::testing::Test {
    HeadlessHost host;
    TempDir dir;
    std::shared_ptr<UIViewController> root = std::make_shared<UIViewController>();
    std::shared_ptr<UIWebView> web = std::make_shared<UIWebView>(CGRectMake(0, 44, 375, 623));
    std::shared_ptr<NavigationRecorder> delegate = std::make_shared<NavigationRecorder>();

    // The first page holds two blocks, a heading and a paragraph with a {{version}} placeholder
    // and two links; the second page holds one paragraph.
    void SetUp() override {
        dir.write("page.html",
                  "<h1>Title</h1><p>Version {{version}}. See <a href=\"https://opencv.org/\">OpenCV</a>"
                  " and <a href=\"other.html\">more</a>.</p>");
        dir.write("other.html", "<p>Other page</p>");
        root->view()->addSubview(web);
        web->setDelegate(delegate);
        host.showRootViewController(root);
    }
    // Builds the file URL of a page in the temporary folder, so the tests can compare request URLs
    // against it.
    std::string url(const std::string& name) { return fileURLWithPath(dir.file(name)); }
};

}   // namespace

TEST_F(WebView, LoadsThePageAndAsksBeforeEveryNavigation) {
    // The value is set before the load, so the paragraph's text reads 0.1 in place of {{version}}.
    web->setPageValue("version", "0.1");
    web->loadRequest(NSURLRequest::requestWithURL(url("page.html")));
    host.layout();
    ASSERT_EQ(delegate->asked.size(), 1u);
    EXPECT_EQ(delegate->asked[0].type, UIWebViewNavigationTypeOther);
    EXPECT_EQ(delegate->finished, 1);
    ASSERT_EQ(web->pageView()->page().blocks.size(), 2u);
    EXPECT_EQ(web->pageView()->page().blocks[1].plainText(), "Version 0.1. See OpenCV and more.");

    // A tap on the link's words: the delegate hears of a tapped link and keeps the page.
    auto link = web->pageView()->frameOfLink("https://opencv.org/");
    ASSERT_TRUE(link);
    // The tap lands 3 points inside the link's left edge at its vertical middle; the point is
    // converted to window coordinates (nullptr) because the host taps in window points.
    CGPoint inWindow =
        web->pageView()->convertPointToView(CGPointMake(CGRectGetMinX(*link) + 3, CGRectGetMidY(*link)), nullptr);
    host.tap(inWindow);
    host.advance(0.5);
    ASSERT_EQ(delegate->asked.size(), 2u);
    EXPECT_EQ(delegate->asked[1].url, "https://opencv.org/");
    EXPECT_EQ(delegate->asked[1].type, UIWebViewNavigationTypeLinkClicked);
    // The recorder refused the tapped link, so the request is still the first page.
    EXPECT_EQ(web->request().URL, url("page.html"));
    // A tap beside any link navigates nowhere.
    host.tap(web->pageView()->convertPointToView(CGPointMake(200, 600), nullptr));
    host.advance(0.5);
    EXPECT_EQ(delegate->asked.size(), 2u);

    // A relative link the delegate lets through loads in place; a reload says so.
    delegate->allowLinks = true;
    // The relative name is resolved against the current page's folder, giving the URL of
    // other.html.
    web->followLink("other.html");
    EXPECT_EQ(web->request().URL, url("other.html"));
    EXPECT_EQ(web->pageView()->page().blocks[0].plainText(), "Other page");
    web->reload();
    // The recorder lets the reload through, because it refuses only tapped links.
    EXPECT_EQ(delegate->asked.back().type, UIWebViewNavigationTypeReload);
}

TEST_F(WebView, RefusedOrMissingPagesShowNothing) {
    delegate->allowLinks = false;
    struct Case {
        const char* name;
        std::string url;
    };
    // The three cases are an empty URL, a file that is absent from the temporary folder, and a URL
    // that is not a file.
    const Case kCases[] = {{"no URL", ""}, {"missing file", url("none.html")}, {"network", "https://example.org/"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        web->loadRequest(NSURLRequest::requestWithURL(c.url));
        EXPECT_FALSE(web->isLoaded());
        EXPECT_TRUE(web->pageView()->page().blocks.empty());
    }
    // None of the three loads reached webViewDidFinishLoad.
    EXPECT_EQ(delegate->finished, 0);
}

TEST(Toolbar, FlexibleSpacePushesTheLastItemToTheRight) {
    int pressed = 0;
    UIToolbar bar(CGRectMake(0, 0, 375, 44));
    auto done = std::make_shared<UIBarButtonItem>("Done", [&](UIBarButtonItem*) { ++pressed; });
    // The flexible space takes up the free width, so Done ends 8 points from the 375-point right
    // edge, at an x of 367.
    bar.setItems({UIToolbar::flexibleSpaceItem(), done});
    bar.layoutIfNeeded();
    auto button = bar.buttonForItem(done.get());
    ASSERT_TRUE(button);
    EXPECT_NEAR(CGRectGetMaxX(button->frame()), 375 - 8, 0.5);
    EXPECT_EQ(button->currentTitle(), "Done");
    button->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(pressed, 1);
    done->setEnabled(false);
    EXPECT_FALSE(button->isEnabled());
    // A flexible space item is given no button.
    EXPECT_FALSE(bar.buttonForItem(UIToolbar::flexibleSpaceItem().get()));
}
