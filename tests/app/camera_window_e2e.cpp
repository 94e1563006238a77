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
