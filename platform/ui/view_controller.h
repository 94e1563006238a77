// SPDX-License-Identifier: GPL-3.0-or-later
// View controllers: a lazily loaded view with its life-cycle calls, child
// controllers, modal and popover presentation, segues and the orientation
// answers the platform asks for.
#pragma once

#include "platform/ui/view.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class UIViewController;
class UINavigationController;
class UINavigationItem;
class UIStoryboard;
class UIPopoverPresentationController;
using UIViewControllerPtr = std::shared_ptr<UIViewController>;

// Values as the platform numbers them.
enum UIInterfaceOrientation : long {
    UIInterfaceOrientationUnknown = 0,
    UIInterfaceOrientationPortrait = 1,
    UIInterfaceOrientationPortraitUpsideDown = 2,
    UIInterfaceOrientationLandscapeLeft = 4,
    UIInterfaceOrientationLandscapeRight = 3,
};
enum UIInterfaceOrientationMask : unsigned long {
    UIInterfaceOrientationMaskPortrait = 1 << 1,
    UIInterfaceOrientationMaskLandscapeLeft = 1 << 4,
    UIInterfaceOrientationMaskLandscapeRight = 1 << 3,
    UIInterfaceOrientationMaskPortraitUpsideDown = 1 << 2,
    UIInterfaceOrientationMaskAll = (1 << 1) | (1 << 2) | (1 << 3) | (1 << 4),
};
enum UIModalPresentationStyle : long {
    UIModalPresentationFullScreen = 0,
    UIModalPresentationPageSheet = 1,
    UIModalPresentationFormSheet = 2,
    // The semi-modal sheet (semi_modal.h).
    UIModalPresentationCustom = 4,
    UIModalPresentationOverFullScreen = 5,
    UIModalPresentationPopover = 7,
};

class UIStoryboardSegue {
public:
    UIStoryboardSegue(std::string identifier, UIViewControllerPtr source, UIViewControllerPtr destination)
        : identifier_(std::move(identifier)), source_(std::move(source)), destination_(std::move(destination)) {}
    const std::string& identifier() const { return identifier_; }
    const UIViewControllerPtr& sourceViewController() const { return source_; }
    const UIViewControllerPtr& destinationViewController() const { return destination_; }

private:
    std::string identifier_;
    UIViewControllerPtr source_, destination_;
};

class UIViewController : public std::enable_shared_from_this<UIViewController> {
public:
    UIViewController();
    virtual ~UIViewController();
    UIViewController(const UIViewController&) = delete;
    UIViewController& operator=(const UIViewController&) = delete;

    // The view, loaded (loadView, then viewDidLoad) on first use.
    const UIViewPtr& view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(UIViewPtr view);
    // A storyboard scene lays out the view and its outlets here; without one a plain view.
    virtual void loadView();
    void setViewLoader(std::function<void(UIViewController&)> loader) { loader_ = std::move(loader); }

    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool) {}
    virtual void viewDidAppear(bool) {}
    virtual void viewWillDisappear(bool) {}
    virtual void viewDidDisappear(bool) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void didReceiveMemoryWarning() {}
    bool isAppeared() const { return appearance_ == Appearance::Appeared; }

    // Children.
    void addChildViewController(const UIViewControllerPtr& child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(UIViewController*) {}
    virtual void didMoveToParentViewController(UIViewController*) {}
    const std::vector<UIViewControllerPtr>& childViewControllers() const { return children_; }
    UIViewController* parentViewController() const { return parent_; }
    UINavigationController* navigationController() const;

    // Presentation.
    void presentViewController(const UIViewControllerPtr& controller, bool animated,
                               std::function<void()> completion = {});
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    const UIViewControllerPtr& presentedViewController() const { return presented_; }
    UIViewController* presentingViewController() const { return presenting_; }
    UIModalPresentationStyle modalPresentationStyle() const { return style_; }
    void setModalPresentationStyle(UIModalPresentationStyle s) { style_ = s; }
    CGSize preferredContentSize() const { return preferredContentSize_; }
    void setPreferredContentSize(CGSize s) { preferredContentSize_ = s; }
    // Made on first use; it says where a popover presentation points.
    UIPopoverPresentationController* popoverPresentationController();
    // Escape, asked of the topmost presented controller (or of the root when
    // nothing is presented): it closes as its cancel, Done or back button
    // would and says so; false when it has no such way out.
    virtual bool accessibilityPerformEscape() { return false; }

    // Segues: the storyboard's segue of that name makes the destination, hands it
    // to prepareForSegue and pushes it (inside a navigation controller) or presents it.
    void performSegueWithIdentifier(const std::string& identifier, const void* sender);
    virtual void prepareForSegue(UIStoryboardSegue&, const void*) {}
    const std::shared_ptr<UIStoryboard>& storyboard() const { return storyboard_; }
    void setStoryboard(std::shared_ptr<UIStoryboard> s) { storyboard_ = std::move(s); }
    // The scene the controller was made from.
    const std::string& storyboardIdentifier() const { return sceneIdentifier_; }
    void setStoryboardIdentifier(std::string id) { sceneIdentifier_ = std::move(id); }

    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    UINavigationItem& navigationItem();

    // Orientation answers.
    virtual bool shouldAutorotate() { return true; }
    virtual unsigned long supportedInterfaceOrientations() { return UIInterfaceOrientationMaskPortrait; }
    virtual UIInterfaceOrientation preferredInterfaceOrientationForPresentation() {
        return UIInterfaceOrientationPortrait;
    }
    virtual bool shouldAutomaticallyForwardAppearanceMethods() { return true; }
    virtual bool shouldAutomaticallyForwardRotationMethods() { return true; }
    virtual void willRotateToInterfaceOrientation(UIInterfaceOrientation, CFTimeInterval) {}
    virtual void willAnimateRotationToInterfaceOrientation(UIInterfaceOrientation, CFTimeInterval) {}
    virtual void didRotateFromInterfaceOrientation(UIInterfaceOrientation) {}

    virtual std::string className() const { return "UIViewController"; }
    std::string description() const;

    // Appearance, driven by presentations and by the view entering or leaving a window.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    void viewWillMoveToWindow(UIWindow* window);
    void viewDidMoveToWindow(UIWindow* window);

private:
    friend class PresentationManager;
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };

    UIViewPtr view_;
    std::function<void(UIViewController&)> loader_;
    std::vector<UIViewControllerPtr> children_;
    UIViewController* parent_ = nullptr;
    UIViewControllerPtr presented_;
    UIViewController* presenting_ = nullptr;
    UIModalPresentationStyle style_ = UIModalPresentationFullScreen;
    CGSize preferredContentSize_;
    std::unique_ptr<UIPopoverPresentationController> popover_;
    std::shared_ptr<UIStoryboard> storyboard_;
    std::string sceneIdentifier_;
    std::string title_;
    std::unique_ptr<UINavigationItem> navigationItem_;
    Appearance appearance_ = Appearance::Disappeared;
    bool appearanceAnimated_ = false;
    bool automaticTransition_ = false;
    // The presentation's views: the presented view, or the container around it.
    UIViewPtr presentationView_;
    bool presenterViewRemoved_ = false;
};

// Values as the platform numbers them.
enum UIPopoverArrowDirection : unsigned long {
    UIPopoverArrowDirectionUp = 1 << 0,
    UIPopoverArrowDirectionDown = 1 << 1,
    UIPopoverArrowDirectionLeft = 1 << 2,
    UIPopoverArrowDirectionRight = 1 << 3,
    UIPopoverArrowDirectionAny = 15,
};

class UIPopoverPresentationController {
public:
    UIView* sourceView() const { return sourceView_.lock().get(); }
    void setSourceView(const UIViewPtr& v) { sourceView_ = v; }
    CGRect sourceRect() const { return sourceRect_; }
    void setSourceRect(CGRect r) { sourceRect_ = r; }
    unsigned long permittedArrowDirections() const { return arrows_; }
    void setPermittedArrowDirections(unsigned long a) { arrows_ = a; }

private:
    std::weak_ptr<UIView> sourceView_;
    CGRect sourceRect_;
    unsigned long arrows_ = UIPopoverArrowDirectionAny;
};

// The older popover controller: a popover presentation of its content controller.
class UIPopoverController {
public:
    explicit UIPopoverController(UIViewControllerPtr content) : content_(std::move(content)) {}
    const UIViewControllerPtr& contentViewController() const { return content_; }
    void presentPopoverFromRect(CGRect rect, const UIViewPtr& inView, unsigned long arrows, bool animated);
    void dismissPopoverAnimated(bool animated);
    bool isPopoverVisible() const { return content_ && content_->presentingViewController() != nullptr; }

private:
    UIViewControllerPtr content_;
};

// The controller whose view holds the given view (walking up the superviews).
UIViewController* controllerOwningView(const UIView* view);
// The host's Escape key: the topmost controller presented in the window closes
// as its cancel or Done button would, a popover or semi-modal sheet without
// one as a tap beside it does; with nothing presented, a screen pushed on the
// root's navigation goes back. False when nothing closes.
bool performEscapeInWindow(UIWindow& window);
