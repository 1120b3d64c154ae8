#pragma once

// The process-wide lock of the symbol tables: the program files of every target share their
// symbol state, so whoever reads symbols holds it. Re-entrant for its owner, which can ask how
// deeply it holds it.

#include <mutex>

class SymbolAccessLock {
public:
    static SymbolAccessLock& Global();

    // Lockable, so that std::unique_lock holds it.
    void lock();
    bool try_lock();
    void unlock();
    // How often the calling owner holds the lock; only meaningful for the owner.
    int nesting() const { return nesting_; }

private:
    std::recursive_mutex mutex_;
    int nesting_ = 0;
};
