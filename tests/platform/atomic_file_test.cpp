// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/atomic_file.h"
#include "platform/graphics/image.h"
#include "platform/foundation/log.h"
#include "support/test_support.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Fails one named step with an errno for the lifetime of the object.
struct FailStep {
    FailStep(std::string step, int code) {
        setAtomicWriteFailureHook([step, code](const char* s) { return step == s ? code : 0; });
    }
    ~FailStep() { setAtomicWriteFailureHook(nullptr); }
};

UIImagePtr greyImage(uint8_t level) {
    std::vector<uint8_t> px(16, level);
    return UIImage::imageWithCGImage(
        CGImage::createCopy(4, 4, 1, CGColorSpaceModel::Monochrome, kCGImageAlphaNone, px.data(), 4));
}

}  // namespace

TEST(AtomicFile, ReplacesTheTargetAndLeavesNothingElse) {
    TempDir dir;
    dir.write("out.txt", "old contents");
    std::string error;
    ASSERT_TRUE(writeFileAtomically(dir.file("out.txt"), "new", &error)) << error;
    EXPECT_EQ(readWholeFile(dir.file("out.txt")), "new");
    ASSERT_TRUE(writeFileAtomically(dir.file("fresh.txt"), ""));
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"fresh.txt", "out.txt"}));
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("fresh.txt").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0044, 0u) << "a new file is readable by others, as a plain write would make it";
}

TEST(AtomicFile, AFailedStepKeepsTheOldTarget) {
    struct Case { const char* step; int code; const char* reason; };
    const Case kCases[] = {
        {"open", EACCES, "Permission denied"},
        {"write", ENOSPC, "No space left on device"},
        {"sync", EIO, "Input/output error"},
        {"rename", EXDEV, "Invalid cross-device link"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.step);
        TempDir dir;
        dir.write("photo.png", "the user's photo");
        FailStep fail(c.step, c.code);
        std::string error;
        EXPECT_FALSE(writeFileAtomically(dir.file("photo.png"), std::string(100000, 'x'), &error));
        EXPECT_EQ(error, c.reason);
        EXPECT_EQ(readWholeFile(dir.file("photo.png")), "the user's photo");
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"photo.png"}) << "the temporary file is removed";
    }
}

TEST(AtomicFile, RefusesFoldersAndMissingFolders) {
    TempDir dir;
    fs::create_directory(dir.file("sub"));
    dir.write("sub/keep", "x");
    std::string error;
    EXPECT_FALSE(writeFileAtomically(dir.file("sub"), "bytes", &error));
    EXPECT_EQ(readWholeFile(dir.file("sub/keep")), "x");
    EXPECT_FALSE(writeFileAtomically(dir.file("missing/out.png"), "bytes", &error));
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_FALSE(writeFileAtomically("", "bytes"));
}

TEST(ImageFiles, AFailedWriteKeepsThePreviousImage) {
    TempDir dir;
    ASSERT_TRUE(writeImageFile(greyImage(10), dir.file("photo.png")));
    std::string before = readWholeFile(dir.file("photo.png"));
    {
        FailStep fail("write", ENOSPC);
        LogCapture log;
        EXPECT_FALSE(writeImageFile(greyImage(200), dir.file("photo.png")));
        EXPECT_TRUE(log.contains("No space left on device"));
    }
    EXPECT_EQ(readWholeFile(dir.file("photo.png")), before);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"photo.png"});
}
