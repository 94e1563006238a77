// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the .strings table parser.
#include "platform/foundation/json.h"
#include "platform/foundation/localization.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    StringsTable table = parseStringsTable(text);
    // Lines are counted as newlines plus one, so empty text has one line and a trailing newline
    // adds an empty last line; a reported bad line must fall within 1 to that count.
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    if (table.badLine && (*table.badLine < 1 || *table.badLine > lines)) std::abort();
    // Whatever bytes the input held, every key and value that was kept must be valid UTF-8.
    for (const auto& [key, value] : table.entries)
        if (!isValidUtf8(key) || !isValidUtf8(value)) std::abort();
    return 0;
}
