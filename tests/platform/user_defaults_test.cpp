// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/testing/log_capture.h"
#include "support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The standard defaults in a temporary folder for one test.
struct DefaultsFolder {
    TempDir dir;
    // The dir member is built before this body runs, and it is destroyed only after the destructor
    // body. So the defaults are pointed back before the folder goes.
    DefaultsFolder() { NSUserDefaults::resetStandardUserDefaults(dir.path()); }
    ~DefaultsFolder() { NSUserDefaults::resetStandardUserDefaults(); }
};

}   // namespace

TEST(UserDefaults, ValuesSurviveAReloadAndTheWriteLeavesNoTemporaryFile) {
    DefaultsFolder folder;
    NSUserDefaults& d = NSUserDefaults::standardUserDefaults();
    // In a fresh folder a missing key has no object and reads as integer 0.
    EXPECT_FALSE(d.objectForKey("SOURCELIMITATION"));
    EXPECT_EQ(d.integerForKey("LaunchCount"), 0);
    d.setInteger(4, "SOURCELIMITATION");
    d.setInteger(7, "LaunchCount");
    d.setInteger(1, "Gone");
    // A key set and then removed before synchronize must not appear after the reload.
    d.removeObjectForKey("Gone");
    ASSERT_TRUE(d.synchronize());

    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(folder.dir.path())) files.push_back(e.path().filename().string());
    // After a successful write, defaults.json must be the only entry in the folder.
    EXPECT_EQ(files, (std::vector<std::string>{"defaults.json"}));

    // Pointing the standard defaults at the same folder again forces a fresh read from disk.
    NSUserDefaults::resetStandardUserDefaults(folder.dir.path());
    NSUserDefaults& again = NSUserDefaults::standardUserDefaults();
    EXPECT_TRUE(again.objectForKey("SOURCELIMITATION"));
    EXPECT_EQ(again.integerForKey("SOURCELIMITATION"), 4);
    EXPECT_EQ(again.integerForKey("LaunchCount"), 7);
    EXPECT_FALSE(again.objectForKey("Gone"));
}

TEST(UserDefaults, AFileThatIsNotDefaultsIsMovedAsideNeverOverwritten) {
    struct Case {
        const char* name;
        std::string contents;
        const char* why;
    };
    const Case kCases[] = {
        {"cut short", "{\"LaunchCount\": 3", "is not a JSON object"},
        {"an array", "[1, 2]", "is not a JSON object"},
        {"a bare string", "\"text\"", "is not a JSON object"},
        {"invalid UTF-8", "{\"a\":\"\xff\"}", "is not a JSON object"},
        {"empty", "", "is not a JSON object"},
        // Written back, this once overflowed the stack at every launch.
        {"100000 levels", "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}", "is nested too deep"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so an earlier case's file set aside cannot change the
        // name used for the next.
        DefaultsFolder folder;
        folder.dir.write("defaults.json", c.contents);
        LogCapture log;
        NSUserDefaults& d = NSUserDefaults::standardUserDefaults();
        EXPECT_EQ(d.integerForKey("LaunchCount"), 0);
        EXPECT_FALSE(d.objectForKey("LaunchCount"));
        // Each bad file is expected to produce exactly one log line, holding both the reason and
        // the new name.
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.contains(c.why));
        EXPECT_TRUE(log.contains("moved aside to " + folder.dir.file("defaults.json.unreadable")));
        EXPECT_EQ(readWholeFile(folder.dir.file("defaults.json.unreadable")), c.contents);
        // The next write starts a fresh file; the one aside stays as it was.
        d.setInteger(1, "LaunchCount");
        ASSERT_TRUE(d.synchronize());
        // The new file must parse as defaults and hold the value just set.
        EXPECT_EQ(userDefaultsFromData(readWholeFile(folder.dir.file("defaults.json")))->at("LaunchCount"), 1);
        EXPECT_EQ(readWholeFile(folder.dir.file("defaults.json.unreadable")), c.contents);
    }
}

TEST(UserDefaults, AnEarlierFileAsideIsKeptAndAFolderIsMovedToo) {
    DefaultsFolder folder;
    folder.dir.write("defaults.json.unreadable", "the first bad file");
    fs::create_directory(folder.dir.file("defaults.json"));   // a folder cannot be read as the file
    folder.dir.write("defaults.json/inside", "kept");
    LogCapture log;
    EXPECT_EQ(NSUserDefaults::standardUserDefaults().integerForKey("LaunchCount"), 0);
    // Because the .unreadable name is taken, the next free name adds -2. A folder is moved as it
    // is, contents and all.
    EXPECT_TRUE(log.contains("is not a plain file, moved aside to " + folder.dir.file("defaults.json.unreadable-2")));
    EXPECT_EQ(readWholeFile(folder.dir.file("defaults.json.unreadable")), "the first bad file");
    EXPECT_EQ(readWholeFile(folder.dir.file("defaults.json.unreadable-2/inside")), "kept");

    // A second folder re-points the standard defaults at a new empty directory. When the test
    // ends, this one is torn down first.
    DefaultsFolder empty;
    LogCapture quiet;
    EXPECT_EQ(NSUserDefaults::standardUserDefaults().integerForKey("LaunchCount"), 0);
    EXPECT_TRUE(quiet.lines().empty()) << "a missing file is no fault";
}

TEST(UserDefaults, AFileThatCannotBeReadNowIsLeftAsItIs) {
    // Root reads a file of mode 000: the reading runs as nobody then.
    constexpr uid_t kNobody = 65534;
    TempDir dir;
    dir.write("defaults.json", R"({"LaunchCount": 9})");
    // Mode 000 stops any non-root user from reading the file.
    fs::permissions(dir.file("defaults.json"), fs::perms::none);
    const bool root = ::geteuid() == 0;
    if (root) {
        // Root ignores the mode, so the child later drops to nobody. The folder is given to nobody
        // so it stays reachable and writable, leaving the file's mode as the only bar.
        ASSERT_EQ(::chown(dir.path().c_str(), kNobody, kNobody), 0);
    }
    auto readAndWrite = [&] {
        // Groups are dropped before the uid, because after setuid the process can no longer change
        // its groups. Exit codes 3, 4 and 5 name the step that failed.
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(3);
        LogCapture log;
        NSUserDefaults d(dir.file("defaults.json"));
        if (d.integerForKey("LaunchCount") != 0 || !log.contains("cannot read")) ::_exit(4);
        d.setInteger(1, "LaunchCount");
        if (d.synchronize()) ::_exit(5);   // nothing is written over it
        ::_exit(0);
    };
    // EXPECT_EXIT runs the lambda in a child process, so the identity drop and _exit do not touch
    // the test process.
    EXPECT_EXIT(readAndWrite(), ::testing::ExitedWithCode(0), "");
    // The mode is restored so this process, root or not, can read the file and find it unchanged.
    fs::permissions(dir.file("defaults.json"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(readWholeFile(dir.file("defaults.json")), R"({"LaunchCount": 9})");
    EXPECT_FALSE(fs::exists(dir.file("defaults.json.unreadable")));
}

TEST(UserDefaults, ALargeValidFileIsReadAndKeptWhole) {
    DefaultsFolder folder;
    // The notes string is 17 << 20 = 17,825,792 bytes.
    std::string big = R"({"SOURCELIMITATION": 3, "LaunchCount": 41, "Notes": ")" + std::string(17 << 20, 'n') + "\"}";
    folder.dir.write("defaults.json", big);
    NSUserDefaults& d = NSUserDefaults::standardUserDefaults();
    EXPECT_EQ(d.integerForKey("SOURCELIMITATION"), 3);
    d.setInteger(42, "LaunchCount");
    ASSERT_TRUE(d.synchronize());
    std::optional<JSONValue> back = userDefaultsFromData(readWholeFile(folder.dir.file("defaults.json")));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->at("SOURCELIMITATION"), 3);
    EXPECT_EQ(back->at("LaunchCount"), 42);
    EXPECT_EQ(back->at("Notes").get_ref<const std::string&>().size(), size_t{17} << 20);
    EXPECT_FALSE(fs::exists(folder.dir.file("defaults.json.unreadable")));
}

TEST(UserDefaults, ALinkedFileIsWrittenThroughToItsTarget) {
    DefaultsFolder folder;
    fs::create_directory(folder.dir.file("dotfiles"));
    folder.dir.write("dotfiles/softlune.json", R"({"LaunchCount": 5})");
    // The link target is relative, so it resolves against the folder that holds the link.
    fs::create_symlink("dotfiles/softlune.json", folder.dir.file("defaults.json"));
    NSUserDefaults& d = NSUserDefaults::standardUserDefaults();
    EXPECT_EQ(d.integerForKey("LaunchCount"), 5);
    d.setInteger(6, "LaunchCount");
    ASSERT_TRUE(d.synchronize());
    EXPECT_TRUE(fs::is_symlink(folder.dir.file("defaults.json")));
    // The write replaced the target's contents, and the link remains a link with the same target
    // text.
    EXPECT_EQ(fs::read_symlink(folder.dir.file("defaults.json")), "dotfiles/softlune.json");
    EXPECT_EQ(userDefaultsFromData(readWholeFile(folder.dir.file("dotfiles/softlune.json")))->at("LaunchCount"), 6);
    // A temporary file left behind is caught here only if its name begins with a dot.
    for (const std::string& sub : {std::string(), std::string("/dotfiles")}) {
        SCOPED_TRACE("no temporary file in " + folder.dir.path() + sub);
        for (const auto& e : fs::directory_iterator(folder.dir.path() + sub))
            EXPECT_NE(e.path().filename().string()[0], '.');
    }
}

TEST(UserDefaults, IntegerRulesOfStoredValues) {
    DefaultsFolder folder;
    folder.dir.write("defaults.json",
                     R"({"n": 5, "f": -2.9, "t": true, "s": " 12abc", "o": {"a": 1}, "big": 1e300, "neg": -4})");
    NSUserDefaults& d = NSUserDefaults::standardUserDefaults();
    struct Case {
        const char* key;
        NSInteger expected;
    };
    // -2.9 truncates toward zero to -2, and true reads as 1. " 12abc" skips the leading space and
    // stops at the letters. An object reads as 0, and 1e300 is clamped to LONG_MAX.
    const Case kCases[] = {{"n", 5}, {"f", -2}, {"t", 1}, {"s", 12}, {"o", 0}, {"big", LONG_MAX}, {"neg", -4}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(d.integerForKey(c.key), c.expected);
    }
}

TEST(UserDefaults, FolderFollowsXdgConfigHome) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // The old value is saved so the environment can be put back, or the variable unset, when the
    // test ends.
    std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    // An absolute XDG_CONFIG_HOME is used as the base, with the app's folder name appended.
    EXPECT_EQ(userDefaultsFolder(), "/tmp/cfg/softlune");
    setenv("XDG_CONFIG_HOME", "relative/cfg", 1);   // not absolute: ignored
    // The fallback is .config under HOME. This line assumes HOME is set, since std::string cannot
    // be built from a null pointer.
    EXPECT_EQ(userDefaultsFolder(), std::string(std::getenv("HOME")) + "/.config/softlune");
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}
