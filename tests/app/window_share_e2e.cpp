// SPDX-License-Identifier: GPL-3.0-or-later
// Getting a result out of the desktop window: under Xvfb, a photo larger than
// the start-up limit is opened, Settings picks "XL (2048px)" and the photo is
// rendered again at that size; Share, "Save Image…" and the desktop's save
// dialog (typed into with xdotool) write the result, and the file holds the
// rendered picture the window shows.
#include "support/test_support.h"
#include "window_photos.h"
#include "window_script.h"

#include "platform/graphics/image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The mean difference per channel between the window's picture and the image
// fitted to the panel, the image averaged over the pixels each point of the
// panel covers, as drawing it smaller does.
double meanDifference(const UIImagePtr& screen, const UIImagePtr& image, CGRect shown) {
    const CGImage &s = *screen->CGImage(), &m = *image->CGImage();
    double k = m.width() / shown.size.width;
    double diff = 0;
    int total = 0;
    for (int y = 4; y < shown.size.height - 4; y += 6)
        for (int x = 4; x < shown.size.width - 4; x += 6) {
            const uint8_t* a = s.row(static_cast<size_t>(shown.origin.y) + y) +
                               (static_cast<size_t>(shown.origin.x) + x) * s.bytesPerPixel();
            double sum[3] = {0, 0, 0};
            int n = 0;
            for (size_t my = static_cast<size_t>(y * k); my < static_cast<size_t>((y + 1) * k) && my < m.height(); ++my)
                for (size_t mx = static_cast<size_t>(x * k); mx < static_cast<size_t>((x + 1) * k) && mx < m.width();
                     ++mx) {
                    for (int c = 0; c < 3; ++c) sum[c] += m.row(my)[mx * m.bytesPerPixel() + c];
                    ++n;
                }
            if (n == 0) continue;
            for (int c = 0; c < 3; ++c) diff += std::abs(a[c] - sum[c] / n);
            total += 3;
        }
    return total ? diff / total : 255;
}

}   // namespace

TEST(WindowShare, ExportSizeThenSaveThroughTheDialog) {
    for (const char* tool : {"xvfb-run", "Xvfb", "xdotool", "import", "xauth"})
        if (!toolOnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    TempDir dir;
    ASSERT_TRUE(copyBuiltBundleWithPlainBlur(dir));
    namespace fs = std::filesystem;
    // A home with a Pictures folder and no user-dirs.dirs: the dialog opens there.
    dir.write("config/.keep", "");
    fs::create_directories(dir.file("home/Pictures"));
    UIImagePtr photo = squaresPhoto(1600, 1200);
    ASSERT_TRUE(writeImageFile(photo, dir.file("photo.png")));

    // One point a pixel. Scrolled to its end, the strip shows Settings at x 246;
    // the sheets stand on the bottom edge: "XL (2048px)" is the fourth row of
    // seven (44 points each), "Save Image…" the first of four (48 points) above Cancel.
    dir.write("run.sh", std::string("set -u\nout=$1\n") + kWindowScriptHelpers + R"sh(
HOME="$out/home" SOFTLUNE_BUNDLE="$out/bundle" XDG_CONFIG_HOME="$out/config" GSK_RENDERER=cairo GDK_BACKEND=x11 \
  SOFTLUNE_WINDOW_SCALE=1 SOFTLUNE_LOG_FRAMES=1 ")sh" SOFTLUNE_PROGRAM R"sh(" "$out/photo.png" >"$out/log" 2>&1 &
pid=$!
wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Softlune$' | head -1)
[ -n "$wid" ] || { echo "no window"; kill $pid; exit 3; }
wait_for 2 || { echo "no first render"; kill $pid; exit 4; }
# The strip follows the drags at once (no gliding after), at a finger's pace.
for i in $(seq 1 14); do
  xdotool mousemove --window "$wid" 360 560 mousedown 1
  for x in 330 290 250 210 170 130 90 50 20; do xdotool mousemove --window "$wid" $x 560; sleep 0.02; done
  xdotool mouseup 1
done
m=$(mark)
xdotool mousemove --window "$wid" 246 545 click 1
wait_animated "$m" || { echo "no settings sheet"; kill $pid; exit 5; }
xdotool mousemove --window "$wid" 187 505 click 1
# The photo comes back (3) and is rendered at the new size (4).
wait_for 4 || { echo "no render at the new size"; kill $pid; exit 5; }
import -window "$wid" "$out/result.png"
m=$(mark)
xdotool mousemove --window "$wid" 349 642 click 1
wait_animated "$m" || { echo "no share sheet"; kill $pid; exit 6; }
xdotool mousemove --window "$wid" 187 435 click 1
dialog=$(timeout 30 xdotool search --sync --onlyvisible --name '^Save Image$' | head -1)
[ -n "$dialog" ] || { echo "no save dialog"; kill $pid; exit 6; }
xdotool windowfocus --sync "$dialog"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 saved.png
xdotool key Return
wait_for_line 'Saved the image to' 60 || { echo "not saved"; kill $pid; exit 7; }
kill $pid
wait $pid
exit 0
)sh");
    ASSERT_EQ(runScriptUnderXvfb(dir, "900x900x24"), 0)
        << readWholeFile(dir.file("xvfb.log")) << readWholeFile(dir.file("log"));

    std::string log = readWholeFile(dir.file("log"));
    EXPECT_NE(log.find("Index = 3 - Title = XL (2048px)"), std::string::npos);
    EXPECT_NE(readWholeFile(dir.file("config/softlune/defaults.json")).find("SOURCELIMITATION"), std::string::npos);
    EXPECT_NE(log.find("Saved the image to " + dir.file("home/Pictures/saved.png")), std::string::npos) << log;

    UIImagePtr saved = UIImage::imageWithContentsOfFile(dir.file("home/Pictures/saved.png"));
    UIImagePtr screen = UIImage::imageWithContentsOfFile(dir.file("result.png"));
    ASSERT_TRUE(saved && screen);
    // Rendered at the new size: the whole photo, not its 816-point copy.
    EXPECT_EQ(saved->CGImage()->width(), 1600u);
    EXPECT_EQ(saved->CGImage()->height(), 1200u);
    // The panel (375 × 513) shows the result fitted: 375 × 281 from y 116.
    CGRect shown = CGRectMake(0, 116, 375, 281);
    double toResult = meanDifference(screen, saved, shown), toPhoto = meanDifference(screen, photo, shown);
    EXPECT_LT(toResult, 6) << "the file holds what the window shows";
    EXPECT_LT(toResult, toPhoto) << "the window shows the result rather than the photo";
    // And the result is the photo rendered over: a blur, not a copy.
    double changed = 0;
    const CGImage &r = *saved->CGImage(), &p = *photo->CGImage();
    for (size_t y = 0; y < r.height(); y += 3)
        for (size_t x = 0; x < r.width(); x += 3)
            changed += std::abs(r.row(y)[x * r.bytesPerPixel()] - p.row(y)[x * p.bytesPerPixel()]) > 30;
    EXPECT_GT(changed / ((r.height() / 3) * (r.width() / 3)), 0.02);
}
