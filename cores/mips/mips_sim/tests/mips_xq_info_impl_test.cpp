/*
 * Checks that one identity record over the board link's first target hands out separate processors
 * that still act on the same simulated core, for a 32-bit and a 64-bit target alike.
 */
#include "cores/mips/mips_sim/mips_xq_info_impl.h"

#include "cores/mips/mips_sim/mips.h"
#include "simulators/simcore_comms.h"
#include "testing/sim_mips_view/board_sim_link.h"
#include "testing/sim_mips_view/sim_utilities.h"

#include <gtest/gtest.h>

namespace {

TEST(MipsXqInfoImplTest, TheIdentityMakesIndependentProcessorsOfItsTarget) {
    for (const bool wide : {false, true}) {
        xq_testing::board_sim_options options;
        options.mips64 = wide;
        xq_testing::board_sim_link link(options);
        xq_testing::sim_utilities utilities;
        mips_xq_info_impl info(utilities, link.target(0));
        EXPECT_EQ(info.core_id(), 0xf154f00du);
        EXPECT_EQ(info.kind_code(), 1);
        const std::unique_ptr<simulator::processor> first = info.create_processor();
        const std::unique_ptr<simulator::processor> second = info.create_processor();
        ASSERT_NE(dynamic_cast<mips*>(first.get()), nullptr);
        EXPECT_NE(first.get(), second.get());
        // The kind follows the target's width: 2 when mips64 is set, otherwise 1.
        EXPECT_EQ(first->address_size_kind(), wide ? 2u : 1u);
        // Both reach the same core through the memories the first registered.
        first->register_memory(utilities.memory_registrar());
        // Register 7 is written through one processor and read through the other, so a value held
        // per processor would fail here.
        second->write_register(0, 7, integer_variant(std::uint32_t{0x77}));
        EXPECT_EQ(first->read_register(0, 7).to_uint64() & 0xFFu, 0x77u);
    }
}

} // namespace
