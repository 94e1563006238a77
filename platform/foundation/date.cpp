// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/date.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace {

double secondsNow() {
    using namespace std::chrono;
    // Fractions of a second are kept in the double.
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

}   // namespace

NSDate NSDate::date() { return NSDate(secondsNow()); }

NSDate NSDate::dateWithTimeIntervalSinceNow(double seconds) { return NSDate(secondsNow() + seconds); }

double NSDate::timeIntervalSinceNow() const { return seconds_ - secondsNow(); }

std::string NSDate::description() const {
    // Floor, not truncation: -0.5 becomes -1, the second before 1970 rather than its first.
    std::time_t t = static_cast<std::time_t>(std::floor(seconds_));
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return "(invalid date)";
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return buf;
}

long NSTimeZone::secondsFromGMT() const {
    // tzset rereads $TZ, so a changed zone is seen on the next call.
    tzset();
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (!localtime_r(&now, &tm)) return 0;
    // tm_gmtoff counts east as positive: 3600 for a zone one hour ahead of GMT.
    return tm.tm_gmtoff;
}
