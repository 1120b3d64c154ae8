#pragma once

// Whether another thread of the process could take the symbol lock now (it gives it back at
// once): what the holders of the lock are checked with.

#include <future>

#include "objfile/support/symbol_access_lock.h"

namespace objfile_testing {

inline bool SymbolLockFreeForOthers() {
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

} // namespace objfile_testing
