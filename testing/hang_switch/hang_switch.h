#pragma once

// A stand-in library's call that never returns, on request: once the file that the environment
// variable names exists, the calling thread blocks for ever (a test makes the file when the
// library is to hang, as a simulator that has stopped answering would).

#include <unistd.h>

#include <cstdlib>

namespace xq_testing {

inline void hang_when_asked(const char* variable) {
    const char* const path = std::getenv(variable);
    if (path == nullptr || *path == '\0' || ::access(path, F_OK) != 0) {
        return;
    }
    for (;;) {
        ::sleep(1000);
    }
}

} // namespace xq_testing
