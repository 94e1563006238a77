// SPDX-License-Identifier: GPL-3.0-or-later
// A fast brush stroke in the desktop window: the mask editor under Xvfb at two
// pixels a point, a 600-pixel drag at 1000 pixels a second with xdotool, and
// the painted band seen reaching the place the button was released.
#include "support/test_support.h"
#include "window_script.h"

#include "platform/graphics/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// Painted with the red brush over a grey band of the mask (half opacity over the grey photo).
bool painted(const CGImage& image, size_t x, size_t y) {
    const uint8_t* p = image.row(y) + x * image.bytesPerPixel();
    return p[0] - p[1] > 60;
}

}   // namespace

TEST(StrokeWindow, FastStrokeReachesTheReleasePoint) {
    for (const char* tool : {"xvfb-run", "Xvfb", "xdotool", "import", "convert", "xauth"})
        if (!toolOnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    const char* built = std::getenv("SOFTLUNE_BUNDLE");
    ASSERT_TRUE(built);
    TempDir dir;
    ASSERT_EQ(std::system(("cp -r '" + std::string(built) + "' " + dir.file("bundle")).c_str()), 0);
    dir.write("bundle/Presets/preset01.json", R"({"BlurType":"None"})");
    dir.write("config/.keep", "");

    // Two pixels a point. A vertical gradient gives a mask of level bands; the
    // grey one at y 760 takes the red brush (Normal: 30 photo points wide,
    // 44 pixels at the fitted zoom). The edit-mask button stands at
    // 172, 1284; the tip shows in yellow at 120, 900 and goes at a click, or
    // by itself after a few seconds, so the click may find it gone and land
    // on the photo, well below the band. Every wait is on the log or on the screen.
    dir.write("run.sh", std::string("set -u\nout=$1\n") + kWindowScriptHelpers + R"sh(
convert -size 512x512 gradient:gray40-gray70 -depth 8 -type TrueColor "$out/photo.png"
# The window's pixel at x y as "r g b".
rgb() { import -window "$wid" "$out/poll.png" &&
  convert "$out/poll.png" -crop "1x1+$1+$2" -depth 8 -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:; }
# Waits up to a minute until the pixel at x y passes an awk condition on r, g and b.
wait_pixel() {
  local end=$((SECONDS + 60))
  until rgb "$1" "$2" | awk "{ r=\$1; g=\$2; b=\$3; exit !($3) }"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.05
  done
}
SOFTLUNE_BUNDLE="$out/bundle" XDG_CONFIG_HOME="$out/config" GSK_RENDERER=cairo GDK_BACKEND=x11 SOFTLUNE_WINDOW_SCALE=2 \
  SOFTLUNE_LOG_FRAMES=1 ")sh" SOFTLUNE_PROGRAM R"sh(" "$out/photo.png" >"$out/log" 2>&1 &
pid=$!
wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Softlune$' | head -1)
[ -n "$wid" ] || { echo "no window"; kill $pid; exit 3; }
wait_for 2 || { echo "no first render"; kill $pid; exit 4; }
# The strip's screen logs the same line when it first appears.
m=$(mark)
xdotool mousemove --window "$wid" 172 1284 click 1
wait_for_line '####### viewWillAppear' 60 "$m" || { echo "no mask editor"; kill $pid; exit 5; }
yellow='r > 200 && g > 200 && b < 80'
wait_pixel 120 900 "$yellow" || { echo "no tip"; kill $pid; exit 6; }
xdotool mousemove --window "$wid" 60 1120 click 1
wait_pixel 120 900 "!($yellow)" || { echo "the tip stays"; kill $pid; exit 7; }
import -window "$wid" "$out/before.png"
# 600 pixels in steps of 4 every 4 ms, in one xdotool run.
moves=""
for x in $(seq 79 4 675); do moves="$moves mousemove --window $wid $x 760 sleep 0.004"; done
m=$(mark)
xdotool mousemove --window "$wid" 75 760 mousedown 1
t0=$(date +%s%N)
xdotool $moves mouseup 1
t1=$(date +%s%N)
echo "drag of $(( (t1 - t0) / 1000000 )) ms"
# The live stroke lags a few points behind the pointer and its cap covers the
# release point already; the tail to the release is drawn once the release is
# handled, so the frame waited for is one after that.
wait_for_line 'Mouse button released' 60 "$m" || { echo "no release"; kill $pid; exit 8; }
wait_still "$(line_of 'Mouse button released' "$m")" || { echo "no frame after the release"; kill $pid; exit 9; }
import -window "$wid" "$out/after.png"
kill $pid
wait $pid
exit 0
)sh");
    ASSERT_EQ(runScriptUnderXvfb(dir, "1000x1400x24"), 0)
        << readWholeFile(dir.file("xvfb.log")) << readWholeFile(dir.file("log"));
    std::string out = readWholeFile(dir.file("xvfb.log"));
    UIImagePtr before = UIImage::imageWithContentsOfFile(dir.file("before.png"));
    UIImagePtr after = UIImage::imageWithContentsOfFile(dir.file("after.png"));
    ASSERT_TRUE(before && after) << out;
    const CGImage& b = *before->CGImage();
    const CGImage& a = *after->CGImage();
    ASSERT_EQ(a.width(), 750u);
    constexpr size_t kRow = 760, kPress = 75, kRelease = 675;
    // The brush's half width on screen: 15 photo points at the zoom of 375 / 512, two pixels a point.
    const double radius = 15 * 375.0 / 512 * 2;
    // The photo fills the width; a box is drawn around its edge.
    constexpr size_t kLeft = 8, kRight = 742;
    for (size_t x = kLeft; x < kRight; ++x) ASSERT_FALSE(painted(b, x, kRow)) << "painted before the stroke at " << x;
    size_t first = kRight, last = 0;
    for (size_t x = kLeft; x < kRight; ++x)
        if (painted(a, x, kRow)) {
            first = std::min(first, x);
            last = x;
        }
    ASSERT_LE(first, last) << "nothing painted; " << out;
    for (size_t x = first; x <= last; ++x) ASSERT_TRUE(painted(a, x, kRow)) << "a gap at " << x;
    // The band's ends are the round caps around the press and the release.
    EXPECT_NEAR(static_cast<double>(first), kPress - radius, 5) << out;
    EXPECT_NEAR(static_cast<double>(last), kRelease + radius, 5) << out;
}
