/*
 * Checks how a core_memory_map learns which code and data memories a core has, either by probing
 * the units of a modelled core or from the sizes in a memory_description. The fixture shapes the
 * model's units through rig.inspect, runs discover() over the rig's port, and compares the
 * resulting entries and window ends. Units from 16 up give entries from 0x80000000, units from 24
 * up give entries from 0x82000000. Where port accesses are checked, the history is cleared just
 * before discover(), so that earlier traffic is not counted.
 */
#include "cores/korva/core_memory_map.h"

#include "cores/korva/mcm.h"
#include "cores/korva/memory_description.h"
#include "cores/korva/tests/support/korva_rig.h"
#include "testing/jtag_chain/korva_port_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace korva {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in namespace korva with
// the class that holds entry. std::hex sticks to the stream, hence std::dec before the unit: unit
// 16 prints as 16, not 10.
void PrintTo(const core_memory_map::entry& e, std::ostream* os) {
    *os << std::hex << "{0x" << e.address << ", 0x" << e.size << ", unit " << std::dec << e.unit
        << (e.is_rom ? ", ROM}" : ", RAM}");
}

} // namespace korva

namespace {

using korva_test::front_end;
using korva_test::korva_rig;
using xq_testing::korva_core_model;
using xq_testing::korva_port_model;
using shape = korva_core_model::unit_shape;
using kind = korva_core_model::unit_kind;
using entry = korva::core_memory_map::entry;

// Gives each word address a different value, so that a word read back tells where it came from:
// rom_word(0x40) is 0x50000040.
constexpr std::uint32_t rom_word(std::uint32_t address) {
    return 0x50000000u + address;
}

class core_memory_map_test : public ::testing::TestWithParam<front_end> {
protected:
    core_memory_map_test() : rig({GetParam()}), map(*rig.mcm_port, description, 0, 0) {}

    // Code: 16 RAM 2 KiB, 17 RAM 64 KiB, 18 ROM 4 KiB, the rest absent. Data: 24 RAM 8 KiB, 25 a
    // mirror of 31 (RAM 1 KiB), the rest absent.
    void shape_units() {
        rig.inspect([](korva_port_model& m) {
            korva_core_model& c = m.core();
            // Clears all 16 units first, so that only those shaped below can turn up in the map.
            for (std::uint32_t u = 16; u < 32; ++u) {
                c.shape_unit(u, shape{kind::absent, 0, 0});
            }
            c.shape_unit(16, shape{kind::ram, 2048, 0});
            c.shape_unit(17, shape{kind::ram, 65536, 0});
            c.shape_unit(18, shape{kind::rom, 4096, 0});
            for (std::uint32_t a = 0; a < 4096; a += 4) {
                c.load_unit_word(18, a, rom_word(a));
            }
            c.shape_unit(24, shape{kind::ram, 8192, 0});
            c.shape_unit(31, shape{kind::ram, 1024, 0});
            // The third field names the mirrored unit and the size stays 0; the map is expected to
            // list 25 with the 1024 bytes of unit 31.
            c.shape_unit(25, shape{kind::ram, 0, 31});
            return 0;
        });
    }
    // Marks in every word a probe touches, to see that each is put back.
    std::vector<std::uint32_t> probed_words() {
        std::vector<std::uint32_t> out;
        rig.inspect([&out](korva_port_model& m) {
            for (const std::uint32_t u : {16u, 17u, 24u, 31u}) {
                // Addresses 512 << i run in powers of two from 512 bytes to 1 MiB; address 0 is
                // added after the loop because no shift gives it.
                for (std::uint32_t i = 0; i < 12; ++i) {
                    out.push_back(m.core().unit_word(u, 512u << i));
                }
                out.push_back(m.core().unit_word(u, 0));
            }
            return 0;
        });
        return out;
    }
    void mark_probed_words() {
        rig.inspect([](korva_port_model& m) {
            for (const std::uint32_t u : {16u, 17u, 24u, 31u}) {
                for (std::uint32_t a = 0; a < 65536; a += 512) {
                    // The mark holds both unit and address: a >> 9 is at most 127, so it never
                    // reaches the unit number in bits 8 and up. Unit 17 at 0x200 gets 0xC0DE1101.
                    m.core().set_unit_word(u, a, 0xC0DE0000u | u << 8 | a >> 9);
                }
            }
            return 0;
        });
    }

    // Declaration order matters: map is constructed from the rig's port and the description, so
    // both have to stand before it.
    korva_rig rig;
    korva::memory_description description;
    korva::core_memory_map map;
};

TEST_P(core_memory_map_test, units_are_found_and_sized_and_every_probed_word_put_back) {
    shape_units();
    mark_probed_words();
    const std::vector<std::uint32_t> before = probed_words();
    rig.inspect([](korva_port_model& m) {
        m.clear_history();
        return 0;
    });
    ASSERT_TRUE(map.discover());
    EXPECT_TRUE(map.discovered());
    // The whole discovery under one claim of the port, released at its end.
    EXPECT_EQ(rig.inspect([](korva_port_model& m) {
        std::size_t claims = 0;
        for (const korva_port_model::access_record& a : m.accesses()) {
            claims += !a.read && a.address == korva::mcm_register::control &&
                      a.data == korva::mcm_register::claim_word;
        }
        return claims;
    }),
              1u);
    EXPECT_EQ(map.code_count(), 3u);
    // Measured units lie back to back in unit order, with no alignment to their own size:
    // 0x80000000 + 2 KiB puts unit 17 at 0x80000800, and another 64 KiB puts unit 18 at
    // 0x80010800.
    EXPECT_EQ(map.code_memories(), (std::vector<entry>{{0x80000000u, 2048, 16, false},
                                                       {0x80000800u, 65536, 17, false},
                                                       {0x80010800u, 4096, 18, true}}));
    // 70 KiB in all: a 128 KiB window.
    EXPECT_EQ(map.code_window_end(), 0x8001FFFFu);
    // 31 answers for itself and 25 mirrors it, but 26 cannot be sized: the data units before it
    // stay, and the count follows them.
    EXPECT_EQ(map.data_count(), 2u);
    EXPECT_EQ(map.data_memories(),
              (std::vector<entry>{{0x82000000u, 8192, 24, false}, {0x82002000u, 1024, 25, false}}));
    // The window is rounded up to a power of two here as well: 8 KiB + 1 KiB is 9 KiB, so it spans
    // 16 KiB and ends at 0x82003FFF.
    EXPECT_EQ(map.data_window_end(), 0x82003FFFu);
    EXPECT_EQ(probed_words(), before);
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.core().unit_word(18, 0x40); }),
              rom_word(0x40));
    EXPECT_FALSE(rig.inspect([](korva_port_model& m) { return m.core().debugger_holds_mcm(); }));
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.core().unclaimed_mcm_transfers(); }),
              0u);
    map.print_layout();
    // Known once: no more probing.
    rig.inspect([](korva_port_model& m) {
        m.clear_history();
        return 0;
    });
    EXPECT_TRUE(map.discover());
    EXPECT_TRUE(rig.inspect([](korva_port_model& m) { return m.accesses().empty(); }));
}

TEST_P(core_memory_map_test, unit_sizes_by_kind) {
    struct row {
        shape s;
        std::uint32_t size;
        bool rom;
    };
    // The size found is at least 512 bytes, the lowest non-zero address probed: the 256-byte RAM
    // is expected as 512. The largest row, 512 << 11, is 1 MiB.
    const std::vector<row> rows{{{kind::ram, 2048, 0}, 2048, false},
                                {{kind::ram, 1024, 0}, 1024, false},
                                {{kind::ram, 512 << 11, 0}, 512 << 11, false},
                                {{kind::ram, 256, 0}, 512, false},
                                {{kind::rom, 8192, 0}, 8192, true},
                                {{kind::rom, 16384, 0}, 16384, true}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.s.bytes);
        rig.inspect([&r](korva_port_model& m) {
            m.core().shape_unit(20, r.s);
            for (std::uint32_t a = 0; a < r.s.bytes; a += 4) {
                m.core().load_unit_word(20, a, rom_word(a));
            }
            return 0;
        });
        std::uint32_t size = 0;
        bool rom = false;
        // Works on a single unit without discover() having run, and unit 20 is shaped anew for
        // each row, so no result may be kept from the row before.
        ASSERT_TRUE(map.measure_unit_size(size, 20, rom));
        EXPECT_EQ(size, r.size);
        EXPECT_EQ(rom, r.rom);
    }
}

// Description sizes are in KiB, and bit 31 marks ROM: 0x80000008 is 8 KiB of ROM. Unlike measured
// units, these are aligned to their own size: after 16 KiB at 0x80000000 a 64 KiB unit goes to
// 0x80010000, not 0x80004000. A size of 0 or 0xFFFFFFFF ends its list, so the 64 and the second 8
// in the second row are not used.
TEST_P(core_memory_map_test, sizes_from_the_description) {
    struct row {
        std::vector<std::uint32_t> code;
        std::vector<std::uint32_t> data;
        bool known;
        std::vector<entry> code_entries;
        std::vector<entry> data_entries;
    };
    // In the wrapping row, 0x00400001 KiB is 0x100000400 bytes, which cut to 32 bits would pass
    // for a plausible 1 KiB; the size has to be checked before it is multiplied.
    const std::vector<row> rows{
        {{16, 64},
         {0x80000008u},
         true,
         {{0x80000000u, 16384, 16, false}, {0x80010000u, 65536, 17, false}},
         {{0x82000000u, 8192, 24, true}}},
        {{16, 0, 64},
         {8, 0xFFFFFFFFu, 8},
         true,
         {{0x80000000u, 16384, 16, false}},
         {{0x82000000u, 8192, 24, false}}},
        // Two units of 16 MiB fill the window exactly; three would run into the data window.
        {{0x4000, 0x4000},
         {8},
         true,
         {{0x80000000u, 0x1000000u, 16, false}, {0x81000000u, 0x1000000u, 17, false}},
         {{0x82000000u, 8192, 24, false}}},
        {{0x4000, 0x4000, 0x10}, {8}, false, {}, {}},
        {{16}, {0x4000, 0x4000, 0x4000}, false, {}, {}},
        // A size that wraps 32 bits once in bytes.
        {{0x00400001u}, {8}, false, {}, {}},
        {{16}, {0x7FFFFFFFu}, false, {}, {}}};
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::PrintToString(r.code) + " " + ::testing::PrintToString(r.data));
        korva::memory_description d;
        d.code_sizes = r.code;
        d.data_sizes = r.data;
        korva::core_memory_map m(*rig.mcm_port, d, 0, 0);
        rig.inspect([](korva_port_model& model) {
            model.clear_history();
            return 0;
        });
        EXPECT_EQ(m.discover(), r.known);
        EXPECT_EQ(m.discovered(), r.known);
        // A bad size in one list leaves both empty: {16} is a valid code list, yet it yields no
        // entry when the data list beside it does not fit.
        EXPECT_EQ(m.code_memories(), r.code_entries);
        EXPECT_EQ(m.data_memories(), r.data_entries);
        EXPECT_EQ(m.code_count(), r.code_entries.size());
        // Stays at this value in every row, known or not; only the probing test sees a computed
        // end.
        EXPECT_EQ(m.code_window_end(), 0xFFFFFFFFu);
        // Nothing is probed when the description gives the sizes.
        EXPECT_TRUE(rig.inspect([](korva_port_model& model) { return model.accesses().empty(); }));
    }
}

TEST_P(core_memory_map_test, a_port_the_software_keeps_leaves_the_map_unknown) {
    shape_units();
    rig.inspect([](korva_port_model& m) {
        m.core().software_claim_mcm(0x23, 1u << 30);
        return 0;
    });
    EXPECT_FALSE(map.discover());
    EXPECT_FALSE(map.discovered());
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.core().mcm_collisions(); }), 0u);
    // A failed discovery is not remembered: once the software's claim is short enough to run out,
    // the same map object can be discovered after all.
    rig.inspect([](korva_port_model& m) {
        m.core().software_claim_mcm(0x23, 1);
        return 0;
    });
    EXPECT_TRUE(map.discover());
    EXPECT_EQ(map.code_count(), 3u);
}

TEST(core_memory_map_size_text, by_magnitude) {
    struct row {
        std::uint32_t bytes;
        const char* text;
    };
    // The last row has the top bit set, so the size must be handled as unsigned to give 2G.
    for (const row r : std::vector<row>{{512, "512"},
                                        {1024, "1K"},
                                        {65536, "64K"},
                                        {1u << 20, "1M"},
                                        {1u << 30, "1G"},
                                        {0x80000000u, "2G"}}) {
        EXPECT_EQ(korva::core_memory_map::size_text(r.bytes), r.text);
    }
}

// Each TEST_P above runs once per front end, and both have to give the same map; the size_text
// test takes no parameter and runs once.
INSTANTIATE_TEST_SUITE_P(front_ends, core_memory_map_test,
                         ::testing::Values(front_end::socket, front_end::in_process),
                         [](const auto& info) { return korva_test::name_of(info.param); });

} // namespace
