#pragma once

// A folder's tests are one program; ctest runs it once per source file with TARNWICK_TEST_FILE naming the
// file ("rfc2047_test.cpp"), and only the tests written in that file run. Call after InitGoogleTest.
// Returns false (after saying why on stderr) when the variable names a file that holds no test, so that a
// misnamed entry fails instead of running nothing. Without the variable, or with a --gtest_filter of one's
// own, every test (or the filter's) runs as usual.
bool selectTestsOfFile();
