// The editor's toolbar: a plain bar whose background, once the editor gives
// it one, is a picture repeated over its bounds (a pattern colour).
#pragma once

#include "platform/ui/view.h"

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
