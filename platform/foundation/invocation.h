// SPDX-License-Identifier: GPL-3.0-or-later
// Calls made by name: a method signature (the types a method takes), a method
// a class offers under a selector, and an invocation that holds a target, a
// selector and typed arguments and performs the call later. Arguments have
// the indexes the platform gives them: 0 is the receiver, 1 the selector, the
// method's own arguments start at 2.
#pragma once

#include "platform/foundation/object.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// An argument slot: unset (the callee reads zero or null) or a value of one
// of the types a method can take.
using NSInvocationArgument = std::variant<std::monostate, bool, double, float, int, long long, NSObjectPtr>;

class NSMethodSignature {
public:
    // Type codes of the method's own arguments: "B", "d", "f", "i", "q", or "@" for an object.
    explicit NSMethodSignature(std::vector<std::string> argumentTypes) : types_(std::move(argumentTypes)) {}
    // The receiver and the selector count, as on the platform.
    size_t numberOfArguments() const { return types_.size() + 2; }
    // "@" for the receiver, ":" for the selector; empty past the end.
    std::string getArgumentTypeAtIndex(size_t index) const;

private:
    std::vector<std::string> types_;
};
using NSMethodSignaturePtr = std::shared_ptr<const NSMethodSignature>;

namespace invocationdetail {
template <class T>
struct TypeCode;
template <>
struct TypeCode<bool> {
    static constexpr const char* code = "B";
};
template <>
struct TypeCode<double> {
    static constexpr const char* code = "d";
};
template <>
struct TypeCode<float> {
    static constexpr const char* code = "f";
};
template <>
struct TypeCode<int> {
    static constexpr const char* code = "i";
};
template <>
struct TypeCode<long long> {
    static constexpr const char* code = "q";
};
template <>
struct TypeCode<NSObjectPtr> {
    static constexpr const char* code = "@";
};

// An unset slot reads as the type's zero.
template <class T>
T argumentAs(const NSInvocationArgument& a) {
    if (const T* v = std::get_if<T>(&a)) return *v;
    return T{};
}
}   // namespace invocationdetail

struct NSMethod {
    NSMethodSignaturePtr signature;
    std::function<void(NSObject& self, const std::vector<NSInvocationArgument>& arguments)> body;

    // The method of a member function returning nothing, its signature taken
    // from the member's parameter types.
    template <class Self, class... Args>
    static NSMethod make(void (Self::*member)(Args...)) {
        NSMethod m;
        m.signature = std::make_shared<NSMethodSignature>(
            std::vector<std::string>{invocationdetail::TypeCode<std::remove_cvref_t<Args>>::code...});
        m.body = [member](NSObject& self, const std::vector<NSInvocationArgument>& a) {
            call(static_cast<Self&>(self), member, a, std::index_sequence_for<Args...>{});
        };
        return m;
    }

private:
    template <class Self, class... Args, size_t... I>
    static void call(Self& self, void (Self::*member)(Args...), const std::vector<NSInvocationArgument>& a,
                     std::index_sequence<I...>) {
        (self.*member)(invocationdetail::argumentAs<std::remove_cvref_t<Args>>(a[I])...);
    }
};

class NSInvocation;
using NSInvocationPtr = std::shared_ptr<NSInvocation>;

class NSInvocation : public NSObject {
public:
    // Raises NSInvalidArgumentException for a null signature.
    static NSInvocationPtr invocationWithMethodSignature(NSMethodSignaturePtr signature);

    const NSMethodSignaturePtr& methodSignature() const { return signature_; }
    void setTarget(NSObjectPtr target) { target_ = std::move(target); }
    const NSObjectPtr& target() const { return target_; }
    void setSelector(std::string selector) { selector_ = std::move(selector); }
    const std::string& selector() const { return selector_; }
    // The invocation always holds its target and object arguments; this only
    // records that it was asked to.
    void retainArguments() { retained_ = true; }
    bool argumentsRetained() const { return retained_; }

    // Index 2 and up. Raises NSInvalidArgumentException for an index outside
    // the signature or a value whose type is not the one the method takes
    // there, so a call never reads a value as another type.
    void setArgument(NSInvocationArgument value, size_t index);

    // Calls the target's method for the selector. Nothing without a target;
    // raises NSInvalidArgumentException when the target has no such method.
    void invoke();
    std::string description() const override;

private:
    explicit NSInvocation(NSMethodSignaturePtr signature);
    NSMethodSignaturePtr signature_;
    NSObjectPtr target_;
    std::string selector_;
    std::vector<NSInvocationArgument> arguments_;
    bool retained_ = false;
};
