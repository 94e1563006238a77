// SPDX-License-Identifier: GPL-3.0-or-later
// An image view shows its image as its layer's contents, placed by its content mode.
#pragma once

#include "platform/graphics/image.h"
#include "platform/ui/view.h"

class UIImageView : public UIView {
public:
    // Takes the image's size in points, at the origin.
    explicit UIImageView(UIImagePtr image);
    explicit UIImageView(CGRect frame = CGRectZero);

    const UIImagePtr& image() const { return image_; }
    void setImage(UIImagePtr image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    void setContentMode(UIViewContentMode mode) override;
    CGSize sizeThatFits(CGSize) const override { return image_ ? image_->size() : CGSizeZero; }
    std::string className() const override { return "UIImageView"; }

private:
    void showCurrent();
    UIImagePtr image_;
    bool highlighted_ = false;
};

ContentsGravity gravityForContentMode(UIViewContentMode mode);
// Where contents of a size land in bounds for a gravity.
CGRect rectForGravity(ContentsGravity gravity, CGSize contents, CGRect bounds);
