#include "library/current_directory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"

namespace {

// The directory a child process starts in is ours; pwd reads it from the system as we do.
TEST(CurrentDirectory, AgreesWithPwdWhereverWeAre) {
    const std::string before = CurrentDirectory();
    EXPECT_EQ(test_support::shell_output("/bin/pwd -P"), before + "\n");

    test_support::scratch_directory scratch;
    ASSERT_EQ(::chdir(scratch.path().c_str()), 0);
    const std::string inside = CurrentDirectory();
    const std::string pwd = test_support::shell_output("/bin/pwd -P");
    ASSERT_EQ(::chdir(before.c_str()), 0);
    EXPECT_EQ(pwd, inside + "\n");
    EXPECT_NE(inside, before);
    EXPECT_EQ(CurrentDirectory(), before);
}

} // namespace
