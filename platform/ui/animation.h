// SPDX-License-Identifier: GPL-3.0-or-later
// View animations. A property set inside an animation block takes its final
// (model) value at once; the layer keeps an animation from the old value that
// the renderer reads as the presentation value. Everything is timed by the main
// run loop's clock, so tests advance it and see completions run.
#pragma once

#include "platform/foundation/run_loop.h"
#include "platform/graphics/geometry.h"

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

// Values as the platform numbers them.
enum UIViewAnimationOptions : unsigned {
    UIViewAnimationOptionNone = 0,
    UIViewAnimationOptionAllowUserInteraction = 1 << 1,
    UIViewAnimationOptionBeginFromCurrentState = 1 << 2,
    UIViewAnimationOptionCurveEaseInOut = 0 << 16,
    UIViewAnimationOptionCurveEaseIn = 1 << 16,
    UIViewAnimationOptionCurveEaseOut = 2 << 16,
    UIViewAnimationOptionCurveLinear = 3 << 16,
};
inline UIViewAnimationOptions operator|(UIViewAnimationOptions a, UIViewAnimationOptions b) {
    return static_cast<UIViewAnimationOptions>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };
AnimationCurve curveFromOptions(unsigned options);
// Progress 0…1 through the curve.
double applyCurve(AnimationCurve curve, double t);

using AnimationValue = std::variant<double, CGPoint, CGRect, CGAffineTransform>;
AnimationValue interpolate(const AnimationValue& from, const AnimationValue& to, double t);

class CALayer;

// The animations one animation block made; its completion runs once, when the
// block's time has passed (finished) or when all of them were removed early.
struct AnimationGroup {
    std::function<void(bool)> completion;
    int live = 0;
    bool cut = false;
    bool done = false;
    MainRunLoop::TimerId timer = 0;
    std::vector<std::pair<std::weak_ptr<CALayer>, std::string>> members;
};

struct PropertyAnimation {
    AnimationValue from, to;
    CFTimeInterval begin = 0, duration = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    // The block's timer owns the group; a layer only refers to it, so a
    // completion that holds the view makes no cycle through the view's layer.
    std::weak_ptr<AnimationGroup> group;
};

// The innermost running animation block, if any; views ask it while a property changes.
struct AnimationContext {
    CFTimeInterval duration = 0, delay = 0;
    unsigned options = 0;
    std::shared_ptr<AnimationGroup> group;
};
const AnimationContext* currentAnimationContext();

// Runs the block with its changes animated, then schedules the completion.
void runAnimationBlock(CFTimeInterval duration, CFTimeInterval delay, unsigned options,
                       const std::function<void()>& animations, std::function<void(bool)> completion);
// Runs the block with no animation, even inside an animation block.
void performWithoutAnimation(const std::function<void()>& block);

// Called by a layer when one of a group's animations is removed before its end.
void animationWasCut(const std::shared_ptr<AnimationGroup>& group);
// How many property animations and transitions are on layers now.
int runningAnimationCount();
void adjustRunningAnimationCount(int delta);
