// SPDX-License-Identifier: GPL-3.0-or-later
// Fonts by family and size in points. The system font is DejaVu Sans, which
// every desktop this runs on carries; text is laid out with pango.
#pragma once

#include "platform/graphics/geometry.h"

#include <string>

class UIFont {
public:
    UIFont(std::string family, CGFloat pointSize, bool bold = false)
        : family_(std::move(family)), pointSize_(pointSize), bold_(bold) {}

    static UIFont systemFontOfSize(CGFloat size) { return UIFont(kSystemFamily, size); }
    static UIFont boldSystemFontOfSize(CGFloat size) { return UIFont(kSystemFamily, size, true); }
    // What a label uses when nobody set a font.
    static UIFont labelDefaultFont() { return systemFontOfSize(17); }

    const std::string& familyName() const { return family_; }
    CGFloat pointSize() const { return pointSize_; }
    bool isBold() const { return bold_; }
    // Height of one line of text in points.
    CGFloat lineHeight() const;

    bool operator==(const UIFont&) const = default;
    std::string description() const;

    static constexpr const char* kSystemFamily = "DejaVu Sans";

private:
    std::string family_;
    CGFloat pointSize_;
    bool bold_;
};
