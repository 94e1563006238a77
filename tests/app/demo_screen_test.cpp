#include "app/demo_controller.h"
#include "platform/host/headless_host.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <array>

namespace {

std::array<int, 3> pixel(const UIImagePtr& image, double xPoints, double yPoints) {
    const CGImage& img = *image->CGImage();
    size_t x = static_cast<size_t>(xPoints * image->scale()), y = static_cast<size_t>(yPoints * image->scale());
    const uint8_t* p = img.row(y) + x * img.bytesPerPixel();
    return {p[0], p[1], p[2]};
}

bool isGrey(std::array<int, 3> p, int level) {
    for (int c : p)
        if (std::abs(c - level) > 3) return false;
    return true;
}

}  // namespace

// The demonstration screen drawn to a PNG: the photo, the strip, a check mark
// under the tapped thumbnail, and the strip folding when the folder is tapped.
TEST(DemoScreen, ScreenshotShowsThePhotoAndTheCheckedThumbnail) {
    HeadlessHost host;   // 375 × 667 points at scale 2
    UIImagePtr photo = UIImage::imageNamed("sample");
    ASSERT_TRUE(photo) << "the bundle's sample photo";
    auto screen = std::make_shared<DemoViewController>(photo);
    host.showRootViewController(screen);

    const double stripTop = 667 - DemoViewController::kStripHeight;
    const double flagX = 79 + DemoViewController::kThumbWidth * 1.5, faceX = 79 + DemoViewController::kThumbWidth * 0.5;
    const double barY = stripTop + 106 - 5 + 1.5;
    host.tap({flagX, stripTop + 40});
    EXPECT_TRUE(screen->thumbnails()[1]->isChecked());

    TempDir dir;
    ASSERT_TRUE(host.writeScreenshot(dir.file("demo.png")));
    UIImagePtr shot = UIImage::imageWithContentsOfFile(dir.file("demo.png"));
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->CGImage()->width(), 750u);
    ASSERT_EQ(shot->CGImage()->height(), 1334u);
    shot = UIImage::imageWithCGImage(shot->CGImage(), 2.0);

    // The photo fills the panel's width, centred; white above and below it.
    EXPECT_FALSE(isGrey(pixel(shot, 187, 278), 255));
    EXPECT_TRUE(isGrey(pixel(shot, 187, 40), 255));
    // The bar under "Flag", none under "Face"; the strip's own grey beyond the panel.
    EXPECT_TRUE(isGrey(pixel(shot, flagX, barY), 128));
    EXPECT_TRUE(isGrey(pixel(shot, faceX, barY), 237));
    EXPECT_TRUE(isGrey(pixel(shot, 370, stripTop + 40), 237));

    // The folder folds the panel away; its thumbnails leave the strip.
    host.tap({40, stripTop + 40});
    host.advance(0.5);
    EXPECT_EQ(screen->panel()->state(), 0);
    UIImagePtr folded = host.render();
    EXPECT_TRUE(isGrey(pixel(folded, faceX, stripTop + 30), 237));
    EXPECT_EQ(screen->folder()->imageFileName(), "folder_closed");
}

TEST(DemoScreen, DoubleTapTogglesBetweenFitAndNaturalSize) {
    HeadlessHost host;
    auto screen = std::make_shared<DemoViewController>(UIImage::imageNamed("sample"));
    host.showRootViewController(screen);
    UIScrollView& scroll = *screen->photoPanel()->scrollView();
    double fit = scroll.minimumZoomScale();
    EXPECT_NEAR(fit, 375.0 / 512, 1e-9);
    host.doubleTap({187, 278});
    EXPECT_EQ(scroll.zoomScale(), 1.0);
    host.advance(0.6);
    host.doubleTap({187, 278});
    EXPECT_EQ(scroll.zoomScale(), fit);
}
