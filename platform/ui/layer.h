// SPDX-License-Identifier: GPL-3.0-or-later
// The layer under each view: its running animations (property animations from
// animation blocks and fade transitions), corner radius and contents.
#pragma once

#include "platform/graphics/image.h"
#include "platform/ui/animation.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* kCATransitionFade = "fade";
inline constexpr const char* kCAMediaTimingFunctionLinear = "linear";
inline constexpr const char* kCAMediaTimingFunctionEaseInEaseOut = "easeInEaseOut";
// The key a transition added without one is kept under.
inline constexpr const char* kCATransition = "transition";

struct CATransition {
    std::string type = kCATransitionFade;
    CFTimeInterval duration = 0.25;
    std::string timingFunction = kCAMediaTimingFunctionEaseInEaseOut;
};

// How layer contents fill the bounds (the image view's content modes map onto these).
enum class ContentsGravity {
    Resize,
    ResizeAspect,
    ResizeAspectFill,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight
};

class CALayer : public std::enable_shared_from_this<CALayer> {
public:
    CALayer();
    ~CALayer();

    // Removes every running animation: their blocks' completions get finished NO.
    void removeAllAnimations();
    std::vector<std::string> animationKeys() const;
    // A fade from the layer's present contents to whatever it shows next.
    void addAnimation(const CATransition& transition, const std::string& key = {});

    CGFloat cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(CGFloat r);
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool m);

    // The bitmap the layer shows: an image view's image, or a view's drawing.
    const UIImagePtr& contents() const { return contents_; }
    void setContents(UIImagePtr image);
    // New contents of the same size that differ from the present ones only
    // inside some rectangles (in the contents' points), so a renderer that
    // keeps its last frame redraws only there.
    void updateContents(UIImagePtr image, std::vector<CGRect> changed);
    // A number that changes whenever the contents do, never the same for two
    // contents of any layers (0 before the first), so a renderer can tell
    // what it drew last without keeping the image alive (a brush view's
    // drawing then goes on in place).
    uint64_t contentsSerial() const { return contentsSerial_; }
    // Where the contents differ from those of the given serial: null when
    // unknown (replaced by setContents since, or too many updates ago).
    std::optional<std::vector<CGRect>> contentsChangedSince(uint64_t earlier) const;
    ContentsGravity contentsGravity() const { return gravity_; }
    void setContentsGravity(ContentsGravity g);

    // Views record their property animations here (keys "position", "bounds",
    // "transform", "opacity") and read the presentation values back.
    void addPropertyAnimation(const std::string& key, PropertyAnimation animation);
    AnimationValue presentationValue(const std::string& key, const AnimationValue& model) const;
    bool hasAnimation(const std::string& key) const { return animations_.count(key) != 0; }
    // A group's animation has run its time: it goes without cutting the group.
    void finishAnimation(const std::string& key, const std::shared_ptr<AnimationGroup>& group);

    // A running fade: the contents it started from and how far it has come (0…1).
    struct Fade {
        UIImagePtr from;
        ContentsGravity fromGravity;
        double progress;
    };
    std::optional<Fade> runningFade() const;

private:
    struct Transition {
        CATransition transition;
        CFTimeInterval begin;
        UIImagePtr from;
        ContentsGravity fromGravity;
        MainRunLoop::TimerId timer;
    };
    void removeTransition(const std::string& key);

    std::map<std::string, PropertyAnimation> animations_;
    std::map<std::string, Transition> transitions_;
    CGFloat cornerRadius_ = 0;
    bool masksToBounds_ = false;
    UIImagePtr contents_;
    uint64_t contentsSerial_ = 0;
    // The updates since the last setContents: the serial of the contents each replaced, and where.
    struct Update {
        uint64_t replaced;
        std::vector<CGRect> changed;
    };
    std::vector<Update> updates_;
    ContentsGravity gravity_ = ContentsGravity::Resize;
};
using CALayerPtr = std::shared_ptr<CALayer>;

// Something on screen changed: the host redraws the window at its next turn.
void setNeedsRedraw();
// Whether anything changed since the last call; clears the flag.
bool takeNeedsRedraw();
