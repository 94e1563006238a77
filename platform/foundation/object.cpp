// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/object.h"

#include "platform/foundation/invocation.h"
#include "platform/foundation/log.h"

// The base class finds no method for any selector.
std::optional<NSMethod> NSObject::methodForSelector(std::string_view) const { return std::nullopt; }

std::shared_ptr<NSValue> NSValue::valueWithPointer(const void* pointer) {
    auto v = std::shared_ptr<NSValue>(new NSValue("^v"));
    // Only the pointer is kept; the value does not own what it points to.
    v->pointer_ = pointer;
    return v;
}

std::string NSValue::description() const { return stringWithFormat("<%p>", pointer_); }

bool NSNumber::boolValue() const {
    // Whichever alternative is held, any non-zero value is true, so 0.5 gives true.
    return std::visit([](auto v) { return v != 0; }, value_);
}

double NSNumber::doubleValue() const {
    return std::visit([](auto v) { return static_cast<double>(v); }, value_);
}

long long NSNumber::longLongValue() const {
    // A double is truncated toward zero: 3.9 gives 3.
    return std::visit([](auto v) { return static_cast<long long>(v); }, value_);
}

std::string NSNumber::description() const {
    // Seventeen significant digits are enough for any double to read back to the same value, e.g.
    // 0.1 prints as 0.10000000000000001.
    if (const double* d = std::get_if<double>(&value_)) return stringWithFormat("%.17g", *d);
    return std::to_string(longLongValue());
}
