// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: JSON text as preset files give it, and the value rules read on it.
#include "platform/foundation/exception.h"
#include "platform/foundation/json.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// Asks every value for each kind the preset reader may ask for; a value of the
// wrong kind must raise NSException and nothing else.
void visit(const JSONValue& v, int depth) {
    if (depth > 64) return;
    try {
        (void)jsonWord(v);
    } catch (const NSException&) {}
    try {
        (void)jsonNumber(v);
    } catch (const NSException&) {}
    try {
        (void)jsonInteger(v);
    } catch (const NSException&) {}
    try {
        for (const JSONValue& item : jsonList(v)) visit(item, depth + 1);
    } catch (const NSException&) {}
    try {
        if (v.is_object()) {
            for (auto it = v.begin(); it != v.end(); ++it) {
                const JSONValue* found = jsonValueForKey(v, it.key().c_str());
                // A key with a NUL inside is cut short by the C string, so it may miss.
                if (found) visit(*found, depth + 1);
            }
        } else {
            (void)jsonValueForKey(v, "name");
        }
    } catch (const NSException&) {}
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)isValidUtf8(text);
    (void)leadingNumber(text);
    (void)leadingInteger(text);
    if (std::optional<JSONValue> v = JSONObjectWithData(text)) {
        if (!v->is_object() && !v->is_array()) std::abort();
        visit(*v, 0);
    }
    return 0;
}
