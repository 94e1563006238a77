// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/notification.h"
#include "support/test_support.h"

#include <thread>

// An observer given a sender gets only that sender's posts, while nullptr matches any sender.
// Blocks run in registration order, on the thread that posts.
TEST(Notification, DeliversByNameAndSenderInOrderOnThePostingThread) {
    NSNotificationCenter center;
    int sessionA = 0, sessionB = 0;
    std::vector<std::string> seen;
    std::thread::id deliveredOn;
    center.addObserverForName("Interrupted", &sessionA, [&](const NSNotification& n) {
        // The value was posted as 3L, so any_cast<long> matches it; an int would throw
        // std::bad_any_cast.
        seen.push_back("A:" + std::to_string(std::any_cast<long>(n.userInfo.at("reason"))));
        deliveredOn = std::this_thread::get_id();
    });
    center.addObserverForName("Interrupted", nullptr, [&](const NSNotification& n) {
        seen.push_back(n.object == &sessionB ? "any:B" : "any:A");
    });
    center.addObserverForName("Other", nullptr, [&](const NSNotification&) { seen.push_back("other"); });

    // deliveredOn is read only after join, which orders the posting thread's write before the
    // check.
    std::thread poster([&] { center.postNotificationName("Interrupted", &sessionA, {{"reason", 3L}}); });
    std::thread::id posterId = poster.get_id();
    poster.join();
    EXPECT_EQ(deliveredOn, posterId);
    center.postNotificationName("Interrupted", &sessionB);
    // The post from sessionB skips A's observer, and the "Other" block never runs.
    EXPECT_EQ(seen, (std::vector<std::string>{"A:3", "any:A", "any:B"}));
}

TEST(Notification, RemovalByTokenOwnerAndNameStopsDelivery) {
    NSNotificationCenter center;
    int owner = 0, device = 0, otherDevice = 0, count = 0;
    // Each block adds a different power of ten, so the total shows exactly which blocks ran.
    auto token = center.addObserverForName("N", nullptr, [&](const NSNotification&) { count += 1; });
    center.addObserver(&owner, "N", &device, [&](const NSNotification&) { count += 10; });
    center.addObserver(&owner, "N", &otherDevice, [&](const NSNotification&) { count += 100; });
    center.addObserver(&owner, "M", nullptr, [&](const NSNotification&) { count += 1000; });

    // Removing the token drops only that block, so a post from device reaches just the owner's
    // device observer, giving 10.
    center.removeObserver(token);
    center.postNotificationName("N", &device);
    EXPECT_EQ(count, 10);

    // Name and sender: only the registration for that sender goes.
    center.removeObserver(&owner, "N", &device);
    count = 0;
    center.postNotificationName("N", &device);
    center.postNotificationName("N", &otherDevice);
    center.postNotificationName("M");
    // 100 from the otherDevice registration plus 1000 from the M registration.
    EXPECT_EQ(count, 1100);

    // Removing by owner alone drops all of the owner's remaining registrations.
    center.removeObserver(&owner);
    count = 0;
    center.postNotificationName("N", &otherDevice);
    center.postNotificationName("M");
    EXPECT_EQ(count, 0);
}

// An observer removed by an earlier block in the same delivery does not run. A post made from
// inside a block is delivered right away, before the outer post's delivery goes on.
TEST(Notification, BlockRemovedDuringDeliveryIsNotRunAndBlocksMayPost) {
    NSNotificationCenter center;
    int owner = 0;
    std::vector<std::string> seen;
    center.addObserverForName("First", nullptr, [&](const NSNotification&) {
        seen.push_back("first");
        center.removeObserver(&owner);
        center.postNotificationName("Second");
    });
    center.addObserver(&owner, "First", nullptr, [&](const NSNotification&) { seen.push_back("removed"); });
    center.addObserverForName("Second", nullptr, [&](const NSNotification&) { seen.push_back("second"); });
    center.postNotificationName("First");
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
}
