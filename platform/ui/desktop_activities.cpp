// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/desktop_activities.h"

#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/foundation/url.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/save_file_dialog.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace {

std::string lowerExtension(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

}  // namespace

std::optional<std::string> imagePathForSaving(const std::string& chosen) {
    if (chosen.empty()) return std::nullopt;
    std::filesystem::path p(chosen);
    if (p.filename().empty() || p.filename() == "." || p.filename() == "..") return std::nullopt;
    std::string ext = lowerExtension(p);
    if (ext.empty()) p += ".png";
    else if (ext != ".png" && ext != ".jpg" && ext != ".jpeg") return std::nullopt;
    std::error_code ec;
    std::filesystem::path folder = p.parent_path().empty() ? std::filesystem::path(".") : p.parent_path();
    if (!std::filesystem::is_directory(folder, ec)) return std::nullopt;
    return p.string();
}

void showActivityFailure(const std::string& message) {
    NSLog("%@", message);
    auto alert = std::make_shared<UIAlertView>(std::string(), message, std::weak_ptr<UIAlertViewDelegate>(),
                                               NSLocalizedString("OK", ""), std::vector<std::string>{});
    alert->show();
}

std::optional<std::string> acceptImageSavePath(const std::optional<std::string>& chosen) {
    if (!chosen) return std::nullopt;
    std::optional<std::string> path = imagePathForSaving(*chosen);
    if (!path)
        showActivityFailure(stringWithFormat(
            NSLocalizedString("Cannot save to %@: choose a name ending in .png or .jpg in an existing folder.", "").c_str(),
            *chosen));
    return path;
}

bool writeImageOrExplain(const UIImagePtr& image, const std::string& path) {
    if (image && writeImageFile(image, path)) return true;
    showActivityFailure(stringWithFormat(NSLocalizedString("The image could not be saved to %@.", "").c_str(), path));
    return false;
}

std::string SaveImageActivity::activityTitle() const { return NSLocalizedString("Save Image…", ""); }

bool SaveImageActivity::canPerformWithActivityItems(const std::vector<UIActivityItem>& items) const {
    return firstImageItem(items) != nullptr;
}

void SaveImageActivity::prepareWithActivityItems(const std::vector<UIActivityItem>& items) {
    image_ = firstImageItem(items);
}

void SaveImageActivity::performActivity() {
    auto self = std::static_pointer_cast<SaveImageActivity>(shared_from_this());
    SaveFileDialog::run({NSLocalizedString("Save Image", ""), "Softlune.png"}, [self](std::optional<std::string> chosen) {
        std::optional<std::string> path = acceptImageSavePath(chosen);
        if (!path || !writeImageOrExplain(self->image_, *path)) {
            self->activityDidFinish(false);
            return;
        }
        NSLog("Saved the image to %@", *path);
        self->activityDidFinish(true);
    });
}

std::string CopyActivity::activityTitle() const { return NSLocalizedString("Copy", ""); }

void CopyActivity::prepareWithActivityItems(const std::vector<UIActivityItem>& items) {
    image_ = firstImageItem(items);
    text_ = firstTextItem(items);
}

void CopyActivity::performActivity() {
    UIPasteboard& pasteboard = UIPasteboard::generalPasteboard();
    if (image_ && text_) pasteboard.setImageAndString(image_, *text_);
    else if (image_) pasteboard.setImage(image_);
    else if (text_) pasteboard.setString(*text_);
    activityDidFinish(image_ || text_);
}

std::string OpenInViewerActivity::activityTitle() const { return NSLocalizedString("Open in Viewer", ""); }

bool OpenInViewerActivity::canPerformWithActivityItems(const std::vector<UIActivityItem>& items) const {
    return firstImageItem(items) != nullptr;
}

void OpenInViewerActivity::prepareWithActivityItems(const std::vector<UIActivityItem>& items) {
    image_ = firstImageItem(items);
}

std::string OpenInViewerActivity::viewerFolder() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    return (base / ("softlune-" + std::to_string(static_cast<long>(getuid())))).string();
}

void OpenInViewerActivity::performActivity() {
    std::string folder = viewerFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    // A name of its own each time, so a viewer still showing the last one keeps it.
    std::string pattern = folder + "/softlune-XXXXXX.png";
    int fd = mkstemps(pattern.data(), 4);
    if (fd < 0 || !image_) {
        if (fd >= 0) close(fd);
        showActivityFailure(NSLocalizedString("The image could not be handed to the viewer.", ""));
        activityDidFinish(false);
        return;
    }
    close(fd);
    if (!writeImageFile(image_, pattern)) {
        std::filesystem::remove(pattern, ec);
        showActivityFailure(NSLocalizedString("The image could not be handed to the viewer.", ""));
        activityDidFinish(false);
        return;
    }
    bool opened = UIApplication::sharedApplication().openURL(fileURLWithPath(pattern));
    if (!opened) showActivityFailure(NSLocalizedString("No image viewer could be opened.", ""));
    activityDidFinish(opened);
}

void UnavailableActivity::performActivity() {
    showActivityFailure(stringWithFormat(NSLocalizedString("%@ is not available on this desktop.", "").c_str(), title_));
    activityDidFinish(false);
}

std::vector<UIActivityPtr> systemActivitiesForItems(const std::vector<UIActivityItem>& items) {
    std::vector<UIActivityPtr> all = {
        std::make_shared<SaveImageActivity>(),
        std::make_shared<CopyActivity>(),
        std::make_shared<OpenInViewerActivity>(),
        std::make_shared<UnavailableActivity>(UIActivityTypeOpenInIBooks, NSLocalizedString("Open in Books", "")),
        std::make_shared<UnavailableActivity>(UIActivityTypeNotes, NSLocalizedString("Add to Notes", "")),
    };
    std::vector<UIActivityPtr> able;
    for (const UIActivityPtr& a : all)
        if (a->canPerformWithActivityItems(items)) able.push_back(a);
    return able;
}
