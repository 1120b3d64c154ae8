#include "probe_server/server_user.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

// getpwuid_r's suggestion when the system has none, and the most it is given.
constexpr std::size_t first_buffer_size = 1024;
constexpr std::size_t largest_buffer_size = 1 << 20;

} // namespace

std::string account_name_of(unsigned uid) {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::size_t size = suggested > 0 ? static_cast<std::size_t>(suggested) : first_buffer_size;
    for (;;) {
        std::vector<char> buffer(size);
        passwd entry{};
        passwd* found = nullptr;
        const int error =
            ::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && size < largest_buffer_size) {
            size *= 2;
            continue;
        }
        if (error != 0 || found == nullptr || found->pw_name == nullptr) {
            return std::string();
        }
        return found->pw_name;
    }
}

std::string server_user_name() {
    // A variable set to nothing names no one: the next source is asked.
    for (const char* variable : {"USER", "LOGNAME"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return account_name_of(static_cast<unsigned>(::geteuid()));
}
