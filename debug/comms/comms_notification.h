#pragma once

// What a comms or target tells its owner about an event it detected: the event kind, a record
// of its details, and the owner's answer.

#include "debug/targets/stpid.h"

#include <array>
#include <cstdint>
#include <string>

#include <boost/function.hpp>

using APPNOTIFY = std::int32_t;
using NOTIFICATION_STATUS = std::int32_t;

// Copied by value through every step of a notification; the meaning of code and value belongs
// to the sender.
struct CNotifyParmeter {
    CNotifyParmeter() = default;
    explicit CNotifyParmeter(std::uint32_t code, std::uint32_t value = 0) {
        words[1] = code;
        words[2] = value;
    }

    std::array<std::uint32_t, 5> words{};
    std::string text;
    std::uint32_t word = 0;
    std::array<std::uint8_t, 24> data{};
};

using CommsNotifier =
    boost::function<NOTIFICATION_STATUS(const STPID&, APPNOTIFY, const CNotifyParmeter&)>;
