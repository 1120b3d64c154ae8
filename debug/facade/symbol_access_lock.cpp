#include "debug/facade/symbol_access_lock.h"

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
    --nesting_;
    mutex_.unlock();
}
