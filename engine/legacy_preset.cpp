// SPDX-License-Identifier: GPL-3.0-or-later
// Legacy text presets: a line reader and the version line.
#include "engine/legacy_preset.h"

#include <climits>
#include <cstdlib>
#include <cstring>

int32_t legacyPresetVersion = 2;

void ReadFileParams(std::FILE* file) {
    char line[kPresetLineSize];
    while (readPresetLine(file, line, sizeof line)) parseVersionLine(line);
    std::fputs("not read str\n", stdout);
    std::fputs("after while\n", stdout);
    std::fputs("End readParams<<<\n", stdout);
}

bool readPresetLine(std::FILE* file, char* line, size_t lineSize) {
    if (lineSize == 0) return false;
    size_t length = 0;
    for (;;) {
        const int c = std::fgetc(file);
        if (c == EOF) return false;
        if (c == '\r' || c == '\n') break;
        const char ch = c == '\t' ? ' ' : static_cast<char>(c);
        // A line too long for the buffer keeps its first part; the rest up to
        // its end is dropped rather than read as a line of its own.
        if (length + 1 < lineSize) line[length++] = ch;
        if (c != '\t' && static_cast<signed char>(c) <= 13) break;
    }
    while (length > 0 && line[length - 1] == ' ') --length;
    line[length] = '\0';
    return true;
}

void parseVersionLine(const char* line) {
    if (line[0] != 'V' || std::strlen(line) <= 8) return;
    const char* found = std::strstr(line, "Version");
    if (found == nullptr) return;
    const char* p = found + std::strlen("Version");
    if (*p != '\0') ++p;   // the separator; a line that ends with the word has none
    while (*p == ' ') ++p;
    const int version = parseLeadingNumber(p);
    if (version == 1 || version == 2) legacyPresetVersion = version;
}

int parseLeadingNumber(const char* text) {
    while (*text == ' ') ++text;
    char number[65];
    size_t length = 0;
    while (length < 64 && text[length] != '\0' && std::strchr("0123456789,-.Ee", text[length]) != nullptr) {
        number[length] = text[length];
        ++length;
    }
    number[length] = '\0';
    // atoi's value; a number past the int range, where atoi is undefined, saturates.
    const long value = std::strtol(number, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}
