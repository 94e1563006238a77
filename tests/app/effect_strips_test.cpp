// SPDX-License-Identifier: GPL-3.0-or-later
// The strip's thumbnails and panels: built on the first appearance, two folders
// folded on the first arrival, and slid as the folders open and close.
#include "editor_fixture.h"

#include "app/strip_catalogue.h"
#include "platform/foundation/log.h"
#include "platform/testing/log_capture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Helpers shared by the strip tests: they build a second editor apart from the fixture's own, read
// frame origins, and derive every expected width from the bundle's catalogue, so the geometry
// checks follow whatever the catalogue holds instead of fixed figures.
struct Strip : EditorFixture {
    // An editor of the scene, loaded but not on screen, with its strip this high.
    std::shared_ptr<ViewController> offscreenEditor(CGFloat stripHeight) {
        // The storyboard hands back a generic controller; the static cast relies on the identifier
        // "ViewController" producing a ViewController.
        auto e = std::static_pointer_cast<ViewController>(
            UIStoryboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier("ViewController"));
        CGRect f = e->view()->bounds();
        // The strip is placed 400 points down with the view's full width; only its height feeds
        // the thumbnail size, e.g. a strip of 110 gives thumbnails 106 high.
        e->scrollView()->setFrame(CGRectMake(0, 400, f.size.width, stripHeight));
        return e;
    }
    // Two overloads so that both the shared panel pointers and the raw superview pointers of the
    // folders can be read.
    static CGFloat x(const UIViewPtr& v) { return v->frame().origin.x; }
    static CGFloat x(const UIView* v) { return v->frame().origin.x; }
    // Every subview of the inner panel counts as one thumbnail.
    static int thumbnails(const std::shared_ptr<PanelExpand>& p) {
        return static_cast<int>(p->innerPanel()->subviews().size());
    }
    // The widths of the panels as the bundle's catalogue fills them: presets
    // and sizes 70 apart, sharpnesses 80. A preset added to a panel widens it.
    struct Widths {
        float blurs, stars, turbulences, sizes, sharpness;
        int thumbnails;
    };
    // A panel the catalogue lacks counts as zero entries, so its width is 0 and it adds nothing to
    // the thumbnail total.
    static Widths catalogueWidths() {
        const StripCatalogue catalogue = StripCatalogue::mainCatalogue();
        Widths w{};
        // Each call adds its panel's entry count to w.thumbnails as a side effect, so after the
        // five lines below the total covers all five panels.
        auto entries = [&](const char* name) {
            const StripPanel* panel = catalogue.panel(name);
            const int n = panel ? static_cast<int>(panel->entries.size()) : 0;
            w.thumbnails += n;
            return static_cast<float>(n);
        };
        // For example, a Blurs panel of 6 entries gives a width of 420.
        w.blurs = 70 * entries("Blurs");
        w.stars = 70 * entries("Bokeh&Stars");
        w.turbulences = 70 * entries("Turbulences");
        w.sizes = 70 * entries("Sizes");
        w.sharpness = 80 * entries("Sharpness");
        return w;
    }
    // Three folders, Settings and About a thumbnail (79) wide each, the panels,
    // and a gap of 10 before the sizes, the sharpnesses, Settings and About.
    static float openWidth(const Widths& w) {
        // 5 × 79 is 395 and the four gaps of 10 make the 40; with every panel empty the strip is
        // 435 wide.
        return 5 * 79 + w.blurs + w.stars + w.turbulences + w.sizes + w.sharpness + 40;
    }
    // Bokeh&Stars and Turbulences folded, each down to its sliver of 2.
    static float foldedWidth(const Widths& w) { return openWidth(w) - (w.stars - 2) - (w.turbulences - 2); }
};

}   // namespace

TEST_F(Strip, FirstAppearanceBuildsThenFoldsTwoFolders) {
    const Widths w = catalogueWidths();
    // A strip 110 high, the size the thumbnail checks below expect.
    auto e = offscreenEditor(110);
    // Only viewWillAppear has run, so the strip is built but nothing is folded yet.
    e->viewWillAppear(false);
    EXPECT_EQ(e->thumb_height(), 106);
    EXPECT_EQ(e->thumb_width(), 79);
    // The content is still the open width here; the folding only comes with viewDidAppear.
    EXPECT_EQ(e->scrollView()->contentSize(), CGSizeMake(openWidth(w), 106));
    EXPECT_EQ(thumbnails(e->presetsPanel()) + thumbnails(e->presetsPanel01()) + thumbnails(e->presetsPanel02()) +
                  thumbnails(e->sizesPanel()) + thumbnails(e->sharpnessPanel()),
              w.thumbnails);
    // The Bokeh&Stars panel starts after the Blurs folder, the Blurs panel and its own folder: two
    // thumbnails plus the Blurs width.
    EXPECT_EQ(e->presetsPanel01()->frame(), CGRectMake(2 * 79 + w.blurs, 0, w.stars, 106));
    // Three folders and three panels, then the gap before the sizes, the sizes, and the gap before
    // the sharpnesses.
    EXPECT_EQ(e->sharpnessPanel()->frame(),
              CGRectMake(3 * 79 + w.blurs + w.stars + w.turbulences + 10 + w.sizes + 10, 0, w.sharpness, 106));

    e->viewDidAppear(false);
    // The content width is already the folded one right after viewDidAppear, before the main queue
    // is drained.
    EXPECT_EQ(e->scrollView()->contentSize().width, foldedWidth(w));
    host->drainMainQueue();
    // The panels' state only reaches 0 once the queued work has run.
    EXPECT_EQ(e->presetsPanel01()->state(), 0);
    EXPECT_EQ(e->presetsPanel02()->state(), 0);
    const float W = 79;
    struct Place {
        const char* name;
        UIView* view;
        float x;
    };
    // With Bokeh&Stars folded to 2, the Turbulences folder sits at 2W + blurs + 2, and the Sizes
    // panel adds the Turbulences sliver of 2 and the gap of 10.
    const Place kPlaces[] = {
        {"Blurs folder", e->PresetsFolder()->superview(), 0},
        {"Blurs panel", e->presetsPanel().get(), W},
        {"Bokeh&Stars folder", e->PresetsFolder01()->superview(), W + w.blurs},
        {"Bokeh&Stars panel", e->presetsPanel01().get(), 2 * W + w.blurs},
        {"Turbulences folder", e->PresetsFolder02()->superview(), 2 * W + w.blurs + 2},
        {"Turbulences panel", e->presetsPanel02().get(), 3 * W + w.blurs + 2},
        {"Sizes", e->sizesPanel().get(), 3 * W + w.blurs + 2 + 2 + 10},
        {"Sharpness", e->sharpnessPanel().get(), 3 * W + w.blurs + 2 + 2 + 10 + w.sizes + 10},
    };
    for (const Place& p : kPlaces) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(x(p.view), p.x);
    }
    EXPECT_EQ(e->presetsPanel01()->frame().size.width, 2);
    // The open Blurs folder shows a black title and the open image, the two folded folders a blue
    // title and the closed image.
    EXPECT_EQ(e->PresetsFolder()->titleLabel()->textColor(), UIColor::blackColor());
    EXPECT_EQ(e->PresetsFolder01()->titleLabel()->textColor(), UIColor::blueColor());
    EXPECT_EQ(e->PresetsFolder02()->titleLabel()->textColor(), UIColor::blueColor());
    EXPECT_EQ(e->PresetsFolder()->imageFileName(), "FolderOpen");
    EXPECT_EQ(e->PresetsFolder01()->imageFileName(), "FolderClose");
}

// A height of 110.7 gives the same 106 as 110: the fraction is dropped, not rounded up to 107.
TEST_F(Strip, FractionalStripHeightIsTruncated) {
    auto e = offscreenEditor(110.7);
    e->viewWillAppear(false);
    EXPECT_EQ(e->thumb_height(), 106);
    EXPECT_EQ(e->thumb_width(), 79);
}

TEST_F(Strip, ThumbnailsCarryTheirFileNamesAndTheFoldersTheirTitles) {
    // Found by the name "Normal"; the title it shows is checked separately and differs from it.
    ImageTitle* normal = thumbnail(editor->sharpnessPanel(), "Normal");
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->title(), "Normaln");
    EXPECT_TRUE(normal->isCheckable());
    // The sharpness entry takes its picture from UI_ICONS, the preset entry below from Presets.
    EXPECT_EQ(normal->directory(), "UI_ICONS");
    EXPECT_EQ(thumbnail(editor->presetsPanel(), "preset_bokeh00")->title(), "Bokeh True");
    EXPECT_EQ(thumbnail(editor->presetsPanel(), "preset_bokeh00")->directory(), "Presets");
    EXPECT_EQ(editor->PresetsFolder01()->identifier(), "Bokeh&Stars");
    // Folders are not checkable, unlike the thumbnails.
    EXPECT_FALSE(editor->PresetsFolder01()->isCheckable());
    // A folder keeps the size of one thumbnail even while its panel is folded.
    EXPECT_EQ(editor->PresetsFolder02()->frame().size, CGSizeMake(79, 106));
}

TEST_F(Strip, OpeningAFolderSlidesTheStripAndClosingItSlidesItBack) {
    const Widths w = catalogueWidths();
    // Opening Bokeh&Stars widens its panel from the sliver of 2 to its full width, so everything
    // after it moves by this much.
    const float folded = foldedWidth(w), slide = w.stars - 2;   // the panel less its sliver
    const float before = static_cast<float>(x(editor->PresetsFolder02()->superview()));
    const float sizesBefore = static_cast<float>(x(editor->sizesPanel()));
    // The positions and the content width change at once on the press; the panel's state and the
    // title colour change only after 0.41 s.
    press(editor->PresetsFolder01().get());
    EXPECT_EQ(editor->PresetsFolder01()->imageFileName(), "FolderOpen");
    EXPECT_EQ(x(editor->PresetsFolder02()->superview()), before + slide);
    EXPECT_EQ(x(editor->sizesPanel()), sizesBefore + slide);
    EXPECT_EQ(editor->scrollView()->contentSize().width, folded + slide);
    host->advance(0.41);
    EXPECT_EQ(editor->presetsPanel01()->state(), 1);
    EXPECT_EQ(editor->PresetsFolder01()->titleLabel()->textColor(), UIColor::blackColor());

    host->advance(0.1);
    press(editor->PresetsFolder01().get());
    EXPECT_EQ(editor->PresetsFolder01()->imageFileName(), "FolderClose");
    // Closing returns the Turbulences folder to exactly where it stood before the opening.
    EXPECT_EQ(x(editor->PresetsFolder02()->superview()), before);
    EXPECT_EQ(editor->scrollView()->contentSize().width, folded);
    host->advance(0.41);
    EXPECT_EQ(editor->presetsPanel01()->state(), 0);
    EXPECT_EQ(editor->PresetsFolder01()->titleLabel()->textColor(), UIColor::blueColor());
}

TEST_F(Strip, TheBlursFolderClosesAndOpensItsPanel) {
    LogCapture log;
    // The Blurs folder starts open, so the first press closes it.
    press(editor->PresetsFolder().get());
    EXPECT_TRUE(log.contains("Presets folder was pressed"));
    EXPECT_EQ(editor->PresetsFolder()->imageFileName(), "FolderClose");
    host->advance(0.5);
    EXPECT_EQ(editor->presetsPanel()->state(), 0);
    press(editor->PresetsFolder().get());
    EXPECT_EQ(editor->PresetsFolder()->imageFileName(), "FolderOpen");
    host->advance(0.5);
    EXPECT_EQ(editor->presetsPanel()->state(), 1);
    // After the Blurs panel is closed and opened again the strip is back at the folded width, with
    // the two other folders still folded.
    EXPECT_EQ(editor->scrollView()->contentSize().width, foldedWidth(catalogueWidths()));
}

// The one pin of how many presets the bundle has: a preset added to the
// strip (or taken out) changes this figure and no other test's.
TEST_F(Strip, TheBundledStripHasFortyTwoPresets) {
    // The three preset panels together; the sizes and sharpnesses are not counted here.
    EXPECT_EQ(thumbnails(editor->presetsPanel()) + thumbnails(editor->presetsPanel01()) +
                  thumbnails(editor->presetsPanel02()),
              42);
}

TEST_F(Strip, MissingListOrParentMakesNothing) {
    LogCapture log;
    auto parent = std::make_shared<UIView>();
    // A null list logs its error and adds nothing to the parent; the second call logs the null
    // parent.
    editor->setupPresets(parent.get(), nullptr, &ViewController::pressPreset);
    editor->setupPresets(nullptr, nullptr, &ViewController::pressPreset);
    EXPECT_TRUE(log.contains("Error! presets=nil!"));
    EXPECT_TRUE(log.contains("Error! parentView=nil!!!"));
    EXPECT_TRUE(parent->subviews().empty());
}

namespace {
// Depth first over the whole tree; only ImageTitle views that have a title label are collected.
void collectThumbnails(UIView& v, std::vector<ImageTitle*>& out) {
    if (auto* t = dynamic_cast<ImageTitle*>(&v); t && t->titleLabel()) out.push_back(t);
    for (auto& s : v.subviews()) collectThumbnails(*s, out);
}
}   // namespace

TEST_F(Strip, EveryTitleFitsItsThumbnailsPitch) {
    std::vector<ImageTitle*> thumbs;
    collectThumbnails(*editor->scrollView(), thumbs);
    // Every thumbnail of the catalogue, the three folders, Settings and About.
    ASSERT_EQ(thumbs.size(), static_cast<size_t>(catalogueWidths().thumbnails) + 3 + 2);
    bool sawLongFolder = false;
    for (ImageTitle* t : thumbs) {
        SCOPED_TRACE(t->titleLabel()->text());
        CGRect label = t->titleLabel()->frame();
        // Three points clear of either edge, so neighbours on the pitch never meet.
        EXPECT_GE(label.origin.x, 3 - 1e-9);
        EXPECT_LE(label.origin.x + label.size.width, t->bounds().size.width - 3 + 1e-9);
        ASSERT_TRUE(t->textFont());
        // Titles may shrink to fit, but never below 9 points.
        EXPECT_GE(t->textFont()->pointSize(), 9);
        // Makes sure the long Bokeh&Stars title was among those checked.
        sawLongFolder = sawLongFolder || t->titleLabel()->text() == "Bokeh&Stars";
    }
    EXPECT_TRUE(sawLongFolder);
}

// The panels in their order, each with its folder and its entries in order;
// keys the reader does not know are passed over.
TEST(StripCatalogueText, KeepsPanelsAndEntriesInOrder) {
    std::string why;
    // The "note" key of the first entry is passed over, an empty folder and an empty entry list
    // are both accepted.
    std::optional<StripCatalogue> c = StripCatalogue::fromJSON(R"([
        {"panel": "Sizes", "folder": "UI_ICONS", "entries": [
            {"name": "Small", "image": "fx_small", "file": "Small", "note": 1},
            {"name": "Giant", "image": "fx_giant", "file": "Giant"}]},
        {"panel": "Blurs", "folder": "", "entries": []}])",
                                                               &why);
    ASSERT_TRUE(c) << why;
    ASSERT_EQ(c->panels.size(), 2u);
    EXPECT_EQ(c->panels[0].panel, "Sizes");
    EXPECT_EQ(c->panels[0].folder, "UI_ICONS");
    ASSERT_EQ(c->panels[0].entries.size(), 2u);
    EXPECT_EQ(c->panels[0].entries[1].name, "Giant");
    EXPECT_EQ(c->panels[0].entries[1].image, "fx_giant");
    EXPECT_EQ(c->panels[0].entries[1].file, "Giant");
    // panel() points into the panels vector and gives nullptr for a name it does not hold.
    EXPECT_EQ(c->panel("Blurs"), &c->panels[1]);
    EXPECT_EQ(c->panel("Sharpness"), nullptr);
}

// A damaged catalogue is refused whole, with the reason.
TEST(StripCatalogueText, ADamagedCatalogueIsRefusedWithItsReason) {
    struct Case {
        const char* name;
        const char* text;
        const char* reason;
    };
    // Entry numbers in the reasons count from 0: the second entry of the Sizes panel is entry 1.
    const Case kCases[] = {
        {"cut short", R"([{"panel": "Blurs")", "not JSON"},
        {"empty", "", "not JSON"},
        {"a dictionary of panels", R"({"Blurs": []})", "not a list of panels"},
        {"a panel that is a word", R"(["Blurs"])", "panel 0 is not a dictionary"},
        {"a panel without a name", R"([{"folder": "Presets", "entries": []}])", "panel 0 has no name"},
        {"a panel twice", R"([{"panel": "Sizes", "folder": "", "entries": []},
                              {"panel": "Sizes", "folder": "", "entries": []}])",
         "panel \"Sizes\" twice"},
        {"no folder", R"([{"panel": "Sizes", "entries": []}])", "panel \"Sizes\" has no folder"},
        {"entries not a list", R"([{"panel": "Sizes", "folder": "", "entries": {}}])",
         "panel \"Sizes\" has no entries"},
        {"an entry without a picture", R"([{"panel": "Sizes", "folder": "", "entries": [
            {"name": "Small", "image": "fx_small", "file": "Small"}, {"name": "Giant", "file": "Giant"}]}])",
         "panel \"Sizes\" entry 1 is not a name, image and file"},
        {"a number for a file", R"([{"panel": "Sizes", "folder": "", "entries": [
            {"name": "Small", "image": "fx_small", "file": 3}]}])",
         "panel \"Sizes\" entry 0 is not a name, image and file"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string why;
        // fromJSON returns an empty optional and writes the reason into why.
        EXPECT_FALSE(StripCatalogue::fromJSON(c.text, &why));
        EXPECT_EQ(why, c.reason);
    }
}

// Without a usable catalogue the editor still builds its folders, Settings and
// About, says why, and its panels stay empty; a catalogue of fewer panels
// shifts the rest of the strip up to what it has.
TEST_F(Strip, WithoutAUsableCatalogueThePanelsStayEmpty) {
    struct Case {
        const char* name;
        const char* text;
        const char* log;
        int thumbnails;
    };
    // In the one-panel case the single entry is in Blurs, so every thumbnail of that case widens
    // the Blurs panel.
    const Case kCases[] = {
        {"missing", nullptr, "strip catalogue strips.json not found", 0},
        {"damaged", R"([{"panel": "Blurs")", "strips.json: not JSON, the strips stay empty", 0},
        {"one panel", R"([{"panel": "Blurs", "folder": "Presets", "entries": [
            {"name": "Iris", "image": "Iris", "file": "preset07"}]}])",
         "strip catalogue: no panel Sizes", 1},
    };
    const float W = 79;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case either rewrites strips.json in the bundle or removes it before a fresh editor
        // is built.
        if (c.text)
            bundle.write("strips.json", c.text);
        else
            std::filesystem::remove(bundle.file("strips.json"));
        LogCapture log;
        auto e = offscreenEditor(110);
        e->viewWillAppear(false);
        EXPECT_TRUE(log.contains(c.log));
        EXPECT_EQ(thumbnails(e->presetsPanel()) + thumbnails(e->presetsPanel01()) + thumbnails(e->presetsPanel02()) +
                      thumbnails(e->sizesPanel()) + thumbnails(e->sharpnessPanel()),
                  c.thumbnails);
        // 70 per Blurs entry: 0 in the first two cases, 70 in the third.
        const float blurs = 70.0f * c.thumbnails;
        // With no entries the Bokeh&Stars folder sits at 79, the Sizes panel at 247 and the strip
        // is 435 wide; with one entry each moves on by 70, to 149, 317 and 505.
        EXPECT_EQ(x(e->PresetsFolder01()->superview()), W + blurs);
        EXPECT_EQ(x(e->sizesPanel()), 3 * W + blurs + 10);
        EXPECT_EQ(e->scrollView()->contentSize().width, 5 * W + blurs + 40);
        e->viewDidAppear(false);
        host->drainMainQueue();
        EXPECT_EQ(e->presetsPanel01()->state(), 0);
        // The Blurs folder is pressed on the emptied strip too; the case passes when this runs
        // through.
        press(e->PresetsFolder().get());
        host->advance(0.5);
    }
}
