#include "protocol/client/probe_ownership.h"

#include <gtest/gtest.h>

#include "foundation/tests/support/scoped_environment.h"

#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using Nail::IsOwnedByMe;
using Nail::OwnerName;
using Nail::SameHostName;
using zel::sockets::network_interface;

std::string lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// The account the test runs as, from the system's user database.
std::string account() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? entry->pw_name : "";
}

network_interface record(const char* name, zel::ip_address address) {
    network_interface r;
    r.host_name = name;
    r.address = address;
    return r;
}

// The variables name someone else: the account must win over them.
class ProbeOwnershipTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(account().empty()); }

    test_support::scoped_environment user_{"USER", "Mallory"};
    test_support::scoped_environment logname_{"LOGNAME", "Mallory"};
};

TEST_F(ProbeOwnershipTest, UserNameIsTheAccount) {
    EXPECT_EQ(Nail::CurrentUserName(), account());
}

TEST_F(ProbeOwnershipTest, OwnerNameIsLowerCaseUserAtHost) {
    EXPECT_EQ(OwnerName({}, "LabPC.Example"), lower(account()) + "@labpc.example");
    EXPECT_EQ(OwnerName({{"fake-ownership", ""}}, "LabPC"), lower(account()) + "@labpc");
}

TEST_F(ProbeOwnershipTest, FakeOwnershipIsTakenUnchanged) {
    EXPECT_EQ(OwnerName({{"fake-ownership", "Someone@Elsewhere"}}, "labpc"), "Someone@Elsewhere");
}

TEST_F(ProbeOwnershipTest, WithoutVariablesTheAccountStillNamesTheUser) {
    const test_support::scoped_environment no_user("USER", nullptr);
    const test_support::scoped_environment no_logname("LOGNAME", nullptr);
    EXPECT_EQ(OwnerName({}, "HOST"), lower(account()) + "@host");
}

TEST_F(ProbeOwnershipTest, OwnerByAddress) {
    const std::vector<network_interface> records = {
        record("labpc", zel::ip_address(10, 0, 0, 5)),
        record("labpc", zel::ip_address(192, 168, 1, 9)),
    };
    const std::string me = upper(account());
    EXPECT_TRUE(IsOwnedByMe(me + "@10.0.0.5", records));
    EXPECT_TRUE(IsOwnedByMe(me + "@192.168.1.9", records));
    EXPECT_FALSE(IsOwnedByMe(me + "@10.0.0.6", records));
    // The variables do not make another user's probe ours.
    EXPECT_FALSE(IsOwnedByMe("mallory@10.0.0.5", records));
    EXPECT_FALSE(IsOwnedByMe("@10.0.0.5", records));
    // Only the text before the NUL would read as an address.
    EXPECT_FALSE(IsOwnedByMe(me + "@10.0.0.5" + std::string(1, '\0') + "x", records));
    EXPECT_FALSE(IsOwnedByMe(me + "@255.255.255.255", records));
    EXPECT_TRUE(
        IsOwnedByMe(me + "@255.255.255.255", {record("all", zel::ip_address::broadcast())}));
}

TEST_F(ProbeOwnershipTest, OwnerByHostName) {
    const std::string me = account();
    EXPECT_TRUE(IsOwnedByMe(me + "@labpc.local", {record("LabPC", zel::ip_address())}));
    EXPECT_TRUE(IsOwnedByMe(me + "@LABPC", {record("labpc.corp.example", zel::ip_address())}));
    EXPECT_FALSE(IsOwnedByMe(me + "@labpc.other.example",
                             {record("labpc.corp.example", zel::ip_address())}));
    EXPECT_FALSE(IsOwnedByMe(me, {record("labpc", zel::ip_address())}));
    EXPECT_FALSE(IsOwnedByMe(me + "@labpc", {}));
    EXPECT_FALSE(IsOwnedByMe("someone.else@labpc", {record("labpc", zel::ip_address())}));
}

TEST(SameHostNameTest, Cases) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"labpc.local", "labpc", true},
        {"labpc.local", "labpc.corp.example", true},
        {"labpc.corp.example", "labpc.corp.example", true},
        {"labpc.corp.example", "labpc.other.example", false},
        {"labpc", "labpc2", false},
        {"labpc.local.example", "labpc.corp.example", false},
        {"labpc", "LabPC", false},
        {"", "", true},
        {".example", "labpc", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SameHostName(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(SameHostName(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
}

TEST(ProcessIdentifierTest, IsThisProcess) {
    EXPECT_EQ(Nail::ProcessIdentifier(), static_cast<std::int64_t>(::getpid()));
}

// An account without an entry in the user database falls back to the variables.
TEST(CurrentUserNameTest, VariablesStandInForAMissingAccount) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs to change to an unknown user id";
    }
    uid_t unknown = 54321;
    while (::getpwuid(unknown) != nullptr) {
        ++unknown;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 1;
        if (::setresuid(unknown, unknown, unknown) == 0) {
            ::unsetenv("USER");
            ::setenv("LOGNAME", "stand-in", 1);
            status = Nail::CurrentUserName() == "stand-in" ? 0 : 2;
            ::unsetenv("LOGNAME");
            if (status == 0 && !Nail::CurrentUserName().empty()) {
                status = 3;
            }
        }
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
