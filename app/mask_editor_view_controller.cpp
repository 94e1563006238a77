// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/mask_editor_view_controller.h"

#include "app/device_orientation_rule.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"

#include <algorithm>
#include <cmath>

// Builds and runs the mask editor screen. SetImages supplies the mask and background images. The
// first layout that has a mask builds a view stack inside the drawing scroll view, fits it to the
// zoom scale, and lays the five tool thumbs into the strip. Tool presses set curTool_ and
// curSize_, and setupScrollRadioButtons pushes those values to the thumbs' checked states and the
// brush. viewDidAppear records the drawing area's first geometry, which later orientation changes
// turn and refit against. viewWillDisappear hands the painted mask to the delegate.
uint8_t maskEditorTipShown = 0;

namespace {

// Exact quarter and half turns: a frame set under the turn then swaps width
// and height exactly instead of keeping the old bounds.
CGAffineTransform turnBy(double angle) {
    // Rounds values within 1e-9 of 0 or ±1 to exactly that value, so cos(π/2), about 6e-17,
    // becomes exactly 0 in the matrix.
    auto snap = [](double v) {
        return std::fabs(v) < 1e-9 ? 0.0 : std::fabs(std::fabs(v) - 1) < 1e-9 ? std::copysign(1.0, v) : v;
    };
    double c = snap(std::cos(angle)), s = snap(std::sin(angle));
    // Rotation matrix {a, b, c, d, tx, ty} = {cos, sin, -sin, cos, 0, 0}; for angle π/2 this is
    // {0, 1, -1, 0, 0, 0}.
    return {c, s, -s, c, 0, 0};
}

}   // namespace

// Undoes only what viewDidAppear started, keyed by observing_, so the begin and end calls for
// device orientation notifications stay paired.
MaskEditorViewController::~MaskEditorViewController() {
    if (observing_) {
        NSNotificationCenter::defaultCenter().removeObserver(this);
        UIDevice::currentDevice().endGeneratingDeviceOrientationNotifications();
    }
}

// Requires the controller to already be owned by a shared_ptr, as shared_from_this does; the scene
// factory creates it with make_shared.
std::shared_ptr<MaskEditorViewController> MaskEditorViewController::self() {
    return std::static_pointer_cast<MaskEditorViewController>(shared_from_this());
}

// Only stores the images. They are drawn at the next viewDidLayoutSubviews that finds no inner
// view yet, so call this before the view lays out.
void MaskEditorViewController::SetImages(const UIImagePtr& mask, const UIImagePtr& background) {
    maskImage_ = mask;
    backgroundImage_ = background;
}

void MaskEditorViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // One finger paints; only two pan the drawing.
    if (auto sv = scrollView()) sv->panGestureRecognizer()->setMinimumNumberOfTouches(2);
    // Each load starts with the red paint brush at Normal width.
    curTool_ = 1;
    curSize_ = 1;
    isFirstNotification_ = true;
}

void MaskEditorViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, animated);
    setTitle("Mask Editor");
}

void MaskEditorViewController::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    // Runs the root view's layoutSubviews first, so the scroll view frames match the current
    // bounds before the zoom fit reads them.
    view()->layoutIfNeeded();
    // Builds the drawing once, and only when a mask has arrived. The size comes from the mask, so
    // a background of a different width is only logged.
    if (!innerView_ && maskImage_) {
        if (!backgroundImage_ || maskImage_->size().width != backgroundImage_->size().width)
            NSLog("Warning! size1!=size");
        SetDrawingSize(maskImage_->size());
    }
    if (!isInited_) {
        isInited_ = true;
        auto strip = scrollViewBottom();
        // Thumbs are the strip's height less 4 points, and three quarters as wide; with the
        // 84-point strip that gives 80 tall by 60 wide.
        thumb_height_ = static_cast<int32_t>((strip ? strip->frame().size.height : 0) - 4);
        thumb_width_ = static_cast<int32_t>(static_cast<float>(thumb_height_) * 3 * 0.25f);
        NSLog("####### viewWillAppear #######");
        setupScrollArea();
    }
    // Runs on every layout, so once the drawing exists the brush picks up the current tool and
    // size.
    setupScrollRadioButtons();
}

std::shared_ptr<ImageTitle> MaskEditorViewController::addOneThumb(UIView* parentView,
                                                                  void (MaskEditorViewController::*action)(UIControl*),
                                                                  float x, const std::string& imageName,
                                                                  const std::string& title,
                                                                  const std::string& directory) {
    // thumb_top_ is never changed from 0, so every thumb sits at the top of the strip.
    auto thumb = std::make_shared<ImageTitle>(CGRectMake(x, thumb_top_, thumb_width_, thumb_height_));
    thumb->setDirectory(directory);
    thumb->SetImageAndTitle(imageName, title, title);
    thumb->addTarget(self(), action, UIControlEventTouchUpInside);
    if (parentView) parentView->addSubview(thumb);
    return thumb;
}

void MaskEditorViewController::setupScrollArea() {
    auto strip = scrollViewBottom();
    if (!strip) return;
    const float w = static_cast<float>(thumb_width_);
    auto press = &MaskEditorViewController::pressTool;
    // With w = 60 the x positions are 5, 70, 145, 210 and 275. The gap after Clear is 15 points
    // and the others are 5, and the content width 5w+35 = 335 ends exactly at the last thumb.
    paintTool_ = addOneThumb(strip.get(), press, 5, "Paint", NSLocalizedString("Paint", ""), "UI_ICONS");
    clearTool_ = addOneThumb(strip.get(), press, w + 10, "Clear", NSLocalizedString("Clear", ""), "UI_ICONS");
    sizeTool0_ = addOneThumb(strip.get(), press, 2 * w + 25, "sizeSmall", NSLocalizedString("Small", ""), "UI_ICONS");
    sizeTool1_ = addOneThumb(strip.get(), press, 3 * w + 30, "sizeNorm", NSLocalizedString("Normal", ""), "UI_ICONS");
    sizeTool2_ = addOneThumb(strip.get(), press, 4 * w + 35, "sizeBig", NSLocalizedString("Big", ""), "UI_ICONS");
    for (auto* t : {&paintTool_, &clearTool_, &sizeTool0_, &sizeTool1_, &sizeTool2_}) (*t)->setIsCheckable(true);
    strip->setContentSize(CGSizeMake(5 * w + 35, thumb_height_));
}

void MaskEditorViewController::pressTool(UIControl* sender) {
    // Paint and Clear choose the tool, and the three size thumbs choose the width, while the other
    // group keeps its value, so the strip acts as two radio groups. An unknown sender changes
    // nothing but still re-syncs.
    if (sender == paintTool_.get())
        curTool_ = 1;
    else if (sender == clearTool_.get())
        curTool_ = 2;
    else if (sender == sizeTool0_.get())
        curSize_ = 0;
    else if (sender == sizeTool1_.get())
        curSize_ = 1;
    else if (sender == sizeTool2_.get())
        curSize_ = 2;
    setupScrollRadioButtons();
}

void MaskEditorViewController::setupScrollRadioButtons() {
    if (paintTool_) paintTool_->setIsChecked(curTool_ == 1);
    if (clearTool_) clearTool_->setIsChecked(curTool_ == 2);
    if (sizeTool0_) sizeTool0_->setIsChecked(curSize_ == 0);
    if (sizeTool1_) sizeTool1_->setIsChecked(curSize_ == 1);
    if (sizeTool2_) sizeTool2_->setIsChecked(curSize_ == 2);
    // Before the drawing exists only the thumbs update.
    if (!drawingView_) return;
    drawingView_->setBrushColor(curTool_ == 1 ? UIColor::redColor() : UIColor::blackColor());
    // Guards the index into the three-entry brushWidths array.
    if (curSize_ >= 0 && curSize_ < 3) drawingView_->setBrushSize(brushWidths[curSize_]);
}

void MaskEditorViewController::resetPressed(UIBarButtonItem*) {
    // Stays disabled until the drawing view reports a stroke through NotifyAboutChanges.
    if (auto b = resetButton()) b->setEnabled(false);
    if (!drawingView_) return;
    // Redraws from the mask given to SetImages, dropping every stroke painted since.
    drawingView_->setIncrementalImage(maskImage_);
    drawingView_->drawBitmap();
    drawingView_->setNeedsDisplay();
}

void MaskEditorViewController::NotifyAboutChanges() {
    if (auto b = resetButton()) b->setEnabled(true);
}

void MaskEditorViewController::SetDrawingSize(CGSize size) {
    auto sv = scrollView();
    drawingSize_ = size;
    if (sv) sv->setContentSize(size);
    CGRect frame{CGPointZero, size};
    // Builds the views once; later calls only resize them and reload the images.
    if (!innerView_) {
        innerView_ = std::make_shared<UIView>(frame);
        backgroundView_ = std::make_shared<DrawingView>(frame);
        backgroundView_->setInteractive(false);
        drawingView_ = std::make_shared<DrawingView>(frame);
        drawingView_->setDelegate(self());
        // Half opacity lets the background show through the mask.
        drawingView_->setAlpha(0.5);
        if (sv) sv->addSubview(innerView_);
        innerView_->addSubview(backgroundView_);
        // The mask view is a child of the background view, which is a child of innerView_, so all
        // three move and zoom together.
        backgroundView_->addSubview(drawingView_);
    }
    for (const UIViewPtr& v : {innerView_, UIViewPtr(backgroundView_), UIViewPtr(drawingView_)}) {
        v->setUserInteractionEnabled(true);
        v->setFrame(frame);
    }
    drawingView_->setIncrementalImage(maskImage_);
    backgroundView_->setIncrementalImage(backgroundImage_);
    drawingView_->setNeedsDisplay();
    backgroundView_->setNeedsDisplay();
    if (!sv || size.width <= 0 || size.height <= 0) return;
    // The fit scale is the smaller of the width and height ratios, so the whole drawing shows. A
    // 1200 by 1600 mask in a 375 by 519 area gives min(0.3125, 0.324) = 0.3125.
    float s = static_cast<float>(std::min(sv->frame().size.width / size.width, sv->frame().size.height / size.height));
    sv->setMinimumZoomScale(s);
    sv->setMaximumZoomScale(2.0);
    sv->setZoomScale(s);
    centerScrollViewContents();
}

void MaskEditorViewController::centerScrollViewContents() {
    if (!innerView_) return;
    auto sv = scrollView();
    // totalWidth_ stays zero until viewDidAppear, so before then the scroll view's bounds are
    // used.
    if (totalWidth_ <= 0 && sv) {
        totalWidth_ = static_cast<float>(sv->bounds().size.width);
        totalHeight_ = static_cast<float>(sv->bounds().size.height);
    }
    CGRect f = innerView_->frame();
    // Centres the inner view along each axis where it is smaller than the area, otherwise pins it
    // at 0. For example, a 375-wide drawing in a 519-wide area gets x = 72.
    f.origin.x = f.size.width < totalWidth_ ? (totalWidth_ - f.size.width) * 0.5 : 0;
    f.origin.y = f.size.height < totalHeight_ ? (totalHeight_ - f.size.height) * 0.5 : 0;
    innerView_->setFrame(f);
}

void MaskEditorViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    auto sv = scrollView();
    CGRect f = sv ? sv->frame() : CGRectZero;
    totalWidth_ = static_cast<float>(f.size.width);
    totalHeight_ = static_cast<float>(f.size.height);
    initialTop_ = static_cast<float>(f.origin.y);
    initialWidth_ = totalWidth_;
    initialHeight_ = totalHeight_;
    // Maps the status bar orientation to the codes passed to shouldFollowDeviceOrientation; any
    // other orientation keeps the previous value.
    switch (UIApplication::sharedApplication().statusBarOrientation()) {
    case UIInterfaceOrientationPortrait:
    case UIInterfaceOrientationUnknown: initialInterfaceOrientation_ = 1; break;
    case UIInterfaceOrientationLandscapeLeft: initialInterfaceOrientation_ = 3; break;
    case UIInterfaceOrientationLandscapeRight: initialInterfaceOrientation_ = 4; break;
    default: break;
    }
    // Registers only once. The block holds a weak pointer, so a notification arriving after the
    // controller is gone does nothing.
    if (!observing_) {
        observing_ = true;
        UIDevice::currentDevice().beginGeneratingDeviceOrientationNotifications();
        std::weak_ptr<UIViewController> weak = weak_from_this();
        NSNotificationCenter::defaultCenter().addObserver(
            this, UIDeviceOrientationDidChangeNotification, nullptr, [weak](const NSNotification& n) {
                if (auto me = std::static_pointer_cast<MaskEditorViewController>(weak.lock()))
                    me->orientationDidChangeNotificationReceived(n);
            });
    }
    // The process-wide flag limits the tip to the first appearance.
    if (maskEditorTipShown == 0) {
        maskEditorTipShown = 1;
        tipView_ = std::make_shared<TipBubbleView>("", NSLocalizedString("Popup Message", ""));
        tipView_->setDelegate(self());
        tipView_->setHas3DStyle(false);
        tipView_->setPointerSize(0);
        tipView_->setSidePadding(50);
        tipView_->setTopMargin(-150);
        tipView_->setPreferredPointDirection(TipBubblePointDirectionUp);
        tipView_->setBubbleColor(UIColor::yellowColor());
        tipView_->setTextColor(UIColor::blackColor());
        tipView_->setDismissTapAnywhere(true);
        tipView_->autoDismissAnimated(true, 5.0);
        tipView_->presentPointingAtView(sv, view(), true);
    }
}

void MaskEditorViewController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    auto d = delegate();
    if (!d) return;
    // Without a drawing the delegate still gets called, with a null mask and false.
    if (drawingView_)
        d->assignMask(drawingView_->incrementalImage(), drawingView_->wasChanged());
    else
        d->assignMask(nullptr, false);
}

UIViewPtr MaskEditorViewController::viewForZoomingInScrollView(UIScrollView* sv) {
    // The tool strip shares this delegate, but only the drawing scroll view zooms; the strip gets
    // null.
    return sv == scrollView().get() ? innerView_ : nullptr;
}

void MaskEditorViewController::scrollViewDidEndZooming(UIScrollView* sv, UIView*, CGFloat scale) {
    auto drawing = scrollView();
    // Acts only when the drawing was zoomed back out to its fitted minimum scale.
    if (sv != drawing.get() || scale != drawing->minimumZoomScale()) return;
    NSLog("didMoveToParentViewController");
    centerScrollViewContents();
    if (drawingView_) drawingView_->setUserInteractionEnabled(true);
    view()->setUserInteractionEnabled(true);
}

void MaskEditorViewController::fitDrawing() {
    auto sv = scrollView();
    if (!sv || drawingSize_.width <= 0 || drawingSize_.height <= 0) return;
    // Fits against totalWidth_ and totalHeight_, which an orientation change has already swapped,
    // not against the scroll view's frame.
    float s = static_cast<float>(std::min(totalWidth_ / drawingSize_.width, totalHeight_ / drawingSize_.height));
    sv->setMinimumZoomScale(s);
    sv->setMaximumZoomScale(2.0);
    sv->setZoomScale(s);
    centerScrollViewContents();
}

void MaskEditorViewController::orientationDidChangeNotificationReceived(const NSNotification&) {
    long o = UIDevice::currentDevice().orientation();
    if (!shouldFollowDeviceOrientation(o, initialInterfaceOrientation_, isFirstNotification_,
                                       lastInterfaceOrientation_))
        return;
    double angle = 0;
    if (o == UIDeviceOrientationLandscapeRight || o == UIDeviceOrientationLandscapeLeft) {
        angle = o == UIDeviceOrientationLandscapeRight ? -M_PI / 2 : M_PI / 2;
        // On a quarter turn the area's width and height swap, so the later fit uses the turned
        // size.
        totalWidth_ = initialHeight_;
        totalHeight_ = initialWidth_;
    } else {
        angle = o == UIDeviceOrientationPortraitUpsideDown ? M_PI : 0;
        totalWidth_ = initialWidth_;
        totalHeight_ = initialHeight_;
    }
    auto sv = scrollView();
    if (!sv) return;
    sv->setTransform(CGAffineTransformIdentity);
    auto me = self();
    CGRect place = CGRectMake(0, initialTop_, initialWidth_, initialHeight_);
    UIView::animateWithDuration(
        0.2, 0, UIViewAnimationOptionBeginFromCurrentState,
        [me, sv, angle, place] {
            sv->setTransform(turnBy(angle));
            // The frame is set under the new turn, so the turned view fills its original
            // rectangle; with a quarter turn its bounds become height by width.
            sv->setFrame(place);
            NSLog("center = (%f, %f)", sv->center().x, sv->center().y);
        },
        [me](bool finished) {
            // Refits only if the turn animation completed.
            if (finished) me->fitDrawing();
        });
}
