// The build's bundle holds every picture and text the editor's strip, folders
// and toolbar ask for, under the names the screens use.
#include "platform/foundation/bundle.h"
#include "platform/foundation/localization.h"
#include "platform/graphics/image.h"
#include "support/test_support.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A strip entry: the title's localisation key, the picture, the identifier.
struct StripEntry { const char* nameKey; const char* image; const char* file; };

const StripEntry kBlurs[] = {
    {"No Effect", "NoEffect", "preset00"},   {"Flat Blur", "FlatBlur", "preset01"},
    {"Radial", "RadialBlur", "preset02"},    {"Iris", "Iris", "preset07"},
    {"Zoom", "Zoom", "preset03"},            {"Zoom Aber", "ZoomAmp", "preset08"},
    {"Motion ←", "Motion01", "preset04"},    {"Motion ↑", "Motion02", "preset05"},
    {"Motion ➚", "Motion03", "preset09"},    {"Random", "Random", "preset06"},
    {"Rainbow", "Randbow", "preset10"},      {"Bokeh True", "Bokeh", "preset_bokeh00"},
    {"Turbulence", "Turbul02", "preset_turb02"},
};
const StripEntry kBokehAndStars[] = {
    {"Bokeh Amp", "BokehAmp", "preset_bokeh01"},     {"Bokeh Soft", "BokehSoft", "preset_bokeh02"},
    {"Round", "Round", "preset_bokeh03"},            {"Pentagons", "Pentagon", "preset_bokeh04"},
    {"Stars", "Star", "preset_bokeh05"},             {"Heards", "Heard", "preset_bokeh06"},
    {"Spades", "Spade", "preset_bokeh07"},           {"Moons", "Moon", "preset_bokeh08"},
    {"Motion ←", "Motion1Bokeh", "preset_bokeh09"},  {"Motion →", "Motion2Bokeh", "preset_bokeh10"},
    {"Radial", "RadialBokeh", "preset_bokeh11"},     {"Zoom", "ZoomBokeh", "preset_bokeh12"},
    {"Star 01", "Star1", "preset_star01"},           {"Star 02", "Star2", "preset_star02"},
    {"Star 03", "Star3", "preset_star03"},           {"Star 04", "Star4", "preset_star04"},
    {"Star 05", "Star5", "preset_star05"},           {"Star 06", "Star6", "preset_star06"},
    {"Star 07", "Star7", "preset_star07"},
};
const StripEntry kTurbulences[] = {
    {"Turbul 01", "Turbul01", "preset_turb01"}, {"Turbul 03", "Turbul03", "preset_turb03"},
    {"Turbul 04", "Turbul04", "preset_turb04"}, {"Turbul 05", "Turbul05", "preset_turb05"},
    {"Turbul 06", "Turbul06", "preset_turb06"}, {"Turbul 07", "Turbul07", "preset_turb07"},
    {"Turbul 08", "Turbul08", "preset_turb08"}, {"Turbul 09", "Turbul09", "preset_turb09"},
    {"Turbul 12", "Turbul12", "preset_turb12"}, {"Turbul 13", "Turbul13", "preset_turb13"},
};
const StripEntry kSizes[] = {
    {"Small", "fx_small", "Small"}, {"Medium", "fx_med", "Medium"},
    {"Large", "fx_lg", "Large"},    {"Giant", "fx_giant", "Giant"},
};
const StripEntry kSharpness[] = {
    {"Sharp", "bright_darkest", "Sharp"}, {"Normaln", "bright_med", "Normal"}, {"Smooth", "bright_light", "Smooth"},
};

const std::span<const StripEntry> kPresetPanels[] = {kBlurs, kBokehAndStars, kTurbulences};

// Keys looked up besides the strip entries' titles.
const char* const kOtherKeys[] = {"Blurs", "Bokeh&Stars", "Turbulences", "Settings", "About",
                                  "Select the Desired Image Export Size", "Close", "Small (640px)",
                                  "Medium (860px)", "Large (1024px)", "Cancel", "Save Image…", "Copy", "Open in Viewer",
                                  "Square for Instagram…", "Done"};

// Shown texts that are not their key.
std::string expectedText(const std::string& key) {
    if (key == "Normaln") return "Normal";
    if (key == "Heards") return "Hearts";
    return key;
}

struct Picture { std::string folder, name; double width, height; };

std::vector<Picture> interfacePictures() {
    std::vector<Picture> pictures = {
        {"", "FolderOpen", 60, 60},        {"", "FolderClose", 60, 60},       {"", "toolbar", 16, 44},
        {"UI_ICONS", "settings", 60, 60},  {"UI_ICONS", "about", 60, 60},
        {"UI_ICONS", "share", 30, 30},     {"UI_ICONS", "editmask", 30, 30},  {"UI_ICONS", "source", 30, 30},
    };
    for (auto panel : {std::span<const StripEntry>(kSizes), std::span<const StripEntry>(kSharpness)})
        for (const StripEntry& e : panel) pictures.push_back({"UI_ICONS", e.image, 60, 60});
    return pictures;
}

// Both files of a picture: "<name>@2x.png" through imageNamed, and the plain
// "<name>.png" that the thumbnail control finds by path, at the same point size.
void expectPicture(const Picture& p) {
    SCOPED_TRACE(p.folder + "/" + p.name);
    UIImagePtr named = UIImage::imageNamed(p.name, p.folder);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->scale(), 2.0);
    EXPECT_EQ(named->size().width, p.width);
    EXPECT_EQ(named->size().height, p.height);
    auto path = NSBundle::mainBundle().pathForResource(p.name, "png", p.folder);
    ASSERT_TRUE(path);
    UIImagePtr plain = UIImage::imageWithContentsOfFile(*path);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->size().width, p.width);
    EXPECT_EQ(plain->size().height, p.height);
}

TEST(BundleResources, EveryInterfacePictureAtOneAndTwoPixelsAPoint) {
    for (const Picture& p : interfacePictures()) expectPicture(p);
}

// Relative luminance and contrast ratio as the accessibility guidelines define them.
double luminance(const uint8_t* rgb) {
    double l[3];
    for (int c = 0; c < 3; ++c) {
        double v = rgb[c] / 255.0;
        l[c] = v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    }
    return 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2];
}
double contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

TEST(BundleResources, ProgressTextAndButtonsReadOnTheToolbar) {
    UIImagePtr toolbar = UIImage::imageNamed("toolbar");
    ASSERT_TRUE(toolbar);
    const CGImage& bar = *toolbar->CGImage();
    const uint8_t blue[3] = {0, 0, 255};   // the progress label's colour
    double darkest = 1, lightest = 0;
    for (size_t y = 0; y < bar.height(); ++y)
        for (size_t x = 0; x < bar.width(); ++x) {
            double l = luminance(bar.row(y) + x * bar.bytesPerPixel());
            darkest = std::min(darkest, l);
            lightest = std::max(lightest, l);
        }
    EXPECT_GE(contrast(luminance(blue), darkest), 4.5) << "the label's text over the toolbar's darkest pixel";
    // The buttons' drawn strokes against the toolbar's lightest pixel, at the 3 : 1 asked of symbols.
    for (const char* name : {"share", "editmask", "source"}) {
        SCOPED_TRACE(name);
        UIImagePtr icon = UIImage::imageNamed(name, "UI_ICONS");
        ASSERT_TRUE(icon);
        const CGImage& cg = *icon->CGImage();
        ASSERT_EQ(cg.bytesPerPixel(), 4u);
        int strokes = 0;
        for (size_t y = 0; y < cg.height(); ++y)
            for (size_t x = 0; x < cg.width(); ++x) {
                const uint8_t* p = cg.row(y) + x * 4;
                if (p[3] < 250) continue;
                ++strokes;
                EXPECT_GE(contrast(luminance(p), lightest), 3.0) << x << "," << y;
            }
        EXPECT_GT(strokes, 50);
    }
}

TEST(BundleResources, EveryLookedUpTextIsInTheTable) {
    auto path = NSBundle::mainBundle().pathForResource("Localizable", "strings");
    ASSERT_TRUE(path);
    std::ifstream in(*path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    StringsTable table = parseStringsTable(text.str());
    EXPECT_FALSE(table.badLine) << "bad entry at line " << table.badLine.value_or(0);

    std::vector<std::string> keys(std::begin(kOtherKeys), std::end(kOtherKeys));
    for (auto panel : kPresetPanels)
        for (const StripEntry& e : panel) keys.push_back(e.nameKey);
    for (auto panel : {std::span<const StripEntry>(kSizes), std::span<const StripEntry>(kSharpness)})
        for (const StripEntry& e : panel) keys.push_back(e.nameKey);
    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(table.entries.count(key));
        EXPECT_EQ(NSLocalizedString(key, ""), expectedText(key));
    }
}

#ifdef SOFTLUNE_PRESET_THUMBNAILS

// Every preset of the strip has its file and its thumbnail, and every
// thumbnail shows its own render: none is the bare photo of "No Effect" or a
// copy of another preset's.
TEST(BundleResources, OneRenderedThumbnailPerPreset) {
    std::set<std::string> identifiers;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> pixels;
    for (auto panel : kPresetPanels) {
        for (const StripEntry& e : panel) {
            SCOPED_TRACE(e.file);
            EXPECT_TRUE(identifiers.insert(e.file).second);
            EXPECT_TRUE(NSBundle::mainBundle().pathForResource(e.file, "json", "Presets"));
            expectPicture({"Presets", e.image, 60, 60});
            UIImagePtr named = UIImage::imageNamed(e.image, "Presets");
            if (!named) continue;
            const CGImage& cg = *named->CGImage();
            std::vector<uint8_t> bytes;
            for (size_t y = 0; y < cg.height(); ++y)
                bytes.insert(bytes.end(), cg.row(y), cg.row(y) + cg.width() * cg.bytesPerPixel());
            pixels.emplace_back(e.file, std::move(bytes));
        }
    }
    EXPECT_EQ(identifiers.size(), 42u);
    for (size_t i = 0; i < pixels.size(); ++i)
        for (size_t j = i + 1; j < pixels.size(); ++j)
            EXPECT_NE(pixels[i].second, pixels[j].second) << pixels[i].first << " and " << pixels[j].first;
}

#endif

}  // namespace

// libpng warns about a wrong sRGB profile on every read of a PNG that carries
// one; the bundle's pictures carry none.
TEST(BundleResources, NoPictureCarriesAColourProfile) {
    const std::string root = NSBundle::mainBundle().bundlePath();
    size_t pictures = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".png") continue;
        ++pictures;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The chunks after the 8-byte signature: length, type, data, CRC.
        for (size_t at = 8; at + 8 <= bytes.size();) {
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
            const size_t length = (size_t{p[0]} << 24) | (size_t{p[1]} << 16) | (size_t{p[2]} << 8) | p[3];
            EXPECT_NE(bytes.compare(at + 4, 4, "iCCP"), 0) << entry.path();
            at += 12 + length;
        }
    }
    EXPECT_GT(pictures, 0u);
}
