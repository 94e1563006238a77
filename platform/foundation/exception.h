// SPDX-License-Identifier: GPL-3.0-or-later
// The platform's exception type: raised by the platform layer (a value of the
// wrong type, a call on the wrong kind of object) and caught by the few callers
// that log it and carry on.
#pragma once

#include <stdexcept>
#include <string>

inline constexpr const char* NSInvalidArgumentException = "NSInvalidArgumentException";
inline constexpr const char* NSRangeException = "NSRangeException";
inline constexpr const char* NSGenericException = "NSGenericException";
inline constexpr const char* NSInternalInconsistencyException = "NSInternalInconsistencyException";

class NSException : public std::runtime_error {
public:
    NSException(std::string name, const std::string& reason) : std::runtime_error(reason), name_(std::move(name)) {}

    const std::string& name() const { return name_; }
    std::string reason() const { return what(); }
    // What "%@" prints for an exception: its reason.
    std::string description() const { return what(); }

private:
    std::string name_;
};
