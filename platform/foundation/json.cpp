// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/json.h"

#include "platform/foundation/exception.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// The class name an exception message gives for each JSON kind; all three number kinds share one
// name.
const char* typeName(const JSONValue& v) {
    switch (v.type()) {
    case JSONValue::value_t::null: return "NSNull";
    case JSONValue::value_t::boolean: return "__NSCFBoolean";
    case JSONValue::value_t::number_integer:
    case JSONValue::value_t::number_unsigned:
    case JSONValue::value_t::number_float: return "__NSCFNumber";
    case JSONValue::value_t::string: return "__NSCFString";
    case JSONValue::value_t::array: return "__NSArrayI";
    case JSONValue::value_t::object: return "__NSDictionaryI";
    default: return "NSObject";
    }
}

[[noreturn]] void unrecognized(const JSONValue& v, const char* selector) {
    throw NSException(NSInvalidArgumentException,
                      std::string("-[") + typeName(v) + " " + selector + "]: unrecognized selector sent to instance");
}

// Clamps before converting, since converting an out-of-range double to int is undefined. NaN gives
// 0, 3e9 gives INT_MAX, and -2.7 truncates to -2.
int saturateToInt(double d) {
    if (std::isnan(d)) return 0;
    if (d >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (d <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(d);
}

}   // namespace

// Reads one encoded sequence at a time: the lead byte gives its length and payload bits, and each
// continuation byte must be 10xxxxxx and adds six bits. For example, C3 A9 gives cp = (0x03 << 6)
// | 0x29 = 0xE9 and is accepted, while C0 80 gives 0, an overlong two-byte form, and is refused. A
// stray continuation byte or a byte F8 and up fails as a lead byte.
bool isValidUtf8(std::string_view s) {
    size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else
            return false;
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // overlong forms, surrogates and values past the last code point
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        i += len;
    }
    return true;
}

// A linear scan with no recursion, so it can run before the recursive parser. A backslash inside a
// string skips the next character, so an escaped quote does not end the string. Only opening
// brackets are checked: with deepest 2, "[[[" fails at the third bracket.
bool jsonNestsWithin(std::string_view text, int deepest) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

std::optional<JSONValue> JSONObjectWithData(std::string_view utf8) {
    if (!isValidUtf8(utf8) || !jsonNestsWithin(utf8, kDeepestJSONNesting)) return std::nullopt;
    // With allow_exceptions false, invalid JSON comes back as a discarded value instead of
    // throwing.
    JSONValue v = JSONValue::parse(utf8.begin(), utf8.end(), nullptr, /*allow_exceptions=*/false);
    if (v.is_discarded() || !(v.is_object() || v.is_array())) return std::nullopt;
    return v;
}

const JSONValue* jsonValueForKey(const JSONValue& object, const char* key) {
    // A non-object raises, reported as objectForKey:, but a missing key only gives nullptr.
    if (!object.is_object()) unrecognized(object, "objectForKey:");
    auto it = object.find(key);
    if (it == object.end()) return nullptr;
    return &*it;
}

std::string jsonWord(const JSONValue& value) {
    if (!value.is_string()) unrecognized(value, "isEqualToString:");
    return value.get<std::string>();
}

// Digits before and after the point both count, so ".5" reads 0.5 while "." or "-" gives 0. An
// exponent is kept only when it has digits: "2e" reads 2 and "2e3x" reads 2000. Only the scanned
// span goes to strtod, copied so that it is terminated, so forms the scan does not accept, such as
// "inf", give 0.
double leadingNumber(std::string_view t) {
    size_t i = 0, n = t.size();
    while (i < n && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
    size_t start = i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    size_t digits = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(t[i]))) {
        ++i;
        ++digits;
    }
    if (i < n && t[i] == '.') {
        ++i;
        while (i < n && std::isdigit(static_cast<unsigned char>(t[i]))) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) return 0.0;
    size_t end = i;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        size_t j = i + 1;
        if (j < n && (t[j] == '+' || t[j] == '-')) ++j;
        size_t expDigits = 0;
        while (j < n && std::isdigit(static_cast<unsigned char>(t[j]))) {
            ++j;
            ++expDigits;
        }
        if (expDigits) end = j;
    }
    std::string number(t.substr(start, end - start));
    return std::strtod(number.c_str(), nullptr);
}

// Accumulates in long long and stops once past INT_MAX + 1. That keeps v from overflowing yet lets
// "-2147483648" land exactly on INT_MIN, while "99999999999" stops early and saturates to INT_MAX.
// Reading stops at a point or an exponent: "3.9" gives 3 and "1e3" gives 1.
int leadingInteger(std::string_view t) {
    size_t i = 0, n = t.size();
    while (i < n && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
    bool negative = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    long long v = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(t[i]))) {
        v = v * 10 + (t[i++] - '0');
        if (v > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) v = -v;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// true gives 1 and false 0, numbers go through double, and strings through leadingNumber. Null,
// arrays and objects raise as floatValue, which never returns, so no path falls off the end.
float jsonNumber(const JSONValue& value) {
    switch (value.type()) {
    case JSONValue::value_t::boolean: return value.get<bool>() ? 1.0f : 0.0f;
    case JSONValue::value_t::number_integer:
    case JSONValue::value_t::number_unsigned:
    case JSONValue::value_t::number_float: return static_cast<float>(value.get<double>());
    case JSONValue::value_t::string: return static_cast<float>(leadingNumber(value.get_ref<const std::string&>()));
    default: unrecognized(value, "floatValue");
    }
}

// Numbers saturate and truncate through saturateToInt, so the number 1e3 gives 1000, but the
// string "1e3" gives 1.
int jsonInteger(const JSONValue& value) {
    switch (value.type()) {
    case JSONValue::value_t::boolean: return value.get<bool>() ? 1 : 0;
    case JSONValue::value_t::number_integer:
    case JSONValue::value_t::number_unsigned:
    case JSONValue::value_t::number_float: return saturateToInt(value.get<double>());
    case JSONValue::value_t::string: return leadingInteger(value.get_ref<const std::string&>());
    default: unrecognized(value, "intValue");
    }
}

// Only arrays pass; anything else raises as count.
const JSONValue& jsonList(const JSONValue& value) {
    if (!value.is_array()) unrecognized(value, "count");
    return value;
}
