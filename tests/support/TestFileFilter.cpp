/*
 * Turns TARNWICK_TEST_FILE into a gtest filter naming every registered test whose source path
 * equals that name or ends in "/" plus it.
 */
#include "support/TestFileFilter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

bool selectTestsOfFile() {
    const char* wanted = std::getenv("TARNWICK_TEST_FILE");
    // Leaves the run alone when the variable is unset or empty, or when a filter other than the
    // default "*" was given.
    if (!wanted || !*wanted || GTEST_FLAG_GET(filter) != "*") return true;
    const std::string suffix = std::string("/") + wanted;
    std::string filter;
    const ::testing::UnitTest* all = ::testing::UnitTest::GetInstance();
    for (int s = 0; s < all->total_test_suite_count(); ++s) {
        const ::testing::TestSuite* suite = all->GetTestSuite(s);
        for (int t = 0; t < suite->total_test_count(); ++t) {
            const ::testing::TestInfo* info = suite->GetTestInfo(t);
            const std::string file = info->file();
            // The leading "/" keeps "x_test.cpp" from also matching "max_test.cpp".
            if (file != wanted && (file.size() < suffix.size() ||
                                   file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0))
                continue;
            if (!filter.empty()) filter += ':';
            // Entries are "Suite.Name", joined by ':'.
            filter += std::string(info->test_suite_name()) + '.' + info->name();
        }
    }
    if (filter.empty()) {
        std::fprintf(stderr, "TARNWICK_TEST_FILE=%s: this program has no test written in that file\n", wanted);
        return false;
    }
    GTEST_FLAG_SET(filter, filter);
    return true;
}
