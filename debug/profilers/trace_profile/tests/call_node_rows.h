#pragma once

// The expected call nodes of a profile as a table: the call path from the root (the task number
// first), the calls and the total of counter 1 of the node it reaches.

#include "debug/profilers/trace_profile/profiler_trace_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trace_profile_test {

struct NodeRow {
    CallPath path;
    std::uint64_t calls;
    std::uint64_t counter;
};

inline void ExpectNodes(CProfilerTraceProfile& profile, const std::vector<NodeRow>& rows) {
    for (const NodeRow& row : rows) {
        std::string where;
        for (std::uint64_t address : row.path) {
            where += std::to_string(address) + " ";
        }
        const CallPathEntry* node = profile.FindCallNode(row.path);
        ASSERT_NE(node, nullptr) << where;
        EXPECT_EQ(node->timers.CounterTotal(0), row.calls) << where;
        EXPECT_EQ(node->timers.CounterTotal(1), row.counter) << where;
    }
}

} // namespace trace_profile_test
