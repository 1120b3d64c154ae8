// The 64-bit EJTAG engine against the board's MIPS64 release 6 core, in process and over the
// socket TAP, in both byte orders: debug-mode entry at 0xFF200210 and the byte order read from
// the core, 64-bit registers, memory in every unmapped segment, block transfers, the cache loops
// over 64-bit addresses, an exception taken in debug mode, and the way out.

#include "testing/mips_board/tests/ejtag64_board_harness.h"

#include "foundation/base/exceptions.h"
#include "targets/mips_register_naming.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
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

std::string case_name(const ::testing::TestParamInfo<board_case>& info) {
    return std::string(info.param.order == cpu_byte_order::big ? "big" : "little") +
           (info.param.how == link::socket ? "_socket" : "_in_process");
}

class ejtag64_engine_board : public ::testing::TestWithParam<board_case> {
protected:
    void SetUp() override {
        if (ejtag64_board::programs_dir().empty()) {
            GTEST_SKIP() << "the MIPS64 board programs are not built here";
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

INSTANTIATE_TEST_SUITE_P(orders_and_links, ejtag64_engine_board,
                         ::testing::Values(board_case{cpu_byte_order::big, link::in_process},
                                           board_case{cpu_byte_order::little, link::in_process},
                                           board_case{cpu_byte_order::big, link::socket},
                                           board_case{cpu_byte_order::little, link::socket}),
                         case_name);

} // namespace
