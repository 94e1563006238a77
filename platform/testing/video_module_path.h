// SPDX-License-Identifier: GPL-3.0-or-later
// For tests: the next camera video module use opens the module at path
// instead (empty: where it belongs). A module opened before stays mapped.
#pragma once

#include <string>

void useVideoModuleAtForTesting(const std::string& path);
