#include "protocol/client/transaction_log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "foundation/tests/support/scoped_environment.h"
#include "foundation/tests/support/scratch_directory.h"

namespace {

TEST(TransactionLog, PathFollowsTheConfigurationDirectory) {
    test_support::scratch_directory dir;
    {
        test_support::scoped_environment config("ZELKIN_USER_CONFIG", (dir.path() + "cfg").c_str());
        EXPECT_EQ(Nail::TransactionLogPath(), dir.path() + "cfg/NailTransactions.txt");
        struct stat st {};
        ASSERT_EQ(::stat((dir.path() + "cfg").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(Nail::ReadTransactionLog(), "");
        std::ofstream(dir.path() + "cfg/NailTransactions.txt") << "earlier\n";
        EXPECT_EQ(Nail::ReadTransactionLog(), "earlier\n");
    }
    {
        test_support::scoped_environment config("ZELKIN_USER_CONFIG", dir.path().c_str());
        EXPECT_EQ(Nail::TransactionLogPath(), dir.path() + "NailTransactions.txt");
    }
    {
        // A regular file where the directory should be: no path, no ring, nothing thrown.
        std::ofstream(dir.path() + "plain") << "x";
        test_support::scoped_environment config("ZELKIN_USER_CONFIG",
                                                (dir.path() + "plain").c_str());
        EXPECT_THROW(Nail::TransactionLogPath(), std::runtime_error);
        EXPECT_EQ(Nail::ReadTransactionLog(), "");
        std::recursive_mutex lock;
        EXPECT_EQ(Nail::CreateDiagnosticsRing(lock, 1024), nullptr);
    }
}

TEST(TransactionLog, CapacityComesFromTheUserOptions) {
    test_support::scratch_directory dir;
    test_support::scoped_environment config("ZELKIN_USER_CONFIG", dir.path().c_str());
    EXPECT_EQ(Nail::TransactionsSize(), 1048576u);
}

} // namespace
