// SPDX-License-Identifier: GPL-3.0-or-later
// The pool OpenCV's loops run on: every stripe once, a stripe's exception on
// the caller, a second loop meanwhile on its own caller, and helpers that
// cannot start leaving the work to the caller instead of ending the process.
#include "platform/foundation/sanitizer.h"
#include "platform/graphics/row_thread_pool.h"

#include <gtest/gtest.h>

#include <opencv2/core/utility.hpp>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace cv {
// OpenCV's name of the framework its loops run on (its private header).
CV_EXPORTS const char* currentParallelFramework();
}   // namespace cv

namespace {

struct Stripes {
    std::vector<std::atomic<int>> runs;
    std::mutex mutex;
    std::set<int> threadNumbers;
    const RowThreadPool* pool;
    explicit Stripes(int tasks, const RowThreadPool* p) : runs(static_cast<size_t>(tasks)), pool(p) {}
};

void countStripes(int start, int end, void* data) {
    Stripes& s = *static_cast<Stripes*>(data);
    for (int i = start; i < end; ++i) s.runs[static_cast<size_t>(i)].fetch_add(1);
    std::lock_guard<std::mutex> lock(s.mutex);
    s.threadNumbers.insert(s.pool->getThreadNum());
}

void throwAtStripe3(int start, int end, void* data) {
    countStripes(start, end, data);
    if (start == 3) throw std::runtime_error("stripe 3");
}

bool everyStripeOnce(const Stripes& s) {
    for (const std::atomic<int>& r : s.runs)
        if (r.load() != 1) return false;
    return true;
}

// Address space for what the process has mapped and one megabyte more.
rlim_t mappedBytesAndAMegabyte() {
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (1 << 20);
}

}   // namespace

TEST(RowThreadPool, EveryStripeRunsOnceWhateverTheThreadsAndStripes) {
    struct Case {
        int threads, tasks;
    };
    const Case kCases[] = {{1, 7}, {2, 1}, {2, 2}, {4, 3}, {8, 1000}, {16, 40}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.tasks) + " stripes");
        RowThreadPool pool(c.threads);
        EXPECT_EQ(pool.getNumThreads(), c.threads);
        for (int round = 0; round < 3; ++round) {
            Stripes s(c.tasks, &pool);
            pool.parallel_for(c.tasks, countStripes, &s);
            EXPECT_TRUE(everyStripeOnce(s));
            // The caller is thread 0, the helpers number from 1.
            for (int n : s.threadNumbers) EXPECT_TRUE(n >= 0 && n < c.threads) << n;
        }
        EXPECT_LE(pool.startedHelpers(), std::min(c.threads - 1, c.tasks - 1));
    }
}

TEST(RowThreadPool, AStripeThatThrowsIsRethrownOnTheCallerAfterTheOthersRan) {
    RowThreadPool pool(4);
    Stripes s(64, &pool);
    EXPECT_THROW(pool.parallel_for(64, throwAtStripe3, &s), std::runtime_error);
    EXPECT_TRUE(everyStripeOnce(s));
    // The pool is still usable.
    Stripes again(64, &pool);
    pool.parallel_for(64, countStripes, &again);
    EXPECT_TRUE(everyStripeOnce(again));
}

TEST(RowThreadPool, LoopsFromTwoThreadsAtOnceBothComplete) {
    RowThreadPool pool(4);
    std::vector<std::unique_ptr<Stripes>> loops;
    for (int i = 0; i < 8; ++i) loops.push_back(std::make_unique<Stripes>(500, &pool));
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i)
        callers.emplace_back([&, i] { pool.parallel_for(500, countStripes, loops[static_cast<size_t>(i)].get()); });
    for (std::thread& t : callers) t.join();
    for (const auto& s : loops) EXPECT_TRUE(everyStripeOnce(*s));
}

TEST(RowThreadPool, HelpersThatCannotStartLeaveTheStripesToTheCaller) {
    if (kAddressSanitized) GTEST_SKIP() << "the address sanitizer cannot run under an address-space limit";
    // In a child: no new helper's stack fits under the limit (glibc may still
    // hand out stacks it kept from threads that ended, up to 40 MB), and the
    // loop still runs every stripe without ending the process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RowThreadPool pool(64);
        Stripes s(100, &pool);
        const rlim_t bytes = mappedBytesAndAMegabyte();
        const rlimit limit{bytes, bytes};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
        pool.parallel_for(100, countStripes, &s);
        ::_exit(everyStripeOnce(s) ? (pool.startedHelpers() < 63 ? 0 : 2) : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(RowThreadPool, OpenCvLoopsRunOnIt) {
    // The test programs install the pool as the programs do.
    const cv::Range all(0, 256);
    std::atomic<int> rows{0};
    cv::parallel_for_(
        all, [&](const cv::Range& r) { rows += r.end - r.start; }, 32);
    EXPECT_EQ(rows.load(), 256);
    EXPECT_STREQ(cv::currentParallelFramework(), "softlune rows");
}
