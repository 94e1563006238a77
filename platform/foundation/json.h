// SPDX-License-Identifier: GPL-3.0-or-later
// JSON values as the platform's parser gives them, with the value rules of the
// preset files: a word must be a string; a number may be a number, a string that
// starts with a number, or true (1); a list must be an array. A value of the
// wrong type raises NSException.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

using JSONValue = nlohmann::json;

// Arrays and objects nested deeper than this are refused: every later walk of
// a value (copy, compare, dump) recurses once a level.
inline constexpr int kDeepestJSONNesting = 256;

// Parses UTF-8 text holding an object or an array at the top level; anything
// else (a bare string or number, invalid JSON, invalid UTF-8, nesting deeper
// than kDeepestJSONNesting) gives nothing.
std::optional<JSONValue> JSONObjectWithData(std::string_view utf8);

// Whether no array or object in the text lies deeper than deepest levels,
// counted over the brackets outside strings (checked before parsing).
bool jsonNestsWithin(std::string_view text, int deepest);

bool isValidUtf8(std::string_view bytes);

// The value under a key of a dictionary, or null when the key is missing.
// Asking an array (or any non-object) for a key raises NSException.
const JSONValue* jsonValueForKey(const JSONValue& object, const char* key);

std::string jsonWord(const JSONValue& value);
float jsonNumber(const JSONValue& value);
// A number read as a whole number: a fraction is truncated toward zero.
int jsonInteger(const JSONValue& value);
const JSONValue& jsonList(const JSONValue& value);

// The leading number of a text as the platform reads it: spaces skipped, then
// an optional sign, digits, a fraction and an exponent; no number gives 0.
double leadingNumber(std::string_view text);
// The leading whole number: spaces, optional sign, digits; saturates at the int range.
int leadingInteger(std::string_view text);
