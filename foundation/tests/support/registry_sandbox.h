#pragma once

// A service registry of a test's own: lock files in a scratch directory and segment names
// under a prefix no other test or real publisher uses. Its segments are removed at the end.

#include "foundation/ipc/service_registry.h"
#include "foundation/tests/support/forked_child.h"
#include "foundation/tests/support/scratch_directory.h"

#include <cstdint>
#include <memory>
#include <string>

namespace test_support {

class registry_sandbox {
public:
    registry_sandbox();
    ~registry_sandbox();
    registry_sandbox(const registry_sandbox&) = delete;
    registry_sandbox& operator=(const registry_sandbox&) = delete;

    // The options of this registry; the registry lock is waited for at most lock_limit
    // microseconds.
    sd::registry_options options(std::uint64_t lock_limit = 5000000) const;

    // The file of the table segment of type, under /dev/shm.
    std::string segment_file(const std::string& type) const;
    // The lock file of the object of type with the suffix.
    std::string lock_file(const std::string& type, const std::string& suffix) const;

    const std::string& prefix() const { return prefix_; }

    // A child process that holds the registry lock of type from when this returns until it is
    // released or killed.
    std::unique_ptr<forked_child> hold_registry_lock(const std::string& type) const;

private:
    scratch_directory locks_;
    std::string prefix_;
};

} // namespace test_support
