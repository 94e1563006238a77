// SPDX-License-Identifier: GPL-3.0-or-later
// Taps on the strip: what is stored in the current slot, what is rendered, and
// where the check marks go.
#include "editor_fixture.h"

#include "platform/foundation/log.h"
#include "platform/testing/log_capture.h"

#include <gtest/gtest.h>

namespace {

// Builds on the editor fixture: renders counts the log lines that each render writes, and current
// reads the model slot that the strip edits.
struct StripTaps : EditorFixture {
    int renders(const LogCapture& log) { return count(log.lines(), "ProcessPreset>>>"); }
    ModelParams& current() { return *editor->model()[MODELSLOT_CURRENT]; }
};

}   // namespace

// A preset tap renders every time, even when it repeats; a size or sharpness tap renders only when
// the value changes, so the counts go 1, 2, then 3 and 4.
TEST_F(StripTaps, SamePresetTwiceRendersTwiceAndASizeOnlyWhenItChanges) {
    takeIn(samplePhoto());
    LogCapture log;
    ImageTitle* radial = thumbnail(editor->presetsPanel(), "preset02");
    press(radial);
    settle();
    press(radial);
    settle();
    EXPECT_EQ(renders(log), 2);
    EXPECT_EQ(current().preset, "preset02");
    EXPECT_TRUE(radial->isChecked());

    ImageTitle* large = thumbnail(editor->sizesPanel(), "Large");
    press(large);
    settle();
    press(large);
    settle();
    EXPECT_EQ(renders(log), 3);
    EXPECT_EQ(current().size, "Large");
    EXPECT_TRUE(large->isChecked());
    EXPECT_FALSE(thumbnail(editor->sizesPanel(), "Medium")->isChecked());

    ImageTitle* smooth = thumbnail(editor->sharpnessPanel(), "Smooth");
    press(smooth);
    settle();
    press(smooth);
    settle();
    EXPECT_EQ(renders(log), 4);
    EXPECT_EQ(current().sharpness, "Smooth");
    EXPECT_EQ(current().preset, "preset02");
}

TEST_F(StripTaps, EveryTapIsRefusedWhileARenderRuns) {
    takeIn(samplePhoto());
    ImageTitle* radial = thumbnail(editor->presetsPanel(), "preset02");
    ImageTitle* giant = thumbnail(editor->sizesPanel(), "Giant");
    ImageTitle* sharp = thumbnail(editor->sharpnessPanel(), "Sharp");
    // Marks a render as running, the state each tap handler checks before doing anything.
    _ProcessPreviewState = PROCESSPREVIEWSTATE_RUNNING;
    LogCapture log;
    // The four taps are a preset, a size, a sharpness and the presets folder; each logs once and
    // changes nothing.
    for (ImageTitle* t : {radial, giant, sharp, editor->PresetsFolder().get()}) press(t);
    EXPECT_EQ(count(log.lines(), "already in rendering process"), 4);
    EXPECT_EQ(renders(log), 0);
    EXPECT_FALSE(radial->isChecked());
    EXPECT_FALSE(giant->isChecked());
    EXPECT_EQ(current().preset, "preset01");
    EXPECT_EQ(current().size, "Medium");
    EXPECT_EQ(current().sharpness, "Normal");
    EXPECT_EQ(editor->PresetsFolder()->imageFileName(), "FolderOpen");
    // The folder press was refused too, so after its animation time the presets panel is still in
    // state 1.
    host->advance(0.5);
    EXPECT_EQ(editor->presetsPanel()->state(), 1);
}

TEST_F(StripTaps, TheOverlayTakesTapsWhileAPhotoIsMasked) {
    editor->imageWasChosen(samplePhoto());
    settle();
    // Taking a photo in masks it, and the lock view sits over the strip.
    ASSERT_FALSE(editor->lockView()->isHidden());
    LogCapture log;
    // "Radial" stands at 219…289 on the strip, which starts at y 513.
    host->tap({254, 560});
    // The first tap lands on the overlay, so no preset is chosen.
    EXPECT_FALSE(log.contains("Preset with identifier=preset02"));
    host->advance(0.31);
    settle();
    ASSERT_TRUE(editor->lockView()->isHidden());
    host->tap({254, 560});
    EXPECT_TRUE(log.contains("Preset with identifier=preset02"));
    settle();
}

// Before any photo, the size tap is stored and checked though nothing renders, while the preset
// tap is dropped.
TEST_F(StripTaps, BeforeAnyPhotoASizeIsKeptAndAPresetIsNot) {
    LogCapture log;
    ImageTitle* large = thumbnail(editor->sizesPanel(), "Large");
    press(large);
    EXPECT_TRUE(log.contains("no image was choosen yet!"));
    EXPECT_TRUE(large->isChecked());
    EXPECT_FALSE(thumbnail(editor->sizesPanel(), "Medium")->isChecked());
    EXPECT_EQ(editor->curSize(), "Large");
    EXPECT_EQ(current().size, "Large");

    ImageTitle* radial = thumbnail(editor->presetsPanel(), "preset02");
    press(radial);
    EXPECT_FALSE(radial->isChecked());
    EXPECT_EQ(current().preset, "preset01");
    EXPECT_EQ(renders(log), 0);

    takeIn(samplePhoto());
    // The photo's arrival renders once, with the size already stored.
    EXPECT_EQ(renders(log), 1);
    EXPECT_EQ(current().size, "Large") << "the first render renders the size chosen";
    EXPECT_EQ(current().preset, "preset01");
    EXPECT_TRUE(large->isChecked()) << "the return to the centre re-reads the slot";
}

TEST_F(StripTaps, APresetIsOneChoiceAcrossTheFolders) {
    takeIn(samplePhoto());
    ImageTitle* radial = thumbnail(editor->presetsPanel(), "preset02");
    press(radial);
    settle();
    ASSERT_TRUE(radial->isChecked());

    // Bokeh&Stars starts closed: its thumbnails do nothing until it opens.
    LogCapture log;
    // A thumbnail in a closed folder panel neither renders nor becomes checked.
    ImageTitle* round = thumbnail(editor->presetsPanel01(), "preset_bokeh03");
    press(round);
    EXPECT_EQ(renders(log), 0);
    EXPECT_TRUE(log.contains("_OriginalButton should uncheck!"));
    EXPECT_FALSE(round->isChecked());

    press(editor->PresetsFolder01().get());
    // 0.45 s lets the folder's opening finish.
    host->advance(0.45);
    ASSERT_EQ(editor->presetsPanel01()->state(), 1);
    press(round);
    settle();
    EXPECT_EQ(renders(log), 1);
    EXPECT_TRUE(round->isChecked());
    // Checking a preset in one folder clears the marks in all the others, so only one preset is
    // checked.
    EXPECT_FALSE(radial->isChecked());
    EXPECT_FALSE(thumbnail(editor->presetsPanel(), "preset01")->isChecked());
    EXPECT_EQ(current().preset, "preset_bokeh03");
}

TEST_F(StripTaps, ASenderOfAnotherClassIsRefused) {
    LogCapture log;
    auto button = UIButton::buttonWithType(UIButtonTypeSystem);
    // Each handler checks its sender's class and logs the same refusal for a plain button.
    editor->pressPreset(button.get());
    editor->pressSizes(button.get());
    editor->pressSharpness(button.get());
    EXPECT_EQ(count(log.lines(), "press a Preset: wrong class"), 3);
}

TEST_F(StripTaps, CheckMarksFollowTheSlotOnEveryReturnToTheCentre) {
    ModelParams& slot = current();
    slot.preset = "preset_turb01";
    slot.size = "Giant";
    slot.sharpness = "Sharp";
    // Announcing the centre state makes the editor re-read the slot and set curPreset and the
    // check marks from it.
    editor->mainViewWasChanged(&container(), STATE_CENTER);
    EXPECT_EQ(editor->curPreset(), "preset_turb01");
    EXPECT_TRUE(thumbnail(editor->presetsPanel02(), "preset_turb01")->isChecked());
    EXPECT_FALSE(thumbnail(editor->presetsPanel(), "preset01")->isChecked());
    EXPECT_TRUE(thumbnail(editor->sizesPanel(), "Giant")->isChecked());
    EXPECT_FALSE(thumbnail(editor->sizesPanel(), "Medium")->isChecked());
    EXPECT_TRUE(thumbnail(editor->sharpnessPanel(), "Sharp")->isChecked());
    // The sharpness marks are only added to.
    EXPECT_TRUE(thumbnail(editor->sharpnessPanel(), "Normal")->isChecked());
}
