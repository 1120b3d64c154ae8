#pragma once

// A probe's side of a debug unit's processor accesses, for tests that drive the unit directly:
// serve words to the fetches it asks for, and take the stores it makes.

#include "testing/mips_board/debug_unit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace probe_feed {

// The Control value that completes an access (PrAcc cleared, ProbEn and ProbTrap kept).
constexpr std::uint32_t complete = 0x8000C000u;

// Each word to the fetch pending in turn.
inline void feed_all(xq_testing::debug_unit& unit, const std::vector<std::uint32_t>& words) {
    using namespace xq_testing::ejtag_control;
    for (std::uint32_t word : words) {
        ASSERT_EQ(unit.control() & (prnw | pracc), pracc);
        unit.write_data(word);
        unit.write_control(complete);
    }
}

// The store pending: its address and Data.
inline std::pair<std::uint64_t, std::uint64_t> take_store(xq_testing::debug_unit& unit) {
    EXPECT_NE(unit.control() & xq_testing::ejtag_control::prnw, 0u);
    const std::pair<std::uint64_t, std::uint64_t> seen{unit.address(), unit.data()};
    unit.write_control(complete);
    return seen;
}

} // namespace probe_feed
