// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/render_options.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

// The words --size and --sharpness accept are matched exactly, case included, so "medium" is
// refused while "Medium" passes.
constexpr std::array<const char*, 4> kSizes = {"Small", "Medium", "Large", "Giant"};
constexpr std::array<const char*, 3> kSharpnesses = {"Sharp", "Normal", "Smooth"};

template <size_t N>
bool isOneOf(const std::string& word, const std::array<const char*, N>& words) {
    return std::any_of(words.begin(), words.end(), [&](const char* w) { return word == w; });
}

// A lower-cased copy is checked, so "OUT.JPG" and "out.Jpeg" pass; only the name's ending is
// looked at, never what the file holds.
bool hasImageEnding(const std::string& path) {
    std::string lower = path;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.ends_with(".png") || lower.ends_with(".jpg") || lower.ends_with(".jpeg");
}

// True when a is a flag without a value and has been set in o; false leaves o untouched so the
// caller tries the options that take a value.
bool takeFlag(const std::string& a, RenderOptions& o) {
    if (a == "-h" || a == "--help")
        o.help = true;
    else if (a == "--verbose")
        o.verbose = true;
    else if (a == "--list-presets")
        o.listPresets = true;
    else
        return false;
    return true;
}

// What an option that takes a value needs, for the message when it is
// missing; nothing for a word that is no such option.
const char* valueNeeded(const std::string& a) {
    struct ValueOption {
        const char* name;
        const char* needs;
    };
    // Each option that takes a value, with the words shown after "needs" when its value is
    // missing, e.g. "--limit needs a size index 0 to 5".
    static constexpr ValueOption kValueOptions[] = {
        {"-o", "a file name"},
        {"--output", "a file name"},
        {"--preset", "a preset name"},
        {"--size", "Small, Medium, Large or Giant"},
        {"--sharpness", "Sharp, Normal or Smooth"},
        {"--mask", "an image file"},
        {"--matte", "an image file"},
        {"--save-mask", "a file name"},
        {"--limit", "a size index 0 to 5"},
    };
    for (const ValueOption& option : kValueOptions)
        if (a == option.name) return option.needs;
    return nullptr;
}

// An option a takes with its value v into o; false with the reason in error.
bool takeValue(const std::string& a, const std::string& v, RenderOptions& o, std::string& error) {
    // Only the names in kValueOptions reach this function, so the last branch is always --mask or
    // --matte. A repeated option keeps its last value.
    if (a == "-o" || a == "--output" || a == "--save-mask") {
        if (!hasImageEnding(v)) {
            error = std::string(a == "--save-mask" ? "the mask file" : "the output file") +
                    " must end in .png, .jpg or .jpeg: " + v;
            return false;
        }
        (a == "--save-mask" ? o.saveMask : o.output) = v;
    } else if (a == "--size" || a == "--sharpness") {
        const bool size = a == "--size";
        // The choice between the two lists and the two messages rests on size alone; the value is
        // stored only after it is found in its list.
        if (size ? !isOneOf(v, kSizes) : !isOneOf(v, kSharpnesses)) {
            error = size ? "unknown size '" + v + "' (Small, Medium, Large or Giant)"
                         : "unknown sharpness '" + v + "' (Sharp, Normal or Smooth)";
            return false;
        }
        (size ? o.size : o.sharpness) = v;
    } else if (a == "--limit") {
        // Exactly one digit: "3" gives 3, while "6", "05" or "" are refused with the word quoted.
        if (v.size() != 1 || v[0] < '0' || v[0] > '5') {
            error = "--limit takes a size index 0 to 5, not '" + v + "'";
            return false;
        }
        o.limit = v[0] - '0';
    } else if (a == "--preset") {
        o.preset = v;
    } else {
        (a == "--mask" ? o.mask : o.matte) = v;
    }
    return true;
}

bool takePhoto(const std::string& a, RenderOptions& o, std::string& error) {
    // A second photo is refused whether it came as a plain word or after --, naming both words in
    // the message.
    if (o.photo) {
        error = "more than one photo: " + *o.photo + " and " + a;
        return false;
    }
    o.photo = a;
    return true;
}

// What the options must be together, once all are read.
bool fitTogether(const RenderOptions& o, std::string& error) {
    // Both are ways to make the mask, so only one may be given; this is checked once every word is
    // read, so their order does not matter.
    if (o.mask && o.matte) {
        error = "--mask and --matte exclude each other";
        return false;
    }
    // The help text and the preset list end the run before any render, so only then may -o be left
    // out.
    if (!o.help && !o.listPresets && !o.output) {
        error = "no output file (-o OUT)";
        return false;
    }
    return true;
}

}   // namespace

// Printed as it stands for -h or --help; the sizes, limits and defaults it names are kept in line
// with the checks above by hand.
const char* const kRenderUsage =
    "usage: softlune-render [PHOTO] -o OUT [--preset NAME] [--size Small|Medium|Large|Giant]\n"
    "                       [--sharpness Sharp|Normal|Smooth] [--mask MASK | --matte MATTE]\n"
    "                       [--save-mask FILE] [--limit 0..5] [--verbose] [-- PHOTO]\n"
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
    "damaged photo is refused, or rendered as far as it can be read with a\n"
    "warning, as the README's table says for its format.\n"
    "OUT must be a file of its own, not an input; it is replaced only once it is\n"
    "written whole (through a symbolic link, the file the link names).\n"
    "-- PHOTO takes PHOTO as the photo even when it begins with -.\n"
    "--verbose shows the log.\n"
    "Defaults: --preset preset01 --size Medium --sharpness Normal.\n";

std::optional<RenderOptions> parseRenderOptions(const std::vector<std::string>& args, std::string& error) {
    RenderOptions o;
    for (size_t k = 0; k < args.size(); ++k) {
        const std::string& a = args[k];
        // A -- that is the last word takes nothing and ends the loop without an error.
        if (a == "--") {
            // The word after it is the photo, whatever it begins with.
            if (k + 1 < args.size() && !takePhoto(args[++k], o, error)) return std::nullopt;
        } else if (a.size() < 2 || a[0] != '-') {
            // A lone "-" is shorter than two characters and so is taken as the photo's name, as is
            // any word not starting with -.
            if (!takePhoto(a, o, error)) return std::nullopt;
        } else if (!takeFlag(a, o)) {
            // Neither a flag nor an option with a value: the word is refused as unknown.
            const char* needs = valueNeeded(a);
            if (!needs) {
                error = "unknown option " + a;
                return std::nullopt;
            }
            if (k + 1 >= args.size()) {
                error = a + " needs " + needs;
                return std::nullopt;
            }
            // The next word is taken as the value whatever it begins with and is skipped by the
            // loop, so "--preset --verbose" names a preset "--verbose".
            if (!takeValue(a, args[++k], o, error)) return std::nullopt;
        }
    }
    // Single words are checked as read; rules across options only here, after the last one.
    if (!fitTogether(o, error)) return std::nullopt;
    return o;
}
