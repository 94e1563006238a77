// The editor in the desktop window end to end: the program under Xvfb with a
// photo, its first render awaited in the log, a preset clicked or a mask
// stroke painted with xdotool, and the screenshots before and after the next
// render compared.
#include "support/test_support.h"

#include "platform/graphics/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool onPath(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Pixels of the two screenshots that differ clearly, inside a rectangle.
int differingPixels(const UIImagePtr& a, const UIImagePtr& b, size_t x0, size_t y0, size_t x1, size_t y1) {
    const CGImage& p = *a->CGImage();
    const CGImage& q = *b->CGImage();
    int n = 0;
    for (size_t y = y0; y < y1; ++y)
        for (size_t x = x0; x < x1; ++x) {
            const uint8_t* u = p.row(y) + x * p.bytesPerPixel();
            const uint8_t* v = q.row(y) + x * q.bytesPerPixel();
            for (int c = 0; c < 3; ++c)
                if (std::abs(u[c] - v[c]) > 24) {
                    ++n;
                    break;
                }
        }
    return n;
}

// The program under Xvfb at one point a pixel, in a folder of its own with the
// build's bundle (the test then writes its presets into it): the steps run
// once the photo has shown (1) and the first render replaced it (2), after a
// screenshot "before.png"; they may use $out, $wid, $pid and wait_for.
void runInWindow(TempDir& dir, const std::string& steps) {
    dir.write("run.sh", R"sh(set -u
out=$1
renders() { grep -c 'set centerImage' "$out/log"; }
wait_for() { for i in $(seq 1 600); do [ "$(renders)" -ge "$1" ] && return 0; sleep 0.1; done; return 1; }
SOFTLUNE_BUNDLE="$out/bundle" XDG_CONFIG_HOME="$out/config" GSK_RENDERER=cairo GDK_BACKEND=x11 SOFTLUNE_WINDOW_SCALE=1 \
  ")sh" SOFTLUNE_PROGRAM R"sh(" "$out/bundle/sample.png" >"$out/log" 2>&1 &
pid=$!
wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Softlune$' | head -1)
[ -n "$wid" ] || { echo "no window"; kill $pid; exit 3; }
wait_for 2 || { echo "no first render"; kill $pid; exit 4; }
sleep 1
import -window "$wid" "$out/before.png"
)sh" + steps + R"sh(
kill $pid
wait $pid
exit 0
)sh");
    std::string cmd = "xvfb-run -a -s '-screen 0 640x800x24' bash " + dir.file("run.sh") + " " + dir.path() +
                      " > " + dir.file("xvfb.log") + " 2>&1";
    int status = std::system(cmd.c_str());
    ASSERT_EQ(status, 0) << readFile(dir.file("xvfb.log")) << readFile(dir.file("log"));
}

// A folder with a copy of the build's bundle, when the tools are there.
struct Window : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        for (const char* tool : {"xvfb-run", "Xvfb", "xdotool", "import", "xauth"})
            if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed";
        const char* builtBundle = std::getenv("SOFTLUNE_BUNDLE");
        ASSERT_TRUE(builtBundle);
        std::filesystem::copy(builtBundle, dir.file("bundle"), std::filesystem::copy_options::recursive);
        dir.write("config/.keep", "");
    }
};

}  // namespace

TEST_F(Window, ClickedPresetRerendersThePhoto) {
    // Two presets of the test's own: the start-up "preset01" leaves the photo
    // as it is, the clicked "preset02" blurs it.
    dir.write("bundle/Presets/preset01.json", R"({"BlurType":"None"})");
    dir.write("bundle/Presets/preset02.json", R"({"BlurType":"Blur","Aberration":0})");

    // The strip starts at y 513; "Radial" (preset02) stands at x 219…289.
    runInWindow(dir, R"sh(
xdotool mousemove --window "$wid" 254 560 click 1
wait_for 3 || { echo "no render after the click"; kill $pid; exit 5; }
sleep 1
import -window "$wid" "$out/after.png"
)sh");
    if (HasFatalFailure()) return;

    std::string log = readFile(dir.file("log"));
    EXPECT_NE(log.find("Preset with identifier=preset02"), std::string::npos);
    UIImagePtr before = UIImage::imageWithContentsOfFile(dir.file("before.png"));
    UIImagePtr after = UIImage::imageWithContentsOfFile(dir.file("after.png"));
    ASSERT_TRUE(before && after);
    ASSERT_EQ(after->CGImage()->width(), 375u);
    ASSERT_EQ(after->CGImage()->height(), 667u);
    // The photo (375 × 375 in the 513-point panel) is blurred now; the toolbar is as it was.
    EXPECT_GT(differingPixels(before, after, 0, 69, 375, 444), 2000);
    EXPECT_EQ(differingPixels(before, after, 0, 623, 375, 667), 0);
}

// Rows of the two screenshots' photo whose pixels differ clearly.
std::vector<int> differingRows(const UIImagePtr& a, const UIImagePtr& b, size_t y0, size_t y1) {
    std::vector<int> rows;
    for (size_t y = y0; y < y1; ++y) rows.push_back(differingPixels(a, b, 0, y, 375, y + 1));
    return rows;
}

TEST_F(Window, PaintedMaskStrokeRerendersWhereItWent) {
    dir.write("bundle/Presets/preset01.json", R"({"BlurType":"Blur","Aberration":0})");

    // The edit-mask button stands at x 52…120 of the toolbar (y 623…667).
    // In the editor the 512-pixel photo is fitted to 375 × 375 at y 136
    // under the bar; the back button is at its left end. The tip takes the
    // first click; a middle-button drag at y 450 is a two-finger pan and
    // paints nothing; Clear (x 70…130) and Big (x 275…335) in the tool strip
    // at y 583…667; the left drag paints sharp at y 300.
    runInWindow(dir, R"sh(
xdotool mousemove --window "$wid" 86 642 click 1
sleep 1
grep -q 'prepareForSegue' "$out/log" || { echo "no mask editor"; kill $pid; exit 5; }
xdotool mousemove --window "$wid" 30 560 click 1
sleep 0.5
xdotool mousemove --window "$wid" 40 450 mousedown 2
for x in $(seq 50 10 330); do xdotool mousemove --window "$wid" $x 450; sleep 0.02; done
xdotool mouseup 2
sleep 0.3
xdotool mousemove --window "$wid" 100 620 click 1
sleep 0.2
xdotool mousemove --window "$wid" 305 620 click 1
sleep 0.2
xdotool mousemove --window "$wid" 40 300 mousedown 1
for x in $(seq 50 10 330); do xdotool mousemove --window "$wid" $x 300; sleep 0.02; done
xdotool mouseup 1
sleep 0.5
xdotool mousemove --window "$wid" 40 22 click 1
wait_for 3 || { echo "no render after going back"; kill $pid; exit 6; }
sleep 1
import -window "$wid" "$out/after.png"
)sh");
    if (HasFatalFailure()) return;

    UIImagePtr before = UIImage::imageWithContentsOfFile(dir.file("before.png"));
    UIImagePtr after = UIImage::imageWithContentsOfFile(dir.file("after.png"));
    ASSERT_TRUE(before && after);
    // The stroke at y 300 of the editor is y 233 of the result (the photo
    // stands at y 69 there); painted 60 photo pixels wide, 44 points on screen.
    std::vector<int> rows = differingRows(before, after, 69, 444);
    int inBand = 0, outside = 0, farthest = 0;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        int dy = std::abs(69 + i - 233);
        if (dy <= 22) inBand += rows[i];
        if (rows[i] > 0) farthest = std::max(farthest, dy);
        // Beyond the stroke and the feathering of its edge the result is as it was.
        if (dy > 22 + 30) outside += rows[i];
    }
    EXPECT_GT(inBand, 800) << "the stroke's area changed";
    EXPECT_EQ(outside, 0) << "farthest changed row " << farthest << " from the stroke";
    EXPECT_EQ(differingPixels(before, after, 0, 623, 375, 667), 0) << "the toolbar is as it was";
}
