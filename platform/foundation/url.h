// SPDX-License-Identifier: GPL-3.0-or-later
// URLs as text: file URLs of local paths (percent-encoded), their way back to
// a path, a link resolved against the page it is on, and a request to load one.
#pragma once

#include <optional>
#include <string>

// "file:///a%20b/c.html" for "/a b/c.html"; a relative path is taken from the working folder.
std::string fileURLWithPath(const std::string& path);
// The local path of a "file://" URL (query and fragment dropped); none for other URLs.
std::optional<std::string> pathFromFileURL(const std::string& url);
// "mailto:", "https:" and the like.
std::optional<std::string> urlScheme(const std::string& url);
// A link of a page: absolute links as they are, others against the page's folder.
std::string resolveURL(const std::string& base, const std::string& link);

struct NSURLRequest {
    std::string URL;
    static NSURLRequest requestWithURL(std::string url) { return NSURLRequest{std::move(url)}; }
};
