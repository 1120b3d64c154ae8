#include "objfile/support/symbol_access_lock.h"

#include <gtest/gtest.h>

#include <mutex>

#include "objfile/tests/support/symbol_lock_probe.h"

namespace {

using objfile_testing::SymbolLockFreeForOthers;

TEST(SymbolAccessLock, NestsInOneThreadAndExcludesOthers) {
    SymbolAccessLock& lock = SymbolAccessLock::Global();
    ASSERT_EQ(lock.nesting(), 0);
    ASSERT_TRUE(SymbolLockFreeForOthers());
    {
        std::unique_lock<SymbolAccessLock> outer(lock);
        EXPECT_EQ(lock.nesting(), 1);
        {
            std::unique_lock<SymbolAccessLock> inner(lock);
            EXPECT_EQ(lock.nesting(), 2);
            EXPECT_FALSE(SymbolLockFreeForOthers());
        }
        EXPECT_EQ(lock.nesting(), 1);
        EXPECT_FALSE(SymbolLockFreeForOthers());
    }
    EXPECT_EQ(lock.nesting(), 0);
    EXPECT_TRUE(SymbolLockFreeForOthers());
}

} // namespace
