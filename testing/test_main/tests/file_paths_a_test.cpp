// Tests of the paths a test file is handed, looked up when its tests run (xq_test_file_path):
// this file is handed XQ_TEST_MAIN_HANDED (its own path), the other file of its program,
// file_paths_b_test.cpp, is not; the two are compiled in one batch.
#include "testing/test_main/test_file_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

class FilePathsHanded : public testing::Test {
protected:
    static void SetUpTestSuite() { in_suite_set_up = xq_test_file_path("XQ_TEST_MAIN_HANDED"); }

    static const char* in_suite_set_up;
};

const char* FilePathsHanded::in_suite_set_up = nullptr;

TEST_F(FilePathsHanded, TheFileFindsItsOwnPathInItsTestsAndSetUp) {
    const char* path = xq_test_file_path("XQ_TEST_MAIN_HANDED");
    ASSERT_NE(path, nullptr);
    EXPECT_STREQ(path, in_suite_set_up);
    EXPECT_STREQ(path, XQ_TEST_MAIN_HANDED);
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("TheFileFindsItsOwnPathInItsTestsAndSetUp"), std::string::npos)
        << path;
}

TEST_F(FilePathsHanded, ANameNoFileIsHandedIsNull) {
    EXPECT_FALSE(xq_test_path_known("XQ_TEST_MAIN_NEVER_HANDED"));
    EXPECT_EQ(xq_test_file_path("XQ_TEST_MAIN_NEVER_HANDED"), nullptr);
}
