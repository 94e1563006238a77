// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's toolbar: a plain bar whose background, once the editor gives
// it one, is a picture repeated over its bounds (a pattern colour), and its
// buttons.
#pragma once

#include "platform/ui/button.h"
#include "platform/ui/view.h"

#include <string>

class ToolbarView : public UIView {
public:
    explicit ToolbarView(CGRect frame) : UIView(frame) {}

    const UIImagePtr& patternImage() const { return pattern_; }
    void setPatternImage(UIImagePtr pattern);
    void drawRect(CGRect rect) override;
    std::string className() const override { return "ToolbarView"; }

private:
    UIImagePtr pattern_;
};

// A toolbar button: its bundle picture, or its title when the bundle has none;
// dimmed while disabled, as the progress label stands over the toolbar then.
class ToolbarButton : public UIButton {
public:
    ToolbarButton(CGRect frame, const std::string& picture, const std::string& title);
    void setEnabled(bool enabled) override;
    std::string className() const override { return "ToolbarButton"; }
};
