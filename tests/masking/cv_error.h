// SPDX-License-Identifier: GPL-3.0-or-later
// What an OpenCV error raised by a call carried: code, text, operation, file.
#pragma once

#include <opencv2/core.hpp>

#include <functional>
#include <string>

struct Raised {
    bool raised = false;
    int code = 0;
    std::string text, func, file;
};

inline Raised capture(const std::function<void()>& f) {
    Raised r;
    try {
        f();
    } catch (const cv::Exception& e) {
        r.raised = true;
        r.code = e.code;
        r.text = e.err;
        r.func = e.func;
        r.file = e.file;
    }
    return r;
}
