// SPDX-License-Identifier: GPL-3.0-or-later
// Key-value observation: an object tells its observers when one of its keys
// changes, on the thread that changed it, with the new value and the context
// the observer registered with. Observers are held weakly.
#pragma once

#include <any>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

inline constexpr const char* NSKeyValueChangeNewKey = "new";
using NSKeyValueChange = std::map<std::string, std::any>;
enum NSKeyValueObservingOptions : unsigned { NSKeyValueObservingOptionNew = 1 };

class NSKeyValueObserver {
public:
    virtual ~NSKeyValueObserver() = default;
    virtual void observeValueForKeyPath(const std::string& keyPath, const void* object, const NSKeyValueChange& change,
                                        void* context) = 0;
};

// The observers of one object's keys, safe to use from any thread.
class KeyValueObservers {
public:
    void add(const std::shared_ptr<NSKeyValueObserver>& observer, const std::string& key, void* context) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back({observer, key, context});
    }
    void remove(const NSKeyValueObserver* observer, const std::string& key, void* context) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::erase_if(entries_, [&](const Entry& e) {
            auto o = e.observer.lock();
            return !o || (o.get() == observer && e.key == key && e.context == context);
        });
    }
    // Outside the lock, so an observer may add or remove observations.
    void notify(const void* object, const std::string& key, const std::any& newValue) const {
        std::vector<std::pair<std::shared_ptr<NSKeyValueObserver>, void*>> targets;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (const Entry& e : entries_)
                if (e.key == key)
                    if (auto o = e.observer.lock()) targets.emplace_back(std::move(o), e.context);
        }
        NSKeyValueChange change{{NSKeyValueChangeNewKey, newValue}};
        for (auto& [observer, context] : targets) observer->observeValueForKeyPath(key, object, change, context);
    }
    size_t count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_.size();
    }

private:
    struct Entry {
        std::weak_ptr<NSKeyValueObserver> observer;
        std::string key;
        void* context;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};
