// Tests of the paths a test file is handed (see file_paths_a_test.cpp): this file is not handed
// XQ_TEST_MAIN_HANDED, which the other file of its program and its batch is.
#include "testing/test_main/test_file_paths.h"

#include <gtest/gtest.h>

class FilePathsNotHanded : public testing::Test {
protected:
    static void SetUpTestSuite() {
        in_suite_set_up_known = xq_test_path_known("XQ_TEST_MAIN_HANDED");
        in_suite_set_up = xq_test_file_path("XQ_TEST_MAIN_HANDED");
    }

    static bool in_suite_set_up_known;
    static const char* in_suite_set_up;
};

bool FilePathsNotHanded::in_suite_set_up_known = false;
const char* FilePathsNotHanded::in_suite_set_up = "not looked up";

TEST_F(FilePathsNotHanded, TheFileFindsNoPathOfAnotherFile) {
    EXPECT_TRUE(xq_test_path_known("XQ_TEST_MAIN_HANDED"));
    EXPECT_EQ(xq_test_file_path("XQ_TEST_MAIN_HANDED"), nullptr);
    EXPECT_TRUE(in_suite_set_up_known);
    EXPECT_EQ(in_suite_set_up, nullptr);
}
