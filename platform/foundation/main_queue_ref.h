// SPDX-License-Identifier: GPL-3.0-or-later
// A strong reference that a block on a worker queue may hold to an object of
// the main thread (a controller): when the last copy goes away off the main
// thread, the reference is handed to the main queue and dropped there, so the
// object never ends on a worker.
#pragma once

#include "platform/foundation/dispatch.h"

#include <memory>

template <class T>
class MainQueueRef {
public:
    MainQueueRef() = default;
    explicit MainQueueRef(std::shared_ptr<T> object) : object_(std::move(object)) {}
    MainQueueRef(const MainQueueRef&) = default;
    MainQueueRef(MainQueueRef&&) noexcept = default;
    MainQueueRef& operator=(const MainQueueRef& other) {
        MainQueueRef(other).swap(*this);
        return *this;
    }
    MainQueueRef& operator=(MainQueueRef&& other) noexcept {
        MainQueueRef(std::move(other)).swap(*this);
        return *this;
    }
    ~MainQueueRef() {
        if (object_ && !isMainThread())
            dispatch_async(dispatch_get_main_queue(), [object = std::move(object_)]() mutable { object.reset(); });
    }

    T* operator->() const { return object_.get(); }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    const std::shared_ptr<T>& get() const { return object_; }
    void swap(MainQueueRef& other) noexcept { object_.swap(other.object_); }

private:
    std::shared_ptr<T> object_;
};
