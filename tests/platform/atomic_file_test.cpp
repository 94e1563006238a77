// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/atomic_file.h"
#include "platform/graphics/image.h"
#include "platform/foundation/log.h"
#include "platform/testing/log_capture.h"
#include "support/test_support.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Sorted file names make the comparisons independent of directory order and show whether a
// temporary file was left behind.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Fails one named step with an errno for the lifetime of the object.
struct FailStep {
    FailStep(std::string step, int code) {
        // The hook is called with each step's name and fails only the named step with the given
        // errno; any other step gets 0 and runs as usual.
        setAtomicWriteFailureHook([step, code](const char* s) { return step == s ? code : 0; });
    }
    // Clearing the hook keeps later writes in the same test from failing.
    ~FailStep() { setAtomicWriteFailureHook(nullptr); }
};

// A 4 × 4 image with one grey byte per pixel and four bytes per row.
UIImagePtr greyImage(uint8_t level) {
    std::vector<uint8_t> px(16, level);
    return UIImage::imageWithCGImage(
        CGImage::createCopy(4, 4, 1, CGColorSpaceModel::Monochrome, kCGImageAlphaNone, px.data(), 4));
}

}   // namespace

TEST(AtomicFile, ReplacesTheTargetAndLeavesNothingElse) {
    TempDir dir;
    dir.write("out.txt", "old contents");
    std::string error;
    ASSERT_TRUE(writeFileAtomically(dir.file("out.txt"), "new", &error)) << error;
    EXPECT_EQ(readWholeFile(dir.file("out.txt")), "new");
    // Empty contents are written too, creating a file that did not exist.
    ASSERT_TRUE(writeFileAtomically(dir.file("fresh.txt"), ""));
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"fresh.txt", "out.txt"}));
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("fresh.txt").c_str(), &st), 0);
    // 0044 tests the group and other read bits.
    EXPECT_NE(st.st_mode & 0044, 0u) << "a new file is readable by others, as a plain write would make it";
}

TEST(AtomicFile, AFailedStepKeepsTheOldTarget) {
    struct Case {
        const char* step;
        int code;
        const char* reason;
    };
    // Each reason is the system's text for its errno, as the error string reports it.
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
        // Even after a failed rename, no temporary file is left in the folder.
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"photo.png"}) << "the temporary file is removed";
    }
}

TEST(AtomicFile, RefusesFoldersAndMissingFolders) {
    TempDir dir;
    fs::create_directory(dir.file("sub"));
    dir.write("sub/keep", "x");
    std::string error;
    // A folder as the target is refused, and the files inside it are untouched.
    EXPECT_FALSE(writeFileAtomically(dir.file("sub"), "bytes", &error));
    EXPECT_EQ(readWholeFile(dir.file("sub/keep")), "x");
    EXPECT_FALSE(writeFileAtomically(dir.file("missing/out.png"), "bytes", &error));
    EXPECT_EQ(error, "No such file or directory");
    // An empty path fails even when no error string is asked for.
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

TEST(AtomicFile, EveryNameUpToTheLongestCanBeWritten) {
    // The temporary name adds ".", "." and six letters; names of 248 to 255
    // bytes were refused as too long.
    const std::string kE = "\xc3\xa9";   // two bytes, never cut in half
    // Appended in place: GCC 12 warns falsely (-Warray-bounds) on `string + literal` here.
    auto png = [](std::string stem) { return stem.append(".png"); };
    struct Case {
        const char* name;
        std::string file;
    };
    const Case kCases[] = {
        {"247 bytes", png(std::string(243, 'a'))},
        {"248 bytes", png(std::string(244, 'a'))},
        {"255 bytes", png(std::string(251, 'a'))},
        {"255 bytes of two-byte letters",
         [&] {
             std::string s;
             while (s.size() < 250) s += kE;
             // The loop stops at 250 bytes, 125 two-byte letters; "x" makes 251 and ".png" makes
             // 255.
             return png(s.append("x"));
         }()},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write(c.file, "old");
        std::string error;
        EXPECT_TRUE(writeFileAtomically(dir.file(c.file), "new", &error)) << error;
        EXPECT_EQ(readWholeFile(dir.file(c.file)), "new");
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{c.file});
    }
}

TEST(AtomicFile, ALinkIsReplacedOrWrittenThroughAsAsked) {
    TempDir dir;
    fs::create_directory(dir.file("real"));
    dir.write("real/target", "old");
    fs::create_symlink("real/target", dir.file("first"));
    fs::create_symlink(dir.file("first"), dir.file("second"));   // a chain, absolute then relative
    fs::create_symlink("real/not-yet", dir.file("dangling"));
    fs::create_symlink("loop", dir.file("loop"));

    // Writing through follows both links to real/target and writes it there, leaving both links as
    // links.
    ASSERT_TRUE(writeFileAtomically(dir.file("second"), "through", nullptr, 0666, AtomicWriteLinks::WriteThrough));
    EXPECT_EQ(readWholeFile(dir.file("real/target")), "through");
    EXPECT_TRUE(fs::is_symlink(dir.file("first")) && fs::is_symlink(dir.file("second")));
    // Through a dangling link, the missing target is created.
    ASSERT_TRUE(writeFileAtomically(dir.file("dangling"), "made", nullptr, 0666, AtomicWriteLinks::WriteThrough));
    EXPECT_EQ(readWholeFile(dir.file("real/not-yet")), "made");
    std::string error;
    // A link to itself cannot be resolved, and the error is the system's text for ELOOP.
    EXPECT_FALSE(writeFileAtomically(dir.file("loop"), "x", &error, 0666, AtomicWriteLinks::WriteThrough));
    EXPECT_EQ(error, std::strerror(ELOOP));

    // By default the link itself is replaced by a plain file, so its former target keeps "through"
    // and no stray file appears beside it.
    ASSERT_TRUE(writeFileAtomically(dir.file("first"), "replaced"));
    EXPECT_FALSE(fs::is_symlink(dir.file("first")));
    EXPECT_EQ(readWholeFile(dir.file("real/target")), "through");
    EXPECT_EQ(namesIn(dir.file("real")), (std::vector<std::string>{"not-yet", "target"}));
}

namespace {

// The child's write stops at its "sync" step, with the temporary file made and
// written, tells the parent through a pipe and waits for a byte that never comes.
pid_t startBlockedWrite(const std::string& path, int& writtenFd) {
    // "written" tells the parent the child has reached sync. The parent keeps the write end of
    // "never" open and writes nothing, so the child's read blocks until the signal arrives.
    int written[2], never[2];
    if (::pipe(written) != 0 || ::pipe(never) != 0) return -1;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(written[0]);
        ::close(never[1]);
        // The child installs the signal cleanup that this test checks.
        removeTemporaryFilesOnSignals();
        // The hook injects no failure: it returns 0 for every step and only pauses at sync.
        setAtomicWriteFailureHook([&](const char* step) {
            if (std::string(step) == "sync") {
                char byte = 1;
                if (::write(written[1], &byte, 1) != 1) ::_exit(3);
                ::read(never[0], &byte, 1);
            }
            return 0;
        });
        // Exiting with 2 means the write returned, which the checks treat as a failure because the
        // child must end by the signal.
        writeFileAtomically(path, std::string(1 << 20, 'n'));
        ::_exit(2);
    }
    ::close(written[1]);
    ::close(never[0]);
    writtenFd = written[0];
    return child;
}

}   // namespace

TEST(AtomicFile, ASignalDuringAWriteRemovesTheTemporaryFileAndEndsByTheSignal) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir;
        dir.write("out.png", "the old picture");
        int written = -1;
        pid_t child = startBlockedWrite(dir.file("out.png"), written);
        ASSERT_GT(child, 0);
        char byte = 0;
        // Blocks until the child has made and written its temporary file and reached sync.
        ASSERT_EQ(::read(written, &byte, 1), 1) << "the write reached its temporary file";
        ::close(written);
        // Two names while the child waits: the target and the temporary file.
        EXPECT_EQ(namesIn(dir.path()).size(), 2u) << "the temporary file is there while the write waits";
        ASSERT_EQ(::kill(child, signal), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child must be reported as killed by the same signal, not as exiting normally, so the
        // cleanup has to end the process by that signal.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        // After the signal, the temporary file is gone and the old contents are intact.
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.png"});
        EXPECT_EQ(readWholeFile(dir.file("out.png")), "the old picture");
    }
}
