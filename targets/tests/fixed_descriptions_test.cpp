#include "targets/cmconfig.h"
#include "targets/custom_register_block_config.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

TEST(FixedDescriptionsTest, EveryAnswerIsFixed) {
    const struct {
        boost::shared_ptr<targets::cpu_info> description;
        const char* name;
        std::uint32_t architecture;
        targets::abi::type abi;
    } cases[] = {
        {targets::mips::make_cm_config(), "MIPS CM", 10, targets::abi::numeric},
        {targets::custom_register_block::make_config(0), "Memory Mapped Device", 255,
         targets::abi::unknown},
    };
    for (const auto& c : cases) {
        const auto& d = *c.description;
        EXPECT_EQ(d.name(), c.name);
        EXPECT_FALSE(d.is_big_endian());
        EXPECT_EQ(d.architecture(), c.architecture);
        EXPECT_EQ(targets::abis_for_architecture(d.architecture()),
                  std::vector<targets::abi::type>{c.abi});
        EXPECT_EQ(d.num_vpe(), 1u);
        EXPECT_TRUE(d.is_valid());
        EXPECT_EQ(d.address_width(), 64u);
        const targets::property_list expected = {{"display_name", std::string(c.name)}};
        EXPECT_EQ(d.properties(), expected);

        const auto copy = d.clone();
        ASSERT_TRUE(copy);
        EXPECT_NE(copy.get(), &d);
        EXPECT_EQ(copy->name(), c.name);
    }
}

TEST(FixedDescriptionsTest, RegisterBlockKeepsItsIdentification) {
    const auto block = targets::custom_register_block::make_config(7);
    EXPECT_EQ(block->id(), 7u);
    const auto copy =
        boost::dynamic_pointer_cast<targets::custom_register_block::config>(block->clone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->id(), 7u);

    targets::core_record record(53, 0);
    record[51] = 0xF154F00D;
    EXPECT_EQ(targets::custom_register_block::make_config(record)->id(), 0xF154F00Du);
    EXPECT_THROW(targets::custom_register_block::make_config(targets::core_record(51, 0)),
                 std::out_of_range);
}

} // namespace
