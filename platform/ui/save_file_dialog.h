// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's dialog that asks where to save a file. The host provides it:
// the GTK window its native chooser, the headless host a scripted answer.
// Without a provider every request is answered with no path.
#pragma once

#include <functional>
#include <optional>
#include <string>

struct SaveFileRequest {
    std::string title;
    std::string suggestedName;
};

class SaveFileDialog {
public:
    // The chosen path, or none when the user cancelled; always called on the main thread.
    using Completion = std::function<void(std::optional<std::string> path)>;
    using Provider = std::function<void(const SaveFileRequest& request, Completion completion)>;

    static void setProvider(Provider provider);
    static void run(const SaveFileRequest& request, Completion completion);
};
