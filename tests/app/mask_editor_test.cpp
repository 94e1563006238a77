// SPDX-License-Identifier: GPL-3.0-or-later
// The mask editor on the headless phone, opened from the editor screen with
// its edit-mask button: the drawing and its tools, painting with scripted
// touches, reset, zoom and pan, turning with the device, the tip, and the
// mask handed back to the editor and rendered.
#include "editor_fixture.h"
#include "stroke_geometry.h"

#include "app/mask_editor_scene.h"
#include "app/mask_editor_view_controller.h"
#include "engine/image_bridge.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/testing/log_capture.h"
#include "platform/ui/navigation_controller.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// How far beyond the painted edge the render's feathering of the mask reaches
// here (about 14 points at the Normal edge sharpness).
constexpr double kFeatherReach = 20;

// open presses the editor's edit-mask button and lets the push and layout finish. The helpers map
// points on the drawing to window points, count renders, and drive one-finger strokes.
struct MaskEditor : EditorFixture {
    // EditorFixture::SetUp runs first, so that editor, host and recorder exist before anything
    // here uses them.
    void SetUp() override {
        EditorFixture::SetUp();
        maskEditorTipShown = 1;   // the tip has its own test
    }

    // Fine stripes, so a blur shows wherever the mask lets it.
    static UIImagePtr stripedPhoto() {
        // The colour alternates with (x / 3 + y / 5) % 2, giving 3-pixel columns whose colours
        // swap every 5 rows. For example, (0, 0) is dark, (3, 0) is light and (0, 5) is light.
        return makeImage(160, 120, [](size_t x, size_t y) -> Rgba {
            return ((x / 3 + y / 5) % 2) ? Rgba{230, 220, 200, 255} : Rgba{30, 40, 60, 255};
        });
    }

    UINavigationController& nav() { return *editor->navigationController(); }
    // The result is null whenever the top controller is not the mask editor, and tests rely on
    // that to check whether the editor is open.
    std::shared_ptr<MaskEditorViewController> maskEditor() {
        return std::dynamic_pointer_cast<MaskEditorViewController>(nav().topViewController());
    }
    // Half a second lets the push animation finish, and layout then gives the scroll view and the
    // tool strip their final frames.
    void open() {
        editor->editmaskButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
        host->advance(0.5);
        host->layout();
    }
    void goBack() {
        nav().backButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
        host->advance(0.5);
    }
    // A point of the drawing, in the window.
    CGPoint onDrawing(CGPoint p) { return maskEditor()->drawingView()->pointToWindow(p); }
    // Counts only reports whose text is exactly "Apply effect...". Reports with no text are
    // skipped by the comparison with the optional.
    int renders() const {
        int n = 0;
        for (auto& r : recorder->reports) n += r.text == std::optional<std::string>("Apply effect...");
        return n;
    }
    // Paints through the drawing's points with one finger; returns the
    // stroke as it is baked when the finger lifts at the last of them.
    std::vector<std::vector<CGPoint>> paint(const std::vector<CGPoint>& points) {
        // Each move is one frame after the previous one, so every touch carries a distinct time.
        host->touchDown(1, onDrawing(points[0]));
        for (size_t i = 1; i < points.size(); ++i) {
            host->advance(HeadlessHost::kFrame);
            host->touchMove(1, onDrawing(points[i]));
        }
        // The stroke is sampled before the finger lifts, because lifting bakes it into the image.
        auto runs = sampledPath(maskEditor()->drawingView()->strokeEndingAt(points.back()));
        host->touchUp(1, onDrawing(points.back()));
        return runs;
    }
    // With 13 points, x runs from 15 to 15 + 10 × 12 = 135 along row y, which stays inside the
    // 160-wide drawing.
    static std::vector<CGPoint> across(double y, int n = 13) {
        std::vector<CGPoint> p;
        for (int i = 0; i < n; ++i) p.push_back({15.0 + 10 * i, y});
        return p;
    }
};

TEST_F(MaskEditor, OpensWithTheMaskOverTheGreyPhotoAndTheToolStrip) {
    takeIn(samplePhoto());
    ASSERT_TRUE(editor->maskImage());
    LogCapture log;
    open();
    auto m = maskEditor();
    ASSERT_TRUE(m);
    // The mask and the photo have the same size, so no size warning is logged.
    EXPECT_TRUE(log.contains("prepareForSegue"));
    EXPECT_FALSE(log.contains("Warning! size1!=size"));
    EXPECT_FALSE(nav().isNavigationBarHidden());
    EXPECT_EQ(nav().titleLabel()->text(), "Mask Editor");
    EXPECT_EQ(m->delegate().get(), static_cast<maskEditorDelegate*>(editor.get()));

    // The drawing: the mask as it came, at half opacity, over the grey photo.
    EXPECT_EQ(m->maskImage(), editor->maskImage());
    // The drawing starts from the editor's mask image object itself, not from a fresh canvas.
    EXPECT_EQ(m->drawingView()->incrementalImage(), editor->maskImage());
    EXPECT_EQ(m->drawingView()->alpha(), 0.5);
    EXPECT_TRUE(m->drawingView()->interactive());
    EXPECT_FALSE(m->backgroundView()->interactive());
    ASSERT_TRUE(m->backgroundImage());
    EXPECT_EQ(m->backgroundImage()->size(), editor->sourceImage()->size());
    // Equal red, green and blue channels show the background is a grey copy of the photo.
    Rgba grey = pixelAt(m->backgroundImage(), 5, 5);
    EXPECT_EQ(grey[0], grey[1]);
    EXPECT_EQ(grey[1], grey[2]);
    EXPECT_EQ(m->drawingView()->superview(), m->backgroundView().get());
    EXPECT_EQ(m->backgroundView()->superview(), m->innerView().get());
    EXPECT_EQ(m->drawingSize(), (CGSize{160, 120}));

    // Fitted: the width fills the scroll view and the height stands centred.
    auto sv = m->scrollView();
    // The fitted scale is the smaller of the two ratios. It is compared as a float because
    // minimumZoomScale is checked for exact equality.
    float s = static_cast<float>(std::min(sv->frame().size.width / 160, sv->frame().size.height / 120));
    EXPECT_EQ(sv->minimumZoomScale(), s);
    EXPECT_EQ(sv->maximumZoomScale(), 2.0);
    EXPECT_DOUBLE_EQ(sv->zoomScale(), s);
    CGRect inner = m->innerView()->frame();
    EXPECT_DOUBLE_EQ(inner.origin.x, 0);
    EXPECT_DOUBLE_EQ(inner.origin.y, (sv->bounds().size.height - inner.size.height) * 0.5);
    // The scroll view pans only with two fingers, so a single finger is free to paint.
    EXPECT_EQ(sv->panGestureRecognizer()->minimumNumberOfTouches(), 2u);

    // The tool strip: 84 high, so buttons 80 high and three quarters as wide.
    ASSERT_EQ(m->scrollViewBottom()->frame().size.height, kMaskToolStripHeight);
    // Buttons are 80 high, 4 less than the strip, and 60 wide, which is 80 × 3 / 4.
    EXPECT_EQ(m->thumb_height(), 80);
    EXPECT_EQ(m->thumb_width(), 60);
    // Neighbouring tools are 5 points apart, except for a 15-point gap between the clear tool (70
    // + 60 = 130) and the first size at 145. The content width is 275 + 60 = 335.
    const double xs[] = {5, 70, 145, 210, 275};
    const ImageTitle* tools[] = {m->paintTool().get(), m->clearTool().get(), m->sizeTool(0).get(), m->sizeTool(1).get(),
                                 m->sizeTool(2).get()};
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(tools[i]);
        EXPECT_EQ(tools[i]->frame(), CGRectMake(xs[i], 0, 60, 80));
        EXPECT_TRUE(tools[i]->isCheckable());
        EXPECT_EQ(tools[i]->directory(), std::optional<std::string>("UI_ICONS"));
    }
    EXPECT_EQ(m->scrollViewBottom()->contentSize(), (CGSize{335, 80}));
    // The editor opens with Paint and the middle size selected, which means a red brush 30 points
    // wide.
    EXPECT_TRUE(m->paintTool()->isChecked());
    EXPECT_TRUE(m->sizeTool(1)->isChecked());
    EXPECT_FALSE(m->clearTool()->isChecked());
    EXPECT_EQ(m->drawingView()->brushColor(), UIColor::redColor());
    EXPECT_EQ(m->drawingView()->path().lineWidth(), 30);
    // Reset stays disabled until the drawing changes.
    EXPECT_FALSE(m->resetButton()->isEnabled());
}

TEST_F(MaskEditor, ToolsAndWidthsAreIndependent) {
    takeIn(samplePhoto());
    open();
    auto m = maskEditor();
    struct Step {
        const char* name;
        int button;
        int tool, size;
        UIColor colour;
        double width;
    };
    // Each step is traced through pressTool. Tool 1 is paint (red) and tool 2 is clear (black).
    // Sizes 0, 1 and 2 give widths of 15, 30 and 60. Changing the tool keeps the width, and
    // changing the size keeps the colour.
    const Step kSteps[] = {
        {"Clear", 1, 2, 1, UIColor::blackColor(), 30}, {"then Big keeps black", 4, 2, 2, UIColor::blackColor(), 60},
        {"Small", 2, 2, 0, UIColor::blackColor(), 15}, {"Paint keeps the width", 0, 1, 0, UIColor::redColor(), 15},
        {"Normal", 3, 1, 1, UIColor::redColor(), 30},
    };
    for (const Step& s : kSteps) {
        SCOPED_TRACE(s.name);
        const std::shared_ptr<ImageTitle>& b = s.button == 0   ? m->paintTool()
                                               : s.button == 1 ? m->clearTool()
                                                               : m->sizeTool(s.button - 2);
        // Taps the button's centre, converted from its superview's coordinates to the window's.
        host->tap(b->superview()->convertPointToView(b->center(), nullptr));
        EXPECT_EQ(m->curTool(), s.tool);
        EXPECT_EQ(m->curSize(), s.size);
        EXPECT_EQ(m->drawingView()->brushColor(), s.colour);
        EXPECT_EQ(m->drawingView()->path().lineWidth(), s.width);
        EXPECT_EQ(m->paintTool()->isChecked(), s.tool == 1);
        EXPECT_EQ(m->clearTool()->isChecked(), s.tool == 2);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(m->sizeTool(i)->isChecked(), i == s.size);
    }
    // A button that is not in the strip leaves both choices at paint and the middle size, as the
    // last step left them.
    m->pressTool(editor->editmaskButton().get());
    EXPECT_EQ(m->curTool(), 1);
    EXPECT_EQ(m->curSize(), 1);
}

// Going back without touching the drawing hands over the very same mask object. Nothing renders,
// the shown image stays the same, and the editor screen returns with its navigation bar hidden
// again.
TEST_F(MaskEditor, LeavingUntouchedHandsBackTheSameMaskAndRendersNothing) {
    takeIn(samplePhoto());
    UIImagePtr mask = editor->maskImage();
    UIImagePtr result = container().centerImage();
    open();
    int before = renders();
    goBack();
    settle();
    EXPECT_EQ(editor->maskImage(), mask);
    EXPECT_EQ(renders(), before);
    EXPECT_EQ(container().centerImage(), result);
    EXPECT_EQ(nav().topViewController().get(), editor.get());
    EXPECT_TRUE(nav().isNavigationBarHidden());
}

// A black mask keeps the whole photo sharp. The red stroke across y 60 at width 30 is the only
// area that should blur.
TEST_F(MaskEditor, PaintedStrokeRendersOnceWhereItWent) {
    UIImagePtr photo = stripedPhoto();
    takeIn(photo);
    // All sharp: a render leaves the photo as it is, except where painted red.
    editor->setMaskImage(solidImage(160, 120, kBlack));
    open();
    auto runs = paint(across(60));
    EXPECT_TRUE(maskEditor()->resetButton()->isEnabled());
    int before = renders();
    goBack();
    // The render is counted straight after going back, before settle.
    EXPECT_EQ(renders(), before + 1);
    settle();

    UIImagePtr mask = editor->maskImage();
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->size(), (CGSize{160, 120}));
    EXPECT_EQ(mask->scale(), 2.0);
    cv::Mat maskMat = matFromUIImage(mask), shown = matFromUIImage(container().centerImage()),
            original = matFromUIImage(photo);
    ASSERT_EQ(shown.size(), original.size());
    int changedInside = 0, inside = 0;
    double farthest = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            // Distances are measured to pixel centres.
            double d = distanceToRuns(runs, {x + 0.5, y + 0.5});
            // Pixels closer than 14 must be fully painted and those beyond 16 untouched. The band
            // from 14 to 16 is left unchecked because the stroke's half-width is 15.
            if (d < 14) {
                EXPECT_EQ(maskMat.at<cv::Vec4b>(y, x)[0], 255) << x << "," << y;
                ++inside;
            } else if (d > 16) {
                ASSERT_EQ(maskMat.at<cv::Vec4b>(y, x)[0], 0) << x << "," << y;
            }
            bool differs = false;
            for (int c = 0; c < 3; ++c) differs |= shown.at<cv::Vec4b>(y, x)[c] != original.at<cv::Vec4b>(y, x)[c];
            if (differs) farthest = std::max(farthest, d);
            if (differs && d < 14) ++changedInside;
        }
    // More than half of the pixels under the stroke must differ from the photo.
    EXPECT_GT(changedInside, inside / 2) << "blurred under the stroke";
    // The render feathers the mask's edge a little; beyond that the photo is untouched.
    EXPECT_LT(farthest, 15 + kFeatherReach);
}

// A single tap on the drawing already marks it as changed and enables reset, so going back renders
// once.
TEST_F(MaskEditor, TapEnablesResetAndCountsAsChanged) {
    takeIn(samplePhoto());
    open();
    auto m = maskEditor();
    host->tap(onDrawing({80, 60}));
    EXPECT_TRUE(m->drawingView()->wasChanged());
    EXPECT_TRUE(m->resetButton()->isEnabled());
    int before = renders();
    goBack();
    EXPECT_EQ(renders(), before + 1);
}

// Escape is the back button: a painted mask renders, one left alone renders nothing.
TEST_F(MaskEditor, EscapeGoesBackAsTheBackButtonDoes) {
    takeIn(samplePhoto());
    // Both cases run in turn on the same editor, so each pass has to return fully to the editor
    // screen first.
    for (bool painted : {false, true}) {
        SCOPED_TRACE(painted ? "painted" : "left alone");
        open();
        ASSERT_TRUE(maskEditor());
        if (painted) host->tap(onDrawing({80, 60}));
        int before = renders();
        // pressEscape returns whether something handled the key.
        EXPECT_TRUE(host->pressEscape());
        host->advance(0.5);
        settle();
        EXPECT_EQ(nav().topViewController().get(), editor.get());
        EXPECT_EQ(renders(), before + (painted ? 1 : 0));
    }
    EXPECT_FALSE(host->pressEscape()) << "the editor screen has nothing to go back to";
}

TEST_F(MaskEditor, ResetRestoresTheMaskButStillCountsAsChanged) {
    takeIn(samplePhoto());
    editor->setMaskImage(solidImage(160, 120, kBlack));
    UIImagePtr given = editor->maskImage();
    open();
    auto m = maskEditor();
    paint(across(40));
    // The incremental image is at scale 2, so the drawing point (75, 40), which lies on the
    // stroke, is pixel (150, 80).
    EXPECT_NE(pixelAt(m->drawingView()->incrementalImage(), 2 * 75, 2 * 40), kBlack);
    // Reset brings back the mask that was given and disables itself, yet wasChanged stays true.
    // Going back therefore still renders, and the editor receives a new mask object.
    m->resetButton()->press();
    EXPECT_FALSE(m->resetButton()->isEnabled());
    UIImagePtr reset = m->drawingView()->incrementalImage();
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->size(), given->size());
    // Samples every fourth pixel in each direction.
    for (size_t y = 0; y < pixelHeight(reset); y += 4)
        for (size_t x = 0; x < pixelWidth(reset); x += 4) ASSERT_EQ(pixelAt(reset, x, y), kBlack);
    EXPECT_TRUE(m->drawingView()->wasChanged());
    int before = renders();
    goBack();
    EXPECT_EQ(renders(), before + 1);
    EXPECT_NE(editor->maskImage(), given);
}

// The clear tool paints black, and the big size is 60 wide, a half-width of 30. Pixels within 29
// must be black, pixels beyond 31 must stay red, and the band in between is not checked.
TEST_F(MaskEditor, ClearPaintsBlackAtTheBigWidth) {
    takeIn(samplePhoto());
    editor->setMaskImage(solidImage(160, 120, kRed));
    open();
    auto m = maskEditor();
    m->pressTool(m->clearTool().get());
    m->pressTool(m->sizeTool(2).get());
    auto runs = paint(across(60));
    UIImagePtr baked = m->drawingView()->incrementalImage();
    for (size_t y = 0; y < pixelHeight(baked); y += 2)
        for (size_t x = 0; x < pixelWidth(baked); x += 2) {
            // Pixel (x, y) of the scale-2 image is the drawing point ((x + 0.5) / 2, (y + 0.5) /
            // 2).
            double d = distanceToRuns(runs, {(x + 0.5) / 2, (y + 0.5) / 2});
            if (d < 29) {
                ASSERT_EQ(pixelAt(baked, x, y), kBlack) << x << "," << y;
            } else if (d > 31) {
                ASSERT_EQ(pixelAt(baked, x, y), kRed) << x << "," << y;
            }
        }
}

TEST_F(MaskEditor, PinchZoomsBetweenTheFitAndTwoAndTwoFingersPan) {
    takeIn(makeImage(600, 400, [](size_t x, size_t) { return x % 2 ? kWhite : kBlack; }));
    editor->setMaskImage(solidImage(600, 400, kBlack));
    open();
    auto m = maskEditor();
    auto sv = m->scrollView();
    // A 600 × 400 drawing cannot fit at 1.0, so the fitted scale is below 1.
    double fit = sv->minimumZoomScale();
    ASSERT_LT(fit, 1.0);
    CGPoint centre = sv->superview()->convertPointToView(sv->center(), nullptr);
    // The pinch overshoots and is clamped at the maximum of 2.0. The content is then larger than
    // the view in both directions, so it sits at the origin.
    host->pinch(centre, 60, 6);
    EXPECT_DOUBLE_EQ(sv->zoomScale(), 2.0);
    EXPECT_EQ(m->innerView()->frame().origin, CGPointZero) << "wider and higher than the view: at the origin";
    // The first finger's touch is cancelled when the pinch begins, which
    // bakes like a lifted finger: nothing painted, yet counted as changed.
    EXPECT_TRUE(m->drawingView()->wasChanged());
    UIImagePtr baked = m->drawingView()->incrementalImage();
    for (size_t y = 0; y < pixelHeight(baked); y += 7)
        for (size_t x = 0; x < pixelWidth(baked); x += 7) ASSERT_EQ(pixelAt(baked, x, y), kBlack);

    // Two fingers side by side pan; one finger does not.
    CGPoint offset = sv->contentOffset();
    host->touchDown(1, {centre.x - 10, centre.y});
    host->touchDown(2, {centre.x + 10, centre.y});
    // Eight frames move both fingers 10 points left each time, 80 points in all, and the offset
    // must grow by more than 30.
    for (int i = 1; i <= 8; ++i) {
        host->advance(HeadlessHost::kFrame);
        host->window()->touchesMovedTo(
            {{1, {centre.x - 10 - 10 * i, centre.y}}, {2, {centre.x + 10 - 10 * i, centre.y}}});
    }
    host->touchUp(1, {centre.x - 90, centre.y});
    host->touchUp(2, {centre.x - 70, centre.y});
    EXPECT_GT(sv->contentOffset().x, offset.x + 30);
    offset = sv->contentOffset();
    // A single-finger drag leaves the offset where it was.
    host->drag({centre.x, centre.y}, {centre.x - 100, centre.y});
    EXPECT_EQ(sv->contentOffset(), offset);

    // Back to the fitted scale exactly: centred again.
    LogCapture log;
    // Pinching in this far is clamped at the fitted scale, and the drawing is centred vertically
    // again.
    host->pinch(centre, 300, 0.05);
    EXPECT_DOUBLE_EQ(sv->zoomScale(), fit);
    EXPECT_TRUE(log.contains("didMoveToParentViewController"));
    CGRect inner = m->innerView()->frame();
    EXPECT_NEAR(inner.origin.y, (sv->bounds().size.height - inner.size.height) * 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(inner.origin.x, 0);
}

// At the fitted scale there is nothing to scroll. A two-finger drag must leave the offset at zero
// and paint no pixel.
TEST_F(MaskEditor, TwoFingersPaintNothingAtTheFittedScale) {
    takeIn(samplePhoto());
    editor->setMaskImage(solidImage(160, 120, kBlack));
    open();
    auto m = maskEditor();
    CGPoint a = onDrawing({40, 60}), b = onDrawing({50, 60});
    host->window()->touchesBeganAt({{1, a}, {2, b}});
    for (int i = 1; i <= 12; ++i) {
        host->advance(HeadlessHost::kFrame);
        host->window()->touchesMovedTo({{1, {a.x + 10 * i, a.y}}, {2, {b.x + 10 * i, b.y}}});
    }
    host->window()->touchesEndedAt({{1, {a.x + 120, a.y}}, {2, {b.x + 120, b.y}}});
    EXPECT_EQ(m->scrollView()->contentOffset(), CGPointZero) << "nothing to scroll";
    UIImagePtr baked = m->drawingView()->incrementalImage();
    for (size_t y = 0; y < pixelHeight(baked); y += 3)
        for (size_t x = 0; x < pixelWidth(baked); x += 3) ASSERT_EQ(pixelAt(baked, x, y), kBlack) << x << "," << y;
}

TEST_F(MaskEditor, DrawingTurnsWithTheDeviceAndIgnoresFlatAndRepeatedTurns) {
    takeIn(samplePhoto());
    open();
    auto m = maskEditor();
    auto sv = m->scrollView();
    CGRect place = sv->frame();
    LogCapture log;
    UIDevice::currentDevice().setOrientation(UIDeviceOrientationLandscapeRight);
    // Landscape right arrives as interfaceOrientation 4.
    EXPECT_TRUE(log.contains("orientationDidChangeNotificationReceived interfaceOrientation=4"));
    host->advance(0.1);
    // Within 0.1 seconds the zoom is already back at the fitted scale, before the turn has
    // finished.
    EXPECT_DOUBLE_EQ(sv->zoomScale(), sv->minimumZoomScale());
    host->advance(0.2);
    // a = 0 and b = −1 make a −90° rotation. The frame stays in the same place on screen while the
    // bounds, and totalWidth and totalHeight, swap.
    CGAffineTransform t = sv->transform();
    EXPECT_EQ(t.a, 0);
    EXPECT_EQ(t.b, -1);
    EXPECT_EQ(sv->frame(), place) << "the same place on screen";
    EXPECT_EQ(sv->bounds().size, (CGSize{place.size.height, place.size.width}));
    EXPECT_EQ(m->totalWidth(), static_cast<float>(place.size.height));
    EXPECT_EQ(m->totalHeight(), static_cast<float>(place.size.width));
    // The new fit uses the swapped sizes: the height of the place against 160, and its width
    // against 120.
    float s = static_cast<float>(std::min(place.size.height / 160, place.size.width / 120));
    EXPECT_EQ(sv->minimumZoomScale(), s);
    EXPECT_DOUBLE_EQ(sv->zoomScale(), s);

    log.clear();
    // A face-up reading is ignored, and then a repeat of the last orientation is ignored as well,
    // so the transform keeps its earlier rotation.
    UIDevice::currentDevice().setOrientation(UIDeviceOrientationFaceUp);
    EXPECT_TRUE(log.contains("(interfaceOrientation==UIDeviceOrientationFaceUp), ignore"));
    UIDevice::currentDevice().setOrientation(UIDeviceOrientationLandscapeRight);
    EXPECT_TRUE(log.contains("interfaceOrientation=lastinterfaceOrientation ignore"));
    host->advance(0.3);
    EXPECT_EQ(sv->transform().b, -1);

    UIDevice::currentDevice().setOrientation(UIDeviceOrientationPortrait);
    host->advance(0.3);
    EXPECT_TRUE(CGAffineTransformIsIdentity(sv->transform()));
    EXPECT_EQ(sv->frame(), place);
}

// The editor opens while the device lies face up. The first portrait reading is logged once as the
// initial orientation. The later portrait reading, after face down, repeats the last orientation
// and is ignored, so no rotation is ever applied.
TEST_F(MaskEditor, FirstNotificationInTheStartingOrientationOnlyLogs) {
    takeIn(samplePhoto());
    UIDevice::currentDevice().setOrientation(UIDeviceOrientationFaceUp);
    open();
    LogCapture log;
    UIDevice::currentDevice().setOrientation(UIDeviceOrientationPortrait);
    UIDevice::currentDevice().setOrientation(UIDeviceOrientationFaceDown);
    UIDevice::currentDevice().setOrientation(UIDeviceOrientationPortrait);
    EXPECT_EQ(count(log.lines(), "initial orientations"), 1);
    EXPECT_TRUE(log.contains("interfaceOrientation=lastinterfaceOrientation ignore"));
    EXPECT_TRUE(CGAffineTransformIsIdentity(maskEditor()->scrollView()->transform()));
}

// maskEditorTipShown allows one tip per process. Setting it back to 0 lets the test open the tip
// again.
TEST_F(MaskEditor, TipShowsOncePerProcessAndGoesAfterFiveSecondsOrATap) {
    takeIn(samplePhoto());
    maskEditorTipShown = 0;
    open();
    auto tip = maskEditor()->tipView();
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->superview(), maskEditor()->view().get());
    EXPECT_EQ(tip->message(), NSLocalizedString("Popup Message", ""));
    EXPECT_FALSE(tip->message().empty());
    EXPECT_EQ(tip->bubbleColor(), UIColor::yellowColor());
    EXPECT_EQ(tip->textColor(), UIColor::blackColor());
    EXPECT_EQ(tip->pointerSize(), 0);
    EXPECT_FALSE(tip->has3DStyle());
    CGRect f = tip->frame();
    EXPECT_GE(f.origin.x, 50);
    EXPECT_LE(CGRectGetMaxX(f), maskEditor()->view()->bounds().size.width - 50);
    // Shown when the push ended, 0.2 seconds before open() returned.
    host->advance(4.7);
    EXPECT_TRUE(tip->isPresented());
    // The tip has now been up for 0.2 + 4.7 + 0.4 = 5.3 seconds, past five, so it has gone and
    // left its superview.
    host->advance(0.4);
    EXPECT_FALSE(tip->isPresented());
    EXPECT_FALSE(tip->superview());
    goBack();

    // Never again in this process.
    open();
    EXPECT_FALSE(maskEditor()->tipView());
    goBack();

    // A tap anywhere dismisses it, and paints nothing.
    maskEditorTipShown = 0;
    open();
    tip = maskEditor()->tipView();
    ASSERT_TRUE(tip && tip->isPresented());
    // The first tap only dismisses the tip and marks nothing as changed. The second tap paints.
    host->tap(onDrawing({20, 20}));
    host->advance(0.3);
    EXPECT_FALSE(tip->isPresented());
    EXPECT_FALSE(tip->superview());
    EXPECT_FALSE(maskEditor()->drawingView()->wasChanged());
    host->tap(onDrawing({20, 20}));
    EXPECT_TRUE(maskEditor()->drawingView()->wasChanged());
}

// Without a mask there is neither a drawing nor an inner view, so a drag paints nothing. Going
// back hands back null, nothing renders, and the shown image stays the same.
TEST_F(MaskEditor, WithoutAMaskNothingIsDrawnAndNilComesBack) {
    takeIn(samplePhoto());
    editor->setMaskImage(nullptr);
    UIImagePtr result = container().centerImage();
    open();
    auto m = maskEditor();
    EXPECT_FALSE(m->drawingView());
    EXPECT_FALSE(m->innerView());
    EXPECT_TRUE(m->paintTool()) << "the strip still shows";
    host->drag({100, 200}, {250, 200});
    int before = renders();
    goBack();
    settle();
    EXPECT_FALSE(editor->maskImage());
    EXPECT_EQ(renders(), before);
    EXPECT_EQ(container().centerImage(), result);
}

// The 200-wide mask is larger than the 160-wide photo. A warning is logged, and both the drawing
// and the background take the mask's 200 × 120 size.
TEST_F(MaskEditor, MaskWiderThanTheBackgroundTakesTheMaskSize) {
    takeIn(samplePhoto());
    editor->setMaskImage(solidImage(200, 120, kBlack));
    LogCapture log;
    open();
    EXPECT_TRUE(log.contains("Warning! size1!=size"));
    EXPECT_EQ(maskEditor()->drawingSize(), (CGSize{200, 120}));
    EXPECT_EQ(maskEditor()->backgroundView()->frame().size, (CGSize{200, 120}));
}

}   // namespace
