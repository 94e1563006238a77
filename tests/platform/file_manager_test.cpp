// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/foundation/atomic_file.h"
#include "platform/foundation/date.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/search_paths.h"
#include "support/test_support.h"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

// The enumerator yields paths relative to the root it was given. The directory symlink shows up as
// one entry named link, and nothing under it is listed, so kept.txt never appears.
TEST(FileManager, EnumeratesDepthFirstWithoutFollowingLinks) {
    TempDir dir, outside;
    dir.write("a/b.txt", "b");
    dir.write("c.txt", "c");
    outside.write("kept.txt", "k");
    fs::create_directory_symlink(outside.path(), dir.file("link"));
    auto e = NSFileManager::defaultManager().enumeratorAtPath(dir.path());
    ASSERT_TRUE(e);
    std::vector<std::string> seen;
    while (auto entry = e->nextObject()) seen.push_back(*entry);
    // Sorting makes the comparison independent of the order in which entries come back.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "a/b.txt", "c.txt", "link"}));
    // A path to a plain file, or an empty path, gives no enumerator at all rather than one that
    // yields nothing.
    EXPECT_FALSE(NSFileManager::defaultManager().enumeratorAtPath(dir.file("c.txt")));
    EXPECT_FALSE(NSFileManager::defaultManager().enumeratorAtPath(""));
    // Removing the link leaves what it points to.
    EXPECT_TRUE(NSFileManager::defaultManager().removeItemAtPath(dir.file("link"), nullptr));
    // kept.txt still being there shows that the removal deleted the link itself and did not
    // descend into the folder it names.
    EXPECT_TRUE(fs::exists(outside.file("kept.txt")));
    NSError error;
    // A path that does not exist fails with the errno value ENOENT in code, and the description
    // names the full path.
    EXPECT_FALSE(NSFileManager::defaultManager().removeItemAtPath(dir.file("gone"), &error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_NE(error.description().find(dir.file("gone")), std::string::npos);
}

TEST(AtomicFile, ReplacesTheTargetWholeAndLeavesNoTemporaryFile) {
    TempDir dir;
    dir.write("target", "old contents");
    ASSERT_TRUE(writeFileAtomically(dir.file("target"), "new"));
    std::ifstream in(dir.file("target"));
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "new");
    // Exactly one entry in the folder means whatever the write used on the way was not left behind
    // beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    // The mode goes through the umask like any new file's; the defaults ask for 0600.
    ASSERT_TRUE(writeFileAtomically(dir.file("private"), "x", nullptr, 0600));
    // Masking with 0777 drops the file-type bits, so only the permission bits are compared.
    struct stat st {};
    ASSERT_EQ(stat(dir.file("private").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A missing parent folder makes the write fail; it is not created.
    EXPECT_FALSE(writeFileAtomically(dir.file("no-folder/target"), "x"));
}

// HOME and XDG_CONFIG_HOME point at empty temporary folders. GLib caches the special folders, so
// the cache is reloaded after each change to make it read user-dirs.dirs again.
TEST(SearchPaths, DocumentsFolderComesFromUserDirsElseHome) {
    TempDir config, home;
    ScopedEnv homeVar("HOME", home.path()), configVar("XDG_CONFIG_HOME", config.path());
    g_reload_user_special_dirs_cache();
    auto paths = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0], home.path() + "/Documents");
    // With tilde expansion off, the same folder comes back in its ~ form.
    EXPECT_EQ(NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, false)[0], "~/Documents");
    // $HOME inside user-dirs.dirs expands against the HOME set above, which gives the home's
    // Papers folder.
    config.write("user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    g_reload_user_special_dirs_cache();
    EXPECT_EQ(NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true)[0],
              home.path() + "/Papers");
    EXPECT_TRUE(NSTemporaryDirectory().ends_with("/"));
}

// Without a user-dirs.dirs GLib knows no Pictures folder: the choosers open
// in ~/Pictures where the home has one, else in the home itself.
TEST(SearchPaths, PicturesFolderComesFromUserDirsElseHomesPicturesElseHome) {
    TempDir config, home;
    ScopedEnv homeVar("HOME", home.path()), configVar("XDG_CONFIG_HOME", config.path());
    g_reload_user_special_dirs_cache();
    // With no user-dirs.dirs and no Pictures folder in the home, the home itself is the answer.
    EXPECT_EQ(picturesFolder(), home.path());
    fs::create_directory(home.file("Pictures"));
    EXPECT_EQ(picturesFolder(), home.file("Pictures"));
    // The desktop's own folder where it is one; a named folder that is missing is passed over.
    config.write("user-dirs.dirs", "XDG_PICTURES_DIR=\"" + home.file("Photos") + "\"\n");
    g_reload_user_special_dirs_cache();
    // Photos is named but does not exist yet, so the existing ~/Pictures is still chosen.
    EXPECT_EQ(picturesFolder(), home.file("Pictures"));
    fs::create_directory(home.file("Photos"));
    EXPECT_EQ(picturesFolder(), home.file("Photos"));
    // Removing the file and reloading leaves GLib's cache without this test's Pictures entry for
    // the tests that follow.
    fs::remove(config.file("user-dirs.dirs"));
    g_reload_user_special_dirs_cache();
}

TEST(Date, SecondsFromGmtFollowTheZone) {
    {
        // In the POSIX TZ form, a zone named +02 with offset -2 lies two hours east of UTC, which
        // is 2 × 3600 = 7200 seconds.
        ScopedEnv tz("TZ", "<+02>-2");
        EXPECT_EQ(NSTimeZone::localTimeZone().secondsFromGMT(), 7200);
    }
    {
        ScopedEnv tz("TZ", "UTC");
        EXPECT_EQ(NSTimeZone::localTimeZone().secondsFromGMT(), 0);
    }
    EXPECT_EQ(NSDate::dateWithTimeIntervalSince1970(0).description(), "1970-01-01 00:00:00 +0000");
    // The one-second tolerance absorbs the time between creating the date and measuring it.
    EXPECT_NEAR(NSDate::dateWithTimeIntervalSinceNow(60).timeIntervalSinceNow(), 60, 1);
}
