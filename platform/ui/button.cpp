// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/button.h"

#include <algorithm>

// Subviews are added background, image, title, so the title draws over the image and both over the
// background image.
UIButton::UIButton(CGRect frame, UIButtonType type) : UIControl(frame), type_(type) {
    background_ = std::make_shared<UIImageView>();
    image_ = std::make_shared<UIImageView>();
    image_->setContentMode(UIViewContentModeScaleAspectFit);
    title_ = std::make_shared<UILabel>();
    title_->setTextAlignment(NSTextAlignmentCenter);
    title_->setFont(UIFont::systemFontOfSize(15));
    addSubview(background_);
    addSubview(image_);
    addSubview(title_);
    // A custom button starts with a white title for normal. A system button gets a blue normal
    // title and a gray disabled one, and its disabled colour also serves
    // disabled-while-highlighted through the lookup fallback.
    setTitleColor(type == UIButtonTypeSystem ? UIColor(0, 0.478, 1, 1) : UIColor::whiteColor(), UIControlStateNormal);
    if (type == UIButtonTypeSystem) setTitleColor(UIColor::grayColor(), UIControlStateDisabled);
}

std::shared_ptr<UIButton> UIButton::buttonWithType(UIButtonType type) {
    return std::make_shared<UIButton>(CGRectZero, type);
}

// For Selected|Highlighted the keys tried are Selected|Highlighted, then Selected, then 0. A
// combination such as Disabled|Selected never falls back to Disabled alone, only to itself and to
// normal.
template <class T>
const T* UIButton::lookup(const std::map<unsigned, T>& table, UIControlState state) {
    // The exact state, then the state without highlight, then normal.
    for (unsigned s : {static_cast<unsigned>(state), static_cast<unsigned>(state) & ~UIControlStateHighlighted, 0u}) {
        auto it = table.find(s);
        if (it != table.end()) return &it->second;
    }
    return nullptr;
}

// Each setter stores under the exact state key given and refreshes at once, so a change for the
// current state shows immediately.
void UIButton::setTitle(const std::string& t, UIControlState s) {
    titles_[s] = t;
    refresh();
}
void UIButton::setTitleColor(const UIColor& c, UIControlState s) {
    colors_[s] = c;
    refresh();
}
void UIButton::setImage(UIImagePtr i, UIControlState s) {
    images_[s] = std::move(i);
    refresh();
}

std::string UIButton::titleForState(UIControlState s) const {
    auto* t = lookup(titles_, s);
    return t ? *t : std::string();
}
UIColor UIButton::titleColorForState(UIControlState s) const {
    auto* c = lookup(colors_, s);
    return c ? *c : UIColor::whiteColor();
}
UIImagePtr UIButton::imageForState(UIControlState s) const {
    auto* i = lookup(images_, s);
    return i ? *i : nullptr;
}
UIImagePtr UIButton::backgroundImageForState(UIControlState s) const {
    auto* i = lookup(backgrounds_, s);
    return i ? *i : nullptr;
}

// Each state change is followed by refresh, so title, colour and images follow the new state.
void UIButton::setEnabled(bool e) {
    UIControl::setEnabled(e);
    refresh();
}
void UIButton::setSelected(bool s) {
    UIControl::setSelected(s);
    refresh();
}
void UIButton::setHighlighted(bool h) {
    UIControl::setHighlighted(h);
    refresh();
}

// Everything shown is recomputed from the current state. Layout is requested because the title or
// image size may have changed.
void UIButton::refresh() {
    UIControlState s = state();
    title_->setText(titleForState(s));
    UIColor color = titleColorForState(s);
    // A system button dims while pressed.
    if (type_ == UIButtonTypeSystem && isHighlighted()) color = color.colorWithAlphaComponent(color.alpha() * 0.3);
    title_->setTextColor(color);
    image_->setImage(imageForState(s));
    background_->setImage(backgroundImageForState(s));
    setNeedsLayout();
}

// Image and title sit side by side, so their widths add and the taller one sets the height. The
// proposed size is ignored, and an empty title counts as zero.
CGSize UIButton::sizeThatFits(CGSize) const {
    CGSize t = title_->text().empty() ? CGSizeZero : title_->sizeThatFits(CGSizeZero);
    CGSize i = image_->image() ? image_->image()->size() : CGSizeZero;
    return {t.width + i.width, std::max(t.height, i.height)};
}

void UIButton::layoutSubviews() {
    CGRect b = bounds();
    background_->setFrame(b);
    CGSize t = title_->text().empty() ? CGSizeZero : title_->sizeThatFits(CGSizeZero);
    // The title is cut to the bounds' width but keeps its natural height.
    t.width = std::min(t.width, b.size.width);
    CGSize i = image_->image() ? image_->image()->size() : CGSizeZero;
    // An image larger than the bounds is scaled by the smaller ratio, keeping its aspect. For
    // example, 200×100 in 100×100 bounds gives s = 0.5 and a 100×50 image. The max with 1 avoids
    // dividing by a zero size.
    if (i.width > b.size.width || i.height > b.size.height) {
        CGFloat s = std::min(b.size.width / std::max(i.width, 1.0), b.size.height / std::max(i.height, 1.0));
        i = {i.width * s, i.height * s};
    }
    // Image and title are centred as one pair. For example, width 100, title 40 and image 20 give
    // x = 20: the image at 20 and the title at 40. x goes negative when the pair is wider than the
    // bounds.
    CGFloat x = (b.size.width - t.width - i.width) / 2;
    image_->setFrame(CGRectMake(x, (b.size.height - i.height) / 2, i.width, i.height));
    title_->setFrame(CGRectMake(x + i.width, (b.size.height - t.height) / 2, t.width, t.height));
}
