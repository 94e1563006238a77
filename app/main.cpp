// SPDX-License-Identifier: GPL-3.0-or-later
// softlune: the editor in a desktop window. A photo named as the argument is
// taken in as soon as the window shows; without one the editor opens empty.
// --camera opens the camera screen over the editor; "-- PHOTO" names a photo
// that begins with a dash.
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

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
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

// The address space the window takes beyond what is mapped when it starts,
// measured with the window up and a render done: 546 MB on 2 cores, 806 MB
// on 15 (each core adds Mesa's two threads' stacks and a pool helper's), with
// a margin for the mask editor and larger working sizes. GLib ends the
// process when an allocation or a thread of its own fails.
constexpr uint64_t kWindowBytes = 600ull << 20;
constexpr uint64_t kWindowBytesPerCore = 24ull << 20;

// Under an address-space limit (ulimit -v), what is left of it in bytes.
std::optional<uint64_t> addressSpaceLeft() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    unsigned long long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    const uint64_t mapped = pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    return limit.rlim_cur > mapped ? limit.rlim_cur - mapped : 0;
}

constexpr const char* kUsage = "usage: softlune [--camera] [PHOTO | -- PHOTO]\n";

struct EditorArguments {
    bool camera = false;
    const char* photo = nullptr;
};

// The arguments, or the exit status: 0 for --help, 2 with the usage for an
// unknown option or a second photo.
std::optional<int> readArguments(int argc, char* argv[], EditorArguments& arguments) {
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        // The word after "--" is the photo, whatever it begins with.
        const bool photo = a == "--" ? ++k < argc : a.size() < 2 || a[0] != '-';
        if (photo && arguments.photo) {
            std::fprintf(stderr, "softlune: more than one photo: %s and %s\n%s", arguments.photo, argv[k], kUsage);
            return 2;
        } else if (photo) {
            arguments.photo = argv[k];
        } else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--camera") {
            arguments.camera = true;
        } else if (a != "--") {
            std::fprintf(stderr, "softlune: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    return std::nullopt;
}

}   // namespace

int main(int argc, char* argv[]) {
    EditorArguments arguments;
    if (std::optional<int> status = readArguments(argc, argv, arguments)) return *status;
    const bool camera = arguments.camera;
    const char* photoPath = arguments.photo;
    // Before the first matrix and before any worker thread starts.
    usePixelMemoryForMatrices();
    removeTemporaryFilesOnSignals();
    // The threads beside the pool's, as counted with the window up, a render
    // done and the accessibility bus on: GTK's, GLib's and pango's own (main
    // context, D-Bus, dconf, a task pool, font sorting), Mesa's software
    // renderer (two a core, its rasteriser's and its compute pool's, and up
    // to four for its shader cache), the accessibility bus GTK starts for the
    // user (its launcher, bus and registry count against the user's limit
    // too), three render queues at once, the camera's and a decoder. GTK ends
    // the process when one of its threads cannot start, so without them the
    // editor does not start.
    const int editorThreads = 26 + 2 * static_cast<int>(std::thread::hardware_concurrency());
    ParallelThreadFit fit = fitParallelThreadsToProcessLimit(editorThreads);
    if (fit.started < editorThreads) {
        std::fprintf(stderr, "softlune: there are not enough resources to start: only %d threads can be started\n",
                     fit.started);
        return 1;
    }
    if (fit.started < fit.wanted) NSLog("few threads can be started: parallel work runs on %d", fit.poolThreads);
    const uint64_t windowBytes = kWindowBytes + kWindowBytesPerCore * std::thread::hardware_concurrency();
    if (std::optional<uint64_t> left = addressSpaceLeft(); left && *left < windowBytes) {
        std::fprintf(stderr,
                     "softlune: there is not enough memory to start: %llu MB of address space are left, "
                     "the window needs %llu MB\n",
                     static_cast<unsigned long long>(*left >> 20), static_cast<unsigned long long>(windowBytes >> 20));
        return 1;
    }
    if (camera) dispatch_async(dispatch_get_main_queue(), [] { presentCameraOverEditor(); });
    if (photoPath) {
        LoadedPhoto photo = loadPhotoFile(photoPath);
        if (!photo.image) {
            std::fprintf(stderr, "softlune: cannot read the photo %s%s%s\n", photoPath,
                         photo.failure.empty() ? "" : ": ", photo.failure.c_str());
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
