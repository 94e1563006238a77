// SPDX-License-Identifier: GPL-3.0-or-later
// Moments in time as seconds since 1970 (UTC), and the local time zone's
// offset from GMT.
#pragma once

#include <string>

class NSDate {
public:
    static NSDate date();
    static NSDate dateWithTimeIntervalSinceNow(double seconds);
    static NSDate dateWithTimeIntervalSince1970(double seconds) { return NSDate(seconds); }

    double timeIntervalSince1970() const { return seconds_; }
    double timeIntervalSinceNow() const;
    // "2026-12-16 12:00:00 +0000": the moment read in GMT.
    std::string description() const;

private:
    explicit NSDate(double seconds) : seconds_(seconds) {}
    double seconds_;
};

class NSTimeZone {
public:
    // The zone of $TZ or the system's, as the C library reads it now.
    static NSTimeZone localTimeZone() { return {}; }
    // Seconds east of GMT at the current moment (daylight saving included).
    long secondsFromGMT() const;
};
