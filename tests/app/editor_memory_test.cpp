// SPDX-License-Identifier: GPL-3.0-or-later
// What the editor keeps from one render to the next: a hundred strip taps in
// one process, over the bundle's own presets, and the resident size after the
// first twenty must stay put. A leak check, so it asserts a bound.
#include "editor_fixture.h"

#include "engine/image_bridge.h"
#include "platform/foundation/log.h"
#include "platform/testing/log_capture.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
extern "C" void __sanitizer_purge_allocator();   // the sanitiser's own, without its header
#endif

namespace fs = std::filesystem;

namespace {

size_t residentBytes() {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitiser holds freed blocks in its quarantine: they go back first,
    // so the figure is what the program itself holds.
    __sanitizer_purge_allocator();
#endif
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

struct EditorMemory : EditorFixture {
    void SetUp() override {
        EditorFixture::SetUp();
        // Every kind of preset, sprites included, in place of the fixture's plain blurs.
        for (const char* folder : {"Presets", "STARS"})
            fs::copy(builtBundlePath(folder), bundle.file(folder),
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }

    // The thumbnails of a panel that stand for presets (not its folder).
    std::vector<ImageTitle*> presetThumbnails(const std::shared_ptr<PanelExpand>& panel) {
        std::vector<ImageTitle*> found;
        for (auto& v : panel->innerPanel()->subviews())
            if (auto* t = dynamic_cast<ImageTitle*>(v.get());
                t && fs::exists(bundle.file("Presets/" + t->identifier() + ".json")))
                found.push_back(t);
        return found;
    }

    static UIImagePtr photoOfTheWorkingSize() {
        // Limited to the start-up working size (816 points on its long side) as the source sheet does.
        cv::Mat sample = cv::imread(testDataPath("samples/chelsea.png"), cv::IMREAD_COLOR), photo;
        cv::resize(sample, photo, cv::Size(1632, 1088), 0, 0, cv::INTER_LINEAR);
        cv::cvtColor(photo, photo, cv::COLOR_BGR2RGBA);
        return WorkingSizeLimit::ProcessLimitation(uiImageFromMat(photo));
    }
};

}   // namespace

TEST_F(EditorMemory, AHundredRendersReachAPlateau) {
    REQUIRE_TEST_DATA("samples/chelsea.png");
    UIImagePtr photo = photoOfTheWorkingSize();
    ASSERT_TRUE(photo);
    takeIn(photo);
    // The other two preset panels open, so their thumbnails take taps.
    press(editor->PresetsFolder01().get());
    host->advance(0.5);
    press(editor->PresetsFolder02().get());
    host->advance(0.5);
    std::vector<ImageTitle*> taps;
    for (auto* panel : {&editor->presetsPanel(), &editor->presetsPanel01(), &editor->presetsPanel02()})
        for (ImageTitle* t : presetThumbnails(*panel)) taps.push_back(t);
    ASSERT_GE(taps.size(), 30u);
    // A size and a sharpness among the presets, as a user tries them.
    for (const char* size : {"Large", "Small", "Medium"}) taps.push_back(thumbnail(editor->sizesPanel(), size));
    for (const char* sharpness : {"Sharp", "Smooth", "Normal"})
        taps.push_back(thumbnail(editor->sharpnessPanel(), sharpness));

    LogCapture log;   // the engine's lines, dropped after each render
    size_t afterTwenty = 0, highest = 0;
    int renders = 0;
    for (int i = 0; i < 100; ++i) {
        press(taps[i % taps.size()]);
        settle();
        host->advance(0.1);
        host->render();   // the screen drawn, as the window draws it after each render
        renders += count(log.lines(), "ProcessPreset>>>");
        log.clear();
        const size_t now = residentBytes();
        if (i == 19) afterTwenty = now;
        if (i >= 19) highest = std::max(highest, now);
    }
    EXPECT_GE(renders, 90);   // a size or sharpness already chosen does not render
    ASSERT_TRUE(shownInCentre());
    EXPECT_EQ(std::max(shownInCentre()->size().width, shownInCentre()->size().height), 816);
    EXPECT_LE(highest - afterTwenty, size_t{20} << 20)
        << "after 20 renders " << afterTwenty / 1048576.0 << " MB, later up to " << highest / 1048576.0 << " MB";
}
