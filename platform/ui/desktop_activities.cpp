// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/desktop_activities.h"

#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/foundation/url.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/save_file_dialog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

namespace {

// The extension includes its dot and is lowercased byte by byte, so ".PNG" and ".Jpeg" match. It
// is empty when the name has no extension.
std::string lowerExtension(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// The viewer's copies made by this run, for the clean-up at quit. Main thread only.
struct ViewerCopies {
    // The full paths of the copies this run made. A path is recorded before the image is written,
    // so the file of a failed write is still cleaned up.
    std::vector<std::string> files;
    // At most one fresh folder per run; it is reused for as long as it stays private.
    std::optional<std::string> freshFolder;
};
ViewerCopies& viewerCopies() {
    static ViewerCopies copies;
    return copies;
}

constexpr const char* kFreshFolderPrefix = "softlune-viewer-";

// Where a run makes a folder of its own when the shared one is not safe:
// the user's runtime folder first, then the temporary folder.
std::vector<std::string> freshFolderBases() {
    std::vector<std::string> bases;
    // Only an absolute runtime path is used; an empty or relative value is skipped.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') bases.push_back(runtime);
    std::error_code ec;
    std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    // The temporary folder, or /tmp when it cannot be found, is always the last base.
    bases.push_back(ec ? "/tmp" : temp.string());
    return bases;
}

// The folder (at a path, or named in an open folder) opened without following
// a link, kept only when it is a real folder of this user that nobody else may
// enter (mode 0700); -1 otherwise.
int keepIfPrivate(int fd) {
    if (fd < 0) return -1;
    struct stat st;
    // The check masks the file-type bits, so any extra bit fails it, such as sticky, setgid or any
    // group or other permission.
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 07777) != 0700) {
        // A descriptor that fails the check is closed, so the caller gets either an open
        // descriptor it owns or -1.
        close(fd);
        return -1;
    }
    return fd;
}
int openPrivateFolder(const std::string& path) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, and
    // O_DIRECTORY makes it fail on anything that is not a folder.
    return keepIfPrivate(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}
int openPrivateFolderAt(int dir, const std::string& name) {
    return keepIfPrivate(openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The entries of an open folder (the descriptor stays open).
std::vector<std::string> namesIn(int dir) {
    std::vector<std::string> names;
    // fdopendir takes over the descriptor it is given and closedir closes it. Listing a duplicate
    // leaves the caller's descriptor open.
    int listing = dup(dir);
    DIR* entries = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!entries) {
        if (listing >= 0) close(listing);
        return names;
    }
    while (dirent* e = readdir(entries)) names.push_back(e->d_name);
    closedir(entries);
    return names;
}

bool isPrivateFolder(const std::string& path) {
    // True exactly when openPrivateFolder succeeds; the descriptor is not kept.
    int fd = openPrivateFolder(path);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// A copy's name, "softlune-XXXXXX.png", or the hidden temporary file of one
// whose write never finished.
bool isCopyName(const std::string& name) {
    auto endsWith = [&](const char* tail) {
        size_t n = std::strlen(tail);
        return name.size() >= n && name.compare(name.size() - n, n, tail) == 0;
    };
    // Example: "softlune-ab12Cd.png" matches, while "softlune-1000" does not, because it lacks
    // ".png".
    if (name.rfind("softlune-", 0) == 0) return endsWith(".png");
    // Example: ".softlune-ab12Cd.png.tmp" matches, since it has the leading dot and contains
    // ".png.".
    return name.rfind(".softlune-", 0) == 0 && name.find(".png.") != std::string::npos;
}

// Removes the named copy in the open folder when it is this user's plain file
// (and, given a time, last changed before it). Links and other entries stay.
int removeOwnCopy(int dir, const std::string& name, std::optional<time_t> changedBefore) {
    // Returns 1 for a removed file and 0 otherwise, so callers can sum the results.
    if (!isCopyName(name)) return 0;
    struct stat st;
    // AT_SYMLINK_NOFOLLOW stats a link itself. A link named like a copy is therefore not a regular
    // file and is left in place.
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
        return 0;
    // Only files changed strictly before the limit go; a time equal to it is kept.
    if (changedBefore && st.st_mtime >= *changedBefore) return 0;
    return unlinkat(dir, name.c_str(), 0) == 0 ? 1 : 0;
}

int removeCopiesChangedBefore(int dir, time_t before) {
    int removed = 0;
    for (const std::string& name : namesIn(dir)) removed += removeOwnCopy(dir, name, before);
    return removed;
}

}   // namespace

std::optional<std::string> imagePathForSaving(const std::string& chosen) {
    if (chosen.empty()) return std::nullopt;
    std::filesystem::path p(chosen);
    // A path ending in a separator has an empty file name, so "/home/u/" is refused.
    if (p.filename().empty() || p.filename() == "." || p.filename() == "..") return std::nullopt;
    std::string ext = lowerExtension(p);
    // Example: "shot" becomes "shot.png", "shot.JPG" is kept with its own case, and "shot.gif" is
    // refused.
    if (ext.empty())
        p += ".png";
    else if (ext != ".png" && ext != ".jpg" && ext != ".jpeg")
        return std::nullopt;
    std::error_code ec;
    // A bare name is checked against the current folder.
    std::filesystem::path folder = p.parent_path().empty() ? std::filesystem::path(".") : p.parent_path();
    // An error from is_directory counts as no folder.
    if (!std::filesystem::is_directory(folder, ec)) return std::nullopt;
    return p.string();
}

void showActivityFailure(const std::string& message) {
    NSLog("%@", message);
    // There is no delegate and no other button, only OK.
    auto alert = std::make_shared<UIAlertView>(std::string(), message, std::weak_ptr<UIAlertViewDelegate>(),
                                               NSLocalizedString("OK", ""), std::vector<std::string>{});
    alert->show();
}

std::optional<std::string> acceptImageSavePath(const std::optional<std::string>& chosen) {
    // No answer means the user cancelled, so no alert is shown.
    if (!chosen) return std::nullopt;
    std::optional<std::string> path = imagePathForSaving(*chosen);
    if (!path)
        showActivityFailure(stringWithFormat(
            NSLocalizedString("Cannot save to %@: choose a name ending in .png or .jpg in an existing folder.", "")
                .c_str(),
            *chosen));
    return path;
}

bool writeImageOrExplain(const UIImagePtr& image, const std::string& path) {
    // A null image fails the same way as a failed write.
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
    // The cast reaches image_. The strong capture keeps the activity alive until the dialog
    // answers.
    auto self = std::static_pointer_cast<SaveImageActivity>(shared_from_this());
    SaveFileDialog::run({NSLocalizedString("Save Image", ""), "Softlune.png"},
                        [self](std::optional<std::string> chosen) {
                            std::optional<std::string> path = acceptImageSavePath(chosen);
                            // Every path through the handler calls activityDidFinish exactly once.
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
    // With both an image and a text, one pasteboard write carries both.
    if (image_ && text_)
        pasteboard.setImageAndString(image_, *text_);
    else if (image_)
        pasteboard.setImage(image_);
    else if (text_)
        pasteboard.setString(*text_);
    if (image_ || text_)
        NSLog("Copied the %@ to the clipboard", image_ && text_ ? "image and its text" : image_ ? "image" : "text");
    // canPerformWithActivityItems accepts any non-empty list. Items with neither an image nor a
    // text reach this point and finish with false.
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
    // Example: uid 1000 under /tmp gives "/tmp/softlune-1000". The folder is not created here.
    return (base / ("softlune-" + std::to_string(static_cast<long>(getuid())))).string();
}

std::optional<std::string> OpenInViewerActivity::privateViewerFolder() {
    std::string shared = viewerFolder();
    // Made here when missing; one that stands already is only looked at.
    if (mkdir(shared.c_str(), 0700) != 0 && errno != EEXIST)
        NSLog("Cannot make the viewer folder %@: %@", shared, std::strerror(errno));
    if (isPrivateFolder(shared)) return shared;
    ViewerCopies& run = viewerCopies();
    // A fresh folder made earlier in this run is reused while it stays private.
    if (run.freshFolder && isPrivateFolder(*run.freshFolder)) return run.freshFolder;
    NSLog("The viewer folder %@ is not a private folder of this user; the copies go to a folder of their own", shared);
    for (const std::string& base : freshFolderBases()) {
        std::string pattern = base + "/" + kFreshFolderPrefix + "XXXXXX";
        // mkdtemp fills in the X's of pattern in place and makes the folder with mode 0700; the
        // folder is checked again before use.
        if (mkdtemp(pattern.data()) && isPrivateFolder(pattern)) {
            run.freshFolder = pattern;
            return pattern;
        }
    }
    NSLog("No private folder for the viewer's copies");
    return std::nullopt;
}

void OpenInViewerActivity::removeCopiesOfThisRun() {
    ViewerCopies& run = viewerCopies();
    for (const std::string& copy : run.files) {
        std::filesystem::path p(copy);
        // Each copy's parent is reopened through the private-folder check, so a parent that has
        // since changed is skipped.
        int dir = openPrivateFolder(p.parent_path().string());
        if (dir < 0) continue;
        // With no time limit, every recorded copy that is still this user's plain file is removed.
        removeOwnCopy(dir, p.filename().string(), std::nullopt);
        close(dir);
    }
    // rmdir succeeds only on an empty folder, so a fresh folder that still holds other files
    // stays.
    if (run.freshFolder && isPrivateFolder(*run.freshFolder)) rmdir(run.freshFolder->c_str());
    // The record is emptied, so a second call finds nothing to remove.
    run = ViewerCopies{};
}

void OpenInViewerActivity::removeStaleCopies(std::chrono::seconds maxAge) {
    // Example: with the default 24 hours, the limit is now minus 86400 seconds.
    time_t before = std::time(nullptr) - static_cast<time_t>(maxAge.count());
    int removed = 0;
    if (int dir = openPrivateFolder(viewerFolder()); dir >= 0) {
        removed += removeCopiesChangedBefore(dir, before);
        close(dir);
    }
    // The fresh folders of runs that could not use the shared one, and ended
    // without cleaning up: a folder untouched for as long goes once it is empty.
    for (const std::string& base : freshFolderBases()) {
        // The base itself is opened without the private check; only the entries inside it are
        // checked.
        int baseFd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (baseFd < 0) continue;
        for (const std::string& name : namesIn(baseFd)) {
            if (name.rfind(kFreshFolderPrefix, 0) != 0) continue;
            int dir = openPrivateFolderAt(baseFd, name);
            if (dir < 0) continue;
            struct stat st;
            // The folder's time is read before its copies are removed, because removing them
            // updates it.
            bool untouched = fstat(dir, &st) == 0 && st.st_mtime < before;
            removed += removeCopiesChangedBefore(dir, before);
            close(dir);
            // AT_REMOVEDIR fails on a folder that is not empty, so one that still holds newer
            // copies stays.
            if (untouched) unlinkat(baseFd, name.c_str(), AT_REMOVEDIR);
        }
        close(baseFd);
    }
    if (removed > 0)
        NSLog("Removed %d viewer copies older than %ld hours", removed, static_cast<long>(maxAge.count() / 3600));
}

void OpenInViewerActivity::performActivity() {
    std::optional<std::string> folder = privateViewerFolder();
    // A name of its own each time, so a viewer still showing the last one keeps it.
    std::string pattern = folder.value_or("") + "/softlune-XXXXXX.png";
    // A suffix length of 4 keeps ".png" after the random part. mkstemps creates the file under a
    // unique name, and fd stays -1 when there is no folder or no image.
    int fd = folder && image_ ? mkstemps(pattern.data(), 4) : -1;
    if (fd < 0) {
        showActivityFailure(NSLocalizedString("The image could not be handed to the viewer.", ""));
        activityDidFinish(false);
        return;
    }
    // Only the name is needed, because writeImageFile writes by path.
    close(fd);
    viewerCopies().files.push_back(pattern);
    if (!writeImageFile(image_, pattern)) {
        std::error_code ec;
        // The error-code form lets a failed remove pass without throwing.
        std::filesystem::remove(pattern, ec);
        showActivityFailure(NSLocalizedString("The image could not be handed to the viewer.", ""));
        activityDidFinish(false);
        return;
    }
    // The launcher answers later; the activity lives until then through its finish handler.
    std::weak_ptr<UIActivity> weak = shared_from_this();
    UIApplication::sharedApplication().openURL(
        fileURLWithPath(pattern), [weak, pattern](const std::optional<std::string>& failure) {
            // If the activity is gone when the launcher answers, the answer is dropped.
            auto self = weak.lock();
            if (!self) return;
            if (failure)
                showActivityFailure(
                    stringWithFormat(NSLocalizedString("No image viewer could be opened: %@.", "").c_str(), *failure));
            else
                NSLog("Handed %@ to the image viewer", pattern);
            // The activity finishes as done only when the launcher reports no failure.
            self->activityDidFinish(!failure);
        });
}

void UnavailableActivity::performActivity() {
    // This always fails, after telling the user why.
    showActivityFailure(
        stringWithFormat(NSLocalizedString("%@ is not available on this desktop.", "").c_str(), title_));
    activityDidFinish(false);
}

std::vector<UIActivityPtr> systemActivitiesForItems(const std::vector<UIActivityItem>& items) {
    // The list sets the sheet's order, and the filter below keeps that order.
    std::vector<UIActivityPtr> all = {
        std::make_shared<SaveImageActivity>(),
        std::make_shared<CopyActivity>(),
        std::make_shared<OpenInViewerActivity>(),
        std::make_shared<UnavailableActivity>(UIActivityTypeOpenInIBooks, NSLocalizedString("Open in Books", "")),
        std::make_shared<UnavailableActivity>(UIActivityTypeNotes, NSLocalizedString("Add to Notes", "")),
    };
    std::vector<UIActivityPtr> able;
    // Saving and the viewer need an image, while copying and the unavailable activities need any
    // item. An empty list of items therefore yields no activities.
    for (const UIActivityPtr& a : all)
        if (a->canPerformWithActivityItems(items)) able.push_back(a);
    return able;
}
