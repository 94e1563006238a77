// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/test_support.h"

#include "platform/foundation/bundle.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Appended in place: GCC 12 warns falsely (-Warray-bounds) on `std::string(literal) + ...`,
// depending on the literal's length, so a checkout's path could break the build.
std::string under(const char* root, const std::string& relative) {
    std::string path = root;
    path += '/';
    path += relative;
    return path;
}

}   // namespace

// Each root is a path fixed at build time; under() only joins it and the relative part with one
// slash, without normalising either.
std::string testDataPath(const std::string& relative) { return under(SOFTLUNE_TEST_DATA_DIR, relative); }
std::string sourcePath(const std::string& relative) { return under(SOFTLUNE_SOURCE_DIR, relative); }
std::string builtBundlePath(const std::string& relative) { return under(SOFTLUNE_BUILD_BUNDLE, relative); }

// The error_code overload makes a path that cannot be checked count as missing instead of
// throwing.
bool testDataExists(const std::string& relative) {
    std::error_code ec;
    return fs::exists(testDataPath(relative), ec);
}

// A file that cannot be opened gives the stream nothing to copy, so the result is the empty
// string.
std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TempDir::TempDir() {
    // mkdtemp replaces the six X's in place and makes the folder; when it fails it returns null
    // and path_ keeps the pattern.
    std::string pattern = (fs::temp_directory_path() / "softlune-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    path_ = made ? made : pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code keeps a destructor from throwing when the folder is already gone.
    fs::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& contents) const {
    fs::path p = fs::path(path_) / name;
    // A name with slashes, such as "sub/a.txt", gets its folders made first.
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << contents;
}

ScopedBundle::ScopedBundle(const std::string& root) {
    const char* old = std::getenv("SOFTLUNE_BUNDLE");
    // Unset and set-but-empty differ: the destructor unsets in the first case and restores the
    // text in the second.
    hadPrevious_ = old != nullptr;
    if (old) previous_ = old;
    setenv("SOFTLUNE_BUNDLE", root.c_str(), 1);
    // The main bundle is read again so it takes up the new root; the destructor does the same
    // after restoring.
    NSBundle::reloadMainBundle();
}

ScopedBundle::~ScopedBundle() {
    if (hadPrevious_)
        setenv("SOFTLUNE_BUNDLE", previous_.c_str(), 1);
    else
        unsetenv("SOFTLUNE_BUNDLE");
    NSBundle::reloadMainBundle();
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

bool toolOnPath(const std::string& tool) {
    // The shell's exit status is 0 only when command -v found the program.
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string shellQuoted(const std::string& s) {
    std::string q = "'";
    // Each quote becomes '\'' (close, escaped quote, reopen): it's gives 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string xvfbRun(const std::string& screen, const std::string& serverLog) {
    // A block of twenty numbers a process, a new number for each of its screens.
    static std::atomic<int> screens{0};
    // For pid 12345: 345 × 20 + 100 = 7000, and this process's screens start at 7000 to 7019, the
    // twenty-first wrapping back to 7000.
    const int start = 100 + static_cast<int>(getpid() % 1000) * 20 + screens++ % 20;
    const std::string log = serverLog.empty() ? "" : " -e '" + serverLog + "'";
    // -noreset: a server resets when its last client leaves, and drops a
    // client still connecting then (a clipboard owner starting while a
    // quick query ends): it would fail with "Can't open display".
    return "xvfb-run -a -n " + std::to_string(start) + log + " -s '-noreset -screen 0 " + screen + "'";
}

int runScriptUnderXvfb(const TempDir& dir, const std::string& screen) {
    const std::string cmd = xvfbRun(screen, dir.file("xvfb-server.log")) + " bash " + dir.file("run.sh") + " " +
                            dir.path() + " > " + dir.file("xvfb.log") + " 2>&1";
    const int status = std::system(cmd.c_str());
    // The server's log is added only on failure, where it explains a screen that never came up.
    if (status != 0) appendServerLog(dir);
    return status;
}

void appendServerLog(const TempDir& dir) {
    const std::string server = readWholeFile(dir.file("xvfb-server.log"));
    // With no server output, xvfb.log is left untouched.
    if (server.empty()) return;
    std::ofstream(dir.file("xvfb.log"), std::ios::app) << "\nXvfb and xauth said:\n" << server;
}
