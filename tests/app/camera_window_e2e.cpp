// SPDX-License-Identifier: GPL-3.0-or-later
// The camera screen in the desktop window: softlune --camera under Xvfb with
// the virtual camera playing the portrait fixture. The simulated device is
// turned upside down with Ctrl+R twice, the photo button clicked with
// xdotool, and the editor's render of the photo and its matte looked at: the
// subject stays as the photo is, the background is blurred; the camera, a
// still photo, maps no videoio. An unreadable camera file gives the failure
// alert and a log line naming the file.
#include "support/crafted_heic.h"
#include "support/test_support.h"
#include "window_script.h"

#include "platform/graphics/image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

const char* kHeic = "fixtures/portrait/astronaut-matte.heic";
const char* kMattePng = "fixtures/portrait/astronaut-matte.png";

bool cameraToolsMissing(std::string& which) {
    for (const char* tool : {"xvfb-run", "Xvfb", "xdotool", "import", "identify", "xauth", "cmp"})
        if (!toolOnPath(tool)) {
            which = tool;
            return true;
        }
    return false;
}

// Shell helpers: waiting on log lines and on a window that has stopped changing.
const char* kHelpers = R"sh(set -u
out=$1
count() { grep -c "$1" "$out/log"; }
# wait_for TEXT [N]: until the log holds TEXT N times (1), a minute at most.
wait_for() { for i in $(seq 1 600); do [ "$(count "$1")" -ge "${2:-1}" ] && return 0; sleep 0.1; done; return 1; }
# still WINDOW FILE COLOURS: a screenshot once two in a row are the same and
# show more than COLOURS colours (a window being redrawn is black for a moment).
still() { import -window "$1" "$2.a.png"; for i in $(seq 1 100); do
  import -window "$1" "$2.b.png"
  cmp -s "$2.a.png" "$2.b.png" && [ "$(identify -format %k "$2.b.png")" -gt "$3" ] && { mv "$2.b.png" "$2"; return 0; }
  mv "$2.b.png" "$2.a.png"; done; return 1; }
)sh";

// How much detail the window keeps of the photo where the matte (fitted to
// the shown rect like the photo) lies between lo and hi: the window's
// horizontal differences over the fitted photo's at the photo's edges, near 1
// for the photo as it was and near 0 for a strong blur.
double detailKept(const UIImagePtr& screen, const UIImagePtr& photo, const UIImagePtr& matte, CGRect shown, int lo,
                  int hi) {
    const CGImage &s = *screen->CGImage(), &p = *photo->CGImage(), &m = *matte->CGImage();
    const double k = p.width() / shown.size.width;
    // The photo averaged over the pixels a point covers, as drawing it smaller does.
    auto fitted = [&](int x, int y, int c) {
        double sum = 0;
        int n = 0;
        for (size_t py = static_cast<size_t>(y * k); py < static_cast<size_t>((y + 1) * k); ++py)
            for (size_t px = static_cast<size_t>(x * k); px < static_cast<size_t>((x + 1) * k); ++px, ++n)
                sum += p.row(py)[px * p.bytesPerPixel() + c];
        return n ? sum / n : 0;
    };
    auto shownAt = [&](int x, int y, int c) {
        return double(s.row(static_cast<size_t>(shown.origin.y) +
                            y)[(static_cast<size_t>(shown.origin.x) + x) * s.bytesPerPixel() + c]);
    };
    double window = 0, original = 0;
    for (int y = 2; y < shown.size.height - 2; y += 2)
        for (int x = 2; x < shown.size.width - 4; x += 2) {
            double u = (x + 0.5) / shown.size.width, v = (y + 0.5) / shown.size.height;
            int weight =
                m.row(static_cast<size_t>(v * m.height()))[static_cast<size_t>(u * m.width()) * m.bytesPerPixel()];
            if (weight < lo || weight > hi) continue;
            // Edges only: flat parts look the same blurred or not.
            double w = 0, o = 0;
            for (int c = 0; c < 3; ++c) {
                w += std::abs(shownAt(x + 1, y, c) - shownAt(x, y, c));
                o += std::abs(fitted(x + 1, y, c) - fitted(x, y, c));
            }
            if (o < 60) continue;
            window += w;
            original += o;
        }
    return original > 0 ? window / original : 0;
}

}   // namespace

TEST(CameraWindow, UpsideDownPhotoKeepsTheSubjectSharpInTheRender) {
    std::string missing;
    if (cameraToolsMissing(missing)) GTEST_SKIP() << missing << " is not installed";
    REQUIRE_TEST_DATA(kHeic);
    REQUIRE_TEST_DATA(kMattePng);
    TempDir dir;
    dir.write("config/.keep", "");
    // One point a pixel; the photo button stands in the middle of the bar at the foot.
    dir.write("run.sh", std::string(kHelpers) + R"sh(
SOFTLUNE_VIRTUAL_CAMERA=")sh" +
                            testDataPath(kHeic) + R"sh(" \
XDG_CONFIG_HOME="$out/config" GSK_RENDERER=cairo GDK_BACKEND=x11 SOFTLUNE_WINDOW_SCALE=1 \
  ")sh" SOFTLUNE_PROGRAM R"sh(" --camera >"$out/log" 2>&1 &
pid=$!
wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Softlune$' | head -1)
[ -n "$wid" ] || { echo "no window"; kill $pid; exit 3; }
xdotool key --window "$wid" ctrl+r
xdotool key --window "$wid" ctrl+r
wait_for 'Device turned to orientation 2' || { echo "not turned"; kill $pid; exit 4; }
# The button works once the session runs and the screen shows it so.
wait_for 'Capture session: running' || { echo "no camera"; kill $pid; exit 5; }
# A photo played as a camera needs no video module, nor videoio behind it.
grep -q libopencv_core "/proc/$pid/maps" || { echo "the editor's maps cannot be read"; kill $pid; exit 8; }
grep -q -e libopencv_videoio -e libsoftlune_video "/proc/$pid/maps" && { echo "videoio mapped"; kill $pid; exit 8; }
still "$wid" "$out/camera.png" 100 || { echo "the camera screen never settled"; kill $pid; exit 5; }
xdotool mousemove --window "$wid" 187 619 click 1
wait_for 'deviceOrientation=' || { echo "no photo"; kill $pid; exit 5; }
# The photo shows (1), then its render with the matte as mask replaces it (2).
wait_for 'set centerImage' 2 || { echo "no render"; kill $pid; exit 5; }
xdotool key --window "$wid" ctrl+r
xdotool key --window "$wid" ctrl+r
wait_for 'Device turned to orientation 1' || { echo "not turned back"; kill $pid; exit 6; }
still "$wid" "$out/editor.png" 1000 || { echo "the window never settled"; kill $pid; exit 7; }
kill $pid
wait $pid
exit 0
)sh");
    int status = runScriptUnderXvfb(dir, "640x800x24");
    ASSERT_EQ(status, 0) << readWholeFile(dir.file("xvfb.log")) << readWholeFile(dir.file("log"));
    std::string log = readWholeFile(dir.file("log"));
    EXPECT_NE(log.find("deviceOrientation=2"), std::string::npos) << log;
    EXPECT_NE(log.find("mskOrientation=0"), std::string::npos) << log;
    if (const char* keep = std::getenv("SOFTLUNE_KEEP_SCREENSHOTS"))
        std::system(("cp " + dir.file("editor.png") + " " + keep).c_str());

    UIImagePtr screen = UIImage::imageWithContentsOfFile(dir.file("editor.png"));
    LoadedPhoto fixture = loadPhotoFile(testDataPath(kHeic));
    UIImagePtr matte = UIImage::imageWithContentsOfFile(testDataPath(kMattePng));
    ASSERT_TRUE(screen && fixture.image && matte);
    // The panel (375 × 513) shows the square result fitted: 375 × 375 from y 69.
    CGRect shown = CGRectMake(0, 69, 375, 375);
    double subject = detailKept(screen, fixture.image, matte, shown, 250, 255);
    double background = detailKept(screen, fixture.image, matte, shown, 0, 5);
    // Drawn smaller, even the untouched photo loses some edge: about 0.7 here,
    // a blurred part about half that.
    EXPECT_GT(subject, 0.6) << "the subject keeps the photo's detail; background " << background;
    EXPECT_LT(background, subject / 1.5) << "the background is blurred; subject " << subject;
}

TEST(CameraWindow, UnreadableCameraFileGivesTheFailureAlertAndTheWindowCloses) {
    std::string missing;
    if (cameraToolsMissing(missing)) GTEST_SKIP() << missing << " is not installed";
    TempDir dir;
    dir.write("config/.keep", "");
    dir.write("garbage.heic", std::string("\0\0\0\x18"
                                          "ftypheic",
                                          12) +
                                  "not a photo at all");
    // A HEIC declaring 512 x 512 over a picture coded 15000 x 15000 is refused before it is decoded.
    using namespace crafted_heic;
    dir.write("lie.heic", heicLying(fixture("fixtures/portrait/plain.heic"), {.photoCoded = Size{15000, 15000}}));
    // Nobody writes to the FIFO: a blocking open would hold the camera's queue, and the close, for ever.
    ASSERT_EQ(std::system(("mkfifo " + dir.file("camera.fifo")).c_str()), 0);
    for (const std::string& file :
         {dir.file("missing.heic"), dir.file("garbage.heic"), dir.file("lie.heic"), dir.file("camera.fifo")}) {
        SCOPED_TRACE(file);
        dir.write("run.sh", std::string(kHelpers) + R"sh(
SOFTLUNE_VIRTUAL_CAMERA=")sh" + file +
                                R"sh(" \
XDG_CONFIG_HOME="$out/config" GSK_RENDERER=cairo GDK_BACKEND=x11 SOFTLUNE_WINDOW_SCALE=1 \
  ")sh" SOFTLUNE_PROGRAM R"sh(" --camera >"$out/log" 2>&1 &
pid=$!
wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Softlune$' | head -1)
[ -n "$wid" ] || { echo "no window"; kill $pid; exit 3; }
wait_for 'Could not create video device input' || { echo "no failure"; kill $pid; exit 4; }
still "$wid" "$out/alert.png" 8 || { echo "the window never settled"; kill $pid; exit 5; }
")sh" CLOSE_WINDOW_PROGRAM R"sh(" "$wid"
for i in $(seq 1 300); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -0 $pid 2>/dev/null && { echo "the window did not close"; kill -9 $pid; exit 6; }
wait $pid
echo "exit status $?"
exit 0
)sh");
        ASSERT_EQ(runScriptUnderXvfb(dir, "640x800x24"), 0)
            << readWholeFile(dir.file("xvfb.log")) << readWholeFile(dir.file("log"));
        std::string log = readWholeFile(dir.file("log"));
        EXPECT_NE(log.find("Virtual camera: cannot use " + file + ": "), std::string::npos) << log;
        if (file == dir.file("lie.heic")) {
            EXPECT_NE(log.find("the photo is 15000 x 15000 pixels"), std::string::npos) << log;
        }
        EXPECT_NE(readWholeFile(dir.file("xvfb.log")).find("exit status 0"), std::string::npos)
            << readWholeFile(dir.file("xvfb.log"));
        if (const char* keep = std::getenv("SOFTLUNE_KEEP_SCREENSHOTS"))
            std::system(("cp " + dir.file("alert.png") + " " + keep + "/alert-" + std::to_string(file.size()) + ".png")
                            .c_str());
    }
}

// Twelve clicks 40 ms apart hand several photos back before the screen goes:
// they are taken in one at a time and the panel ends with a render.
// The clicks may start while the screen still slides up: the editor must stay
// in the window behind it.
TEST(CameraWindow, BurstOfPhotoClicksEndsWithARenderInThePanel) {
    for (const char* tool : {"xvfb-run", "Xvfb", "xdotool", "import", "convert", "xauth"})
        if (!toolOnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    REQUIRE_TEST_DATA("fixtures/portrait/astronaut-matte.heic");
    TempDir dir;
    dir.write("config/.keep", "");
    dir.write("run.sh", std::string(kWindowScriptHelpers) + R"sh(set -u
out=$1
seen() { grep -c "$1" "$out/log"; }
# The spread of the panel's pixels: near 0 for an empty (white) panel.
spread() { import -window "$wid" png:- | convert - -crop 275x300+50+100 -colorspace Gray -format '%[fx:standard_deviation]' info:; }
# Idle: every photo captured has reached the editor and the last job line is an end.
idle() {
    [ "$(seen 'deviceOrientation=')" -eq "$(seen 'imageWasChosen')" ] &&
        grep -E "imageWasChosen|The waiting photo is taken in|The photo's job has ended" "$out/log" | tail -1 |
        grep -q "The photo's job has ended"
}
SOFTLUNE_VIRTUAL_CAMERA=")sh" +
                            testDataPath("fixtures/portrait/astronaut-matte.heic") + R"sh(" \
XDG_CONFIG_HOME="$out/config" GSK_RENDERER=cairo GDK_BACKEND=x11 SOFTLUNE_WINDOW_SCALE=1 SOFTLUNE_LOG_FRAMES=1 \
  ")sh" SOFTLUNE_PROGRAM R"sh(" --camera >"$out/log" 2>&1 &
pid=$!
wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Softlune$' | head -1)
[ -n "$wid" ] || { echo "no window"; kill $pid; exit 3; }
# The camera is ready once its preview shows the photo it plays.
ready=0
for i in $(seq 1 300); do
    awk -v s="$(spread)" 'BEGIN { exit !(s > 0.05) }' && { ready=1; break; }
    sleep 0.1
done
[ $ready = 1 ] || { echo "the camera preview never showed"; kill $pid; exit 4; }
xdotool mousemove --window "$wid" 187 619 click --repeat 12 --delay 40 1
done=0
for i in $(seq 1 1200); do
    [ "$(seen 'imageWasChosen')" -ge 1 ] && idle && { done=1; break; }
    sleep 0.1
done
[ $done = 1 ] || { echo "the editor never came to rest"; kill $pid; exit 5; }
# The last render on the screen: a still frame drawn after the last job ended.
wait_still "$(grep -n "The photo's job has ended" "$out/log" | tail -1 | cut -d: -f1)" ||
    { echo "no frame after the last job"; kill $pid; exit 6; }
# The panel shows the last render once a frame has put it on the screen.
for i in $(seq 1 100); do
    s=$(spread)
    awk -v s="$s" 'BEGIN { exit !(s > 0.05) }' && break
    sleep 0.1
done
import -window "$wid" "$out/editor.png"
spread > "$out/spread"
kill $pid
wait $pid
exit 0
)sh");
    int status = runScriptUnderXvfb(dir, "640x800x24");
    auto read = readWholeFile;
    ASSERT_EQ(status, 0) << read(dir.file("xvfb.log")) << read(dir.file("log"));
    std::string log = read(dir.file("log"));
    auto count = [&log](const std::string& line) {
        int n = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    };
    EXPECT_GE(count("imageWasChosen"), 1) << log;
    EXPECT_EQ(count("ProcessPreset>>>"), count("The photo's job has ended")) << "one render a job, none beside it";
    EXPECT_GT(std::stod(read(dir.file("spread"))), 0.05) << "the panel shows a render, not an empty panel\n" << log;
    if (const char* keep = std::getenv("SOFTLUNE_KEEP_SCREENSHOTS"))
        std::system(("cp " + dir.file("editor.png") + " " + keep + "/burst.png").c_str());
}
