#include "protocol/client/tsl_connect.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "foundation/tests/support/python_script.h"

namespace {

using Nail::Command;
using Nail::ConnectFlags;
using Nail::ConnectHostIdentifier;
using Nail::FillConnectRequest;
using Nail::OptionMap;

std::string hex_of(const Nail::MessageBuffer& buffer) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < buffer.size(); ++i) {
        text += digits[buffer.data()[i] >> 4];
        text += digits[buffer.data()[i] & 15];
    }
    return text;
}

TEST(TslConnectRequest, HostIdentifier) {
    // The connection's own owner text wins, as given.
    EXPECT_EQ(ConnectHostIdentifier("Ann@Desk", {{"fake-ownership", "x@y"}}, "host"), "Ann@Desk");
    // Then the fake-ownership option, unchanged.
    EXPECT_EQ(ConnectHostIdentifier("", {{"fake-ownership", "Bob@Lab-PC"}}, "host"), "Bob@Lab-PC");
    // Else this account's name and the host name, in lower case.
    const std::string account = test_support::run_python(
        "import os,pwd\nprint((pwd.getpwuid(os.geteuid()).pw_name + '@labpc').lower(), end='')");
    EXPECT_EQ(ConnectHostIdentifier("", {}, "LabPC"), account);
    EXPECT_EQ(ConnectHostIdentifier("", {{"fake-ownership", ""}}, "LabPC"), account);
}

TEST(TslConnectRequest, FlagsFromTheOptions) {
    struct Case {
        OptionMap options;
        uint32_t flags;
    };
    const Case cases[] = {
        {{}, 0},
        {{{"force-disconnect", "true"}}, 1},
        {{{"live-logging", "1"}}, 2},
        {{{"force-disconnect", "TRUE"}, {"live-logging", "true"}}, 3},
        {{{"force-disconnect", "false"}, {"live-logging", "0"}}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConnectFlags(c.options), c.flags);
    }
}

TEST(TslConnectRequest, FilledRequestMatchesTheWireLayout) {
    Command<tsl::connect> connect;
    // Whatever was there before, the description goes out empty.
    connect.SetProcessDescription("left over");
    FillConnectRequest(connect, "jo@bench",
                       {{"force-disconnect", "true"}, {"live-logging", "true"}}, "ignored");
    const std::string expected = test_support::run_python(
        "import struct,sys\n"
        "m = struct.pack('>HHIHHHH256sq256sI', 540, 1, 0, 0, 0, 0, 0, b'jo@bench',\n"
        "                int(sys.argv[1]), b'', 3)\n"
        "print(m.hex(), end='')\n",
        {std::to_string(static_cast<long long>(::getpid()))});
    EXPECT_EQ(hex_of(connect.RequestBuffer()), expected);
    EXPECT_EQ(connect.FormatRequest(32).substr(0, 26), "host_identifier=jo@bench, ");
}

} // namespace
