// SPDX-License-Identifier: GPL-3.0-or-later
// The panel container: loading, the centre image, the return to the centre
// panel and the turns of the device.
#include "app/main_view_controller.h"

#include "app/device_orientation_rule.h"
#include "platform/foundation/log.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/screen.h"
#include "platform/ui/storyboard.h"

#include <cmath>

// Set again in viewDidLoad; MakePreviewImage multiplies it by the container's initial sides to
// size the preview box.
float previewSizeFraction = 0.5f;

namespace {
constexpr CFTimeInterval kReturnDuration = 0.25;
constexpr CFTimeInterval kTurnDuration = 0.2;
}   // namespace

// Gesture targets and animation blocks capture this strong pointer, so the controller stays alive
// until a running animation's completion has run.
std::shared_ptr<MainViewController> MainViewController::self() {
    return std::static_pointer_cast<MainViewController>(shared_from_this());
}

// Clearing isFirstNotification makes shouldFollowDeviceOrientation treat the first turn after each
// load as the first.
void MainViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    isFirstNotification = true;
    // A screen scale above the threshold gives the smaller preview share. On a phone a scale of 3
    // gives 0.33 and a scale of 2 gives 0.5; on other idioms a scale of 2 already gives 0.33.
    CGFloat threshold = UIDevice::currentDevice().userInterfaceIdiom() != UIUserInterfaceIdiomPhone ? 1.0 : 2.0;
    previewSizeFraction = UIScreen::mainScreen().scale() > threshold ? 0.33f : 0.5f;
    setupView();
}

// Falls back to the "Main" storyboard when this controller has none. Returns null, and adds
// nothing, when the scene is not a ScrolledImageController. The tag is what the tap handlers
// switch on: 1 centre, 2 left, 3 preview. A new panel's view is added on top of the earlier ones,
// so callers send it to the back where it must lie behind.
std::shared_ptr<ScrolledImageController> MainViewController::makePanel(const char* scene, NSInteger tag) {
    auto board = storyboard() ? storyboard() : UIStoryboard::storyboardWithName("Main");
    auto panel =
        std::dynamic_pointer_cast<ScrolledImageController>(board->instantiateViewControllerWithIdentifier(scene));
    if (!panel) return nullptr;
    panel->setOwner(shared_from_this());
    const UIViewPtr& v = panel->view();
    v->setTag(tag);
    view()->addSubview(v);
    addChildViewController(panel);
    panel->didMoveToParentViewController(this);
    return panel;
}

// The weak reference is reset even when the panel has already gone, so the accessor returns null
// afterwards.
void MainViewController::dropPanel(std::weak_ptr<ScrolledImageController>& weak) {
    if (auto panel = weak.lock()) {
        panel->view()->removeFromSuperview();
        panel->removeFromParentViewController();
    }
    weak.reset();
}

void MainViewController::setupView() {
    auto panel = makePanel("CenterView", 1);
    centerViewController_ = panel;
    if (panel) {
        // The centre panel fills the container; the scene's view is screen-sized.
        panel->view()->setFrame(view()->bounds());
        setupGestures(panel->view());
    }
    state_ = STATE_CENTER;
}

// The first appearance records the untransformed size and orientation that every turn starts from.
// An unknown status-bar orientation counts as portrait. The interface and device landscape values
// are crossed: interface landscape right maps to device landscape left. Any other value, such as
// upside down, leaves the stored orientation as it was.
void MainViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    CGRect f = view()->frame();
    _totalWidth = initialWidth = static_cast<float>(f.size.width);
    _totalHeight = initialHeight = static_cast<float>(f.size.height);
    switch (UIApplication::sharedApplication().statusBarOrientation()) {
    case UIInterfaceOrientationUnknown:
    case UIInterfaceOrientationPortrait: initialInterfaceOrientation = UIDeviceOrientationPortrait; break;
    case UIInterfaceOrientationLandscapeRight: initialInterfaceOrientation = UIDeviceOrientationLandscapeLeft; break;
    case UIInterfaceOrientationLandscapeLeft: initialInterfaceOrientation = UIDeviceOrientationLandscapeRight; break;
    default: break;
    }
    // This only runs while the container is not turned, because the frame of a turned view is only
    // its bounding box.
    if (auto panel = centerViewController(); panel && CGAffineTransformIsIdentity(view()->transform()))
        panel->view()->setFrame(CGRectMake(0, 0, _totalWidth, _totalHeight));
    // observing_ keeps repeated appearances from registering twice. The weak capture keeps the
    // observer from holding the controller alive.
    if (observing_) return;
    observing_ = true;
    UIDevice::currentDevice().beginGeneratingDeviceOrientationNotifications();
    std::weak_ptr<MainViewController> weak = self();
    NSNotificationCenter::defaultCenter().addObserver(this, UIDeviceOrientationDidChangeNotification, nullptr,
                                                      [weak](const NSNotification& n) {
                                                          if (auto s = weak.lock())
                                                              s->orientationDidChangeNotificationReceived(n);
                                                      });
}

// Balances the begin/end pair of orientation notifications, once per appearance that started them.
void MainViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    if (!observing_) return;
    observing_ = false;
    UIDevice::currentDevice().endGeneratingDeviceOrientationNotifications();
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

// The image is stored even when there is no centre panel; each finished turn gives it to the panel
// again.
void MainViewController::setCenterImage(UIImagePtr image) {
    NSLog("set centerImage");
    centerImage_ = std::move(image);
    if (auto panel = centerViewController()) {
        panel->setImage(nullptr);
        panel->setImage(centerImage_);
    }
}

// centerImage_ stays unchanged, so the next finished turn puts the stored image back in place of
// this one. Removing the running animations first keeps fades from stacking.
void MainViewController::setImageOnly(const UIImagePtr& image, bool animated) {
    if (!image) return;
    auto panel = centerViewController();
    if (!panel || !panel->imageView()) return;
    UIImageView& imageView = *panel->imageView();
    imageView.layer().removeAllAnimations();
    if (animated) {
        CATransition fade;
        fade.type = kCATransitionFade;
        fade.duration = 0.5;
        fade.timingFunction = kCAMediaTimingFunctionLinear;
        imageView.layer().addAnimation(fade);
    }
    imageView.setImage(image);
}

void MainViewController::ReturnCenterView() { movePanelToOriginalPosition(); }

// With a preview showing, the centre keeps its frame and loses only its shrink, and the preview
// slides off to x = _totalWidth. Without a preview, the centre goes back to full size at the
// origin. The left panel's 0.95 scale builds on its current transform. resetMainView runs even
// when the animation was cut short.
void MainViewController::movePanelToOriginalPosition() {
    NSLog("movePanelOriginal");
    auto me = self();
    UIView::animateWithDuration(
        kReturnDuration, 0, UIViewAnimationOptionBeginFromCurrentState,
        [me] {
            auto center = me->centerViewController();
            auto left = me->leftViewController();
            auto right = me->rightViewController();
            if (!right) {
                if (center) center->view()->setFrame(CGRectMake(0, 0, me->_totalWidth, me->_totalHeight));
            } else {
                NSLog("rightPanel is Shown!");
            }
            if (left) left->view()->setTransform(CGAffineTransformScale(left->view()->transform(), 0.95, 0.95));
            if (right) {
                if (center) center->view()->setTransform(CGAffineTransformIdentity);
                right->view()->setFrame(CGRectMake(me->_totalWidth, me->_centerBottom - me->_rightHeight,
                                                   me->_rightWidth, me->_rightHeight));
            }
        },
        [me](bool) {
            NSLog("movePanelToOriginal will call resetMainView");
            me->resetMainView();
        });
}

// Drops both side panels and reports STATE_CENTER, whatever state the container was in before.
void MainViewController::resetMainView() {
    dropPanel(leftViewController_);
    showingLeftPanel_ = false;
    dropPanel(rightViewController_);
    showingRightPanel_ = false;
    state_ = STATE_CENTER;
    if (auto d = delegate()) {
        NSLog("resetMainView will call was changed");
        d->mainViewWasChanged(this, STATE_CENTER);
    }
}

// The interface stays portrait (see supportedInterfaceOrientations);
// orientationDidChangeNotificationReceived turns the content by hand.
bool MainViewController::shouldAutorotate() {
    NSLog("shouldAutorotate from MainView");
    return false;
}

void MainViewController::willRotateToInterfaceOrientation(UIInterfaceOrientation orientation, CFTimeInterval) {
    NSLog("MainView toInterfaceOrientation=%ld", static_cast<long>(orientation));
}

void MainViewController::didRotateFromInterfaceOrientation(UIInterfaceOrientation) {
    NSLog("didRotateFromInterfaceOrientation");
}

// Sizes start from the initial portrait ones and are swapped for landscape. For example, 375×554
// turned landscape right becomes 554×375 with an angle of -π/2. Any other orientation that passes
// the check keeps the portrait size, with angle π for upside down and 0 otherwise.
void MainViewController::orientationDidChangeNotificationReceived(const NSNotification&) {
    long o = UIDevice::currentDevice().orientation();
    if (!shouldFollowDeviceOrientation(o, initialInterfaceOrientation, isFirstNotification, lastInterfaceOrientation))
        return;
    _totalWidth = initialWidth;
    _totalHeight = initialHeight;
    double angle = 0;
    if (o == UIDeviceOrientationLandscapeRight) {
        std::swap(_totalWidth, _totalHeight);
        angle = -M_PI / 2;
    } else if (o == UIDeviceOrientationLandscapeLeft) {
        std::swap(_totalWidth, _totalHeight);
        angle = M_PI / 2;
    } else if (o == UIDeviceOrientationPortraitUpsideDown) {
        angle = M_PI;
    }
    auto center = centerViewController();
    // The rotation is animated from upright; in STATE_PREVIEW the centre's shrink is dropped as
    // well, so the shrink does not get turned.
    view()->setTransform(CGAffineTransformIdentity);
    if (state_ == STATE_PREVIEW && center) center->view()->setTransform(CGAffineTransformIdentity);

    auto me = self();
    UIView::animateWithDuration(
        kTurnDuration, 0, UIViewAnimationOptionBeginFromCurrentState,
        [me, angle] {
            UIView& v = *me->view();
            CGAffineTransform turn = CGAffineTransformMakeRotation(angle);
            v.setTransform(turn);
            // The turned view covers the same screen area: its bounds take the
            // swapped size around the same centre (a frame of a turned view is
            // only its bounding box).
            v.setBounds(CGRectMake(0, 0, me->_totalWidth, me->_totalHeight));
            // The centre is set in the superview's coordinates, which do not turn, so it stays at
            // the middle of the initial area.
            v.setCenter(CGPointMake(me->initialWidth / 2.0, me->initialHeight / 2.0));
            // In STATE_LEFT the left panel fills the screen, so it gets the same turn.
            if (me->state_ == STATE_LEFT)
                if (auto left = me->leftViewController()) left->view()->setTransform(turn);
            NSLog("center = (%f, %f)", v.center().x, v.center().y);
        },
        [me](bool finished) {
            // An interrupted turn does no relayout.
            if (!finished) return;
            if (auto c = me->centerViewController()) {
                // In STATE_LEFT the centre lies off to the right; relayoutAfterTurn moves it there
                // again through movePanelRight.
                if (me->state_ != STATE_LEFT) c->view()->setFrame(CGRectMake(0, 0, me->_totalWidth, me->_totalHeight));
                c->setImage(me->centerImage_);
                c->centerScrollViewContents();
            }
            me->relayoutAfterTurn();
        });
}
