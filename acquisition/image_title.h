// SPDX-License-Identifier: GPL-3.0-or-later
// The thumbnail button: a bundle picture with a centred title under it, a grey
// bar under the title as its check mark, and an identifier its owner knows it by.
#pragma once

#include "platform/ui/control.h"
#include "platform/ui/font.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

#include <memory>
#include <optional>
#include <string>

class ImageTitle : public UIControl {
public:
    // initWithFrame: black 12-point title, not checkable, not checked.
    explicit ImageTitle(CGRect frame);
    // As a storyboard makes it: no colour and no font set.
    struct FromStoryboard {};
    ImageTitle(CGRect frame, FromStoryboard) : UIControl(frame) {}

    void setTextSize(double size);
    void setTextFont(std::optional<UIFont> font);
    void setTextColor(std::optional<UIColor> color);
    void setImageFileName(const std::string& name);
    void setTitle(const std::string& title);
    void SetImageAndTitle(const std::string& imageFileName, const std::string& title, const std::string& identifier);
    void AdjustFrames();
    void setIsChecked(bool checked);
    void setEnabled(bool enabled) override;

    // On every ImageTitle among the parent's direct subviews.
    static void makeAllSubviewCheckable(UIView* parent, bool isCheckable, bool isChecked);
    static void checkSubviewWithIdentifier(UIView* parent, bool isChecked, const std::string& identifier);

    const std::shared_ptr<UIImageView>& ImageView() const { return imageView_; }
    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    bool isChecked() const { return isChecked_; }
    bool isCheckable() const { return isCheckable_; }
    void setIsCheckable(bool checkable) { isCheckable_ = checkable; }
    const std::string& imageFileName() const { return imageFileName_; }
    const std::string& title() const { return title_; }
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(const std::string& identifier) { identifier_ = identifier; }
    const std::optional<UIColor>& textColor() const { return textColor_; }
    double topMargin() const { return topMargin_; }
    void setTopMargin(double margin) { topMargin_ = margin; }
    const UIViewPtr& checkMark() const { return checkMark_; }
    void setCheckMark(UIViewPtr mark) { checkMark_ = std::move(mark); }
    const std::optional<std::string>& directory() const { return directory_; }
    void setDirectory(std::optional<std::string> directory) { directory_ = std::move(directory); }
    const std::optional<UIFont>& textFont() const { return textFont_; }

    std::string className() const override { return "ImageTitle"; }

private:
    std::shared_ptr<UIImageView> imageView_;
    std::shared_ptr<UILabel> titleLabel_;
    bool isChecked_ = false;
    bool isCheckable_ = false;
    std::string imageFileName_;
    std::string title_;
    std::string identifier_;
    std::optional<UIColor> textColor_;
    double topMargin_ = 0;
    UIViewPtr checkMark_;
    std::optional<std::string> directory_;
    std::optional<UIFont> textFont_;
};
