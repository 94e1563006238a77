// An error: a domain, a code and a text for people, passed by value.
#pragma once

#include <memory>
#include <string>

struct NSError {
    std::string domain;
    long code = 0;
    std::string localizedDescription;

    static std::shared_ptr<const NSError> errorWithDomain(std::string domain, long code, std::string text) {
        return std::make_shared<const NSError>(NSError{std::move(domain), code, std::move(text)});
    }
    // What "%@" prints.
    std::string description() const {
        return "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + localizedDescription + "\"";
    }
};
using NSErrorPtr = std::shared_ptr<const NSError>;
