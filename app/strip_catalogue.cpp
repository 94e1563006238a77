// SPDX-License-Identifier: GPL-3.0-or-later
// The strip catalogue read from the bundle.
#include "app/strip_catalogue.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/file_read.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"

namespace {

// Far above the few kilobytes of the shipped file.
constexpr size_t kLargestCatalogue = size_t{1} << 20;

// A word of a dictionary, or nothing when the key is missing or not a string.
std::optional<std::string> word(const JSONValue& object, const char* key) {
    // A key that is present but holds a number, a list or null also gives nothing.
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// An entry needs all three keys as strings. The name may be empty but the image and file may not:
// {"name":"","image":"a.png","file":"x"} is accepted, while an empty "file" is refused.
std::optional<StripEntry> entryOf(const JSONValue& value) {
    if (!value.is_object()) return std::nullopt;
    std::optional<std::string> name = word(value, "name"), image = word(value, "image"), file = word(value, "file");
    if (!name || !image || !file || image->empty() || file->empty()) return std::nullopt;
    return StripEntry{*name, *image, *file};
}

}   // namespace

// A linear search for an exact match that returns the first hit. Parsing uses it to refuse a name
// already read.
const StripPanel* StripCatalogue::panel(std::string_view name) const {
    for (const StripPanel& p : panels)
        if (p.panel == name) return &p;
    return nullptr;
}

// Parsing stops at the first bad panel or entry and returns no partial catalogue. The reason names
// the panel by index or name and, for entries, the entry index.
std::optional<StripCatalogue> StripCatalogue::fromJSON(std::string_view utf8, std::string* error) {
    // The reason is written only when the caller passed a string for it.
    auto fail = [error](std::string why) -> std::optional<StripCatalogue> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    const std::optional<JSONValue> json = JSONObjectWithData(utf8);
    if (!json) return fail("not JSON");
    if (!json->is_array()) return fail("not a list of panels");
    StripCatalogue catalogue;
    for (size_t i = 0; i < json->size(); ++i) {
        const JSONValue& value = (*json)[i];
        const std::string where = "panel " + std::to_string(i);
        if (!value.is_object()) return fail(where + " is not a dictionary");
        StripPanel panel;
        std::optional<std::string> name = word(value, "panel"), folder = word(value, "folder");
        if (!name || name->empty()) return fail(where + " has no name");
        // The check runs against the panels read so far, so a second "Blurs" fails the whole text.
        if (catalogue.panel(*name)) return fail("panel \"" + *name + "\" twice");
        // An empty folder is the bundle root.
        if (!folder) return fail("panel \"" + *name + "\" has no folder");
        auto entries = value.find("entries");
        // An empty entries list is accepted and gives a panel without thumbnails.
        if (entries == value.end() || !entries->is_array()) return fail("panel \"" + *name + "\" has no entries");
        for (size_t j = 0; j < entries->size(); ++j) {
            std::optional<StripEntry> entry = entryOf((*entries)[j]);
            if (!entry)
                return fail("panel \"" + *name + "\" entry " + std::to_string(j) + " is not a name, image and file");
            panel.entries.push_back(std::move(*entry));
        }
        // The name and folder are moved in only after every entry has parsed, since a failing
        // entry discards the panel anyway.
        panel.panel = std::move(*name);
        panel.folder = std::move(*folder);
        catalogue.panels.push_back(std::move(panel));
    }
    return catalogue;
}

// Each failure is logged and gives an empty catalogue, so callers never see an error, only no
// panels.
StripCatalogue StripCatalogue::mainCatalogue() {
    const std::optional<std::string> path = NSBundle::mainBundle().pathForResource("strips", "json");
    if (!path) {
        NSLog("strip catalogue strips.json not found in %@, the strips stay empty",
              NSBundle::mainBundle().bundlePath());
        return {};
    }
    // The read is limited to kLargestCatalogue bytes, that is 1 MiB.
    const std::optional<std::string> text = readRegularFile(*path, kLargestCatalogue);
    if (!text) {
        NSLog("cannot read the strip catalogue %@, the strips stay empty", *path);
        return {};
    }
    std::string why;
    std::optional<StripCatalogue> catalogue = fromJSON(*text, &why);
    if (!catalogue) {
        NSLog("strip catalogue %@: %@, the strips stay empty", *path, why);
        return {};
    }
    return std::move(*catalogue);
}
