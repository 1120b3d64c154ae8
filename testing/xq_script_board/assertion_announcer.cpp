// A way for the tests to announce an assertion of a target program as the program's file server
// will: through the facade's set of assertion listeners, on the calling thread. Python reaches
// it with ctypes (under the interpreter lock) in the test build of the module only.

#include "debug/facade/vorn.h"
#include "debug/targets/stpid.h"

#include <cstdint>

extern "C" __attribute__((visibility("default"))) int
xq_test_announce_assertion(const char* thread, std::uint64_t address, const char* message,
                           const char* file, int line) {
    CVORN& facade = CVORN::Global();
    const STPID id = ParseThreadName(thread);
    const TargetAddress at(address, facade.threadView.GetAddressWidthMode(id));
    const VornLockHolder lock = facade.LockRegistry();
    return facade.notifier().Assert(id, at, message, file, line);
}
