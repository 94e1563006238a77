// SPDX-License-Identifier: GPL-3.0-or-later
// The application bundle: a folder of read-only resources (presets, sprites,
// icons, localisation tables). Its root is $SOFTLUNE_BUNDLE, else the
// installed share/softlune beside the executable's folder, else the
// resources/ folder of the build tree the executable runs from, else the
// install prefix's share/softlune.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class NSBundle {
public:
    static NSBundle& mainBundle();

    const std::string& bundlePath() const { return root_; }

    // The path of "<folder>/<name>.<type>" when that file exists (then of the
    // same file under "<folder>/en.lproj/"), else nothing. A name that would
    // leave its folder ("/" or "..") is never found.
    std::optional<std::string> pathForResource(std::string_view name, std::string_view type,
                                               std::string_view folder = {}) const;

    // Looks the root up again, after a test changed $SOFTLUNE_BUNDLE.
    static void reloadMainBundle();

private:
    explicit NSBundle(std::string root) : root_(std::move(root)) {}
    static std::string findRoot();
    std::string root_;
};
