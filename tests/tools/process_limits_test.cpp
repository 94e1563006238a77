// SPDX-License-Identifier: GPL-3.0-or-later
// The built command under limits it cannot work around: threads that cannot be
// started (a process limit, as an ordinary user, since root is not held to it),
// address space it cannot have (ulimit -v, which binds root too) and a signal in the middle of writing the output. Each run is bounded, so a
// hang fails the test instead of stalling it.
#include "platform/foundation/sanitizer.h"
#include "support/crafted_photos.h"
#include "support/test_support.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoResources = "softlune-render: there are not enough resources for the work";

std::vector<std::string> hiddenNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string()[0] == '.') names.push_back(e.path().filename().string());
    return names;
}

// A photo and its mask in a folder of their own.
struct Workspace {
    TempDir dir;
    Workspace() {
        cv::Mat photo(64, 96, CV_8UC3), mask(64, 96, CV_8UC1, cv::Scalar(0));
        for (int y = 0; y < photo.rows; ++y)
            for (int x = 0; x < photo.cols; ++x) photo.at<cv::Vec3b>(y, x) = cv::Vec3b(x * 2, y * 3, (x / 4) % 2 * 200);
        mask(cv::Rect(30, 10, 30, 40)).setTo(255);
        cv::imwrite(dir.file("photo.png"), photo);
        cv::imwrite(dir.file("mask.png"), mask);
    }
    std::string render(const std::string& output) const {
        return shellQuoted(SOFTLUNE_RENDER_PROGRAM) + " " + shellQuoted(dir.file("photo.png")) + " --mask " +
               shellQuoted(dir.file("mask.png")) + " -o " + shellQuoted(output);
    }
};

struct LimitedRun {
    int exitStatus = -1;   // -1 when the program did not exit by itself
    std::string err;
};

// Runs a shell command line, killed after a minute; standard error is kept.
LimitedRun runShell(const std::string& command, const std::string& errFile) {
    std::string line = "timeout -s KILL 60 " + command + " 2>" + shellQuoted(errFile);
    int status = std::system(line.c_str());
    LimitedRun o;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 137) o.exitStatus = WEXITSTATUS(status);
    o.err = readWholeFile(errFile);
    return o;
}

// The command as an installation the unprivileged user can run: the program,
// the codec module beside it, and the bundle, in the user's own folder.
struct PrivateInstallation {
    std::string program, bundle;
    explicit PrivateInstallation(const UnprivilegedUser& user) {
        program = user.copyIn(SOFTLUNE_RENDER_PROGRAM, "bin/softlune-render");
        user.copyIn(SOFTLUNE_CODECS_MODULE, "lib/softlune/" + fs::path(SOFTLUNE_CODECS_MODULE).filename().string());
        bundle = user.copyIn(SOFTLUNE_BUILD_BUNDLE, "share/softlune");
    }
};

}   // namespace

TEST(ProcessLimits, ThreadsThatCannotStartEndInAMessageOrFewerThreadsNeverAnAbortOrAHang) {
    UnprivilegedUser user;
    REQUIRE_UNPRIVILEGED_USER(user);
    const PrivateInstallation installed(user);
    struct Case {
        rlim_t limit;
        bool fails;
    };
    // At 1 not even the queue's worker can start; from 2 on the pool shrinks
    // to fit and the render comes out (4 to 10 aborted or hung before).
    const Case kCases[] = {{1, true}, {2, false}, {4, false}, {6, false}, {8, false}, {10, false}, {16, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE("process limit " + std::to_string(c.limit));
        Workspace w;
        user.handOver(w.dir.path());
        const std::string out = w.dir.file("out.png"), err = w.dir.file("err.txt");
        UnprivilegedOutcome o = user.run([&] {
            const rlimit limit{c.limit, c.limit};
            if (::setrlimit(RLIMIT_NPROC, &limit) != 0) return std::string("setrlimit: ") + std::strerror(errno);
            const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (errFd < 0 || ::dup2(errFd, 2) < 0) return "cannot open " + err;
            ::setenv("SOFTLUNE_BUNDLE", installed.bundle.c_str(), 1);
            // Sanitizer runtimes start threads of their own at exit.
            ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            const std::string photo = w.dir.file("photo.png"), mask = w.dir.file("mask.png");
            ::execl(installed.program.c_str(), "softlune-render", photo.c_str(), "--mask", mask.c_str(), "-o",
                    out.c_str(), static_cast<char*>(nullptr));
            return "cannot run " + installed.program + ": " + std::strerror(errno);
        });
        const std::string errText = readWholeFile(err);
        EXPECT_EQ(o.report, "");
        EXPECT_EQ(errText.find("terminate called"), std::string::npos) << errText;
        EXPECT_TRUE(hiddenNames(w.dir.path()).empty());
        if (c.fails || o.exitStatus == 1) {
            // An ordinary user's other processes count too, so a limit may bite earlier.
            EXPECT_EQ(o.exitStatus, 1) << errText;
            EXPECT_NE(errText.find(kNoResources), std::string::npos) << errText;
            EXPECT_FALSE(fs::exists(out));
        } else {
            EXPECT_EQ(o.exitStatus, 0) << errText;
            EXPECT_EQ(cv::imread(out).size(), cv::Size(96, 64));
        }
    }
}

TEST(ProcessLimits, EveryAddressSpaceLimitEndsInTheLoadersRefusalACleanRefusalOrTheRender) {
    if (kAddressSanitized) GTEST_SKIP() << "the address sanitizer cannot run under an address-space limit";
    REQUIRE_TEST_DATA("fixtures/portrait/astronaut-matte.heic");
    Workspace w;
    cv::imwrite(w.dir.file("photo.jpg"), cv::imread(w.dir.file("photo.png")));
    w.dir.write("matte.heic", readWholeFile(testDataPath("fixtures/portrait/astronaut-matte.heic")));
    const std::string program = shellQuoted(SOFTLUNE_RENDER_PROGRAM);
    struct Photo {
        const char* name;
        std::string arguments;
    };
    // A PNG with its mask (no codec module), a JPEG (the module, detection
    // and GrabCut) and a HEIC whose portrait matte is the mask.
    const Photo kPhotos[] = {
        {"PNG and mask", shellQuoted(w.dir.file("photo.png")) + " --mask " + shellQuoted(w.dir.file("mask.png"))},
        {"JPEG", shellQuoted(w.dir.file("photo.jpg"))},
        {"HEIC with a portrait matte", shellQuoted(w.dir.file("matte.heic"))},
    };
    // From a limit the program's libraries do not fit in, doubling, to one
    // it renders under on any core count.
    const int kMegabytes[] = {16, 32, 64, 128, 256, 512, 1024, 2048, 4096};
    for (const Photo& p : kPhotos) {
        std::string outcomes;
        for (int megabytes : kMegabytes) {
            SCOPED_TRACE(std::string(p.name) + " under " + std::to_string(megabytes) + " MB");
            const std::string out = w.dir.file("out.png");
            fs::remove(out);
            const LimitedRun r =
                runShell("sh -c " + shellQuoted("ulimit -v " + std::to_string(megabytes * 1024) + " && exec \"$@\"") +
                             " sh " + program + " " + p.arguments + " -o " + shellQuoted(out) + " >/dev/null",
                         w.dir.file("err.txt"));
            std::string outcome;
            if (r.exitStatus == 127 && r.err.find("error while loading shared libraries") != std::string::npos)
                outcome = "cannot start";
            else if (r.exitStatus == 1 && (r.err.find("not enough memory for the photo") != std::string::npos ||
                                           r.err.find("not enough resources for the work") != std::string::npos))
                outcome = "refused";
            else if (r.exitStatus == 0 && fs::exists(out))
                outcome = "rendered";
            EXPECT_NE(outcome, "") << "status " << r.exitStatus << ": " << r.err;
            EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
            if (outcome != "rendered") {
                EXPECT_FALSE(fs::exists(out));
            }
            outcomes += std::to_string(megabytes) + " " + outcome + "\n";
        }
        SCOPED_TRACE(std::string(p.name) + ":\n" + outcomes);
        EXPECT_EQ(outcomes.rfind("16 cannot start\n", 0), 0u);
        EXPECT_TRUE(outcomes.ends_with("4096 rendered\n"));
        EXPECT_TRUE(hiddenNames(w.dir.path()).empty());
    }
}

TEST(ProcessLimits, ASignalDuringTheWriteLeavesNoTemporaryFileAndEndsByTheSignal) {
    // SIGHUP: the terminal closed.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        Workspace w;
        const std::string out = w.dir.file("out.png");
        w.dir.write("out.png", "the earlier render");
        int told[2], wait[2];
        ASSERT_EQ(::pipe(told), 0);
        ASSERT_EQ(::pipe(wait), 0);
        pid_t child = ::fork();
        if (child == 0) {
            ::close(told[0]);
            ::close(wait[1]);
            ::setenv("LD_PRELOAD", SOFTLUNE_WRITE_PAUSE, 1);
            ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0", 1);
            ::setenv("SOFTLUNE_PAUSE_TOLD", std::to_string(told[1]).c_str(), 1);
            ::setenv("SOFTLUNE_PAUSE_WAIT", std::to_string(wait[0]).c_str(), 1);
            const std::string photo = w.dir.file("photo.png"), mask = w.dir.file("mask.png");
            ::execl(SOFTLUNE_RENDER_PROGRAM, "softlune-render", photo.c_str(), "--mask", mask.c_str(), "-o",
                    out.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(child, 0);
        ::close(told[1]);
        ::close(wait[0]);
        char byte = 0;
        // Returns 0 instead, and fails, if the command ended without writing.
        ASSERT_EQ(::read(told[0], &byte, 1), 1) << "the command reached its write";
        EXPECT_EQ(hiddenNames(w.dir.path()).size(), 1u) << "the temporary file exists while the write waits";
        ASSERT_EQ(::kill(child, signal), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(told[0]);
        ::close(wait[1]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_TRUE(hiddenNames(w.dir.path()).empty());
        EXPECT_EQ(readWholeFile(out), "the earlier render");
    }
}

TEST(ProcessLimits, AnOutputNameOfTheLongestLengthIsWritten) {
    Workspace w;
    for (size_t length : {247u, 248u, 255u}) {
        SCOPED_TRACE(length);
        const std::string out = w.dir.file(std::string(length - 4, 'r') + ".png");
        LimitedRun o = runShell(w.render(out), w.dir.file("err.txt"));
        EXPECT_EQ(o.exitStatus, 0) << o.err;
        EXPECT_EQ(cv::imread(out).size(), cv::Size(96, 64));
        EXPECT_TRUE(hiddenNames(w.dir.path()).empty());
    }
}

// A write past the file-size limit (ulimit -f) once ended the command by
// SIGXFSZ with its temporary file left; it fails as a full disk does.
TEST(ProcessLimits, AWritePastTheFileSizeLimitFailsAsAFullDiskDoes) {
    Workspace w;
    const std::string out = w.dir.file("out.png");
    w.dir.write("out.png", "the earlier render");
    // One block of 1024 bytes: the render's PNG takes more.
    LimitedRun o = runShell("bash -c " + shellQuoted("ulimit -f 1 && exec " + w.render(out)), w.dir.file("err.txt"));
    EXPECT_EQ(o.exitStatus, 1) << o.err;
    EXPECT_EQ(o.err, "softlune-render: cannot write " + out + ": File too large\n");
    EXPECT_EQ(readWholeFile(out), "the earlier render");
    EXPECT_TRUE(hiddenNames(w.dir.path()).empty());
}

// What only a limit of the process or of another user shows: a photo, mask or
// matte that cannot be opened for its permissions (root's override of them
// given up), or for too many open files. With four descriptors the command
// opens a PNG, but not a JPEG and then the module that decodes it, nor a mask
// beside the photo.
TEST(ProcessLimits, AnInputThatCannotBeOpenedSaysWhy) {
    for (const char* tool : {"setpriv", "prlimit"})
        if (!toolOnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    // The test's own folder: root without its override still owns it.
    TempDir dir;
    const cv::Mat picture = stripesPhoto(96, 64);
    for (const char* name : {"photo.png", "photo.jpg", "locked.png"}) ASSERT_TRUE(cv::imwrite(dir.file(name), picture));
    fs::permissions(dir.file("locked.png"), fs::perms::none);
    const std::string photo = shellQuoted(dir.file("photo.png")), out = shellQuoted(dir.file("out.png"));
    const std::string withoutOverride =
        ::geteuid() == 0 ? "setpriv --inh-caps=-all --ambient-caps=-all --bounding-set=-all " : "";
    // The test's own descriptors are not the command's.
    const std::string fewFiles =
        "bash -c 'for fd in $(ls /proc/$$/fd); do [ $fd -gt 2 ] && eval \"exec $fd<&-\"; done; "
        "exec prlimit --nofile=4:4 \"$@\"' sh ";
    struct Case {
        const char* name;
        std::string limit, args, message;
    };
    const std::string locked = dir.file("locked.png"), jpeg = dir.file("photo.jpg");
    std::vector<Case> kCases = {
        {"photo", withoutOverride, shellQuoted(locked), "cannot read the photo " + locked + ": permission denied"},
        {"mask", withoutOverride, photo + " --mask " + shellQuoted(locked),
         "cannot read the mask " + locked + ": permission denied"},
        {"matte", withoutOverride, photo + " --matte " + shellQuoted(locked),
         "cannot read the matte " + locked + ": permission denied"},
    };
    // UBSan tells readable memory by writing it to a pipe, and without a
    // descriptor for one takes a sound object for a broken one.
    if (!kAddressSanitized)
        kCases.insert(kCases.end(),
                      {
                          {"photo", fewFiles, shellQuoted(jpeg),
                           "cannot read the photo " + jpeg + ": there are too many open files"},
                          {"mask", fewFiles, photo + " --mask " + photo,
                           "cannot read the mask " + dir.file("photo.png") + ": there are too many open files"},
                          {"matte", fewFiles, photo + " --matte " + shellQuoted(jpeg),
                           "cannot read the matte " + jpeg + ": there are too many open files"},
                      });
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.message);
        LimitedRun o =
            runShell(c.limit + shellQuoted(SOFTLUNE_RENDER_PROGRAM) + " " + c.args + " -o " + out, dir.file("err.txt"));
        EXPECT_EQ(o.exitStatus, 1) << o.err;
        EXPECT_EQ(o.err, "softlune-render: " + c.message + "\n");
        EXPECT_FALSE(fs::exists(dir.file("out.png")));
    }
}
