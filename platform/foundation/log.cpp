// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/log.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>
#include <unistd.h>
#include <sys/syscall.h>

namespace {

// A function-local static, built on first use, so logging works even from other static
// initialisers.
std::mutex& logMutex() {
    static std::mutex m;
    return m;
}

// Both are read and replaced only under logMutex; an empty function means none is set.
LogLineTaker lineTaker;
std::function<void(const std::string&)> lineSink;

// One printf conversion with one argument, converted to what the conversion expects.
std::string formatOne(const std::string& conversion, char conv, const LogArg& a) {
    // snprintf returns the length it needed; when that does not fit the 512-byte buffer the value
    // is formatted again into a string of exactly n + 1 bytes and the terminator trimmed, e.g. n =
    // 600 gives 601 bytes resized to 600. A negative n gives an empty string.
    char buf[512];
    std::string f = conversion;
    auto out = [&](auto value) {
        int n = std::snprintf(buf, sizeof buf, f.c_str(), value);
        if (n < 0) return std::string();
        if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, n);
        std::string big(n + 1, '\0');
        std::snprintf(big.data(), big.size(), f.c_str(), value);
        big.resize(n);
        return big;
    };
    switch (conv) {
    case 'd':
    case 'i': {
        // The conversion letter becomes "lld", so "%5d" turns into "%5lld" and always gets a long
        // long; text and nil arguments print 0.
        f = conversion.substr(0, conversion.size() - 1) + "lld";
        long long v = a.kind == LogArg::Kind::Signed     ? a.i
                      : a.kind == LogArg::Kind::Unsigned ? static_cast<long long>(a.u)
                      : a.kind == LogArg::Kind::Real     ? static_cast<long long>(a.d)
                                                         : 0;
        return out(v);
    }
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
        // For example "%08x" becomes "%08llx" with an unsigned long long.
        f = conversion.substr(0, conversion.size() - 1) + "ll" + conv;
        unsigned long long v = a.kind == LogArg::Kind::Unsigned ? a.u
                               : a.kind == LogArg::Kind::Signed ? static_cast<unsigned long long>(a.i)
                               : a.kind == LogArg::Kind::Real   ? static_cast<unsigned long long>(a.d)
                                                                : 0;
        return out(v);
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A': {
        // Integers are converted to double; text and nil print 0.
        double v = a.kind == LogArg::Kind::Real       ? a.d
                   : a.kind == LogArg::Kind::Signed   ? static_cast<double>(a.i)
                   : a.kind == LogArg::Kind::Unsigned ? static_cast<double>(a.u)
                                                      : 0.0;
        return out(v);
    }
    case 'c': {
        // Every kind but Signed takes u, which stays 0 unless the argument was unsigned.
        int v = a.kind == LogArg::Kind::Signed ? static_cast<int>(a.i) : static_cast<int>(a.u);
        return out(v);
    }
    case 's':
        if (a.kind == LogArg::Kind::Text) return out(a.s.c_str());
        // Anything other than text given to %s prints "(null)" rather than a number.
        return out("(null)");
    case 'p': return out(a.p);
    // An unknown conversion letter is copied out as written; its argument is still used up by the
    // caller.
    default: return conversion;
    }
}

std::string describe(const LogArg& a) {
    switch (a.kind) {
    case LogArg::Kind::Signed: return std::to_string(a.i);
    case LogArg::Kind::Unsigned: return std::to_string(a.u);
    // Reals print as %g does: 0.5 gives "0.5", 1e20 gives "1e+20".
    case LogArg::Kind::Real: return formatOne("%g", 'g', a);
    case LogArg::Kind::Text: return a.s;
    case LogArg::Kind::Pointer: return formatOne("%p", 'p', a);
    case LogArg::Kind::Nil: return "(null)";
    }
    // Reached by no listed kind; it only gives the function a return on every path.
    return {};
}

}   // namespace

std::string formatLogArgs(const char* format, const std::vector<LogArg>& args) {
    std::string result;
    if (!format) return result;
    size_t next = 0;
    // Stands in for arguments past the end of the list: an extra %@ or %s prints "(null)", a
    // numeric conversion 0.
    const LogArg nil;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            result += *p;
            continue;
        }
        // "%%" is a literal percent and uses no argument.
        if (p[1] == '%') {
            result += '%';
            ++p;
            continue;
        }
        // %@ takes no flags or width: "%5@" goes the long way, reaches formatOne with '@' and is
        // copied out as written.
        if (p[1] == '@') {
            result += describe(next < args.size() ? args[next] : nil);
            ++next;
            ++p;
            continue;
        }
        // flags, width, precision and length modifiers, then the conversion
        const char* q = p + 1;
        while (*q && std::strchr("-+ #0", *q)) ++q;
        while (*q >= '0' && *q <= '9') ++q;
        if (*q == '.') {
            ++q;
            while (*q >= '0' && *q <= '9') ++q;
        }
        // The length modifiers are dropped because formatOne supplies its own for each conversion.
        std::string conversion(p, q);   // without the length modifiers
        while (*q && std::strchr("hlLqjzt", *q)) ++q;
        if (!*q) {
            // A format ending inside a conversion is copied from the '%' on: "50%" stays "50%".
            result.append(p);
            break;
        }
        conversion += *q;
        result += formatOne(conversion, *q, next < args.size() ? args[next] : nil);
        ++next;
        // The loop's ++p then moves past the conversion letter.
        p = q;
    }
    return result;
}

void writeLogLine(const std::string& given) {
    // A text that ends its own line gets no second line end, as the system's log does.
    const std::string text = given.ends_with('\n') ? given.substr(0, given.size() - 1) : given;
    std::lock_guard<std::mutex> lock(logMutex());
    // A taker gets the bare text; the sink and standard error get nothing.
    if (lineTaker) {
        lineTaker(text);
        return;
    }
    auto now = std::chrono::system_clock::now();
    std::time_t secs = std::chrono::system_clock::to_time_t(now);
    // The milliseconds within the current second, printed as three digits.
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    // localtime_r fills the caller's tm instead of the shared static one localtime uses.
    localtime_r(&secs, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    char prefix[96];
    // The prefix carries the process id and the kernel thread id from gettid.
    std::snprintf(prefix, sizeof prefix, "%s.%03d softlune[%d:%ld] ", stamp, static_cast<int>(millis),
                  static_cast<int>(getpid()), static_cast<long>(syscall(SYS_gettid)));
    if (lineSink) {
        lineSink(prefix + text);
        return;
    }
    std::fprintf(stderr, "%s%s\n", prefix, text.c_str());
    std::fflush(stderr);
}

void setLogLineSink(std::function<void(const std::string& line)> sink) {
    std::lock_guard<std::mutex> lock(logMutex());
    // Replaced under the lock, so each line goes wholly to the old sink or wholly to the new one.
    lineSink = std::move(sink);
}

LogLineTaker exchangeLogLineTaker(LogLineTaker taker) {
    std::lock_guard<std::mutex> lock(logMutex());
    // The previous taker is handed back so a caller can restore it, undoing nested captures in
    // reverse order.
    std::swap(taker, lineTaker);
    return taker;
}
