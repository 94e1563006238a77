// The desktop window end to end: the program under Xvfb, a click on a thumbnail
// with xdotool, and a screenshot that shows its check mark.
#include "support/test_support.h"

#include "platform/graphics/image.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

bool onPath(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::array<int, 3> pixel(const UIImagePtr& image, size_t x, size_t y) {
    const CGImage& img = *image->CGImage();
    const uint8_t* p = img.row(y) + x * img.bytesPerPixel();
    return {p[0], p[1], p[2]};
}

bool isGrey(std::array<int, 3> p, int level) {
    for (int c : p)
        if (std::abs(c - level) > 3) return false;
    return true;
}

}  // namespace

TEST(Window, ClickedThumbnailShowsItsCheckMark) {
    for (const char* tool : {"xvfb-run", "Xvfb", "xdotool", "import", "xauth"})
        if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed";
    TempDir dir;
    // One point a pixel; the strip's first thumbnail ("Face") stands at x 79…149, y 557…663.
    dir.write("run.sh", R"(set -u
out=$1
GSK_RENDERER=cairo GDK_BACKEND=x11 SOFTLUNE_WINDOW_SCALE=1 ")" SOFTLUNE_PROGRAM R"(" >"$out/log" 2>&1 &
pid=$!
wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Softlune$' | head -1)
[ -n "$wid" ] || { echo "no window"; kill $pid; exit 3; }
sleep 2
import -window "$wid" "$out/before.png"
xdotool mousemove --window "$wid" 114 597 click 1
sleep 2
import -window "$wid" "$out/after.png"
kill $pid
wait $pid
exit 0
)");
    std::string cmd = "xvfb-run -a -s '-screen 0 640x800x24' bash " + dir.file("run.sh") + " " + dir.path() +
                      " > " + dir.file("xvfb.log") + " 2>&1";
    int status = std::system(cmd.c_str());
    std::ifstream log(dir.file("xvfb.log"));
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    ASSERT_EQ(status, 0) << text;

    UIImagePtr before = UIImage::imageWithContentsOfFile(dir.file("before.png"));
    UIImagePtr after = UIImage::imageWithContentsOfFile(dir.file("after.png"));
    ASSERT_TRUE(before && after);
    ASSERT_EQ(after->CGImage()->width(), 375u);
    ASSERT_EQ(after->CGImage()->height(), 667u);
    // The check bar: 3 points high, 5 above the strip's thumbnails' bottom edge.
    EXPECT_TRUE(isGrey(pixel(before, 114, 659), 237));
    EXPECT_TRUE(isGrey(pixel(after, 114, 659), 128));
    EXPECT_TRUE(isGrey(pixel(after, 184, 659), 237));   // "Flag" stays unchecked
}
