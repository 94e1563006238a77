// SPDX-License-Identifier: GPL-3.0-or-later
// The editor screen on a headless phone at 2.25 pixels a point (unless told),
// with the build's bundle and a photo (512 points square unless told)
// rendered once; a one-finger drag along its effect strip one move a frame,
// and a render of the current preset with its frames, each frame drawn
// through a frame buffer as the window draws it. The frame benchmark uses it.
#pragma once

#include "app/editor_progress.h"
#include "app/main_storyboard.h"
#include "app/view_controller.h"
#include "engine/engine_state.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/user_defaults.h"
#include "platform/testing/headless_host.h"
#include "platform/ui/renderer.h"
#include "platform/ui/storyboard.h"
#include "support/frame_difference.h"

#include <cairo.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

class EditorSession {
public:
    static constexpr CGFloat kScale = 2.25;

    // The bundle and a folder for the defaults come from the caller; a photo
    // side other than 512 points makes a 4:3 photo of that long side, taken in
    // at the given export size (its index in the export-size sheet).
    explicit EditorSession(const std::string& defaultsFolder, size_t photoSide = 512, CGFloat scale = kScale,
                           int exportSize = -1)
        : host_(CGSize{375, 667}, scale), scale_(scale), photoSide_(photoSide) {
        NSUserDefaults::resetStandardUserDefaults(defaultsFolder);
        if (exportSize >= 0) NSUserDefaults::standardUserDefaults().setInteger(exportSize, "SOURCELIMITATION");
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

    const std::shared_ptr<ViewController>& editor() const { return editor_; }

    struct TapFrames {
        double input = 0;                   // seconds: the tap handled
        double first = 0;                   // seconds: the first frame after it
        std::vector<double> during;         // seconds of each frame while the render runs
        std::vector<size_t> duringPixels;   // pixels each of them redrew
        double shown = 0;                   // seconds: the result handed over on the main thread and its frame
        double handOver = 0;                // seconds: the hand-over alone
        size_t shownPixels = 0;
    };

    // The current preset rendered again as a tap on its thumbnail starts it,
    // with a frame at every display refresh until the result is on screen.
    TapFrames tapPreset() {
        using Clock = std::chrono::steady_clock;
        TapFrames t;
        auto start = Clock::now();
        editor_->ProcessPresetOnly();
        t.input = std::chrono::duration<double>(Clock::now() - start).count();
        t.first = frame();
        auto refresh = Clock::now();
        while (_ProcessPreviewState.load() != PROCESSPREVIEWSTATE_NONE) {
            // A frame at each display refresh, as the window's frame clock asks;
            // the hand-back waits on the main queue once the render's thread is done.
            refresh += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(refresh);
            auto turn = Clock::now();
            host_.advance(HeadlessHost::kFrame);
            host_.drainMainQueue();
            bool ended = _ProcessPreviewState.load() == PROCESSPREVIEWSTATE_NONE;
            double handed = std::chrono::duration<double>(Clock::now() - turn).count();
            double f = frame();
            if (ended) {
                t.shown = handed + f;
                t.handOver = handed;
                t.shownPixels = buffer_.lastRedrawnPixels();
            } else {
                t.during.push_back(f);
                t.duringPixels.push_back(buffer_.lastRedrawnPixels());
            }
        }
        settle();
        return t;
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
        return ::differenceFromWholeDrawing(buffer_.surface(), *host_.window(), scale_);
    }

    // Seconds of one frame: the passes, then the frame buffer brought up to date.
    double frame() {
        auto start = std::chrono::steady_clock::now();
        if (prepareFrame(*host_.window(), scale_))
            buffer_.update(*host_.window(), scale_, static_cast<int>(std::ceil(375 * scale_)),
                           static_cast<int>(std::ceil(667 * scale_)));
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
    UIImagePtr photo() const {
        const size_t w = photoSide_, h = photoSide_ == 512 ? 512 : photoSide_ * 3 / 4;
        std::vector<uint8_t> px(w * h * 4);
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x) {
                uint8_t* p = &px[(y * w + x) * 4];
                bool inside = x * 512 > 170 * w && x * 512 < 340 * w && y * 512 > 128 * h && y * 512 < 384 * h;
                p[0] = inside ? 220 : static_cast<uint8_t>(100 + (x + y) % 60);
                p[1] = inside ? 40 : 125;
                p[2] = inside ? 30 : static_cast<uint8_t>(130 + (x * 3) % 50);
                p[3] = 255;
            }
        return UIImage::imageWithCGImage(
            CGImage::createCopy(w, h, 4, CGColorSpaceModel::RGB, kCGImageAlphaNoneSkipLast, px.data(), w * 4));
    }

    HeadlessHost host_;
    CGFloat scale_;
    size_t photoSide_;
    std::shared_ptr<ViewController> editor_;
    FrameBuffer buffer_;
};
