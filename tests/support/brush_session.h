// SPDX-License-Identifier: GPL-3.0-or-later
// The mask editor on a headless phone (2.25 pixels a point unless told), over
// a photo (512 points square unless told) as the editor hands it over, and a brush stroke painted through its
// view tree one move a frame, each frame laid out, drawn and composited the way
// the window draws it. The frame benchmark and the renderer's cache test share it.
#pragma once

#include "app/mask_editor_scene.h"
#include "app/mask_editor_view_controller.h"
#include "platform/graphics/context.h"
#include "platform/testing/headless_host.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/renderer.h"
#include "platform/ui/storyboard.h"
#include "support/frame_difference.h"

#include <cairo.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <unistd.h>
#include <vector>

class BrushSession {
public:
    static constexpr CGFloat kScale = 2.25;
    static constexpr size_t kPhotoSide = 512;

    explicit BrushSession(CGSize photo = {kPhotoSide, kPhotoSide}, CGFloat scale = kScale)
        : host_(CGSize{375, 667}, scale),
          scale_(scale),
          photoWidth_(static_cast<size_t>(photo.width)),
          photoHeight_(static_cast<size_t>(photo.height)) {
        maskEditorTipShown = 1;
        registerMaskEditorScene();
        nav_ = std::make_shared<UINavigationController>(std::make_shared<UIViewController>());
        host_.showRootViewController(nav_);
        host_.advance(0.5);
        editor_ = std::dynamic_pointer_cast<MaskEditorViewController>(
            UIStoryboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier("MaskEditor"));
        editor_->SetImages(maskImage(), greyPhoto());
        nav_->pushViewController(editor_, true);
        host_.advance(0.5);
        int w = static_cast<int>(std::ceil(375 * scale)), h = static_cast<int>(std::ceil(667 * scale));
        target_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        frame();
    }
    ~BrushSession() { cairo_surface_destroy(target_); }
    BrushSession(const BrushSession&) = delete;
    BrushSession& operator=(const BrushSession&) = delete;

    const std::shared_ptr<MaskEditorViewController>& editor() const { return editor_; }
    HeadlessHost& host() { return host_; }
    CGFloat scale() const { return scale_; }
    CGSize photoSize() const { return {static_cast<double>(photoWidth_), static_cast<double>(photoHeight_)}; }

    // Back to the screen before the editor, which goes with its pictures; a frame follows.
    void leaveEditor() {
        nav_->popViewControllerAnimated(false);
        editor_.reset();
        host_.advance(0.5);
        frame();
    }

    // A point of the photo, in the window.
    CGPoint onDrawing(CGPoint p) const { return editor_->drawingView()->pointToWindow(p); }

    struct FrameTime {
        double input = 0;                    // seconds: the touch or press delivered (a lift bakes there)
        double prepare = 0, composite = 0;   // seconds: layout and drawRect, then drawing the tree
        size_t redrawn = 0;                  // pixels the frame buffer drew again
        double total() const { return prepare + composite; }
    };

    // One frame as the window's host makes it: the layout and display passes
    // when something asked for them, the frame buffer brought up to date at
    // the screen's scale, and its picture put on the window's surface.
    FrameTime frame() {
        using Clock = std::chrono::steady_clock;
        FrameTime t;
        auto start = Clock::now();
        if (!prepareFrame(*host_.window(), scale_)) return t;
        auto prepared = Clock::now();
        buffer_.update(*host_.window(), scale_, cairo_image_surface_get_width(target_),
                       cairo_image_surface_get_height(target_));
        cairo_t* cr = cairo_create(target_);
        cairo_set_source_surface(cr, buffer_.surface(), 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(target_);
        t.redrawn = buffer_.lastRedrawnPixels();
        t.prepare = std::chrono::duration<double>(prepared - start).count();
        t.composite = std::chrono::duration<double>(Clock::now() - prepared).count();
        return t;
    }

    const FrameBuffer& buffer() const { return buffer_; }

    FrameDifference differenceFromWholeDrawing() {
        return ::differenceFromWholeDrawing(target_, *host_.window(), scale_);
    }

    // A stroke of the given number of moves across the photo in a zigzag, one
    // frame after each move and one after the lift; the seconds of each frame.
    std::vector<FrameTime> stroke(int moves) {
        std::vector<FrameTime> seconds;
        auto at = [&](int i) {
            double t = static_cast<double>(i) / moves;
            double w = static_cast<double>(photoWidth_), h = static_cast<double>(photoHeight_);
            double x = w * (40 + 430 * t) / 512;
            double y = h * (256 + 150 * std::sin(t * 12)) / 512;
            return onDrawing({x, y});
        };
        auto timed = [&](auto&& deliver) {
            auto start = std::chrono::steady_clock::now();
            deliver();
            double input = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            FrameTime t = frame();
            t.input = input;
            seconds.push_back(t);
        };
        timed([&] { host_.touchDown(1, at(0)); });
        for (int i = 1; i <= moves; ++i) {
            // As the window delivers a move: the passes wait for the frame.
            timed([&] { host_.window()->touchesMovedTo({{1, at(i)}}); });
        }
        timed([&] { host_.touchUp(1, at(moves)); });
        return seconds;
    }

    // Something done on the main thread (a press of Reset or of a tool) and the frame after it.
    template <typename Action>
    FrameTime timedAction(Action&& action) {
        auto start = std::chrono::steady_clock::now();
        action();
        double input = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        FrameTime t = frame();
        t.input = input;
        return t;
    }

    // The process's resident size in bytes.
    static size_t residentBytes() {
        std::ifstream statm("/proc/self/statm");
        size_t pages = 0, resident = 0;
        statm >> pages >> resident;
        return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
    }

private:
    // The editor's mask: grey, white where the subject is.
    UIImagePtr maskImage() const {
        const size_t w = photoWidth_, h = photoHeight_;
        std::vector<uint8_t> px(w * h);
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x) {
                double dx = (x - w / 2.0) / (w * 150.0 / 512), dy = (y - h / 2.0) / (h * 200.0 / 512);
                px[y * w + x] = dx * dx + dy * dy < 1 ? 255 : 0;
            }
        return UIImage::imageWithCGImage(
            CGImage::createCopy(w, h, 1, CGColorSpaceModel::Monochrome, kCGImageAlphaNone, px.data(), w));
    }
    // The grey photo under it.
    UIImagePtr greyPhoto() const {
        const size_t w = photoWidth_, h = photoHeight_;
        std::vector<uint8_t> px(w * h * 4);
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x) {
                uint8_t v = static_cast<uint8_t>((x * 7 + y * 3 + ((x / 9 + y / 13) % 2) * 60) % 256);
                uint8_t* p = &px[(y * w + x) * 4];
                p[0] = p[1] = p[2] = v;
                p[3] = 255;
            }
        return UIImage::imageWithCGImage(
            CGImage::createCopy(w, h, 4, CGColorSpaceModel::RGB, kCGImageAlphaNoneSkipLast, px.data(), w * 4));
    }

    HeadlessHost host_;
    CGFloat scale_;
    size_t photoWidth_, photoHeight_;
    std::shared_ptr<UINavigationController> nav_;
    std::shared_ptr<MaskEditorViewController> editor_;
    FrameBuffer buffer_;
    cairo_surface_t* target_ = nullptr;
};
