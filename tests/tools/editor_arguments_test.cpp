// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's command line, run as the built program: a bad argument is
// refused before any window opens (no display is given, so one that got that
// far would fail otherwise), with the usage and status 2 for an option it
// does not know, or with the photo's reason and status 1.
#include "support/crafted_photos.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#ifdef SOFTLUNE_PROGRAM

namespace fs = std::filesystem;

namespace {

// Holds one run's exit status and everything it wrote to standard output and standard error.
struct EditorRun {
    int status;
    std::string out, err;
};

// Runs the built editor through the shell with args quoted one by one, then reads back the two
// captured streams.
EditorRun runEditor(const TempDir& dir, const std::vector<std::string>& args) {
    // Unsetting DISPLAY and WAYLAND_DISPLAY means the editor cannot open a window, and timeout
    // sends KILL after 60 seconds so a hang cannot stall the test.
    std::string line = "env -u DISPLAY -u WAYLAND_DISPLAY timeout -s KILL 60 " + shellQuoted(SOFTLUNE_PROGRAM);
    for (const std::string& a : args) line += " " + shellQuoted(a);
    // The same two capture files in dir serve every call, and each redirection truncates them, so
    // a case reads only its own run's text.
    line += " >" + shellQuoted(dir.file("out.txt")) + " 2>" + shellQuoted(dir.file("err.txt"));
    const int status = std::system(line.c_str());
    // The status is -1 when the shell did not exit by itself.
    return EditorRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readWholeFile(dir.file("out.txt")),
                     readWholeFile(dir.file("err.txt"))};
}

}   // namespace

TEST(EditorArguments, AnUnknownOptionOrASecondPhotoGetsTheUsage) {
    TempDir dir;
    const std::string usage = "usage: softlune [--camera] [PHOTO | -- PHOTO]\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    // The second case shows that a leading dash makes an option even with a photo's extension. The
    // fourth shows that after "--" the name "-b.jpg" is a photo, and so a second one. Only --help
    // goes to standard output, with status 0.
    const std::vector<Case> kCases = {
        {{"--bogus"}, 2, "", "softlune: unknown option --bogus\n" + usage},
        {{"-x.jpg"}, 2, "", "softlune: unknown option -x.jpg\n" + usage},
        {{"a.jpg", "b.jpg"}, 2, "", "softlune: more than one photo: a.jpg and b.jpg\n" + usage},
        {{"--camera", "a.jpg", "--", "-b.jpg"}, 2, "", "softlune: more than one photo: a.jpg and -b.jpg\n" + usage},
        {{"--help"}, 0, usage, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.args[0]);
        const EditorRun run = runEditor(dir, c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

// The photo's reason, the open's or the decoder's, as softlune-render gives it.
TEST(EditorArguments, APhotoThatCannotBeReadSaysWhy) {
    // The run's captures go in dir and the photos in files, so no capture ever sits among the
    // inputs.
    TempDir dir, files;
    files.write("empty.png", "");
    files.write("words.png", "no picture here\n");
    files.write("huge.tif", tiffWithSizesAs(4, 30000, 30000, false, 3, 4096));
    // The link names itself, so opening it fails with too many levels of symbolic links.
    fs::create_symlink("loop.png", files.file("loop.png"));
    fs::create_directory(files.file("folder.png"));
    // A FIFO that was opened and read would block waiting for a writer, so this case passes only
    // if the editor refuses it before reading.
    ASSERT_EQ(::mkfifo(files.file("fifo.png").c_str(), 0600), 0);
    const std::string notAnImage = "it is not a JPEG, PNG, WebP, TIFF or HEIC image";
    struct Case {
        std::vector<std::string> args;
        std::string photo, reason;
    };
    const std::vector<Case> kCases = {
        {{files.file("missing.png")}, files.file("missing.png"), "there is no such file"},
        {{"--", "-x.png"}, "-x.png", "there is no such file"},
        {{files.file("empty.png")}, files.file("empty.png"), "it is empty"},
        {{files.file("words.png")}, files.file("words.png"), notAnImage},
        {{"/proc/self/status"}, "/proc/self/status", notAnImage},
        {{files.file("loop.png")}, files.file("loop.png"), "there are too many levels of symbolic links"},
        {{files.file("folder.png")}, files.file("folder.png"), "it is a folder"},
        {{"--camera", files.file("fifo.png")}, files.file("fifo.png"), "it is not a plain file"},
        {{""}, "", "no file is named (the name is empty)"},
        {{files.file("huge.tif")}, files.file("huge.tif"), "the photo is 30000 x 30000 pixels"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.reason);
        const EditorRun run = runEditor(dir, c.args);
        EXPECT_EQ(run.status, 1) << run.err;
        // Standard error may hold more than the refusal line, so only that the line is contained
        // is checked.
        EXPECT_NE(run.err.find("softlune: cannot read the photo " + c.photo + ": " + c.reason), std::string::npos)
            << run.err;
    }
}

#endif
