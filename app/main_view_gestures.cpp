// SPDX-License-Identifier: GPL-3.0-or-later
// The panel container's gestures: single and double taps on the panels, and
// the horizontal pan that moves them.
#include "app/main_view_controller.h"

#include "engine/effect_params.h"
#include "platform/foundation/log.h"

#include <cmath>

namespace {
// Horizontal speed, in points per second, above which a pan flips _showPanel.
constexpr float kFlickSpeed = 150;
constexpr CFTimeInterval kZoomDuration = 0.5;

// The fit and one point a point, one to the other.
CGFloat toggledZoom(const UIScrollView& scroll) {
    float z = static_cast<float>(scroll.zoomScale());
    return z != 1.0f ? 1.0 : scroll.minimumZoomScale();
}
}   // namespace

// Each panel view gets its own set of three recognizers, all targeting this controller. The pan
// takes exactly one finger.
void MainViewController::setupGestures(const UIViewPtr& panelView) {
    auto me = self();
    auto pan = std::make_shared<UIPanGestureRecognizer>();
    pan->setMinimumNumberOfTouches(1);
    pan->setMaximumNumberOfTouches(1);
    pan->setDelegate(me);
    pan->addTarget(me, &MainViewController::movePanel);
    panelView->addGestureRecognizer(pan);

    auto tap = std::make_shared<UITapGestureRecognizer>();
    tap->setNumberOfTapsRequired(1);
    tap->addTarget(me, &MainViewController::tapPanel);
    panelView->addGestureRecognizer(tap);

    auto doubleTap = std::make_shared<UITapGestureRecognizer>();
    doubleTap->setNumberOfTapsRequired(2);
    doubleTap->addTarget(me, &MainViewController::tapDoublePanel);
    panelView->addGestureRecognizer(doubleTap);

    // The single tap waits until a double tap has failed, so a double tap never also runs
    // tapPanel.
    tap->requireGestureRecognizerToFail(doubleTap);
}

// Tapping the centre outside STATE_CENTER starts the return and reports tap 1 at once, before the
// animation ends. A left-panel tap does nothing; a preview tap accepts the preview.
void MainViewController::tapPanel(UITapGestureRecognizer* recognizer) {
    UIView* tapped = recognizer->view();
    if (!tapped) return;
    tapped->layer().removeAllAnimations();
    NSInteger tag = tapped->tag();
    NSLog("TAP the view with TAG =%ld", tag);
    if (tag == 1) {
        NSLog("Center Tap");
        if (state_ == STATE_CENTER) {
            NSLog("Already STATE_CENTER!");
            return;
        }
        ReturnCenterView();
        if (auto d = delegate()) d->mainViewWasTap(this, 1);
    } else if (tag == 2) {
        NSLog("Left Tap");
    } else if (tag == 3) {
        NSLog("Preview TAP");
        movePanelPreview();
    }
}

void MainViewController::tapDoublePanel(UITapGestureRecognizer* recognizer) {
    UIView* tapped = recognizer->view();
    if (!tapped) return;
    tapped->layer().removeAllAnimations();
    NSInteger tag = tapped->tag();
    NSLog("TAP DOUBLE the view with TAG =%ld", tag);
    // While a preview render is in progress, double taps are ignored, whichever panel gets them.
    if (_ProcessPreviewState.load() != PROCESSPREVIEWSTATE_NONE) {
        NSLog("in process of rendering. ignore double tap");
        return;
    }
    if (tag == 1) {
        NSLog("Center Tap");
        // The centre only zooms in STATE_CENTER, where it is not shrunk or covered.
        if (state_ != STATE_CENTER) return;
        NSLog("Already STATE_CENTER!");
        auto center = centerViewController();
        if (!center || !center->scrollView()) return;
        std::shared_ptr<UIScrollView> scroll = center->scrollView();
        CGFloat target = toggledZoom(*scroll);
        scroll->layer().removeAllAnimations();
        UIView::animateWithDuration(kZoomDuration, 0, UIViewAnimationOptionBeginFromCurrentState,
                                    [scroll, target] { scroll->setZoomScale(target); });
    } else if (tag == 2) {
        NSLog("Left Tap");
        auto left = leftViewController();
        // The left panel zooms at once, without the animation the centre gets.
        if (left && left->scrollView()) left->scrollView()->setZoomScale(toggledZoom(*left->scrollView()));
    } else if (tag == 3) {
        NSLog("Preview double  tap");
        movePanelPreview();
    }
}

void MainViewController::movePanel(UIPanGestureRecognizer* recognizer) {
    UIView* moved = recognizer->view();
    NSLog("MovePanel");
    if (moved) moved->layer().removeAllAnimations();
    // The translation is reset to zero at the end of each change, so t is the movement since the
    // last event, not since the pan began.
    float t = static_cast<float>(recognizer->translationInView(view().get()).x);
    float vx = static_cast<float>(recognizer->velocityInView(moved).x);
    auto center = centerViewController();

    switch (recognizer->state()) {
    case UIGestureRecognizerStateBegan: {
        UIViewPtr obtained;
        // A rightward start asks for the left panel unless a preview exists; a leftward or still
        // start asks for the preview unless a left panel exists. Both getters return null when
        // there is no image, and nothing is created then.
        if (vx > 0 && !rightViewController()) obtained = getLeftView();
        if (vx <= 0 && !leftViewController()) obtained = getRightView();
        // With a preview present, the centre goes to the back so the preview stays above it. A new
        // left panel goes behind the centre instead.
        if (rightViewController()) {
            NSLog("Begin and rightPanel");
            if (center) view()->sendSubviewToBack(center->view().get());
        } else if (obtained) {
            view()->sendSubviewToBack(obtained.get());
        }
        break;
    }
    case UIGestureRecognizerStateEnded:
        // _showPanel decides on release whether the move is committed. A left panel then becomes
        // the full view. A preview either grows to accept (_showPreview) or docks.
        if (_showPanel) {
            if (leftViewController())
                movePanelRight();
            else if (rightViewController())
                _showPreview ? movePanelPreview() : movePanelLeft();
        } else {
            movePanelToOriginalPosition();
        }
        break;
    case UIGestureRecognizerStateChanged: {
        UIView* dragged = nullptr;
        if (auto right = rightViewController()) {
            dragPreview(*recognizer, t, vx);
            dragged = right->view().get();
        } else if (center) {
            UIView& c = *center->view();
            CGFloat w = c.frame().size.width;
            // This is true once the centre's middle has left the view. For example, with a width
            // of 375 it is true when center.x is above 375 or below 0.
            _showPanel = std::fabs(c.center().x - w / 2) > w / 2;
            dragged = &c;
        }
        // Flicks override the position test on each change. A fast flick in either direction in
        // STATE_CENTER commits. A fast leftward flick in STATE_LEFT or a fast rightward flick in
        // STATE_PREVIEW cancels.
        if (std::fabs(vx) > kFlickSpeed && state_ == STATE_CENTER && !_showPanel) {
            NSLog("inverse showPanel");
            _showPanel = !_showPanel;
        } else if (vx < -kFlickSpeed && state_ == STATE_LEFT && _showPanel) {
            NSLog("inverse showPanel");
            _showPanel = !_showPanel;
        } else if (vx > kFlickSpeed && state_ == STATE_PREVIEW && _showPanel) {
            NSLog("inverse showPanel");
            _showPanel = !_showPanel;
        }
        // The dragged view only moves here while a left panel exists; dragPreview has already
        // moved the preview.
        if (leftViewController() && dragged) dragLeft(*dragged, t);
        recognizer->setTranslation(CGPointZero, view().get());
        break;
    }
    default: break;
    }
}
