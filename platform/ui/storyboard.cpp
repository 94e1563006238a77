// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/storyboard.h"

#include "platform/foundation/log.h"

namespace {

struct SegueSpec {
    std::string destination;
    bool push;
};

// One process-wide registry keyed by storyboard name; segues are keyed by source scene identifier
// and segue identifier. Registering again under the same keys replaces the earlier entry.
struct Registry {
    std::map<std::string, std::map<std::string, UIStoryboard::SceneFactory>> scenes;
    std::map<std::string, std::map<std::pair<std::string, std::string>, SegueSpec>> segues;
    std::map<std::string, std::string> initial;
};

Registry& registry() {
    static Registry r;
    return r;
}

}   // namespace

std::shared_ptr<UIStoryboard> UIStoryboard::storyboardWithName(const std::string& name) {
    return std::make_shared<UIStoryboard>(name);
}

void UIStoryboard::registerScene(const std::string& storyboard, const std::string& identifier, SceneFactory factory) {
    registry().scenes[storyboard][identifier] = std::move(factory);
}

void UIStoryboard::registerSegue(const std::string& storyboard, const std::string& source, const std::string& segue,
                                 const std::string& destination, bool push) {
    registry().segues[storyboard][{source, segue}] = SegueSpec{destination, push};
}

void UIStoryboard::setInitialScene(const std::string& storyboard, const std::string& identifier) {
    registry().initial[storyboard] = identifier;
}

UIViewControllerPtr UIStoryboard::instantiateViewControllerWithIdentifier(const std::string& identifier) {
    // operator[] inserts an empty scene map for an unknown storyboard name, so the find below just
    // misses and logs.
    auto& scenes = registry().scenes[name_];
    auto it = scenes.find(identifier);
    if (it == scenes.end()) {
        NSLog("Storyboard (%@) doesn't contain a view controller with identifier '%@'", name_, identifier);
        return nullptr;
    }
    UIViewControllerPtr c = it->second();
    // A factory that returns null gives null, with no log line and no storyboard set.
    if (!c) return nullptr;
    // shared_from_this needs this storyboard to be owned by a shared_ptr, as storyboardWithName
    // makes it.
    c->setStoryboard(shared_from_this());
    c->setStoryboardIdentifier(identifier);
    return c;
}

UIViewControllerPtr UIStoryboard::instantiateInitialViewController() {
    auto it = registry().initial.find(name_);
    if (it == registry().initial.end()) return nullptr;
    return instantiateViewControllerWithIdentifier(it->second);
}

std::optional<UIStoryboard::Segue> UIStoryboard::segueFrom(const UIViewController& source,
                                                           const std::string& identifier) {
    auto& segues = registry().segues[name_];
    // The source is matched by the identifier it was made under, so every controller of one scene
    // shares that scene's segues.
    auto it = segues.find({source.storyboardIdentifier(), identifier});
    if (it == segues.end()) return std::nullopt;
    // Each segue makes a new destination controller; an unknown destination gives no segue, after
    // the log line.
    UIViewControllerPtr destination = instantiateViewControllerWithIdentifier(it->second.destination);
    if (!destination) return std::nullopt;
    return Segue{destination, it->second.push};
}
