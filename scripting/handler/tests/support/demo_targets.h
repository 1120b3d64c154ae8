#pragma once

// What the handler's tests over a real facade share: the small thread model for the
// demonstration targets, a facade with one demonstration probe and a handler over it, and a
// record of the targets the thread callbacks hear about.

#include "debug/facade/vorn.h"
#include "debug/threads/thread_factory.h"
#include "foundation/tests/support/scratch_directory.h"
#include "scripting/handler/handler.h"
#include "scripting/handler/thread_callbacks.h"

#include <cstdint>
#include <string>
#include <vector>

namespace handler_test {

// Makes the tests' model thread with the given address kind (1: 32-bit addresses).
ThreadMaker ModelMaker(std::uint32_t addressKind = 1);

// The probe "demo mips" connected to a facade of its own, with the model thread (or a thread of
// the given maker) for its core, and a handler over the facade.
struct DemoHandler {
    // maker: the model of the probe's threads.
    explicit DemoHandler(ThreadMaker maker = ModelMaker());

    test_support::scratch_directory scratch;
    thread_factory::ScopedModel mips;
    CVORN facade;
    Scripting::Handler handler;
    const VrellSerialNum probe{VrellSerialNum::Demo, "mips"};
    const STPID thread = STPID::ForThread(STPIDCore(probe, 0, 0), 0);
};

class RemovedTargets : public ThreadCallbacks {
public:
    bool TargetRemoved(const STPID& target) override;
    std::vector<std::string> removed;
};

} // namespace handler_test
