// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/about_view_controller.h"

#include "app/softlune_version.h"
#include "app/view_controller.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/storyboard.h"

namespace {

// The launcher's refusal of a tapped link, in an alert with one OK button over
// whatever shows now: the page or an alert it already shows, else the
// window's topmost screen once the page has closed. Nothing when that one is
// still on its way in or out; the log has the reason.
void showLinkFailure(UIViewController* about, const std::string& url, const std::string& reason) {
    UIViewController* top = about && about->isAppeared() ? about : UIAlertView::topmostController();
    while (top && top->presentedViewController()) top = top->presentedViewController().get();
    if (!top || !top->isAppeared()) return;
    auto alert = UIAlertController::alertControllerWithTitle(
        std::string(),
        stringWithFormat(NSLocalizedString("The link %@ could not be opened: %@.", "").c_str(), url, reason),
        UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("OK", ""), UIAlertActionStyleCancel));
    top->presentViewController(alert, true);
}

}   // namespace

void AboutViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    std::string page = localizedStringForKey(NSBundle::mainBundle(), "index", "");
    std::optional<std::string> path = NSBundle::mainBundle().pathForResource(page, "html", "AboutHTML");
    // Without the page the request has no URL, and the web view shows nothing.
    NSURLRequest request = NSURLRequest::requestWithURL(path ? fileURLWithPath(*path) : std::string());
    if (auto web = webView()) {
        web->setPageValue("version", kSoftluneVersion);
        web->loadRequest(request);
    }
}

void AboutViewController::viewDidLayoutSubviews() {
    // The scene fills the screen on a phone and the popover on a pad.
    CGRect b = view()->bounds();
    auto bar = Toolbar();
    CGFloat barHeight = bar ? UIToolbar::kHeight : 0;
    if (bar) bar->setFrame(CGRectMake(0, 0, b.size.width, barHeight));
    if (auto web = webView()) web->setFrame(CGRectMake(0, barHeight, b.size.width, b.size.height - barHeight));
}

void AboutViewController::Done(UIBarButtonItem*) {
    std::weak_ptr<ViewController> editor = parent_;
    dismissViewControllerAnimated(true, [editor] {
        auto parent = editor.lock();
        if (!parent) return;
        if (auto container = parent->mainViewController()) container->ReturnCenterView();
    });
}

bool AboutViewController::accessibilityPerformEscape() {
    Done(nullptr);
    return true;
}

bool AboutViewController::webViewShouldStartLoadWithRequestNavigationType(UIWebView*, const NSURLRequest& request,
                                                                          UIWebViewNavigationType navigationType) {
    if (navigationType == UIWebViewNavigationTypeLinkClicked) {
        std::weak_ptr<UIViewController> weak = weak_from_this();
        std::string url = request.URL;
        UIApplication::sharedApplication().openURL(url, [weak, url](const std::optional<std::string>& failure) {
            if (failure) showLinkFailure(weak.lock().get(), url, *failure);
        });
        return false;
    }
    return true;
}

void registerAboutScene() {
    UIStoryboard::registerScene("Main", "AboutDlg", [] {
        auto about = std::make_shared<AboutViewController>();
        about->setViewLoader([](UIViewController& c) {
            auto& screen = static_cast<AboutViewController&>(c);
            auto self = std::static_pointer_cast<AboutViewController>(screen.shared_from_this());
            CGRect bounds = UIScreen::mainScreen().bounds();
            auto root = std::make_shared<UIView>(bounds);
            root->setBackgroundColor(UIColor::whiteColor());
            auto bar = std::make_shared<UIToolbar>(CGRectMake(0, 0, bounds.size.width, UIToolbar::kHeight));
            auto done =
                std::make_shared<UIBarButtonItem>(NSLocalizedString("Done", ""), self, &AboutViewController::Done);
            bar->setItems({UIToolbar::flexibleSpaceItem(), done});
            auto web = std::make_shared<UIWebView>(
                CGRectMake(0, UIToolbar::kHeight, bounds.size.width, bounds.size.height - UIToolbar::kHeight));
            web->setDelegate(self);
            root->addSubview(web);
            root->addSubview(bar);
            screen.setToolbar(bar);
            screen.setWebView(web);
            screen.setView(root);
        });
        return about;
    });
}
