#pragma once

// How a target turns a breakpoint request into a breakpoint object: as a software op-code
// written into memory, as one of the thread's hardware mechanisms, or not at all. The decision,
// the order in which mechanisms are tried, the retry when memory turns out to be read-only and
// the messages a script sees are CGenericTarget's breakpoint-creation operations (target.h).

#include <cstdint>
#include <exception>

// Abandons a creation attempt; never leaves CGenericTarget::CreateBreakpointFor.
class BreakAbort : public std::exception {
public:
    const char* what() const noexcept override { return "breakpoint creation abandoned"; }
};

namespace breakpoint_creation {

// The request's mechanism word (its "mode"): let the target choose, software, hardware.
constexpr std::int32_t kAutomatic = 0;
constexpr std::int32_t kSoftware = 1;
constexpr std::int32_t kHardware = 2;

// The request's creation kind (the implementation tried): the software op-code, hardware
// through the thread, the thread's own alternative implementation.
constexpr std::int32_t kSoftwareOpcode = 1;
constexpr std::int32_t kThreadHardware = 2;
constexpr std::int32_t kThreadHardwareSecond = 3;
constexpr std::int32_t kThreadAlternative = 4;

// Lists of creation kinds, tried in order up to the terminating 0.
constexpr std::int32_t kSoftwareList[] = {kSoftwareOpcode, kThreadAlternative, 0};
constexpr std::int32_t kHardwareList[] = {kThreadHardware, kThreadHardwareSecond,
                                          kThreadAlternative, 0};

// What ChooseBreakpointMode answers.
constexpr int kHardwareOnly = 0;
constexpr int kHardwareFirst = 1;
constexpr int kSoftwareFirst = 2;

// The trigger class of a watch request (its complex kind).
constexpr std::int32_t kWatchTriggerClass = 2;

} // namespace breakpoint_creation
