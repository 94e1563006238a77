// SPDX-License-Identifier: GPL-3.0-or-later
// Storyboards: each scene is a factory registered under its identifier in a
// named storyboard; it makes the controller and lays out the views and outlets
// the scene holds. Segues name a destination scene and whether it is pushed.
#pragma once

#include "platform/ui/view_controller.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class UIStoryboard : public std::enable_shared_from_this<UIStoryboard> {
public:
    using SceneFactory = std::function<UIViewControllerPtr()>;

    static std::shared_ptr<UIStoryboard> storyboardWithName(const std::string& name);
    static void registerScene(const std::string& storyboard, const std::string& identifier, SceneFactory factory);
    // A segue from controllers of the source scene to the destination scene.
    static void registerSegue(const std::string& storyboard, const std::string& sourceIdentifier,
                              const std::string& segueIdentifier, const std::string& destinationIdentifier, bool push);
    static void setInitialScene(const std::string& storyboard, const std::string& identifier);

    const std::string& name() const { return name_; }
    // Null (and a log line) for an identifier the storyboard does not hold.
    UIViewControllerPtr instantiateViewControllerWithIdentifier(const std::string& identifier);
    UIViewControllerPtr instantiateInitialViewController();

    struct Segue {
        UIViewControllerPtr destination;
        bool push;
    };
    std::optional<Segue> segueFrom(const UIViewController& source, const std::string& identifier);

    explicit UIStoryboard(std::string name) : name_(std::move(name)) {}

private:
    std::string name_;
};
