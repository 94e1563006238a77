// SPDX-License-Identifier: GPL-3.0-or-later
// Gesture recognisers: fed from the same touches as the views, they decide
// between themselves. The first to recognise fails the others on its touches
// (unless their delegates let them run together) and cancels its touches in
// the view; one that must wait for another to fail holds its result until then.
#pragma once

#include "platform/ui/touch.h"

#include <functional>
#include <memory>
#include <vector>

class UIView;
class UIGestureRecognizer;

// Values as the platform numbers them.
enum UIGestureRecognizerState : int {
    UIGestureRecognizerStatePossible = 0,
    UIGestureRecognizerStateBegan = 1,
    UIGestureRecognizerStateChanged = 2,
    UIGestureRecognizerStateEnded = 3,
    UIGestureRecognizerStateCancelled = 4,
    UIGestureRecognizerStateFailed = 5,
    UIGestureRecognizerStateRecognized = UIGestureRecognizerStateEnded,
};

// All optional.
class UIGestureRecognizerDelegate {
public:
    virtual ~UIGestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(UIGestureRecognizer&) { return true; }
    virtual bool gestureRecognizerShouldRecognizeSimultaneously(UIGestureRecognizer&, UIGestureRecognizer&) {
        return false;
    }
    virtual bool gestureRecognizerShouldReceiveTouch(UIGestureRecognizer&, const UITouch&) { return true; }
};

class UIGestureRecognizer : public std::enable_shared_from_this<UIGestureRecognizer> {
public:
    using Action = std::function<void(UIGestureRecognizer&)>;

    explicit UIGestureRecognizer(Action action = {});
    virtual ~UIGestureRecognizer() = default;

    void addTarget(Action action) {
        if (action) actions_.push_back(std::move(action));
    }
    // A member of a target held weakly, as the platform holds targets.
    template <class T, class R>
    void addTarget(const std::shared_ptr<T>& target, void (T::*action)(R*)) {
        std::weak_ptr<T> weak = target;
        addTarget([weak, action](UIGestureRecognizer& r) {
            if (auto t = weak.lock()) ((*t).*action)(static_cast<R*>(&r));
        });
    }

    UIGestureRecognizerState state() const { return state_; }
    UIView* view() const { return view_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }
    void setDelegate(std::weak_ptr<UIGestureRecognizerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<UIGestureRecognizerDelegate> delegate() const { return delegate_.lock(); }

    // This one recognises only once the other has failed.
    void requireGestureRecognizerToFail(const std::shared_ptr<UIGestureRecognizer>& other);

    // The centroid of the touches, or where they were last.
    CGPoint locationInView(const UIView* view) const;

    // The window's feed.
    void handleTouches(UITouchPhase phase, const UITouchSet& touches, const UIEvent& event);
    void attachToView(UIView* view) { view_ = view; }
    // Whether it holds touches or is between the taps of a sequence.
    bool isInvolved() const { return involved_ || !touches_.empty(); }
    bool isWaiting() const { return pending_ != UIGestureRecognizerStatePossible; }
    const UITouchSet& trackedTouches() const { return touches_; }

protected:
    virtual void touchesBegan(const UITouchSet&, const UIEvent&) {}
    virtual void touchesMoved(const UITouchSet&, const UIEvent&) {}
    virtual void touchesEnded(const UITouchSet&, const UIEvent&) {}
    virtual void touchesCancelled(const UITouchSet&, const UIEvent&);
    // Back to Possible for the next gesture.
    virtual void reset() {}
    // Subclasses move the state; the arena rules above apply here.
    void setState(UIGestureRecognizerState state);
    bool isContinuous() const { return continuous_; }
    bool continuous_ = false;
    CGPoint centroidInWindow() const;

private:
    void applyState(UIGestureRecognizerState state);
    void failOthersSharingTouches();
    void requirementFailed();
    bool requirementsOpen() const;
    void resetIfDone();
    void sendActions();

    std::vector<Action> actions_;
    UIGestureRecognizerState state_ = UIGestureRecognizerStatePossible;
    UIGestureRecognizerState pending_ = UIGestureRecognizerStatePossible;
    UIView* view_ = nullptr;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    bool involved_ = false;
    std::weak_ptr<UIGestureRecognizerDelegate> delegate_;
    std::vector<std::weak_ptr<UIGestureRecognizer>> required_;
    std::vector<std::weak_ptr<UIGestureRecognizer>> dependents_;
    UITouchSet touches_;
    CGPoint lastLocation_;
};
using UIGestureRecognizerPtr = std::shared_ptr<UIGestureRecognizer>;
