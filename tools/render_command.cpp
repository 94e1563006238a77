// SPDX-License-Identifier: GPL-3.0-or-later
// softlune-render: the photo limited to the working size as the editor does,
// its mask given or found (portrait matte, else detection and GrabCut), one
// render on an "apply effect" queue with the progress on the terminal, and the
// file written.
#include "tools/render_command.h"

#include "acquisition/source_limit.h"
#include "engine/compositing.h"
#include "engine/effect_params.h"
#include "engine/image_bridge.h"
#include "engine/process_preset.h"
#include "masking/photo_mask.h"
#include "engine/progress.h"
#include "engine/star_sprites.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/file_read.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/graphics/image_source.h"
#include "platform/graphics/pixel_memory.h"
#include "tools/render_options.h"
#include "tools/terminal_progress.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <exception>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

int fail(int status, const std::string& message) {
    std::fprintf(stderr, "softlune-render: %s\n", message.c_str());
    if (status == 2) std::fprintf(stderr, "Try 'softlune-render --help'.\n");
    return status;
}

std::vector<std::string> bundledPresets() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::path(NSBundle::mainBundle().bundlePath()) / "Presets", ec)) {
        if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string wordOf(const JSONValue& preset, const char* key) {
    const JSONValue* value = jsonValueForKey(preset, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// What a preset mostly does, by the keys of its file: the sprites and the
// turbulence are what one sees first, then the bokeh, then the blur.
std::string presetKind(const JSONValue& preset) {
    const std::string star = wordOf(preset, "Star Type"), turbulence = wordOf(preset, "TurbulenceType");
    if (!turbulence.empty() && turbulence != "None") return "turbulence";
    if (star.rfind("Star ", 0) == 0) return "stars";
    if (star.rfind("Bokeh ", 0) == 0 || !wordOf(preset, "Bokeh Type").empty()) return "bokeh";
    const std::string blur = wordOf(preset, "BlurType");
    return blur.empty() || blur == "None" ? "none" : "blur";
}

// Characters on the terminal: the titles' arrows take three bytes of UTF-8.
size_t shownWidth(const std::string& text) {
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// One line a preset: name, title and kind in columns.
void listPresets() {
    struct Row {
        std::string name, title, kind;
    };
    std::vector<Row> rows;
    size_t nameWidth = 0, titleWidth = 0;
    for (const std::string& name : bundledPresets()) {
        Row row{name, "", "unreadable"};
        auto path = NSBundle::mainBundle().pathForResource(name, "json", "Presets");
        std::optional<std::string> text = path ? readRegularFile(*path, 1 << 20) : std::nullopt;
        std::optional<JSONValue> json = text ? JSONObjectWithData(*text) : std::nullopt;
        if (json && json->is_object()) {
            row.title = wordOf(*json, "Title");
            row.kind = presetKind(*json);
        }
        nameWidth = std::max(nameWidth, row.name.size());
        titleWidth = std::max(titleWidth, shownWidth(row.title));
        rows.push_back(std::move(row));
    }
    for (const Row& row : rows) {
        const std::string title = row.title + std::string(titleWidth - shownWidth(row.title), ' ');
        std::printf("%-*s  %s  %s\n", static_cast<int>(nameWidth), row.name.c_str(), title.c_str(), row.kind.c_str());
    }
}

// Refuses an output path before the work starts: its folder must exist and be
// writable, and the path must not be a folder itself.
std::optional<std::string> outputProblem(const std::string& path) {
    std::error_code ec;
    fs::path target(path);
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    if (fs::is_directory(target, ec)) return "it is a folder";
    if (!fs::is_directory(folder, ec)) return "there is no folder " + folder.string();
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return "the folder " + folder.string() + " is not writable";
    return std::nullopt;
}

// Whether two paths name one file: the same device and inode where both
// exist, else the same absolute path with links and dots resolved as far as
// it exists (a file yet to be written).
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa = {};
    struct stat sb = {};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    auto normal = [](const std::string& path) {
        std::error_code ec;
        fs::path resolved = fs::weakly_canonical(path, ec);
        return ec ? fs::absolute(path, ec).lexically_normal() : resolved;
    };
    return normal(a) == normal(b);
}

// The mask written over the output would be lost, and over an input would
// replace the user's file: refused before the work starts.
std::optional<std::string> saveMaskProblem(const RenderOptions& o, const std::string& photoPath) {
    if (!o.saveMask) return std::nullopt;
    const std::optional<std::string> photo = photoPath;
    const std::pair<const std::optional<std::string>*, const char*> others[] = {{&photo, "the photo"},
                                                                                {&o.output, "the output file (-o)"},
                                                                                {&o.mask, "the mask (--mask)"},
                                                                                {&o.matte, "the matte (--matte)"}};
    for (const auto& [other, what] : others)
        if (*other && sameFile(*o.saveMask, **other))
            return "--save-mask " + *o.saveMask + " is " + what + ": the mask needs a file of its own";
    return std::nullopt;
}

// Log lines stay out of the way unless asked for; asked for, they are printed
// above the progress bar.
struct LogLines {
    LogLines(bool verbose, const std::shared_ptr<TerminalProgress>& progress) {
        if (verbose)
            setLogLineSink([progress](const std::string& line) { progress->printLine(line); });
        else
            setLogLineSink([](const std::string&) {});
    }
    ~LogLines() { setLogLineSink(nullptr); }
};

// A preset's sprite that cannot be had is the user's to know, log or not:
// one warning line above the progress bar, and the render goes on without it.
struct SpriteWarnings {
    explicit SpriteWarnings(const std::shared_ptr<TerminalProgress>& progress) {
        setStarSpriteProblemHandler([progress](const std::string& problem) {
            progress->printLine("softlune-render: warning: " + problem + "; the render goes on without it");
        });
    }
    ~SpriteWarnings() { setStarSpriteProblemHandler(nullptr); }
};

std::optional<std::string> samplePhotoPath() {
    const NSBundle& bundle = NSBundle::mainBundle();
    if (auto jpg = bundle.pathForResource("sample", "jpg")) return jpg;
    return bundle.pathForResource("sample", "png");
}

std::string sizeText(const UIImagePtr& image) {
    char text[64];
    std::snprintf(text, sizeof text, "%g x %g", image->size().width, image->size().height);
    return text;
}

// One render as the editor runs it: state running, "Apply effect..." at 0 of
// 100, the render on its own serial queue, and the main run loop turning
// until the render's completion comes back to the main queue.
UIImagePtr renderOnQueue(const UIImagePtr& photo, const UIImagePtr& mask, const std::shared_ptr<ModelParams>& model,
                         const std::shared_ptr<TerminalProgress>& progress) {
    setProgressDisplay(progress);
    _ProcessPreviewState = PROCESSPREVIEWSTATE_RUNNING;
    progressBase = 0;
    reportProgressText(nullptr, std::string("Apply effect..."), 0, 100);

    UIImagePtr result;
    bool done = false;
    dispatch_queue_t queue = dispatch_queue_create("apply effect", DISPATCH_QUEUE_SERIAL);
    std::exception_ptr failure;
    dispatch_async(queue, [&, photo, mask, model] {
        UIImagePtr rendered;
        std::exception_ptr thrown;
        // A failure on the queue's thread (no memory for a plane) would end the
        // process there; it is carried back and reported like any other.
        try {
            rendered = ProcessPreset(photo, mask, model);
        } catch (...) {
            thrown = std::current_exception();
        }
        dispatch_async(dispatch_get_main_queue(), [&, rendered, thrown] {
            result = rendered;
            failure = thrown;
            _ProcessPreviewState = PROCESSPREVIEWSTATE_NONE;
            done = true;
        });
    });
    MainRunLoop::shared().runUntil([&] { return done; }, 7 * 24 * 3600.0);
    MainRunLoop::shared().drain();   // the last progress reports
    progress->finish();
    setProgressDisplay(nullptr);
    if (failure) std::rethrow_exception(failure);
    return result;
}

}   // namespace

namespace {

int renderWithOptions(const RenderOptions& o, const std::shared_ptr<TerminalProgress>& progress) {
    if (!NSBundle::mainBundle().pathForResource(o.preset, "json", "Presets"))
        return fail(2, "unknown preset '" + o.preset + "' (softlune-render --list-presets shows them)");
    for (const std::optional<std::string>& target : {o.output, o.saveMask}) {
        if (!target) continue;
        if (std::optional<std::string> problem = outputProblem(*target))
            return fail(1, "cannot write " + *target + ": " + *problem);
    }

    std::optional<std::string> photoPath = o.photo ? o.photo : samplePhotoPath();
    if (!photoPath) return fail(1, "no photo given and no sample photo in the bundle");
    if (std::optional<std::string> problem = saveMaskProblem(o, *photoPath)) return fail(1, *problem);
    // A given mask decodes beside the photo.
    std::vector<LoadedPhoto> files =
        loadPhotoFiles(o.mask ? std::vector<std::string>{*photoPath, *o.mask} : std::vector<std::string>{*photoPath});
    LoadedPhoto loaded = std::move(files[0]);
    UIImagePtr photo = loaded.image;
    if (!photo)
        return fail(1, "cannot read the photo " + *photoPath + (loaded.failure.empty() ? "" : ": " + loaded.failure));
    if (loaded.damaged)
        std::fprintf(stderr, "softlune-render: warning: the photo is damaged (%s); rendering what could be read\n",
                     photoPath->c_str());
    UIImagePtr matte = loaded.portraitMatte;
    if (o.matte) {
        // A HEIC gives its portrait matte, never its colour picture.
        LoadedPhoto given = loadPortraitMatteFile(*o.matte);
        matte = given.image;
        if (!matte)
            return fail(1, "cannot read the matte " + *o.matte + (given.failure.empty() ? "" : ": " + given.failure));
    }
    UIImagePtr mask;
    if (o.mask) {
        mask = files[1].image;
        if (!mask) return fail(1, "cannot read the mask " + *o.mask);
        if (mask->size() != photo->size())
            return fail(
                1, "the mask is " + sizeText(mask) + ", the photo " + sizeText(photo) + ": they must be the same size");
    }

    if (o.limit) {
        sourceLimitIndex = *o.limit;
        applySourceLimitation();
    }
    photo = WorkingSizeLimit::ProcessLimitation(photo);
    if (mask) {
        mask = WorkingSizeLimit::ProcessLimitation(mask);
        // The star pass is calibrated by the photo's brightness, which the
        // masking roads measure themselves.
        // Its colour bytes are read in place: no converted copy of the photo.
        CalcStar(colourViewOfUIImage(photo));
    } else if (matte) {
        mask = maskFromPortraitMatte(photo, matte);
        if (!mask) return fail(1, "cannot make a mask of the portrait matte");
    } else {
        mask = maskBySubjectDetection(photo);
        if (!mask) return fail(1, "cannot make a mask of the photo");
    }
    std::string reason;
    if (o.saveMask && !writeImageFile(mask, *o.saveMask, &reason))
        return fail(1, "cannot write " + *o.saveMask + ": " + reason);

    auto model = std::make_shared<ModelParams>();
    model->preset = o.preset;
    model->size = o.size;
    model->sharpness = o.sharpness;
    UIImagePtr result = renderOnQueue(photo, mask, model, progress);
    if (!result) return fail(1, "the render stopped without an image");
    if (result == photo) return fail(1, "the preset " + o.preset + " could not be loaded");
    // The photo, its mask and the matte are done with: the encoder's buffers
    // take their place rather than adding to them.
    loaded = LoadedPhoto{};
    files.clear();
    photo.reset();
    matte.reset();
    mask.reset();
    if (!writeImageFile(result, *o.output, &reason)) return fail(1, "cannot write " + *o.output + ": " + reason);
    return 0;
}

}   // namespace

int runRenderCommand(const std::vector<std::string>& args) {
    std::string error;
    std::optional<RenderOptions> parsed = parseRenderOptions(args, error);
    if (!parsed) return fail(2, error);
    const RenderOptions& o = *parsed;
    if (o.help) {
        std::fputs(kRenderUsage, stdout);
        return 0;
    }
    if (o.listPresets) {
        listPresets();
        return 0;
    }
    // Before the first matrix and before any other thread starts.
    usePixelMemoryForMatrices();
    auto progress = std::make_shared<TerminalProgress>(stderr);
    LogLines logLines(o.verbose, progress);
    SpriteWarnings spriteWarnings(progress);
    try {
        return renderWithOptions(o, progress);
    } catch (const std::bad_alloc&) {
        progress->finish();
        return fail(1, "there is not enough memory for the photo");
    } catch (const cv::Exception& e) {
        progress->finish();
        if (e.code == cv::Error::StsNoMem) return fail(1, "there is not enough memory for the photo");
        return fail(1, std::string("the work failed: ") + e.what());
    } catch (const std::system_error& e) {
        progress->finish();
        return fail(1, std::string("there are not enough resources for the work: ") + e.what());
    }
}
