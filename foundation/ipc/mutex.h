#pragma once

// Locking of process-local system mutexes, with failures thrown as mutex_error.

#include "foundation/ipc/named_mutex.h"

#include <pthread.h>

namespace zel {

class mutex {
public:
    // Throws mutex_error "mutex_error : Could not lock mutex : " and the system's text.
    static void lock(pthread_mutex_t& m);
    static void unlock(pthread_mutex_t& m) noexcept;

    // Holds a system mutex from construction to the end of its scope.
    class scoped_lock {
    public:
        explicit scoped_lock(pthread_mutex_t& m) : mutex_(m) { mutex::lock(m); }
        ~scoped_lock() { mutex::unlock(mutex_); }
        scoped_lock(const scoped_lock&) = delete;
        scoped_lock& operator=(const scoped_lock&) = delete;

    private:
        pthread_mutex_t& mutex_;
    };
};

} // namespace zel
