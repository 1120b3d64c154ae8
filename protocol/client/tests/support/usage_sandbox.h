#pragma once

// A usage table of the test's own: lock files in a scratch directory, the segment under a
// prefix that nothing else uses, removed at the end.

#include "foundation/ipc/ref_lock.h"
#include "foundation/tests/support/scratch_directory.h"
#include "protocol/client/udp_transport.h"

#include <sys/mman.h>

namespace test_support {

struct UsageSandbox {
    UsageSandbox() {
        place.prefix = "com.zelkin.test-" + unique_token();
        place.lock_directory = locks.path();
    }
    ~UsageSandbox() {
        ::shm_unlink(
            ("/." + place.prefix + ".ref_lock." + Nail::UsageTableName() + ".shm").c_str());
    }
    scratch_directory locks;
    ref_lock::table_place place;
};

} // namespace test_support
