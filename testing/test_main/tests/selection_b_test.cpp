// Tests of the test programs' own main, run by selection_check.py: the tests of another file of
// the same program, one of which fails when XQ_TEST_MAIN_BROKEN is set.
#include <gtest/gtest.h>

#include <cstdlib>

TEST(SelectionSecondFile, Runs) {
    SUCCEED();
}

TEST(SelectionSecondFile, BreaksOnRequest) {
    EXPECT_EQ(std::getenv("XQ_TEST_MAIN_BROKEN"), nullptr) << "broken on request";
}

TEST(SelectionShared, InSecondFile) {
    SUCCEED();
}
