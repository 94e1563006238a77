// SPDX-License-Identifier: GPL-3.0-or-later
// Photos arriving while another is worked on: captures, picks, pastes and new
// export sizes during masking and during held renders. One job runs at a time
// (in Debug and sanitizer builds the engine aborts on an overlap), the newest
// arrival is taken in when the running job ends, and the panel ends with the
// last photo's render.
#include "editor_fixture.h"

#include "app/photo_argument.h"
#include "engine/engine_state.h"
#include "engine/image_bridge.h"
#include "engine/process_preset.h"
#include "platform/foundation/log.h"
#include "platform/testing/log_capture.h"
#include "platform/ui/pasteboard.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

namespace {

// Holds the renders of one photo, known by its width in pixels, at their
// planes until another width is named; the others pass.
class HoldByWidth {
public:
    HoldByWidth() {
        setEffectPassPlaneHook([this](int32_t, int32_t) {
            // Ten seconds at most, so a hold nobody lifts fails the test instead of hanging it.
            for (int i = 0;
                 i < 10000 && planeWidth == held_.load() && _ProcessPreviewState.load() == PROCESSPREVIEWSTATE_RUNNING;
                 ++i) {
                holding_ = planeWidth;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            holding_ = 0;
        });
    }
    ~HoldByWidth() {
        hold(-1);
        // The hook is only changed while no render can be reading it.
        dispatchWaitForAllQueues();
        setEffectPassPlaneHook(nullptr);
    }
    void hold(int32_t width) { held_ = width; }
    // Waits (in real time) until a render of that width stands in the hold.
    bool waitForHeld(int32_t width) {
        for (int i = 0; i < 10000 && holding_.load() != width; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return holding_.load() == width;
    }

private:
    std::atomic<int32_t> held_{-1}, holding_{0};
};

struct PhotoArrivals : EditorFixture {
    std::shared_ptr<SourceViewController> sheet;
    std::shared_ptr<UIActionSheet> sizes;

    void SetUp() override {
        EditorFixture::SetUp();
        sheet = std::dynamic_pointer_cast<SourceViewController>(
            UIStoryboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier("sourceView"));
        ASSERT_TRUE(sheet);
        sheet->setDelegate(editor);
        sizes = std::make_shared<UIActionSheet>("", std::weak_ptr<UIActionSheetDelegate>(), "Close", std::nullopt,
                                                std::vector<std::string>{"S", "M", "L", "XL", "XXL", "XXXL"});
        sizes->setTag(100);
    }
    void TearDown() override {
        UIPasteboard::generalPasteboard().reset();
        sheet.reset();
        EditorFixture::TearDown();
    }

    // Each photo is told apart by its width, below every working size.
    static UIImagePtr photo(size_t width) { return samplePhoto(width, 150); }
    static UIImagePtr matte(size_t width) {
        return makeImage(width, 150, [width](size_t x, size_t) -> Rgba {
            uint8_t v = x > width / 3 && x < 2 * width / 3 ? 255 : 0;
            return {v, v, v, 255};
        });
    }

    // The camera screen's hand-over, over the editor and through the source sheet.
    void capture(size_t width) { handPhotoToEditor(LoadedPhoto::of(photo(width), matte(width))); }
    void captureFromSheet(size_t width) { sheet->imageMade(photo(width), matte(width)); }
    void pick(size_t width) { sheet->imagePickerController(nullptr, UIImagePickerMediaInfo{photo(width), nullptr}); }
    void paste(size_t width) {
        UIPasteboard::generalPasteboard().setImage(photo(width));
        sheet->pressPaste(nullptr);
    }
    void chooseSize(NSInteger index) { editor->actionSheet(sizes.get(), index); }

    int jobsStarted() {
        int n = 0;
        for (auto& r : recorder->reports) n += r.text == std::optional<std::string>("Processing...");
        return n;
    }
    bool buttonsEnabled() {
        return editor->shareButton()->isEnabled() && editor->editmaskButton()->isEnabled() &&
               editor->sourceButton()->isEnabled();
    }
};

}   // namespace

TEST_F(PhotoArrivals, BurstDuringMaskingAndRendersEndsWithTheLastPhotosRender) {
    REQUIRE_TEST_DATA("fixtures/tiny-ssd/MobileNetSSD_deploy.caffemodel");
    LogCapture log;
    HoldByWidth hold;

    // A capture with its matte: masked at once, its render held.
    hold.hold(200);
    capture(200);
    host->drainMainQueue();
    ASSERT_TRUE(hold.waitForHeld(200));
    EXPECT_EQ(jobsStarted(), 1);
    EXPECT_FALSE(buttonsEnabled());
    // A paste, a pick and a new size arrive during the render; the size reloads the pick.
    paste(210);
    pick(220);
    chooseSize(0);
    host->drainMainQueue();
    EXPECT_EQ(jobsStarted(), 1) << "no second job while the render runs";
    EXPECT_EQ(editor->sourceImage()->size().width, 200);
    EXPECT_TRUE(log.contains("The photo waits for the running job"));
    EXPECT_EQ(count(log.lines(), "The waiting photo gives way to a newer one"), 2);

    // The render ends; the pick at the new size is taken in and masked by detection.
    hold.hold(220);
    settle();
    EXPECT_EQ(jobsStarted(), 2);
    ASSERT_TRUE(editor->sourceImage());
    EXPECT_EQ(editor->sourceImage()->size().width, 220);
    EXPECT_FALSE(editor->lockView()->isHidden());
    // A capture and a paste arrive while the GrabCut waits for its timer.
    capture(230);
    paste(240);
    host->drainMainQueue();
    EXPECT_EQ(jobsStarted(), 2) << "no second job during the masking";

    // The masking ends and its render is held; a capture through the sheet and a size change arrive.
    host->advance(0.31);
    ASSERT_TRUE(hold.waitForHeld(220));
    captureFromSheet(250);
    chooseSize(1);
    host->drainMainQueue();
    EXPECT_EQ(jobsStarted(), 2);

    hold.hold(-1);
    for (int i = 0; i < 3; ++i) {
        settle();
        host->advance(0.31);
    }
    settle();
    EXPECT_EQ(jobsStarted(), 3) << "the first photo, the pick and the last capture; the others were dropped";
    EXPECT_EQ(count(log.lines(), "The waiting photo is taken in"), 2);
    EXPECT_EQ(count(log.lines(), "ProcessPreset>>>"), 3) << "one render a photo taken in";

    ASSERT_TRUE(editor->sourceImage());
    EXPECT_EQ(editor->sourceImage()->size().width, 250) << "the last arrival: the capture at the new size";
    EXPECT_TRUE(editor->lockView()->isHidden());
    EXPECT_EQ(_ProcessPreviewState.load(), PROCESSPREVIEWSTATE_NONE);
    EXPECT_TRUE(buttonsEnabled());

    // The panel holds the last photo's own render: the same bytes rendered again.
    UIImagePtr shown = container().centerImage();
    ASSERT_TRUE(shown);
    EXPECT_NE(shown, editor->sourceImage());
    _ProcessPreviewState = PROCESSPREVIEWSTATE_RUNNING;
    UIImagePtr again = ProcessPreset(editor->sourceImage(), editor->maskImage(),
                                     std::make_shared<ModelParams>(*editor->model()[MODELSLOT_CURRENT]));
    _ProcessPreviewState = PROCESSPREVIEWSTATE_NONE;
    host->drainMainQueue();
    ASSERT_TRUE(again);
    cv::Mat a = matFromUIImage(shown), b = matFromUIImage(again);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0);
}

TEST_F(PhotoArrivals, StripRenderInFlightMakesAPhotoWait) {
    takeIn(photo(200));
    ASSERT_EQ(editor->sourceImage()->size().width, 200);
    LogCapture log;
    HoldByWidth hold;
    hold.hold(200);
    // The strip's render of the current choice, as a double tap on the preview starts it.
    editor->ProcessPresetAsync(editor->sourceImage(), editor->model()[MODELSLOT_CURRENT], 1.0f);
    ASSERT_TRUE(hold.waitForHeld(200));
    paste(260);
    host->drainMainQueue();
    EXPECT_EQ(editor->sourceImage()->size().width, 200) << "the render keeps its photo";
    EXPECT_TRUE(log.contains("The photo waits for the running job"));

    hold.hold(-1);
    for (int i = 0; i < 3; ++i) {
        settle();
        host->advance(0.31);
    }
    settle();
    EXPECT_EQ(editor->sourceImage()->size().width, 260);
    EXPECT_EQ(container().centerImage()->size().width, 260);
    EXPECT_NE(container().centerImage(), editor->sourceImage());
    EXPECT_TRUE(editor->lockView()->isHidden());
    EXPECT_TRUE(buttonsEnabled());
}

// A strip's render counts as in flight from its start to its completion on the
// main queue. Between the two the render has already ended (the state is back
// to none), so only that count makes a photo arriving then wait; taken in
// there, the completion would show the old photo's render over the new one.
TEST_F(PhotoArrivals, PhotoArrivingBeforeAStripRendersCompletionWaitsForIt) {
    struct Case {
        const char* name;
        void (*start)(ViewController&);
    };
    const Case kCases[] = {
        {"the strip's preview",
         [](ViewController& e) { e.ShowPreview(std::make_shared<ModelParams>(*e.model()[MODELSLOT_CURRENT])); }},
        {"the strip's render of the current choice",
         [](ViewController& e) { e.ProcessPresetAsync(e.sourceImage(), e.model()[MODELSLOT_CURRENT], 1.0f); }},
    };
    takeIn(photo(200));
    ASSERT_EQ(editor->sourceImage()->size().width, 200);
    size_t width = 260;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const size_t previous = static_cast<size_t>(editor->sourceImage()->size().width);
        LogCapture log;
        c.start(*editor);
        // The render runs to its end; its completion waits on the main queue.
        dispatchWaitForAllQueues();
        ASSERT_EQ(count(log.lines(), "ProcessPreset>>>"), 1) << "the render ran";
        ASSERT_EQ(_ProcessPreviewState.load(), PROCESSPREVIEWSTATE_NONE);
        editor->imageWasChosen(photo(width));
        EXPECT_TRUE(log.contains("The photo waits for the running job"));
        EXPECT_EQ(editor->sourceImage()->size().width, previous) << "taken in before the completion";

        for (int i = 0; i < 3; ++i) {
            settle();
            host->advance(0.31);
        }
        settle();
        EXPECT_EQ(editor->sourceImage()->size().width, width) << "taken in after the completion";
        EXPECT_EQ(container().centerImage()->size().width, width);
        EXPECT_TRUE(buttonsEnabled());
        width += 10;
    }
}
