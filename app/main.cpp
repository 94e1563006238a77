// SPDX-License-Identifier: GPL-3.0-or-later
// softlune: the editor in a desktop window. A photo named as the argument is
// taken in as soon as the window shows; without one the editor opens empty.
// --camera opens the camera screen over the editor.
#include "app/app_delegate.h"
#include "app/camera_entry.h"
#include "app/editor_progress.h"
#include "app/main_storyboard.h"
#include "app/photo_argument.h"
#include "engine/blur_driver.h"
#include "engine/engine_state.h"
#include "platform/foundation/atomic_file.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/graphics/parallel_threads.h"
#include "platform/graphics/pixel_memory.h"
#include "platform/host/gtk_host.h"
#include "platform/ui/desktop_activities.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

// For the window tests only: SOFTLUNE_HOLD_RENDERS=FILE stops every render at
// its first plane until FILE exists or the render is asked to stop, so a test
// catches one running however fast the machine is.
void holdRendersForTests() {
    const char* file = std::getenv("SOFTLUNE_HOLD_RENDERS");
    if (!file || !*file) return;
    setEffectPassPlaneHook([release = std::string(file)](int32_t, int32_t) {
        std::error_code error;
        if (std::filesystem::exists(release, error) || !renderMayContinue()) return;
        NSLog("Render held until %s exists", release.c_str());
        while (renderMayContinue() && !std::filesystem::exists(release, error))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
}

}   // namespace

int main(int argc, char* argv[]) {
    bool camera = argc > 1 && std::string(argv[1]) == "--camera";
    const char* photoPath = argc > (camera ? 2 : 1) ? argv[camera ? 2 : 1] : nullptr;
    if (argc > (camera ? 3 : 2)) {
        std::fprintf(stderr, "usage: softlune [--camera] [photo]\n");
        return 2;
    }
    // Before the first matrix and before any worker thread starts.
    usePixelMemoryForMatrices();
    removeTemporaryFilesOnSignals();
    // The threads beside the pool's, as counted with the window up, a render
    // done and the accessibility bus on: GTK's, GLib's and pango's own (main
    // context, D-Bus, dconf, a task pool, font sorting), Mesa's software
    // renderer (one a core, and up to four for its shader cache), the
    // accessibility bus GTK starts for the user (its launcher, bus and
    // registry count against the user's limit too), three render queues at
    // once, the camera's and a decoder. GTK ends the process when one of its
    // threads cannot start, so without them the editor does not start.
    const int editorThreads = 26 + static_cast<int>(std::thread::hardware_concurrency());
    ParallelThreadFit fit = fitParallelThreadsToProcessLimit(editorThreads);
    if (fit.started < editorThreads) {
        std::fprintf(stderr, "softlune: there are not enough resources to start: only %d threads can be started\n",
                     fit.started);
        return 1;
    }
    if (fit.started < fit.wanted) NSLog("few threads can be started: parallel work runs on %d", fit.poolThreads);
    if (camera) dispatch_async(dispatch_get_main_queue(), [] { presentCameraOverEditor(); });
    if (photoPath) {
        LoadedPhoto photo = loadPhotoFile(photoPath);
        if (!photo.image) {
            std::fprintf(stderr, "softlune: cannot read the photo %s\n", photoPath);
            return 1;
        }
        // Runs once the application loop turns, with the editor on screen.
        dispatch_async(dispatch_get_main_queue(), [photo] { handPhotoToEditor(photo); });
    }
    holdRendersForTests();
    registerMainStoryboard();
    OpenInViewerActivity::removeStaleCopies();
    GtkHost host({"app.softlune.Softlune", "Softlune"});
    int status = UIApplicationMain(
        argc, argv, [] { return std::make_shared<AppDelegate>(); }, host, "Main");
    OpenInViewerActivity::removeCopiesOfThisRun();
    // The screens go while the run loop their views and timers use still stands.
    editorController.reset();
    UIApplication::sharedApplication().reset();
    return status;
}
