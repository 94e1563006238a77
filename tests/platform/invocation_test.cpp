// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/exception.h"
#include "platform/foundation/invocation.h"
#include "support/test_support.h"

namespace {

// Maps two selector strings to its members. Any other selector gives nullopt, which makes invoke
// throw.
class Recorder : public NSObject {
public:
    void takeDoubleFlag(double d, bool b) { calls.push_back({d, b}); }
    void takeObject(NSObjectPtr o) { object = o; }
    std::optional<NSMethod> methodForSelector(std::string_view selector) const override {
        if (selector == "takeDouble:flag:") return NSMethod::make(&Recorder::takeDoubleFlag);
        if (selector == "takeObject:") return NSMethod::make(&Recorder::takeObject);
        return std::nullopt;
    }
    // Records each (double, bool) pair passed, so that the order and values of calls can be
    // checked.
    std::vector<std::pair<double, bool>> calls;
    NSObjectPtr object;
};

// Dereferences the optional without checking it, so only selectors that Recorder knows may be
// passed.
NSInvocationPtr invocationFor(const std::shared_ptr<Recorder>& target, const std::string& selector) {
    auto inv = NSInvocation::invocationWithMethodSignature(target->methodForSelector(selector)->signature);
    inv->setTarget(target);
    inv->setSelector(selector);
    return inv;
}

}   // namespace

// The count includes the receiver "@" and the selector ":" before the two declared parameters,
// giving 4. A double is encoded "d" and a bool "B". An index past the end gives an empty string.
TEST(Invocation, SignatureComesFromTheMemberAndCountsReceiverAndSelector) {
    auto sig = Recorder().methodForSelector("takeDouble:flag:")->signature;
    EXPECT_EQ(sig->numberOfArguments(), 4u);
    EXPECT_EQ(sig->getArgumentTypeAtIndex(0), "@");
    EXPECT_EQ(sig->getArgumentTypeAtIndex(1), ":");
    EXPECT_EQ(sig->getArgumentTypeAtIndex(2), "d");
    EXPECT_EQ(sig->getArgumentTypeAtIndex(3), "B");
    EXPECT_EQ(sig->getArgumentTypeAtIndex(4), "");
}

TEST(Invocation, PassesTypedArgumentsAndUnsetOnesAsZero) {
    auto target = std::make_shared<Recorder>();
    auto inv = invocationFor(target, "takeDouble:flag:");
    // Arguments start at index 2. The flag at index 3 is still unset at the first invoke and
    // arrives as false. Arguments stay set between invokes, so the second call still gets 1.5.
    inv->setArgument(1.5, 2);
    inv->invoke();
    inv->setArgument(true, 3);
    inv->invoke();
    ASSERT_EQ(target->calls.size(), 2u);
    EXPECT_EQ(target->calls[0], (std::pair<double, bool>{1.5, false}));
    EXPECT_EQ(target->calls[1], (std::pair<double, bool>{1.5, true}));
    // The target receives the very pointer that was set as the argument.
    auto number = NSNumber::numberWithInt(3);
    auto objInv = invocationFor(target, "takeObject:");
    objInv->setArgument(NSObjectPtr(number), 2);
    objInv->invoke();
    EXPECT_EQ(target->object, number);
}

// setArgument requires the exact type from the signature: an int or a float for a double, or an
// object for a bool, is refused. Index 4 (past the end) and index 1 (the selector) are also
// refused. Each refusal throws NSInvalidArgumentException.
TEST(Invocation, RefusesWhatWouldBeReadAsAnotherType) {
    auto target = std::make_shared<Recorder>();
    auto inv = invocationFor(target, "takeDouble:flag:");
    struct Case {
        const char* name;
        NSInvocationArgument value;
        size_t index;
    };
    const Case kCases[] = {
        {"int for a double", 1, 2},
        {"float for a double", 1.5f, 2},
        {"object for a BOOL", NSObjectPtr(NSNumber::numberWithBool(true)), 3},
        {"past the last argument", 1.0, 4},
        {"the selector's slot", 1.0, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        try {
            inv->setArgument(c.value, c.index);
            ADD_FAILURE() << "no exception";
        } catch (const NSException& e) {
            EXPECT_EQ(e.name(), NSInvalidArgumentException);
        }
    }
    // A null signature throws, and so does invoking a selector with no method. With a null target,
    // invoke does nothing.
    EXPECT_THROW(NSInvocation::invocationWithMethodSignature(nullptr), NSException);
    inv->setSelector("noSuchMethod");
    EXPECT_THROW(inv->invoke(), NSException);
    inv->setTarget(nullptr);
    EXPECT_NO_THROW(inv->invoke()) << "no target, no call";
}
