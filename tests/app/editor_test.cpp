// SPDX-License-Identifier: GPL-3.0-or-later
// The editor screen: start-up, the two roads of a new photo, the render's
// completion and the progress display.
#include "editor_fixture.h"

#include "acquisition/source_view_controller.h"
#include "app/photo_argument.h"
#include "app/toolbar_view.h"
#include "masking/detection.h"
#include "platform/foundation/log.h"
#include "platform/testing/log_capture.h"

#include <gtest/gtest.h>

namespace {

using Editor = EditorFixture;

// Collects only the bar fractions of the recorded reports, in order, so whole sequences can be
// compared.
std::vector<float> fractions(const ProgressRecorder& r) {
    std::vector<float> out;
    for (auto& report : r.reports) out.push_back(report.fraction);
    return out;
}

}   // namespace

// At start-up there are four model slots. The current and backup slots hold the start-up choice,
// while the previous and preview slots have no preset. There is no photo and no render, and the
// source limit is at index 2, 816 points.
TEST_F(Editor, StartsWithTheStartUpChoiceAndNoPhoto) {
    const auto& slots = editor->model();
    ASSERT_EQ(slots.size(), 4u);
    for (int s : {MODELSLOT_CURRENT, MODELSLOT_BACKUP}) {
        SCOPED_TRACE(s);
        EXPECT_EQ(slots[s]->sharpness, "Normal");
        EXPECT_EQ(slots[s]->size, "Medium");
        EXPECT_EQ(slots[s]->preset, "preset01");
    }
    EXPECT_FALSE(slots[MODELSLOT_PREVIOUS]->preset);
    EXPECT_FALSE(slots[MODELSLOT_PREVIEW]->preset);
    EXPECT_EQ(_ProcessPreviewState.load(), PROCESSPREVIEWSTATE_NONE);
    EXPECT_FALSE(editor->sourceImage());
    EXPECT_FALSE(editor->maskImage());
    EXPECT_EQ(sourceLimitIndex, 2);
    EXPECT_EQ(sourceLimit, 816.0f);
    EXPECT_EQ(container().delegate().get(), static_cast<MainViewDelegate*>(editor.get()));
    EXPECT_TRUE(editor->lockView()->isHidden());

    // Nothing to share or mask yet, whatever the buttons are told.
    editor->setButtonsVisible(true);
    EXPECT_TRUE(editor->sourceButton()->isEnabled());
    EXPECT_FALSE(editor->shareButton()->isEnabled());
    EXPECT_FALSE(editor->editmaskButton()->isEnabled());

    EXPECT_FALSE(editor->progressView());
    // HideProgress before any bar exists creates none.
    editor->HideProgress();
    EXPECT_FALSE(editor->progressView());

    LogCapture log;
    // Slots 4 and -1 lie outside the four slots: each is logged as an error and the current slot's
    // preset is left alone.
    for (int32_t slot : {4, -1}) editor->setupCurModel(slot);
    EXPECT_TRUE(log.contains("ERROR! curView=4"));
    EXPECT_TRUE(log.contains("ERROR! curView=-1"));
    EXPECT_EQ(slots[MODELSLOT_CURRENT]->preset, "preset01");
}

TEST_F(Editor, DetectionPathReportsItsStagesThenSegmentsOnTheTimer) {
    REQUIRE_TEST_DATA("fixtures/tiny-ssd/MobileNetSSD_deploy.caffemodel");
    // The stale base of 50 does not affect the detection reports and is still 50 once segmentation
    // has started.
    progressBase = 50;   // what an earlier render may leave
    UIImagePtr photo = samplePhoto();
    editor->imageWasChosen(photo);
    // Intake locks the screen, disables the source button and shows the bar at once, before any
    // queued work runs.
    EXPECT_FALSE(editor->lockView()->isHidden());
    EXPECT_FALSE(editor->sourceButton()->isEnabled());
    ASSERT_TRUE(editor->progressView());
    EXPECT_EQ(editor->progressText()->text(), "Rendering...");
    EXPECT_EQ(container().centerImage(), photo);

    settle();
    // Exactly two reports arrive before the timer: "Processing..." and then "Masking...", which
    // carries the detection picture.
    ASSERT_EQ(recorder->reports.size(), 2u);
    EXPECT_EQ(recorder->reports[0].text, "Processing...");
    EXPECT_EQ(recorder->reports[1].text, "Masking...");
    EXPECT_TRUE(recorder->reports[1].picture);
    EXPECT_EQ(editor->progressText()->text(), "Masking...");
    EXPECT_NE(shownInCentre(), photo) << "the box picture shows";
    EXPECT_EQ(container().centerImage(), photo) << "while the photo stays the stored image";
    EXPECT_FALSE(detections.empty());
    EXPECT_EQ(_ProcessPreviewState.load(), PROCESSPREVIEWSTATE_NONE);
    ASSERT_TRUE(editor->timer01());
    EXPECT_TRUE(editor->timer01()->isValid());

    LogCapture log;
    // 0.29 seconds falls short of the timer; the next 0.02 seconds passes it, for 0.31 in all.
    host->advance(0.29);
    EXPECT_FALSE(editor->maskImage());
    {
        // advance runs the loop until idle: a render left free could finish inside it.
        RenderHold hold;
        host->advance(0.02);
        ASSERT_TRUE(editor->maskImage());
        EXPECT_EQ(editor->maskImage()->size(), photo->size());
        EXPECT_EQ(_ProcessPreviewState.load(), PROCESSPREVIEWSTATE_RUNNING);
        EXPECT_EQ(progressBase, 50);
    }
    settle();
    // The photo is rendered exactly once.
    EXPECT_EQ(count(log.lines(), "ProcessPreset>>>"), 1);
    // The blur pass's 10, 40 and 70 of 100 fill the rest of the bar after the
    // base of 50, and the completion's 0 of 100 ends at the base.
    EXPECT_EQ(fractions(*recorder), (std::vector<float>{0, 0.1f, 0.5f, 0.55f, 0.7f, 0.85f, 0.5f}));
    EXPECT_EQ(recorder->reports[2].text, "Apply effect...");
    EXPECT_FALSE(recorder->reports.back().text);

    EXPECT_EQ(_ProcessPreviewState.load(), PROCESSPREVIEWSTATE_NONE);
    EXPECT_TRUE(editor->lockView()->isHidden());
    EXPECT_TRUE(editor->progressView()->isHidden());
    EXPECT_TRUE(editor->progressText()->isHidden());
    EXPECT_TRUE(editor->shareButton()->isEnabled());
    EXPECT_TRUE(editor->editmaskButton()->isEnabled());
    EXPECT_TRUE(editor->sourceButton()->isEnabled());
    ASSERT_TRUE(container().centerImage());
    EXPECT_NE(container().centerImage(), photo) << "the rendered image replaces the photo";
    EXPECT_EQ(container().centerImage()->size(), photo->size());
    EXPECT_EQ(shownInCentre(), container().centerImage());

    // The same photo again goes through detection and segmentation again.
    recorder->reports.clear();
    // takeIn runs the queues and the timer, so this is a full second intake of the same photo.
    takeIn(photo);
    ASSERT_GE(recorder->reports.size(), 3u);
    EXPECT_EQ(recorder->reports[1].text, "Masking...");
    EXPECT_EQ(recorder->reports[2].text, "Apply effect...");
}

// With a stored matte and source image there is no detection and no timer: the render starts
// within imageWasChosen itself.
TEST_F(Editor, MattePathTurnsAMatteOfTheOtherOrientationAndRendersAtOnce) {
    // A portrait matte, white (the subject) in its upper half, for a landscape photo.
    storedPortraitMatte = makeImage(60, 90, [](size_t, size_t y) -> Rgba {
        // The matte is 60 by 90 and portrait, with rows 0 to 44 white and rows 45 to 89 black,
        // while the photo is 150 by 100 and landscape.
        uint8_t v = y < 45 ? 255 : 0;
        return {v, v, v, 255};
    });
    UIImagePtr photo = solidImage(150, 100, {100, 110, 120, 255});
    storedSourceImage = photo;
    LogCapture log;
    editor->imageWasChosen(photo);
    EXPECT_TRUE(log.contains("mask and source image has different orientation!"));
    EXPECT_EQ(_ProcessPreviewState.load(), PROCESSPREVIEWSTATE_RUNNING) << "no detection, no timer";
    ASSERT_TRUE(editor->maskImage());
    // The matte is turned and scaled to the photo's 150 by 100.
    EXPECT_EQ(editor->maskImage()->size(), CGSizeMake(150, 100));
    // Turned a quarter clockwise, the matte's top lands on the right: no effect there.
    EXPECT_LT(pixelAt(editor->maskImage(), 140, 50)[0], 20);
    EXPECT_GT(pixelAt(editor->maskImage(), 10, 50)[0], 235);
    ASSERT_EQ(detections.size(), 1u);
    EXPECT_EQ(detections[0].box, cv::Rect(25, 17, 99, 66));
    // The effect centre (75,50) is the centre of the 150 by 100 photo.
    EXPECT_EQ(effectCentreX, 75);
    EXPECT_EQ(effectCentreY, 50);
    EXPECT_EQ(meanBrightness, 128);

    settle();
    ASSERT_GE(recorder->reports.size(), 2u);
    EXPECT_EQ(recorder->reports[0].text, "Processing...");
    // On this path the render's report comes straight after "Processing...", with no "Masking..."
    // between them.
    EXPECT_EQ(recorder->reports[1].text, "Apply effect...");
    EXPECT_EQ(recorder->reports[1].fraction, 0);
    EXPECT_TRUE(editor->lockView()->isHidden());
    EXPECT_EQ(_ProcessPreviewState.load(), PROCESSPREVIEWSTATE_NONE);
}

// The HEIC file loads with its portrait matte. Handing it to the editor stores both, limits the
// source to 816 points on its long side, and makes the matte the mask at once.
TEST_F(Editor, HeicPhotoFromTheCommandLineTakesTheMattePath) {
    REQUIRE_TEST_DATA("fixtures/portrait/astronaut-matte.heic");
    LoadedPhoto photo = loadPhotoFile(testDataPath("fixtures/portrait/astronaut-matte.heic"));
    ASSERT_TRUE(photo.image && photo.portraitMatte);
    LogCapture log;
    handPhotoToEditor(photo);
    EXPECT_EQ(storedSourceImage, photo.image);
    EXPECT_EQ(storedPortraitMatte, photo.portraitMatte);
    ASSERT_TRUE(editor->sourceImage());
    CGSize s = editor->sourceImage()->size();
    EXPECT_LE(std::max(s.width, s.height), 816.0);
    EXPECT_TRUE(editor->maskImage()) << "the matte is the mask at once";
    EXPECT_EQ(editor->maskImage()->size(), s);
    EXPECT_EQ(_ProcessPreviewState.load(), PROCESSPREVIEWSTATE_RUNNING);
    settle();
    EXPECT_TRUE(editor->lockView()->isHidden());
}

// A null photo is only logged: the screen stays unlocked and no bar is made. After 0.3 seconds the
// main view reset runs and logs its line.
TEST_F(Editor, NilPhotoOnlyReturnsToTheCentre) {
    LogCapture log;
    editor->imageWasChosen(nullptr);
    EXPECT_TRUE(log.contains("no image was choosen"));
    EXPECT_TRUE(editor->lockView()->isHidden());
    EXPECT_FALSE(editor->progressView());
    host->advance(0.3);
    EXPECT_TRUE(log.contains("resetMainView will call was changed"));
}

// preset07 is left out of the test bundle, so its render fails to load the preset. The screen
// unlocks and the centre shows the unchanged source image.
TEST_F(Editor, RenderOfAMissingPresetShowsThePhotoUnchanged) {
    takeIn(samplePhoto());
    LogCapture log;
    press(thumbnail(editor->presetsPanel(), "preset07"));
    EXPECT_FALSE(editor->lockView()->isHidden());
    settle();
    EXPECT_TRUE(log.contains("cannot load a preset!!!! preset07"));
    EXPECT_EQ(container().centerImage(), editor->sourceImage());
    EXPECT_TRUE(editor->lockView()->isHidden());
    EXPECT_TRUE(editor->progressView()->isHidden());
    EXPECT_TRUE(editor->shareButton()->isEnabled());
    EXPECT_EQ(_ProcessPreviewState.load(), PROCESSPREVIEWSTATE_NONE);
}

TEST_F(Editor, EachShowOfTheBarResetsItAndNoSecondBarIsMade) {
    editor->ShowProgress();
    auto bar = editor->progressView();
    auto label = editor->progressText();
    ASSERT_TRUE(bar && label);
    // Over the toolbar (0, 623, 375, 44): x 55, y 623 + 30.8 + 3, width 265.
    EXPECT_NEAR(bar->frame().origin.x, 55, 1e-9);
    EXPECT_NEAR(bar->frame().origin.y, 656.8, 1e-9);
    EXPECT_NEAR(bar->frame().size.width, 265, 1e-9);
    EXPECT_NEAR(label->frame().size.height, 30.8, 1e-9);

    // The completion's report of 0 of 100 with a base of 50 leaves the hidden bar at half.
    progressBase = 50;
    // The report is posted to the main queue, and the drain applies it: 0 of 100 over a base of 50
    // gives 0.5.
    reportProgressText(nullptr, std::nullopt, 0, 100);
    host->drainMainQueue();
    EXPECT_EQ(bar->progress(), 0.5f);
    EXPECT_EQ(label->text(), "Rendering...") << "no text leaves the label";
    editor->HideProgress();

    // A second show reuses the same bar and label, resets the progress to 0 and the text to
    // "Rendering...", and makes them visible only once the main queue runs.
    editor->ShowProgress();
    EXPECT_TRUE(bar->isHidden()) << "shown from the main queue";
    host->drainMainQueue();
    EXPECT_EQ(editor->progressView(), bar);
    EXPECT_EQ(editor->progressText(), label);
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->progress(), 0);
    EXPECT_EQ(label->text(), "Rendering...");
    int bars = 0;
    // Counts progress views among the editor's direct subviews; there must be exactly one.
    for (auto& v : editor->view()->subviews()) bars += dynamic_cast<UIProgressView*>(v.get()) != nullptr;
    EXPECT_EQ(bars, 1);
}

TEST_F(Editor, ZeroCancelsTheBarsAnimationAndAPictureGoesToTheCentreOnly) {
    editor->ShowProgress();
    auto bar = editor->progressView();
    progressBase = 0;
    // With a base of 0, 50 of 100 gives 0.5, and the change is animated.
    reportProgressText(nullptr, "Apply effect...", 50, 100);
    host->drainMainQueue();
    EXPECT_EQ(bar->progress(), 0.5f);
    EXPECT_GT(runningAnimationCount(), 0) << "a fraction above 0 is animated";
    reportProgressText(nullptr, std::nullopt, 0, 100);
    reportProgressText(nullptr, "ignored", 5, 1);   // a total of 1 posts nothing
    host->drainMainQueue();
    EXPECT_EQ(bar->progress(), 0);
    // The fill view's on-screen width drops to 0 at once.
    EXPECT_EQ(bar->subviews()[1]->presentationFrame().size.width, 0) << "no animation carries it on";
    // A null text leaves the label's earlier text in place.
    EXPECT_EQ(editor->progressText()->text(), "Apply effect...");

    UIImagePtr photo = solidImage(80, 60, {1, 2, 3, 255});
    container().setCenterImage(photo);
    progressBase = 50;
    // A picture report with a null picture sets 10/100 = 0.1 despite the base of 50 and leaves the
    // centre unchanged.
    reportProgressImage(nullptr, "Masking...", 10, 100);
    host->drainMainQueue();
    EXPECT_EQ(bar->progress(), 0.1f) << "no base for a picture report";
    EXPECT_EQ(shownInCentre(), photo);
    UIImagePtr boxes = solidImage(80, 60, {0, 255, 0, 255});
    // A real picture replaces what the centre panel shows, while the container's stored centre
    // image stays the photo.
    reportProgressImage(boxes, "Masking...", 10, 100);
    host->drainMainQueue();
    EXPECT_EQ(shownInCentre(), boxes);
    EXPECT_EQ(container().centerImage(), photo);
}

TEST_F(Editor, ReportsBeforeAnyEditorChangeNothing) {
    // With the global controller gone, the queued report finds no editor and changes nothing on
    // the fixture's own editor.
    editorController.reset();
    reportProgressImage(solidImage(8, 8, kRed), "Masking...", 10, 100);
    EXPECT_NO_FATAL_FAILURE(host->drainMainQueue());
    EXPECT_FALSE(editor->progressView());
}

TEST_F(Editor, ToolbarTakesTheBundlesPatternWhenThereIsOne) {
    EXPECT_FALSE(std::dynamic_pointer_cast<ToolbarView>(editor->toolbar())->patternImage()) << "none in this bundle";
    // The bundle had no toolbar.png at first; a new controller built after the file is written
    // picks it up when its view loads.
    ASSERT_TRUE(writeImageFile(solidImage(4, 44, {200, 210, 220, 255}), bundle.file("toolbar.png")));
    auto other = std::static_pointer_cast<ViewController>(
        UIStoryboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier("ViewController"));
    // Reading view() loads the view, which builds the toolbar.
    other->view();
    auto toolbar = std::dynamic_pointer_cast<ToolbarView>(other->toolbar());
    ASSERT_TRUE(toolbar && toolbar->patternImage());
    EXPECT_EQ(toolbar->patternImage()->size(), CGSizeMake(4, 44));
    EXPECT_TRUE(toolbar->clipsToBounds());
}

TEST_F(Editor, TheProgressTextStandsOnTheUndimmedToolbar) {
    UIImagePtr photo = solidImage(150, 100, {100, 110, 120, 255});
    storedPortraitMatte = solidImage(150, 100, {255, 255, 255, 255});
    // The hold keeps the render running, so the lock overlay stays shown while the subview order
    // is read.
    RenderHold hold;
    editor->imageWasChosen(photo);
    host->drainMainQueue();
    ASSERT_FALSE(editor->lockView()->isHidden());
    const auto& order = editor->view()->subviews();
    // Returns a view's index among the editor's subviews; a later index is drawn above an earlier
    // one.
    auto place = [&](const UIView* v) {
        return std::find_if(order.begin(), order.end(), [v](const UIViewPtr& s) { return s.get() == v; }) -
               order.begin();
    };
    UIViewPtr toolbar = editor->toolbar();
    ASSERT_TRUE(toolbar);
    EXPECT_GT(place(toolbar.get()), place(editor->lockView().get())) << "the overlay does not dim the toolbar";
    EXPECT_GT(place(editor->progressText().get()), place(toolbar.get()));
    EXPECT_GT(place(editor->progressView().get()), place(toolbar.get()));
}
