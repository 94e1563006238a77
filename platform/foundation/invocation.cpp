// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/invocation.h"

#include "platform/foundation/exception.h"
#include "platform/foundation/log.h"

#include <algorithm>

namespace {

// The type code a value carries, to hold against the signature.
std::string typeCodeOf(const NSInvocationArgument& value) {
    // One overload per alternative of NSInvocationArgument, with the same codes as the header's
    // TypeCode specializations, so a value of a member's parameter type matches the signature
    // NSMethod::make builds. The unset monostate gives an empty code, which setArgument accepts
    // for any slot.
    struct Codes {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(bool) const { return "B"; }
        std::string operator()(double) const { return "d"; }
        std::string operator()(float) const { return "f"; }
        std::string operator()(int) const { return "i"; }
        std::string operator()(long long) const { return "q"; }
        std::string operator()(const NSObjectPtr&) const { return "@"; }
    };
    return std::visit(Codes{}, value);
}

}   // namespace

std::string NSMethodSignature::getArgumentTypeAtIndex(size_t index) const {
    if (index == 0) return "@";
    if (index == 1) return ":";
    // Index is at least 2 here, so index - 2 does not wrap. For example, with types {"i", "@"},
    // index 3 gives "@" and index 4 gives an empty string.
    return index - 2 < types_.size() ? types_[index - 2] : std::string();
}

// One unset slot per method argument. numberOfArguments is types_.size() + 2, so the subtraction
// cannot wrap, but signature_ must be non-null; the factory checks that before constructing.
NSInvocation::NSInvocation(NSMethodSignaturePtr signature)
    : signature_(std::move(signature)), arguments_(signature_->numberOfArguments() - 2) {}

NSInvocationPtr NSInvocation::invocationWithMethodSignature(NSMethodSignaturePtr signature) {
    if (!signature)
        throw NSException(NSInvalidArgumentException,
                          "+[NSInvocation invocationWithMethodSignature:]: method signature argument cannot be nil");
    return NSInvocationPtr(new NSInvocation(std::move(signature)));
}

void NSInvocation::setArgument(NSInvocationArgument value, size_t index) {
    size_t count = signature_->numberOfArguments();
    // A signature with two types has count 4, so indexes 2 and 3 are accepted and the message
    // reports the range as [2, 3].
    if (index < 2 || index >= count)
        throw NSException(NSInvalidArgumentException,
                          stringWithFormat("-[NSInvocation setArgument:atIndex:]: index (%zu) out of bounds [2, %zu]",
                                           index, count - 1));
    std::string expected = signature_->getArgumentTypeAtIndex(index);
    std::string given = typeCodeOf(value);
    // An unset value clears the slot whatever its type. Otherwise the codes must match exactly: an
    // int ("i") given for a "q" slot raises rather than being widened.
    if (!given.empty() && given != expected)
        throw NSException(NSInvalidArgumentException,
                          stringWithFormat("-[NSInvocation setArgument:atIndex:]: argument %zu of %@ takes type '%@', "
                                           "not '%@'",
                                           index, selector_, expected, given));
    // Indexes 0 and 1 are the receiver and selector, which are not stored, so slot index - 2 holds
    // the argument.
    arguments_[index - 2] = std::move(value);
}

void NSInvocation::invoke() {
    // Without a target the call quietly does nothing, even when no selector or arguments were set.
    if (!target_) return;
    // The method is looked up on the target at call time, so its own signature, not this
    // invocation's, decides how many arguments it reads. A method without a body counts as
    // unrecognized.
    std::optional<NSMethod> method = target_->methodForSelector(selector_);
    if (!method || !method->body)
        throw NSException(
            NSInvalidArgumentException,
            stringWithFormat("-[%@ %@]: unrecognized selector sent to instance", target_->description(), selector_));
    // Hold the target for the length of the call, which may drop the last other reference.
    NSObjectPtr target = target_;
    // A copy, so the body reads a list that stays fixed even if it calls setArgument on this
    // invocation.
    std::vector<NSInvocationArgument> arguments = arguments_;
    // A method that takes more than the invocation's signature said reads the rest as unset.
    arguments.resize(std::max(arguments.size(), method->signature ? method->signature->numberOfArguments() - 2 : 0));
    // NSMethod::make's body reads a[I] for each parameter, and the resize above keeps every such
    // index in range. For example, an invocation signature with one type calling a two-parameter
    // method leaves the second slot unset, which reads as zero.
    method->body(*target, arguments);
}

std::string NSInvocation::description() const { return stringWithFormat("<NSInvocation %@>", selector_); }
