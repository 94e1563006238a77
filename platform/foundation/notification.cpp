// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/notification.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

// One per registration, shared by the centre's list and by any delivery that has copied it.
struct Registration {
    uint64_t id;
    const void* owner;
    NSNotificationName name;
    const void* object;
    NSNotificationCenter::Block block;
    // Cleared on removal, so a delivery already under way skips the block.
    std::atomic<bool> active{true};
};

}   // namespace

struct NSNotificationCenter::State {
    std::mutex mutex;
    uint64_t nextId = 1;
    std::vector<std::shared_ptr<Registration>> registrations;

    NSNotificationObserver add(const void* owner, const NSNotificationName& name, const void* object, Block block) {
        // An empty block registers nothing and returns the zero token, which reads as false.
        if (!block) return {};
        std::lock_guard<std::mutex> lock(mutex);
        auto r = std::make_shared<Registration>();
        // Ids start at 1 and only grow, so 0 never names a registration and no id is reused.
        r->id = nextId++;
        r->owner = owner;
        r->name = name;
        r->object = object;
        r->block = std::move(block);
        registrations.push_back(r);
        return {r->id};
    }

    template <class Match>
    void remove(Match match) {
        std::lock_guard<std::mutex> lock(mutex);
        // stable_partition keeps the remaining registrations in the order they were added, which
        // delivery order depends on.
        auto gone = std::stable_partition(registrations.begin(), registrations.end(),
                                          [&](const std::shared_ptr<Registration>& r) { return !match(*r); });
        // The flag is cleared before erasing, so a delivery on another thread, or further up this
        // one, that holds a copy skips the block.
        for (auto it = gone; it != registrations.end(); ++it) (*it)->active = false;
        registrations.erase(gone, registrations.end());
    }
};

NSNotificationCenter::NSNotificationCenter() : state_(std::make_unique<State>()) {}
NSNotificationCenter::~NSNotificationCenter() = default;

NSNotificationCenter& NSNotificationCenter::defaultCenter() {
    static NSNotificationCenter center;
    return center;
}

NSNotificationObserver NSNotificationCenter::addObserverForName(const NSNotificationName& name, const void* object,
                                                                Block block) {
    return state_->add(nullptr, name, object, std::move(block));
}

NSNotificationObserver NSNotificationCenter::addObserver(const void* owner, const NSNotificationName& name,
                                                         const void* object, Block block) {
    return state_->add(owner, name, object, std::move(block));
}

void NSNotificationCenter::removeObserver(NSNotificationObserver token) {
    if (!token) return;
    state_->remove([&](const Registration& r) { return r.id == token.id; });
}

void NSNotificationCenter::removeObserver(const void* owner) {
    if (!owner) return;
    state_->remove([&](const Registration& r) { return r.owner == owner; });
}

void NSNotificationCenter::removeObserver(const void* owner, const NSNotificationName& name, const void* object) {
    if (!owner) return;
    state_->remove([&](const Registration& r) {
        // A null sender removes the owner's blocks for that name whatever sender they were
        // registered for.
        return r.owner == owner && r.name == name && (object == nullptr || r.object == object);
    });
}

void NSNotificationCenter::postNotificationName(const NSNotificationName& name, const void* object,
                                                NSNotificationUserInfo userInfo) {
    const NSNotification note{name, object, std::move(userInfo)};
    std::vector<std::shared_ptr<Registration>> matching;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // A registration without a sender matches every sender; a post with a null sender reaches
        // only those. The list is copied under the lock, so a block added during delivery does not
        // run for this post.
        for (const auto& r : state_->registrations)
            if (r->name == name && (r->object == nullptr || r->object == object)) matching.push_back(r);
    }
    // Blocks run without the lock held: they may post, add or remove in turn.
    for (const auto& r : matching)
        if (r->active) r->block(note);
}
