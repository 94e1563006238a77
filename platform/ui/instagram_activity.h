// SPDX-License-Identifier: GPL-3.0-or-later
// The share-to-Instagram activity of this desktop: no Instagram application
// runs here, so it prepares what one would post, a square picture (the
// centre of the image, the longer side cut) saved where the user chooses and
// the caption beside it as a text file of the same name. It posts nothing.
// The save dialog confirms replacing the picture; a caption file that exists
// already is replaced only when the user says so.
#pragma once

#include "platform/ui/activity.h"

inline constexpr const char* UIActivityTypeInstagramSquare = "org.softlune.activity.InstagramSquare";

// The centre square of the image as it looks (its orientation applied), at its scale.
UIImagePtr squareCentreCrop(const UIImagePtr& image);
// "<folder>/<name>.txt" beside "<folder>/<name>.<ending>".
std::string captionPathBeside(const std::string& imagePath);

class InstagramActivity : public UIActivity {
public:
    std::optional<UIActivityType> activityType() const override { return UIActivityTypeInstagramSquare; }
    std::string activityTitle() const override;
    bool canPerformWithActivityItems(const std::vector<UIActivityItem>& items) const override;
    void prepareWithActivityItems(const std::vector<UIActivityItem>& items) override;
    void performActivity() override;

private:
    // Writes the square picture, then the caption beside it.
    void save(const std::string& path, const std::string& captionPath);

    UIImagePtr image_;
    std::optional<std::string> caption_;
};
