// Tests of the test programs' own main, run by selection_check.py: the tests of one file.
#include <gtest/gtest.h>

TEST(SelectionFirstFile, Runs) {
    SUCCEED();
}

TEST(SelectionFirstFile, AlsoRuns) {
    SUCCEED();
}

// A suite whose tests stand in both files: a file's selection takes only its own.
TEST(SelectionShared, InFirstFile) {
    SUCCEED();
}
