// SPDX-License-Identifier: GPL-3.0-or-later
// The three recognisers the system uses: tap (a number of taps), pan
// (translation and velocity of one or more fingers) and pinch (scale).
#pragma once

#include "platform/ui/gesture_recognizer.h"

class UITapGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;

    int numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(int n) { tapsRequired_ = n > 0 ? n : 1; }
    int numberOfTouchesRequired() const { return touchesRequired_; }

    // A finger that moves further than this from where it went down is no tap.
    static constexpr CGFloat kAllowableMovement = 10;
    // The longest pause between the taps of one gesture.
    static constexpr CFTimeInterval kMaximumTapInterval = 0.35;

protected:
    void touchesBegan(const UITouchSet& touches, const UIEvent& event) override;
    void touchesMoved(const UITouchSet& touches, const UIEvent& event) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent& event) override;
    void reset() override;

private:
    void cancelTimer();
    int tapsRequired_ = 1, touchesRequired_ = 1;
    int taps_ = 0;
    size_t maxTouches_ = 0;
    CGPoint start_;
    MainRunLoop::TimerId timer_ = 0;
};

class UIPanGestureRecognizer : public UIGestureRecognizer {
public:
    explicit UIPanGestureRecognizer(Action action = {}) : UIGestureRecognizer(std::move(action)) { continuous_ = true; }

    size_t minimumNumberOfTouches() const { return minTouches_; }
    void setMinimumNumberOfTouches(size_t n) { minTouches_ = n > 0 ? n : 1; }
    void setMaximumNumberOfTouches(size_t n) { maxTouches_ = n; }

    // Movement since the gesture began (or since the last setTranslation), in
    // the view's coordinates.
    CGPoint translationInView(const UIView* view) const;
    void setTranslation(CGPoint translation, const UIView* view);
    // Points per second, from the last tenth of a second of movement.
    CGPoint velocityInView(const UIView* view) const;

    // How far the fingers go before a pan begins.
    static constexpr CGFloat kHysteresis = 10;

protected:
    void touchesBegan(const UITouchSet& touches, const UIEvent& event) override;
    void touchesMoved(const UITouchSet& touches, const UIEvent& event) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent& event) override;
    void reset() override;

private:
    void restartFromHere();
    CGPoint centroidWithout(const UITouchSet& excluded) const;
    size_t minTouches_ = 1, maxTouches_ = SIZE_MAX;
    CGPoint origin_;   // window point where the translation is zero
    CGPoint offset_;   // translation set by setTranslation, in window units
    struct Sample {
        CFTimeInterval t;
        CGPoint p;
    };
    std::vector<Sample> samples_;
};

class UIPinchGestureRecognizer : public UIGestureRecognizer {
public:
    explicit UIPinchGestureRecognizer(Action action = {}) : UIGestureRecognizer(std::move(action)) {
        continuous_ = true;
    }

    // The fingers' distance relative to where it started, times the scale last set.
    CGFloat scale() const { return scale_; }
    void setScale(CGFloat scale);
    CGFloat velocity() const { return velocity_; }

    // How much the distance must change before a pinch begins.
    static constexpr CGFloat kHysteresis = 4;

protected:
    void touchesBegan(const UITouchSet& touches, const UIEvent& event) override;
    void touchesMoved(const UITouchSet& touches, const UIEvent& event) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent& event) override;
    void reset() override;

private:
    CGFloat distance() const;
    CGFloat startDistance_ = 0, baseScale_ = 1, scale_ = 1, velocity_ = 0;
    CFTimeInterval lastTime_ = 0;
};
