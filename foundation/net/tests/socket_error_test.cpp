#include "foundation/net/socket_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <typeinfo>

namespace {

using namespace zel::sockets;

std::string quoted_system_text(int n) {
    return "'" + std::string(std::strerror(n)) + "'";
}

struct mapping_case {
    int error_number;
    const std::type_info& thrown;
    int code;
    std::string message;
};

class ErrnoMappingTest : public ::testing::TestWithParam<mapping_case> {};

TEST_P(ErrnoMappingTest, ThrowsTheClassOfTheErrorNumber) {
    const auto& c = GetParam();
    bool thrown = false;
    try {
        errno = c.error_number;
        errno_to_exception();
    } catch (const error& caught) {
        EXPECT_EQ(typeid(caught), c.thrown) << typeid(caught).name();
        EXPECT_EQ(caught.code(), c.code);
        EXPECT_EQ(std::string(caught.what()), c.message);
        // Every mapped error is an operation failure except the closed connections.
        EXPECT_EQ(dynamic_cast<const failure*>(&caught) == nullptr,
                  c.thrown == typeid(forced_close));
        thrown = true;
    }
    EXPECT_TRUE(thrown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ErrnoMappingTest,
    ::testing::Values(
        mapping_case{EAGAIN, typeid(eagain), 11, "A call to a non-blocking function would block"},
        mapping_case{EINPROGRESS, typeid(eagain), 11,
                     "A call to a non-blocking function would block"},
        mapping_case{EINTR, typeid(details::eintr), 4, "A call was interrupted by an interrupt."},
        mapping_case{514, typeid(details::eintr), 4, "A call was interrupted by an interrupt."},
        mapping_case{EOPNOTSUPP, typeid(operation_not_supported), 95,
                     "EOPNOTSUPP: This operation is not supported"},
        mapping_case{ECONNABORTED, typeid(forced_close), 104,
                     "Connection closed by the remote host in a \"hard or abortive\" manner"},
        mapping_case{ECONNRESET, typeid(forced_close), 104,
                     "Connection closed by the remote host in a \"hard or abortive\" manner"},
        mapping_case{ECONNREFUSED, typeid(failure), 111, "ECONNREFUSED " + quoted_system_text(111)},
        mapping_case{EADDRINUSE, typeid(failure), 98, "EADDRINUSE " + quoted_system_text(98)},
        mapping_case{EPERM, typeid(failure), 1,
                     "Unknown error code (1) " + quoted_system_text(1)}));

TEST(SocketErrorTest, MessagesFromErrorNumbersUseTheTableNames) {
    struct {
        int number;
        const char* name;
    } cases[] = {{0, "No error"},     {9, "EBADF"},
                 {11, "EWOULDBLOCK"}, {88, "ENOTSOCK"},
                 {110, "ETIMEDOUT"},  {115, "EINPROGRESS"},
                 {122, "EDQUOT"},     {32, "Unknown error code (32)"}};
    for (const auto& c : cases) {
        const failure f(c.number);
        EXPECT_EQ(f.code(), c.number);
        EXPECT_EQ(std::string(f.what()), std::string(c.name) + " " + quoted_system_text(c.number));
    }
}

TEST(SocketErrorTest, ConstructorsKeepMessageAndCode) {
    const error plain("text only");
    EXPECT_EQ(plain.code(), 0);
    EXPECT_STREQ(plain.what(), "text only");
    const failure both(7, "seven");
    EXPECT_EQ(both.code(), 7);
    EXPECT_STREQ(both.what(), "seven");
    const operation_timed_out timed_out("connect timed out");
    EXPECT_EQ(timed_out.code(), 0);
    const graceful_close gone;
    EXPECT_EQ(gone.code(), 0);
    EXPECT_STREQ(gone.what(), "Connection closed by the remote host");
}

TEST(SocketErrorTest, ClosedConnectionsAreNotFailures) {
    const std::function<void()> throwers[] = {[] { throw graceful_close(); },
                                              [] { throw forced_close(); }};
    for (const auto& t : throwers) {
        EXPECT_THROW(t(), closed);
        EXPECT_THROW(t(), error);
        EXPECT_THROW(t(), std::runtime_error);
        bool caught_as_failure = false;
        try {
            try {
                t();
            } catch (const failure&) {
                caught_as_failure = true;
            }
        } catch (const closed&) {
        }
        EXPECT_FALSE(caught_as_failure);
    }
}

TEST(SocketErrorTest, ResultCheckPassesNonNegativeResults) {
    EXPECT_EQ(check_result(0), 0);
    EXPECT_EQ(check_result(42L), 42L);
    errno = EBADF;
    try {
        check_result(-1);
        FAIL() << "no exception";
    } catch (const failure& f) {
        EXPECT_EQ(f.code(), EBADF);
    }
}

} // namespace
