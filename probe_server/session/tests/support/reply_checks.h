#pragma once

// Checks of the replies the probe command handler sends, shared by the command-family tests.

#include "probe_server/session/tests/support/command_harness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace command_test {

// An error reply: the echoed command id, the status and the text from 16.
inline void expect_error(const bytes& reply, std::uint16_t id, int category, int code,
                         const std::string& text) {
    ASSERT_GE(reply.size(), 16u + text.size());
    EXPECT_EQ(get_be(reply, 2, 2), id);
    EXPECT_EQ(reply[10], category);
    EXPECT_EQ(reply[11], code);
    EXPECT_EQ(std::string(reply.begin() + 16, reply.begin() + 16 + text.size()), text);
}

// An accepted command was answered 0 and reached the target once; a refused one was answered
// 2/3 and reached nothing.
inline void expect_accepted(const bytes& reply, const recording_target& target, bool accepted) {
    if (accepted) {
        EXPECT_EQ(reply.at(10), 0);
        EXPECT_EQ(target.calls.size(), 1u);
    } else {
        EXPECT_EQ(reply.at(10), 2);
        EXPECT_EQ(reply.at(11), 3);
        EXPECT_TRUE(target.calls.empty());
    }
}

} // namespace command_test
