// SPDX-License-Identifier: GPL-3.0-or-later
// Objects passed around by reference, as the system's code hands values to
// calls it makes by name: a root class, boxed values and numbers. A boxed
// value names its type with the platform's type codes ("B" BOOL, "c" char,
// "d" double, "f" float, "i" int, "q" 64-bit integer, "^v" pointer).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct NSMethod;

class NSObject {
public:
    virtual ~NSObject() = default;
    // The class's instance method of the selector (for example "setValue:flag:"),
    // none when the class has no such method. Classes that offer methods to
    // invocations answer for them here.
    virtual std::optional<NSMethod> methodForSelector(std::string_view selector) const;
    virtual std::string description() const { return "<NSObject>"; }
};
using NSObjectPtr = std::shared_ptr<NSObject>;

class NSValue : public NSObject {
public:
    static std::shared_ptr<NSValue> valueWithPointer(const void* pointer);
    const std::string& objCType() const { return type_; }
    std::string description() const override;

protected:
    explicit NSValue(std::string type) : type_(std::move(type)) {}

private:
    std::string type_;
    const void* pointer_ = nullptr;
};

class NSNumber : public NSValue {
public:
    static std::shared_ptr<NSNumber> numberWithBool(bool v) { return make("B", v); }
    static std::shared_ptr<NSNumber> numberWithChar(char v) { return make("c", static_cast<int64_t>(v)); }
    static std::shared_ptr<NSNumber> numberWithDouble(double v) { return make("d", v); }
    static std::shared_ptr<NSNumber> numberWithInt(int v) { return make("i", static_cast<int64_t>(v)); }

    bool boolValue() const;
    double doubleValue() const;
    float floatValue() const { return static_cast<float>(doubleValue()); }
    int intValue() const { return static_cast<int>(longLongValue()); }
    long long longLongValue() const;
    std::string description() const override;

private:
    using Stored = std::variant<bool, int64_t, double>;
    NSNumber(std::string type, Stored v) : NSValue(std::move(type)), value_(v) {}
    static std::shared_ptr<NSNumber> make(const char* type, Stored v) {
        return std::shared_ptr<NSNumber>(new NSNumber(type, v));
    }
    Stored value_;
};
