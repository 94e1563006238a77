// SPDX-License-Identifier: GPL-3.0-or-later
// The private copies "Open in Viewer" hands to the viewer: the folder they go
// to (the shared softlune-<uid> folder only when it is this user's own real
// folder of mode 0700, else a fresh private one, with nothing at the planted
// path changed), their removal at quit, and the start-up clean-up of old ones.
#include "acquisition/test_images.h"
#include "platform/foundation/url.h"
#include "platform/testing/headless_host.h"
#include "platform/ui/desktop_activities.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

// Used as another user's uid and gid for chown, which needs root.
constexpr uid_t kNobody = 65534;

struct ViewerCopies : ::testing::Test {
    TempDir dir;
    // TMPDIR and XDG_RUNTIME_DIR point into the temp dir; these members come before host, so the
    // variables are set before the host is built.
    ScopedEnv tmp{"TMPDIR", dir.file("tmp")};
    ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.file("runtime")};
    HeadlessHost host;

    void SetUp() override {
        fs::create_directory(dir.file("tmp"));
        fs::create_directory(dir.file("runtime"));
        fs::permissions(dir.file("runtime"), fs::perms::owner_all);
    }
    // Removes this run's copies so none are left over for the next test.
    void TearDown() override { OpenInViewerActivity::removeCopiesOfThisRun(); }

    // Opens a viewer on a small image; the copy's path.
    std::string openInViewer() {
        auto viewer = std::make_shared<OpenInViewerActivity>();
        viewer->prepareWithActivityItems({makeImage(6, 4, [](size_t x, size_t y) -> Rgba {
            return {static_cast<uint8_t>(x * 40), static_cast<uint8_t>(y * 60), 90, 255};
        })});
        bool completed = false;
        viewer->setFinishHandler([&](bool done) { completed = done; });
        size_t before = host.openedURLs().size();
        viewer->performActivity();
        host.drainMainQueue();
        EXPECT_TRUE(completed);
        // Empty when the activity opened no URL or the URL is not a file URL.
        if (host.openedURLs().size() != before + 1) return {};
        return pathFromFileURL(host.openedURLs().back()).value_or("");
    }

    static std::set<std::string> namesIn(const std::string& folder) {
        std::set<std::string> names;
        std::error_code ec;
        // The error_code overload makes a missing or unreadable folder give an empty set instead
        // of throwing.
        for (auto& e : fs::directory_iterator(folder, ec)) names.insert(e.path().filename().string());
        return names;
    }
    static mode_t modeOf(const std::string& path) {
        struct stat st {};
        // lstat reads a link's own mode, not its target's; 07777 keeps the permission and special
        // bits. On failure st stays zeroed, so the result is 0.
        lstat(path.c_str(), &st);
        return st.st_mode & 07777;
    }
};

}   // namespace

TEST_F(ViewerCopies, SharedFolderIsMadePrivateAndTheRunsCopiesGoAtQuit) {
    std::string shared = OpenInViewerActivity::viewerFolder();
    // The shared folder is $TMPDIR/softlune-<uid>.
    EXPECT_EQ(shared, dir.file("tmp") + "/softlune-" + std::to_string(getuid()));
    std::string first = openInViewer(), second = openInViewer();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(fs::path(first).parent_path().string(), shared);
    // Each open writes a new copy under its own name.
    EXPECT_NE(first, second) << "a name of its own each time";
    EXPECT_EQ(modeOf(shared), 0700u);
    EXPECT_TRUE(fs::is_regular_file(first) && fs::is_regular_file(second));

    // Another run's copy and a file of the user's own are not this run's.
    dir.write("tmp/softlune-" + std::to_string(getuid()) + "/softlune-OTHER1.png", "x");
    dir.write("tmp/softlune-" + std::to_string(getuid()) + "/notes.txt", "x");
    // Only files this run wrote are removed; the other run's copy and the user's own file stay.
    OpenInViewerActivity::removeCopiesOfThisRun();
    EXPECT_EQ(namesIn(shared), (std::set<std::string>{"softlune-OTHER1.png", "notes.txt"}));
}

TEST_F(ViewerCopies, PlantedPathIsRefusedAndLeftAsItWas) {
    // What another local user could leave at the path before the editor runs.
    std::string shared = OpenInViewerActivity::viewerFolder();
    struct Case {
        const char* name;
        bool root;
        std::function<void()> plant;
    };
    const Case kCases[] = {
        {"link to a folder of the user", false, [&] { fs::create_directory_symlink(dir.file("victim"), shared); }},
        {"link to a file of the user", false, [&] { fs::create_symlink(dir.file("victim/keep.txt"), shared); }},
        {"dangling link", false, [&] { fs::create_directory_symlink(dir.file("nowhere"), shared); }},
        {"the user's folder open to all", false,
         [&] {
             fs::create_directory(shared);
             chmod(shared.c_str(), 0777);
         }},
        {"the user's folder others may read", false,
         [&] {
             fs::create_directory(shared);
             chmod(shared.c_str(), 0755);
         }},
        {"a plain file", false, [&] { dir.write("tmp/softlune-" + std::to_string(getuid()), "planted"); }},
        {"another user's folder open to all", true,
         [&] {
             fs::create_directory(shared);
             chmod(shared.c_str(), 0777);
             ASSERT_EQ(chown(shared.c_str(), kNobody, kNobody), 0);
         }},
        {"another user's private folder", true,
         [&] {
             fs::create_directory(shared);
             chmod(shared.c_str(), 0700);
             ASSERT_EQ(chown(shared.c_str(), kNobody, kNobody), 0);
         }},
    };
    // Each case runs once with a runtime folder and once with XDG_RUNTIME_DIR empty; the fresh
    // folder's parent is then TMPDIR.
    for (bool withRuntime : {true, false}) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(testing::Message() << c.name << (withRuntime ? "" : ", no runtime folder"));
            if (c.root && geteuid() != 0) {
                std::cout << "[ SKIPPED  ] " << c.name << ": making another user's folder needs root\n";
                continue;
            }
            std::optional<ScopedEnv> noRuntime;
            // Scoped to this iteration, so the variable is restored before the next case.
            if (!withRuntime) noRuntime.emplace("XDG_RUNTIME_DIR", "");
            fs::create_directory(dir.file("victim"));
            chmod(dir.file("victim").c_str(), 0755);
            dir.write("victim/keep.txt", "the user's own\n");
            chmod(dir.file("victim/keep.txt").c_str(), 0644);
            c.plant();
            struct stat planted {};
            // Records the planted entry's mode and owner so they can be compared after the open.
            lstat(shared.c_str(), &planted);

            std::string copy = openInViewer();
            ASSERT_FALSE(copy.empty());
            std::string folder = fs::path(copy).parent_path().string();
            EXPECT_NE(folder, shared);
            EXPECT_EQ(fs::path(folder).parent_path().string(), withRuntime ? dir.file("runtime") : dir.file("tmp"));
            EXPECT_EQ(modeOf(folder), 0700u);
            // Nothing at the path or behind it changed.
            EXPECT_EQ(modeOf(dir.file("victim")), 0755u);
            EXPECT_EQ(modeOf(dir.file("victim/keep.txt")), 0644u);
            EXPECT_EQ(namesIn(dir.file("victim")), std::set<std::string>{"keep.txt"});
            EXPECT_EQ(readWholeFile(dir.file("victim/keep.txt")), "the user's own\n");
            struct stat after {};
            lstat(shared.c_str(), &after);
            EXPECT_EQ(after.st_mode, planted.st_mode);
            EXPECT_EQ(after.st_uid, planted.st_uid);
            // Only a directory can be listed; a link or a file is checked by its stat alone.
            if (S_ISDIR(after.st_mode)) {
                EXPECT_TRUE(namesIn(shared).empty()) << "nothing written into it";
            }

            // A second copy reuses the run's fresh folder; both go at quit, with it.
            std::string again = openInViewer();
            EXPECT_EQ(fs::path(again).parent_path().string(), folder);
            OpenInViewerActivity::removeCopiesOfThisRun();
            EXPECT_FALSE(fs::exists(folder));
            EXPECT_TRUE(fs::exists(dir.file("victim/keep.txt")));

            // remove_all removes a link itself without following it, so victim is cleared on its
            // own next.
            fs::remove_all(shared);
            fs::remove_all(dir.file("victim"));
        }
    }
}

TEST_F(ViewerCopies, StartUpRemovesOnlyOldCopiesOfThisUser) {
    std::string shared = OpenInViewerActivity::viewerFolder();
    // The private folder is the shared one when the shared one passes its checks.
    ASSERT_EQ(OpenInViewerActivity::privateViewerFolder(), shared);
    auto age = [](const std::string& path, std::chrono::hours hours) {
        fs::last_write_time(path, fs::file_time_type::clock::now() - hours);
    };
    std::string rel = "tmp/softlune-" + std::to_string(getuid()) + "/";
    // Removed: softlune-*.png and the hidden .softlune-*.png.* form, once old. Kept: the fresh NEW
    // copy, photo.png for its name, the .jpg, and the link, whose target also survives.
    for (const char* name : {"softlune-OLD111.png", "softlune-NEW111.png", "photo.png", ".softlune-OLD222.png.Ab12Cd",
                             "softlune-OLD333.jpg"}) {
        dir.write(rel + name, "x");
        // NEW files are aged 2 hours; all others are aged 30.
        age(dir.file(rel + name),
            std::string(name).find("NEW") != std::string::npos ? std::chrono::hours(2) : std::chrono::hours(30));
    }
    dir.write("elsewhere.png", "x");
    age(dir.file("elsewhere.png"), std::chrono::hours(30));
    fs::create_symlink(dir.file("elsewhere.png"), shared + "/softlune-LINK11.png");
    OpenInViewerActivity::removeStaleCopies();
    EXPECT_EQ(namesIn(shared), (std::set<std::string>{"softlune-NEW111.png", "photo.png", "softlune-OLD333.jpg",
                                                      "softlune-LINK11.png"}));
    EXPECT_TRUE(fs::exists(dir.file("elsewhere.png")));

    // The fresh folders of earlier runs: an untouched one goes with its old
    // copies, one a run used lately keeps its new copy; a link is not followed.
    for (const char* folder : {"runtime/softlune-viewer-AAAAAA", "runtime/softlune-viewer-BBBBBB"}) {
        fs::create_directory(dir.file(folder));
        chmod(dir.file(folder).c_str(), 0700);
    }
    dir.write("runtime/softlune-viewer-AAAAAA/softlune-OLD555.png", "x");
    age(dir.file("runtime/softlune-viewer-AAAAAA/softlune-OLD555.png"), std::chrono::hours(30));
    // The folder is aged after the file is written into it, because writing the file updates the
    // folder's own time.
    age(dir.file("runtime/softlune-viewer-AAAAAA"), std::chrono::hours(30));
    dir.write("runtime/softlune-viewer-BBBBBB/softlune-NEW555.png", "x");
    fs::create_directory(dir.file("kept"));
    chmod(dir.file("kept").c_str(), 0700);
    dir.write("kept/softlune-OLD666.png", "x");
    age(dir.file("kept/softlune-OLD666.png"), std::chrono::hours(30));
    // A link in TMPDIR points at kept; the clean-up must not follow it into kept's old copy.
    fs::create_directory_symlink(dir.file("kept"), dir.file("tmp/softlune-viewer-CCCCCC"));
    OpenInViewerActivity::removeStaleCopies();
    // AAAAAA goes along with its old copy; BBBBBB stays with its fresh one.
    EXPECT_EQ(namesIn(dir.file("runtime")), std::set<std::string>{"softlune-viewer-BBBBBB"});
    EXPECT_EQ(namesIn(dir.file("runtime/softlune-viewer-BBBBBB")), std::set<std::string>{"softlune-NEW555.png"});
    EXPECT_EQ(namesIn(dir.file("kept")), std::set<std::string>{"softlune-OLD666.png"});

    // Through a planted link nothing is removed.
    fs::remove_all(shared);
    fs::create_directory(dir.file("victim"));
    chmod(dir.file("victim").c_str(), 0700);
    dir.write("victim/softlune-OLD444.png", "x");
    age(dir.file("victim/softlune-OLD444.png"), std::chrono::hours(30));
    // The shared path now links to victim; victim's old copy must survive the clean-up.
    fs::create_directory_symlink(dir.file("victim"), shared);
    OpenInViewerActivity::removeStaleCopies();
    EXPECT_EQ(namesIn(dir.file("victim")), std::set<std::string>{"softlune-OLD444.png"});
}
