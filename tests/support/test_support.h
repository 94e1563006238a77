// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the test programs: where the sample photos and fixtures
// are, and a bundle of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

// Absolute path of a file under tests/data (samples/, fixtures/).
std::string testDataPath(const std::string& relative);
// Absolute path of a file in the checkout, and in the bundle the build made.
std::string sourcePath(const std::string& relative);
std::string builtBundlePath(const std::string& relative);
bool testDataExists(const std::string& relative);

// The exit status of a test program whose tests were all skipped (CTest's
// SKIP_RETURN_CODE); a run with a failure exits 1 as usual.
inline constexpr int kAllSkippedStatus = 77;

// Fails the test when a file of tests/data is missing: the checkout is incomplete.
#define REQUIRE_TEST_DATA(relative)                                                        \
    do {                                                                                   \
        if (!testDataExists(relative)) GTEST_FAIL() << "missing test data " << (relative); \
    } while (0)

// The whole file's bytes; empty when it cannot be read.
std::string readWholeFile(const std::string& path);
// Whether a program of that name is on the PATH.
bool toolOnPath(const std::string& tool);
// The text as one word of a shell command, in single quotes.
std::string shellQuoted(const std::string& s);

// A temporary folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& contents) const;

private:
    std::string path_;
};

// Points the main bundle at a folder for the lifetime of the object.
class ScopedBundle {
public:
    explicit ScopedBundle(const std::string& root);
    ~ScopedBundle();

private:
    std::string previous_;
    bool hadPrevious_;
};

// Sets an environment variable for the object's lifetime, then puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// The xvfb-run command, options included, for a new Xvfb screen ("640x800x24").
// Each screen looks for its display number from a start of its own: alone,
// xvfb-run -a starts at 99 every time, so tests side by side race for the same
// few numbers and can take one up again while the server that gave it up may
// still be ending. The server never resets between clients. With a server
// log, Xvfb's own output and xauth's go there, so a screen that failed or went
// away says why.
std::string xvfbRun(const std::string& screen, const std::string& serverLog = "");
// Runs "run.sh" of the folder under a new Xvfb screen, with the folder as its
// argument, its output in "xvfb.log" and the server's in "xvfb-server.log"
// (added to "xvfb.log" when the script fails); the script's status.
int runScriptUnderXvfb(const TempDir& dir, const std::string& screen);
// Adds the folder's "xvfb-server.log", if any, to the end of its "xvfb.log".
void appendServerLog(const TempDir& dir);
