// The tables serve other static initialisers too: a program may build its own tables from them
// before main, in whatever order the linker put the objects. This file's objects are linked
// ahead of the tables, so its initialisers run first.

#include "targets/korva_constants.h"
#include "targets/korva_register_table.h"
#include "targets/register_descriptor_tables.h"
#include "targets/register_naming.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct seen_before_main {
    const char* target;
    std::uint32_t korva_id;
    std::uint32_t thread_area;
    std::uint32_t codeb_address;
    std::uint32_t korva_index;
    std::uint32_t jov_index;
    std::uint32_t mips_index;
    std::uint32_t jov_descriptor_size;
};

seen_before_main look() {
    const targets::korva_constants& set = targets::select_korva_constants(1, 0, false);
    const auto table = targets::korva::register_table(set, 1);
    return {set.target,
            set.lookup("KORVAC_ID"),
            static_cast<std::uint32_t>(table->lookup(0).address.value),
            static_cast<std::uint32_t>(table->lookup(255).address.value),
            targets::register_index(targets::abi::korva, "TXGPIOI"),
            targets::register_index(targets::abi::jov, "cp_pc"),
            targets::register_index(targets::abi::o32, "k1"),
            jov_register_descriptors[32].sz};
}

const seen_before_main seen = look();

TEST(StartUpOrderTest, TablesAreCompleteForOtherStaticInitialisers) {
    EXPECT_STREQ(seen.target, "belvar");
    EXPECT_EQ(seen.korva_id, 0x84050000u);
    EXPECT_EQ(seen.thread_area, 0x84001000u);
    EXPECT_EQ(seen.codeb_address, 0xDEAD0001u);
    EXPECT_EQ(seen.korva_index, 38u);
    EXPECT_EQ(seen.jov_index, 1307u);
    EXPECT_EQ(seen.mips_index, 27u);
    EXPECT_EQ(seen.jov_descriptor_size, 1u);
}

} // namespace
