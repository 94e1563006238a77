// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's result area: zoomable image panels (the centre panel with the
// photo or the result, a left panel with the previous result, a preview panel
// docked in the bottom-right corner), the gestures that zoom and move them,
// the content turned to follow the device while the interface stays portrait,
// and the delegate told whenever the container settles into a state.
#pragma once

#include "app/scrolled_image_controller.h"
#include "platform/foundation/notification.h"
#include "platform/ui/gestures.h"

#include <cstdint>
#include <memory>

enum MainViewState : int32_t {
    STATE_LEFT = 0,
    STATE_CENTER = 1,
    STATE_PREVIEW = 2,
};

class MainViewController;

class MainViewDelegate {
public:
    virtual ~MainViewDelegate() = default;
    // The container has settled into a state.
    virtual void mainViewWasChanged(MainViewController* container, MainViewState newState) = 0;
    // 1: the centre panel was tapped outside STATE_CENTER; 3: the preview was accepted.
    virtual void mainViewWasTap(MainViewController* container, long tap) = 0;
};

// Share of the container's longer side a preview takes: 0.33 or 0.5 by the screen.
extern float previewSizeFraction;

class MainViewController : public UIViewController, public UIGestureRecognizerDelegate {
public:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // The centre image: stored and shown fitted.
    void setCenterImage(UIImagePtr image);
    const UIImagePtr& centerImage() const { return centerImage_; }
    // Shows a picture in the centre panel without storing it, faded in when animated.
    void setImageOnly(const UIImagePtr& image, bool animated);

    MainViewState state() const { return state_; }
    void setState(MainViewState state) { state_ = state; }
    std::shared_ptr<MainViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MainViewDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<ScrolledImageController> centerViewController() const { return centerViewController_.lock(); }
    void setCenterViewController(const std::shared_ptr<ScrolledImageController>& c) { centerViewController_ = c; }

    // The return to the centre panel.
    void ReturnCenterView();
    void movePanelToOriginalPosition();
    void resetMainView();

    bool shouldAutorotate() override;
    unsigned long supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskPortrait; }
    bool shouldAutomaticallyForwardAppearanceMethods() override { return true; }
    bool shouldAutomaticallyForwardRotationMethods() override { return true; }
    void willRotateToInterfaceOrientation(UIInterfaceOrientation orientation, CFTimeInterval duration) override;
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation orientation) override;
    void didReceiveMemoryWarning() override { UIViewController::didReceiveMemoryWarning(); }

    // Gestures, attached to every panel's view.
    void setupView();
    void setupGestures(const UIViewPtr& view);
    void tapPanel(UITapGestureRecognizer* recognizer);
    void tapDoublePanel(UITapGestureRecognizer* recognizer);
    void movePanel(UIPanGestureRecognizer* recognizer);
    void orientationDidChangeNotificationReceived(const NSNotification& notification);

    // The side panels and the preview (main_view_side_panels.cpp).
    void setLeftImage(UIImagePtr image) { leftImage_ = std::move(image); }
    const UIImagePtr& leftImage() const { return leftImage_; }
    void setPreviewImage(const UIImagePtr& image);
    const UIImagePtr& previewImage() const { return previewImage_; }
    UIImagePtr MakePreviewImage(const UIImagePtr& image, const std::string& previewSize);
    UIViewPtr getLeftView();
    UIViewPtr getRightView();
    void movePanelRight();
    void movePanelLeft();
    void movePanelLeftNoCenter(bool keepCenter);
    void movePanelPreview();
    void removePreviewFromLeft();
    void showCenterView();
    void ShowPreview();

    std::shared_ptr<ScrolledImageController> leftViewController() const { return leftViewController_.lock(); }
    std::shared_ptr<ScrolledImageController> rightViewController() const { return rightViewController_.lock(); }
    bool showingLeftPanel() const { return showingLeftPanel_; }
    void setShowingLeftPanel(bool s) { showingLeftPanel_ = s; }
    bool showingRightPanel() const { return showingRightPanel_; }
    void setShowingRightPanel(bool s) { showingRightPanel_ = s; }
    float previewScaleF() const { return previewScaleF_; }
    void setPreviewScaleF(float s) { previewScaleF_ = s; }
    bool showPanel() const { return _showPanel; }
    void setShowPanel(bool s) { _showPanel = s; }
    bool showPreview() const { return _showPreview; }
    void setShowPreview(bool s) { _showPreview = s; }

    // The geometry, for those who lay out against it.
    float totalWidth() const { return _totalWidth; }
    float totalHeight() const { return _totalHeight; }
    float rightWidth() const { return _rightWidth; }
    float rightHeight() const { return _rightHeight; }
    float centerBottom() const { return _centerBottom; }
    float leftLimit() const { return _leftLimit; }
    float differenceToCenter() const { return difCenter; }
    float differenceToCenterY() const { return difCenterY; }
    float previewFillScale() const { return SCALE_Preview; }

    std::string className() const override { return "MainViewController"; }

private:
    std::shared_ptr<MainViewController> self();
    std::shared_ptr<ScrolledImageController> makePanel(const char* scene, NSInteger tag);
    void dropPanel(std::weak_ptr<ScrolledImageController>& panel);
    void computePreviewGeometry();
    void dragPreview(UIPanGestureRecognizer& recognizer, float t, float vx);
    void dragLeft(UIView& moved, float t);
    void relayoutAfterTurn();

    float _totalWidth = 0, _totalHeight = 0;
    float initialWidth = 0, initialHeight = 0;
    long initialInterfaceOrientation = 1, lastInterfaceOrientation = 1;
    bool isFirstNotification = true;
    bool showingLeftPanel_ = false, showingRightPanel_ = false;
    bool _showPanel = false, _showPreview = false;
    MainViewState state_ = STATE_CENTER;
    std::weak_ptr<ScrolledImageController> centerViewController_;
    UIImagePtr centerImage_;
    std::weak_ptr<MainViewDelegate> delegate_;
    bool observing_ = false;

    std::weak_ptr<ScrolledImageController> leftViewController_, rightViewController_;
    UIImagePtr leftImage_, previewImage_;
    float _rightWidth = 0, _rightHeight = 0, _leftLimit = 0, difCenter = 0, difCenterY = 0, SCALE_Preview = 1;
    float _centerBottom = 0;
    float previewScaleF_ = 1;
};
