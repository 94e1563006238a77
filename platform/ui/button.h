// SPDX-License-Identifier: GPL-3.0-or-later
// A button: a control with a title, an image and a background image for each
// state, the image left of the title, both centred.
#pragma once

#include "platform/ui/control.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

#include <map>
#include <memory>
#include <string>

// Custom is zero and is the constructor's default type.
enum UIButtonType : int { UIButtonTypeCustom = 0, UIButtonTypeSystem = 1 };

// The four state tables are resolved by refresh into three subviews that the button owns and lays
// out itself.
class UIButton : public UIControl {
public:
    // With the default arguments the button is custom, with a zero frame to be set later.
    explicit UIButton(CGRect frame = CGRectZero, UIButtonType type = UIButtonTypeCustom);
    static std::shared_ptr<UIButton> buttonWithType(UIButtonType type);

    void setTitle(const std::string& title, UIControlState state);
    std::string titleForState(UIControlState state) const;
    void setTitleColor(const UIColor& color, UIControlState state);
    UIColor titleColorForState(UIControlState state) const;
    void setImage(UIImagePtr image, UIControlState state);
    UIImagePtr imageForState(UIControlState state) const;
    // The background table is only read here; backgroundImageForState falls back like the others
    // and is null when nothing matches.
    UIImagePtr backgroundImageForState(UIControlState state) const;

    // What shows now, for the present state.
    std::string currentTitle() const { return titleForState(state()); }
    // The label itself is exposed, but refresh overwrites its text and colour on every state
    // change. Titles and colours therefore belong in setTitle and setTitleColor.
    const std::shared_ptr<UILabel>& titleLabel() const { return title_; }
    const std::shared_ptr<UIImageView>& imageView() const { return image_; }

    // Each override calls the control's setter first, so refresh sees the new state.
    void setEnabled(bool enabled) override;
    void setSelected(bool selected) override;
    void setHighlighted(bool highlighted) override;
    void layoutSubviews() override;
    CGSize sizeThatFits(CGSize size) const override;
    std::string className() const override { return "UIButton"; }

private:
    void refresh();
    // A single static lookup serves all four tables, with the same fallback order for each.
    template <class T>
    static const T* lookup(const std::map<unsigned, T>& table, UIControlState state);

    UIButtonType type_;
    // The tables are keyed by the raw state bits, so a combined state such as selected and
    // highlighted is an entry of its own.
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, UIColor> colors_;
    std::map<unsigned, UIImagePtr> images_, backgrounds_;
    std::shared_ptr<UILabel> title_;
    std::shared_ptr<UIImageView> image_, background_;
};
