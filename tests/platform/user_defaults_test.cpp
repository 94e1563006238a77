// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The standard defaults in a temporary folder for one test.
struct DefaultsFolder {
    TempDir dir;
    DefaultsFolder() { NSUserDefaults::resetStandardUserDefaults(dir.path()); }
    ~DefaultsFolder() { NSUserDefaults::resetStandardUserDefaults(); }
};

}  // namespace

TEST(UserDefaults, ValuesSurviveAReloadAndTheWriteLeavesNoTemporaryFile) {
    DefaultsFolder folder;
    NSUserDefaults& d = NSUserDefaults::standardUserDefaults();
    EXPECT_FALSE(d.objectForKey("SOURCELIMITATION"));
    EXPECT_EQ(d.integerForKey("LaunchCount"), 0);
    d.setInteger(4, "SOURCELIMITATION");
    d.setInteger(7, "LaunchCount");
    d.setInteger(1, "Gone");
    d.removeObjectForKey("Gone");
    ASSERT_TRUE(d.synchronize());

    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(folder.dir.path())) files.push_back(e.path().filename().string());
    EXPECT_EQ(files, (std::vector<std::string>{"defaults.json"}));

    NSUserDefaults::resetStandardUserDefaults(folder.dir.path());
    NSUserDefaults& again = NSUserDefaults::standardUserDefaults();
    EXPECT_TRUE(again.objectForKey("SOURCELIMITATION"));
    EXPECT_EQ(again.integerForKey("SOURCELIMITATION"), 4);
    EXPECT_EQ(again.integerForKey("LaunchCount"), 7);
    EXPECT_FALSE(again.objectForKey("Gone"));
}

TEST(UserDefaults, CorruptOrWrongFileGivesEmptyDefaultsAndOneLogLine) {
    const char* kFiles[] = {"{\"LaunchCount\": 3", "[1, 2]", "\"text\"", "{\"a\":\"\xff\"}", ""};
    for (const char* contents : kFiles) {
        SCOPED_TRACE(contents);
        DefaultsFolder folder;
        folder.dir.write("defaults.json", contents);
        LogCapture log;
        NSUserDefaults& d = NSUserDefaults::standardUserDefaults();
        EXPECT_EQ(d.integerForKey("LaunchCount"), 0);
        EXPECT_FALSE(d.objectForKey("LaunchCount"));
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.contains("is not a JSON object"));
        // The next write replaces the bad file with a good one.
        d.setInteger(1, "LaunchCount");
        ASSERT_TRUE(d.synchronize());
        EXPECT_EQ(userDefaultsFromData(readWholeFile(folder.dir.file("defaults.json")))->at("LaunchCount"), 1);
    }
}

TEST(UserDefaults, UnreadableFileIsLoggedAndAMissingOneIsNot) {
    DefaultsFolder folder;
    fs::create_directory(folder.dir.file("defaults.json"));   // a folder cannot be read as the file
    LogCapture log;
    EXPECT_EQ(NSUserDefaults::standardUserDefaults().integerForKey("LaunchCount"), 0);
    EXPECT_TRUE(log.contains("cannot read"));

    DefaultsFolder empty;
    LogCapture quiet;
    EXPECT_EQ(NSUserDefaults::standardUserDefaults().integerForKey("LaunchCount"), 0);
    EXPECT_TRUE(quiet.lines().empty());
}

TEST(UserDefaults, IntegerRulesOfStoredValues) {
    DefaultsFolder folder;
    folder.dir.write("defaults.json",
                     R"({"n": 5, "f": -2.9, "t": true, "s": " 12abc", "o": {"a": 1}, "big": 1e300, "neg": -4})");
    NSUserDefaults& d = NSUserDefaults::standardUserDefaults();
    struct Case { const char* key; NSInteger expected; };
    const Case kCases[] = {{"n", 5}, {"f", -2}, {"t", 1}, {"s", 12}, {"o", 0}, {"big", LONG_MAX}, {"neg", -4}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(d.integerForKey(c.key), c.expected);
    }
}

TEST(UserDefaults, FolderFollowsXdgConfigHome) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(userDefaultsFolder(), "/tmp/cfg/softlune");
    setenv("XDG_CONFIG_HOME", "relative/cfg", 1);   // not absolute: ignored
    EXPECT_EQ(userDefaultsFolder(), std::string(std::getenv("HOME")) + "/.config/softlune");
    if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
}
