// SPDX-License-Identifier: GPL-3.0-or-later
// The brush view's baked bitmap at a large working size, pinned by hash: a
// stroke, a stroke of the other tool and width over it, a reset, strokes
// after the reset, and the mask the editor hands back with its PNG bytes.
// However the bake is made, these bytes stay.
#include "support/brush_session.h"
#include "support/pixel_hash.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

namespace {

// The bitmap's stored bytes as they are, rows without padding.
std::string bytesHash(const UIImagePtr& image) {
    if (!image || !image->CGImage()) return "none";
    const CGImage& cg = *image->CGImage();
    cv::Mat m(static_cast<int>(cg.height()), static_cast<int>(cg.width()), CV_8UC(static_cast<int>(cg.bytesPerPixel())),
              const_cast<uint8_t*>(cg.data()), cg.bytesPerRow());
    return pixelHashHex(m);
}

std::string fileHash(const std::vector<uint8_t>& bytes) {
    cv::Mat m(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<uint8_t*>(bytes.data()));
    return pixelHashHex(m);
}

struct Recorder : maskEditorDelegate {
    void assignMask(const UIImagePtr& mask, bool wasChanged) override {
        handedBack = mask;
        changed = wasChanged;
        ++calls;
    }
    UIImagePtr handedBack;
    bool changed = false;
    int calls = 0;
};

}   // namespace

TEST(BrushBake, LargeStrokesAndResetKeepTheirBytes) {
    // A 1600 x 1200 photo at 1.75 pixels a point: each bitmap is 2800 x 2100.
    BrushSession session({1600, 1200}, 1.75);
    auto editor = session.editor();
    auto recorder = std::make_shared<Recorder>();
    editor->setDelegate(recorder);
    auto drawing = editor->drawingView();
    ASSERT_FALSE(editor->resetButton()->isEnabled());

    session.stroke(60);
    UIImagePtr first = drawing->incrementalImage();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->CGImage()->width(), 2800u);
    EXPECT_EQ(first->CGImage()->height(), 2100u);
    EXPECT_EQ(first->scale(), 1.75);
    EXPECT_TRUE(drawing->wasChanged());
    EXPECT_TRUE(editor->resetButton()->isEnabled()) << "the delegate was told";
    const std::string kFirst = "6697d6cabd83d90f";
    EXPECT_EQ(bytesHash(first), kFirst) << "a red stroke at the Normal width";

    editor->pressTool(editor->clearTool().get());
    editor->pressTool(editor->sizeTool(2).get());
    session.stroke(90);
    UIImagePtr second = drawing->incrementalImage();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    const std::string kSecond = "a54d4ed33cdf3ef5";
    EXPECT_EQ(bytesHash(second), kSecond) << "a black stroke at the Big width over it";
    // A bitmap someone still holds keeps its pixels when the next stroke is baked.
    EXPECT_EQ(bytesHash(first), kFirst);

    editor->resetPressed(nullptr);
    EXPECT_FALSE(editor->resetButton()->isEnabled());
    session.frame();
    UIImagePtr reset = drawing->incrementalImage();
    const std::string kReset = "3f09fee9e49ee104";
    EXPECT_EQ(bytesHash(reset), kReset) << "the given mask at the screen's scale";
    EXPECT_EQ(bytesHash(second), kSecond);

    editor->pressTool(editor->paintTool().get());
    editor->pressTool(editor->sizeTool(0).get());
    session.stroke(40);
    UIImagePtr last = drawing->incrementalImage();
    const std::string kLast = "69ecaae57ee04407";
    EXPECT_EQ(bytesHash(last), kLast) << "a red stroke at the Small width after the reset";
    EXPECT_EQ(bytesHash(reset), kReset);

    // Held by nobody but the view, the bitmap takes the next stroke in place.
    last.reset();
    reset.reset();
    editor->pressTool(editor->sizeTool(2).get());
    session.stroke(70);
    session.stroke(30);
    const std::string kFinal = "1df879d31c8ac119";
    EXPECT_EQ(bytesHash(drawing->incrementalImage()), kFinal) << "two red strokes at the Big width";

    session.leaveEditor();
    ASSERT_EQ(recorder->calls, 1);
    EXPECT_TRUE(recorder->changed);
    EXPECT_EQ(bytesHash(recorder->handedBack), kFinal);
    auto png = UIImagePNGRepresentation(recorder->handedBack);
    ASSERT_TRUE(png);
    const std::string kPng = "908ab55c86fe6639";
    EXPECT_EQ(fileHash(*png), kPng) << "the mask saved as PNG";
}
