// The unit tests' main: skipped cases make the run end as skipped, unless a case failed (a
// failure is never hidden behind a skip).
#include <gtest/gtest.h>

#include "tests/support/skipped.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (RUN_ALL_TESTS() != 0) return 1;
    return testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? klas::test::kSkippedStatus
                                                                       : 0;
}
