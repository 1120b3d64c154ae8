#include "jtag/ftdi/deadline.h"

#include <gtest/gtest.h>

namespace {

TEST(deadline, first_check_passes_even_when_the_time_is_up) {
    ftdi::deadline limit("reading 2 bytes from libusb mpsse interface", 0);
    EXPECT_NO_THROW(limit.check());
    try {
        limit.check();
        FAIL() << "no time-out";
    } catch (const ftdi::error& e) {
        EXPECT_STREQ("Timed out reading 2 bytes from libusb mpsse interface", e.what());
    }
    // It stays expired.
    EXPECT_THROW(limit.check(), ftdi::error);
}

TEST(deadline, checks_pass_while_the_limit_is_not_reached) {
    ftdi::deadline limit("synchronising mpsse interface");
    for (int i = 0; i < 100; ++i) {
        EXPECT_NO_THROW(limit.check());
    }
    EXPECT_EQ("synchronising mpsse interface", limit.name());
}

TEST(deadline, error_is_a_runtime_error) {
    const ftdi::error e("Timed out x");
    const std::runtime_error& base = e;
    EXPECT_STREQ("Timed out x", base.what());
}

} // namespace
