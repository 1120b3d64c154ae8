/*
 * Builds sessions for boards of both widths and checks which family codes the factory turns into a
 * processor.
 */
#include "cores/mips/mips_sim/mips_factory.h"

#include "cores/mips/mips_sim/tests/support/mips_session.h"
#include "simulators/simcore_comms.h"

#include <gtest/gtest.h>

namespace {

using test_support::mips_session;

TEST(MipsFactoryTest, MipsFamiliesGetAProcessorOfTheirWidth) {
    struct family_case {
        bool mips64;
        std::uint32_t address_size;
    };
    // Address size 1 means 32-bit addresses and 2 means 64-bit ones; the pc keeps index 66 in
    // both.
    for (const family_case c : {family_case{false, 1}, family_case{true, 2}}) {
        xq_testing::board_sim_options options;
        options.mips64 = c.mips64;
        mips_session s(options);
        EXPECT_EQ(s.processor->address_size_kind(), c.address_size);
        EXPECT_EQ(s.processor->pc_register_index(), 66u);
        EXPECT_EQ(s.utilities.texts_at(zel::log_level::info),
                  std::vector<std::string>{"Connected To MIPS"});
    }
}

TEST(MipsFactoryTest, OtherFamiliesGetNothing) {
    mips_session s{xq_testing::board_sim_options()};
    for (std::uint32_t family : {0u, 3u, 4u, 7u, 255u}) {
        // Only the family is set, and the link is the one that served the session, so a null
        // result follows from the family code.
        simulator::simulator_target_description description;
        description.family = family;
        simulator::simcore_comms other(s.link, description, 0);
        EXPECT_EQ(s.factory.create(s.utilities, other), nullptr) << family;
    }
}

} // namespace
