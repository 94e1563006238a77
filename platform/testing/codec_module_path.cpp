// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/testing/codec_module_path.h"

#include "platform/graphics/codecs.h"

// Passes the path on to the graphics codecs' module override.
void useCodecModuleAtForTesting(const std::string& path) { overrideCodecModulePath(path); }
