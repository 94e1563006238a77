// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's source button: the sheet it opens on a phone and on a pad, and
// a photo picked there reaching the editor's intake.
#include "editor_fixture.h"

#include "acquisition/source_view_controller.h"
#include "platform/foundation/log.h"
#include "platform/testing/log_capture.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/pasteboard.h"

#include <gtest/gtest.h>

namespace {

// The general pasteboard is shared, so it is cleared before the editor fixture's own teardown; the
// paste test leaves an image on it.
struct EditorSource : EditorFixture {
    void TearDown() override {
        UIPasteboard::generalPasteboard().reset();
        EditorFixture::TearDown();
    }
    // Sheets are presented from the editor's navigation controller, so that is where the presence
    // of a sheet is checked.
    UIViewController& presenter() { return *editor->navigationController(); }
    std::shared_ptr<SourceViewController> shownSheet() {
        // Returns null when nothing is presented or when the presented controller is not a
        // SourceViewController.
        return std::dynamic_pointer_cast<SourceViewController>(presenter().presentedViewController());
    }
    void pressSource() {
        editor->sourceButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
        // Host time moves on 0.35 seconds so the presentation has run its course before the test
        // looks.
        host->advance(0.35);
    }
    void settleAll() {
        // Each of the four rounds finishes queued work and then passes 0.35 seconds. That is past
        // the 0.3-second timer, so a chain of hand-offs from the picker through intake, detection
        // and render can complete.
        for (int i = 0; i < 4; ++i) {
            settle();
            host->advance(0.35);
        }
    }
};

}   // namespace

TEST_F(EditorSource, PhoneShowsTheSemiModalSheetWithTheEditorAsDelegate) {
    pressSource();
    auto sheet = shownSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->storyboardIdentifier(), "sourceView");
    EXPECT_EQ(sheet->delegate().get(), static_cast<SourceViewDelegate*>(editor.get()));
    EXPECT_EQ(sheet->modalPresentationStyle(), UIModalPresentationCustom);
    CGRect f = sheet->view()->frame();
    // The sheet's bottom edge meets the screen's bottom at 667, and the sheet spans the full 375
    // width.
    EXPECT_EQ(f.origin.y + f.size.height, 667);   // along the foot of the screen
    EXPECT_EQ(f.size.width, 375);
    // A tap above it closes it and changes nothing.
    host->tap(CGPointMake(180, 200));
    host->advance(0.35);
    EXPECT_FALSE(presenter().presentedViewController());
    EXPECT_FALSE(editor->sourceImage());
}

TEST_F(EditorSource, LibraryHeicReachesTheEditorOnTheMattePath) {
    REQUIRE_TEST_DATA("fixtures/portrait/astronaut-matte.heic");
    pressSource();
    auto sheet = shownSheet();
    ASSERT_TRUE(sheet);
    // The host hands back this file the next time a photo picker is shown.
    host->scriptPhotoFileChoice(testDataPath("fixtures/portrait/astronaut-matte.heic"));
    LogCapture log;
    sheet->LibraryButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    settleAll();
    EXPECT_TRUE(log.contains("imageWasChosen"));
    ASSERT_TRUE(editor->sourceImage());
    EXPECT_EQ(editor->sourceImage()->size(), CGSizeMake(512, 512));
    ASSERT_TRUE(editor->maskImage());   // from the matte, no detection
    // The mask comes from the image's own matte, so no "Masking..." line is logged.
    EXPECT_FALSE(log.contains("Masking..."));
    EXPECT_EQ(_ProcessPreviewState.load(), PROCESSPREVIEWSTATE_NONE);
    EXPECT_TRUE(editor->lockView()->isHidden());
    EXPECT_FALSE(presenter().presentedViewController());
    EXPECT_TRUE(editor->shareButton()->isEnabled());
}

TEST_F(EditorSource, PastedPhotoIsMaskedByDetection) {
    UIPasteboard::generalPasteboard().setImage(samplePhoto());
    // A leftover matte is planted before the paste; the paste path must clear it and mask the
    // photo by detection instead.
    storedPortraitMatte = samplePhoto();
    pressSource();
    auto sheet = shownSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->PasteButton()->isEnabled());
    sheet->PasteButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    settleAll();
    ASSERT_TRUE(editor->sourceImage());
    EXPECT_FALSE(storedPortraitMatte);
    EXPECT_TRUE(editor->maskImage());
    bool masking = false;
    // Detection's stage shows up as a "Masking..." report in the recorder.
    for (auto& r : recorder->reports) masking = masking || r.text == std::optional<std::string>("Masking...");
    EXPECT_TRUE(masking);
}

TEST_F(EditorSource, PadShowsAPopoverPointingDownAtTheToolbar) {
    // The pad idiom switches the sheet to its pad storyboard identifier and to a popover
    // presentation.
    UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
    LogCapture log;
    pressSource();
    auto sheet = shownSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->storyboardIdentifier(), "sourseView_iPad");
    ASSERT_TRUE(sheet->popoverController());
    EXPECT_EQ(sheet->popoverController()->contentViewController(), sheet);
    CGRect bar = editor->toolbar()->frame();
    auto* anchor = sheet->popoverPresentationController();
    // The popover is anchored on a rect 100 points wide at the toolbar's left end, at the full
    // height of the toolbar.
    EXPECT_EQ(anchor->sourceRect(), CGRectMake(bar.origin.x, bar.origin.y, 100, bar.size.height));
    EXPECT_EQ(anchor->permittedArrowDirections(), UIPopoverArrowDirectionDown);
    EXPECT_TRUE(log.contains(stringWithFormat("rect=%f %f %f %f", bar.origin.x, bar.origin.y, 100.0, bar.size.height)));
    // Standing above the toolbar.
    EXPECT_LE(sheet->view()->frame().origin.y + sheet->view()->frame().size.height, bar.origin.y);
    // closeView with a null sender dismisses the popover.
    sheet->closeView(nullptr);
    host->advance(0.35);
    EXPECT_FALSE(presenter().presentedViewController());
}
