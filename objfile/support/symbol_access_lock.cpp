/*
 * Counts every successful acquisition of a recursive mutex, raising the count after locking and
 * lowering it before unlocking, so the mutex guards it.
 */
#include "objfile/support/symbol_access_lock.h"

SymbolAccessLock& SymbolAccessLock::Global() {
    static SymbolAccessLock lock;
    return lock;
}

void SymbolAccessLock::lock() {
    mutex_.lock();
    ++nesting_;
}

bool SymbolAccessLock::try_lock() {
    if (!mutex_.try_lock()) {
        return false;
    }
    ++nesting_;
    return true;
}

void SymbolAccessLock::unlock() {
    if (--nesting_ < 0) {
        nesting_ = 0;
    }
    mutex_.unlock();
}
