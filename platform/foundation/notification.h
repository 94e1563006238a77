// SPDX-License-Identifier: GPL-3.0-or-later
// The notification centre: named notifications from an optional sender with a
// dictionary of extra values, delivered at once on the posting thread to every
// block registered for that name (and that sender, when the block asked for one).
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

using NSNotificationName = std::string;
using NSNotificationUserInfo = std::map<std::string, std::any>;

struct NSNotification {
    NSNotificationName name;
    const void* object = nullptr;   // the sender, or null
    NSNotificationUserInfo userInfo;
};

// What an observer registration returns; hand it back to remove the block.
struct NSNotificationObserver {
    uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
};

class NSNotificationCenter {
public:
    using Block = std::function<void(const NSNotification&)>;

    static NSNotificationCenter& defaultCenter();

    // The block runs for every notification of that name; with a sender given,
    // only for that sender's.
    NSNotificationObserver addObserverForName(const NSNotificationName& name, const void* object, Block block);
    // The same, filed under an owner, so the owner can remove all its blocks at once.
    NSNotificationObserver addObserver(const void* owner, const NSNotificationName& name, const void* object,
                                       Block block);

    void removeObserver(NSNotificationObserver token);
    // Every block of the owner.
    void removeObserver(const void* owner);
    // The owner's blocks for that name; with a sender given, only those registered for it.
    void removeObserver(const void* owner, const NSNotificationName& name, const void* object);

    // Runs the matching blocks in the order they were added, before returning.
    // A block removed while the notification is delivered is not run after that.
    void postNotificationName(const NSNotificationName& name, const void* object = nullptr,
                              NSNotificationUserInfo userInfo = {});

    NSNotificationCenter();
    ~NSNotificationCenter();
    NSNotificationCenter(const NSNotificationCenter&) = delete;
    NSNotificationCenter& operator=(const NSNotificationCenter&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};
