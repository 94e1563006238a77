// SPDX-License-Identifier: GPL-3.0-or-later
// The mask editor's and the editor's frames during a drag, through the frame
// benchmark's harnesses: the renderer keeps no surface of an image that is
// gone, and a frame that redraws a part is the whole drawing byte for byte.
#include "editor_fixture.h"
#include "support/brush_session.h"
#include "support/editor_session.h"

#include "platform/graphics/context.h"
#include "platform/graphics/image_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

// Every segment of a stroke gives the drawing view a new picture; the window
// drew each of them, and its cache kept every one of their surfaces.
TEST(BrushFrames, RendererCacheHoldsOnlyLiveImages) {
    BrushSession session;
    session.stroke(8);
    size_t entries = rendererCacheEntries(), bytes = rendererCacheBytes();
    ASSERT_GT(entries, 0u);
    session.stroke(60);
    EXPECT_LE(rendererCacheEntries(), entries);
    EXPECT_LE(rendererCacheBytes(), bytes);
    // Leaving the editor lets its pictures go, and their surfaces with them.
    size_t shown = rendererCacheBytes();
    session.leaveEditor();
    EXPECT_LT(rendererCacheBytes(), shown / 4);
}

// The window keeps its last frame and redraws only what changed, and the brush
// view draws only the changed part of its picture anew: both must come out
// byte for byte as drawing everything again would.
TEST(BrushFrames, PartialRedrawsMatchTheWholeDrawing) {
    BrushSession session;
    auto drawing = session.editor()->drawingView();
    session.host().touchDown(1, session.onDrawing({60, 100}));
    session.frame();
    size_t partial = 0;
    const size_t all = 844u * 1501;
    for (int i = 1; i <= 60; ++i) {
        // Back and forth, so new segments cross the rows of older ones.
        CGPoint p = session.onDrawing({60 + 6.0 * i, 100 + 60 * std::sin(i * 0.4) + (i % 20) * 4});
        session.host().window()->touchesMovedTo({{1, p}});
        session.frame();
        if (session.buffer().lastRedrawnPixels() < all / 10) ++partial;
        auto d = session.differenceFromWholeDrawing();
        ASSERT_EQ(d.most, 0) << d.pixels << " pixels differ after move " << i;
    }
    EXPECT_GT(partial, 15u) << "frames that redrew a tenth or less";
    // The brush view's picture, built segment by segment, against its drawRect into a new context.
    UIImagePtr built = drawing->layer().contents();
    UIGraphicsBeginImageContextWithOptions(drawing->bounds().size, false, BrushSession::kScale);
    drawing->drawRect(drawing->bounds());
    UIImagePtr whole = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    ASSERT_TRUE(built && whole);
    const CGImage &a = *built->CGImage(), &b = *whole->CGImage();
    ASSERT_EQ(a.bytesPerRow() * a.height(), b.bytesPerRow() * b.height());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.bytesPerRow() * a.height()), 0);
    // Asked to draw it all again, it finds nothing new: the window redraws nothing.
    drawing->setNeedsDisplay();
    session.frame();
    EXPECT_EQ(drawing->layer().contents(), built);
    EXPECT_EQ(session.buffer().lastRedrawnPixels(), 0u);
    // The lift bakes the stroke: only its tail is new on screen.
    session.host().touchUp(1, session.onDrawing({440, 100}));
    session.frame();
    EXPECT_LT(session.buffer().lastRedrawnPixels(), all / 4);
    EXPECT_EQ(session.differenceFromWholeDrawing().most, 0) << "after the lift";
    // A second stroke draws over the baked bitmap, where only the rows it crosses are drawn anew.
    session.host().touchDown(1, session.onDrawing({80, 300}));
    session.frame();
    for (int i = 1; i <= 40; ++i) {
        CGPoint p = session.onDrawing({80 + 8.0 * i, 300 - 70 * std::sin(i * 0.3) + (i % 15) * 5});
        session.host().window()->touchesMovedTo({{1, p}});
        session.frame();
        auto d = session.differenceFromWholeDrawing();
        ASSERT_EQ(d.most, 0) << d.pixels << " pixels differ after move " << i << " of the second stroke, by up to "
                             << int(d.most);
    }
    session.host().touchUp(1, session.onDrawing({420, 250}));
    session.frame();
    EXPECT_EQ(session.differenceFromWholeDrawing().most, 0) << "after the second lift";
}

// The owner's mask is laid into the brush view's kept bitmap when the editor
// opens, so the first stroke is drawn row by row as the later ones are; what
// the view shows is still the mask drawn scaled, and it hands the mask back
// as it was given while nothing is painted.
TEST(BrushFrames, OpenedMaskShowsAsDrawnScaledAndDrawsAlikeInRows) {
    const CGFloat scale = 1.75;
    BrushSession session({800, 600}, scale);
    auto drawing = session.editor()->drawingView();
    UIImagePtr mask = drawing->incrementalImage();
    ASSERT_TRUE(mask && mask->CGImage());
    ASSERT_NE(mask->scale(), scale);
    EXPECT_TRUE(drawing->drawsAlikeInRows(scale));
    UIGraphicsBeginImageContextWithOptions(drawing->bounds().size, false, scale);
    drawImageInRect(UIGraphicsGetCurrentContext(), mask, drawing->bounds());
    UIImagePtr scaled = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    UIImagePtr shown = drawing->layer().contents();
    ASSERT_TRUE(shown && scaled);
    const CGImage &a = *shown->CGImage(), &b = *scaled->CGImage();
    ASSERT_EQ(a.width(), b.width());
    ASSERT_EQ(a.bytesPerRow() * a.height(), b.bytesPerRow() * b.height());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.bytesPerRow() * a.height()), 0);
    EXPECT_EQ(session.differenceFromWholeDrawing().most, 0);
    EXPECT_EQ(drawing->incrementalImage(), mask);
    EXPECT_FALSE(drawing->wasChanged());
}

// The editor screen through the same frame buffer, while its effect strip scrolls under a finger.
TEST(EditorFrames, ScrolledStripMatchesTheWholeDrawing) {
    MaskingStateScope state;
    TempDir defaults;
    EditorFixture::resetProcessState();
    {
        EditorSession session(defaults.path());
        ASSERT_TRUE(session.ready());
        session.host().touchDown(1, {320, 560});
        session.frame();
        size_t partial = 0;
        for (int i = 1; i <= 30; ++i) {
            session.host().advance(HeadlessHost::kFrame);
            session.host().window()->touchesMovedTo({{1, {320 - 2.3 * i, 560}}});
            session.frame();
            auto d = session.differenceFromWholeDrawing();
            ASSERT_EQ(d.most, 0) << d.pixels << " pixels differ after move " << i;
            size_t redrawn = session.buffer().lastRedrawnPixels();
            partial += redrawn > 0 && redrawn < 844u * 1501 / 2;
        }
        EXPECT_GT(partial, 20u) << "frames that redrew the strip alone";
        session.host().touchUp(1, {250, 560});
        for (int i = 0; i < 30; ++i) {
            session.host().advance(HeadlessHost::kFrame);
            session.frame();
        }
        EXPECT_EQ(session.differenceFromWholeDrawing().most, 0) << "after the strip settled";
    }
    NSUserDefaults::resetStandardUserDefaults();
    EditorFixture::resetProcessState();
}
