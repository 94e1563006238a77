// SPDX-License-Identifier: GPL-3.0-or-later
// Localisation tables: "<table>.strings" files of the bundle (under en.lproj/),
// each a list of "key" = "value"; entries with /* */ and // comments and the
// escapes \" \\ \n \t \r. A file that goes wrong part way is used up to the
// bad entry, with one log line.
#pragma once

#include "platform/foundation/bundle.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

struct StringsTable {
    std::map<std::string, std::string> entries;
    // The line of the first entry that could not be read, when one could not.
    std::optional<size_t> badLine;
};

StringsTable parseStringsTable(std::string_view text);

// The text for a key in the bundle's table (null or empty: "Localizable").
// A key the table lacks gives the default value, or the key itself when the
// default is empty, as the platform does.
std::string localizedStringForKey(const NSBundle& bundle, const std::string& key, const std::string& value,
                                  const char* table = nullptr);

// The main bundle's default table with an empty default: the key itself when
// no translation is found. The comment is for translators only.
inline std::string NSLocalizedString(const std::string& key, const char* comment) {
    (void)comment;
    return localizedStringForKey(NSBundle::mainBundle(), key, std::string());
}
