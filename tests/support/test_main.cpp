// SPDX-License-Identifier: GPL-3.0-or-later
// The test programs' main: GoogleTest's, except that a run in which no test
// passed and some were skipped exits with kAllSkippedStatus, which CTest
// reports as skipped. A failing test always fails the run. The tests run
// OpenCV's loops on the pool and under the arena bound the programs use.
#include "platform/graphics/parallel_threads.h"
#include "platform/graphics/row_thread_pool.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    boundMallocArenas();
    useOwnParallelThreads();
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    if (status == 0 && run.successful_test_count() == 0 && run.skipped_test_count() > 0) return kAllSkippedStatus;
    return status;
}
