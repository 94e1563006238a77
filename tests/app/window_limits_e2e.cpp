// SPDX-License-Identifier: GPL-3.0-or-later
// The editor under a limit on the user's threads (prlimit --nproc), as an
// ordinary user in a desktop session of its own (a session bus, so GTK starts
// the accessibility bus, whose processes count against the same limit): from
// a limit of 2 up to the first at which the window works, and on past it
// while the pool is cut to fit, every run ends in the start-up refusal or in
// a window that renders the photo and closes with status 0, never by a
// signal. Root is not held to the limit, so a root run hands the program to
// the system account daemon: the session bus needs an account with a password
// entry, and nobody's count moves with the command-line limit test, which
// runs as nobody at the same time. The same under limits on the address
// space (ulimit -v): the loader's refusal, the editor's, or the window.
#include "platform/foundation/sanitizer.h"
#include "support/test_support.h"
#include "window_script.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr const char* kAccount = "daemon";

struct Account {
    uid_t uid;
    gid_t gid;
};

// The program, with its codec module where an installed program finds it,
// and the bundle (with its sample photo), in a folder the account owns.
bool copyProgram(const TempDir& dir, std::optional<Account> owner) {
    const char* bundle = std::getenv("SOFTLUNE_BUNDLE");
    if (!bundle) return false;
    const fs::path program = dir.file(std::string(SOFTLUNE_INSTALL_BINDIR) + "/softlune");
    const fs::path module = dir.file(SOFTLUNE_CODECS_INSTALLED);
    fs::create_directories(program.parent_path());
    fs::create_directories(module.parent_path());
    fs::copy_file(SOFTLUNE_PROGRAM, program);
    fs::copy_file(SOFTLUNE_CODECS_MODULE, module);
    fs::copy(bundle, dir.file("bundle"), fs::copy_options::recursive);
    if (!owner) return true;
    bool handed = ::chown(dir.path().c_str(), owner->uid, owner->gid) == 0;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        handed = handed && ::lchown(e.path().c_str(), owner->uid, owner->gid) == 0;
    return handed;
}

// One run at limit n in "$base/n" adds "n refused", "n ran" (rendered, then
// closed with status 0), "n cannot start" (the loader could not map the
// program's libraries, status 127) or what went wrong to "$base/results". Under a limit
// the leak checker's own thread at exit may not start.
const char* const kRunAt = R"sh(
run_at() {
  out="$base/$1"
  mkdir -p "$out/config" "$out/cache" && chown --reference="$base" "$out" "$out/config" "$out/cache"
  : > "$out/log"
  env -u XAUTHORITY HOME="$out" XDG_CONFIG_HOME="$out/config" XDG_CACHE_HOME="$out/cache" \
    SOFTLUNE_BUNDLE="$base/bundle" GDK_BACKEND=x11 SOFTLUNE_WINDOW_SCALE=1 SOFTLUNE_LOG_FRAMES=1 \
    ASAN_OPTIONS=detect_leaks=0 timeout -s KILL 300 $as_user dbus-run-session -- prlimit $(limit_of $1) \
    "$program" "$base/bundle/sample.png" >>"$out/log" 2>&1 &
  pid=$!
  # The program ends at once when it refuses; otherwise the window shows.
  until grep -q 'Frame drawn at' "$out/log" || ! kill -0 $pid 2>/dev/null; do sleep 0.05; done
  if ! kill -0 $pid 2>/dev/null; then
    wait $pid; status=$?
    result="ended with status $status"
    [ $status -eq 1 ] && grep -q 'only [0-9]* threads can be started\|not enough memory to start\|not enough memory for the photo' "$out/log" && result=refused
    [ $status -eq 127 ] && grep -q 'error while loading shared libraries' "$out/log" && result="cannot start"
  elif ! wait_for 2; then
    kill $pid; wait $pid; result="no render"
  else
    "$close_window" "$(xdotool search --onlyvisible --name '^Softlune$' | head -1)"
    wait $pid; status=$?
    result="closed with status $status"
    [ $status -eq 0 ] && result=ran
  fi
  echo "$1 $result" >> "$base/results"
  case "$result" in refused|ran|"cannot start") ;; *) echo "at $1: $result"; tail -n 20 "$out/log" ;; esac
}
last() { tail -n 1 "$base/results" | grep -q " $1\$"; }
)sh";

const char* const kThreadScript = R"sh(
limit_of() { echo "--nproc=$1:$1"; }
# Every limit up to the first that runs (below the threads the user already
# has, 2 stands for them all); then, while the pool is cut to fit, steps
# that double.
run_at 2
n=$(find /proc/[0-9]*/task -mindepth 1 -maxdepth 1 -uid "$(stat -c %u "$base")" 2>/dev/null | wc -l)
[ $n -gt 2 ] || n=3
end=$((n + 400))
while last refused && [ $n -lt $end ]; do
  run_at $n
  n=$((n + 1))
done
n=$((n - 1))
step=1
while last ran && grep -q 'few threads can be started' "$base/$n/log"; do
  n=$((n + step)); step=$((step * 2))
  run_at $n
done
)sh";

// The same under limits on the address space (prlimit --as, in megabytes),
// which bind root too: from one at which the program cannot even be loaded,
// doubling, to one at which it renders on any core count.
const char* const kMemoryScript = R"sh(
limit_of() { echo "--as=$(($1 * 1048576))"; }
for megabytes in 32 64 128 256 512 768 1024 1536 2048 4096; do run_at $megabytes; done
)sh";

struct Sweep {
    int status;
    std::string results, out;
};

// The sweep's runs, as the account where root runs the test.
std::optional<Sweep> sweep(const char* script) {
    std::optional<Account> account;
    std::string asUser;
    if (::geteuid() == 0) {
        const passwd* entry = ::getpwnam(kAccount);
        if (!entry || !toolOnPath("setpriv")) return std::nullopt;
        account = Account{entry->pw_uid, entry->pw_gid};
        asUser = "setpriv --reuid=" + std::to_string(entry->pw_uid) + " --regid=" + std::to_string(entry->pw_gid) +
                 " --clear-groups ";
    }
    TempDir dir;
    if (!copyProgram(dir, account)) return Sweep{-1, "", "the program cannot be copied"};
    // Xvfb without access control: the account cannot read root's cookie.
    dir.write("run.sh", "set -u\nbase=$1\nas_user='" + asUser +
                            "'\nprogram=\"$base/" SOFTLUNE_INSTALL_BINDIR
                            "/softlune\"\nclose_window='" CLOSE_WINDOW_PROGRAM "'\n" +
                            std::string(kWindowScriptHelpers) + kRunAt + script);
    Sweep s;
    s.status = runScriptUnderXvfb(dir, "640x800x24 -ac");
    s.results = readWholeFile(dir.file("results"));
    s.out = readWholeFile(dir.file("xvfb.log"));
    return s;
}

bool skipWithoutTools() {
    for (const char* tool : {"xvfb-run", "Xvfb", "xdotool", "xauth", "prlimit", "dbus-run-session", "timeout"})
        if (!toolOnPath(tool)) return true;
    return false;
}

}   // namespace

TEST(WindowThreadLimit, EveryLimitEndsInTheRefusalOrAWindowThatClosesWithStatusZero) {
    if (skipWithoutTools()) GTEST_SKIP() << "a tool of the window tests is not installed";
    const std::optional<Sweep> s = sweep(kThreadScript);
    if (!s) GTEST_SKIP() << "no account " << kAccount << " or no setpriv";
    ASSERT_EQ(s->status, 0) << s->out << s->results;
    // The first run is refused, a later one runs, and nothing else happened.
    EXPECT_EQ(s->results.rfind("2 refused\n", 0), 0u) << s->results << s->out;
    EXPECT_NE(s->results.find(" ran\n"), std::string::npos) << s->results << s->out;
    std::istringstream lines(s->results);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.ends_with(" refused") || line.ends_with(" ran")) << line << "\n" << s->out;
}

TEST(WindowMemoryLimit, EveryLimitEndsInTheLoadersRefusalTheEditorsOrAWindowThatClosesWithStatusZero) {
    if (kAddressSanitized) GTEST_SKIP() << "the address sanitizer cannot run under an address-space limit";
    if (skipWithoutTools()) GTEST_SKIP() << "a tool of the window tests is not installed";
    const std::optional<Sweep> s = sweep(kMemoryScript);
    if (!s) GTEST_SKIP() << "no account " << kAccount << " or no setpriv";
    ASSERT_EQ(s->status, 0) << s->out << s->results;
    // 32 MB cannot hold the program's libraries, 4 GB runs it; between, only
    // the refusals.
    EXPECT_EQ(s->results.rfind("32 cannot start\n", 0), 0u) << s->results << s->out;
    EXPECT_TRUE(s->results.ends_with("4096 ran\n")) << s->results << s->out;
    std::istringstream lines(s->results);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.ends_with(" refused") || line.ends_with(" ran") || line.ends_with(" cannot start"))
            << line << "\n"
            << s->out;
}
