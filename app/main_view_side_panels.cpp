// SPDX-License-Identifier: GPL-3.0-or-later
// The panel container's side panels: the left panel with the previous result,
// the preview panel docked in the bottom-right corner, their drags and moves,
// and the reduced preview image.
#include "app/main_view_controller.h"

#include "engine/effect_params.h"
#include "platform/foundation/log.h"
#include "platform/graphics/image_drawing.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr CFTimeInterval kMoveDuration = 0.25;
// Scale of the panel that lies behind the one in front.
constexpr float kBehind = 0.95f;

CGAffineTransform scaleBy(float s) { return CGAffineTransformMakeScale(s, s); }

// An independent copy of the bitmap with the same scale and orientation.
UIImagePtr copyKeepingScale(const UIImagePtr& image) {
    const CGImage& bitmap = *image->CGImage();
    CGImageRef copy = CGImage::createCopy(bitmap.width(), bitmap.height(), bitmap.bytesPerPixel(), bitmap.colorSpace(),
                                          bitmap.alphaInfo(), bitmap.data(), bitmap.bytesPerRow());
    return UIImage::imageWithCGImage(copy, image->scale(), image->imageOrientation());
}
}   // namespace

void MainViewController::computePreviewGeometry() {
    difCenter = _leftLimit - _totalWidth / 2;
    difCenterY = _totalHeight / 2 - (_centerBottom - _rightHeight / 2);
    // A preview without width or height fills nothing.
    SCALE_Preview =
        _rightWidth > 0 && _rightHeight > 0 ? std::min(_totalWidth / _rightWidth, _centerBottom / _rightHeight) : 1;
}

UIImagePtr MainViewController::MakePreviewImage(const UIImagePtr& image, const std::string&) {
    if (!image || !image->CGImage()) return nullptr;
    // The box's longer side is the fraction of the longer initial side. For example, 375×554 at
    // 0.5 gives 277. A 3000×4000 photo then gets a box of 207×277.
    float f = previewSizeFraction;
    int side = std::max(static_cast<int>(initialWidth * f), static_cast<int>(initialHeight * f));
    float w = static_cast<float>(image->size().width), h = static_cast<float>(image->size().height);
    int boxW, boxH;
    if (h >= w) {
        boxW = static_cast<int>(side * (w / h));
        boxH = side;
    } else {
        boxW = side;
        boxH = static_cast<int>(side * (h / w));
    }
    // An image that already fits is copied at scale factor 1. A larger one is drawn to fit twice
    // the box, here 414×554, with the scale factors at 1.5.
    if (w <= boxW && h <= boxH) {
        previewScaleF_ = previewScale = 1.0f;
        return copyKeepingScale(image);
    }
    previewScaleF_ = previewScale = 1.5f;
    return UIImageDrawing::imageWithImageScaledToFitToSize(image, CGSizeMake(2.0 * boxW, 2.0 * boxH));
}

void MainViewController::setPreviewImage(const UIImagePtr& image) {
    previewImage_.reset();
    // An image of scale 1 goes through setScale with 2. A null image clears the preview and leaves
    // the panel as it was.
    if (image) previewImage_ = image->scale() == 1.0 ? UIImageDrawing::setScale(image, 2.0f) : image;
    auto right = rightViewController();
    if (!right || !previewImage_) return;
    CGSize s = previewImage_->size();
    // Only a change of size moves the docked panel. The transform is cleared before setFrame
    // because a scaled view's frame is only its bounding box.
    if (static_cast<float>(s.width) != _rightWidth || static_cast<float>(s.height) != _rightHeight) {
        _rightWidth = static_cast<float>(s.width);
        _rightHeight = static_cast<float>(s.height);
        right->view()->setTransform(CGAffineTransformIdentity);
        right->view()->setFrame(
            CGRectMake(_totalWidth - _rightWidth, _centerBottom - _rightHeight, _rightWidth, _rightHeight));
        _leftLimit = _totalWidth - _rightWidth / 2;
        computePreviewGeometry();
    }
    right->setImage(nullptr);
    right->setImage(previewImage_);
}

// Without a left image there is no panel. The panel is created once and reused while it lives. It
// fills the container at 0.95 so it seems to lie behind the centre.
UIViewPtr MainViewController::getLeftView() {
    if (!leftImage_) {
        NSLog("No a left image");
        return nullptr;
    }
    auto left = leftViewController();
    if (!left) {
        left = makePanel("LeftView", 2);
        if (!left) return nullptr;
        leftViewController_ = left;
        UIView& v = *left->view();
        v.setFrame(CGRectMake(0, 0, _totalWidth, _totalHeight));
        left->setImage(nullptr);
        left->setImage(leftImage_);
        NSLog("view.frame.size.width=%f view.bounds.size=%f", v.frame().size.width, v.bounds().size.width);
        v.setTransform(CGAffineTransformScale(v.transform(), kBehind, kBehind));
        setupGestures(left->view());
    }
    showingLeftPanel_ = true;
    return left->view();
}

// The preview is created just beyond the right edge, with its bottom 10 points below the centre
// image's bottom, at most the container's height. Docking later slides it in to x = _totalWidth −
// _rightWidth.
UIViewPtr MainViewController::getRightView() {
    if (!previewImage_) {
        NSLog("No a preview image");
        return nullptr;
    }
    auto right = rightViewController();
    if (!right) {
        right = makePanel("RightView", 3);
        if (!right) return nullptr;
        rightViewController_ = right;
        CGSize s = previewImage_->size();
        _rightWidth = static_cast<float>(s.width);
        _rightHeight = static_cast<float>(s.height);
        _centerBottom = _totalHeight;
        if (auto center = centerViewController(); center && center->imageView()) {
            CGRect f = center->imageView()->frame();
            _centerBottom = std::min(static_cast<float>(f.origin.y + f.size.height + 10), _totalHeight);
        }
        UIView& v = *right->view();
        v.setTransform(CGAffineTransformIdentity);
        v.setFrame(CGRectMake(_totalWidth, _centerBottom - _rightHeight, _rightWidth, _rightHeight));
        _leftLimit = static_cast<float>(view()->frame().size.width) - _rightWidth / 2;
        computePreviewGeometry();
        right->setImage(nullptr);
        right->setImage(previewImage_);
        setupGestures(right->view());
    }
    showingRightPanel_ = true;
    return right->view();
}

void MainViewController::dragPreview(UIPanGestureRecognizer&, float t, float vx) {
    auto right = rightViewController();
    if (!right) return;
    UIView& preview = *right->view();
    float W = static_cast<float>(view()->frame().size.width);
    // Keeps the move committed while the preview's middle is still within the view's width.
    _showPanel = std::fabs(static_cast<float>(preview.center().x)) < W;
    float x = static_cast<float>(preview.center().x) + t;
    _showPreview = false;
    float dy = 0;
    // Past the docked position, r grows from 0 at the dock to 1 at the container's middle. The
    // scale goes from 1 to SCALE_Preview and the height from the docked middle to the container's
    // middle. More than halfway means accept on release; beyond the middle, x is clamped there.
    if (_leftLimit > x) {
        if (difCenter <= 0) {
            NSLog("ERROR! difCenter<0!!!");
            // A non-positive difCenter would make r infinite or negative, so it becomes 1.
            difCenter = 1;
        }
        float r = (_leftLimit - x) / difCenter;
        if (r > 1) {
            x = _totalWidth / 2;
            r = 1;
            _showPreview = true;
        } else if (r > 0.5f) {
            _showPreview = true;
        }
        preview.setTransform(scaleBy(SCALE_Preview * r + (1 - r)));
        dy = r * difCenterY;
    }
    preview.setCenter(CGPointMake(x, _totalHeight / 2 - difCenterY + dy));
    // k is how far the preview has slid in from off-screen: 0 with its middle at W + _rightWidth/2
    // and 1 when docked. The centre's scale follows it from 1 down to 0.95. Past the dock, k > 1
    // shrinks the centre further.
    float k = (W + _rightWidth / 2 - x) / _rightWidth;
    if (auto center = centerViewController(); center && k > 0)
        center->view()->setTransform(scaleBy(kBehind * k + (1 - k)));
    if (vx < -150 && state_ == STATE_PREVIEW) _showPreview = true;
}

void MainViewController::dragLeft(UIView& moved, float t) {
    _showPreview = false;
    CGPoint c = moved.center();
    c.x += t;
    // Without a preview, the dragged view cannot pass left of the middle, and reaching it cancels
    // the move.
    if (!rightViewController() && c.x < _totalWidth / 2.0) {
        NSLog("reset center");
        _showPanel = false;
        c.x = _totalWidth / 2.0;
    }
    moved.setCenter(c);
    // r is the share of the width still covered by the moved view, so the left panel grows from
    // 0.95 toward 1 as it is uncovered. For example, an origin of 187.5 out of 375 gives r = 0.5
    // and a scale of 0.975.
    float r = (_totalWidth - static_cast<float>(moved.frame().origin.x)) / _totalWidth;
    if (auto left = leftViewController(); left && r > 0) left->view()->setTransform(scaleBy(kBehind * r + (1 - r)));
}

void MainViewController::movePanelRight() {
    NSLog("movePanelRight");
    // Without a left image no panel comes, yet the centre still slides off and the state still
    // becomes STATE_LEFT.
    UIViewPtr leftView = getLeftView();
    if (leftView) view()->sendSubviewToBack(leftView.get());
    auto me = self();
    UIView::animateWithDuration(
        kMoveDuration, 0, UIViewAnimationOptionBeginFromCurrentState,
        [me] {
            if (auto c = me->centerViewController())
                c->view()->setFrame(CGRectMake(me->_totalWidth, 0, me->_totalWidth, me->_totalHeight));
            if (auto l = me->leftViewController()) l->view()->setTransform(CGAffineTransformIdentity);
        },
        [me](bool finished) {
            if (!finished) return;
            me->state_ = STATE_LEFT;
            if (auto d = me->delegate()) {
                NSLog("movePanelRight will call was change");
                d->mainViewWasChanged(me.get(), STATE_LEFT);
            }
        });
}

void MainViewController::movePanelLeft() { movePanelLeftNoCenter(false); }

void MainViewController::movePanelLeftNoCenter(bool keepCenter) {
    NSLog("movePanelLeft, _rightHeight=%f", _rightHeight);
    // Creates the preview off-screen when none exists. The centre goes to the back so the docked
    // preview draws above it.
    getRightView();
    if (auto c = centerViewController()) view()->sendSubviewToBack(c->view().get());
    auto me = self();
    UIView::animateWithDuration(
        kMoveDuration, 0, UIViewAnimationOptionBeginFromCurrentState,
        [me, keepCenter] {
            if (auto r = me->rightViewController()) {
                r->view()->setTransform(CGAffineTransformIdentity);
                r->view()->setFrame(CGRectMake(me->_totalWidth - me->_rightWidth, me->_centerBottom - me->_rightHeight,
                                               me->_rightWidth, me->_rightHeight));
            }
            // keepCenter leaves the centre's transform as it is.
            if (auto c = me->centerViewController(); c && !keepCenter) c->view()->setTransform(scaleBy(kBehind));
        },
        [me](bool finished) {
            if (!finished) return;
            me->state_ = STATE_PREVIEW;
            if (auto d = me->delegate()) {
                NSLog("movePanelLeft will call was change");
                d->mainViewWasChanged(me.get(), STATE_PREVIEW);
            }
        });
}

void MainViewController::movePanelPreview() {
    NSLog("movePanelPreview");
    auto me = self();
    UIView::animateWithDuration(
        kMoveDuration, 0, UIViewAnimationOptionBeginFromCurrentState,
        [me] {
            if (auto r = me->rightViewController()) {
                r->view()->setCenter(CGPointMake(me->_totalWidth / 2.0, me->_totalHeight / 2.0));
                r->view()->setTransform(scaleBy(me->SCALE_Preview));
            }
            // The centre shrinks by difCenter over the preview width. For example, 97.5/180 gives
            // a scale of about 0.97.
            float c = me->_rightWidth > 0 ? me->difCenter / me->_rightWidth : 0;
            if (auto center = me->centerViewController(); center && c > 0)
                center->view()->setTransform(scaleBy(kBehind * c + (1 - c)));
        },
        [me](bool finished) {
            if (!finished) return;
            NSLog("movePanelPreview FINISH showLeft=%d showRight=%d", me->showingLeftPanel_, me->showingRightPanel_);
            // showCenterView reports STATE_CENTER through resetMainView before tap 3 is reported,
            // and the preview image is cleared last.
            me->showCenterView();
            if (auto d = me->delegate()) d->mainViewWasTap(me.get(), 3);
            me->previewImage_.reset();
        });
}

void MainViewController::removePreviewFromLeft() {
    NSLog("removePreview from Left");
    auto me = self();
    UIView::animateWithDuration(
        kMoveDuration, 0, UIViewAnimationOptionBeginFromCurrentState,
        [me] {
            auto r = me->rightViewController();
            if (!r) return;
            r->view()->setTransform(CGAffineTransformIdentity);
            r->view()->setFrame(
                CGRectMake(me->_totalWidth, me->_centerBottom - me->_rightHeight, me->_rightWidth, me->_rightHeight));
            if (auto c = me->centerViewController()) c->view()->setTransform(CGAffineTransformIdentity);
        },
        [me](bool finished) {
            if (!finished) return;
            // The state goes back to STATE_LEFT without telling the delegate.
            me->state_ = STATE_LEFT;
            if (auto l = me->leftViewController()) me->view()->sendSubviewToBack(l->view().get());
            me->dropPanel(me->rightViewController_);
            me->showingRightPanel_ = false;
            me->previewImage_.reset();
        });
}

// Also drops both side panels and reports STATE_CENTER through resetMainView.
void MainViewController::showCenterView() {
    NSLog("ShowCenterView without animation");
    if (auto c = centerViewController()) {
        c->view()->setTransform(CGAffineTransformIdentity);
        c->view()->setFrame(CGRectMake(0, 0, _totalWidth, _totalHeight));
        c->centerScrollViewContents();
    }
    NSLog("showCenterView will call resetMainView");
    resetMainView();
}

void MainViewController::ShowPreview() {
    // From STATE_LEFT the centre and left images swap, so the earlier result becomes the centre
    // before the preview docks.
    if (state_ == STATE_LEFT) {
        NSLog("State is left");
        UIImagePtr former = centerImage_;
        setCenterImage(leftImage_);
        leftImage_ = former;
        showCenterView();
        dropPanel(leftViewController_);
        showingLeftPanel_ = false;
    }
    movePanelLeft();
}

// STATE_PREVIEW recomputes the dock from the turned sizes and docks again. STATE_LEFT slides the
// centre off the new right edge. STATE_CENTER needs nothing more than the frame set in the turn's
// completion.
void MainViewController::relayoutAfterTurn() {
    if (state_ == STATE_PREVIEW) {
        auto center = centerViewController();
        if (center && center->imageView()) {
            CGRect f = center->imageView()->frame();
            _centerBottom = std::min(static_cast<float>(f.origin.y + f.size.height + 10), _totalHeight);
        }
        if (previewImage_) {
            _rightWidth = static_cast<float>(previewImage_->size().width);
            _rightHeight = static_cast<float>(previewImage_->size().height);
        }
        _leftLimit = _totalWidth - _rightWidth / 2;
        computePreviewGeometry();
        movePanelLeftNoCenter(false);
        if (auto r = rightViewController()) {
            r->setImage(nullptr);
            r->setImage(previewImage_);
            r->centerScrollViewContents();
        }
    } else if (state_ == STATE_LEFT) {
        movePanelRight();
        if (auto l = leftViewController()) {
            l->setImage(nullptr);
            l->setImage(leftImage_);
            l->centerScrollViewContents();
        }
    }
}
