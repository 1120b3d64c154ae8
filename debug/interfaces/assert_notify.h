#pragma once

// The handlers told about a failed assertion of a target program.

#include <cstdint>
#include <string>

// A handler's answer; handled_normally when it dealt with the notification as usual.
using NOTIFICATION_STATUS = int;
constexpr NOTIFICATION_STATUS handled_normally = 1;

class AssertNotify {
public:
    virtual ~AssertNotify() = default;
    virtual NOTIFICATION_STATUS Notify(std::uint32_t target, std::uint64_t address,
                                       const std::string& message, const std::string& file,
                                       std::uint32_t line) = 0;
};
