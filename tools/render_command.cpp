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
#include "platform/foundation/atomic_file.h"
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
#include <cctype>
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

// "Too many levels of symbolic links" as the rest of a message.
std::string reasonOf(int code) {
    std::string reason = std::strerror(code);
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return reason;
}

// What a write to path meets, settled before the work starts: target is the
// file the write lands on (through its symbolic links), which must be a plain
// file or none yet, with a name its folder allows, in a folder that exists and
// is writable.
std::optional<std::string> outputProblem(const std::string& path, std::string& target) {
    target = path;
    if (int code = 0; !followSymbolicLinks(target, code)) return reasonOf(code);
    fs::path folder = fs::path(target).parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return "there is no folder " + folder.string();
    const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const size_t length = fs::path(target).filename().string().size();
    if (longest > 0 && length > static_cast<size_t>(longest))
        return "its name is " + std::to_string(length) + " bytes, more than the " + std::to_string(longest) +
               " its folder allows";
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return "it is a folder";
        if (!S_ISREG(st.st_mode)) return "it is not a plain file";
    } else if (errno != ENOENT) {
        return reasonOf(errno);
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return "the folder " + folder.string() + " is not writable";
    return std::nullopt;
}

// A file as the system knows it: its device and inode where it exists, else
// the folder it would be made in (device and inode, reached as the kernel
// reaches it) and its name there. Links are followed first, also one that
// names a file yet to be written.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;   // empty for a file that exists
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identityOf(std::string path) {
    if (int code = 0; !followSymbolicLinks(path, code)) return std::nullopt;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return FileIdentity{st.st_dev, st.st_ino, {}};
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty()) folder = ".";
    if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino, fs::path(path).filename().string()};
}

// Whether two paths name one file, by any spelling.
bool sameFile(const std::string& a, const std::string& b) {
    const std::optional<FileIdentity> ia = identityOf(a);
    return ia && ia == identityOf(b);
}

// A render or mask written over an input would replace the user's file, and
// the mask written over the output would be lost: refused before the work starts.
std::optional<std::string> sharedFileProblem(const RenderOptions& o, const std::string& photoPath) {
    const std::optional<std::string> photo = photoPath;
    using Other = std::pair<const std::optional<std::string>*, const char*>;
    const Other inputs[] = {{&photo, "the photo"}, {&o.mask, "the mask (--mask)"}, {&o.matte, "the matte (--matte)"}};
    if (o.output)
        for (const auto& [other, what] : inputs)
            if (*other && sameFile(*o.output, **other))
                return "-o " + *o.output + " is " + what + ": the render needs a file of its own";
    if (!o.saveMask) return std::nullopt;
    const Other others[] = {inputs[0], {&o.output, "the output file (-o)"}, inputs[1], inputs[2]};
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

// The files a render writes, each the one a write lands on through its links.
struct Targets {
    std::string output, saveMask;
};

// Everything that can be refused before a file is read: the preset, where the
// render and the mask go, and files that must differ.
std::optional<int> refusalBeforeWork(const RenderOptions& o, const std::optional<std::string>& photoPath,
                                     Targets& targets) {
    if (!NSBundle::mainBundle().pathForResource(o.preset, "json", "Presets"))
        return fail(2, "unknown preset '" + o.preset + "' (softlune-render --list-presets shows them)");
    const std::pair<const std::optional<std::string>*, std::string*> writes[] = {{&o.output, &targets.output},
                                                                                 {&o.saveMask, &targets.saveMask}};
    for (const auto& [given, target] : writes) {
        if (!*given) continue;
        if (std::optional<std::string> problem = outputProblem(**given, *target))
            return fail(1, "cannot write " + **given + ": " + *problem);
    }
    if (!photoPath) return fail(1, "no photo given and no sample photo in the bundle");
    if (std::optional<std::string> problem = sharedFileProblem(o, *photoPath)) return fail(1, *problem);
    return std::nullopt;
}

std::string readFailure(const char* what, const std::string& path, const LoadedPhoto& loaded) {
    return std::string("cannot read ") + what + " " + path + (loaded.failure.empty() ? "" : ": " + loaded.failure);
}

// The photo, a given mask and a given matte, read.
struct Inputs {
    UIImagePtr photo, mask, matte;
};

std::optional<int> readInputs(const RenderOptions& o, const std::string& photoPath, Inputs& in) {
    // A given mask decodes beside the photo.
    std::vector<LoadedPhoto> files =
        loadPhotoFiles(o.mask ? std::vector<std::string>{photoPath, *o.mask} : std::vector<std::string>{photoPath});
    in.photo = files[0].image;
    if (!in.photo) return fail(1, readFailure("the photo", photoPath, files[0]));
    if (files[0].damaged)
        std::fprintf(stderr, "softlune-render: warning: the photo is damaged (%s); rendering what could be read\n",
                     photoPath.c_str());
    in.matte = files[0].portraitMatte;
    if (o.matte) {
        // A HEIC gives its portrait matte, never its colour picture.
        LoadedPhoto given = loadPortraitMatteFile(*o.matte);
        in.matte = given.image;
        if (!in.matte) return fail(1, readFailure("the matte", *o.matte, given));
    }
    if (o.mask) {
        in.mask = files[1].image;
        if (!in.mask) return fail(1, readFailure("the mask", *o.mask, files[1]));
        if (in.mask->size() != in.photo->size())
            return fail(1, "the mask is " + sizeText(in.mask) + ", the photo " + sizeText(in.photo) +
                               ": they must be the same size");
    }
    return std::nullopt;
}

// The photo and its mask limited to the working size, and the mask made when
// none was given: from the portrait matte, else by detection.
std::optional<int> limitAndMask(const RenderOptions& o, Inputs& in) {
    if (o.limit) {
        sourceLimitIndex = *o.limit;
        applySourceLimitation();
    }
    in.photo = WorkingSizeLimit::ProcessLimitation(in.photo);
    if (in.mask) {
        in.mask = WorkingSizeLimit::ProcessLimitation(in.mask);
        // The star pass is calibrated by the photo's brightness, which the
        // masking roads measure themselves.
        // Its colour bytes are read in place: no converted copy of the photo.
        CalcStar(colourViewOfUIImage(in.photo));
    } else if (in.matte) {
        in.mask = maskFromPortraitMatte(in.photo, in.matte);
        if (!in.mask) return fail(1, "cannot make a mask of the portrait matte");
    } else {
        in.mask = maskBySubjectDetection(in.photo);
        if (!in.mask) return fail(1, "cannot make a mask of the photo");
    }
    return std::nullopt;
}

int renderWithOptions(const RenderOptions& o, const std::shared_ptr<TerminalProgress>& progress) {
    Targets targets;
    const std::optional<std::string> photoPath = o.photo ? o.photo : samplePhotoPath();
    if (std::optional<int> refused = refusalBeforeWork(o, photoPath, targets)) return *refused;
    Inputs in;
    if (std::optional<int> failed = readInputs(o, *photoPath, in)) return *failed;
    if (std::optional<int> failed = limitAndMask(o, in)) return *failed;
    std::string reason;
    if (o.saveMask && !writeImageFile(in.mask, targets.saveMask, &reason))
        return fail(1, "cannot write " + *o.saveMask + ": " + reason);

    auto model = std::make_shared<ModelParams>();
    model->preset = o.preset;
    model->size = o.size;
    model->sharpness = o.sharpness;
    UIImagePtr result = renderOnQueue(in.photo, in.mask, model, progress);
    if (!result) return fail(1, "the render stopped without an image");
    if (result == in.photo) return fail(1, "the preset " + o.preset + " could not be loaded");
    // The photo, its mask and the matte are done with: the encoder's buffers
    // take their place rather than adding to them.
    in = Inputs{};
    if (!writeImageFile(result, targets.output, &reason)) return fail(1, "cannot write " + *o.output + ": " + reason);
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
