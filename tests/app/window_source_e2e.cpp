// SPDX-License-Identifier: GPL-3.0-or-later
// Photos into the desktop window end to end, under Xvfb: softlune starts
// without a photo, the source button opens the sheet, and a photo comes in
// through the GTK file chooser (typed with xdotool) or from an image another
// program put on the clipboard (xclip); each is masked and rendered.
#include "support/test_support.h"
#include "window_script.h"

#include "platform/graphics/image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The window at one point a pixel. The source button is at the toolbar's left
// end (y 623…667); the sheet then stands on the last 154 points, Library
// first and Paste third in its row of thumbnails.
const std::string kScript = std::string("set -u\nout=$1; how=$2; photo=$3\n") + kWindowScriptHelpers + R"sh(
# What became of the display: its lock, the server that holds it, its socket.
show_display() {
  n=${DISPLAY#:}
  echo "display $DISPLAY, this shell $$"
  ls -l "/tmp/.X$n-lock" "/tmp/.X11-unix/X$n" 2>&1
  [ -r "/tmp/.X$n-lock" ] && ps -o pid,ppid,lstart,args -p "$(tr -d ' ' < "/tmp/.X$n-lock")"
  ps -o pid,ppid,lstart,args --ppid "$PPID"
  xclip -selection clipboard -o -t TARGETS 2>&1 | head -n 3
}
if [ "$how" = paste ]; then
  xclip -selection clipboard -t image/png -i "$photo" &
  end=$((SECONDS + 30))
  until xclip -selection clipboard -o -t TARGETS 2>/dev/null | grep -q image/png; do
    [ $SECONDS -lt $end ] || { echo "xclip never offered the image"; show_display; exit 2; }
    sleep 0.05
  done
fi
HOME="$out/home" SOFTLUNE_BUNDLE="$out/bundle" XDG_CONFIG_HOME="$out/config" GSK_RENDERER=cairo GDK_BACKEND=x11 \
  SOFTLUNE_WINDOW_SCALE=1 SOFTLUNE_LOG_FRAMES=1 "$SOFTLUNE_PROGRAM" >"$out/log" 2>&1 &
pid=$!
wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Softlune$' | head -1)
[ -n "$wid" ] || { echo "no window"; kill $pid; exit 3; }
# Input counts once the editor has been drawn.
wait_still 0 || { echo "the editor never showed"; kill $pid; exit 3; }
# The clipboard reaches the program after it starts, and the sheet sets its
# Paste button as it opens: a loaded machine could open it first.
if [ "$how" = paste ]; then
  wait_for_line 'Clipboard offers an image' 30 || { echo "the program never saw the image"; kill $pid; exit 3; }
fi
m=$(mark)
xdotool mousemove --window "$wid" 26 642 click 1
wait_animated "$m" || { echo "no source sheet"; kill $pid; exit 4; }
import -window "$wid" "$out/sheet.png"
if [ "$how" = paste ]; then
  xdotool mousemove --window "$wid" 232 560 click 1
else
  xdotool mousemove --window "$wid" 53 560 click 1
  did=$(timeout 30 xdotool search --sync --onlyvisible --name '^Choose a Photo$' | head -1)
  [ -n "$did" ] || { echo "no file chooser"; kill $pid; exit 5; }
  xdotool windowfocus --sync "$did"
  xdotool key --clearmodifiers ctrl+l ctrl+a
  xdotool type --delay 20 "$photo"
  # The chooser may still be looking the typed path up and let a Return go by:
  # Return again while it stays open without an answer, half a minute at most.
  for attempt in $(seq 1 15); do
    xdotool key Return
    wait_for_line 'File chooser answered' 2 && break
    xdotool search --onlyvisible --name '^Choose a Photo$' >/dev/null || break
  done
fi
# The photo shows (1), then its first render replaces it (2).
wait_for 2 || { echo "no render"; kill $pid; exit 6; }
import -window "$wid" "$out/after.png"
kill $pid
wait $pid
exit 0
)sh";

struct WindowSource : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        for (const char* tool : {"xvfb-run", "Xvfb", "xdotool", "import", "xauth", "xclip"})
            if (!toolOnPath(tool)) GTEST_SKIP() << tool << " is not installed";
        const char* builtBundle = std::getenv("SOFTLUNE_BUNDLE");
        ASSERT_TRUE(builtBundle);
        std::filesystem::copy(builtBundle, dir.file("bundle"), std::filesystem::copy_options::recursive);
        // A blur that shows: the start-up preset of the test's own.
        dir.write("bundle/Presets/preset01.json", R"({"BlurType":"Blur","Aberration":0})");
        // A home with a Pictures folder and no user-dirs.dirs: the chooser opens there.
        dir.write("config/.keep", "");
        std::filesystem::create_directories(dir.file("home/Pictures"));
        dir.write("run.sh", kScript);
    }
    void run(const std::string& how, const std::string& photo) {
        std::string cmd = "SOFTLUNE_PROGRAM='" SOFTLUNE_PROGRAM "' " +
                          xvfbRun("640x800x24", dir.file("xvfb-server.log")) + " bash " + dir.file("run.sh") + " " +
                          dir.path() + " " + how + " '" + photo + "' > " + dir.file("xvfb.log") + " 2>&1";
        int status = std::system(cmd.c_str());
        if (status != 0) appendServerLog(dir);
        ASSERT_EQ(status, 0) << readWholeFile(dir.file("xvfb.log")) << readWholeFile(dir.file("log"));
        std::string log = readWholeFile(dir.file("log"));
        EXPECT_NE(log.find("imageWasChosen"), std::string::npos);
        EXPECT_NE(log.find("finally grabCut"), std::string::npos) << "masked by detection and GrabCut";
        // Nothing was shown before the pick: the first photo set comes after it.
        EXPECT_LT(log.find(how == "paste" ? "pressPaste" : "File chooser answered"), log.find("set centerImage"))
            << log;
        UIImagePtr sheet = UIImage::imageWithContentsOfFile(dir.file("sheet.png"));
        UIImagePtr after = UIImage::imageWithContentsOfFile(dir.file("after.png"));
        ASSERT_TRUE(sheet && after);
        EXPECT_EQ(after->CGImage()->width(), 375u);
        if (const char* keep = std::getenv("SOFTLUNE_KEEP_SCREENSHOTS")) {
            std::filesystem::copy_file(dir.file("sheet.png"), std::string(keep) + "/" + how + "-sheet.png",
                                       std::filesystem::copy_options::overwrite_existing);
            std::filesystem::copy_file(dir.file("after.png"), std::string(keep) + "/" + how + "-after.png",
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
};

}   // namespace

TEST_F(WindowSource, PhotoPickedInTheFileChooserIsMaskedAndRendered) {
    run("library", dir.file("bundle/sample.png"));
    std::string log = readWholeFile(dir.file("log"));
    EXPECT_NE(log.find("File chooser opens in " + dir.file("home/Pictures") + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("File chooser answered"), std::string::npos);
    EXPECT_NE(log.find("asset is got"), std::string::npos);
}

TEST_F(WindowSource, ImageCopiedInAnotherProgramIsPasted) {
    run("paste", dir.file("bundle/sample.png"));
    std::string log = readWholeFile(dir.file("log"));
    EXPECT_NE(log.find("Clipboard offers an image"), std::string::npos);
    EXPECT_NE(log.find("UIPasteboard image is present"), std::string::npos);
    EXPECT_NE(log.find("pressPaste"), std::string::npos);
}
