/*
 * Checks with nested unique_lock objects that the count follows each level and that a second
 * thread is kept out until the outermost level is released.
 */
#include "objfile/support/symbol_access_lock.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

namespace {

// Whether another thread gets the lock while this one holds what it holds.
bool FreeForAnotherThread() {
    // The attempt has to come from a new thread, since the owner of a recursive mutex would simply
    // be let in again. Waiting for the result also ends that thread's hold before the caller goes
    // on.
    return std::async(std::launch::async,
                      [] {
                          SymbolAccessLock& lock = SymbolAccessLock::Global();
                          if (!lock.try_lock()) {
                              return false;
                          }
                          lock.unlock();
                          return true;
                      })
        .get();
}

TEST(SymbolAccessLock, NestsInOneThreadAndExcludesOthers) {
    SymbolAccessLock& lock = SymbolAccessLock::Global();
    ASSERT_EQ(lock.nesting(), 0);
    ASSERT_TRUE(FreeForAnotherThread());
    {
        std::unique_lock<SymbolAccessLock> outer(lock);
        EXPECT_EQ(lock.nesting(), 1);
        {
            std::unique_lock<SymbolAccessLock> inner(lock);
            EXPECT_EQ(lock.nesting(), 2);
            EXPECT_FALSE(FreeForAnotherThread());
        }
        EXPECT_EQ(lock.nesting(), 1);
        EXPECT_FALSE(FreeForAnotherThread());
    }
    EXPECT_EQ(lock.nesting(), 0);
    EXPECT_TRUE(FreeForAnotherThread());
}

} // namespace
