// SPDX-License-Identifier: GPL-3.0-or-later
// The editor in the desktop window end to end: the program under Xvfb with a
// photo, its first render awaited in the log, a preset clicked or a mask
// stroke painted with xdotool, and the screenshots before and after the next
// render compared; Escape in the mask editor, Ctrl+wheel zoom, a larger
// window, and the window closed in the middle of the work.
#include "support/test_support.h"
#include "window_script.h"

#include "platform/graphics/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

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

bool toolsMissing(std::string& missing) {
    for (const char* tool : {"xvfb-run", "Xvfb", "xdotool", "import", "convert", "xauth"})
        if (!toolOnPath(tool)) {
            missing = tool;
            return true;
        }
    return false;
}

// The build's bundle copied into the test's folder, with startPreset (when
// given) as its start-up preset, and a config folder of the run's own; false
// without a built bundle.
bool copyBuiltBundle(const TempDir& dir, const char* startPreset = nullptr) {
    const char* built = std::getenv("SOFTLUNE_BUNDLE");
    if (!built) return false;
    std::filesystem::copy(built, dir.file("bundle"), std::filesystem::copy_options::recursive);
    if (startPreset) dir.write("bundle/Presets/preset01.json", startPreset);
    dir.write("config/.keep", "");
    return true;
}

// The shell lines every run shares: the waits of window_script.h, the program
// started on the bundle and photo given with its frames logged, and its window
// found. launcher goes before the program, e.g. "taskset -c 0" to hold it to
// one core; with holdRenders every render waits at its first plane for
// "$out/release", which the script never writes.
std::string runPrelude(const std::string& photo, const std::string& launcher = "", bool holdRenders = false) {
    return std::string("set -u\nout=$1\n") + kWindowScriptHelpers +
           (holdRenders ? "export SOFTLUNE_HOLD_RENDERS=\"$out/release\"\n" : "") + R"sh(
SOFTLUNE_BUNDLE="$out/bundle" XDG_CONFIG_HOME="$out/config" GSK_RENDERER=cairo GDK_BACKEND=x11 SOFTLUNE_WINDOW_SCALE=1 \
  SOFTLUNE_LOG_FRAMES=1 )sh" +
           launcher + R"sh( ")sh" SOFTLUNE_PROGRAM R"sh(" )sh" + photo + R"sh( >"$out/log" 2>&1 &
pid=$!
wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Softlune$' | head -1)
[ -n "$wid" ] || { echo "no window"; kill $pid; exit 3; }
)sh";
}

// The window's close button, as a window manager sends it.
std::string closeAndWait() {
    return R"sh(")sh" CLOSE_WINDOW_PROGRAM R"sh(" "$wid"
wait $pid
echo "exit status $?"
)sh";
}

}   // namespace

TEST(Window, ClickedPresetRerendersThePhoto) {
    std::string missing;
    if (toolsMissing(missing)) GTEST_SKIP() << missing << " is not installed";
    TempDir dir;
    // The build's bundle with two presets of the test's own: the start-up
    // "preset01" leaves the photo as it is, the clicked "preset02" blurs it.
    ASSERT_TRUE(copyBuiltBundle(dir, R"({"BlurType":"None"})"));
    dir.write("bundle/Presets/preset02.json", R"({"BlurType":"Blur","Aberration":0})");

    // One point a pixel. The strip starts at y 513; "Radial" (preset02) stands at x 219…289.
    dir.write("run.sh", runPrelude("\"$out/bundle/sample.png\"") + R"sh(
# The photo shows (1), then the first render replaces it (2).
wait_for 2 || { echo "no first render"; kill $pid; exit 4; }
import -window "$wid" "$out/before.png"
xdotool mousemove --window "$wid" 254 560 click 1
wait_for 3 || { echo "no render after the click"; kill $pid; exit 5; }
import -window "$wid" "$out/after.png"
kill $pid
wait $pid
exit 0
)sh");
    int status = runScriptUnderXvfb(dir, "640x800x24");
    ASSERT_EQ(status, 0) << readWholeFile(dir.file("xvfb.log")) << readWholeFile(dir.file("log"));

    std::string log = readWholeFile(dir.file("log"));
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

TEST(Window, CtrlWheelZoomsAndALargerWindowScalesTheInterface) {
    std::string missing;
    if (toolsMissing(missing)) GTEST_SKIP() << missing << " is not installed";
    TempDir dir;
    ASSERT_TRUE(copyBuiltBundle(dir, R"({"BlurType":"None"})"));
    // Twice the phone's size: the interface fills it at two pixels a point. Then
    // five wheel notches up with Ctrl over the photo, which stands at y 69…444.
    dir.write("run.sh", runPrelude("\"$out/bundle/sample.png\"") + R"sh(
wait_for 2 || { echo "no first render"; kill $pid; exit 4; }
import -window "$wid" "$out/fitted.png"
m=$(mark)
xdotool windowsize "$wid" 750 1334
wait_for_line 'Frame drawn at 750x1334, 0 animations' 60 "$m" || { echo "not drawn larger"; kill $pid; exit 5; }
import -window "$wid" "$out/large.png"
convert "$out/large.png" -resize 375x667 "$out/large-reduced.png"
xdotool mousemove --window "$wid" 374 512
m=$(mark)
xdotool keydown ctrl
xdotool click --repeat 5 --delay 50 4
xdotool keyup ctrl
wait_for_line 'Wheel pinch ended' 60 "$m" || { echo "no pinch"; kill $pid; exit 6; }
wait_for_line 'Frame drawn' 60 "$(line_of 'Wheel pinch ended' "$m")" || { echo "no zoom drawn"; kill $pid; exit 7; }
import -window "$wid" "$out/zoomed.png"
)sh" + closeAndWait());
    ASSERT_EQ(runScriptUnderXvfb(dir, "1000x1400x24"), 0)
        << readWholeFile(dir.file("xvfb.log")) << readWholeFile(dir.file("log"));
    std::string out = readWholeFile(dir.file("xvfb.log"));
    EXPECT_NE(out.find("exit status 0"), std::string::npos) << out << readWholeFile(dir.file("log"));

    UIImagePtr fitted = UIImage::imageWithContentsOfFile(dir.file("fitted.png"));
    UIImagePtr large = UIImage::imageWithContentsOfFile(dir.file("large.png"));
    UIImagePtr reduced = UIImage::imageWithContentsOfFile(dir.file("large-reduced.png"));
    UIImagePtr zoomed = UIImage::imageWithContentsOfFile(dir.file("zoomed.png"));
    ASSERT_TRUE(fitted && large && reduced && zoomed);
    ASSERT_EQ(large->CGImage()->width(), 750u);
    ASSERT_EQ(large->CGImage()->height(), 1334u);
    // The whole interface at twice the size, not the phone's corner with black around it.
    EXPECT_LT(differingPixels(fitted, reduced, 0, 0, 375, 667), 375 * 667 / 50);
    // The photo is zoomed in; the toolbar (y 623…667 points) stays as it was.
    EXPECT_GT(differingPixels(large, zoomed, 0, 138, 750, 888), 20000);
    EXPECT_EQ(differingPixels(large, zoomed, 0, 1250, 750, 1334), 0);
}

TEST(Window, ClosedDuringMaskingOrARenderEndsWithStatusZero) {
    std::string missing;
    if (toolsMissing(missing)) GTEST_SKIP() << missing << " is not installed";
    struct Case {
        const char* name;
        const char* closeAfter;   // the log line after which the window is closed
    };
    // Detection has run when the model is found missing, and the 0.3-second
    // segmentation timer waits; the render is held at its first plane. Every
    // render is held, so one the masking case starts before the close comes
    // hands nothing back either.
    const Case kCases[] = {{"masking", "cant load dnn model!!!"}, {"render", "Render held until"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_TRUE(copyBuiltBundle(dir));
        namespace fs = std::filesystem;
        fs::copy_file(dir.file("bundle/Presets/preset_turb13.json"), dir.file("bundle/Presets/preset01.json"),
                      fs::copy_options::overwrite_existing);
        dir.write("config/softlune/defaults.json", R"({"LaunchCount": 10, "SOURCELIMITATION": 5})");
        dir.write("run.sh", R"sh(convert "$1/bundle/sample.jpg" -resize 3584x "$1/large.png"
)sh" + runPrelude("\"$out/large.png\"", "taskset -c 0", true) +
                                "wait_for_line '" + c.closeAfter +
                                R"sh(' 120 || { echo "never reached"; kill $pid; exit 4; }
)sh" + closeAndWait());
        ASSERT_EQ(runScriptUnderXvfb(dir, "640x800x24"), 0)
            << readWholeFile(dir.file("xvfb.log")) << readWholeFile(dir.file("log"));
        std::string out = readWholeFile(dir.file("xvfb.log"));
        std::string log = readWholeFile(dir.file("log"));
        EXPECT_NE(out.find("exit status 0"), std::string::npos) << out << log;
        EXPECT_EQ(log.find("CRITICAL"), std::string::npos) << log;
        // Only the photo was shown: the stopped work handed nothing back.
        EXPECT_EQ(log.find("set centerImage"), log.rfind("set centerImage")) << log;
    }
}

// Rows of the two screenshots' photo whose pixels differ clearly.
std::vector<int> differingRows(const UIImagePtr& a, const UIImagePtr& b, size_t y0, size_t y1) {
    std::vector<int> rows;
    for (size_t y = y0; y < y1; ++y) rows.push_back(differingPixels(a, b, 0, y, 375, y + 1));
    return rows;
}

TEST(Window, PaintedMaskStrokeRerendersWhereItWent) {
    std::string missing;
    if (toolsMissing(missing)) GTEST_SKIP() << missing << " is not installed";
    TempDir dir;
    ASSERT_TRUE(copyBuiltBundle(dir, R"({"BlurType":"Blur","Aberration":0})"));

    // The edit-mask button stands at x 52…120 of the toolbar (y 623…667).
    // In the editor the 512-pixel photo is fitted to 375 × 375 at y 136
    // under the bar; the back button is at its left end. The tip takes the
    // first click; a middle-button drag at y 450 is a two-finger pan and
    // paints nothing; Clear (x 70…130) and Big (x 275…335) in the tool strip
    // at y 583…667; the left drag paints sharp at y 300.
    dir.write("run.sh", runPrelude("\"$out/bundle/sample.png\"") + R"sh(
wait_for 2 || { echo "no first render"; kill $pid; exit 4; }
import -window "$wid" "$out/before.png"
m=$(mark)
xdotool mousemove --window "$wid" 86 642 click 1
wait_for_line 'prepareForSegue' 60 "$m" || { echo "no mask editor"; kill $pid; exit 5; }
wait_animated "$(line_of 'prepareForSegue' "$m")" || { echo "the mask editor never stood still"; kill $pid; exit 5; }
m=$(mark)
xdotool mousemove --window "$wid" 30 560 click 1
wait_animated "$m" || { echo "the tip did not go"; kill $pid; exit 5; }
# The drags move at a finger's pace, so their moves reach the view one by one.
xdotool mousemove --window "$wid" 40 450 mousedown 2
for x in $(seq 50 10 330); do xdotool mousemove --window "$wid" $x 450; sleep 0.02; done
xdotool mouseup 2
xdotool mousemove --window "$wid" 100 620 click 1
xdotool mousemove --window "$wid" 305 620 click 1
xdotool mousemove --window "$wid" 40 300 mousedown 1
for x in $(seq 50 10 330); do xdotool mousemove --window "$wid" $x 300; sleep 0.02; done
xdotool mouseup 1
xdotool mousemove --window "$wid" 40 22 click 1
wait_for 3 || { echo "no render after going back"; kill $pid; exit 6; }
import -window "$wid" "$out/after.png"
kill $pid
wait $pid
exit 0
)sh");
    ASSERT_EQ(runScriptUnderXvfb(dir, "640x800x24"), 0)
        << readWholeFile(dir.file("xvfb.log")) << readWholeFile(dir.file("log"));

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

TEST(Window, EscapeInTheMaskEditorGoesBackAsTheBackButtonDoes) {
    std::string missing;
    if (toolsMissing(missing)) GTEST_SKIP() << missing << " is not installed";
    TempDir dir;
    ASSERT_TRUE(copyBuiltBundle(dir, R"({"BlurType":"Blur","Aberration":0})"));

    // The places of PaintedMaskStrokeRerendersWhereItWent. The editor is
    // opened twice: left alone (its tip still up), then painted sharp with
    // Clear and Big at y 300; each time Escape closes it.
    dir.write("run.sh", runPrelude("\"$out/bundle/sample.png\"") + R"sh(
open_editor() {
  local m
  m=$(mark)
  xdotool mousemove --window "$wid" 86 642 click 1
  wait_for_line 'prepareForSegue' 60 "$m" || return 1
  wait_animated "$(line_of 'prepareForSegue' "$m")"
}
escape() {
  local m
  m=$(mark)
  xdotool key --window "$wid" Escape
  wait_for_line 'Escape pressed: closed the topmost screen' 60 "$m" || return 1
  wait_animated "$m"
}
wait_for 2 || { echo "no first render"; kill $pid; exit 4; }
import -window "$wid" "$out/before.png"
grep -c 'ProcessPreset>>>' "$out/log" > "$out/renders-before"
open_editor || { echo "no mask editor"; kill $pid; exit 5; }
escape || { echo "Escape did not close the untouched editor"; kill $pid; exit 6; }
import -window "$wid" "$out/untouched.png"
open_editor || { echo "no mask editor the second time"; kill $pid; exit 7; }
xdotool mousemove --window "$wid" 100 620 click 1
xdotool mousemove --window "$wid" 305 620 click 1
xdotool mousemove --window "$wid" 40 300 mousedown 1
for x in $(seq 50 10 330); do xdotool mousemove --window "$wid" $x 300; sleep 0.02; done
xdotool mouseup 1
escape || { echo "Escape did not close the painted editor"; kill $pid; exit 8; }
wait_for 3 || { echo "no render after Escape"; kill $pid; exit 9; }
import -window "$wid" "$out/painted.png"
grep -c 'ProcessPreset>>>' "$out/log" > "$out/renders-after"
)sh" + closeAndWait());
    ASSERT_EQ(runScriptUnderXvfb(dir, "640x800x24"), 0)
        << readWholeFile(dir.file("xvfb.log")) << readWholeFile(dir.file("log"));
    std::string out = readWholeFile(dir.file("xvfb.log")), log = readWholeFile(dir.file("log"));
    EXPECT_NE(out.find("exit status 0"), std::string::npos) << out << log;

    // Left alone, the editor rendered nothing: the result is as it was, and
    // the painted one started the only render after the first.
    const int before = std::stoi(readWholeFile(dir.file("renders-before")));
    EXPECT_EQ(std::stoi(readWholeFile(dir.file("renders-after"))), before + 1) << log;
    UIImagePtr first = UIImage::imageWithContentsOfFile(dir.file("before.png"));
    UIImagePtr untouched = UIImage::imageWithContentsOfFile(dir.file("untouched.png"));
    UIImagePtr painted = UIImage::imageWithContentsOfFile(dir.file("painted.png"));
    ASSERT_TRUE(first && untouched && painted);
    EXPECT_EQ(differingPixels(first, untouched, 0, 0, 375, 667), 0);
    // The stroke at y 300 of the editor is y 233 of the result, 44 points wide.
    EXPECT_GT(differingPixels(first, painted, 0, 233 - 22, 375, 233 + 22), 800) << "the painted mask rendered";
}
