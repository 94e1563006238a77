// SPDX-License-Identifier: GPL-3.0-or-later
// The activities the share sheet offers on the desktop: save the image through
// the save dialog, copy it (with the text) to the clipboard, open it in the
// desktop's image viewer. The platform's "Open in Books" and "Add to Notes"
// are in the list too, under their own types, for sheets that filter them:
// this desktop has neither, so they only say so.
#pragma once

#include "platform/ui/activity.h"

#include <chrono>

inline constexpr const char* UIActivityTypeSaveImage = "org.softlune.activity.SaveImage";
inline constexpr const char* UIActivityTypeCopyToPasteboard = "org.softlune.activity.CopyToPasteboard";
inline constexpr const char* UIActivityTypeOpenInViewer = "org.softlune.activity.OpenInViewer";
inline constexpr const char* UIActivityTypeOpenInIBooks = "com.apple.UIKit.activity.OpenInIBooks";
inline constexpr const char* UIActivityTypeNotes = "com.apple.mobilenotes.SharingExtension";

// PNG, or JPEG for a name ending in .jpg or .jpeg. A name without an ending gets
// ".png"; another ending is refused (none). The folder must exist.
std::optional<std::string> imagePathForSaving(const std::string& chosen);

class SaveImageActivity : public UIActivity {
public:
    std::optional<UIActivityType> activityType() const override { return UIActivityTypeSaveImage; }
    std::string activityTitle() const override;
    bool canPerformWithActivityItems(const std::vector<UIActivityItem>& items) const override;
    void prepareWithActivityItems(const std::vector<UIActivityItem>& items) override;
    void performActivity() override;

private:
    UIImagePtr image_;
};

// The image to the clipboard, with the text beside it for programs that paste
// text; a text alone when there is no image.
class CopyActivity : public UIActivity {
public:
    std::optional<UIActivityType> activityType() const override { return UIActivityTypeCopyToPasteboard; }
    std::string activityTitle() const override;
    bool canPerformWithActivityItems(const std::vector<UIActivityItem>& items) const override { return !items.empty(); }
    void prepareWithActivityItems(const std::vector<UIActivityItem>& items) override;
    void performActivity() override;

private:
    UIImagePtr image_;
    std::optional<std::string> text_;
};

// The viewer is handed a private copy of the image, in this user's folder
// <temp>/softlune-<uid>. The folder is made 0700 and used only when it is a
// real folder (no link), owned by the user, of mode 0700; otherwise the copies
// go to a fresh private folder made for this run (under $XDG_RUNTIME_DIR
// first), and nothing at the shared path is changed or written through.
class OpenInViewerActivity : public UIActivity {
public:
    std::optional<UIActivityType> activityType() const override { return UIActivityTypeOpenInViewer; }
    std::string activityTitle() const override;
    bool canPerformWithActivityItems(const std::vector<UIActivityItem>& items) const override;
    void prepareWithActivityItems(const std::vector<UIActivityItem>& items) override;
    void performActivity() override;
    // The shared folder's path: softlune-<uid> under the system's temporary folder.
    static std::string viewerFolder();
    // The folder the next copy goes to, made if need be; none when no private folder can be had.
    static std::optional<std::string> privateViewerFolder();
    // At quit: the copies this run made (and its fresh folder) are removed.
    static void removeCopiesOfThisRun();
    // At start-up: copies older than maxAge that runs which ended without
    // cleaning up left in the shared folder or in fresh folders of their own
    // are removed, and such a fresh folder too once it is empty.
    static void removeStaleCopies(std::chrono::seconds maxAge = std::chrono::hours(24));

private:
    UIImagePtr image_;
};

// A platform activity this desktop lacks: listed under its type, it only tells the user.
class UnavailableActivity : public UIActivity {
public:
    UnavailableActivity(UIActivityType type, std::string title) : type_(std::move(type)), title_(std::move(title)) {}
    std::optional<UIActivityType> activityType() const override { return type_; }
    std::string activityTitle() const override { return title_; }
    bool canPerformWithActivityItems(const std::vector<UIActivityItem>& items) const override { return !items.empty(); }
    void performActivity() override;

private:
    UIActivityType type_;
    std::string title_;
};

// Every system activity that can act on the items, in the sheet's order.
std::vector<UIActivityPtr> systemActivitiesForItems(const std::vector<UIActivityItem>& items);

// A one-button alert with the message, for an activity that failed.
void showActivityFailure(const std::string& message);
// The save dialog's answer made a path to write an image to; none when the user
// cancelled, or when the name is refused (then the user is told why).
std::optional<std::string> acceptImageSavePath(const std::optional<std::string>& chosen);
// Writes the image there; false, after telling the user, when it cannot.
bool writeImageOrExplain(const UIImagePtr& image, const std::string& path);
