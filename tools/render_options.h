// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of softlune-render.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct RenderOptions {
    std::optional<std::string> photo;   // none: the bundle's sample photo
    std::optional<std::string> output;
    std::string preset = "preset01";   // the editor's start-up choice
    std::string size = "Medium";
    std::string sharpness = "Normal";
    std::optional<std::string> mask;
    std::optional<std::string> matte;      // a portrait matte to make the mask from
    std::optional<std::string> saveMask;   // where to write the mask that was used
    std::optional<int> limit;              // size index 0..5
    bool listPresets = false;
    bool verbose = false;   // show the engine's log lines
    bool help = false;
};

extern const char* const kRenderUsage;

// The options, or nothing with a one-line reason in error. Checks the words
// and numbers; whether the files and the preset exist is checked when they are used.
std::optional<RenderOptions> parseRenderOptions(const std::vector<std::string>& args, std::string& error);
