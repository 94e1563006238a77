// SPDX-License-Identifier: GPL-3.0-or-later
// The mask editor's frames during a stroke, through the frame benchmark's
// harness: the renderer keeps no surface of an image that is gone.
#include "support/brush_session.h"

#include <gtest/gtest.h>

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
