/*
 * Selects the named file's tests, then runs them; selection failure exits 1.
 */
#include "support/TestFileFilter.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!selectTestsOfFile()) return 1;
    return RUN_ALL_TESTS();
}
