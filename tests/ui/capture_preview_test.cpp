// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/dispatch.h"
#include "platform/media/virtual_camera.h"
#include "platform/ui/capture_video_preview_layer.h"
#include "support/test_support.h"

#include <thread>

// Frames of a running session reach the view's layer through the main queue.
TEST(CapturePreview, FramesBecomeTheViewsContentsOnTheMainQueue) {
    REQUIRE_TEST_DATA("samples/chelsea.png");   // 451 × 300
    MainRunLoop::shared().reset();
    auto view = std::make_shared<UIView>(CGRectMake(0, 0, 200, 100));
    auto layer = std::make_shared<AVCaptureVideoPreviewLayer>(view.get());
    auto session = AVCaptureSession::create();
    layer->setSession(session);
    ASSERT_TRUE(layer->connection());
    auto device = makeVirtualCameraDevices(testDataPath("samples/chelsea.png"))[0];
    session->addInput(AVCaptureDeviceInput::deviceInputWithDevice(device, nullptr));
    session->startRunning();
    ASSERT_TRUE(session->isRunning());
    for (int i = 0; i < 500 && !view->layer().contents(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        MainRunLoop::shared().drain();
    }
    ASSERT_TRUE(view->layer().contents());
    EXPECT_EQ(view->layer().contents()->size().width, 451);

    // Aspect fit: the picture is 150.3 points wide in the middle of the view.
    struct Case { CGPoint p; CGFloat u, v; };
    const Case kCases[] = {{{100, 50}, 0.5, 0.5}, {{0, 0}, 0, 0}, {{200, 100}, 1, 1}, {{100, 25}, 0.5, 0.25}};
    for (const Case& c : kCases) {
        CGPoint d = layer->captureDevicePointOfInterestForPoint(c.p);
        EXPECT_NEAR(d.x, c.u, 1e-9);
        EXPECT_NEAR(d.y, c.v, 1e-9);
    }
    session->stopRunning();
    layer->setSession(nullptr);
    EXPECT_FALSE(layer->connection());
    MainRunLoop::shared().reset();
}
