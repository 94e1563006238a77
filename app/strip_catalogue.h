// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue of the editor's strip panels, "strips.json" in the bundle root:
// for each panel its name, its bundle folder and its thumbnails in strip order.
// The editor builds the strip from it, the build renders the preset thumbnails
// and lists the generated pictures from it, and the tests hold the bundle
// against it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One thumbnail of a strip panel: its title (the localisation key in the
// catalogue, the localised text on the strip), the picture's file name in the
// panel's folder and the identifier the thumbnail stands for (a preset file's
// name, a size or a sharpness).
struct StripEntry {
    std::string name;
    std::string image;
    std::string file;
};

struct StripPanel {
    std::string panel;    // "Blurs", "Bokeh&Stars", "Turbulences", "Sizes", "Sharpness"
    std::string folder;   // the bundle folder of its pictures
    std::vector<StripEntry> entries;
};

struct StripCatalogue {
    std::vector<StripPanel> panels;

    // The panel of that name, or nothing.
    const StripPanel* panel(std::string_view name) const;

    // The catalogue of a text; a damaged one gives nothing and says why in error.
    static std::optional<StripCatalogue> fromJSON(std::string_view utf8, std::string* error = nullptr);
    // The main bundle's catalogue. Missing or damaged, it logs why and has no
    // panels, so the strips come out empty.
    static StripCatalogue mainCatalogue();
};
