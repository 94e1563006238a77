// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/layer.h"

#include "platform/foundation/dispatch.h"

#include <atomic>

namespace {
// Starts set, so the host draws at its first turn even before anything changes.
std::atomic<bool> redrawWanted{true};
}   // namespace

void setNeedsRedraw() { redrawWanted.store(true); }
// exchange reads and clears in one step, so a change marked between the read and the clear is not
// lost.
bool takeNeedsRedraw() { return redrawWanted.exchange(false); }

CALayer::CALayer() { dispatch_assert_main_thread("a layer made"); }

CALayer::~CALayer() {
    dispatch_assert_main_thread("a layer destroyed");
    // A layer that goes with its view ends its animations as removed ones.
    removeAllAnimations();
}

void CALayer::removeAllAnimations() {
    // Moved out first, so a cut completion that adds or removes animations on this layer does not
    // touch the map being walked.
    auto animations = std::move(animations_);
    animations_.clear();
    for (auto& [key, a] : animations) {
        adjustRunningAnimationCount(-1);
        animationWasCut(a.group.lock());
    }
    // Keys are copied first because removeTransition erases from the map.
    std::vector<std::string> keys;
    for (auto& [key, t] : transitions_) keys.push_back(key);
    for (auto& key : keys) removeTransition(key);
    setNeedsRedraw();
}

std::vector<std::string> CALayer::animationKeys() const {
    std::vector<std::string> keys;
    for (auto& [key, a] : animations_) keys.push_back(key);
    for (auto& [key, t] : transitions_) keys.push_back(key);
    return keys;
}

void CALayer::addAnimation(const CATransition& transition, const std::string& key) {
    std::string k = key.empty() ? kCATransition : key;
    // A transition under the same key is replaced: its timer is cancelled and its count taken
    // back.
    removeTransition(k);
    CFTimeInterval now = MainRunLoop::shared().now();
    std::weak_ptr<CALayer> weak = weak_from_this();
    // A one-shot timer ends the fade after its duration; it holds the layer weakly, so a freed
    // layer is neither kept alive nor touched.
    MainRunLoop::TimerId timer = MainRunLoop::shared().addTimer(transition.duration, 0, [weak, k] {
        if (auto layer = weak.lock()) layer->removeTransition(k);
    });
    // The fade starts from the contents and gravity shown now; later setContents calls change only
    // what it fades to.
    transitions_[k] = Transition{transition, now, contents_, gravity_, timer};
    adjustRunningAnimationCount(1);
    setNeedsRedraw();
}

void CALayer::removeTransition(const std::string& key) {
    auto it = transitions_.find(key);
    if (it == transitions_.end()) return;
    MainRunLoop::shared().cancelTimer(it->second.timer);
    transitions_.erase(it);
    adjustRunningAnimationCount(-1);
    setNeedsRedraw();
}

std::optional<CALayer::Fade> CALayer::runningFade() const {
    if (transitions_.empty()) return std::nullopt;
    // When several transitions run, only the one with the smallest key is reported.
    const Transition& t = transitions_.begin()->second;
    // Progress before the curve is elapsed time over duration: 0.1 s into a 0.25 s fade gives 0.4;
    // a zero duration gives 1.
    double p = t.transition.duration > 0 ? (MainRunLoop::shared().now() - t.begin) / t.transition.duration : 1;
    AnimationCurve curve = t.transition.timingFunction == kCAMediaTimingFunctionLinear ? AnimationCurve::Linear
                                                                                       : AnimationCurve::EaseInOut;
    return Fade{t.from, t.fromGravity, applyCurve(curve, p)};
}

namespace {

// Serials are unique across layers: a layer made where a freed one stood
// never shows contents of the same serial.
uint64_t nextContentsSerial() {
    // Pre-increment makes the first serial 1, so contents never share the 0 of a layer that has
    // none.
    static uint64_t last = 0;   // main thread only, as contents are
    return ++last;
}

}   // namespace

void CALayer::setCornerRadius(CGFloat r) {
    cornerRadius_ = r;
    setNeedsRedraw();
}
void CALayer::setMasksToBounds(bool m) {
    masksToBounds_ = m;
    setNeedsRedraw();
}
void CALayer::setContents(UIImagePtr image) {
    dispatch_assert_main_thread("a layer's contents set");
    if (image != contents_) contentsSerial_ = nextContentsSerial();
    contents_ = std::move(image);
    // Dropping the updates makes contentsChangedSince answer null for any serial before this one.
    updates_.clear();
    setNeedsRedraw();
}

void CALayer::updateContents(UIImagePtr image, std::vector<CGRect> changed) {
    // A renderer a few frames behind draws everything anyway.
    constexpr size_t kKept = 16;
    // Only the newest 16 are kept; once the oldest is dropped, asking about the serial it replaced
    // gives null.
    if (updates_.size() == kKept) updates_.erase(updates_.begin());
    updates_.push_back({contentsSerial_, std::move(changed)});
    contents_ = std::move(image);
    contentsSerial_ = nextContentsSerial();
    setNeedsRedraw();
}

std::optional<std::vector<CGRect>> CALayer::contentsChangedSince(uint64_t earlier) const {
    std::vector<CGRect> changed;
    if (earlier == contentsSerial_) return changed;
    // Walks from the newest update back, gathering rectangles until it reaches the one that
    // replaced earlier: after 5 → 6 (rect A) → 7 (rect B), asking since 5 gives B and A, and since
    // 6 gives B.
    for (auto it = updates_.rbegin(); it != updates_.rend(); ++it) {
        changed.insert(changed.end(), it->changed.begin(), it->changed.end());
        if (it->replaced == earlier) return changed;
    }
    return std::nullopt;
}
void CALayer::setContentsGravity(ContentsGravity g) {
    gravity_ = g;
    setNeedsRedraw();
}

void CALayer::addPropertyAnimation(const std::string& key, PropertyAnimation animation) {
    auto it = animations_.find(key);
    auto group = animation.group.lock();
    if (it != animations_.end() && group && it->second.group.lock() == group) {
        // The same block set the property again: one animation from the first old value.
        animation.from = it->second.from;
        // The group's live count is not raised again, since the layer still holds one animation
        // for it.
        it->second = std::move(animation);
        setNeedsRedraw();
        return;
    }
    if (it != animations_.end()) {
        // A new animation of the same property replaces the running one, which
        // counts as removed before its end.
        auto old = it->second.group.lock();
        animations_.erase(it);
        adjustRunningAnimationCount(-1);
        animationWasCut(old);
    }
    if (group) {
        // The group counts its live animations and remembers this layer and key for each.
        group->live++;
        group->members.push_back({weak_from_this(), key});
    }
    animations_[key] = std::move(animation);
    adjustRunningAnimationCount(1);
    setNeedsRedraw();
}

AnimationValue CALayer::presentationValue(const std::string& key, const AnimationValue& model) const {
    auto it = animations_.find(key);
    if (it == animations_.end()) return model;
    const PropertyAnimation& a = it->second;
    double now = MainRunLoop::shared().now();
    // Before its begin, a delayed animation holds its starting value; at or after its end, or with
    // no duration, the model value shows.
    if (now < a.begin) return a.from;
    if (a.duration <= 0 || now >= a.begin + a.duration) return model;
    return interpolate(a.from, a.to, applyCurve(a.curve, (now - a.begin) / a.duration));
}

void CALayer::finishAnimation(const std::string& key, const std::shared_ptr<AnimationGroup>& group) {
    auto it = animations_.find(key);
    // An animation since replaced by another group's is left alone, so a late finish of the old
    // one cannot end the new one.
    if (it == animations_.end() || it->second.group.lock() != group) return;
    animations_.erase(it);
    adjustRunningAnimationCount(-1);
    setNeedsRedraw();
}
