// SPDX-License-Identifier: GPL-3.0-or-later
// The mask editor: the grey photo with the detection boxes under the mask at
// half opacity; one finger paints red (effect) or black (sharp) in three
// widths, a pinch zooms, two fingers pan, the drawing turns with the device,
// Reset goes back to the mask that came in, and a tip shows once a launch.
// When the screen goes away the mask and whether it was painted on go to the
// delegate. Main thread only.
#pragma once

#include "acquisition/image_title.h"
#include "app/drawing_view.h"
#include "platform/foundation/notification.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/tip_bubble_view.h"
#include "platform/ui/view_controller.h"

#include <cstdint>
#include <memory>
#include <string>

class maskEditorDelegate {
public:
    virtual ~maskEditorDelegate() = default;
    // The mask may be null (no mask came in); changed is then false.
    virtual void assignMask(const UIImagePtr& mask, bool wasChanged) = 0;
};

// Brush widths in points of the drawing: Small, Normal, Big.
inline constexpr float brushWidths[3] = {15, 30, 60};
// Set once the tip has been shown in this process.
extern uint8_t maskEditorTipShown;

class MaskEditorViewController : public UIViewController,
                                 public UIScrollViewDelegate,
                                 public drawingViewDelegate,
                                 public TipBubbleViewDelegate {
public:
    ~MaskEditorViewController() override;

    void SetImages(const UIImagePtr& mask, const UIImagePtr& background);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void didReceiveMemoryWarning() override { UIViewController::didReceiveMemoryWarning(); }
    bool shouldAutorotate() override { return false; }
    void willAnimateRotationToInterfaceOrientation(UIInterfaceOrientation, CFTimeInterval) override {
        centerScrollViewContents();
    }

    void pressTool(UIControl* sender);
    void resetPressed(UIBarButtonItem* sender);
    void NotifyAboutChanges() override;

    UIViewPtr viewForZoomingInScrollView(UIScrollView* scrollView) override;
    void scrollViewDidZoom(UIScrollView*) override { centerScrollViewContents(); }
    void scrollViewDidEndZooming(UIScrollView* scrollView, UIView* view, CGFloat scale) override;
    void orientationDidChangeNotificationReceived(const NSNotification& notification);
    void tipBubbleViewWasDismissedByUser(TipBubbleView*) override {}

    void setupScrollArea();
    void setupScrollRadioButtons();
    void SetDrawingSize(CGSize size);
    void centerScrollViewContents();

    // Properties.
    std::shared_ptr<UIScrollView> scrollView() const { return scrollView_.lock(); }
    void setScrollView(const std::shared_ptr<UIScrollView>& v) { scrollView_ = v; }
    std::shared_ptr<UIScrollView> scrollViewBottom() const { return scrollViewBottom_.lock(); }
    void setScrollViewBottom(const std::shared_ptr<UIScrollView>& v) { scrollViewBottom_ = v; }
    std::shared_ptr<maskEditorDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<maskEditorDelegate> d) { delegate_ = std::move(d); }
    UIBarButtonItemPtr resetButton() const { return resetButton_.lock(); }
    void setResetButton(const UIBarButtonItemPtr& b) { resetButton_ = b; }
    const UIViewPtr& innerView() const { return innerView_; }
    const DrawingViewPtr& drawingView() const { return drawingView_; }
    const DrawingViewPtr& backgroundView() const { return backgroundView_; }
    const UIImagePtr& maskImage() const { return maskImage_; }
    const UIImagePtr& backgroundImage() const { return backgroundImage_; }

    // Fields, for tests.
    CGSize drawingSize() const { return drawingSize_; }
    int32_t thumb_width() const { return thumb_width_; }
    int32_t thumb_height() const { return thumb_height_; }
    int32_t curTool() const { return curTool_; }
    int32_t curSize() const { return curSize_; }
    const std::shared_ptr<ImageTitle>& paintTool() const { return paintTool_; }
    const std::shared_ptr<ImageTitle>& clearTool() const { return clearTool_; }
    const std::shared_ptr<ImageTitle>& sizeTool(int i) const {
        return i == 0 ? sizeTool0_ : i == 1 ? sizeTool1_ : sizeTool2_;
    }
    const TipBubbleViewPtr& tipView() const { return tipView_; }
    float totalWidth() const { return totalWidth_; }
    float totalHeight() const { return totalHeight_; }
    long lastInterfaceOrientation() const { return lastInterfaceOrientation_; }

    std::string className() const override { return "MaskEditorViewController"; }

private:
    std::shared_ptr<MaskEditorViewController> self();
    std::shared_ptr<ImageTitle> addOneThumb(UIView* parentView, void (MaskEditorViewController::*action)(UIControl*),
                                            float x, const std::string& imageName, const std::string& title,
                                            const std::string& directory);
    void fitDrawing();

    CGSize drawingSize_;
    int32_t thumb_width_ = 0, thumb_height_ = 0, thumb_top_ = 0;
    bool isInited_ = false;
    std::shared_ptr<ImageTitle> paintTool_, clearTool_, sizeTool0_, sizeTool1_, sizeTool2_;
    int32_t curTool_ = 1, curSize_ = 1;
    float initialTop_ = 0, initialWidth_ = 0, initialHeight_ = 0;
    float totalWidth_ = 0, totalHeight_ = 0;
    long initialInterfaceOrientation_ = 0, lastInterfaceOrientation_ = 0;
    bool isFirstNotification_ = true;
    TipBubbleViewPtr tipView_;
    std::weak_ptr<UIScrollView> scrollView_, scrollViewBottom_;
    UIViewPtr innerView_;
    DrawingViewPtr drawingView_, backgroundView_;
    UIImagePtr maskImage_, backgroundImage_;
    std::weak_ptr<maskEditorDelegate> delegate_;
    std::weak_ptr<UIBarButtonItem> resetButton_;
    bool observing_ = false;
};
