// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/search_paths.h"

#include <glib.h>

namespace {

std::string documentsFolder() {
    if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS); dir && *dir) return dir;
    std::string home = g_get_home_dir();
    if (!home.empty() && home.back() == '/') home.pop_back();
    return home + "/Documents";
}

}   // namespace

std::vector<std::string> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory,
                                                             NSSearchPathDomainMask domains, bool expandTilde) {
    if (directory != NSDocumentDirectory || !(domains & NSUserDomainMask)) return {};
    std::string path = documentsFolder();
    if (!expandTilde) {
        std::string home = g_get_home_dir();
        if (!home.empty() && home != "/" && path.size() > home.size() && path.compare(0, home.size(), home) == 0 &&
            path[home.size()] == '/') {
            std::string shortened(1, '~');
            shortened.append(path, home.size(), std::string::npos);
            path = std::move(shortened);
        }
    }
    return {path};
}

std::string NSTemporaryDirectory() {
    std::string dir = g_get_tmp_dir();
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}
