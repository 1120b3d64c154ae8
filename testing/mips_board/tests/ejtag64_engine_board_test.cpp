// The 64-bit EJTAG engine against the board's MIPS64 release 6 core, in process and over the
// socket TAP, in both byte orders: debug-mode entry at 0xFF200210 and the byte order read from
// the core, 64-bit registers, memory in every unmapped segment, block transfers, the cache loops
// over 64-bit addresses, cache lines by index against the core's cache arrays, an exception
// taken in debug mode, and the way out.

#include "testing/mips_board/tests/ejtag64_board_harness.h"

#include "foundation/base/exceptions.h"
#include "targets/mips_register_naming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using ejtag64_board::harness;
using ejtag64_board::link;
using xq_testing::cpu_byte_order;

constexpr std::uint32_t code_start = 0xFF200210u;
constexpr std::uint32_t debug_vector = 0xFF200200u;
constexpr std::uint64_t status_kx = 1u << 7;

struct board_case {
    cpu_byte_order order;
    link how;
};

const board_case board_cases[] = {
    {cpu_byte_order::big, link::in_process},
    {cpu_byte_order::little, link::in_process},
    {cpu_byte_order::big, link::socket},
    {cpu_byte_order::little, link::socket},
};

std::string case_name(const ::testing::TestParamInfo<board_case>& info) {
    return std::string(info.param.order == cpu_byte_order::big ? "big" : "little") +
           (info.param.how == link::socket ? "_socket" : "_in_process");
}

class ejtag64_engine_board : public ::testing::TestWithParam<board_case> {
protected:
    void SetUp() override {
        if (ejtag64_board::programs_dir().empty()) {
            GTEST_FAIL() << "the MIPS64 board programs are not built here";
        }
        board_ = std::make_unique<harness>(ejtag64_board::board_config(GetParam().order),
                                           GetParam().how);
    }

    bool big() const { return GetParam().order == cpu_byte_order::big; }
    // Status.KX: the kernel reaches the 64-bit segments (xkphys, xkseg) only with it set.
    void enable_64_bit_segments() {
        const std::uint32_t status = targets::mips::cp0_index(12, 0);
        const std::uint64_t value = engine().read_register(0, status).to_uint64();
        engine().write_register(0, status, integer_variant(value | status_kx));
    }
    harness& board() { return *board_; }
    ejtag_mips64& engine() { return board_->engine(); }

    // A category error's code and text from running f.
    template <typename F>
    static std::pair<int, std::string> failure_of(F&& f) {
        try {
            f();
        } catch (const exceptions::base_exception& error) {
            return {error.code(), error.what()};
        }
        return {0, ""};
    }

private:
    std::unique_ptr<harness> board_;
};

TEST_P(ejtag64_engine_board, enters_debug_mode_parked_at_the_64_bit_start) {
    const std::uint64_t pc = board().cpu_pc();
    EXPECT_FALSE(engine().is_big_endian()) << "unknown until the core is asked";
    ASSERT_TRUE(board().halt());
    EXPECT_TRUE(board().in_debug_mode());
    EXPECT_EQ(static_cast<std::uint32_t>(board().regs().read_address_64(0)), code_start);
    EXPECT_EQ(engine().is_big_endian(), big()) << "from the core's DCR";
    EXPECT_FALSE(engine().is_running(0));
    // The save area holds doublewords: DEPC sign-extended, Debug with DM.
    EXPECT_EQ(engine().get_debug_context().saved(2), pc);
    EXPECT_NE(engine().get_debug_context().saved(4) & (1u << 30), 0u);
    EXPECT_EQ(engine().read_register(0, targets::mips::cp0_index(24, 0)).to_uint64(), pc);
}

TEST_P(ejtag64_engine_board, moves_64_bit_registers) {
    struct reg_case {
        unsigned index;
        std::uint64_t before;
        std::uint64_t written;
    };
    // $8 and $9 live in the save area while the core is halted; the others in the core.
    const reg_case cases[] = {
        {2, 0x123456789ABCDEF0ull, 0x0FEDCBA987654321ull},
        {8, 0xFFFFFFFF80001234ull, 0x8000000000000001ull},
        {9, 0x00000000FFFFFFFFull, 0xFFFFFFFFFFFFFFFFull},
        {31, 0x9000000000001000ull, 0x0000000100000000ull},
    };
    for (const reg_case& c : cases) {
        board().set_gpr(c.index, c.before);
    }
    ASSERT_TRUE(board().halt());
    for (const reg_case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(engine().read_register(0, c.index).to_uint64(), c.before);
        engine().write_register(0, c.index, integer_variant(c.written));
        EXPECT_EQ(engine().read_register(0, c.index).to_uint64(), c.written);
    }
    engine().do_on_resume(0);
    ASSERT_TRUE(engine().exit_debug(0, true));
    for (const reg_case& c : cases) {
        EXPECT_EQ(board().gpr(c.index), c.written) << c.index;
    }
}

// A core whose processor accesses show late: each acknowledgement's own read of CONTROL finds
// the next access not there yet and the engine polls for it; registers and memory move as on a
// prompt core, and the way out still ends once the core has left debug mode.
TEST_P(ejtag64_engine_board, sequences_of_a_late_core_move_values_like_those_of_a_prompt_one) {
    const struct {
        unsigned delay;
        unsigned spike;
    } cases[] = {{0, 0}, {1, 0}, {3, 0}, {0, 7}, {2, 5}};
    const std::uint64_t value = 0x8877665544332211ull;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.delay) + " late, every " + std::to_string(c.spike));
        xq_testing::mips64_core_config config = ejtag64_board::board_config(GetParam().order);
        config.tap.pracc_delay = c.delay;
        config.tap.pracc_spike = c.spike;
        harness late(config, GetParam().how);
        late.set_gpr(5, value);
        const std::uint64_t pc = late.cpu_pc();
        ASSERT_TRUE(late.halt());
        EXPECT_EQ(late.engine().read_register(0, 5).to_uint64(), value);
        late.engine().write_register(0, 6, integer_variant(~value));
        EXPECT_EQ(late.engine().read_register(0, 6).to_uint64(), ~value);
        late.engine().write64(0, 0xFFFFFFFF80050000ull, value);
        EXPECT_EQ(late.engine().read64(0, 0xFFFFFFFF80050000ull), value);
        EXPECT_EQ(late.engine().read32(0, 0x80050004u),
                  static_cast<std::uint32_t>(big() ? value : value >> 32));
        late.engine().do_on_resume(0);
        ASSERT_TRUE(late.engine().exit_debug(0, true));
        EXPECT_FALSE(late.in_debug_mode());
        EXPECT_EQ(late.cpu_pc(), pc);
        EXPECT_EQ(late.gpr(6), ~value);
        EXPECT_EQ(late.physical(0x50000u, 8), value);
    }
}

// The register layer's one-wait access: a look finds the parked fetch, and each access served
// (DATA moved, completed, the next access looked at) costs one wait on the socket link. Where the
// core's next access shows late, the look after a completion finds PrAcc clear and looks go on
// until it shows; a store's value is read before its completion.
TEST_P(ejtag64_engine_board, accesses_are_served_in_one_wait_each) {
    constexpr std::uint64_t stored = 0x0123456789ABCDEFull;
    const struct {
        unsigned delay;
        // Looks after a completion before the next access shows.
        unsigned late_looks;
    } cases[] = {{0, 0}, {2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.delay) + " late");
        auto config = ejtag64_board::board_config(GetParam().order);
        config.tap.pracc_delay = c.delay;
        harness late(config, GetParam().how);
        late.set_gpr(5, stored);
        ASSERT_TRUE(late.halt());
        ejtag_regs& regs = late.regs();
        ASSERT_TRUE(regs.serves_accesses_in_one_wait());
        const auto pending = [](const ejtag_access_look& look) {
            return (look.control & ejtag_control_bits::pracc) != 0;
        };
        // Looks until an access shows; how many looks found none.
        const auto next_access = [&](ejtag_access_look look, unsigned& empty_looks) {
            empty_looks = 0;
            while (!pending(look) && empty_looks < 10) {
                ++empty_looks;
                EXPECT_TRUE(regs.look_at_access_64(0, look));
            }
            return look;
        };
        ejtag_access_look look;
        ASSERT_TRUE(regs.look_at_access_64(0, look));
        ASSERT_TRUE(pending(look));
        EXPECT_EQ(look.address, 0xFFFFFFFF00000000ull | code_start);
        EXPECT_NE(look.control & ejtag_control_bits::dm, 0u);
        EXPECT_EQ(look.control & ejtag_control_bits::prnw, 0u);

        // LUI $1, 0xFF28 and SD $5, 0($1): a store into the debug segment's data region.
        auto code = engine().new_instruction_buffer();
        code->lui(1, 0xFF28);
        code->sd(5, 0, 1);
        const std::vector<std::uint32_t> words = code->words();
        for (std::size_t i = 0; i < words.size(); ++i) {
            const std::uint64_t fetched = (std::uint64_t{words[i]} << 32) | words[i];
            const std::uint64_t before = late.round_trips();
            ASSERT_TRUE(regs.serve_access_64(0, &fetched, nullptr,
                                             look.control & ~ejtag_control_bits::pracc, look));
            if (GetParam().how == link::socket) {
                EXPECT_EQ(late.round_trips() - before, 1u);
            }
            unsigned empty_looks = 0;
            look = next_access(look, empty_looks);
            EXPECT_EQ(empty_looks, c.late_looks);
            if (i + 1 < words.size()) {
                EXPECT_EQ(static_cast<std::uint32_t>(look.address), code_start + 4 * (i + 1));
            }
        }
        // The store shows with its doubleword address (its low bits give the size).
        ASSERT_TRUE(pending(look));
        EXPECT_NE(look.control & ejtag_control_bits::prnw, 0u);
        EXPECT_EQ(static_cast<std::uint32_t>(look.address) & ~7u, 0xFF280000u);
        std::uint64_t data = 0;
        ASSERT_TRUE(regs.serve_access_64(0, nullptr, &data,
                                         look.control & ~ejtag_control_bits::pracc, look));
        EXPECT_EQ(data, stored);
        unsigned empty_looks = 0;
        look = next_access(look, empty_looks);
        // The store completed: the core fetches on.
        ASSERT_TRUE(pending(look));
        EXPECT_EQ(look.control & ejtag_control_bits::prnw, 0u);
        EXPECT_EQ(static_cast<std::uint32_t>(look.address), code_start + 8);
    }
}

// A sequence that ran to its end leaves the core on the fetch of the start: the next setup needs
// no look, and the next sequence starts without one, checking the fetch in its queued scans. Any
// write of the EJTAG registers since makes both look again.
TEST_P(ejtag64_engine_board, a_core_left_at_the_start_is_looked_at_again_only_after_a_write) {
    const struct { unsigned delay; } cases[] = {{0}, {2}};
    // Status is read through code of its own; $6 and DEPC come from what the halt saved.
    const std::uint32_t status = targets::mips::cp0_index(12, 0);
    const std::uint32_t depc = targets::mips::cp0_index(24, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.delay) + " late");
        auto config = ejtag64_board::board_config(GetParam().order);
        config.tap.pracc_delay = c.delay;
        harness late(config, GetParam().how);
        late.set_gpr(6, 0x1122334455667788ull);
        ASSERT_TRUE(late.halt());
        ejtag_mips64& engine = late.engine();
        const std::uint64_t pc = engine.read_register(0, depc).to_uint64();
        const std::uint64_t status_value = engine.read_register(0, status).to_uint64();
        const std::uint64_t before = late.round_trips();
        EXPECT_TRUE(engine.setup_debug_start(0));
        if (GetParam().how == link::socket) {
            EXPECT_EQ(late.round_trips(), before) << "the core was left at the start";
        }
        EXPECT_EQ(engine.read_register(0, status).to_uint64(), status_value);
        // A DATA write forgets where the core was left: the setup looks again.
        engine.write_data_64(0, 0, 0);
        const std::uint64_t written = late.round_trips();
        EXPECT_TRUE(engine.setup_debug_start(0));
        if (GetParam().how == link::socket) {
            EXPECT_GT(late.round_trips(), written);
        }
        EXPECT_EQ(static_cast<std::uint32_t>(late.regs().read_address_64(0)), code_start);
        EXPECT_EQ(engine.read_register(0, status).to_uint64(), status_value);
        EXPECT_EQ(engine.read_register(0, 6).to_uint64(), 0x1122334455667788ull);
        EXPECT_EQ(engine.read_register(0, depc).to_uint64(), pc);
    }
}

// The waits of a halt of a running core (its byte order known from an earlier halt), of a
// sequence closed by a branch and of the way out: the break request goes with the look after it,
// the save code starts from the look that found the core at the start, a closing branch goes with
// its delay slot, each load of the restore code with its fetch, and the exit block's words before
// the DERET as one queue. A late core saves and restores the same values in more waits.
TEST_P(ejtag64_engine_board, a_halt_a_closing_branch_and_the_way_out_take_their_waits) {
    // Round trips over the socket link of a prompt core: the halt (a look, the request, the walk
    // from the vector, the save code's first two words, its two queued runs, the closing branch),
    // then two SYNCs queued and b with its NOP; the way out (Debug read by a queued run and its
    // closing branch; a look, the two loads of $8 and $9 with their fetches, DESAVE's move and
    // SYNC, the closing branch; the exit block's queued run and the DERET, whose look shows the
    // core gone).
    constexpr std::uint64_t halt_waits = 7;
    constexpr std::uint64_t sequence_waits = 2;
    constexpr std::uint64_t resume_waits = 9;
    // Prompt; late; sometimes much later; every third access arriving between a scan's capture
    // and its update; every access arriving so, which completes a queued pair's second fetch
    // unseen (the engine must learn it from where the core went next).
    const struct {
        unsigned delay;
        unsigned spike;
        unsigned between;
    } cases[] = {{0, 0, 0}, {2, 0, 0}, {1, 5, 0}, {0, 0, 3}, {0, 0, 1}};
    const std::uint32_t debug = targets::mips::cp0_index(23, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.delay) + " late, every " + std::to_string(c.spike) +
                     " later, every " + std::to_string(c.between) + " between");
        auto config = ejtag64_board::board_config(GetParam().order);
        config.tap.pracc_delay = c.delay;
        config.tap.pracc_spike = c.spike;
        config.tap.pracc_between = c.between;
        harness late(config, GetParam().how);
        ejtag_mips64& engine = late.engine();
        ASSERT_TRUE(late.halt());
        engine.do_on_resume(0);
        ASSERT_TRUE(engine.exit_debug(0, true));
        late.set_gpr(7, 0x7766554433221100ull);
        // $8 and $9 come back from the save area.
        const std::uint64_t saved8 = 0x8888000011112222ull;
        const std::uint64_t saved9 = 0x9999000033334444ull;
        late.set_gpr(8, saved8);
        late.set_gpr(9, saved9);
        const std::uint64_t pc = late.cpu_pc();
        const std::uint64_t before_halt = late.round_trips();
        ASSERT_TRUE(late.halt());
        const std::uint64_t halt_trips = late.round_trips() - before_halt;
        EXPECT_EQ(engine.read_register(0, 7).to_uint64(), 0x7766554433221100ull);
        EXPECT_EQ(engine.get_debug_context().saved(2), pc);
        const std::uint64_t saved_debug = engine.read_register(0, debug).to_uint64();
        EXPECT_NE(saved_debug & (1u << 30), 0u) << "DM";

        auto code = engine.new_instruction_buffer();
        code->sync();
        code->sync();
        code->beq(0, 0, -(code->position() + 1));
        code->nop();
        const std::uint64_t before_sequence = late.round_trips();
        engine.run_sequence(0, *code);
        const std::uint64_t sequence_trips = late.round_trips() - before_sequence;
        EXPECT_EQ(static_cast<std::uint32_t>(late.regs().read_address_64(0)), code_start);
        EXPECT_EQ(engine.read_register(0, 7).to_uint64(), 0x7766554433221100ull);
        late.set_gpr(8, 0);
        late.set_gpr(9, 0);
        const std::uint64_t before_resume = late.round_trips();
        engine.do_on_resume(0);
        ASSERT_TRUE(engine.exit_debug(0, true));
        const std::uint64_t resume_trips = late.round_trips() - before_resume;
        EXPECT_FALSE(late.in_debug_mode());
        EXPECT_EQ(late.gpr(7), 0x7766554433221100ull);
        EXPECT_EQ(late.gpr(8), saved8);
        EXPECT_EQ(late.gpr(9), saved9);
        if (GetParam().how == link::socket && c.delay == 0 && c.between == 0) {
            EXPECT_EQ(halt_trips, halt_waits);
            EXPECT_EQ(sequence_trips, sequence_waits);
            EXPECT_EQ(resume_trips, resume_waits);
        }
    }
}

TEST_P(ejtag64_engine_board, reads_and_writes_every_unmapped_segment) {
    struct segment_case {
        const char* name;
        std::uint64_t address;
        std::uint64_t physical;
    };
    const segment_case cases[] = {
        {"ckseg0", 0xFFFFFFFF80012000ull, 0x12000},
        {"ckseg1", 0xFFFFFFFFA0012008ull, 0x12008},
        {"xkphys uncached", 0x9000000000012010ull, 0x12010},
        {"xkphys cacheable", 0x9800000000012018ull, 0x12018},
    };
    ASSERT_TRUE(board().halt());
    enable_64_bit_segments();
    std::uint64_t value = 0x0102030405060708ull;
    for (const segment_case& c : cases) {
        SCOPED_TRACE(c.name);
        engine().write64(0, c.address, value);
        EXPECT_EQ(board().physical(c.physical, 8), value);
        ASSERT_TRUE(board().set_physical(c.physical, 8, ~value));
        EXPECT_EQ(engine().read64(0, c.address), ~value);
        value = value * 3 + 0x1111;
    }
    // 32-bit addresses are sign-extended by the core.
    engine().write32(0, 0xA0012020u, 0xCAFEF00Du, false);
    EXPECT_EQ(board().physical(0x12020, 4), 0xCAFEF00Du);
    ASSERT_TRUE(board().set_physical(0x12024, 4, 0x87654321u));
    EXPECT_EQ(engine().read32(0, 0x80012024u), 0x87654321u);
    EXPECT_EQ(static_cast<std::uint32_t>(board().regs().read_address_64(0)), code_start);
}

TEST_P(ejtag64_engine_board, block_transfers_reach_every_word) {
    struct block_case {
        const char* name;
        address_record address;
        std::uint64_t physical;
        std::uint32_t count;
    };
    const block_case cases[] = {
        {"xkphys, 64-bit addressing",
         {0x9000000000020000ull, ejtag_addressing::size_64},
         0x20000,
         300},
        {"kseg1, 32-bit addressing", {0xA0021000u, ejtag_addressing::size_32}, 0x21000, 70},
    };
    ASSERT_TRUE(board().halt());
    enable_64_bit_segments();
    for (const block_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> words(c.count);
        for (std::uint32_t i = 0; i < c.count; ++i) {
            // Zeros and values below 0x10000 take the short load forms.
            words[i] = i % 5 == 0 ? 0u : (i % 5 == 1 ? i : 0x9E3779B9u * (i + 1));
        }
        engine().block_write32(0, c.address, words.data(), c.count, false);
        for (std::uint32_t i = 0; i < c.count; ++i) {
            ASSERT_EQ(board().physical(c.physical + 4ull * i, 4), words[i]) << i;
        }
        std::vector<std::uint32_t> back(c.count, 0xEEEEEEEEu);
        engine().block_read32(0, c.address, back.data(), c.count);
        EXPECT_EQ(back, words);
    }
}

TEST_P(ejtag64_engine_board, code_write_sync_steps_64_bit_addresses) {
    // Ranges outside the 32-bit compatibility space: a 32-bit add in the loop would leave them
    // after the first line (and fault or run on through the address space).
    struct range_case {
        const char* name;
        std::uint64_t start;
        std::uint64_t end;
    };
    const range_case cases[] = {
        {"ckseg0", 0xFFFFFFFF80030010ull, 0xFFFFFFFF80030400ull},
        {"xkphys", 0x9800000000030000ull, 0x9800000000030800ull},
    };
    ASSERT_TRUE(board().halt());
    enable_64_bit_segments();
    ASSERT_NE(engine().icache_line_size(), 0u);
    for (const range_case& c : cases) {
        SCOPED_TRACE(c.name);
        engine().sync_code_writes(0, c.start, c.end, false);
        EXPECT_EQ(static_cast<std::uint32_t>(board().regs().read_address_64(0)), code_start);
        // The core ran the loop and came back with its registers intact.
        engine().write64(0, c.start, 0x1122334455667788ull);
        EXPECT_EQ(engine().read64(0, c.start), 0x1122334455667788ull);
    }
}

TEST_P(ejtag64_engine_board, tlb_entries_move_whole_and_map_xkseg) {
    // xkseg 0xC000000000400000 (EntryHi.R = 3) onto physical 0x50000, global, cacheable,
    // dirty and valid in the even page; the odd page global only.
    constexpr std::uint64_t entry_hi = 0xC000000000400000ull;
    constexpr std::uint64_t entry_lo0 = (0x50000ull >> 12) << 6 | 3u << 3 | 0x7u;
    constexpr std::uint64_t entry_lo1 = 0x1u;
    constexpr std::uint32_t index = 3;
    ASSERT_TRUE(board().halt());
    enable_64_bit_segments();
    ASSERT_TRUE(board().set_physical(0x50008, 8, 0x0123456789ABCDEFull));
    std::uint64_t guest_ctl1 = 0;
    std::uint64_t memory_map_id = 0;
    ASSERT_TRUE(
        engine().tlb_write(0, index, entry_lo0, entry_lo1, entry_hi, 0, 0, 0, false, false, false));
    std::uint64_t lo0 = 0;
    std::uint64_t lo1 = 0;
    std::uint64_t hi = 0;
    std::uint64_t mask = 0xFFFF;
    ASSERT_TRUE(engine().tlb_read(0, index, lo0, lo1, hi, mask, guest_ctl1, memory_map_id, false,
                                  false, false));
    EXPECT_EQ(lo0, entry_lo0);
    EXPECT_EQ(lo1, entry_lo1);
    EXPECT_EQ(hi & ~0xFFull, entry_hi);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(engine().tlb_probe(0, entry_hi, lo0, lo1, mask, guest_ctl1, memory_map_id, false,
                                 false, false),
              index);
    EXPECT_EQ(lo0, entry_lo0);
    // An address no entry maps: the probe says so in bit 31.
    EXPECT_NE(engine().tlb_probe(0, 0xC000000001000000ull, lo0, lo1, mask, guest_ctl1,
                                 memory_map_id, false, false, false) &
                  0x80000000u,
              0u);
    // The mapping works for the core's own loads.
    EXPECT_EQ(engine().read64(0, entry_hi + 8), 0x0123456789ABCDEFull);
}

TEST_P(ejtag64_engine_board, an_exception_in_debug_mode_fails_and_leaves_the_core_usable) {
    const std::uint64_t pc = board().cpu_pc();
    ASSERT_TRUE(board().halt());
    // xkphys while Status.KX is clear: an address error taken in debug mode.
    const auto [code, text] = failure_of([&] { engine().read64(0, 0x9000000000012000ull); });
    EXPECT_EQ(code, 1);
    EXPECT_NE(text.find("Exception in Debug Mode Occurred"), std::string::npos) << text;
    EXPECT_NE(text.find("Address Error (load or fetch)"), std::string::npos) << text;
    EXPECT_EQ(engine().access_history().size(), ejtag_mips64::history_length);
    const auto& history = engine().exception_history();
    ASSERT_EQ(history.size(), ejtag_mips64::history_length);
    // Newest first: the vector fetch of the exception, then the failing sequence's fetches
    // back to its start with the words served.
    EXPECT_EQ(history[0].address, debug_vector);
    EXPECT_EQ(history[0].data, 0u);
    std::size_t back_to_start = 1;
    while (back_to_start < history.size() && history[back_to_start].address != code_start) {
        EXPECT_NE(history[back_to_start].data, 0u) << back_to_start;
        ++back_to_start;
    }
    ASSERT_LT(back_to_start, history.size());
    EXPECT_EQ(history[1].address, code_start + 4 * (back_to_start - 1))
        << "linear fetches from the start";
    // The core is parked again with DEPC as the halt found it.
    EXPECT_EQ(static_cast<std::uint32_t>(board().regs().read_address_64(0)), code_start);
    engine().write64(0, 0xFFFFFFFF80012000ull, 42);
    EXPECT_EQ(engine().read64(0, 0xFFFFFFFF80012000ull), 42u);
    EXPECT_EQ(engine().read_register(0, targets::mips::cp0_index(24, 0)).to_uint64(), pc);
}

// A register list naming a debug-segment word the engine's doubleword code cannot reach (its
// store would end in an address error) is refused before the register ahead of it in the list
// is written: the core keeps $16, its debug mode and DEPC.
TEST_P(ejtag64_engine_board, a_refused_register_list_leaves_the_core_as_it_was) {
    const std::uint64_t pc = board().cpu_pc();
    constexpr std::uint64_t kept = 0x0123456789ABCDEFull;
    board().set_gpr(16, kept);
    ASSERT_TRUE(board().halt());
    const std::vector<comms::register_entry> entries = {{16, 8}, {0x4011, 8}};
    std::vector<std::uint32_t> values = {0, 0, 2, 0x100};
    const comms::register_list list(entries, values);
    const auto [code, text] = failure_of([&] { board().comms()->write_register_list(0, list); });
    EXPECT_EQ(code, 3);
    EXPECT_EQ(text, "Register Index out of range\n");
    EXPECT_EQ(board().gpr(16), kept);
    EXPECT_TRUE(board().in_debug_mode());
    EXPECT_EQ(board().with_cpu([](xq_testing::mips64_board_cpu&, xq_testing::debug_unit& unit) {
        return unit.depc();
    }),
              pc);
    // The register alone is written.
    const std::vector<comms::register_entry> alone = {{16, 8}};
    board().comms()->write_register_list(0, comms::register_list(alone, values));
    EXPECT_EQ(board().gpr(16), 0u);
}

TEST_P(ejtag64_engine_board, exit_without_waiting_leaves_the_deret_pending) {
    ASSERT_TRUE(board().halt());
    engine().do_on_resume(0);
    ASSERT_TRUE(engine().exit_debug(0, false));
    EXPECT_TRUE(board().in_debug_mode());
    EXPECT_EQ(static_cast<std::uint32_t>(board().regs().read_address_64(0)), code_start + 16);
    // Letting the core take the DERET takes it out of debug mode.
    const std::uint32_t control = board().regs().read_ecr(0);
    engine().write_ecr(0, control & ~ejtag_control_bits::pracc, false);
    EXPECT_TRUE(engine().has_left_debug(0));
    EXPECT_FALSE(board().in_debug_mode());
    // And it can be halted again.
    ASSERT_TRUE(board().halt());
    EXPECT_TRUE(board().in_debug_mode());
}

TEST_P(ejtag64_engine_board, exit_with_waiting_resumes_the_program) {
    const std::uint64_t pc = board().cpu_pc();
    ASSERT_TRUE(board().halt());
    engine().do_on_resume(0);
    ASSERT_TRUE(engine().exit_debug(0, true));
    EXPECT_FALSE(board().in_debug_mode());
    EXPECT_EQ(board().cpu_pc(), pc);
}

// A core that halts by itself an instant before the entry's break request reaches it keeps the
// request pending in debug mode; the resume, waiting or released later, lets the program go on
// from where it halted rather than stopping it again at once, and the next halt is an ordinary
// one.
TEST_P(ejtag64_engine_board,
       a_break_request_left_pending_by_a_halt_does_not_stop_the_resumed_core) {
    constexpr std::uint32_t dbp = 1u << 1;
    constexpr std::uint32_t dint = 1u << 5;
    for (const bool wait : {true, false}) {
        SCOPED_TRACE(wait ? "exit waiting" : "exit released later");
        harness core(ejtag64_board::board_config(GetParam().order), GetParam().how);
        const std::uint64_t pc = core.cpu_pc();
        core.with_cpu([](xq_testing::mips64_board_cpu&, xq_testing::debug_unit& unit) {
            unit.halt_before_next_break_request();
            return 0;
        });
        ASSERT_TRUE(core.halt());
        EXPECT_EQ(core.with_cpu([](xq_testing::mips64_board_cpu&, xq_testing::debug_unit& unit) {
            return unit.debug_register_value();
        }) & (dbp | dint),
                  dbp);
        EXPECT_NE(core.regs().read_ecr(0) & ejtag_control_bits::ejtag_brk, 0u);
        core.engine().do_on_resume(0);
        ASSERT_TRUE(core.engine().exit_debug(0, wait));
        if (!wait) {
            const std::uint32_t control = core.regs().read_ecr(0);
            core.engine().write_ecr(0, control & ~ejtag_control_bits::pracc, false);
        }
        EXPECT_FALSE(core.in_debug_mode());
        EXPECT_EQ(core.cpu_pc(), pc);
        EXPECT_EQ(core.regs().read_ecr(0) & ejtag_control_bits::ejtag_brk, 0u);
        ASSERT_TRUE(core.halt());
        const auto [after, depc] =
            core.with_cpu([](xq_testing::mips64_board_cpu&, xq_testing::debug_unit& unit) {
                return std::make_pair(unit.debug_register_value(), unit.depc());
            });
        EXPECT_EQ(after & (dbp | dint), dint);
        EXPECT_EQ(depc, pc);
    }
}

// --- the fast monitor ---

// Large transfers stream through the monitor at the start of ckseg0 (physical 0), locked in the
// instruction cache or left in memory: every word reaches its address, memory under a locked
// monitor keeps its own words, and removing the monitor gives memory back what it displaced.
TEST_P(ejtag64_engine_board, fast_transfers_stream_through_the_monitor) {
    struct fast_case {
        const char* name;
        bool lock;
        std::uint32_t address; // kseg0
        std::uint32_t physical;
        std::uint32_t count;
    };
    const fast_case cases[] = {
        {"locked in the cache", true, 0x80040000u, 0x40000, 1500},
        {"in memory", false, 0x80048000u, 0x48000, 300},
    };
    ASSERT_TRUE(board().halt());
    std::vector<std::uint32_t> displaced(16);
    for (std::uint32_t i = 0; i < 16; ++i) {
        displaced[i] = 0x600D0000u + i;
        ASSERT_TRUE(board().set_physical(4 * i, 4, displaced[i]));
    }
    for (const fast_case& c : cases) {
        SCOPED_TRACE(c.name);
        board().settings().ejtag.lock_monitor_in_cache = c.lock;
        std::vector<std::uint32_t> words(c.count);
        for (std::uint32_t i = 0; i < c.count; ++i) {
            words[i] = 0x9E3779B9u * (i + 1) ^ (c.lock ? 0u : 0xFFFFu);
        }
        const address_record start(c.address, ejtag_addressing::size_32);
        const address_record end = start.advanced(4ull * c.count);
        ASSERT_TRUE(engine().fast_mode_write(0, start, end, words.data()));
        EXPECT_TRUE(engine().fast_monitor_loaded());
        for (std::uint32_t i = 0; i < c.count; ++i) {
            ASSERT_EQ(board().physical(c.physical + 4ull * i, 4), words[i]) << i;
        }
        std::vector<std::uint32_t> back(c.count, 0xEEEEEEEEu);
        ASSERT_TRUE(engine().fast_mode_read(0, start, end, back.data()));
        EXPECT_EQ(back, words);
        // A locked monitor runs from the cache while memory holds its own words.
        for (std::uint32_t i = 0; c.lock && i < 16; ++i) {
            EXPECT_EQ(board().physical(4 * i, 4), displaced[i]) << i;
        }
        EXPECT_EQ(board().settings().ejtag.lock_monitor_in_cache, c.lock);
        engine().restore_fast_stub_ram(0);
        EXPECT_FALSE(engine().fast_monitor_loaded());
        for (std::uint32_t i = 0; i < 16; ++i) {
            EXPECT_EQ(board().physical(4 * i, 4), displaced[i]) << i;
        }
        EXPECT_EQ(static_cast<std::uint32_t>(board().regs().read_address_64(0)), code_start);
    }
    // Outside the 32-bit compatibility space the monitor's address step does not reach: the
    // transfer is left to the block transfers.
    enable_64_bit_segments();
    std::vector<std::uint32_t> words(64, 0x12345678u);
    const address_record xkphys(0x9800000000050000ull, ejtag_addressing::size_64);
    EXPECT_FALSE(engine().fast_mode_write(0, xkphys, xkphys.advanced(4 * 64), words.data()));
    EXPECT_FALSE(engine().fast_monitor_loaded());
}

// A code write over the words of a monitor locked in the instruction cache synchronises the
// cache, which frees the monitor's lines: the monitor must not be taken as still loaded, and the
// words written stay in memory.
TEST_P(ejtag64_engine_board, a_code_write_over_a_locked_monitor_leaves_fast_transfers_working) {
    ASSERT_TRUE(board().halt());
    board().settings().ejtag.lock_monitor_in_cache = true;
    std::vector<std::uint32_t> words(64);
    for (std::uint32_t i = 0; i < 64; ++i) {
        words[i] = 0x9E3779B9u * (i + 1);
    }
    const address_record area(0x80040000u, ejtag_addressing::size_32);
    ASSERT_TRUE(engine().fast_mode_write(0, area, area.advanced(4 * 64), words.data()));
    ASSERT_TRUE(engine().fast_monitor_loaded());
    // NOPs over the monitor's place, written as code.
    const std::vector<std::uint32_t> code(16, 0);
    engine().block_write32(0, address_record(0x80000000u, ejtag_addressing::size_32), code.data(),
                           16, true);
    std::vector<std::uint32_t> back(64, 0xEEEEEEEEu);
    ASSERT_TRUE(engine().fast_mode_read(0, area, area.advanced(4 * 64), back.data()));
    EXPECT_EQ(back, words);
    engine().restore_fast_stub_ram(0);
    for (std::uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(board().physical(4 * i, 4), 0u) << i;
    }
}

// The monitor synchronises the instruction cache at every word it stores, so a fast write over
// the monitor's own place would free the lines it runs from (locked) or overwrite it (in memory):
// such a write is refused, with the monitor taken out, for the caller's slow path; the monitor
// comes back whole for the next fast transfer.
TEST_P(ejtag64_engine_board, a_fast_write_over_the_monitors_own_place_is_left_to_the_slow_path) {
    constexpr std::uint32_t monitor = 0x80030000u;
    constexpr std::uint32_t count = 64;
    // Starts a line before the monitor and covers it.
    const address_record over(monitor - 64, ejtag_addressing::size_32);
    const address_record elsewhere(0x80040000u, ejtag_addressing::size_32);
    ASSERT_TRUE(board().halt());
    board().settings().mips.fast_monitor_address = monitor;
    std::vector<std::uint32_t> words(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        words[i] = 0x9E3779B9u * (i + 1);
    }
    for (const bool lock : {true, false}) {
        SCOPED_TRACE(lock ? "locked in the cache" : "in memory");
        board().settings().ejtag.lock_monitor_in_cache = lock;
        const auto physical = [&](std::uint32_t i) {
            return static_cast<std::uint32_t>(
                board().physical(over.low() - 0x80000000u + 4 * i, 4).value_or(0xBAD));
        };
        std::vector<std::uint32_t> before(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            before[i] = physical(i);
        }
        std::vector<std::uint32_t> back(count, 0xEEEEEEEEu);
        ASSERT_TRUE(
            engine().fast_mode_read(0, elsewhere, elsewhere.advanced(4 * count), back.data()));
        ASSERT_TRUE(engine().fast_monitor_loaded());
        EXPECT_FALSE(engine().fast_mode_write(0, over, over.advanced(4 * count), words.data()));
        EXPECT_FALSE(engine().fast_monitor_loaded());
        // Nothing written, and memory holds its own words again.
        for (std::uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(physical(i), before[i]) << i;
        }
        // The caller's slow path, then fast transfers elsewhere as before.
        engine().block_write32(0, over, words.data(), count, true);
        ASSERT_TRUE(
            engine().fast_mode_write(0, elsewhere, elsewhere.advanced(4 * count), words.data()));
        ASSERT_TRUE(
            engine().fast_mode_read(0, elsewhere, elsewhere.advanced(4 * count), back.data()));
        EXPECT_EQ(back, words);
        engine().restore_fast_stub_ram(0);
        for (std::uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(physical(i), words[i]) << i;
        }
        EXPECT_EQ(static_cast<std::uint32_t>(board().regs().read_address_64(0)), code_start);
        std::reverse(words.begin(), words.end());
    }
}

// --- cache lines by index ---

// The host's register lists of a line (ITagLo/IDataLo/IDataHi, DTagLo/DDataLo/DDataHi): the tag
// list is the tag register then the data list, which is low then high (high first on a
// big-endian core).
struct line_lists {
    std::vector<std::uint32_t> tags;
    std::vector<std::uint32_t> data;
};
line_lists lists_of(std::uint32_t cache, bool big) {
    const unsigned tag_select = cache == 0 ? 0 : 2;
    const std::uint32_t lo = targets::mips::cp0_index(28, tag_select + 1);
    const std::uint32_t hi = targets::mips::cp0_index(29, tag_select + 1);
    line_lists l;
    l.data = big ? std::vector<std::uint32_t>{hi, lo} : std::vector<std::uint32_t>{lo, hi};
    l.tags = {targets::mips::cp0_index(28, tag_select)};
    l.tags.insert(l.tags.end(), l.data.begin(), l.data.end());
    return l;
}

namespace line_flags {
constexpr std::uint32_t skip_invalid = 0x100;
constexpr std::uint32_t tags_only = 0x10000;
} // namespace line_flags

// PRId processor IDs: a core whose line writes take data (168) and the board's own (169),
// whose line writes set the tag only.
constexpr std::uint32_t data_writing_core = 168;
constexpr std::uint32_t tag_writing_core = 169;

constexpr std::uint32_t line_bytes = 64;
constexpr std::uint32_t way_bytes = 256 * line_bytes;
constexpr std::uint32_t tag_valid = 1u << 9;
constexpr std::uint32_t tag_lock = 1u << 5;
// A line of memory (word i = word_base + i) and its index.
constexpr std::uint32_t line_physical = 0x10140;
constexpr std::uint32_t line_index = (line_physical / line_bytes) % 256;
constexpr std::uint32_t word_base = 0x5A000000u;

std::uint32_t index_address(std::uint32_t way) {
    return 0x80000000u + way * way_bytes + line_index * line_bytes;
}

class ejtag64_cache_lines : public ejtag64_engine_board {
protected:
    std::vector<std::uint64_t> read_line(std::uint32_t cache, std::uint32_t way,
                                         std::uint32_t flags) {
        const line_lists l = lists_of(cache, big());
        std::vector<std::uint64_t> out;
        EXPECT_TRUE(board().comms()->read_cache_line(0, range_of(index_address(way)), line_bytes,
                                                     cache, out, {flags}, l.tags, l.data, 0));
        return out;
    }
    void write_line(std::uint32_t cache, std::uint32_t way, std::uint32_t flags,
                    const std::vector<std::uint64_t>& values, std::uint32_t core) {
        const line_lists l = lists_of(cache, big());
        EXPECT_TRUE(board().comms()->write_cache_line(0, range_of(index_address(way)), line_bytes,
                                                      cache, values, {flags}, l.tags, l.data,
                                                      core));
    }
    void cache_op(std::uint32_t address, std::uint32_t op) {
        board().comms()->cache_op(0, range_of(address), line_bytes, op, 1, 0);
    }
    template <typename F>
    auto with_caches(F&& f) {
        return board().with_cpu([&](xq_testing::mips64_board_cpu& cpu, xq_testing::debug_unit&) {
            return f(*cpu.core().caches());
        });
    }
    // Memory's line, filled into both caches (way 0) and locked in the data cache.
    void fill_line() {
        for (std::uint32_t i = 0; i < line_bytes / 4; ++i) {
            ASSERT_TRUE(board().set_physical(line_physical + 4 * i, 4, word_base + i));
        }
        cache_op(0x80000000u + line_physical, 0x14); // Fill I
        cache_op(0x80000000u + line_physical, 0x1D); // Fetch and Lock D
    }

private:
    static zel::address_range range_of(std::uint32_t address) {
        const TargetAddress start(address, TargetAddress::kind_32);
        return zel::address_range(start, start);
    }
};

// A line reads as its tag and its data as doublewords in address order (the word at the lower
// address in the low half), in either byte order and either cache: the instruction cache gives
// a doubleword per index position, the data cache a word.
TEST_P(ejtag64_cache_lines, a_line_reads_as_its_tag_and_doublewords_in_address_order) {
    ASSERT_TRUE(board().halt());
    fill_line();
    const std::uint32_t tag = line_physical & 0xFFFFF000u;
    struct read_case {
        const char* name;
        std::uint32_t cache;
        std::uint32_t flags;
        std::uint32_t tag;
        bool data;
    };
    const read_case cases[] = {
        {"instruction line", 0, 0, tag | tag_valid, true},
        {"data line", 1, line_flags::skip_invalid, tag | tag_valid | tag_lock, true},
        {"instruction tag", 0, line_flags::tags_only, tag | tag_valid, false},
        {"data tag", 1, line_flags::tags_only | line_flags::skip_invalid,
         tag | tag_valid | tag_lock, false},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint64_t> out = read_line(c.cache, 0, c.flags);
        ASSERT_EQ(out.size(), c.data ? 1 + line_bytes / 8 : 1);
        EXPECT_EQ(out[0], c.tag);
        for (std::uint32_t k = 0; c.data && k < line_bytes / 8; ++k) {
            EXPECT_EQ(out[1 + k], (word_base + 2 * k) | std::uint64_t{word_base + 2 * k + 1} << 32)
                << k;
        }
    }
    // The sequences leave the core parked at its start.
    EXPECT_EQ(static_cast<std::uint32_t>(board().regs().read_address_64(0)), code_start);
}

// A line written with every data byte changed reads back as written and lands word for word in
// the cache arrays; ErrCtl, set for the stores, is given its value back.
TEST_P(ejtag64_cache_lines, a_written_line_lands_in_the_cache_arrays) {
    ASSERT_TRUE(board().halt());
    fill_line();
    const std::uint32_t err_ctl = targets::mips::cp0_index(26, 0);
    engine().write_register(0, err_ctl, integer_variant(std::uint64_t{0x00000005u}));
    for (const std::uint32_t cache : {0u, 1u}) {
        SCOPED_TRACE(cache);
        std::vector<std::uint64_t> written = read_line(cache, 0, 0);
        ASSERT_EQ(written.size(), 1 + line_bytes / 8);
        written[0] ^= 0x3000; // another physical address, still valid
        for (std::size_t i = 1; i < written.size(); ++i) {
            written[i] ^= 0x0101010101010101ull;
        }
        write_line(cache, 0, 0, written, data_writing_core);
        EXPECT_EQ(read_line(cache, 0, 0), written);
        with_caches([&](xq_testing::cache_arrays& arrays) {
            const auto kind = static_cast<xq_testing::cache_kind>(cache);
            EXPECT_EQ(arrays.tag(kind, 0, line_index), static_cast<std::uint32_t>(written[0]));
            for (std::uint32_t w = 0; w < line_bytes / 4; ++w) {
                EXPECT_EQ(arrays.data(kind, 0, line_index, w), (word_base + w) ^ 0x01010101u)
                    << "word " << w;
            }
            return 0;
        });
    }
    EXPECT_EQ(engine().read_register(0, err_ctl).to_uint64(), 5u);
}

// A core whose line writes set the tag only, and a tags-only write: the tag lands, the data
// stays; an invalidated line read with skip-invalid gives its tag and the filler.
TEST_P(ejtag64_cache_lines, tag_writes_leave_the_data_and_invalid_lines_read_as_filler) {
    ASSERT_TRUE(board().halt());
    fill_line();
    const std::uint32_t tag = 0x28000u | tag_valid;
    struct write_case {
        const char* name;
        std::uint32_t flags;
        std::uint32_t core;
    };
    const write_case cases[] = {
        {"tag-writing core", 0, tag_writing_core},
        {"tags only", line_flags::tags_only, data_writing_core},
    };
    for (const std::uint32_t cache : {0u, 1u}) {
        for (const write_case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (cache == 0 ? ", instruction" : ", data"));
            std::vector<std::uint64_t> values(1 + line_bytes / 8, 0x7777777777777777ull);
            values[0] = tag;
            write_line(cache, 0, c.flags, values, c.core);
            const std::vector<std::uint64_t> out = read_line(cache, 0, 0);
            ASSERT_EQ(out.size(), 1 + line_bytes / 8);
            EXPECT_EQ(out[0], tag);
            EXPECT_EQ(out[1], word_base | std::uint64_t{word_base + 1} << 32);
        }
        cache_op(index_address(0), cache); // Index (Writeback) Invalidate
        std::vector<std::uint64_t> expected{tag & ~tag_valid};
        expected.insert(expected.end(), line_bytes / 8, 0xCAFEF00DDEADBEEFull);
        EXPECT_EQ(read_line(cache, 0, line_flags::skip_invalid), expected) << cache;
    }
}

// A core whose processor accesses reach the probe late: queued FASTDATA scans find words not
// taken, and every word still lands where it belongs and reads back, as word by word; so on a
// core that is sometimes later than the transfer measured it (words then land out of place and
// are written again).
TEST_P(ejtag64_engine_board, fast_transfers_of_a_late_core_land_like_word_by_word) {
    std::vector<std::uint32_t> words(300);
    for (std::uint32_t i = 0; i < words.size(); ++i) {
        words[i] = i % 9 == 4 ? 0u : 0x9E3779B9u * (i + 7);
    }
    const struct {
        unsigned delay;
        unsigned spike;
        bool queued;
    } cases[] = {{2, 0, true}, {2, 0, false}, {1, 37, true}, {0, 23, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.delay) + " late, every " + std::to_string(c.spike) +
                     (c.queued ? " queued" : " word by word"));
        const bool queued = c.queued;
        xq_testing::mips64_core_config config = ejtag64_board::board_config(GetParam().order);
        config.tap.pracc_delay = c.delay;
        config.tap.pracc_spike = c.spike;
        harness late(config, GetParam().how);
        late.settings().ejtag.queued_scans = queued;
        ASSERT_TRUE(late.halt());
        const address_record start(0x80048000u, ejtag_addressing::size_32);
        const address_record end = start.advanced(4ull * words.size());
        ASSERT_TRUE(late.engine().fast_mode_write(0, start, end, words.data()));
        for (std::uint32_t i = 0; i < words.size(); ++i) {
            ASSERT_EQ(late.physical(0x48000u + 4ull * i, 4), words[i]) << i;
        }
        std::vector<std::uint32_t> back(words.size(), 0xEEEEEEEEu);
        ASSERT_TRUE(late.engine().fast_mode_read(0, start, end, back.data()));
        EXPECT_EQ(back, words);
        EXPECT_TRUE(late.in_debug_mode());
    }
}

INSTANTIATE_TEST_SUITE_P(orders_and_links, ejtag64_cache_lines, ::testing::ValuesIn(board_cases),
                         case_name);

INSTANTIATE_TEST_SUITE_P(orders_and_links, ejtag64_engine_board, ::testing::ValuesIn(board_cases),
                         case_name);

} // namespace
