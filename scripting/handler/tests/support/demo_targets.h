#pragma once

// What the handler's tests over a real facade share: the small thread model for the
// demonstration targets and a record of the targets the thread callbacks hear about.

#include "debug/threads/thread_factory.h"
#include "scripting/handler/thread_callbacks.h"

#include <cstdint>
#include <string>
#include <vector>

namespace handler_test {

// Makes the tests' model thread with the given address kind (1: 32-bit addresses).
ThreadMaker ModelMaker(std::uint32_t addressKind = 1);

class RemovedTargets : public ThreadCallbacks {
public:
    bool TargetRemoved(const STPID& target) override;
    std::vector<std::string> removed;
};

} // namespace handler_test
