#include "foundation/ipc/mutex.h"

#include <cstring>
#include <string>

namespace zel {

namespace {

constexpr const char* lock_failed_message = "mutex_error : Could not lock mutex : ";

} // namespace

void mutex::lock(pthread_mutex_t& m) {
    const int result = ::pthread_mutex_lock(&m);
    if (result != 0) {
        char buffer[256];
        throw mutex_error(lock_failed_message +
                          std::string(::strerror_r(result, buffer, sizeof buffer)));
    }
}

void mutex::unlock(pthread_mutex_t& m) noexcept {
    ::pthread_mutex_unlock(&m);
}

} // namespace zel
