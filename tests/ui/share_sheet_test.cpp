// SPDX-License-Identifier: GPL-3.0-or-later
// The share sheet of the UI layer and its desktop activities, on the headless
// host with its scripted save dialog and URI launcher; the older action sheet
// and alert it builds on.
#include "acquisition/test_images.h"
#include "platform/foundation/exception.h"
#include "platform/foundation/log.h"
#include "platform/foundation/url.h"
#include "platform/testing/headless_host.h"
#include "platform/testing/log_capture.h"
#include "platform/ui/action_sheet.h"
#include "platform/ui/activity_view_controller.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/desktop_activities.h"
#include "platform/ui/device.h"
#include "platform/ui/instagram_activity.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/button.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The root is shown before each test and files go to a temp dir; TearDown resets the current
// device so a pad idiom set by one test does not carry into the next.
struct Sheets : ::testing::Test {
    HeadlessHost host;
    std::shared_ptr<UIViewController> root = std::make_shared<UIViewController>();
    TempDir dir;

    void SetUp() override { host.showRootViewController(root); }
    void TearDown() override { UIDevice::currentDevice().reset(); }

    // A tap on a row, and the slide or fade that follows.
    void settle() {
        host.advance(0.4);
        // Advancing first lets the animation end; draining then runs whatever was posted to the
        // main queue meanwhile.
        host.drainMainQueue();
    }

    std::shared_ptr<UIAlertController> shownAlert() {
        // Null when nothing is presented or when the presented controller is not an alert
        // controller.
        return std::dynamic_pointer_cast<UIAlertController>(root->presentedViewController());
    }
};

// Remembers what the sheet's delegate heard.
struct ShareSheetDelegate : UIActionSheetDelegate {
    // One pair per delegate call, in the order of the calls.
    std::vector<std::pair<NSInteger, NSInteger>> clicks;   // tag, index
    void actionSheet(UIActionSheet* sheet, NSInteger index) override { clicks.push_back({sheet->tag(), index}); }
};

UIImagePtr gradient(size_t w, size_t h) {
    // Red is x·7 and green is y·5, truncated to 8 bits, so neighbouring pixels differ and a crop's
    // offset can be checked; for example (3, 2) gives (21, 10, 90, 255).
    return makeImage(w, h, [](size_t x, size_t y) -> Rgba {
        return {static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 5), 90, 255};
    });
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Compares only the first three channels of each pixel, so alpha and the pixel stride may differ;
// a null image or a size mismatch never counts as the same.
bool samePixels(const UIImagePtr& a, const UIImagePtr& b) {
    if (!a || !b) return false;
    const CGImage &p = *a->CGImage(), &q = *b->CGImage();
    if (p.width() != q.width() || p.height() != q.height()) return false;
    for (size_t y = 0; y < p.height(); ++y)
        for (size_t x = 0; x < p.width(); ++x)
            for (int c = 0; c < 3; ++c)
                if (p.row(y)[x * p.bytesPerPixel() + c] != q.row(y)[x * q.bytesPerPixel() + c]) return false;
    return true;
}

}   // namespace

TEST_F(Sheets, ActionSheetNumbersItsButtonsAndReportsTheClick) {
    auto delegate = std::make_shared<ShareSheetDelegate>();
    auto sheet =
        std::make_shared<UIActionSheet>("Pick", delegate, "Close", std::nullopt, std::vector<std::string>{"A", "B"});
    // Two other buttons plus cancel; index 7 lies past the end and gives an empty title.
    EXPECT_EQ(sheet->numberOfButtons(), 3);
    EXPECT_EQ(sheet->cancelButtonIndex(), 2) << "the cancel button comes after the others";
    EXPECT_EQ(sheet->buttonTitleAtIndex(1), "B");
    EXPECT_EQ(sheet->buttonTitleAtIndex(7), "");
    sheet->showInView(root->view());
    // The tag is set after the sheet is shown, yet the click reports 100, so the tag is read when
    // the delegate is called.
    sheet->setTag(100);
    ASSERT_TRUE(shownAlert());
    EXPECT_EQ(shownAlert()->preferredStyle(), UIAlertControllerStyleActionSheet);
    EXPECT_EQ(shownAlert()->title(), "Pick");
    // Index 1 is "B"; the delegate hears index 1, and the alert is dismissed once settled.
    shownAlert()->selectAction(1);
    settle();
    EXPECT_EQ(delegate->clicks, (std::vector<std::pair<NSInteger, NSInteger>>{{100, 1}}));
    EXPECT_FALSE(root->presentedViewController());
}

TEST_F(Sheets, PopoverClosedBesideItCountsAsCancel) {
    UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
    auto delegate = std::make_shared<ShareSheetDelegate>();
    // Numbering is destructive first, then the others, then cancel: "Delete" 0, "A" 1, "Close" 2.
    auto sheet = std::make_shared<UIActionSheet>("Pick", delegate, "Close", "Delete", std::vector<std::string>{"A"});
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->cancelButtonIndex(), 2);
    // With the pad idiom, the sheet shows as a popover anchored to the rect.
    sheet->showFromRect(CGRectMake(0, 600, 100, 44), root->view(), true);
    ASSERT_TRUE(shownAlert());
    EXPECT_EQ(shownAlert()->modalPresentationStyle(), UIModalPresentationPopover);
    settle();
    host.tap({10, 10});
    settle();
    // A tap outside the popover reports the cancel index 2, with tag 0 because no tag was ever
    // set.
    EXPECT_EQ(delegate->clicks, (std::vector<std::pair<NSInteger, NSInteger>>{{0, 2}}));
}

TEST_F(Sheets, AlertViewShowsOverTheTopController) {
    auto cover = std::make_shared<UIViewController>();
    root->presentViewController(cover, false);
    settle();
    // Empty title and no delegate; only the message and the one button matter here.
    auto alert = std::make_shared<UIAlertView>("", "Went wrong", std::weak_ptr<UIAlertViewDelegate>(), "Ok",
                                               std::vector<std::string>{});
    alert->show();
    // The alert is presented on the topmost controller, the cover, not on the root.
    auto shown = std::dynamic_pointer_cast<UIAlertController>(cover->presentedViewController());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->message(), "Went wrong");
    ASSERT_EQ(shown->actions().size(), 1u);
    EXPECT_EQ(shown->actions()[0]->title(), "Ok");
    shown->selectAction(0);
    settle();
    EXPECT_FALSE(cover->presentedViewController());
}

TEST_F(Sheets, SheetListsWhatCanActOnTheItemsAndRefusesAMissingOne) {
    // Listed activities depend on the item kinds: text alone gets copy, iBooks and notes; an image
    // adds save-image first, the viewer, and the custom Instagram activity last.
    auto own = std::make_shared<InstagramActivity>();
    UIActivityViewController textOnly({std::string("caption")}, {own});
    std::vector<UIActivityPtr> listed = textOnly._availableActivitiesForItems(textOnly.activityItems());
    std::vector<std::string> types;
    // "-" marks an activity with no type; the second loop dereferences instead, so there every
    // type must be set.
    for (auto& a : listed) types.push_back(a->activityType().value_or("-"));
    EXPECT_EQ(types, (std::vector<std::string>{UIActivityTypeCopyToPasteboard, UIActivityTypeOpenInIBooks,
                                               UIActivityTypeNotes}))
        << "image activities need an image";

    UIActivityViewController both({std::string("caption"), gradient(8, 8)}, {own});
    types.clear();
    for (auto& a : both._availableActivitiesForItems(both.activityItems())) types.push_back(*a->activityType());
    EXPECT_EQ(types, (std::vector<std::string>{UIActivityTypeSaveImage, UIActivityTypeCopyToPasteboard,
                                               UIActivityTypeOpenInViewer, UIActivityTypeOpenInIBooks,
                                               UIActivityTypeNotes, UIActivityTypeInstagramSquare}));

    try {
        // A null image at index 1 makes the constructor throw, and the reason names that index.
        UIActivityViewController missing({std::string("caption"), UIImagePtr()}, {});
        ADD_FAILURE() << "a missing image was taken";
    } catch (const NSException& e) {
        EXPECT_EQ(e.name(), NSInvalidArgumentException);
        EXPECT_EQ(e.reason(), "attempt to insert nil object from objects[1]");
    }
}

TEST_F(Sheets, SaveImageWritesWhatTheDialogNamesAndTellsTheSheet) {
    UIImagePtr image = gradient(30, 20);
    // The answer is what the scripted dialog returns, and nullopt means cancelled; written is the
    // path expected on disk, empty when nothing should be written.
    struct Case {
        const char* name;
        std::optional<std::string> answer;
        std::string written;
        bool completed;
    };
    const Case kCases[] = {
        {"png", dir.file("out.png"), dir.file("out.png"), true},
        {"jpeg by its ending", dir.file("out.JPG"), dir.file("out.JPG"), true},
        {"no ending gets png", dir.file("plain"), dir.file("plain.png"), true},
        {"other ending refused", dir.file("out.gif"), "", false},
        {"missing folder refused", dir.file("none/out.png"), "", false},
        {"cancelled", std::nullopt, "", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Sets the answer for the next save dialog the host shows.
        host.scriptSaveDialog(c.answer);
        auto sheet = std::make_shared<UIActivityViewController>(std::vector<UIActivityItem>{std::string("cap"), image},
                                                                std::vector<UIActivityPtr>{});
        std::optional<std::string> finishedType;
        bool completed = false;
        sheet->setCompletionWithItemsHandler([&](std::optional<UIActivityType> t, bool done) {
            finishedType = t.value_or("none");
            completed = done;
        });
        root->presentViewController(sheet, true);
        settle();
        // Save Image is the first activity listed for text plus an image.
        ASSERT_EQ(sheet->shownActivities()[0]->activityTitle(), "Save Image…");
        sheet->selectActivity(0);
        settle();
        // The suggested name is the same whatever the dialog answers.
        EXPECT_EQ(host.saveDialogRequests().back().suggestedName, "Softlune.png");
        // The save-image type is reported in every case, including refusal and cancel; only
        // completed differs.
        EXPECT_EQ(finishedType, UIActivityTypeSaveImage);
        EXPECT_EQ(completed, c.completed);
        if (!c.written.empty()) {
            UIImagePtr back = UIImage::imageWithContentsOfFile(c.written);
            ASSERT_TRUE(back);
            EXPECT_EQ(back->CGImage()->width(), 30u);
            // Only the png case is compared pixel for pixel; a jpeg is lossy, so for it only the
            // width is checked.
            if (std::string(c.name) == "png") {
                EXPECT_TRUE(samePixels(back, image));
            }
        }
        // A refused name tells the user why, in an alert.
        bool alerted = !c.completed && c.answer;
        auto alert = shownAlert();
        EXPECT_EQ(alert != nullptr, alerted);
        if (alert) {
            // Closing the alert frees the root to present the next case's sheet.
            alert->selectAction(0);
            settle();
        }
    }
}

// A popover sheet closed by a tap beside it calls the handler exactly once, with no type and done
// false.
TEST_F(Sheets, PopoverSheetClosedBesideItReportsNothingRan) {
    UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
    auto sheet = std::make_shared<UIActivityViewController>(std::vector<UIActivityItem>{gradient(4, 4)},
                                                            std::vector<UIActivityPtr>{});
    int calls = 0;
    // Starts as a non-empty value so that a call with nullopt can be told from no call at all.
    std::optional<UIActivityType> type = "unset";
    sheet->setCompletionWithItemsHandler([&](std::optional<UIActivityType> t, bool done) {
        ++calls;
        type = t;
        EXPECT_FALSE(done);
    });
    sheet->popoverPresentationController()->setSourceView(root->view());
    sheet->popoverPresentationController()->setSourceRect(CGRectMake(300, 620, 40, 40));
    root->presentViewController(sheet, true);
    settle();
    EXPECT_EQ(sheet->modalPresentationStyle(), UIModalPresentationPopover);
    host.tap({10, 10});
    settle();
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(type);
}

TEST_F(Sheets, TapOnTheDimmedScreenOrCancelClosesTheSheet) {
    for (CGPoint p : {CGPointMake(187, 100), CGPointMake(187, 635)}) {
        SCOPED_TRACE(testing::Message() << p.y);
        auto sheet = std::make_shared<UIActivityViewController>(std::vector<UIActivityItem>{gradient(4, 4)},
                                                                std::vector<UIActivityPtr>{});
        int calls = 0;
        // Counts only calls that report no activity and not done.
        sheet->setCompletionWithItemsHandler([&](std::optional<UIActivityType> t, bool done) { calls += !t && !done; });
        root->presentViewController(sheet, true);
        settle();
        host.tap(p);
        settle();
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(root->presentedViewController());
    }
}

TEST_F(Sheets, CopyPutsTheImageWithItsCaptionOnThePasteboard) {
    UIPasteboard& pasteboard = UIPasteboard::generalPasteboard();
    // The general pasteboard is shared, so it is reset here and again at the end.
    pasteboard.reset();
    UIImagePtr image = gradient(5, 4);
    auto copy = std::make_shared<CopyActivity>();
    copy->prepareWithActivityItems({std::string("Processed with #Softlune.app"), image});
    bool completed = false;
    copy->setFinishHandler([&](bool done) { completed = done; });
    copy->performActivity();
    EXPECT_TRUE(completed);
    EXPECT_EQ(pasteboard.image(), image);
    EXPECT_EQ(pasteboard.string(), "Processed with #Softlune.app");

    copy->prepareWithActivityItems({std::string("text only")});
    copy->performActivity();
    // A text-only copy also clears the earlier image, not just the string.
    EXPECT_FALSE(pasteboard.hasImages());
    EXPECT_EQ(pasteboard.string(), "text only");
    pasteboard.reset();
}

TEST_F(Sheets, OpenInViewerHandsATemporaryFileToTheLauncher) {
    UIImagePtr image = gradient(12, 9);
    auto viewer = std::make_shared<OpenInViewerActivity>();
    viewer->prepareWithActivityItems({image});
    bool completed = false;
    viewer->setFinishHandler([&](bool done) { completed = done; });
    viewer->performActivity();
    ASSERT_EQ(host.openedURLs().size(), 1u);
    // nullopt unless the opened URL is a file URL.
    std::optional<std::string> path = pathFromFileURL(host.openedURLs()[0]);
    ASSERT_TRUE(path);
    EXPECT_EQ(std::filesystem::path(*path).parent_path().string(), OpenInViewerActivity::viewerFolder());
    EXPECT_TRUE(samePixels(UIImage::imageWithContentsOfFile(*path), image));
    // The launcher answers later, as the desktop's does.
    EXPECT_FALSE(completed);
    host.drainMainQueue();
    EXPECT_TRUE(completed);
    EXPECT_FALSE(shownAlert());
    // The copy lives in the viewer folder rather than the test's temp dir, so it is removed by
    // hand.
    std::filesystem::remove(*path);
}

// No viewer registered: the launcher's reason shows in an alert over the
// screen with one OK button, and the log keeps it.
TEST_F(Sheets, AViewerThatCannotBeOpenedSaysWhyInAnAlert) {
    LogCapture log;
    // The launcher refuses, but the URL is still recorded, so one entry is expected.
    host.setOpensURLs(false);
    auto viewer = std::make_shared<OpenInViewerActivity>();
    viewer->prepareWithActivityItems({gradient(12, 9)});
    std::optional<bool> completed;
    viewer->setFinishHandler([&](bool done) { completed = done; });
    viewer->performActivity();
    ASSERT_EQ(host.openedURLs().size(), 1u);
    host.drainMainQueue();
    // The optional tells a finish with false apart from no finish at all.
    EXPECT_EQ(completed, std::optional<bool>(false));
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "No image viewer could be opened: Operation not supported.");
    ASSERT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(alert->actions()[0]->title(), "OK");
    // The log line names the URL that could not be opened.
    EXPECT_TRUE(log.contains("Could not open " + host.openedURLs()[0] + ": Operation not supported"));
    alert->selectAction(0);
    settle();
    EXPECT_FALSE(root->presentedViewController());
    // The copy was written before opening failed, so it is removed here.
    std::filesystem::remove(*pathFromFileURL(host.openedURLs()[0]));
}

TEST_F(Sheets, SquarePictureCutsTheLongerSideAndKeepsTheCaptionBeside) {
    struct Case {
        // side is the shorter side; x0 and y0 are where the crop's top-left sits in the original.
        size_t w, h, side, x0, y0;
    };
    // Offsets are half the difference, rounded down: 30×20 gives (30−20)/2 = 5; 20×31 gives
    // (31−20)/2 = 5.5, so 5; 1×9 gives 4.
    const Case kCases[] = {{30, 20, 20, 5, 0}, {20, 31, 20, 0, 5}, {7, 7, 7, 0, 0}, {1, 9, 1, 0, 4}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        UIImagePtr image = gradient(c.w, c.h);
        UIImagePtr square = squareCentreCrop(image);
        ASSERT_TRUE(square);
        ASSERT_EQ(square->CGImage()->width(), c.side);
        ASSERT_EQ(square->CGImage()->height(), c.side);
        const CGImage &s = *square->CGImage(), &o = *image->CGImage();
        // Checks the red byte of the first pixel and the green byte of the last pixel against the
        // original at the crop's offset.
        EXPECT_EQ(s.row(0)[0], o.row(c.y0)[c.x0 * o.bytesPerPixel()]);
        EXPECT_EQ(s.row(c.side - 1)[(c.side - 1) * s.bytesPerPixel() + 1],
                  o.row(c.y0 + c.side - 1)[(c.x0 + c.side - 1) * o.bytesPerPixel() + 1]);
    }
    // A picture turned a quarter is cut as it looks.
    UIImagePtr turned = UIImage::imageWithCGImage(gradient(30, 20)->CGImage(), 1, UIImageOrientationRight);
    UIImagePtr square = squareCentreCrop(turned);
    ASSERT_TRUE(square);
    EXPECT_EQ(square->CGImage()->width(), 20u);
    EXPECT_EQ(square->imageOrientation(), UIImageOrientationUp);

    // The picture goes to the path the dialog names; the 40×24 image is cropped to 24×24, and the
    // caption goes beside it as a .txt with a trailing newline.
    host.scriptSaveDialog(dir.file("post.jpg"));
    auto activity = std::make_shared<InstagramActivity>();
    activity->prepareWithActivityItems({std::string("Processed with #Softlune.app"), gradient(40, 24)});
    bool completed = false;
    activity->setFinishHandler([&](bool done) { completed = done; });
    activity->performActivity();
    settle();
    EXPECT_TRUE(completed);
    EXPECT_FALSE(shownAlert()) << "no caption file stood there: nothing to ask";
    UIImagePtr saved = UIImage::imageWithContentsOfFile(dir.file("post.jpg"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->CGImage()->width(), 24u);
    EXPECT_EQ(saved->CGImage()->height(), 24u);
    EXPECT_EQ(readFile(dir.file("post.txt")), "Processed with #Softlune.app\n");
    // Only the last extension is replaced.
    EXPECT_EQ(captionPathBeside("/a/b.c.png"), "/a/b.c.txt");
    // Nothing but the two files is left in the folder: no temporary file.
    size_t files = 0;
    // Counts regular files only; the two expected are post.jpg and post.txt.
    for (auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 2u);
}

TEST_F(Sheets, SquarePictureAsksBeforeReplacingACaptionFile) {
    // The dialog confirmed the picture's name; the caption beside it gets its own question.
    struct Case {
        const char* name;
        const char* answer;
        bool replaced;
    };
    // A null answer means Escape is pressed instead of a button being chosen.
    const Case kCases[] = {{"Replace", "Replace", true}, {"Cancel", "Cancel", false}, {"Escape", nullptr, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's picture so the existence check starts false.
        std::filesystem::remove(dir.file("post.jpg"));
        dir.write("post.txt", "the user's own caption\n");
        host.scriptSaveDialog(dir.file("post.jpg"));
        auto activity = std::make_shared<InstagramActivity>();
        activity->prepareWithActivityItems({std::string("Processed with #Softlune.app"), gradient(40, 24)});
        std::optional<bool> completed;
        activity->setFinishHandler([&](bool done) { completed = done; });
        // A fresh capture for each case, so the "Kept" line is checked per case.
        LogCapture log;
        activity->performActivity();
        settle();
        auto alert = shownAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "“post.txt” already exists. Do you want to replace it?");
        EXPECT_FALSE(completed) << "nothing written before the answer";
        EXPECT_FALSE(std::filesystem::exists(dir.file("post.jpg")));
        if (c.answer) {
            std::optional<size_t> button;
            // The button is found by its title, not by its position.
            for (size_t i = 0; i < alert->actions().size(); ++i)
                if (alert->actions()[i]->title() == c.answer) button = i;
            ASSERT_TRUE(button);
            alert->selectAction(*button);
        } else {
            // The call must report true here; Escape then counts as declining, just as Cancel
            // does.
            EXPECT_TRUE(host.pressEscape());
        }
        settle();
        EXPECT_EQ(completed, std::optional<bool>(c.replaced));
        EXPECT_EQ(readFile(dir.file("post.txt")),
                  c.replaced ? "Processed with #Softlune.app\n" : "the user's own caption\n");
        EXPECT_EQ(std::filesystem::exists(dir.file("post.jpg")), c.replaced) << "the pair is saved whole or not at all";
        // The note about keeping the caption is logged only when the caption is not replaced.
        EXPECT_EQ(log.contains("Kept the caption file " + dir.file("post.txt")), !c.replaced);
    }
}
