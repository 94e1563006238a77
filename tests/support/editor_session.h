// SPDX-License-Identifier: GPL-3.0-or-later
// The editor screen on a headless phone at 2.25 pixels a point, with the
// build's bundle and a 512-point photo rendered once, and a one-finger drag
// along its effect strip one move a frame, each frame drawn through a frame
// buffer as the window draws it. The frame benchmark uses it.
#pragma once

#include "app/editor_progress.h"
#include "app/main_storyboard.h"
#include "app/view_controller.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/user_defaults.h"
#include "platform/testing/headless_host.h"
#include "platform/ui/renderer.h"
#include "platform/ui/storyboard.h"
#include "support/frame_difference.h"

#include <cairo.h>

#include <chrono>
#include <cmath>
#include <vector>

class EditorSession {
public:
    static constexpr CGFloat kScale = 2.25;

    // The bundle and a folder for the defaults come from the caller.
    explicit EditorSession(const std::string& defaultsFolder) : host_(CGSize{375, 667}, kScale) {
        NSUserDefaults::resetStandardUserDefaults(defaultsFolder);
        registerMainStoryboard();
        host_.showRootViewController(UIStoryboard::storyboardWithName("Main")->instantiateInitialViewController());
        host_.advance(0.5);
        editor_ = editorController;
        if (!editor_) return;
        editor_->imageWasChosen(photo());
        // Detection, the segmentation timer, the render: until the work is done.
        for (int i = 0; i < 8; ++i) {
            settle();
            host_.advance(0.31);
        }
        settle();
        frame();
    }
    ~EditorSession() {
        settle();
        editor_.reset();
        editorController.reset();
    }
    EditorSession(const EditorSession&) = delete;
    EditorSession& operator=(const EditorSession&) = delete;

    bool ready() const { return editor_ != nullptr; }
    HeadlessHost& host() { return host_; }
    const FrameBuffer& buffer() const { return buffer_; }
    FrameDifference differenceFromWholeDrawing() {
        return ::differenceFromWholeDrawing(buffer_.surface(), *host_.window(), kScale);
    }

    // Seconds of one frame: the passes, then the frame buffer brought up to date.
    double frame() {
        auto start = std::chrono::steady_clock::now();
        if (prepareFrame(*host_.window(), kScale))
            buffer_.update(*host_.window(), kScale, static_cast<int>(std::ceil(375 * kScale)),
                           static_cast<int>(std::ceil(667 * kScale)));
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // A slow one-finger drag along the effect strip under the panels, which
    // scrolls it, a frame after each move.
    std::vector<double> drag(int moves) {
        std::vector<double> seconds;
        CGPoint from{320, 560};
        host_.touchDown(1, from);
        seconds.push_back(frame());
        for (int i = 1; i <= moves; ++i) {
            host_.advance(HeadlessHost::kFrame);
            host_.window()->touchesMovedTo({{1, {from.x - 1.2 * i, from.y + 0.3 * std::sin(i * 0.1)}}});
            seconds.push_back(frame());
        }
        host_.touchUp(1, {from.x - 1.2 * moves, from.y});
        for (int i = 0; i < 60; ++i) {
            host_.advance(HeadlessHost::kFrame);
            seconds.push_back(frame());
        }
        settle();
        return seconds;
    }

private:
    void settle() {
        for (int i = 0; i < 4; ++i) {
            dispatchWaitForAllQueues();
            host_.drainMainQueue();
        }
    }
    static UIImagePtr photo() {
        constexpr size_t kSide = 512;
        std::vector<uint8_t> px(kSide * kSide * 4);
        for (size_t y = 0; y < kSide; ++y)
            for (size_t x = 0; x < kSide; ++x) {
                uint8_t* p = &px[(y * kSide + x) * 4];
                bool inside = x > 170 && x < 340 && y > 128 && y < 384;
                p[0] = inside ? 220 : static_cast<uint8_t>(100 + (x + y) % 60);
                p[1] = inside ? 40 : 125;
                p[2] = inside ? 30 : static_cast<uint8_t>(130 + (x * 3) % 50);
                p[3] = 255;
            }
        return UIImage::imageWithCGImage(CGImage::createCopy(kSide, kSide, 4, CGColorSpaceModel::RGB,
                                                             kCGImageAlphaNoneSkipLast, px.data(), kSide * 4));
    }

    HeadlessHost host_;
    std::shared_ptr<ViewController> editor_;
    FrameBuffer buffer_;
};
