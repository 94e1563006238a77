// SPDX-License-Identifier: GPL-3.0-or-later
// The camera screen in the desktop window: softlune --camera under Xvfb with
// the virtual camera playing the portrait fixture, the photo button clicked
// with xdotool, and the photo seen arriving in the editor.
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

TEST(CameraWindow, ClickedPhotoButtonHandsThePhotoToTheEditor) {
    for (const char* tool : {"xvfb-run", "Xvfb", "xdotool", "import", "xauth"})
        if (!toolOnPath(tool))
            GTEST_SKIP() << tool << " is not installed";
    REQUIRE_TEST_DATA("fixtures/portrait/astronaut-matte.heic");
    TempDir dir;
    dir.write("config/.keep", "");
    // One point a pixel; the photo button stands in the middle of the bar at the foot.
    dir.write("run.sh", R"sh(set -u
out=$1
seen() { grep -c "$1" "$out/log"; }
wait_for() { for i in $(seq 1 600); do [ "$(seen "$1")" -ge 1 ] && return 0; sleep 0.1; done; return 1; }
SOFTLUNE_VIRTUAL_CAMERA=")sh" + testDataPath("fixtures/portrait/astronaut-matte.heic") + R"sh(" \
XDG_CONFIG_HOME="$out/config" GSK_RENDERER=cairo GDK_BACKEND=x11 SOFTLUNE_WINDOW_SCALE=1 \
  ")sh" SOFTLUNE_PROGRAM R"sh(" --camera >"$out/log" 2>&1 &
pid=$!
wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Softlune$' | head -1)
[ -n "$wid" ] || { echo "no window"; kill $pid; exit 3; }
sleep 2
import -window "$wid" "$out/camera.png"
xdotool mousemove --window "$wid" 187 619 click 1
wait_for 'set centerImage' || { echo "no photo in the editor"; kill $pid; exit 4; }
sleep 1
import -window "$wid" "$out/editor.png"
kill $pid
wait $pid
exit 0
)sh");
    int status = runScriptUnderXvfb(dir, "640x800x24");
    auto read = readWholeFile;
    ASSERT_EQ(status, 0) << read(dir.file("xvfb.log")) << read(dir.file("log"));
    std::string log = read(dir.file("log"));
    EXPECT_NE(log.find("deviceOrientation=1"), std::string::npos) << log;
    EXPECT_NE(log.find("mskOrientation=0"), std::string::npos) << log;
    if (const char* keep = std::getenv("SOFTLUNE_KEEP_SCREENSHOTS"))
        std::system(("cp " + dir.file("camera.png") + " " + dir.file("editor.png") + " " + keep).c_str());
}

// Twelve clicks 40 ms apart hand several photos back before the screen goes:
// they are taken in one at a time and the panel ends with a render.
TEST(CameraWindow, BurstOfPhotoClicksEndsWithARenderInThePanel) {
    for (const char* tool : {"xvfb-run", "Xvfb", "xdotool", "import", "convert", "xauth"})
        if (!toolOnPath(tool))
            GTEST_SKIP() << tool << " is not installed";
    REQUIRE_TEST_DATA("fixtures/portrait/astronaut-matte.heic");
    TempDir dir;
    dir.write("config/.keep", "");
    dir.write("run.sh", R"sh(set -u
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
SOFTLUNE_VIRTUAL_CAMERA=")sh" + testDataPath("fixtures/portrait/astronaut-matte.heic") + R"sh(" \
XDG_CONFIG_HOME="$out/config" GSK_RENDERER=cairo GDK_BACKEND=x11 SOFTLUNE_WINDOW_SCALE=1 \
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
    EXPECT_GT(std::stod(read(dir.file("spread"))), 0.05) << "the panel shows a render, not an empty panel";
    if (const char* keep = std::getenv("SOFTLUNE_KEEP_SCREENSHOTS"))
        std::system(("cp " + dir.file("editor.png") + " " + keep + "/burst.png").c_str());
}
