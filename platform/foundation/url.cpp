// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/url.h"

#include <cctype>
#include <filesystem>

namespace {

// Letters, digits and "/-_.~" stay; every other byte, including non-ASCII ones, is escaped.
bool keptAsIs(unsigned char c) { return std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}   // namespace

std::string fileURLWithPath(const std::string& path) {
    std::string absolute = path;
    if (path.empty() || path[0] != '/') {
        std::error_code ec;
        absolute = std::filesystem::absolute(path, ec).string();
    }
    static const char* digits = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : absolute) {
        if (keptAsIs(c)) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            // High nibble first: a space, 0x20, becomes "%20".
            url += digits[c >> 4];
            url += digits[c & 15];
        }
    }
    return url;
}

std::optional<std::string> pathFromFileURL(const std::string& url) {
    const std::string prefix = "file://";
    if (url.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::string rest = url.substr(prefix.size());
    // "file://localhost/x" names the same file as "file:///x".
    if (rest.compare(0, 9, "localhost") == 0) rest.erase(0, 9);
    if (rest.empty() || rest[0] != '/') return std::nullopt;
    // The query and fragment are cut before decoding, so an escaped "%3F" stays part of the file
    // name.
    size_t end = rest.find_first_of("?#");
    if (end != std::string::npos) rest.erase(end);
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        // A malformed escape such as "%zz", or one at the end without two digits, is kept
        // literally.
        if (rest[i] == '%' && i + 2 < rest.size()) {
            int hi = hexValue(rest[i + 1]), lo = hexValue(rest[i + 2]);
            if (hi >= 0 && lo >= 0) {
                path += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        path += rest[i];
    }
    // A NUL in the middle would cut the path short for the system calls.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

std::optional<std::string> urlScheme(const std::string& url) {
    size_t colon = url.find(':');
    // A scheme needs a leading letter, then letters, digits, '+', '-' or '.': "/a:b" gives none.
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    if (!std::isalpha(static_cast<unsigned char>(url[0]))) return std::nullopt;
    for (size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    return url.substr(0, colon);
}

std::string resolveURL(const std::string& base, const std::string& link) {
    if (urlScheme(link)) return link;
    if (link.empty()) return base;
    std::string page = base;
    size_t cut = page.find_first_of("?#");
    if (cut != std::string::npos) page.erase(cut);
    // A fragment-only link replaces the page's own query and fragment.
    if (link[0] == '#') return page + link;
    if (link[0] == '/') {
        auto scheme = urlScheme(page);
        if (scheme && *scheme == "file") return "file://" + link;
        size_t hostEnd = page.find('/', page.find("//") == std::string::npos ? 0 : page.find("//") + 2);
        return (hostEnd == std::string::npos ? page : page.substr(0, hostEnd)) + link;
    }
    size_t slash = page.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : page.substr(0, slash + 1);
    return folder + link;
}
