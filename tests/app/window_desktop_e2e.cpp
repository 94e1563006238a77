// SPDX-License-Identifier: GPL-3.0-or-later
// The editor as a desktop application, under Xvfb in a session with its own
// bus: the window carries the application id; Escape closes the camera screen
// (as Done) and the share sheet; the result is copied, opened in the image
// viewer (a stand-in the session's MIME defaults name) and saved through the
// save dialog; the viewer's copy is gone once the window is closed; and the
// whole session prints no GTK or GLib warning. On a desktop without a viewer
// the launcher's reason shows in an alert.
#include "support/test_support.h"
#include "window_photos.h"
#include "window_script.h"

#include "platform/graphics/image.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace {

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}   // namespace

TEST(WindowDesktop, EscapeCopyViewerAndSaveWithoutAWarning) {
    for (const char* tool : {"xvfb-run", "Xvfb", "xdotool", "xauth", "xprop", "dbus-run-session"})
        if (!toolOnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    REQUIRE_TEST_DATA("fixtures/portrait/astronaut-matte.heic");
    TempDir dir;
    ASSERT_TRUE(copyBuiltBundleWithPlainBlur(dir));
    namespace fs = std::filesystem;
    ASSERT_TRUE(writeImageFile(squaresPhoto(480, 360), dir.file("photo.png")));
    // The session's image viewer: it keeps a copy of what it was handed and says where it came from.
    dir.write("viewer.sh", "#!/bin/sh\ncp \"$1\" \"" + dir.file("viewed.png") + "\"\necho \"$1\" > \"" +
                               dir.file("viewed.tmp") + "\"\nmv \"" + dir.file("viewed.tmp") + "\" \"" +
                               dir.file("viewed.txt") + "\"\n");
    chmod(dir.file("viewer.sh").c_str(), 0755);
    dir.write("data/applications/test-viewer.desktop", "[Desktop Entry]\nType=Application\nName=Test Viewer\nExec=" +
                                                           dir.file("viewer.sh") + " %f\nMimeType=image/png;\n");
    dir.write("config/mimeapps.list", "[Default Applications]\nimage/png=test-viewer.desktop\n");
    fs::create_directory(dir.file("tmp"));

    // One point a pixel. The share sheet's rows stand on the bottom edge, 48
    // points each above Cancel: Save Image… at y 435, Copy 483, Open in Viewer 531.
    dir.write("run.sh", R"sh(set -u
out=$1
log=$out/camera.log
seen() { grep -c -- "$1" "$log"; }
# Waits (up to a minute) until the log holds the line at least n times.
wait_for() { for i in $(seq 1 600); do [ "$(seen "$1")" -ge "${2:-1}" ] && return 0; sleep 0.1; done
  echo "never saw: $1"; return 1; }
fail() { echo "$1"; kill $pid; wait $pid; exit "$2"; }
close_and_wait() { ")sh" CLOSE_WINDOW_PROGRAM R"sh(" "$wid"; wait $pid; echo "exit $?" >> "$out/status"; }
export SOFTLUNE_BUNDLE="$out/bundle" XDG_CONFIG_HOME="$out/config" XDG_DATA_HOME="$out/data" TMPDIR="$out/tmp" \
  GSK_RENDERER=cairo GDK_BACKEND=x11 SOFTLUNE_WINDOW_SCALE=1 SOFTLUNE_VIRTUAL_CAMERA=")sh" +
                            testDataPath("fixtures/portrait/astronaut-matte.heic") + R"sh("

# The camera screen over the editor: Escape is its Done button. A press that
# comes before the screen is up finds nothing to close, and the next one is sent.
")sh" SOFTLUNE_PROGRAM R"sh(" --camera >"$log" 2>&1 &
pid=$!
wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Softlune$' | head -1)
[ -n "$wid" ] || fail "no window" 3
xprop -id "$wid" WM_CLASS _GTK_APPLICATION_ID > "$out/xprop"
n=0
until [ "$(seen 'Done Button Pressed')" -ge 1 ]; do
  n=$((n + 1))
  [ $n -le 50 ] || fail "Escape never closed the camera" 4
  xdotool key --window "$wid" Escape
  wait_for 'Escape pressed' $n || fail "Escape did not arrive" 5
done
close_and_wait

# A photo's result copied, opened in the viewer and saved; then Escape closes the share sheet.
log=$out/editor.log
")sh" SOFTLUNE_PROGRAM R"sh(" "$out/photo.png" >"$log" 2>&1 &
pid=$!
wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Softlune$' | head -1)
[ -n "$wid" ] || fail "no window" 6
wait_for 'set centerImage' 2 || fail "no render" 7

xdotool mousemove --window "$wid" 349 642 click 1
wait_for 'viewWillAppear>>>>' 1 || fail "no share sheet" 8
xdotool mousemove --window "$wid" 187 483 click 1
wait_for 'Copied the image and its text to the clipboard' || fail "nothing copied" 9

xdotool mousemove --window "$wid" 349 642 click 1
wait_for 'viewWillAppear>>>>' 2 || fail "no share sheet" 10
xdotool mousemove --window "$wid" 187 531 click 1
wait_for 'to the image viewer' || fail "no copy for the viewer" 11
for i in $(seq 1 600); do [ -f "$out/viewed.txt" ] && break; sleep 0.1; done
[ -f "$out/viewed.txt" ] || fail "the viewer never ran" 12

xdotool mousemove --window "$wid" 349 642 click 1
wait_for 'viewWillAppear>>>>' 3 || fail "no share sheet" 13
xdotool mousemove --window "$wid" 187 435 click 1
dialog=$(timeout 60 xdotool search --sync --onlyvisible --name '^Save Image$' | head -1)
[ -n "$dialog" ] || fail "no save dialog" 14
xdotool windowfocus --sync "$dialog"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "$out/saved.png"
xdotool key Return
wait_for 'Saved the image to' || fail "nothing saved" 15

xdotool mousemove --window "$wid" 349 642 click 1
wait_for 'viewWillAppear>>>>' 4 || fail "no share sheet" 16
# The save dialog had the keyboard: the window takes it back first.
xdotool windowfocus --sync "$wid"
xdotool key Escape
wait_for 'Escape pressed: closed the topmost screen' || fail "Escape did not close the share sheet" 17
close_and_wait
exit 0
)sh");
    ASSERT_EQ(std::system((xvfbRun("900x900x24") + " dbus-run-session -- bash " + dir.file("run.sh") + " " +
                           dir.path() + " > " + dir.file("xvfb.log") + " 2>&1")
                              .c_str()),
              0)
        << readWholeFile(dir.file("xvfb.log")) << readWholeFile(dir.file("log"));

    std::string camera = readWholeFile(dir.file("camera.log")), editor = readWholeFile(dir.file("editor.log"));
    EXPECT_EQ(readWholeFile(dir.file("status")), "exit 0\nexit 0\n") << camera << editor;
    std::string xprop = readWholeFile(dir.file("xprop"));
    EXPECT_NE(xprop.find("WM_CLASS(STRING) = \"app.softlune.Softlune\""), std::string::npos) << xprop;
    EXPECT_NE(xprop.find("_GTK_APPLICATION_ID(UTF8_STRING) = \"app.softlune.Softlune\""), std::string::npos) << xprop;
    EXPECT_EQ(count(camera, "Escape pressed: closed the topmost screen"), 1u) << camera;
    EXPECT_NE(editor.find("Saved the image to " + dir.file("saved.png")), std::string::npos) << editor;
    EXPECT_TRUE(UIImage::imageWithContentsOfFile(dir.file("saved.png")));
    EXPECT_TRUE(UIImage::imageWithContentsOfFile(dir.file("viewed.png"))) << "the viewer got a readable copy";
    std::string handed = readWholeFile(dir.file("viewed.txt"));
    while (!handed.empty() && handed.back() == '\n') handed.pop_back();
    EXPECT_EQ(fs::path(handed).parent_path().string(), dir.file("tmp") + "/softlune-" + std::to_string(getuid()));
    EXPECT_FALSE(fs::exists(handed)) << "the viewer's copy goes when the editor quits";
    for (const std::string* log : {&camera, &editor}) {
        EXPECT_EQ(count(*log, "Warning: Attempt to present"), 0u) << *log;
        for (const char* warning : {"-WARNING **", "-CRITICAL **", "Gtk-Message"})
            EXPECT_EQ(count(*log, warning), 0u) << warning << "\n" << *log;
    }
}

// A desktop with no application registered at all: "Open in Viewer" cannot
// open, and the launcher's reason shows in an alert over the screen (its
// white box over the photo's colours) and in the log; Escape is its OK.
TEST(WindowDesktop, AViewerThatCannotBeOpenedSaysWhyInAnAlert) {
    for (const char* tool : {"xvfb-run", "Xvfb", "xdotool", "xauth", "import", "dbus-run-session"})
        if (!toolOnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    TempDir dir;
    ASSERT_TRUE(copyBuiltBundleWithPlainBlur(dir));
    ASSERT_TRUE(writeImageFile(squaresPhoto(480, 360), dir.file("photo.png")));
    for (const char* folder : {"config", "data", "nothing", "tmp"}) std::filesystem::create_directory(dir.file(folder));

    // One point a pixel: the share button at 349, 642, Open in Viewer at 187, 531.
    dir.write("run.sh", std::string("set -u\nout=$1\n") + kWindowScriptHelpers + R"sh(
fail() { echo "$1"; kill $pid; wait $pid; exit "$2"; }
export SOFTLUNE_BUNDLE="$out/bundle" XDG_CONFIG_HOME="$out/config" XDG_DATA_HOME="$out/data" \
  XDG_DATA_DIRS="$out/nothing" TMPDIR="$out/tmp" GSK_RENDERER=cairo GDK_BACKEND=x11 SOFTLUNE_WINDOW_SCALE=1 \
  SOFTLUNE_LOG_FRAMES=1
")sh" SOFTLUNE_PROGRAM R"sh(" "$out/photo.png" >"$out/log" 2>&1 &
pid=$!
wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Softlune$' | head -1)
[ -n "$wid" ] || fail "no window" 3
wait_for 2 || fail "no render" 4
import -window "$wid" "$out/before.png"
m=$(mark)
xdotool mousemove --window "$wid" 349 642 click 1
wait_for_line 'viewWillAppear>>>>' 60 "$m" || fail "no share sheet" 5
wait_animated "$m" || fail "the share sheet never stood still" 5
m=$(mark)
xdotool mousemove --window "$wid" 187 531 click 1
wait_for_line 'No image viewer could be opened' 60 "$m" || fail "no failure" 6
wait_animated "$(line_of 'No image viewer could be opened' "$m")" || fail "no alert drawn" 7
import -window "$wid" "$out/alert.png"
m=$(mark)
xdotool key --window "$wid" Escape
wait_for_line 'Escape pressed: closed the topmost screen' 60 "$m" || fail "Escape did not close the alert" 8
")sh" CLOSE_WINDOW_PROGRAM R"sh(" "$wid"
wait $pid
echo "exit $?" > "$out/status"
)sh");
    ASSERT_EQ(std::system((xvfbRun("640x800x24") + " dbus-run-session -- bash " + dir.file("run.sh") + " " +
                           dir.path() + " > " + dir.file("xvfb.log") + " 2>&1")
                              .c_str()),
              0)
        << readWholeFile(dir.file("xvfb.log")) << readWholeFile(dir.file("log"));
    std::string log = readWholeFile(dir.file("log"));
    EXPECT_EQ(readWholeFile(dir.file("status")), "exit 0\n") << log;

    // The log line names the copy and the reason; the alert gives the same reason.
    const std::string opening = "Could not open file://", failed = "No image viewer could be opened: ";
    size_t at = log.find(opening), shown = log.find(failed);
    ASSERT_NE(at, std::string::npos) << log;
    ASSERT_NE(shown, std::string::npos) << log;
    size_t reasonAt = log.find(": ", at + opening.size());
    ASSERT_NE(reasonAt, std::string::npos);
    std::string reason = log.substr(reasonAt + 2, log.find('\n', reasonAt) - reasonAt - 2);
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(log.substr(shown + failed.size(), reason.size() + 1), reason + ".") << log;

    UIImagePtr before = UIImage::imageWithContentsOfFile(dir.file("before.png"));
    UIImagePtr alert = UIImage::imageWithContentsOfFile(dir.file("alert.png"));
    ASSERT_TRUE(before && alert);
    auto white = [](const UIImagePtr& image, size_t x, size_t y) {
        const uint8_t* p = image->CGImage()->row(y) + x * image->CGImage()->bytesPerPixel();
        return p[0] > 240 && p[1] > 240 && p[2] > 240;
    };
    // Inside the alert's box, which stands in the middle of the screen whatever its height.
    EXPECT_FALSE(white(before, 70, 333));
    EXPECT_TRUE(white(alert, 70, 333));
}
