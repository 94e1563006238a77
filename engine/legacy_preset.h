// SPDX-License-Identifier: GPL-3.0-or-later
// The reader of legacy text presets (type "qel3pst"): it only picks up the
// file's version line and stores nothing that the engine reads.
#pragma once

#include "engine/engine_state.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

inline constexpr size_t kPresetLineSize = 1024;

// Reads the file line by line and interprets its version line; reports the end
// on standard output. Writes: legacyPresetVersion.
void ReadFileParams(std::FILE* file);

// Reads one line into line (lineSize bytes, at least 1) as a C string. A tab
// becomes a space; CR or LF ends the line and is dropped; any other byte at or
// below 13 as a signed char ends it and stays as its last character; trailing
// spaces go. False at the end of the file, also for a last line without its end.
bool readPresetLine(std::FILE* file, char* line, size_t lineSize);

// Takes a line "V...Version<one character><spaces><number>" longer than 8
// characters and stores a version of 1 or 2 in legacyPresetVersion.
void parseVersionLine(const char* line);

// The leading number of a text after its spaces: the run of digits and
// ",-.Ee" (at most 64 characters) read as atoi reads it.
int parseLeadingNumber(const char* text);
