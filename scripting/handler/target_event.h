#pragma once

// What the target list queues per thread for the script to collect: a registry notification
// (kinds 1 to 28), an assertion prompt (30) or a standard-input request (32), with its value and
// text.

#include "debug/targets/stpid.h"
#include "scripting/values/any.h"

#include <cstdint>
#include <string>

struct TargetEvent {
    static constexpr std::int32_t kAssertionPrompt = 30;
    static constexpr std::int32_t kStandardInputRequest = 32;

    std::int32_t kind = 0;
    Scripting::Any value;
    std::string text;
};

// An operating-system thread announced on a core, waiting to be created and connected.
struct PendingThread {
    STPID thread;
    std::string text;
    std::uint32_t additional = 0;
    std::uint32_t processType = 0;
};
