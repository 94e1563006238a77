// SPDX-License-Identifier: GPL-3.0-or-later
// The build's bundle holds every picture and text the editor's strip, folders
// and toolbar ask for, under the names the screens use.
#include "app/strip_catalogue.h"
#include "engine/model_params.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/graphics/image.h"
#include "platform/testing/log_capture.h"
#include "support/test_support.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The bundle's own catalogue; every check below holds the bundle against it.
const StripCatalogue& catalogue() {
    static const StripCatalogue c = StripCatalogue::mainCatalogue();
    return c;
}

// The entries of the catalogue's panels whose pictures are in that folder.
std::vector<StripEntry> entriesIn(const std::string& folder) {
    std::vector<StripEntry> out;
    for (const StripPanel& panel : catalogue().panels)
        if (panel.folder == folder) out.insert(out.end(), panel.entries.begin(), panel.entries.end());
    return out;
}

// Keys looked up besides the strip entries' titles.
const char* const kOtherKeys[] = {"Blurs",
                                  "Bokeh&Stars",
                                  "Turbulences",
                                  "Settings",
                                  "About",
                                  "Select the Desired Image Export Size",
                                  "Close",
                                  "Small (640px)",
                                  "Medium (860px)",
                                  "Large (1024px)",
                                  "Cancel",
                                  "Save Image…",
                                  "Copy",
                                  "Open in Viewer",
                                  "Square for Instagram…",
                                  "Done"};

// Shown texts that are not their key.
std::string expectedText(const std::string& key) {
    if (key == "Normaln") return "Normal";
    if (key == "Heards") return "Hearts";
    return key;
}

struct Picture {
    std::string folder, name;
    double width, height;
};

std::vector<Picture> interfacePictures() {
    std::vector<Picture> pictures = {
        {"", "FolderOpen", 60, 60},       {"", "FolderClose", 60, 60},    {"", "toolbar", 16, 44},
        {"UI_ICONS", "settings", 60, 60}, {"UI_ICONS", "about", 60, 60},  {"UI_ICONS", "share", 30, 30},
        {"UI_ICONS", "editmask", 30, 30}, {"UI_ICONS", "source", 30, 30},
    };
    for (const StripEntry& e : entriesIn("UI_ICONS")) pictures.push_back({"UI_ICONS", e.image, 60, 60});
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

// The editor asks for these five panels by name; each has its thumbnails.
TEST(BundleResources, TheCatalogueHoldsEveryPanelOfTheStrip) {
    struct Panel {
        const char* name;
        const char* folder;
    };
    const Panel kPanels[] = {{"Blurs", "Presets"},
                             {"Bokeh&Stars", "Presets"},
                             {"Turbulences", "Presets"},
                             {"Sizes", "UI_ICONS"},
                             {"Sharpness", "UI_ICONS"}};
    for (const Panel& p : kPanels) {
        SCOPED_TRACE(p.name);
        const StripPanel* panel = catalogue().panel(p.name);
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->folder, p.folder);
        EXPECT_FALSE(panel->entries.empty());
    }
}

// No preset ships that the strip cannot show.
TEST(BundleResources, EveryBundledPresetIsInTheCatalogue) {
    std::set<std::string> files, named;
    const auto folder = std::filesystem::path(NSBundle::mainBundle().bundlePath()) / "Presets";
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".json") files.insert(entry.path().stem().string());
    for (const StripEntry& e : entriesIn("Presets")) named.insert(e.file);
    EXPECT_EQ(files, named);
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

// Every picture drawn on the strip's dark tile, the source sheet's and the
// mask editor's included.
std::vector<Picture> tilePictures() {
    std::vector<Picture> tiles;
    for (const Picture& p : interfacePictures())
        if (p.width == 60) tiles.push_back(p);
    for (const char* name :
         {"library", "camera", "paste", "portrait", "Paint", "Clear", "sizeSmall", "sizeNorm", "sizeBig"})
        tiles.push_back({"UI_ICONS", name, 60, 60});
    return tiles;
}

// How far a tile picture's glyph stands out: the contrast against the tile's
// own colour in the same row that the glyph reaches over at least 1 % of the
// tile, so a stray pixel cannot carry a glyph nobody sees. The tile is a
// vertical gradient, read in each row 3 points from its left edge, where no
// glyph is drawn.
double glyphContrast(const CGImage& tile) {
    const size_t side = tile.width(), scale = side / 60;
    const size_t sample = 3 * scale, firstRow = 6 * scale, lastRow = 54 * scale;
    std::vector<double> contrasts;
    for (size_t y = 3 * scale; y < 57 * scale; ++y) {
        const size_t sampled = std::clamp(y, firstRow, lastRow);
        const double ground = luminance(tile.row(sampled) + sample * tile.bytesPerPixel());
        for (size_t x = 3 * scale; x < 57 * scale; ++x)
            contrasts.push_back(contrast(luminance(tile.row(y) + x * tile.bytesPerPixel()), ground));
    }
    const size_t area = side * side / 100;
    std::nth_element(contrasts.begin(), contrasts.begin() + (area - 1), contrasts.end(), std::greater<>());
    return contrasts[area - 1];
}

// Light symbols on dark tiles: each glyph at the 3 : 1 asked of graphics a
// user must make out (Portrait's amber figure stands at about 9 : 1).
TEST(BundleResources, EveryTileGlyphStandsOutFromItsTile) {
    for (const Picture& p : tilePictures()) {
        SCOPED_TRACE(p.folder + "/" + p.name);
        UIImagePtr icon = UIImage::imageNamed(p.name, p.folder);
        ASSERT_TRUE(icon);
        const CGImage& cg = *icon->CGImage();
        ASSERT_EQ(cg.width(), 120u);
        ASSERT_EQ(cg.height(), 120u);
        EXPECT_GE(glyphContrast(cg), 3.0);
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
    for (const StripPanel& panel : catalogue().panels)
        for (const StripEntry& e : panel.entries) keys.push_back(e.name);
    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(table.entries.count(key));
        EXPECT_EQ(NSLocalizedString(key, ""), expectedText(key));
    }
}

#ifdef SOFTLUNE_PRESET_THUMBNAILS

// Every preset of the strip has its file, which loads, and its thumbnail, and
// every thumbnail shows its own render: none is the bare photo of "No Effect"
// or a copy of another preset's.
TEST(BundleResources, OneRenderedThumbnailPerPreset) {
    std::set<std::string> identifiers;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> pixels;
    for (const StripEntry& e : entriesIn("Presets")) {
        SCOPED_TRACE(e.file);
        EXPECT_TRUE(identifiers.insert(e.file).second);
        EXPECT_TRUE(NSBundle::mainBundle().pathForResource(e.file, "json", "Presets"));
        {
            LogCapture quiet;
            auto model = std::make_shared<ModelParams>();
            model->preset = e.file;
            EXPECT_TRUE(model->loadPreset());
        }
        expectPicture({"Presets", e.image, 60, 60});
        UIImagePtr named = UIImage::imageNamed(e.image, "Presets");
        if (!named) continue;
        const CGImage& cg = *named->CGImage();
        std::vector<uint8_t> bytes;
        for (size_t y = 0; y < cg.height(); ++y)
            bytes.insert(bytes.end(), cg.row(y), cg.row(y) + cg.width() * cg.bytesPerPixel());
        pixels.emplace_back(e.file, std::move(bytes));
    }
    EXPECT_FALSE(identifiers.empty());
    for (size_t i = 0; i < pixels.size(); ++i)
        for (size_t j = i + 1; j < pixels.size(); ++j)
            EXPECT_NE(pixels[i].second, pixels[j].second) << pixels[i].first << " and " << pixels[j].first;
}

#endif

}   // namespace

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
