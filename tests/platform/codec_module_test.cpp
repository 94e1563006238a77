// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/log.h"
#include "platform/graphics/codecs.h"
#include "platform/graphics/image.h"
#include "platform/testing/codec_module_path.h"
#include "platform/testing/log_capture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

std::string corpusFile(const std::string& name) { return sourcePath("tests/fuzz/corpus/image/") + name; }

size_t linesWith(const LogCapture& log, const std::string& text) {
    const std::vector<std::string> lines = log.lines();
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Points the loader at path for one test, and back at the real module after it.
struct ModuleAt {
    explicit ModuleAt(const std::string& path) { useCodecModuleAtForTesting(path); }
    ~ModuleAt() { useCodecModuleAtForTesting(""); }
};

}   // namespace

// A module that is missing, no library, or a library without the entry points
// makes every photo that needs it unreadable, logged once with the path and
// the loader's reason; a plain PNG in and out needs no module.
TEST(CodecModule, UnusableModuleIsAPhotoThatCannotBeRead) {
    TempDir dir;
    const std::string notALibrary = dir.file("libsoftlune_codecs.so");
    {
        std::ofstream text(notALibrary);   // long enough for the loader to read a whole ELF header
        for (int i = 0; i < 64; ++i) text << "not a library\n";
    }
    Dl_info otherLibrary{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&cv::getTickCount), &otherLibrary), 0);
    struct Case {
        const char* name;
        std::string path;
        const char* reason;
    };
    const Case kCases[] = {
        {"missing", dir.file("none/libsoftlune_codecs.so"), "No such file or directory"},
        {"not a library", notALibrary, "invalid ELF header"},
        {"no entry points", otherLibrary.dli_fname, "undefined symbol: softlune_codecs_decode"},
    };
    const UIImagePtr opaque = loadPhotoFile(corpusFile("rgb.png")).image;
    ASSERT_TRUE(opaque);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ModuleAt module(c.path);
        LogCapture log;
        for (const char* name : {"oriented.jpg", "small.webp", "small.tif", "small.heic", "oriented.jpg"}) {
            SCOPED_TRACE(name);
            EXPECT_FALSE(loadPhotoFile(corpusFile(name)).image);
        }
        std::ifstream in(corpusFile("small.heic"), std::ios::binary);
        const std::vector<uint8_t> heic((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_FALSE(loadPhotoData(heic).image);
        EXPECT_FALSE(UIImageJPEGRepresentation(opaque, 0.9));
        EXPECT_EQ(codecModule(), nullptr);
        EXPECT_EQ(linesWith(log, "cannot load the image codec module " + c.path + ": "), 1u);
        EXPECT_EQ(linesWith(log, c.reason), 1u);

        EXPECT_TRUE(loadPhotoFile(corpusFile("rgb.png")).image);
        EXPECT_TRUE(UIImagePNGRepresentation(opaque));
    }
    // The real module again, once the test's path is dropped.
    LogCapture quiet;
    EXPECT_TRUE(loadPhotoFile(corpusFile("oriented.jpg")).image);
    EXPECT_TRUE(loadPhotoFile(corpusFile("small.heic")).image);
    EXPECT_TRUE(UIImageJPEGRepresentation(opaque, 0.9));
}

// Photos decoded side by side reach the loader at once, on first use: it
// opens the module once, and every thread gets its answer.
TEST(CodecModule, OpensOnceForPhotosDecodedSideBySide) {
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) {
        paths.push_back(dir.file("photo" + std::to_string(i) + ".jpg"));
        std::filesystem::copy_file(corpusFile("oriented.jpg"), paths.back());
    }
    {
        const std::string missing = dir.file("none/libsoftlune_codecs.so");
        ModuleAt module(missing);
        LogCapture log;
        for (const LoadedPhoto& photo : loadPhotoFiles(paths)) EXPECT_FALSE(photo.image);
        EXPECT_EQ(linesWith(log, "cannot load the image codec module " + missing), 1u);
    }
    useCodecModuleAtForTesting("");
    LogCapture log;
    for (const LoadedPhoto& photo : loadPhotoFiles(paths)) EXPECT_TRUE(photo.image);
    EXPECT_EQ(linesWith(log, "cannot load the image codec module"), 0u);
}

// TIFF's module is looked for beside the codec module: where it is missing,
// a TIFF photo cannot be read for want of its decoder (never "damaged"), the
// reason in the log, and every other photo reads as before.
TEST(CodecModule, WithoutTiffsModuleOnlyATiffCannotBeRead) {
    TempDir dir;
    const std::string copy = dir.file("libsoftlune_codecs.so");
    std::filesystem::copy_file(codecModulePath(), copy);
    ModuleAt module(copy);
    LogCapture log;
    EXPECT_TRUE(loadPhotoFile(corpusFile("oriented.jpg")).image);
    EXPECT_TRUE(loadPhotoFile(corpusFile("small.webp")).image);
    const LoadedPhoto tiff = loadPhotoFile(corpusFile("small.tif"));
    EXPECT_FALSE(tiff.image);
    EXPECT_EQ(tiff.failure, "its decoder, in the image codec module, cannot be loaded");
    EXPECT_EQ(linesWith(log, "TIFF's decoder module " + dir.file("libsoftlune_codecs_tiff.so") + " cannot be loaded"),
              1u);
    std::ifstream in(corpusFile("small.tif"), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(loadPhotoData(bytes).failure, "its decoder, in the image codec module, cannot be loaded");
}
