// SPDX-License-Identifier: GPL-3.0-or-later
// Modal and popover presentation. A full-screen presentation slides up over the
// presenter and takes its place in the window; a popover (on a pad, or asked
// for by the older popover controller) stands by its source rectangle above a
// clear backdrop that dismisses it when tapped; a semi-modal sheet slides up
// over the lower part of the window above a dimmed backdrop that closes it too.
#include "platform/ui/semi_modal.h"
#include "platform/ui/view_controller.h"

#include "platform/foundation/log.h"
#include "platform/ui/device.h"
#include "platform/ui/gestures.h"
#include "platform/ui/window.h"

#include <algorithm>

namespace {

constexpr CFTimeInterval kSlideDuration = 0.3;
constexpr CFTimeInterval kFadeDuration = 0.2;
constexpr CGFloat kArrowGap = 8;

enum class Kind { FullScreen, Over, Sheet, Popover, SemiModal };

}   // namespace

class PresentationManager {
public:
    static Kind kindFor(UIViewController& c, bool forcePopover) {
        bool pad = UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiomPad;
        switch (c.style_) {
        case UIModalPresentationOverFullScreen: return Kind::Over;
        case UIModalPresentationCustom: return Kind::SemiModal;
        case UIModalPresentationPopover:
            // A phone shows a popover full screen, as the platform adapts it.
            return pad || forcePopover ? Kind::Popover : Kind::FullScreen;
        case UIModalPresentationFormSheet:
        case UIModalPresentationPageSheet: return pad ? Kind::Sheet : Kind::FullScreen;
        default: return Kind::FullScreen;
        }
    }

    static CGRect popoverFrame(UIViewController& c, UIWindow& window) {
        CGSize size = c.preferredContentSize_;
        if (size.width <= 0 || size.height <= 0) size = {320, 480};
        CGRect wb = window.bounds();
        size.width = std::min(size.width, wb.size.width - 2 * kArrowGap);
        size.height = std::min(size.height, wb.size.height - 2 * kArrowGap);
        CGRect anchor = CGRectMake(wb.size.width / 2, wb.size.height / 2, 0, 0);
        unsigned long arrows = UIPopoverArrowDirectionAny;
        if (c.popover_) {
            arrows = c.popover_->permittedArrowDirections();
            if (UIView* source = c.popover_->sourceView())
                anchor = source->convertRectToView(c.popover_->sourceRect(), &window);
        }
        CGFloat midX = CGRectGetMidX(anchor), midY = CGRectGetMidY(anchor);
        CGFloat x = midX - size.width / 2, y;
        CGFloat below = wb.size.height - CGRectGetMaxY(anchor), above = CGRectGetMinY(anchor);
        // An arrow pointing down stands above the anchor; one pointing up below it.
        bool up = (arrows & UIPopoverArrowDirectionUp) != 0, down = (arrows & UIPopoverArrowDirectionDown) != 0;
        if (down && (!up || above >= below))
            y = CGRectGetMinY(anchor) - kArrowGap - size.height;
        else if (up)
            y = CGRectGetMaxY(anchor) + kArrowGap;
        else
            y = midY - size.height / 2;
        if ((arrows & (UIPopoverArrowDirectionLeft | UIPopoverArrowDirectionRight)) && !up && !down) {
            bool right = CGRectGetMinX(anchor) >= wb.size.width - CGRectGetMaxX(anchor);
            x = right ? CGRectGetMinX(anchor) - kArrowGap - size.width : CGRectGetMaxX(anchor) + kArrowGap;
        }
        x = std::clamp(x, kArrowGap, wb.size.width - kArrowGap - size.width);
        y = std::clamp(y, kArrowGap, wb.size.height - kArrowGap - size.height);
        return CGRectMake(x, y, size.width, size.height);
    }

    // Full width at the foot of the window, as high as the controller asks
    // (its preferred height, else its view's).
    static CGRect semiModalFrame(UIViewController& c, UIWindow& window) {
        CGRect wb = window.bounds();
        CGFloat h = c.preferredContentSize_.height;
        if (h <= 0) h = c.view()->frame().size.height;
        if (h <= 0 || h > wb.size.height) h = wb.size.height / 3;
        return CGRectMake(0, wb.size.height - h, wb.size.width, h);
    }

    // The controller at the root of the presenter's containers, when it can
    // present: it presents nothing yet and its view is in a window.
    static UIViewController* presentingHost(UIViewController& from, const UIViewController& controller) {
        UIViewController* host = &from;
        while (host->parent_) host = host->parent_;
        if (host->presented_) {
            NSLog("Warning: Attempt to present %@ on %@ which is already presenting %@", controller.description(),
                  host->description(), host->presented_->description());
            return nullptr;
        }
        if (!host->isViewLoaded() || !host->view()->window()) {
            NSLog("Warning: Attempt to present %@ on %@ whose view is not in the window hierarchy!",
                  controller.description(), host->description());
            return nullptr;
        }
        return host;
    }

    // What goes into the window: the controller's own view full screen, else
    // a backdrop over the window holding it at its frame.
    static UIViewPtr presentationContainer(const UIViewControllerPtr& controller, Kind kind, UIWindow& window) {
        CGRect wb = window.bounds();
        const UIViewPtr& content = controller->view();
        if (kind == Kind::FullScreen || kind == Kind::Over) {
            content->setFrame(wb);
            return content;
        }
        // A clear backdrop over the window that takes the taps outside.
        auto container = std::make_shared<UIView>(wb);
        container->setBackgroundColor(kind == Kind::Popover ? UIColor(0, 0, 0, 0.05) : UIColor(0, 0, 0, 0.4));
        CGRect frame = kind == Kind::Popover ? popoverFrame(*controller, window)
                       : kind == Kind::SemiModal
                           ? semiModalFrame(*controller, window)
                           : CGRectMake((wb.size.width - 540) / 2, (wb.size.height - 620) / 2, 540, 620);
        if (kind == Kind::Sheet && controller->preferredContentSize_.width > 0) {
            CGSize s = controller->preferredContentSize_;
            frame = CGRectMake((wb.size.width - s.width) / 2, (wb.size.height - s.height) / 2, s.width, s.height);
        }
        content->setFrame(frame);
        content->layer().setCornerRadius(kind == Kind::Popover ? 12 : kind == Kind::SemiModal ? 0 : 8);
        content->setClipsToBounds(true);
        container->addSubview(content);
        if (kind == Kind::Popover || kind == Kind::SemiModal)
            container->addGestureRecognizer(tapBesideDismisses(controller));
        return container;
    }

    static std::shared_ptr<UITapGestureRecognizer> tapBesideDismisses(const UIViewControllerPtr& controller) {
        std::weak_ptr<UIViewController> weak = controller;
        return std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer& r) {
            auto c = weak.lock();
            if (!c || !r.view() || !c->presenting_) return;
            // Only a tap beside the popover or the sheet dismisses it.
            CGPoint p = r.locationInView(c->view().get());
            if (!c->view()->pointInside(p, nullptr)) c->dismissViewControllerAnimated(true);
        });
    }

    // Full screen and over full screen slide up; the semi-modal sheet slides
    // up as its backdrop fades in; the rest fade in.
    static void animateIn(Kind kind, const UIViewPtr& content, const UIViewPtr& container, CGRect wb,
                          const std::function<void(bool)>& finish) {
        if (kind == Kind::FullScreen || kind == Kind::Over) {
            UIView::performWithoutAnimation([&] { content->setFrame(CGRectOffset(wb, 0, wb.size.height)); });
            UIView::animateWithDuration(
                kSlideDuration, 0, UIViewAnimationOptionCurveEaseOut, [&] { content->setFrame(wb); }, finish);
        } else if (kind == Kind::SemiModal) {
            CGRect frame = content->frame();
            UIView::performWithoutAnimation([&] {
                container->setAlpha(0);
                content->setFrame(CGRectOffset(frame, 0, frame.size.height));
            });
            UIView::animateWithDuration(
                kSlideDuration, 0, UIViewAnimationOptionCurveEaseOut,
                [&] {
                    container->setAlpha(1);
                    content->setFrame(frame);
                },
                finish);
        } else {
            UIView::performWithoutAnimation([&] { container->setAlpha(0); });
            UIView::animateWithDuration(
                kFadeDuration, 0, 0, [&] { container->setAlpha(1); }, finish);
        }
    }

    static void present(UIViewController& from, const UIViewControllerPtr& controller, bool animated,
                        std::function<void()> completion, bool forcePopover) {
        if (!controller) return;
        UIViewController* host = presentingHost(from, *controller);
        if (!host) return;
        UIWindow* window = host->view()->window();
        if (controller->presenting_) return;
        auto keepHost = host->shared_from_this();
        host->presented_ = controller;
        controller->presenting_ = host;
        Kind kind = kindFor(*controller, forcePopover);
        CGRect wb = window->bounds();
        UIViewPtr container = presentationContainer(controller, kind, *window);
        controller->presentationView_ = container;

        bool coversPresenter = kind == Kind::FullScreen;
        controller->beginAppearanceTransition(true, animated);
        if (coversPresenter) host->beginAppearanceTransition(false, animated);
        window->addSubview(container);

        auto finish = [keepHost, controller, coversPresenter, completion](bool) {
            // Dismissed before it was fully up (a tap during the slide): the
            // presenter stays in the window and the dismissal ends the transitions.
            bool leaving = controller->presenting_ != keepHost.get() ||
                           controller->appearance_ == UIViewController::Appearance::Disappearing;
            if (!leaving) {
                if (coversPresenter && keepHost->isViewLoaded() && keepHost->view()->superview()) {
                    keepHost->view()->removeFromSuperview();
                    keepHost->presenterViewRemoved_ = true;
                }
                controller->endAppearanceTransition();
                if (coversPresenter) keepHost->endAppearanceTransition();
            }
            if (completion) completion();
        };
        if (!animated) {
            MainRunLoop::shared().post([finish] { finish(true); });
            return;
        }
        animateIn(kind, controller->view(), container, wb, finish);
    }

    static void dismiss(UIViewController& target, bool animated, std::function<void()> completion) {
        // The controller itself, or the nearest container, that presents or is presented.
        UIViewController* host = &target;
        while (host->parent_ && !host->presented_ && !host->presenting_) host = host->parent_;
        if (!host->presented_) {
            if (!host->presenting_) {
                if (completion) MainRunLoop::shared().post(completion);
                return;
            }
            host = host->presenting_;
        }
        auto keepHost = host->shared_from_this();
        UIViewControllerPtr controller = host->presented_;
        // Whatever stands above goes at once.
        if (controller->presented_) dismissNow(*controller);
        UIWindow* window = controller->presentationView_ ? controller->presentationView_->window() : nullptr;
        // A presenter still on its way out was covered by a presentation not yet fully up.
        bool restores = controller->presenting_ && (host->presenterViewRemoved_ ||
                                                    host->appearance_ == UIViewController::Appearance::Disappearing);
        if (restores && window) {
            host->beginAppearanceTransition(true, animated);
            if (host->presenterViewRemoved_) restorePresenterView(*host, *window);
        }
        controller->beginAppearanceTransition(false, animated);
        auto finish = [keepHost, controller, restores, completion](bool) {
            if (controller->presentationView_) controller->presentationView_->removeFromSuperview();
            if (controller->presentationView_ != controller->view() && controller->isViewLoaded())
                controller->view()->removeFromSuperview();
            controller->presentationView_.reset();
            controller->endAppearanceTransition();
            if (restores) keepHost->endAppearanceTransition();
            controller->presenting_ = nullptr;
            if (keepHost->presented_ == controller) keepHost->presented_.reset();
            if (completion) completion();
        };
        UIViewPtr container = controller->presentationView_;
        if (!animated || !container) {
            MainRunLoop::shared().post([finish] { finish(true); });
            return;
        }
        if (container == controller->view()) {
            CGRect f = container->frame();
            CGFloat h = window ? window->bounds().size.height : f.size.height;
            UIView::animateWithDuration(
                kSlideDuration, 0, UIViewAnimationOptionCurveEaseIn,
                [&] { container->setFrame(CGRectOffset(f, 0, h)); }, finish);
        } else if (controller->style_ == UIModalPresentationCustom) {
            CGRect f = controller->view()->frame();
            UIView::animateWithDuration(
                kSlideDuration, 0, UIViewAnimationOptionCurveEaseIn,
                [&] {
                    container->setAlpha(0);
                    controller->view()->setFrame(CGRectOffset(f, 0, f.size.height));
                },
                finish);
        } else {
            UIView::animateWithDuration(
                kFadeDuration, 0, 0, [&] { container->setAlpha(0); }, finish);
        }
    }

    // The presenter's view goes back where it was: into the container of its
    // own presentation when it is shown in one, else at the foot of the window.
    static void restorePresenterView(UIViewController& host, UIWindow& window) {
        const UIViewPtr& own = host.presentationView_;
        if (own && own != host.view()) {
            own->addSubview(host.view());
        } else {
            host.view()->setFrame(window.bounds());
            window.insertSubviewAtIndex(host.view(), 0);
        }
        host.presenterViewRemoved_ = false;
    }

    static bool escape(UIWindow& window) {
        UIViewController* top = window.rootViewController().get();
        while (top && top->presented_) top = top->presented_.get();
        if (!top) return false;
        auto keep = top->shared_from_this();
        // Nothing presented: the root alone may have a way back (a pushed screen).
        if (!top->presenting_) return top->accessibilityPerformEscape();
        // The topmost already on its way out.
        if (top->appearance_ == UIViewController::Appearance::Disappearing) return false;
        if (top->accessibilityPerformEscape()) return true;
        // The popover and the semi-modal sheet close as a tap on their backdrop closes them.
        bool besideCloses = top->presentationView_ && top->presentationView_ != top->view_ &&
                            (top->style_ == UIModalPresentationPopover || top->style_ == UIModalPresentationCustom);
        if (!besideCloses) return false;
        top->dismissViewControllerAnimated(true);
        return true;
    }

    static void dismissNow(UIViewController& host) {
        UIViewControllerPtr c = host.presented_;
        if (!c) return;
        if (c->presented_) dismissNow(*c);
        if (host.presenterViewRemoved_ && c->presentationView_ && c->presentationView_->window())
            restorePresenterView(host, *c->presentationView_->window());
        if (c->presentationView_) c->presentationView_->removeFromSuperview();
        c->presentationView_.reset();
        c->presenting_ = nullptr;
        host.presented_.reset();
    }
};

void UIViewController::presentViewController(const UIViewControllerPtr& controller, bool animated,
                                             std::function<void()> completion) {
    PresentationManager::present(*this, controller, animated, std::move(completion), false);
}

void UIViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    PresentationManager::dismiss(*this, animated, std::move(completion));
}

bool performEscapeInWindow(UIWindow& window) { return PresentationManager::escape(window); }

void UIPopoverController::presentPopoverFromRect(CGRect rect, const UIViewPtr& inView, unsigned long arrows,
                                                 bool animated) {
    if (!content_ || !inView) return;
    UIViewController* from = controllerOwningView(inView.get());
    if (!from) return;
    content_->setModalPresentationStyle(UIModalPresentationPopover);
    auto* p = content_->popoverPresentationController();
    p->setSourceView(inView);
    p->setSourceRect(rect);
    p->setPermittedArrowDirections(arrows);
    PresentationManager::present(*from, content_, animated, {}, true);
}

void UIPopoverController::dismissPopoverAnimated(bool animated) {
    // The popover goes with whatever its content presents, so the dismissal is
    // asked of the presenter: asked of the content it would close only what the
    // content presents.
    if (!content_) return;
    if (UIViewController* presenter = content_->presentingViewController())
        presenter->dismissViewControllerAnimated(animated);
}

void presentSemiModalViewController(UIViewController& presenter, const UIViewControllerPtr& controller, bool animated) {
    if (!controller) return;
    controller->setModalPresentationStyle(UIModalPresentationCustom);
    presenter.presentViewController(controller, animated);
}

void dismissSemiModalView(UIViewController& controller, bool animated) {
    UIViewController* presenter = controller.presentingViewController();
    if (presenter && controller.modalPresentationStyle() == UIModalPresentationCustom) {
        presenter->dismissViewControllerAnimated(animated);
        return;
    }
    const UIViewControllerPtr& shown = controller.presentedViewController();
    if (shown && shown->modalPresentationStyle() == UIModalPresentationCustom)
        controller.dismissViewControllerAnimated(animated);
}
