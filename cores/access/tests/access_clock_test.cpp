#include "cores/access/access_clock.h"

#include "cores/access/tests/support/stepping_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A program that serves models only puts its own clock in the place of the host's: every later
// system() is that clock, until the host's is put back.
TEST(access_clock, a_replacement_stands_for_the_system_clock_until_removed) {
    access_clock& host = access_clock::system();
    access_testing::stepping_clock own;
    access_clock::replace_system(&own);
    access_clock& replaced = access_clock::system();
    replaced.sleep_ms(3);
    const std::uint64_t then = replaced.now_us();
    access_clock::replace_system(nullptr);

    EXPECT_EQ(&replaced, &own);
    EXPECT_EQ(own.sleeps, std::vector<std::uint64_t>{3000});
    EXPECT_EQ(then, 1003000u);
    EXPECT_EQ(&access_clock::system(), &host);
}

} // namespace
