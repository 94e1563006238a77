// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/activity_view_controller.h"

#include "platform/foundation/exception.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/ui/button.h"
#include "platform/ui/desktop_activities.h"
#include "platform/ui/device.h"
#include "platform/ui/gestures.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"

UIActivityViewController::UIActivityViewController(std::vector<UIActivityItem> activityItems,
                                                   std::vector<UIActivityPtr> applicationActivities)
    : items_(std::move(activityItems)), applicationActivities_(std::move(applicationActivities)) {
    // A missing item is refused as the platform's arrays refuse one.
    for (size_t i = 0; i < items_.size(); ++i) {
        // Only image items are checked. A null image at position i throws
        // NSInvalidArgumentException naming i, so the controller is never built holding one.
        const auto* image = std::get_if<UIImagePtr>(&items_[i]);
        if (image && !*image)
            throw NSException(
                NSInvalidArgumentException,
                stringWithFormat("attempt to insert nil object from objects[%lu]", static_cast<unsigned long>(i)));
    }
    // Pads present the sheet as a popover; every other idiom covers the screen, which loadView
    // dims.
    bool pad = UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiomPad;
    setModalPresentationStyle(pad ? UIModalPresentationPopover : UIModalPresentationOverFullScreen);
}

std::vector<UIActivityPtr> UIActivityViewController::_availableActivitiesForItems(
    const std::vector<UIActivityItem>& items) {
    // System activities come first, then the application's in their given order. Null entries and
    // activities that cannot act on the items are dropped.
    std::vector<UIActivityPtr> list = systemActivitiesForItems(items);
    for (const UIActivityPtr& a : applicationActivities_)
        if (a && a->canPerformWithActivityItems(items)) list.push_back(a);
    return list;
}

void UIActivityViewController::selectActivity(size_t index) {
    // picked_ makes the first of a row tap, cancel or disappearance the only one that counts.
    // Later taps and out-of-range indexes do nothing.
    if (picked_ || index >= shown_.size()) return;
    picked_ = true;
    UIActivityPtr activity = shown_[index];
    // keep holds the controller alive until the dismissal completes and, through the finish
    // handler, until the activity reports back, even after the presenter lets go.
    auto keep = std::static_pointer_cast<UIActivityViewController>(shared_from_this());
    dismissViewControllerAnimated(true, [keep, activity] {
        // The finish handler is set before performActivity, so an activity that finishes inside
        // that call still reaches the completion handler.
        activity->setFinishHandler([keep, activity](bool completed) {
            if (keep->completion_) keep->completion_(activity->activityType(), completed);
        });
        activity->prepareWithActivityItems(keep->items_);
        activity->performActivity();
    });
}

void UIActivityViewController::cancel() {
    if (picked_) return;
    picked_ = true;
    auto keep = std::static_pointer_cast<UIActivityViewController>(shared_from_this());
    dismissViewControllerAnimated(true, [keep] {
        // A nullopt type with false tells the handler the sheet was cancelled.
        if (keep->completion_) keep->completion_(std::nullopt, false);
    });
}

void UIActivityViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    // After a row or Cancel was chosen, picked_ is already set, so the completion handler is not
    // called a second time here.
    if (picked_) return;
    // Gone without a row tapped: a popover closed from beside it.
    picked_ = true;
    if (completion_) completion_(std::nullopt, false);
}

void UIActivityViewController::loadView() {
    // shown_ is fixed here, so the indexes captured by the rows below match selectActivity's
    // lookups. Before loadView it is empty, and selectActivity ignores every index.
    shown_ = _availableActivitiesForItems(items_);
    CGRect screen = UIScreen::mainScreen().bounds();
    bool inPopover = modalPresentationStyle() == UIModalPresentationPopover;
    const CGFloat rowHeight = 48, gap = 8;
    // Popover rows are 320 wide; full-screen rows span the screen less an 8-point gap on each
    // side.
    const CGFloat width = inPopover ? 320 : screen.size.width - 2 * gap;
    auto root = std::make_shared<UIView>(screen);
    root->setBackgroundColor(inPopover ? UIColor::whiteColor() : UIColor(0, 0, 0, 0.4));

    auto list = std::make_shared<UIView>();
    list->setBackgroundColor(UIColor(0.97, 0.97, 0.97, 1));
    list->layer().setCornerRadius(13);
    list->setClipsToBounds(true);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Every row after the first gets a half-point hairline along its top edge, drawn over the
    // button.
    auto addRow = [&](UIView& box, CGFloat y, const std::string& title, std::function<void()> tap, bool bold) {
        auto button = UIButton::buttonWithType(UIButtonTypeSystem);
        button->setFrame(CGRectMake(0, y, width, rowHeight));
        button->setTitle(title, UIControlStateNormal);
        if (bold) button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(17));
        button->addAction([tap](UIControl*) { tap(); }, UIControlEventTouchUpInside);
        box.addSubview(button);
        if (y > 0) {
            auto line = std::make_shared<UIView>(CGRectMake(0, y, width, 0.5));
            line->setBackgroundColor(UIColor::lightGrayColor());
            box.addSubview(line);
        }
    };
    for (size_t i = 0; i < shown_.size(); ++i) {
        addRow(
            *list, static_cast<CGFloat>(i) * rowHeight, shown_[i]->activityTitle(),
            [weak, i] {
                if (auto self = std::static_pointer_cast<UIActivityViewController>(weak.lock()))
                    self->selectActivity(i);
            },
            false);
    }
    // For example, three activities give a listHeight of 144.
    CGFloat listHeight = static_cast<CGFloat>(shown_.size()) * rowHeight;
    auto cancelBox = std::make_shared<UIView>();
    cancelBox->setBackgroundColor(UIColor::whiteColor());
    cancelBox->layer().setCornerRadius(13);
    cancelBox->setClipsToBounds(true);
    addRow(
        *cancelBox, 0, NSLocalizedString("Cancel", ""),
        [weak] {
            if (auto self = std::static_pointer_cast<UIActivityViewController>(weak.lock())) self->cancel();
        },
        true);

    if (inPopover) {
        // With three rows the popover is 144 + 8 + 48 = 200 tall, which is also set as its
        // preferred content size.
        CGFloat height = listHeight + gap + rowHeight;
        setPreferredContentSize({width, height});
        root->setFrame(CGRectMake(0, 0, width, height));
        list->setFrame(CGRectMake(0, 0, width, listHeight));
        cancelBox->setFrame(CGRectMake(0, listHeight + gap, width, rowHeight));
    } else {
        // On the full screen, Cancel sits 8 points above the bottom and the list 8 points above
        // Cancel. On a 568-high screen with three rows, Cancel is at y 512 and the list at y 360.
        CGFloat cancelY = screen.size.height - gap - rowHeight;
        cancelBox->setFrame(CGRectMake(gap, cancelY, width, rowHeight));
        list->setFrame(CGRectMake(gap, cancelY - gap - listHeight, width, listHeight));
    }
    root->addSubview(list);
    root->addSubview(cancelBox);
    if (!inPopover) {
        // A tap on the dimmed screen around the rows cancels, as one beside a popover does.
        std::weak_ptr<UIView> weakList = list, weakCancel = cancelBox;
        auto tap = std::make_shared<UITapGestureRecognizer>([weak, weakList, weakCancel](UIGestureRecognizer& r) {
            auto self = std::static_pointer_cast<UIActivityViewController>(weak.lock());
            auto l = weakList.lock();
            auto c = weakCancel.lock();
            if (!self || !l || !c || !r.view()) return;
            CGPoint p = r.locationInView(r.view());
            // Both boxes are direct subviews of root, so their frames share p's coordinate space.
            // A tap inside either box is left to its buttons.
            if (!CGRectContainsPoint(l->frame(), p) && !CGRectContainsPoint(c->frame(), p)) self->cancel();
        });
        // Taps still reach the row buttons under the recognizer.
        tap->setCancelsTouchesInView(false);
        root->addGestureRecognizer(tap);
    }
    setView(root);
}
