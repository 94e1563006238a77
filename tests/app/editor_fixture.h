// SPDX-License-Identifier: GPL-3.0-or-later
// The editor screen on a headless phone, with a bundle of the test's own (a few
// presets and the tiny detection network), user defaults in a temporary
// folder, and a recorder of every progress report the display receives.
#pragma once

#include "acquisition/source_limit.h"
#include "acquisition/test_images.h"
#include "app/editor_progress.h"
#include "app/main_storyboard.h"
#include "app/view_controller.h"
#include "engine/blur_driver.h"
#include "engine/effect_params.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/user_defaults.h"
#include "platform/testing/headless_host.h"
#include "platform/ui/device.h"
#include "platform/ui/storyboard.h"
#include "support/masking_state_scope.h"
#include "support/test_support.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Passes every report on to the editor's display and keeps it.
class ProgressRecorder : public ProgressDisplay {
public:
    struct Report {
        float fraction;
        std::optional<std::string> text;
        bool picture;
    };
    explicit ProgressRecorder(std::shared_ptr<ProgressDisplay> inner) : inner_(std::move(inner)) {}
    void showProgress(float fraction, const std::optional<std::string>& text, const UIImagePtr& picture) override {
        reports.push_back({fraction, text, picture != nullptr});
        if (inner_) inner_->showProgress(fraction, text, picture);
    }
    std::vector<Report> reports;

private:
    std::shared_ptr<ProgressDisplay> inner_;
};

// Holds every render at its first plane until released or asked to stop, so a
// test sees it running however fast the machine is.
class RenderHold {
public:
    RenderHold() {
        setEffectPassPlaneHook([this](int32_t, int32_t) {
            ++planes_;
            // Ten seconds at most, so a stop request that never comes fails the test instead of hanging it.
            for (int i = 0; i < 10000 && !released_ && _ProcessPreviewState.load() == PROCESSPREVIEWSTATE_RUNNING; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    ~RenderHold() {
        release();
        // The hook is only changed while no render can be reading it.
        dispatchWaitForAllQueues();
        setEffectPassPlaneHook(nullptr);
    }
    void release() { released_ = true; }
    int planes() const { return planes_; }
    // Waits (in real time, half a minute at most) until a render reaches its first plane.
    bool waitForFirstPlane() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (planes_ == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return planes_ > 0;
    }

private:
    std::atomic<bool> released_{false};
    std::atomic<int> planes_{0};
};

// The presets of the test bundle; "preset07" (Iris) is left out on purpose.
inline const char* const kTestPresets[] = {"preset01", "preset02", "preset03", "preset_bokeh03", "preset_turb01"};

struct EditorFixture : ::testing::Test {
    MaskingStateScope state;   // first, so it is put back after everything else has gone
    TempDir bundle, defaults;
    std::unique_ptr<ScopedBundle> scopedBundle;
    std::unique_ptr<HeadlessHost> host;
    std::shared_ptr<ViewController> editor;
    std::shared_ptr<ProgressRecorder> recorder;

    void SetUp() override {
        for (const char* name : kTestPresets)
            bundle.write(std::string("Presets/") + name + ".json", R"({"BlurType":"Blur"})");
        std::filesystem::copy_file(sourcePath("resources/strips.json"), bundle.file("strips.json"));
        for (const char* type : {"prototxt", "caffemodel"}) {
            std::string file = std::string("MobileNetSSD_deploy.") + type;
            std::filesystem::copy_file(testDataPath("fixtures/tiny-ssd/" + file), bundle.file(file));
        }
        scopedBundle = std::make_unique<ScopedBundle>(bundle.path());
        NSUserDefaults::resetStandardUserDefaults(defaults.path());
        resetProcessState();
        host = std::make_unique<HeadlessHost>();
        registerMainStoryboard();
        host->showRootViewController(UIStoryboard::storyboardWithName("Main")->instantiateInitialViewController());
        // Past the half second in which the first arrival's folds refuse another change.
        host->advance(0.5);
        editor = editorController;
        ASSERT_TRUE(editor);
        recorder = std::make_shared<ProgressRecorder>(currentProgressDisplay());
        setProgressDisplay(recorder);
    }

    void TearDown() override {
        settle();
        editor.reset();
        editorController.reset();
        setProgressDisplay(nullptr);
        host.reset();
        // Taking the view tree down closes an open mask editor, which may start
        // a render: it ends before the engine state is put back.
        dispatchWaitForAllQueues();
        NSUserDefaults::resetStandardUserDefaults();
        resetProcessState();
        scopedBundle.reset();
    }

    static void resetProcessState() {
        sourceLimitIndex = 2;
        sourceLimit = 816;
        storedSourceImage.reset();
        storedPortraitMatte.reset();
        UIDevice::currentDevice().reset();
    }

    // Lets every job run to its end and its hand-back run on the main queue.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            dispatchWaitForAllQueues();
            if (host) host->drainMainQueue();
        }
    }

    // A new photo through detection, the 0.3-second timer and the first render.
    void takeIn(const UIImagePtr& photo) {
        editor->imageWasChosen(photo);
        settle();
        host->advance(0.31);
        settle();
    }

    // A reddish square on grey: the tiny network finds a box over it.
    static UIImagePtr samplePhoto(size_t w = 160, size_t h = 120) {
        return makeImage(w, h, [w, h](size_t x, size_t y) -> Rgba {
            bool inside = x > w / 3 && x < 2 * w / 3 && y > h / 4 && y < 3 * h / 4;
            return inside ? Rgba{220, 40, 30, 255} : Rgba{120, 125, 130, 255};
        });
    }

    static ImageTitle* thumbnail(const std::shared_ptr<PanelExpand>& panel, const std::string& identifier) {
        if (!panel) return nullptr;
        for (auto& v : panel->innerPanel()->subviews())
            if (auto* t = dynamic_cast<ImageTitle*>(v.get()); t && t->identifier() == identifier) return t;
        return nullptr;
    }

    static void press(ImageTitle* thumb) {
        ASSERT_TRUE(thumb);
        thumb->sendActionsForControlEvents(UIControlEventTouchUpInside);
    }

    static int count(const std::vector<std::string>& lines, const std::string& line) {
        int n = 0;
        for (auto& l : lines) n += l == line;
        return n;
    }

    MainViewController& container() { return *editor->mainViewController(); }
    UIImagePtr shownInCentre() {
        auto panel = container().centerViewController();
        return panel && panel->imageView() ? panel->imageView()->image() : nullptr;
    }
};
