// SPDX-License-Identifier: GPL-3.0-or-later
// The About screen: the bundle's page "AboutHTML/index.html" (or the page a
// localisation names instead) in a web view under a toolbar with Done. Links
// tapped on the page open outside the application, and one that cannot be
// opened says why in an alert; Done closes the screen and brings the editor's
// panel container back to its centre panel.
#pragma once

#include "platform/ui/toolbar.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/web_view.h"

#include <memory>

class ViewController;

class AboutViewController : public UIViewController, public UIWebViewDelegate {
public:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void Done(UIBarButtonItem* sender);
    // Escape is Done.
    bool accessibilityPerformEscape() override;
    bool webViewShouldStartLoadWithRequestNavigationType(UIWebView* webView, const NSURLRequest& request,
                                                         UIWebViewNavigationType navigationType) override;
    bool prefersStatusBarHidden() const { return true; }
    void didReceiveMemoryWarning() override { UIViewController::didReceiveMemoryWarning(); }

    std::shared_ptr<UIToolbar> Toolbar() const { return toolbar_.lock(); }
    void setToolbar(const std::shared_ptr<UIToolbar>& t) { toolbar_ = t; }
    std::shared_ptr<ViewController> parent() const { return parent_.lock(); }
    void setParent(const std::shared_ptr<ViewController>& p) { parent_ = p; }
    std::shared_ptr<UIWebView> webView() const { return webView_.lock(); }
    void setWebView(const std::shared_ptr<UIWebView>& w) { webView_ = w; }

    std::string className() const override { return "AboutViewController"; }

private:
    std::weak_ptr<UIToolbar> toolbar_;
    std::weak_ptr<ViewController> parent_;
    std::weak_ptr<UIWebView> webView_;
};

// The scene "AboutDlg" of the main storyboard.
void registerAboutScene();
