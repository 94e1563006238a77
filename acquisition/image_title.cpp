// SPDX-License-Identifier: GPL-3.0-or-later
// The thumbnail button of the source sheet, the editor's strip and the mask editor.
#include "acquisition/image_title.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"

#include <algorithm>

ImageTitle::ImageTitle(CGRect frame) : UIControl(frame) {
    // Runs before any label exists, so the colour and the 12-point font are only stored until
    // setTitle uses them.
    setTextColor(UIColor::blackColor());
    setTextSize(12);
    isCheckable_ = false;
    isChecked_ = false;
}

void ImageTitle::setTextSize(double size) {
    // Clamps the size to 1…30 points: 0.5 becomes 1 and 40 becomes 30.
    double s = size < 1 ? 1 : size > 30 ? 30 : size;
    setTextFont(std::nullopt);
    setTextFont(UIFont::systemFontOfSize(s));
}

void ImageTitle::setTextFont(std::optional<UIFont> font) {
    textFont_ = std::move(font);
    // Clearing the font only stores the empty value; nothing is relaid.
    if (!textFont_) return;
    if (titleLabel_) {
        titleLabel_->setFont(textFont_);
        titleLabel_->sizeToFit();
    }
    AdjustFrames();
}

void ImageTitle::setTextColor(std::optional<UIColor> color) {
    textColor_ = color;
    if (titleLabel_) titleLabel_->setTextColor(textColor_);
}

void ImageTitle::setImageFileName(const std::string& name) {
    NSLog("setImageFileName");
    imageFileName_ = name;
    // With no directory set, the search uses an empty directory. A name with no PNG in the bundle
    // gives an empty picture.
    std::optional<std::string> path = NSBundle::mainBundle().pathForResource(name, "png", directory_.value_or(""));
    if (imageView_) {
        NSLog("Warning! ImageView is not nil!");
        imageView_->removeFromSuperview();
        imageView_.reset();
    }
    UIImagePtr picture = path ? UIImage::imageWithContentsOfFile(*path) : nullptr;
    // Even with no picture, an image view of zero size is added, so AdjustFrames places the title
    // at the top.
    imageView_ = std::make_shared<UIImageView>(picture);
    imageView_->setContentMode(UIViewContentModeScaleAspectFit);
    imageView_->setFrame({CGPointZero, picture ? picture->size() : CGSizeZero});
    AdjustFrames();
    addSubview(imageView_);
}

void ImageTitle::setTitle(const std::string& title) {
    NSLog("setTitle");
    title_ = title;
    if (titleLabel_) {
        NSLog("Warning! titleLabel is not nil!");
        titleLabel_->removeFromSuperview();
        titleLabel_.reset();
    }
    CGRect b = bounds();
    // Starts as a strip 40 points high at the bottom of the bounds. sizeToFit then gives it the
    // text's size, and AdjustFrames moves it under the picture.
    titleLabel_ = std::make_shared<UILabel>(CGRectMake(0, b.size.height - 40, b.size.width, 40));
    titleLabel_->setTextAlignment(NSTextAlignmentCenter);
    titleLabel_->setBackgroundColor(UIColor::clearColor());
    // Uses the colour and font set before this call. A later setTextColor or setTextFont also
    // updates this label.
    titleLabel_->setTextColor(textColor_);
    titleLabel_->setFont(textFont_);
    titleLabel_->setText(title);
    titleLabel_->setLineBreakMode(NSLineBreakByWordWrapping);
    titleLabel_->setNumberOfLines(0);
    titleLabel_->sizeToFit();
    AdjustFrames();
    addSubview(titleLabel_);
}

void ImageTitle::SetImageAndTitle(const std::string& imageFileName, const std::string& title,
                                  const std::string& identifier) {
    setImageFileName(imageFileName);
    setTitle(title);
    // The identifier is what checkSubviewWithIdentifier matches against.
    setIdentifier(identifier);
}

void ImageTitle::AdjustFrames() {
    CGRect b = bounds();
    double W = b.size.width;
    // The top margin plus 1 point. With bounds 100 wide, a top margin of 4 and a 60 × 60 picture,
    // the picture goes to x 20, y 5 and the title top to 65.
    double y0 = b.origin.y + topMargin_ + 1;
    double titleTop = y0;
    // The picture keeps its own size; only its place follows the control.
    if (imageView_) {
        CGSize s = imageView_->frame().size;
        imageView_->setFrame(CGRectMake((W - s.width) * 0.5, y0, s.width, s.height));
        imageView_->setNeedsDisplay();
        titleTop = y0 + s.height;
    }
    if (titleLabel_) {
        CGSize s = titleLabel_->frame().size;
        // Centres the title horizontally: a 50-point-wide title in 100 points gets x 25.
        titleLabel_->setFrame(CGRectMake((W - s.width) * 0.5, titleTop, s.width, s.height));
        titleLabel_->setNeedsDisplay();
    }
}

void ImageTitle::setIsChecked(bool checked) {
    // Ignored, with the check mark left as it is, while the control is not checkable.
    if (!isCheckable_) return;
    isChecked_ = checked;
    if (checked) {
        if (!checkMark_) {
            // The bar takes the title's place at its first check and keeps it.
            CGRect label = titleLabel_ ? titleLabel_->frame() : CGRectZero;
            double H = bounds().size.height;
            // A bar 3 points high whose bottom is 2 points above the control's bottom: with a
            // height of 100 it spans y 95 to 98. Without a title it is zero wide at x 0.
            checkMark_ = std::make_shared<UIView>(CGRectMake(label.origin.x, H - 3 - 2, label.size.width, 3));
            checkMark_->layer().setCornerRadius(1);
            checkMark_->setBackgroundColor(UIColor::grayColor());
            addSubview(checkMark_);
        }
        checkMark_->setHidden(false);
    } else if (checkMark_) {
        checkMark_->setHidden(true);
    }
}

void ImageTitle::setEnabled(bool enabled) {
    NSLog("overload setEnabled");
    // A disabled control is drawn at half opacity.
    setAlpha(enabled ? 1.0 : 0.5);
    UIControl::setEnabled(enabled);
}

void ImageTitle::makeAllSubviewCheckable(UIView* parent, bool isCheckable, bool isChecked) {
    if (!parent) return;
    auto subviews = parent->subviews();
    for (auto& v : subviews) {
        auto* t = dynamic_cast<ImageTitle*>(v.get());
        if (!t) continue;
        // Checkability is set first because setIsChecked does nothing on a control that is not
        // checkable. Passing false for it therefore leaves each control's check state and bar
        // unchanged.
        t->setIsCheckable(isCheckable);
        t->setIsChecked(isChecked);
    }
}

void ImageTitle::checkSubviewWithIdentifier(UIView* parent, bool isChecked, const std::string& identifier) {
    if (!parent) return;
    auto subviews = parent->subviews();
    for (auto& v : subviews) {
        auto* t = dynamic_cast<ImageTitle*>(v.get());
        // Every direct subview with that identifier changes, duplicates included. The others keep
        // their state.
        if (t && t->isCheckable() && t->identifier() == identifier) t->setIsChecked(isChecked);
    }
}
