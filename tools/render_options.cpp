// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/render_options.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

constexpr std::array<const char*, 4> kSizes = {"Small", "Medium", "Large", "Giant"};
constexpr std::array<const char*, 3> kSharpnesses = {"Sharp", "Normal", "Smooth"};

template <size_t N>
bool isOneOf(const std::string& word, const std::array<const char*, N>& words) {
    return std::any_of(words.begin(), words.end(), [&](const char* w) { return word == w; });
}

bool hasImageEnding(const std::string& path) {
    std::string lower = path;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.ends_with(".png") || lower.ends_with(".jpg") || lower.ends_with(".jpeg");
}

}   // namespace

const char* const kRenderUsage =
    "usage: softlune-render [PHOTO] -o OUT [--preset NAME] [--size Small|Medium|Large|Giant]\n"
    "                       [--sharpness Sharp|Normal|Smooth] [--mask MASK | --matte MATTE]\n"
    "                       [--save-mask FILE] [--limit 0..5] [--verbose]\n"
    "       softlune-render --list-presets\n"
    "\n"
    "Renders PHOTO (the bundled sample photo when none is given) through a preset\n"
    "and writes OUT as PNG or JPEG, by its ending. The red channel of MASK, an\n"
    "image of the photo's size, weights the effect (255 full, 0 none). Without\n"
    "--mask the subject is found as the editor finds it: from a portrait matte\n"
    "(--matte, or the one a HEIC photo carries) or by detection and GrabCut; put\n"
    "the MobileNet-SSD model where the README says, or one box covers the photo.\n"
    "--save-mask writes the mask that was used. The photo is first reduced to the\n"
    "working size (816 points, or 640 860 1024 2048 3072 3584 for --limit 0 to 5).\n"
    "Photos of more than 200 megapixels or 32000 pixels a side are refused; a\n"
    "photo cut short is rendered as far as it can be read, with a warning.\n"
    "OUT is replaced only once it is written whole. --verbose shows the log.\n"
    "Defaults: --preset preset01 --size Medium --sharpness Normal.\n";

std::optional<RenderOptions> parseRenderOptions(const std::vector<std::string>& args, std::string& error) {
    RenderOptions o;
    for (size_t k = 0; k < args.size(); ++k) {
        const std::string& a = args[k];
        auto value = [&](const char* what) -> std::optional<std::string> {
            if (k + 1 >= args.size()) {
                error = a + " needs " + what;
                return std::nullopt;
            }
            return args[++k];
        };
        if (a == "-h" || a == "--help") {
            o.help = true;
        } else if (a == "--verbose") {
            o.verbose = true;
        } else if (a == "--list-presets") {
            o.listPresets = true;
        } else if (a == "-o" || a == "--output") {
            if (!(o.output = value("a file name"))) return std::nullopt;
            if (!hasImageEnding(*o.output)) {
                error = "the output file must end in .png, .jpg or .jpeg: " + *o.output;
                return std::nullopt;
            }
        } else if (a == "--preset") {
            auto v = value("a preset name");
            if (!v) return std::nullopt;
            o.preset = *v;
        } else if (a == "--size") {
            auto v = value("Small, Medium, Large or Giant");
            if (!v) return std::nullopt;
            if (!isOneOf(*v, kSizes)) {
                error = "unknown size '" + *v + "' (Small, Medium, Large or Giant)";
                return std::nullopt;
            }
            o.size = *v;
        } else if (a == "--sharpness") {
            auto v = value("Sharp, Normal or Smooth");
            if (!v) return std::nullopt;
            if (!isOneOf(*v, kSharpnesses)) {
                error = "unknown sharpness '" + *v + "' (Sharp, Normal or Smooth)";
                return std::nullopt;
            }
            o.sharpness = *v;
        } else if (a == "--mask") {
            if (!(o.mask = value("an image file"))) return std::nullopt;
        } else if (a == "--matte") {
            if (!(o.matte = value("an image file"))) return std::nullopt;
        } else if (a == "--save-mask") {
            if (!(o.saveMask = value("a file name"))) return std::nullopt;
            if (!hasImageEnding(*o.saveMask)) {
                error = "the mask file must end in .png, .jpg or .jpeg: " + *o.saveMask;
                return std::nullopt;
            }
        } else if (a == "--limit") {
            auto v = value("a size index 0 to 5");
            if (!v) return std::nullopt;
            if (v->size() != 1 || (*v)[0] < '0' || (*v)[0] > '5') {
                error = "--limit takes a size index 0 to 5, not '" + *v + "'";
                return std::nullopt;
            }
            o.limit = (*v)[0] - '0';
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option " + a;
            return std::nullopt;
        } else if (o.photo) {
            error = "more than one photo: " + *o.photo + " and " + a;
            return std::nullopt;
        } else {
            o.photo = a;
        }
    }
    if (o.mask && o.matte) {
        error = "--mask and --matte exclude each other";
        return std::nullopt;
    }
    if (!o.help && !o.listPresets && !o.output) {
        error = "no output file (-o OUT)";
        return std::nullopt;
    }
    return o;
}
