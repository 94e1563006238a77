// SPDX-License-Identifier: GPL-3.0-or-later
// An error a call reports back: the domain, a code and the failure in words,
// passed by value or shared.
#pragma once

#include <memory>
#include <string>

inline constexpr const char* NSPOSIXErrorDomain = "NSPOSIXErrorDomain";

struct NSError {
    std::string domain;
    long code = 0;
    std::string localizedDescription;
    std::string filePath;   // the file the failure concerns, when there is one

    static std::shared_ptr<const NSError> errorWithDomain(std::string domain, long code, std::string text) {
        return std::make_shared<const NSError>(NSError{std::move(domain), code, std::move(text), {}});
    }
    // What "%@" prints.
    std::string description() const {
        std::string d =
            "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + localizedDescription + "\"";
        if (!filePath.empty()) d += " UserInfo={NSFilePath=" + filePath + "}";
        return d;
    }
};
using NSErrorPtr = std::shared_ptr<const NSError>;
