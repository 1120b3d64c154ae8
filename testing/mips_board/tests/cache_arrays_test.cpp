#include "cache_arrays.h"

#include "debug_unit.h"
#include "mips_core.h"
#include "unicorn_board_cpu.h"
#include "unicorn_cpu.h"

#include <gtest/gtest.h>

namespace xq_testing {
namespace {

// Instruction words, from the GNU assembler (mips-linux-gnu-as -mips32r2); the CACHE base is t0.
constexpr std::uint32_t cache_fetch_lock_i = 0xbd1c0000; // cache 0x1c,0(t0)
constexpr std::uint32_t cache_fetch_lock_d = 0xbd1d0000; // cache 0x1d,0(t0)
constexpr std::uint32_t cache_load_tag_i = 0xbd040000;   // cache 0x4,0(t0)
constexpr std::uint32_t cache_load_tag_d = 0xbd050000;   // cache 0x5,0(t0)
constexpr std::uint32_t cache_store_tag_i = 0xbd080000;  // cache 0x8,0(t0)
constexpr std::uint32_t cache_store_data_d = 0xbd0d0000; // cache 0xd,0(t0)
constexpr std::uint32_t cache_hit_inv_i = 0xbd100000;    // cache 0x10,0(t0)
constexpr std::uint32_t mtc0_t1_itaglo = 0x4089e000;     // mtc0 t1,c0_taglo
constexpr std::uint32_t mtc0_t1_ddatalo = 0x4089e003;    // mtc0 t1,c0_datalo1
constexpr std::uint32_t mtc0_t1_errctl = 0x4089d000;     // mtc0 t1,c0_errctl
constexpr std::uint32_t mfc0_t2_itaglo = 0x400ae000;     // mfc0 t2,c0_taglo
constexpr std::uint32_t mfc0_t2_idatalo = 0x400ae001;    // mfc0 t2,c0_datalo
constexpr std::uint32_t mfc0_t2_dtaglo = 0x400ae002;     // mfc0 t2,c0_taglo1
constexpr std::uint32_t mfc0_t2_ddatalo = 0x400ae003;    // mfc0 t2,c0_datalo1
constexpr std::uint32_t mfc0_t2_errctl = 0x400ad000;     // mfc0 t2,c0_errctl

constexpr unsigned t0 = 8, t1 = 9, t2 = 10;
constexpr std::uint32_t wst = 1u << 29;
constexpr std::uint32_t valid = 0x80, locked = 0x20;
constexpr std::uint32_t dmseg = 0xFF200000;

struct no_handler : debug_access_handler {
    bool claims(std::uint32_t) override { return false; }
    std::optional<std::uint32_t> load(std::uint32_t, unsigned) override { return std::nullopt; }
    bool store(std::uint32_t, unsigned, std::uint32_t) override { return false; }
};

// Config1 fields to geometry: IS/IL/IA in bits 24..16, DS/DL/DA in bits 15..7.
struct geometry_case {
    const char* what;
    std::uint32_t config1;
    cache_geometry icache;
    cache_geometry dcache;
};

TEST(cache_arrays, geometry_follows_config1) {
    const geometry_case cases[] = {
        {"24Kf", 0x9e190c8f, {64, 16, 2}, {64, 16, 2}},
        {"P5600", 0xfea3519b, {256, 32, 4}, {256, 32, 4}},
        {"M14K: none", 0x8000000a, {0, 0, 0}, {0, 0, 0}},
        // IS 7 is 32 sets; IL 6 128-byte lines; DA 7 eight ways; DL 0 no data cache.
        {"odd fields", (7u << 22) | (6u << 19) | (0u << 16) | (7u << 7), {32, 128, 1}, {0, 0, 0}},
    };
    for (const geometry_case& c : cases) {
        SCOPED_TRACE(c.what);
        for (auto [got, want] : {std::pair{instruction_cache_geometry(c.config1), c.icache},
                                 std::pair{data_cache_geometry(c.config1), c.dcache}}) {
            EXPECT_EQ(got.sets, want.sets);
            EXPECT_EQ(got.line_bytes, want.line_bytes);
            EXPECT_EQ(got.ways, want.line_bytes == 0 ? 0u : want.ways);
        }
    }
}

// A core with caches and 1 MiB of RAM, stepping debug code.
class with_caches : public ::testing::TestWithParam<cpu_profile> {
protected:
    with_caches() : cpu(GetParam()) {
        cpu.map_ram(0, 1u << 20);
        cpu.enable_cache_arrays();
    }

    void step(std::uint32_t word) {
        const debug_step s = cpu.step_debug_instruction(dmseg, word, handler);
        ASSERT_EQ(s.status, debug_step_status::done) << std::hex << word;
    }
    // CACHE at address (through t0).
    void cache(std::uint32_t word, std::uint32_t address) {
        cpu.set_gpr(t0, address);
        step(word);
    }
    void mtc0(std::uint32_t word, std::uint32_t value) {
        cpu.set_gpr(t1, value);
        step(word);
    }
    std::uint32_t mfc0(std::uint32_t word) {
        cpu.set_gpr(t2, 0xDEADDEAD);
        step(word);
        return cpu.gpr(t2);
    }
    const cache_geometry& icache() { return cpu.caches()->geometry(cache_kind::instruction); }

    unicorn_cpu cpu;
    no_handler handler;
};

std::vector<cpu_profile> profiles_with_caches() {
    std::vector<cpu_profile> out;
    for (const cpu_profile& p : cpu_profiles()) {
        if (p.has_caches)
            out.push_back(p);
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(profiles, with_caches, ::testing::ValuesIn(profiles_with_caches()),
                         [](const auto& info) {
                             return info.param.name +
                                    (info.param.byte_order == cpu_byte_order::big ? "_be" : "_le");
                         });

TEST_P(with_caches, registers_keep_what_debug_code_writes) {
    ASSERT_NE(cpu.caches(), nullptr);
    mtc0(mtc0_t1_itaglo, 0x12345680);
    mtc0(mtc0_t1_ddatalo, 0xCAFEF00D);
    mtc0(mtc0_t1_errctl, wst);
    EXPECT_EQ(mfc0(mfc0_t2_itaglo), 0x12345680u);
    EXPECT_EQ(mfc0(mfc0_t2_ddatalo), 0xCAFEF00Du);
    EXPECT_EQ(mfc0(mfc0_t2_errctl), wst);
    // The host view agrees.
    EXPECT_EQ(cpu.read_cp0(28, 3), 0xCAFEF00Du);
}

// Fetch and Lock takes the line of its address from memory, valid and locked; Index Load Tag of
// the way and index it went to shows the tag and each data word.
TEST_P(with_caches, fetch_and_lock_then_index_load_tag_shows_the_line) {
    const std::uint32_t physical = 0x5A40; // a line start for 16- and 32-byte lines
    for (std::uint32_t w = 0; w < 8; ++w)
        ASSERT_TRUE(cpu.write_word(physical + 4 * w, 0x11110000u + w));
    cache(cache_fetch_lock_i, 0x80000000u + physical + 4);
    const cache_geometry& g = icache();
    const std::uint32_t index_address = 0x80000000u + (physical % g.way_bytes()); // way 0
    for (std::uint32_t w = 0; w < g.line_bytes / 4; ++w) {
        cache(cache_load_tag_i, index_address + 4 * w);
        EXPECT_EQ(mfc0(mfc0_t2_itaglo), ((physical >> 12) << 8) | valid | locked);
        EXPECT_EQ(mfc0(mfc0_t2_idatalo), 0x11110000u + w);
    }
    // The data cache is another array: its TagLo shows nothing there.
    cache(cache_load_tag_d, index_address);
    EXPECT_EQ(mfc0(mfc0_t2_dtaglo), 0u);
    cache(cache_fetch_lock_d, 0xA0000000u + physical); // through kseg1 as well
    cache(cache_load_tag_d, index_address + 8);
    EXPECT_EQ(mfc0(mfc0_t2_dtaglo), ((physical >> 12) << 8) | valid | locked);
    EXPECT_EQ(mfc0(mfc0_t2_ddatalo), 0x11110002u);
}

// Index Store Tag writes the indexed way's tag; Index Store Data writes a data word only with
// ErrCtl.WST set.
TEST_P(with_caches, index_stores_write_the_way_and_index_of_the_address) {
    const cache_geometry& g = icache();
    const std::uint32_t way1 = 0x80000000u + g.way_bytes() + 3 * g.line_bytes; // way 1, index 3
    mtc0(mtc0_t1_itaglo, 0x00ABCD00 | valid);
    cache(cache_store_tag_i, way1);
    EXPECT_EQ(cpu.caches()->tag(cache_kind::instruction, 1, 3), 0x00ABCD00u | valid);
    EXPECT_EQ(cpu.caches()->tag(cache_kind::instruction, 0, 3), 0u);

    const cache_geometry& d = cpu.caches()->geometry(cache_kind::data);
    const std::uint32_t way0 = 0x80000000u + 5 * d.line_bytes + 4; // way 0, index 5, word 1
    mtc0(mtc0_t1_ddatalo, 0x600DDA7A);
    cache(cache_store_data_d, way0);
    EXPECT_EQ(cpu.caches()->data(cache_kind::data, 0, 5, 1), 0u);
    mtc0(mtc0_t1_errctl, wst);
    cache(cache_store_data_d, way0);
    EXPECT_EQ(cpu.caches()->data(cache_kind::data, 0, 5, 1), 0x600DDA7Au);
    cache(cache_load_tag_d, way0);
    EXPECT_EQ(mfc0(mfc0_t2_ddatalo), 0x600DDA7Au);
}

// Hit Invalidate clears the line that holds its address, and only that one.
TEST_P(with_caches, hit_invalidate_clears_the_matching_line) {
    const cache_geometry& g = icache();
    const std::uint32_t a = 0x80001000u;
    const std::uint32_t same_index = a + g.way_bytes() * g.ways * 4; // another tag, same index
    cache(cache_fetch_lock_i, a);
    cache(cache_fetch_lock_i, same_index);
    cache(cache_hit_inv_i, 0x80002000u); // matches nothing
    EXPECT_EQ(*cpu.caches()->tag(cache_kind::instruction, 0, (a / g.line_bytes) % g.sets) & valid,
              valid);
    cache(cache_hit_inv_i, a + 4);
    EXPECT_EQ(*cpu.caches()->tag(cache_kind::instruction, 0, (a / g.line_bytes) % g.sets) &
                  (valid | locked),
              0u);
    EXPECT_EQ(*cpu.caches()->tag(cache_kind::instruction, 1, (a / g.line_bytes) % g.sets) &
                  (valid | locked),
              valid | locked);
}

// Code locked in the instruction cache is what debug-mode fetches through kseg0 see, even once
// memory holds something else; kseg1 and unlocked lines go to memory. Fetches that alternate
// between two locked lines see each line's own words, and a line freed by a cache operation
// goes to memory at once.
TEST_P(with_caches, locked_code_outlives_memory) {
    const std::uint32_t physical = 0x3000;
    const std::uint32_t other = 0x5000;
    ASSERT_TRUE(cpu.write_word(physical, 0x24020001));     // li v0,1
    ASSERT_TRUE(cpu.write_word(physical + 4, 0x24020002)); // li v0,2
    ASSERT_TRUE(cpu.write_word(other, 0x24020003));        // li v0,3
    EXPECT_EQ(cpu.locked_code(0x80000000u + physical), std::nullopt);
    cache(cache_fetch_lock_i, 0x80000000u + physical);
    cache(cache_fetch_lock_i, 0x80000000u + other);
    for (std::uint32_t a : {physical, physical + 4, other})
        ASSERT_TRUE(cpu.write_word(a, 0));
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(cpu.locked_code(0x80000000u + physical), 0x24020001u);
        EXPECT_EQ(cpu.locked_code(0x80000000u + physical + 4), 0x24020002u);
        EXPECT_EQ(cpu.locked_code(0x80000000u + other), 0x24020003u);
    }
    EXPECT_EQ(cpu.locked_code(0xA0000000u + physical), std::nullopt);
    EXPECT_EQ(cpu.locked_code(0x80000000u + physical), 0x24020001u);
    cache(cache_hit_inv_i, 0x80000000u + physical);
    EXPECT_EQ(cpu.locked_code(0x80000000u + physical), std::nullopt);
    EXPECT_EQ(cpu.locked_code(0x80000000u + physical + 4), std::nullopt);
    EXPECT_EQ(cpu.locked_code(0x80000000u + other), 0x24020003u);
}

// The debug unit fetches debug code through kseg0 from a locked line: a debugger that locked
// its code there and gave memory its own words back still runs its code.
TEST_P(with_caches, debug_mode_runs_code_locked_in_the_cache) {
    cpu.map_ram(0x1FC00000, 0x1000);
    constexpr std::uint32_t code = 0x4000;               // physical
    constexpr std::uint32_t li_v0_7 = 0x24020007;        // li v0,7
    constexpr std::uint32_t branch_to_self = 0x1000ffff; // b .
    // The debug vector 0xBFC00480: lui t9,0x8000; ori t9,t9,0x4000; jr t9; nop.
    const std::uint32_t vector[] = {0x3c198000, 0x37394000, 0x03200008, 0};
    for (std::uint32_t i = 0; i < 4; ++i)
        ASSERT_TRUE(cpu.write_word(0x1FC00480 + 4 * i, vector[i]));
    ASSERT_TRUE(cpu.write_word(code, li_v0_7));
    ASSERT_TRUE(cpu.write_word(code + 4, branch_to_self));
    ASSERT_TRUE(cpu.write_word(code + 8, 0));
    cache(cache_fetch_lock_i, 0x80000000u + code);
    for (std::uint32_t a = code; a < code + 12; a += 4)
        ASSERT_TRUE(cpu.write_word(a, 0x24020001)); // li v0,1 in memory now
    cpu.set_gpr(2, 0);
    unicorn_board_cpu on_board(cpu);
    debug_unit unit(on_board);
    unit.enter_debug_mode(debug_unit::entry_cause::debug_interrupt, 0xFFFFFFFF80000000u);
    EXPECT_TRUE(unit.in_debug_mode());
    EXPECT_EQ(cpu.gpr(2), 7u);
    EXPECT_EQ(unit.debug_pc() & ~std::uint64_t{0xF}, 0xFFFFFFFF80000000u + code);
}

// CACHE of a mapped address or a missing cache does not disturb the arrays or fault.
TEST_P(with_caches, operations_outside_the_arrays_change_nothing) {
    cache(0xbd1f0000, 0x80001000u); // cache 0x1f: Fetch and Lock of the secondary cache
    cache(0xbd1e0000, 0x80001000u); // tertiary
    for (std::uint32_t way = 0; way < icache().ways; ++way)
        EXPECT_EQ(cpu.caches()->tag(cache_kind::instruction, way,
                                    (0x1000 / icache().line_bytes) % icache().sets),
                  0u);
}

// A 64-bit core's arrays: doublewords through DataHi/DataLo, physical addresses its own
// translation resolved, nothing cached above 4 GiB.
TEST(cache_arrays, doubleword_arrays_take_resolved_physical_addresses) {
    constexpr std::uint32_t i6400_config1 = 0xFEAB5582; // 256 sets x 64 bytes x 4 ways
    for (const bool big : {true, false}) {
        SCOPED_TRACE(big ? "big" : "little");
        cache_arrays arrays(
            i6400_config1, big, true, [](std::uint32_t physical, void* data, std::size_t size) {
                auto* bytes = static_cast<std::uint8_t*>(data);
                for (std::size_t i = 0; i < size; ++i)
                    bytes[i] = static_cast<std::uint8_t>(physical + i); // byte = address
                return true;
            });
        // Fill I of physical 0x4000 (set 0), then Index Load Tag of way 0 at offset 8.
        ASSERT_TRUE(arrays.operate(0x14, 0x1234, std::uint64_t{0x4000}));
        ASSERT_TRUE(arrays.operate(0x04, 0x8, std::nullopt));
        EXPECT_EQ(arrays.read_cp0(28, 0), ((0x4000u >> 12) << 8) | valid);
        // Bytes 0x08..0x0F: the more significant half in DataHi in either byte order.
        EXPECT_EQ(arrays.read_cp0(29, 1), big ? 0x08090A0Bu : 0x0F0E0D0Cu);
        EXPECT_EQ(arrays.read_cp0(28, 1), big ? 0x0C0D0E0Fu : 0x0B0A0908u);
        // A Hit needs its physical address; none above 4 GiB is cached.
        EXPECT_FALSE(arrays.operate(0x10, 0x4000, std::nullopt));
        EXPECT_TRUE(arrays.operate(0x10, 0x4000, std::uint64_t{0x100004000}));
        EXPECT_TRUE(arrays.operate(0x1C, 0x0, std::uint64_t{0x100008000}));
        EXPECT_EQ(arrays.tag(cache_kind::instruction, 0, 0), ((0x4000u >> 12) << 8) | valid);
        EXPECT_EQ(arrays.tag(cache_kind::instruction, 1, 0), 0u);
        EXPECT_TRUE(arrays.operate(0x10, 0x4000, std::uint64_t{0x4000}));
        EXPECT_EQ(arrays.tag(cache_kind::instruction, 0, 0), (0x4000u >> 12) << 8);
        // TagHi kept; a 32-bit core's arrays have no Hi registers.
        EXPECT_TRUE(arrays.write_cp0(29, 2, 0x5A));
        EXPECT_EQ(arrays.read_cp0(29, 2), 0x5Au);
    }
    cache_arrays narrow(0xFEAB5582, true, false,
                        [](std::uint32_t, void*, std::size_t) { return false; });
    EXPECT_FALSE(narrow.read_cp0(29, 1).has_value());
    EXPECT_FALSE(narrow.write_cp0(29, 0, 1));
}

TEST(cache_arrays, only_cores_with_caches_have_them_when_asked) {
    unicorn_cpu m14k(find_cpu_profile("M14K", cpu_byte_order::big));
    m14k.enable_cache_arrays();
    EXPECT_EQ(m14k.caches(), nullptr);
    EXPECT_EQ(m14k.locked_code(0x80001000u), std::nullopt);
    unicorn_cpu k24(find_cpu_profile("24Kf", cpu_byte_order::big));
    EXPECT_EQ(k24.caches(), nullptr);
    k24.enable_cache_arrays();
    EXPECT_NE(k24.caches(), nullptr);
}

// A board core has the arrays of its profile's caches unless its description turns them off.
TEST(cache_arrays, board_cores_have_them_unless_turned_off) {
    const struct {
        const char* description;
        std::uint32_t icache_line; // 0: no arrays
    } cases[] = {
        {"mips32,halted", 16},
        {"mips32,halted,caches", 16},
        {"mips32,halted,nocaches", 0},
        {"mips32,halted,profile=P5600,endian=little", 32},
        {"mips32,halted,profile=M14K", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        mips_core core(parse_mips32_description(c.description));
        core.with_core([&](unicorn_cpu& cpu, debug_unit&) {
            ASSERT_EQ(cpu.caches() != nullptr, c.icache_line != 0);
            if (cpu.caches() != nullptr) {
                EXPECT_EQ(cpu.caches()->geometry(cache_kind::instruction).line_bytes,
                          c.icache_line);
            }
        });
    }
}

} // namespace
} // namespace xq_testing
