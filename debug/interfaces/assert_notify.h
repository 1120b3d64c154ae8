#pragma once

// The handlers told about a failed assertion of a target program.

#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <string>

// The handlers only pass the thread's identifier on; the board support model sees no more of it.
struct STPID;

// A handler's answer; handled_normally when it dealt with the notification as usual.
using NOTIFICATION_STATUS = int;
constexpr NOTIFICATION_STATUS handled_normally = 1;

class AssertNotify {
public:
    virtual ~AssertNotify() = default;
    // The thread that stopped on the assertion, where it stopped, the assertion's text and the
    // source position it names.
    virtual NOTIFICATION_STATUS Notify(const STPID& thread, const TargetAddress& address,
                                       const std::string& message, const std::string& file,
                                       std::int32_t line) = 0;
};
