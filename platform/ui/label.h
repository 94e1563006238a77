// SPDX-License-Identifier: GPL-3.0-or-later
// A label: text in a font and colour, aligned and wrapped within its bounds.
#pragma once

#include "platform/ui/text_layout.h"
#include "platform/ui/view.h"

#include <optional>
#include <string>

class UILabel : public UIView {
public:
    explicit UILabel(CGRect frame = CGRectZero);

    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    // Nil stands for the default: the system font of 17 points, black.
    UIFont font() const { return font_ ? *font_ : UIFont::labelDefaultFont(); }
    void setFont(std::optional<UIFont> font);
    UIColor textColor() const { return color_ ? *color_ : UIColor::blackColor(); }
    void setTextColor(std::optional<UIColor> color);
    NSTextAlignment textAlignment() const { return style_.alignment; }
    void setTextAlignment(NSTextAlignment a);
    NSLineBreakMode lineBreakMode() const { return style_.lineBreakMode; }
    void setLineBreakMode(NSLineBreakMode m);
    int numberOfLines() const { return style_.numberOfLines; }
    void setNumberOfLines(int n);

    // The text's size, wrapped at the given width when lines may wrap.
    CGSize sizeThatFits(CGSize size) const override;
    void drawRect(CGRect rect) override;
    std::string className() const override { return "UILabel"; }

private:
    TextStyle style() const;
    std::string text_;
    std::optional<UIFont> font_;
    std::optional<UIColor> color_;
    TextStyle style_;
};
