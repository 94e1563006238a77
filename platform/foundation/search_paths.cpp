// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/search_paths.h"

#include <glib.h>

namespace {

// $HOME as it is now: GLib keeps the first value it read.
std::string homeFolder() {
    // An empty or unset HOME falls back to GLib's own home folder.
    const char* env = g_getenv("HOME");
    std::string home = env && *env ? env : g_get_home_dir();
    // A trailing slash is dropped so appended parts get one slash; a HOME of "/" becomes empty.
    if (!home.empty() && home.back() == '/') home.pop_back();
    return home;
}

std::string documentsFolder() {
    // GLib's Documents folder is taken even if it does not exist, unlike the Pictures folder.
    if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS); dir && *dir) return dir;
    return homeFolder() + "/Documents";
}

}   // namespace

std::vector<std::string> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory,
                                                             NSSearchPathDomainMask domains, bool expandTilde) {
    if (directory != NSDocumentDirectory || !(domains & NSUserDomainMask)) return {};
    std::string path = documentsFolder();
    if (!expandTilde) {
        std::string home = g_get_home_dir();
        // "~" replaces the home folder only at a path boundary: with home "/home/a",
        // "/home/a/Documents" becomes "~/Documents", but "/home/ab/x" is left whole.
        if (!home.empty() && home != "/" && path.size() > home.size() && path.compare(0, home.size(), home) == 0 &&
            path[home.size()] == '/') {
            std::string shortened(1, '~');
            shortened.append(path, home.size(), std::string::npos);
            path = std::move(shortened);
        }
    }
    return {path};
}

std::string picturesFolder() {
    if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
        dir && *dir && g_file_test(dir, G_FILE_TEST_IS_DIR))
        return dir;
    const std::string home = homeFolder();
    if (const std::string pictures = home + "/Pictures"; g_file_test(pictures.c_str(), G_FILE_TEST_IS_DIR))
        return pictures;
    return home.empty() ? "/" : home;
}

std::string NSTemporaryDirectory() {
    std::string dir = g_get_tmp_dir();
    // A "/tmp" from GLib becomes "/tmp/".
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}
