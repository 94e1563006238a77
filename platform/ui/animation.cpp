// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/animation.h"

#include "platform/ui/layer.h"

#include <atomic>
#include <cmath>

namespace {

// Nested blocks push over outer ones, and currentAnimationContext reads only the innermost.
std::vector<AnimationContext> contextStack;
// This counts nesting depth, so nested performWithoutAnimation calls restore correctly.
int withoutAnimation = 0;
int runningCount = 0;

// A cubic Bézier from (0,0) to (1,1) with control points (x1,y1), (x2,y2):
// solve x(s) = t by bisection, then read y(s).
double bezier(double x1, double y1, double x2, double y2, double t) {
    // coord gives one Bézier component, 3u²s·p1 + 3us²·p2 + s³, which runs from 0 at s=0 to 1 at
    // s=1.
    auto coord = [](double p1, double p2, double s) {
        double u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    double lo = 0, hi = 1, s = t;
    // Fifty halvings narrow s to about 2^-50. x(s) increases for control x values within 0..1, as
    // all the curves below use.
    for (int i = 0; i < 50; ++i) {
        s = (lo + hi) / 2;
        if (coord(x1, x2, s) < t)
            lo = s;
        else
            hi = s;
    }
    return coord(y1, y2, s);
}

double lerp(double a, double b, double t) { return a + (b - a) * t; }

// Translation, rotation and scale, so a turn interpolates as a turn.
struct Decomposed {
    double tx, ty, angle, sx, sy, shear;
};
Decomposed decompose(const CGAffineTransform& m) {
    // sx is the first column's length and angle its direction. sy = det/sx keeps the determinant's
    // sign, and shear is the second column's projection on the first over sx². For example, a 90°
    // rotation (a 0, b 1, c -1, d 0) gives sx 1, angle π/2, sy 1 and shear 0.
    double sx = std::hypot(m.a, m.b);
    double angle = sx > 0 ? std::atan2(m.b, m.a) : 0;
    double det = m.a * m.d - m.b * m.c;
    // A zero first column gives angle 0, no shear, and sy from the second column's length.
    double sy = sx > 0 ? det / sx : std::hypot(m.c, m.d);
    double shear = sx > 0 ? (m.a * m.c + m.b * m.d) / (sx * sx) : 0;
    return {m.tx, m.ty, angle, sx, sy, shear};
}
CGAffineTransform compose(const Decomposed& d) {
    double c = std::cos(d.angle), s = std::sin(d.angle);
    // rotation · (scale with shear)
    CGAffineTransform t;
    t.a = c * d.sx;
    t.b = s * d.sx;
    // For the 90° example, c = 0 - 1·1 = -1 and d = 0, so compose rebuilds the same matrix.
    t.c = c * d.shear * d.sx - s * d.sy;
    t.d = s * d.shear * d.sx + c * d.sy;
    t.tx = d.tx;
    t.ty = d.ty;
    return t;
}

}   // namespace

AnimationCurve curveFromOptions(unsigned options) {
    // Bits 16 and 17 of options select the curve, and 0 means ease-in-out. For example, 3<<16
    // gives Linear.
    switch ((options >> 16) & 3) {
    case 1: return AnimationCurve::EaseIn;
    case 2: return AnimationCurve::EaseOut;
    case 3: return AnimationCurve::Linear;
    default: return AnimationCurve::EaseInOut;
    }
}

double applyCurve(AnimationCurve curve, double t) {
    // Clamping means t outside 0..1 never reaches the solver.
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    switch (curve) {
    case AnimationCurve::Linear: return t;
    case AnimationCurve::EaseIn: return bezier(0.42, 0, 1, 1, t);
    case AnimationCurve::EaseOut: return bezier(0, 0, 0.58, 1, t);
    default: return bezier(0.42, 0, 0.58, 1, t);
    }
}

AnimationValue interpolate(const AnimationValue& from, const AnimationValue& to, double t) {
    // Values of different kinds jump straight to the end value.
    if (from.index() != to.index()) return to;
    if (auto a = std::get_if<double>(&from)) return lerp(*a, std::get<double>(to), t);
    if (auto a = std::get_if<CGPoint>(&from)) {
        const CGPoint& b = std::get<CGPoint>(to);
        return CGPoint{lerp(a->x, b.x, t), lerp(a->y, b.y, t)};
    }
    if (auto a = std::get_if<CGRect>(&from)) {
        const CGRect& b = std::get<CGRect>(to);
        return CGRectMake(lerp(a->origin.x, b.origin.x, t), lerp(a->origin.y, b.origin.y, t),
                          lerp(a->size.width, b.size.width, t), lerp(a->size.height, b.size.height, t));
    }
    // Any remaining value is a transform. Interpolating its parts means a half-turn at t 0.5 gives
    // a quarter-turn rather than a shrunken matrix.
    Decomposed a = decompose(std::get<CGAffineTransform>(from));
    Decomposed b = decompose(std::get<CGAffineTransform>(to));
    return compose({lerp(a.tx, b.tx, t), lerp(a.ty, b.ty, t), lerp(a.angle, b.angle, t), lerp(a.sx, b.sx, t),
                    lerp(a.sy, b.sy, t), lerp(a.shear, b.shear, t)});
}

const AnimationContext* currentAnimationContext() {
    // This returns null inside performWithoutAnimation, outside any block, or for a non-positive
    // duration, so changes apply at once.
    if (withoutAnimation > 0 || contextStack.empty()) return nullptr;
    const AnimationContext& c = contextStack.back();
    // A zero-length block changes its values at once, as outside any block.
    if (c.duration <= 0) return nullptr;
    return &c;
}

void runAnimationBlock(CFTimeInterval duration, CFTimeInterval delay, unsigned options,
                       const std::function<void()>& animations, std::function<void(bool)> completion) {
    auto group = std::make_shared<AnimationGroup>();
    group->completion = std::move(completion);
    // A negative delay counts as 0. Every animation started during the block joins this group
    // through the context.
    contextStack.push_back({duration, delay > 0 ? delay : 0, options, group});
    if (animations) animations();
    // The context is popped right after the block, so only changes made inside it join the group.
    contextStack.pop_back();
    // The group can already be done if every member was cut during the block.
    if (group->done) return;
    // The completion comes from the run loop even for a zero-length block,
    // never from inside the call that started it.
    CFTimeInterval end = (delay > 0 ? delay : 0) + (duration > 0 ? duration : 0);
    group->timer = MainRunLoop::shared().addTimer(end, 0, [group] {
        if (group->done) return;
        group->done = true;
        // Each layer still alive is told that its animation under that key ended; freed layers are
        // skipped.
        for (auto& [layer, key] : group->members)
            if (auto l = layer.lock()) l->finishAnimation(key, group);
        group->members.clear();
        if (group->completion) {
            // The completion is moved out before the call, so it runs at most once. It reports
            // true unless some member was cut.
            auto completion = std::move(group->completion);
            completion(!group->cut);
        }
    });
}

void performWithoutAnimation(const std::function<void()>& block) {
    ++withoutAnimation;
    block();
    --withoutAnimation;
}

void animationWasCut(const std::shared_ptr<AnimationGroup>& group) {
    if (!group || group->done) return;
    group->cut = true;
    // Only the cut that brings live to zero ends the group; earlier cuts only mark it as cut.
    if (--group->live > 0) return;
    group->done = true;
    // Cancelling the timer stops the normal end from running as well.
    MainRunLoop::shared().cancelTimer(group->timer);
    group->members.clear();
    if (group->completion) {
        auto completion = std::move(group->completion);
        // Posting runs the false completion from the run loop, not inside the call that cut the
        // animation.
        MainRunLoop::shared().post([completion] { completion(false); });
    }
}

int runningAnimationCount() { return runningCount; }
void adjustRunningAnimationCount(int delta) { runningCount += delta; }
