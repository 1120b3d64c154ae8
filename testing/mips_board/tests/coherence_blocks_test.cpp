/*
 * Checks a cluster's register blocks by what simulated cores get back from loads and stores, in
 * both byte orders. A fixture joins two cores, one memory and one set of blocks; its run method
 * assembles a snippet, starts a core on it and returns why it stopped, after which the tests read
 * $2 and $3 and ask the blocks for their settings. Register state lasts from run to run, so the
 * order of runs within a test matters. The last test uses no cores: it calls a view of the blocks
 * directly and records what reaches a callback.
 */
#include "testing/mips_board/coherence_blocks.h"

#include "testing/mips_board/dbu_ring_bus.h"
#include "testing/mips_board/tests/mips64r6_assembler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Two cores of a cluster (core 0 VP 0 and core 1 VP 1 of two cores with two VPs each) run real
// instructions against the blocks through ckseg1; the GCR sits where CMGCRBase says.

namespace xq_testing {
namespace {

using mips64::cpu;
using mips64::physical_memory;
using mips64::run_result;
using mips64::stop;

constexpr std::uint64_t code = 0x10000;
// Added to a physical address below 0x20000000 this gives its unmapped, uncached alias: 0x1BDC0000
// becomes 0xFFFFFFFFBBDC0000. A block placed higher could not be reached this way.
constexpr std::uint64_t ckseg1 = 0xFFFFFFFFA0000000ull;
constexpr std::uint64_t gcr = coherence_blocks::gcr_default_base;
constexpr std::uint64_t gic = 0x1BDC0000;
constexpr std::uint64_t cpc = 0x1BDE0000;

struct cluster {
    explicit cluster(bool big_endian)
        : memory(std::make_shared<physical_memory>(big_endian)), blocks(2, 2) {
        memory->map_ram(0, 0x100000);
        mips64::core_features features;
        features.coherence_manager = true;
        for (int i = 0; i < 2; ++i)
            cores.push_back(
                std::make_unique<cpu>(mips64::i6400_profile(big_endian, features), memory));
        blocks.attach(*cores[0], 0, 0);
        blocks.attach(*cores[1], 1, 1);
        // An exception must end the run and be reported as its reason, because the cases that
        // expect a bus error look for exactly that.
        for (auto& c : cores)
            c->stop_on_exception = true;
    }

    // Runs source on core `which` from code + slot; $4 holds the GCR, $5 the GIC, $8 the GIC's
    // VP-local section and $6 the CPC address through ckseg1.
    run_result run(unsigned which, std::uint64_t slot, const std::string& source) {
        // The appended sdbbp is the normal end of a snippet, so any other stop reason means it did
        // not finish.
        const std::vector<std::uint8_t> bytes =
            mips64::assemble(source + "\nsdbbp", memory->big_endian(), code + slot);
        // EXPECT and not ASSERT, since ASSERT returns without a value and this method returns a
        // result.
        EXPECT_TRUE(memory->write(code + slot, bytes.data(), bytes.size()));
        cpu& c = *cores[which];
        // Read from the blocks on each run, so after a snippet has moved the GCR the next run
        // finds it at its new address.
        c.set_gpr(4, ckseg1 + blocks.gcr_base());
        c.set_gpr(5, ckseg1 + gic);
        c.set_gpr(6, ckseg1 + cpc);
        c.set_gpr(8, ckseg1 + gic + 0x8000);
        c.set_pc(ckseg1 + code + slot);
        return c.run(64);
    }

    // Members are destroyed in reverse order, so the cores go before the blocks they are attached
    // to.
    std::shared_ptr<physical_memory> memory;
    coherence_blocks blocks;
    std::vector<std::unique_ptr<cpu>> cores;
};

// Sign-extends a word as lw and mfc0 do into a 64-bit register: 0xAC003080 becomes
// 0xFFFFFFFFAC003080, while a value with bit 31 clear is unchanged.
constexpr std::uint64_t sx(std::uint32_t v) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(v)));
}

struct block_case {
    const char* name;
    unsigned core;
    const char* code;
    // Expected $2, $3; or the exception the code raises.
    std::uint64_t v2 = 0;
    std::uint64_t v3 = 0;
    // Negative means that the snippet must reach its sdbbp; otherwise v2 and v3 are not looked at.
    int exception = -1;
};

class coherence_blocks_test : public ::testing::TestWithParam<bool> {};

// The VP numbers leave room for four VPs per core: core 1 VP 1 is 4 * 1 + 1 = 5, and number 2
// would be core 0 VP 2, which does not exist here, hence the bus error. The core-other registers
// take the core number from bit 16 up, so lui $7,1 selects core 1. Offsets from $8 that start at
// 0x4000 reach the selected other VP: 0x7080 is its 0x3080.
TEST_P(coherence_blocks_test, cores_reach_gcr_cpc_and_gic_registers) {
    cluster cl(GetParam());
    // Cases run in order on one cluster: later ones see what earlier ones wrote.
    const std::vector<block_case> cases = {
        {"cmgcrbase_names_the_gcr", 0, "mfc0 $2,$15,3; mfc0 $3,$16,3", sx(gcr >> 4),
         sx(0x8C003080u | 1u << 29)},
        {"gcr_base_low_word_and_doubleword", 1, "lw $2,8($4); ld $3,8($4)", sx(gcr), gcr},
        {"config_and_own_core_id", 1, "ld $2,0($4); lw $3,0x2028($4)", 1, 1},
        {"vps_per_core", 0, "lw $2,0x2010($4); lw $3,0x2028($4)", 1, 0},
        {"core_other_section", 0,
         "lui $7,1; sw $7,0x2018($4); lw $2,0x4028($4); "
         "lw $3,0x4010($4)",
         1, 1},
        {"other_core_beyond_the_cluster", 0, "lui $7,2; sw $7,0x2018($4); lw $2,0x4028($4)", 0, 0,
         mips64::exc::bus_error_data},
        {"gic_absent_until_enabled", 0, "lw $2,0($5)", 0, 0, mips64::exc::bus_error_data},
        {"gic_and_cpc_status", 0, "lw $2,0xD0($4); lw $3,0xF0($4)", 1, 1},
        {"enable_gic_and_cpc", 0,
         "lui $7,0x1BDC; ori $7,$7,1; sd $7,0x80($4); "
         "lui $7,0x1BDE; ori $7,$7,1; sd $7,0x88($4); "
         "ld $2,0x80($4); ld $3,0x88($4)",
         0x1BDC0001, 0x1BDE0001},
        {"gic_vp_ident", 1, "lw $2,0x88($8); lw $3,0x88($8)", 5, 5},
        {"gic_revision_and_kept_shared_register", 0,
         "lw $2,0x20($5); li $7,0x42; sd $7,0x6090($5); ld $3,0x6090($5)", rrb_gic_revision, 0x42},
        {"break_group_and_dint_part_of_own_vp", 1,
         "li $7,0x21; sw $7,0x3080($8); li $7,3; sw $7,0x3000($8); lw $2,0x3080($8); "
         "lw $3,0x3000($8)",
         0x21, 1},
        {"break_group_of_another_vp", 0,
         "li $7,5; sw $7,0x80($8); lw $2,0x7080($8); lw $3,0x4088($8)", 0x21, 5},
        {"other_vp_beyond_the_cluster", 0, "li $7,2; sw $7,0x80($8); lw $2,0x4080($8)", 0, 0,
         mips64::exc::bus_error_data},
        {"vp_local_words_only", 0, "ld $2,0x88($8)", 0, 0, mips64::exc::bus_error_data},
        {"cpc_core_local_register_per_core", 1,
         "li $7,0x77; sd $7,0x2040($6); ld $2,0x2040($6); ld $3,0x40($6)", 0x77, 0},
        {"cpc_core_other_section", 0,
         "lui $7,1; sw $7,0x2010($6); ld $2,0x4040($6); ld $3,0x2040($6)", 0x77, 0},
    };
    std::uint64_t slot = 0;
    for (const block_case& c : cases) {
        SCOPED_TRACE(c.name);
        const run_result r = cl.run(c.core, slot, c.code);
        // Advanced before the exception branch can continue the loop, so no two cases share code
        // addresses. A snippet with its sdbbp must fit in 0x100 bytes, or 64 instructions.
        slot += 0x100;
        if (c.exception >= 0) {
            EXPECT_EQ(r.reason, stop::exception);
            EXPECT_EQ(r.exception_code, c.exception);
            continue;
        }
        // Stops the whole test, as later cases build on registers that this one may have left
        // unset.
        ASSERT_EQ(r.reason, stop::sdbbp) << "exception " << r.exception_code;
        EXPECT_EQ(cl.cores[c.core]->gpr(2), c.v2);
        EXPECT_EQ(cl.cores[c.core]->gpr(3), c.v3);
    }
    // The stores went through the VP-local section, so they must have landed on the VP that ran
    // them and left core 0 VP 0 alone.
    EXPECT_EQ(cl.blocks.break_group(1, 1), 0x21u);
    EXPECT_EQ(cl.blocks.dint_part(1, 1), 1u);
    EXPECT_EQ(cl.blocks.break_group(0, 0), 0u);
}

TEST_P(coherence_blocks_test, gcr_base_moves_the_block_and_every_cmgcrbase) {
    cluster cl(GetParam());
    constexpr std::uint64_t moved = 0x1FB00000;
    run_result r = cl.run(0, 0, "lui $7,0x1FB0; sd $7,8($4); lw $2,8($4)");
    ASSERT_EQ(r.reason, stop::exception); // the block left the address $4 holds
    EXPECT_EQ(r.exception_code, mips64::exc::bus_error_data);
    EXPECT_EQ(cl.blocks.gcr_base(), moved);
    // Core 1 did not make the move, yet its CMGCRBase must follow: 0x1FB00000 >> 4 is 0x01FB0000.
    r = cl.run(1, 0x100, "mfc0 $2,$15,3; lw $3,8($4)");
    ASSERT_EQ(r.reason, stop::sdbbp);
    EXPECT_EQ(cl.cores[1]->gpr(2), moved >> 4);
    EXPECT_EQ(cl.cores[1]->gpr(3), moved);
    EXPECT_EQ(cl.cores[0]->cp0().read(15, 3), moved >> 4);
}

TEST(coherence_blocks, shared_registers_go_to_the_given_model) {
    struct access {
        unsigned destination, core, vp;
        std::uint32_t offset;
        bool wide, write;
        std::uint64_t value;
    };
    // Declared before the blocks because their callback holds a reference to it.
    std::vector<access> seen;
    coherence_blocks blocks(1, 1,
                            [&](unsigned d, unsigned c, unsigned v, std::uint32_t o, bool w,
                                bool wr, std::uint64_t& value) {
                                // Logged before a read fills in value, so the entry of a read
                                // holds what was passed in, not 0x1234.
                                seen.push_back({d, c, v, o, w, wr, value});
                                if (!wr)
                                    value = 0x1234;
                                // False refuses the access, which the view reports as an empty
                                // load.
                                return o != 0x30;
                            });
    mips64::local_devices& view = blocks.view(0, 0);
    EXPECT_EQ(view.load(gcr + 0x2010, 4), 0x1234u);
    EXPECT_TRUE(view.store(gcr + 0x2008, 8, 0xAB));
    EXPECT_EQ(view.load(gcr + 0x30, 8), std::nullopt); // the model's bus error
    EXPECT_EQ(view.load(gcr + 0x08, 4), gcr);          // the blocks' own register
    // Entry 0 is the first load, 1 and 2 are the store's read and write, and 3 is the refused
    // load; the load at 0x08 never reaches the callback.
    ASSERT_EQ(seen.size(), 4u);                        // the store read, then wrote
    EXPECT_EQ(seen[0].destination, rrb_destination::gcr);
    EXPECT_EQ(seen[0].offset, 0x2010u);
    EXPECT_FALSE(seen[0].wide);
    EXPECT_TRUE(seen[2].write);
    EXPECT_EQ(seen[2].value, 0xABu);
    EXPECT_THROW(coherence_blocks(1, 5), std::invalid_argument);
    EXPECT_THROW(blocks.view(0, 1), std::out_of_range);
}

INSTANTIATE_TEST_SUITE_P(byte_orders, coherence_blocks_test, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "big_endian" : "little_endian";
                         });

} // namespace
} // namespace xq_testing
