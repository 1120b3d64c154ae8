// The server's own account name: USER, then LOGNAME, then the password database, whose answer
// is checked against Python's pwd module.

#include "probe_server/server_user.h"

#include "foundation/tests/support/python_script.h"
#include "foundation/tests/support/scoped_environment.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

namespace {

std::string python_account(const std::string& uid) {
    std::string name =
        test_support::run_python("import pwd,sys\n"
                                 "try:\n"
                                 "    print(pwd.getpwuid(int(sys.argv[1])).pw_name)\n"
                                 "except KeyError:\n"
                                 "    print('')\n",
                                 {uid});
    while (!name.empty() && name.back() == '\n') {
        name.pop_back();
    }
    return name;
}

TEST(ServerUserTest, VariablesComeFirstThenThePasswordDatabase) {
    const std::string own = python_account(std::to_string(::geteuid()));
    ASSERT_FALSE(own.empty());
    struct row {
        const char* user;
        const char* logname;
        std::string expected;
    };
    const row rows[] = {
        {"alice", "bob", "alice"}, {nullptr, "bob", "bob"}, {"", "bob", "bob"},
        {nullptr, nullptr, own},   {"", "", own},
    };
    for (const auto& r : rows) {
        const test_support::scoped_environment user("USER", r.user);
        const test_support::scoped_environment logname("LOGNAME", r.logname);
        EXPECT_EQ(server_user_name(), r.expected)
            << (r.user ? r.user : "(unset)") << "/" << (r.logname ? r.logname : "(unset)");
    }
}

TEST(ServerUserTest, AccountNamesComeFromThePasswordDatabase) {
    EXPECT_EQ(account_name_of(0), python_account("0"));
    // An id that no account has.
    EXPECT_EQ(account_name_of(3999999999u), python_account("3999999999"));
    EXPECT_EQ(account_name_of(3999999999u), "");
}

} // namespace
