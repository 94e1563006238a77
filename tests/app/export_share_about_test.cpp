// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's export-size sheet, its share button and its About screen: the
// sheet's labels and ticks, a chosen size stored and the photo reloaded (also
// the same size, and once only when chosen during a job), sharing with and
// without a result, the share sheet's filter, and the About page with its
// links and Done.
#include "editor_fixture.h"

#include "app/about_view_controller.h"
#include "app/custom_activity_controller.h"
#include "app/photo_argument.h"
#include "app/softlune_version.h"
#include "platform/foundation/log.h"
#include "platform/testing/log_capture.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/desktop_activities.h"
#include "platform/ui/instagram_activity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Helpers for the export-size and share tests: they read what the editor presents, drive the size
// sheet, count the jobs started, and take in a photo and wait out its job.
struct ExportSize : EditorFixture {
    template <class T>
    std::shared_ptr<T> shown() {
        // nullptr when nothing is shown or the topmost controller is of another type.
        UIViewController* top = UIAlertView::topmostController();
        return top ? std::dynamic_pointer_cast<T>(top->shared_from_this()) : nullptr;
    }

    std::vector<std::string> sheetTitles() {
        // Opens the size sheet, reads its button titles, then selects the last one, Close, so the
        // sheet is gone and its Close logged before the next call.
        editor->pressSettings(nullptr);
        auto alert = shown<UIAlertController>();
        std::vector<std::string> titles;
        if (!alert) return titles;
        for (auto& a : alert->actions()) titles.push_back(a->title());
        alert->selectAction(alert->actions().size() - 1);   // Close
        host->advance(0.4);
        return titles;
    }

    // The sheet the editor is the delegate of, as the editor made it.
    static std::shared_ptr<UIActionSheet> sizeSheet(NSInteger tag = 100) {
        // Close as cancel and the six sizes; no delegate is given because the tests call the
        // editor's actionSheet method themselves, and the editor only answers a sheet of tag 100.
        auto sheet = std::make_shared<UIActionSheet>("", std::weak_ptr<UIActionSheetDelegate>(), "Close", std::nullopt,
                                                     std::vector<std::string>{"S", "M", "L", "XL", "XXL", "XXXL"});
        sheet->setTag(tag);
        return sheet;
    }

    int processingReports() {
        int n = 0;
        // Each "Processing..." report stands for one started job; text is an optional, so it is
        // compared to an optional.
        for (auto& r : recorder->reports) n += r.text == std::optional<std::string>("Processing...");
        return n;
    }

    // A photo larger than every limit below XL, taken in as the source sheet hands one over.
    void takeInStored(size_t w = 1200, size_t h = 900) {
        // The defaults of 1200 × 900 exceed 640, 860 and 1024 but stay within 2048.
        handPhotoToEditor(LoadedPhoto::of(samplePhoto(w, h)));
        // Settle, a wait of 0.31 s and settle again let the photo's job finish.
        settle();
        host->advance(0.31);
        settle();
    }

    void finishJob() {
        settle();
        host->advance(0.31);
        settle();
    }
};

}   // namespace

TEST_F(ExportSize, SheetTicksTheCurrentSizeAndStoresTheChoice) {
    LogCapture log;
    EXPECT_EQ(sheetTitles(), (std::vector<std::string>{"Small (640px)", "Medium (860px)", "✓ Large (1024px)",
                                                       "XL (2048px)", "XXL (3072px)", "XXXL (3585px)", "Close"}))
        << "nothing stored: Large is ticked";
    // 816 is the limit photos get while nothing is stored, not the 1024 of the ticked row.
    EXPECT_EQ(sourceLimit, 816.0f) << "while photos keep the limit of no table row";
    EXPECT_TRUE(log.contains("Settings pressed"));
    // Close is button 6, after the six sizes.
    EXPECT_TRUE(log.contains("Index = 6 - Title = Close"));
    EXPECT_FALSE(NSUserDefaults::standardUserDefaults().objectForKey("SOURCELIMITATION")) << "Close stores nothing";

    editor->pressSettings(nullptr);
    auto alert = shown<UIAlertController>();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Select the Desired Image Export Size");
    // Button 3 is XL.
    alert->selectAction(3);
    host->advance(0.4);
    EXPECT_EQ(sourceLimitIndex, 3);
    EXPECT_EQ(sourceLimit, 2048.0f);
    EXPECT_TRUE(log.contains("Index = 3 - Title = XL (2048px)"));
    EXPECT_TRUE(log.contains("No stored image")) << "no photo yet: nothing to reload";
    EXPECT_TRUE(editor->lockView()->isHidden());
    // Written at once, not only at termination.
    NSUserDefaults onDisk(NSUserDefaults::standardUserDefaults().filePath());
    EXPECT_EQ(onDisk.integerForKey("SOURCELIMITATION"), 3);

    // The fixed texts of the three larger sizes, the localised label behind the tick for the others.
    defaults.path();
    // Small gets a translation; the XXXL entry must have no effect, since the three larger sizes
    // keep fixed texts.
    bundle.write("en.lproj/Localizable.strings",
                 "\"Small (640px)\" = \"Petit (640px)\";\n"
                 "\"XXXL (3585px)\" = \"never shown\";\n");
    struct Case {
        int32_t index;
        const char* ticked;
    };
    const Case kCases[] = {{0, "✓ Petit (640px)"}, {3, "✓ XL (2048px)"}, {4, "✓ XXL (3072px)"}, {5, "✓ XXXL (3585px)"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.ticked);
        // The stored index is set directly, so the next sheet ticks that row.
        sourceLimitIndex = c.index;
        std::vector<std::string> titles = sheetTitles();
        ASSERT_EQ(titles.size(), 7u);
        EXPECT_EQ(titles[c.index], c.ticked);
        // An unticked row is checked too: for index 0 the XXXL row stays untranslated, for the
        // others the Small row shows its translation without a tick.
        EXPECT_EQ(titles[c.index == 0 ? 5 : 0], c.index == 0 ? "XXXL (3585px)" : "Petit (640px)");
    }
}

TEST_F(ExportSize, EscapeAndTheDimmedScreenCloseTheSheetAsClose) {
    // Both ways out are the Close button: the same log line, nothing stored.
    struct Case {
        const char* name;
        bool key;
    };
    for (const Case& c : {Case{"Escape", true}, Case{"dimmed screen", false}}) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        editor->pressSettings(nullptr);
        host->advance(0.4);
        ASSERT_TRUE(shown<UIAlertController>());
        if (c.key)
            EXPECT_TRUE(host->pressEscape());
        else
            host->tap(CGPointMake(187, 60));
        host->advance(0.4);
        settle();
        EXPECT_FALSE(shown<UIAlertController>());
        // Exactly one Close per way out: the dismissal is reported once.
        EXPECT_EQ(count(log.lines(), "Index = 6 - Title = Close"), 1);
        EXPECT_FALSE(NSUserDefaults::standardUserDefaults().objectForKey("SOURCELIMITATION"));
    }
}

TEST_F(ExportSize, ChosenSizeReloadsTheStoredPhotoEvenWhenTheSame) {
    // Skips the test when the model file is absent.
    REQUIRE_TEST_DATA("fixtures/tiny-ssd/MobileNetSSD_deploy.caffemodel");
    takeInStored();
    ASSERT_TRUE(editor->sourceImage());
    // The 1200-wide photo comes in at the default limit of 816.
    EXPECT_EQ(editor->sourceImage()->size().width, 816);
    int before = processingReports();

    auto sheet = sizeSheet();
    // Index 3 is XL, 2048.
    editor->actionSheet(sheet.get(), 3);
    finishJob();
    EXPECT_EQ(processingReports(), before + 1);
    EXPECT_EQ(editor->sourceImage()->size().width, 1200) << "within 2048 the stored photo comes back whole";
    EXPECT_TRUE(editor->lockView()->isHidden());
    // The centre shows a rendered image, not the source image itself.
    EXPECT_NE(container().centerImage(), editor->sourceImage()) << "and is rendered";

    editor->actionSheet(sheet.get(), 3);
    finishJob();
    EXPECT_EQ(processingReports(), before + 2) << "the same size again reloads too";

    // Index 0 is Small, so the stored 1200 comes back 640 wide.
    editor->actionSheet(sheet.get(), 0);
    finishJob();
    EXPECT_EQ(editor->sourceImage()->size().width, 640);

    // Neither the cancel button, another sheet nor an index of no button changes anything.
    LogCapture log;
    auto other = sizeSheet(7);
    // Close, a sheet of tag 7, -1 and 2^32 + 1; the last would read as 1 if the index were cut to
    // 32 bits, and must change nothing either.
    for (auto [s, index] : {std::pair{sheet.get(), NSInteger{6}},
                            {other.get(), NSInteger{2}},
                            {sheet.get(), NSInteger{-1}},
                            {sheet.get(), (NSInteger{1} << 32) + 1}}) {
        editor->actionSheet(s, index);
        finishJob();
    }
    EXPECT_EQ(sourceLimitIndex, 0);
    // Three reloads in all: the two XL choices and the Small one.
    EXPECT_EQ(processingReports(), before + 3);
    EXPECT_TRUE(log.contains("Index = 6 - Title = Close"));
    // An index of no button is logged with an empty title.
    EXPECT_TRUE(log.contains("Index = -1 - Title = "));
    EXPECT_EQ(NSUserDefaults::standardUserDefaults().integerForKey("SOURCELIMITATION"), 0);
}

TEST_F(ExportSize, SizeChosenDuringAJobReloadsOnceWhenItEnds) {
    REQUIRE_TEST_DATA("fixtures/tiny-ssd/MobileNetSSD_deploy.caffemodel");
    takeInStored();
    int before = processingReports();
    // A new photo is being masked: the overlay shows, the render state is still none.
    handPhotoToEditor(LoadedPhoto::of(samplePhoto(1000, 800)));
    host->drainMainQueue();
    ASSERT_FALSE(editor->lockView()->isHidden());
    EXPECT_EQ(processingReports(), before + 1);
    LogCapture log;
    auto sheet = sizeSheet();
    editor->actionSheet(sheet.get(), 4);
    // Two choices during the job; the later one, XXXL, is the one kept.
    editor->actionSheet(sheet.get(), 5);
    host->drainMainQueue();
    EXPECT_EQ(sourceLimitIndex, 5) << "the size applies at once";
    EXPECT_EQ(processingReports(), before + 1) << "but no second job starts";
    EXPECT_TRUE(log.contains("The photo comes back at the new size when the running job ends"));

    // The first finish ends the running job and starts the reload, so the lock view stays up.
    finishJob();
    EXPECT_EQ(processingReports(), before + 2) << "the reload starts from the job's completion";
    EXPECT_FALSE(editor->lockView()->isHidden());
    finishJob();
    EXPECT_TRUE(editor->lockView()->isHidden());
    EXPECT_EQ(processingReports(), before + 2) << "one reload after the job";
    // 1000 is within the 3585 of XXXL, so the photo comes back whole.
    EXPECT_EQ(editor->sourceImage()->size().width, 1000);
    // A further second passes without another job.
    host->advance(1.0);
    settle();
    EXPECT_EQ(processingReports(), before + 2);
}

TEST_F(ExportSize, SharingBeforeAnyPhotoShowsTheAlertAndNoSheet) {
    LogCapture log;
    // With no photo the share items cannot be built; the exception is caught, logged and shown as
    // a single-button alert with its text as the message.
    editor->pressShare(nullptr);
    auto alert = shown<UIAlertController>();
    ASSERT_TRUE(alert) << "the share sheet must not show";
    EXPECT_EQ(alert->preferredStyle(), UIAlertControllerStyleAlert);
    EXPECT_EQ(alert->title(), "");
    EXPECT_EQ(alert->message(), "attempt to insert nil object from objects[1]");
    ASSERT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(alert->actions()[0]->title(), "Ok");
    for (const char* line : {"pressShare>>>", "before alloc CustomActivityController", "initWithActivityItems",
                             "pressShare Exception: attempt to insert nil object from objects[1]",
                             "DebugAlert: attempt to insert nil object from objects[1]"})
        EXPECT_TRUE(log.contains(line)) << line;
    alert->selectAction(0);
    host->advance(0.4);
    EXPECT_FALSE(shown<UIAlertController>());
}

TEST_F(ExportSize, ShareSheetSavesTheResultThroughTheDialog) {
    REQUIRE_TEST_DATA("fixtures/tiny-ssd/MobileNetSSD_deploy.caffemodel");
    // A smaller photo of 320 × 240, so its result can be compared pixel by pixel below.
    takeInStored(320, 240);
    UIImagePtr result = container().centerImage();
    ASSERT_TRUE(result);
    LogCapture log;
    editor->pressShare(nullptr);
    auto sheet = shown<CustomActivityController>();
    ASSERT_TRUE(sheet);
    host->advance(0.4);
    EXPECT_TRUE(log.contains("_availableActivitiesForItems>>>"));
    EXPECT_TRUE(log.contains("viewWillAppear>>>>>>>>>>>>>>>>>>"));
    ASSERT_EQ(sheet->activityItems().size(), 2u);
    // The caption comes first and the result image second.
    EXPECT_EQ(std::get<std::string>(sheet->activityItems()[0]), "Processed with #Softlune.app");
    EXPECT_EQ(std::get<UIImagePtr>(sheet->activityItems()[1]), result);
    std::vector<std::string> titles;
    for (auto& a : sheet->shownActivities()) titles.push_back(a->activityTitle());
    EXPECT_EQ(titles, (std::vector<std::string>{"Save Image…", "Copy", "Open in Viewer", "Square for Instagram…"}));

    // Escape cancels the sheet, as its Cancel row does.
    EXPECT_TRUE(host->pressEscape());
    host->advance(0.4);
    settle();
    EXPECT_FALSE(shown<CustomActivityController>());
    editor->pressShare(nullptr);
    sheet = shown<CustomActivityController>();
    ASSERT_TRUE(sheet);
    host->advance(0.4);

    // The scripted save dialog answers with this path when the Save Image activity asks.
    host->scriptSaveDialog(defaults.file("result.png"));
    sheet->selectActivity(0);
    host->advance(0.4);
    settle();
    UIImagePtr saved = UIImage::imageWithContentsOfFile(defaults.file("result.png"));
    ASSERT_TRUE(saved);
    const CGImage &a = *saved->CGImage(), &b = *result->CGImage();
    ASSERT_EQ(a.width(), b.width());
    ASSERT_EQ(a.height(), b.height());
    // Every 7th row and 5th column is compared on its three colour bytes; alpha is skipped and
    // each image's own bytes per pixel are used.
    for (size_t y = 0; y < a.height(); y += 7)
        for (size_t x = 0; x < a.width(); x += 5)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(a.row(y)[x * a.bytesPerPixel() + c], b.row(y)[x * b.bytesPerPixel() + c]) << x << "," << y;
}

namespace {
// An application activity that names no type.
struct Untyped : UIActivity {
    std::string activityTitle() const override { return "Untyped"; }
    bool canPerformWithActivityItems(const std::vector<UIActivityItem>&) const override { return true; }
};
}   // namespace

TEST(CustomActivityController, HidesExactlyBooksAndNotes) {
    std::vector<UIActivityItem> items = {
        std::string("caption"),
        UIImage::imageWithCGImage(CGImage::createCopy(1, 1, 4, CGColorSpaceModel::RGB, kCGImageAlphaNoneSkipLast,
                                                      std::vector<uint8_t>{1, 2, 3, 255}.data(), 4))};
    std::vector<UIActivityPtr> own = {std::make_shared<InstagramActivity>(), std::make_shared<Untyped>()};
    UIActivityViewController plain(items, own);
    CustomActivityController custom(items, own);
    auto names = [](const std::vector<UIActivityPtr>& list) {
        std::vector<std::string> out;
        for (auto& a : list) out.push_back(a->activityType().value_or("(none)"));
        return out;
    };
    std::vector<std::string> all = names(plain._availableActivitiesForItems(items));
    std::vector<std::string> kept = names(custom._availableActivitiesForItems(items));
    std::vector<std::string> expected;
    for (auto& t : all)
        if (t != "com.apple.UIKit.activity.OpenInIBooks" && t != "com.apple.mobilenotes.SharingExtension")
            expected.push_back(t);
    // The plain controller offers both activities, so exactly two are dropped.
    EXPECT_EQ(all.size(), expected.size() + 2) << "both are offered by the plain sheet";
    EXPECT_EQ(kept, expected) << "the rest keep their order";
    // The application's own activities come last, Instagram then the untyped one, in the order
    // given.
    EXPECT_EQ(kept.back(), "(none)");
    EXPECT_EQ(kept[kept.size() - 2], UIActivityTypeInstagramSquare);
}

namespace {

struct About : ExportSize {
    void SetUp() override {
        ExportSize::SetUp();
        // The real About page is copied from the sources into the test bundle; setup fails when it
        // is missing or empty.
        std::ifstream page(sourcePath("resources/AboutHTML/index.html"));
        std::string text((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(text.empty());
        bundle.write("AboutHTML/index.html", text);
    }
};

}   // namespace

TEST_F(About, ShowsThePageOpensLinksOutsideAndDoneReturnsToTheCentre) {
    LogCapture log;
    editor->pressAbout(nullptr);
    auto about = shown<AboutViewController>();
    ASSERT_TRUE(about);
    EXPECT_EQ(about->parent(), editor);
    host->advance(0.4);
    EXPECT_TRUE(log.contains("About press"));
    auto web = about->webView();
    ASSERT_TRUE(web && web->isLoaded());
    // The page is loaded from the bundle's file, as a file URL.
    EXPECT_EQ(web->request().URL, fileURLWithPath(bundle.file("AboutHTML/index.html")));
    const HtmlPage& page = web->pageView()->page();
    EXPECT_EQ(page.blocks[0].plainText(), "Softlune");
    EXPECT_EQ(page.blocks[1].plainText(), std::string("Version ") + kSoftluneVersion);
    EXPECT_TRUE(about->prefersStatusBarHidden());
    ASSERT_TRUE(about->Toolbar());
    EXPECT_EQ(about->Toolbar()->items().back()->title(), "Done");

    // A tapped link opens outside; the page stays.
    auto link = web->pageView()->frameOfLink("https://opencv.org/license/");
    ASSERT_TRUE(link);
    // The licences stand below the fold: scrolled to first.
    web->scrollView()->setContentOffset(CGPointMake(0, CGRectGetMinY(*link) - 100));
    host->layout();
    // The tap lands 3 points inside the link's left edge, at its middle height.
    host->tap(
        web->pageView()->convertPointToView(CGPointMake(CGRectGetMinX(*link) + 3, CGRectGetMidY(*link)), nullptr));
    host->advance(0.5);
    EXPECT_EQ(host->openedURLs(), (std::vector<std::string>{"https://opencv.org/license/"}));
    // The link is handed to the host to open and the web view stays on the About page.
    EXPECT_EQ(web->request().URL, fileURLWithPath(bundle.file("AboutHTML/index.html")));
    // Other navigations are let through.
    NSURLRequest any = NSURLRequest::requestWithURL("file:///x");
    // Any navigation other than a tapped link returns true.
    for (UIWebViewNavigationType t : {UIWebViewNavigationTypeOther, UIWebViewNavigationTypeReload,
                                      UIWebViewNavigationTypeFormSubmitted, UIWebViewNavigationTypeBackForward})
        EXPECT_TRUE(about->webViewShouldStartLoadWithRequestNavigationType(web.get(), any, t));

    log.clear();
    about->Done(nullptr);
    host->advance(0.6);
    settle();
    EXPECT_FALSE(shown<AboutViewController>());
    // Done brings the centre back exactly once.
    EXPECT_EQ(count(log.lines(), "mainViewWasChanged. New State is 1"), 1);
}

TEST_F(About, ThePointerOverALinkFindsWhereItGoes) {
    bundle.write("AboutHTML/index.html",
                 "<p>Plain words first, then <a href=\"notes.html\">the notes</a> and "
                 "<a href=\"https://opencv.org/license/\">OpenCV</a>.</p>");
    editor->pressAbout(nullptr);
    host->advance(0.4);
    auto about = shown<AboutViewController>();
    ASSERT_TRUE(about && about->webView());
    auto page = about->webView()->pageView();
    auto at = [&](const char* href) {
        std::optional<CGRect> f = page->frameOfLink(href);
        return f ? page->convertPointToView(CGPointMake(CGRectGetMinX(*f) + 3, CGRectGetMidY(*f)), nullptr)
                 : CGPointMake(-1, -1);
    };
    EXPECT_EQ(linkTargetAtWindowPoint(*host->window(), at("https://opencv.org/license/")),
              "https://opencv.org/license/");
    // A relative link is resolved against the page's folder in the bundle.
    EXPECT_EQ(linkTargetAtWindowPoint(*host->window(), at("notes.html")),
              fileURLWithPath(bundle.file("AboutHTML/notes.html")))
        << "a relative link shows the page it opens";
    // A point in the plain words at the page's top-left margin.
    CGPoint plain =
        page->convertPointToView(CGPointMake(HtmlPageView::kMargin + 4, HtmlPageView::kMargin + 6), nullptr);
    EXPECT_EQ(linkTargetAtWindowPoint(*host->window(), plain), "");
    EXPECT_EQ(linkTargetAtWindowPoint(*host->window(), CGPointMake(300, 20)), "") << "the toolbar";
    about->Done(nullptr);
    host->advance(0.6);
    // After Done the editor is on top, so the same point finds no link.
    EXPECT_EQ(linkTargetAtWindowPoint(*host->window(), at("https://opencv.org/license/")), "")
        << "the editor, not the page";
}

// No browser registered: the launcher's reason shows in an alert over the
// page with one OK button, the log keeps it, and OK (or Escape) leaves the
// page as it was.
TEST_F(About, ALinkThatCannotBeOpenedSaysWhyInAnAlert) {
    bundle.write("AboutHTML/index.html", "<p>See <a href=\"https://opencv.org/license/\">OpenCV</a>.</p>");
    // The host refuses every URL, so the launcher's reason comes back.
    host->setOpensURLs(false);
    LogCapture log;
    editor->pressAbout(nullptr);
    host->advance(0.4);
    auto about = shown<AboutViewController>();
    ASSERT_TRUE(about && about->webView());
    auto page = about->webView()->pageView();
    std::optional<CGRect> link = page->frameOfLink("https://opencv.org/license/");
    ASSERT_TRUE(link);
    host->tap(page->convertPointToView(CGPointMake(CGRectGetMinX(*link) + 3, CGRectGetMidY(*link)), nullptr));
    settle();
    host->advance(0.4);
    // The URL is still tried once before the refusal.
    EXPECT_EQ(host->openedURLs(), (std::vector<std::string>{"https://opencv.org/license/"}));
    auto alert = shown<UIAlertController>();
    ASSERT_TRUE(alert);
    // The alert is presented by the About screen, over the page.
    EXPECT_EQ(alert->presentingViewController(), about.get());
    EXPECT_EQ(alert->message(), "The link https://opencv.org/license/ could not be opened: Operation not supported.");
    ASSERT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(alert->actions()[0]->title(), "OK");
    EXPECT_TRUE(log.contains("Could not open https://opencv.org/license/: Operation not supported"));
    EXPECT_TRUE(host->pressEscape()) << "Escape is its OK";
    host->advance(0.4);
    settle();
    // Escape closes only the alert; the About screen is still shown.
    EXPECT_EQ(shown<AboutViewController>(), about);
}

TEST_F(About, EscapeIsDoneOnPhoneAndPad) {
    for (UIUserInterfaceIdiom idiom : {UIUserInterfaceIdiomPhone, UIUserInterfaceIdiomPad}) {
        // The device idiom is changed before each opening, so About is presented both as phone and
        // as pad.
        SCOPED_TRACE(idiom);
        UIDevice::currentDevice().setUserInterfaceIdiom(idiom);
        LogCapture log;
        editor->pressAbout(nullptr);
        host->advance(0.4);
        ASSERT_TRUE(shown<AboutViewController>());
        EXPECT_TRUE(host->pressEscape());
        host->advance(0.6);
        settle();
        EXPECT_FALSE(shown<AboutViewController>());
        EXPECT_EQ(count(log.lines(), "mainViewWasChanged. New State is 1"), 1) << "as Done brings the centre back";
    }
}

TEST_F(About, LocalisedPageNameAndMissingPage) {
    // The localised name "index_fr" makes the About screen load index_fr.html instead of
    // index.html.
    bundle.write("en.lproj/Localizable.strings", "\"index\" = \"index_fr\";\n");
    bundle.write("AboutHTML/index_fr.html", "<h1>À propos</h1>");
    editor->pressAbout(nullptr);
    host->advance(0.4);
    auto about = shown<AboutViewController>();
    ASSERT_TRUE(about && about->webView());
    EXPECT_EQ(about->webView()->pageView()->page().blocks.at(0).plainText(), "À propos");
    about->Done(nullptr);
    host->advance(0.6);

    // Without the localised file the About screen still opens, with nothing loaded.
    std::filesystem::remove(bundle.file("AboutHTML/index_fr.html"));
    editor->pressAbout(nullptr);
    host->advance(0.4);
    about = shown<AboutViewController>();
    ASSERT_TRUE(about);
    EXPECT_FALSE(about->webView()->isLoaded()) << "no page: the web view shows nothing";
    about->Done(nullptr);
    host->advance(0.6);
}

TEST_F(About, PadPopoversStandByTheToolbar) {
    UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
    LogCapture log;
    CGRect bar = editor->toolbar()->frame();
    editor->pressAbout(nullptr);
    auto about = shown<AboutViewController>();
    ASSERT_TRUE(about);
    EXPECT_EQ(about->modalPresentationStyle(), UIModalPresentationPopover);
    // On pad the About popover asks for 540 × 620.
    EXPECT_EQ(about->preferredContentSize().width, 540);
    EXPECT_EQ(about->preferredContentSize().height, 620);
    // The anchor is logged as 50 points in from the toolbar's right end and 25 below its middle.
    EXPECT_TRUE(log.contains(stringWithFormat("left,top: %f %f", bar.size.width - 50, CGRectGetMidY(bar) + 25)));
    CGRect anchor = about->popoverPresentationController()->sourceRect();
    EXPECT_EQ(anchor.origin.x, bar.size.width - 50);
    // A width of 0: the popover points at a single spot on the toolbar.
    EXPECT_EQ(anchor.size.width, 0);
    about->Done(nullptr);
    host->advance(0.6);

    editor->pressSettings(nullptr);
    // The size sheet is anchored to the whole toolbar frame, which is logged.
    EXPECT_TRUE(log.contains(
        stringWithFormat("rect=%f %f %f %f", bar.origin.x, bar.origin.y, bar.size.width, bar.size.height)));
    auto sheet = shown<UIAlertController>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->modalPresentationStyle(), UIModalPresentationPopover);
}
