// SPDX-License-Identifier: GPL-3.0-or-later
// The test programs' main: GoogleTest's, except that a run in which no test
// passed and some were skipped exits with kAllSkippedStatus, which CTest
// reports as skipped. A failing test always fails the run.
#include "support/test_support.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    if (status == 0 && run.successful_test_count() == 0 && run.skipped_test_count() > 0) return kAllSkippedStatus;
    return status;
}
