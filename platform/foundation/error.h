// An error a call reports back: the domain, a code and the failure in words.
#pragma once

#include <string>

inline constexpr const char* NSPOSIXErrorDomain = "NSPOSIXErrorDomain";

struct NSError {
    std::string domain;
    long code = 0;
    std::string localizedDescription;
    std::string filePath;   // the file the failure concerns, when there is one

    // What "%@" prints.
    std::string description() const {
        std::string d = "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + localizedDescription + "\"";
        if (!filePath.empty()) d += " UserInfo={NSFilePath=" + filePath + "}";
        return d;
    }
};
