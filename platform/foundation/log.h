// SPDX-License-Identifier: GPL-3.0-or-later
// The system log: printf-style lines with a time stamp on standard error.
// "%@" takes any value (strings, numbers, nil as "(null)", objects with a
// description()); the other conversions behave as in printf.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

struct LogArg {
    enum class Kind { Signed, Unsigned, Real, Text, Pointer, Nil };
    Kind kind = Kind::Nil;
    long long i = 0;
    unsigned long long u = 0;
    double d = 0;
    std::string s;
    const void* p = nullptr;
};

namespace logdetail {
template <class T>
concept Describable = requires(const T& t) {
    { t.description() } -> std::convertible_to<std::string>;
};

template <class T>
LogArg toLogArg(const T& v) {
    LogArg a;
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, bool>) {
        a.kind = LogArg::Kind::Signed;
        a.i = v ? 1 : 0;
    } else if constexpr (std::is_enum_v<U>) {
        a.kind = LogArg::Kind::Signed;
        a.i = static_cast<long long>(v);
    } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
        a.kind = LogArg::Kind::Signed;
        a.i = v;
    } else if constexpr (std::is_integral_v<U>) {
        a.kind = LogArg::Kind::Unsigned;
        a.u = v;
    } else if constexpr (std::is_floating_point_v<U>) {
        a.kind = LogArg::Kind::Real;
        a.d = v;
    } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
        std::string_view sv = v;
        if constexpr (std::is_pointer_v<U>) {
            if (v == nullptr) return a;   // nil
        }
        a.kind = LogArg::Kind::Text;
        a.s.assign(sv.data(), sv.size());
    } else if constexpr (Describable<U>) {
        a.kind = LogArg::Kind::Text;
        a.s = v.description();
    } else if constexpr (requires {
                             v.has_value();
                             *v;
                         }) {
        if (v.has_value()) return toLogArg(*v);
    } else if constexpr (requires {
                             v.get();
                             v->description();
                         }) {
        if (v) {
            a.kind = LogArg::Kind::Text;
            a.s = v->description();
        }
    } else if constexpr (std::is_pointer_v<U> || std::is_null_pointer_v<U>) {
        if (v) {
            a.kind = LogArg::Kind::Pointer;
            a.p = static_cast<const void*>(v);
        }
    } else {
        static_assert(sizeof(U) == 0, "this type cannot be logged");
    }
    return a;
}
}   // namespace logdetail

// Formats like printf, with "%@" for any value.
std::string formatLogArgs(const char* format, const std::vector<LogArg>& args);

template <class... Args>
std::string stringWithFormat(const char* format, const Args&... args) {
    return formatLogArgs(format, {logdetail::toLogArg(args)...});
}

// Writes one line: "2026-12-16 01:30:00.123 softlune[pid:tid] text", ended
// by a newline (one only, when the text already ends with one).
void writeLogLine(const std::string& text);

template <class... Args>
void NSLog(const char* format, const Args&... args) {
    writeLogLine(stringWithFormat(format, args...));
}

// Where log lines go when no capture is active: a program sets a sink to drop
// them or to print them around its own output; an empty sink (the default)
// writes them to standard error. The sink is called under the log's lock and
// must not log.
void setLogLineSink(std::function<void(const std::string& line)> sink);

// While one is set, each log line's text (without the time stamp) goes to it
// instead of the sink or standard error. Setting one returns the one it
// replaces, so takers nest; the tests' log capture is one. Called under the
// log's lock: it must not log.
using LogLineTaker = std::function<void(const std::string& text)>;
LogLineTaker exchangeLogLineTaker(LogLineTaker taker);
