/*
 * Writes trace registers and trace memory by one route and looks at them by another: the block's
 * own methods, raw IR and DR scans, the probe's EJTAG register layer, and debug segment offsets.
 * Most tests build a tcb_bench, which puts one TAP on a chain and both scan routes on top of it.
 * The control registers have scan instructions of their own; the others share TCBDATA, so control
 * B must select a register number before the data scan. A DR scan shifts a value in while it
 * shifts the old one out, so a read has to take care what it leaves behind.
 */
#include "testing/mips_board/trace_control_block.h"

#include "cores/access/ejtag/ejtag_regs_tap_impl.h"
#include "probe_server/probe/settings_record.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/model_tap.h"
#include "testing/mips_board/coherence_manager_tap.h"
#include "testing/mips_board/ejtag_tap.h"
#include "testing/mips_board/mips64_core.h"
#include "testing/mips_board/mips_core.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace xq_testing {
namespace {

// Register indexes the probe names the trace registers by.
constexpr std::uint32_t ejtag_tcbcontrola = 703;
constexpr std::uint32_t ejtag_tcbcontrolb = 704;
constexpr std::uint32_t ejtag_tcbcontrolc = 706;
constexpr std::uint32_t ejtag_tcbcontrold = 708;
constexpr std::uint32_t ejtag_tcbcontrole = 709;
// This index and those below are reached through TCBDATA, with the number selected in control B,
// so the tests use the tcbdata calls for them and not write_trace_reg.
constexpr std::uint32_t ejtag_tcbconfig = 7714;
constexpr std::uint32_t ejtag_tcbrdp = 7719;
constexpr std::uint32_t ejtag_tcbwrp = 7720;
constexpr std::uint32_t ejtag_tcbstp = 7721;
constexpr std::uint32_t ejtag_tcbtrig0 = 7730;
constexpr std::uint32_t ejtag_tcbtrig7 = 7737;
// An index with no register behind it: a write is dropped and a read gives 0.
constexpr std::uint32_t reserved_tcb_register = 7715;

// A trace control block on a chain, reached by raw scans and by the probe's EJTAG register
// layer (its TAP form, as XQ-sim drives it).
struct tcb_bench {
    explicit tcb_bench(std::uint32_t config = default_tcb_config)
        : tap(std::make_shared<coherence_manager_tap>(cm_config(config))),
          chain(std::make_shared<chain_model>(std::vector<std::shared_ptr<device>>{tap})),
          jtag(std::make_shared<model_tap>(chain)), regs(jtag, 0, &settings) {}

    // Static because the constructor calls it while the members are still being initialized.
    static coherence_manager_config cm_config(std::uint32_t config) {
        coherence_manager_config c;
        c.tcb_config = config;
        return c;
    }
    trace_control_block& block() { return tap->trace_block(); }
    // Selects a register with a 5-bit instruction, then shifts "in" through it. The result is what
    // the register captured before the update, so the effect of a write shows only in a later scan
    // or through block().
    std::uint64_t scan(std::uint64_t instruction, std::uint64_t in, std::size_t bits) {
        chain->shift_ir(to_bits(instruction, 5));
        return to_value(chain->shift_dr(to_bits(in, bits)));
    }

    // Declared before regs, which is given its address: members are built in this order and
    // destroyed in reverse, so the settings outlive their user.
    core_part settings;
    std::shared_ptr<coherence_manager_tap> tap;
    std::shared_ptr<chain_model> chain;
    std::shared_ptr<model_tap> jtag;
    ejtag_regs_tap_impl regs;
};

TEST(TraceControlBlock, control_registers_keep_what_the_probe_writes) {
    struct control_case {
        std::uint32_t index;
        trace_control_block::control which;
        std::uint32_t written;
        std::uint32_t kept;
    };
    const control_case cases[] = {
        {ejtag_tcbcontrola, trace_control_block::control::a, 0x12345678u, 0x12345678u},
        // WE makes the write take effect and always reads 0.
        {ejtag_tcbcontrolb, trace_control_block::control::b, 0x80000101u, 0x00000101u},
        {ejtag_tcbcontrolc, trace_control_block::control::c, 0xCAFEF00Du, 0xCAFEF00Du},
        {ejtag_tcbcontrold, trace_control_block::control::d, 0x0000FFFFu, 0x0000FFFFu},
        {ejtag_tcbcontrole, trace_control_block::control::e, 0x00000001u, 0x00000001u},
    };
    for (const control_case& c : cases) {
        SCOPED_TRACE(c.index);
        // A fresh bench for each case, so that neither the block nor the value the register layer
        // last wrote carries over from the case before.
        tcb_bench bench;
        bench.regs.write_trace_reg(0, c.index, c.written, 0);
        // Looked at in the block first, because a fault in the probe's write could be hidden by a
        // matching one in its read.
        EXPECT_EQ(c.kept, bench.block().control_value(c.which));
        // The probe's read shifts in what it last wrote and leaves the register as it was.
        EXPECT_EQ(c.kept, bench.regs.read_trace_reg(0, c.index));
        EXPECT_EQ(c.kept, bench.block().control_value(c.which));
    }
}

TEST(TraceControlBlock, control_b_changes_only_with_write_enable) {
    tcb_bench bench;
    // Set directly, without bit 31: the write enable is asked of scans, not of set_control.
    bench.block().set_control(trace_control_block::control::b, 0x00000301u);
    // A scan without WE reads and leaves it; a read never shows WE.
    EXPECT_EQ(0x00000301u, bench.scan(0x11, 0x00000000u, 32));
    // This scan does write, zeros with WE set, yet still returns 0x301 because capture comes
    // before update. The zero shows in the block afterwards.
    EXPECT_EQ(0x00000301u, bench.scan(0x11, 0x80000000u, 32));
    EXPECT_EQ(0u, bench.block().control_value(trace_control_block::control::b));
    // A first read of a never-written A puts back what it found.
    bench.block().set_control(trace_control_block::control::a, 0x0BADF00Du);
    EXPECT_EQ(0x0BADF00Du, bench.regs.read_trace_reg(0, ejtag_tcbcontrola));
    EXPECT_EQ(0x0BADF00Du, bench.block().control_value(trace_control_block::control::a));
}

TEST(TraceControlBlock, registers_behind_tcbdata_read_and_write_by_number) {
    struct register_case {
        std::uint32_t index;
        std::uint32_t written;
        std::uint64_t read_back;
    };
    // The 0x20C row shows both pointer rules at once: modulo 512 it is 0x0C, and rounded down to
    // an 8-byte word it is 0x08.
    const register_case cases[] = {
        // TCBCONFIG is read only.
        {ejtag_tcbconfig, 0xFFFFFFFFu, default_tcb_config},
        // Pointers are byte addresses of whole words inside the 512 bytes of memory.
        {ejtag_tcbrdp, 0x48u, 0x48u},
        {ejtag_tcbwrp, 0x1F8u, 0x1F8u},
        {ejtag_tcbstp, 0x20Cu, 0x08u},
        {ejtag_tcbtrig0, 0x00C0FFEEu, 0x00C0FFEEu},
        {ejtag_tcbtrig7, 0x80000001u, 0x80000001u},
        {reserved_tcb_register, 0x12345678u, 0u},
    };
    for (const register_case& c : cases) {
        SCOPED_TRACE(c.index);
        tcb_bench bench;
        // Gives control B bits outside the register number and the write flag, so the check at the
        // end can tell whether selecting a register disturbed them.
        bench.block().set_control(trace_control_block::control::b, 0x00000105u);
        bench.regs.write_tcbdata_register(0, c.index, c.written, 0);
        EXPECT_EQ(c.read_back, bench.regs.read_tcbdata_register(0, c.index));
        // The register selection came and went through control B; its other bits stay.
        EXPECT_EQ(0x00000105u, bench.block().control_value(trace_control_block::control::b) &
                                   ~(tcb_control_b::register_mask << tcb_control_b::register_shift |
                                     tcb_control_b::write_register));
    }
}

// Records 67 words into 64 places, then reads across the end of the memory in a block and after
// that singly, following both pointers as they wrap.
TEST(TraceControlBlock, trace_memory_reads_from_the_read_pointer_and_wraps) {
    tcb_bench bench;
    const std::size_t words = bench.block().memory().size();
    ASSERT_EQ(64u, words);
    std::vector<std::uint64_t> recorded;
    for (std::size_t k = 0; k < words + 3; ++k) {
        // The high half repeats a digit from 1 to 7 and the low half is k itself, so a swapped
        // half or a word from the wrong place cannot match.
        recorded.push_back(0x1111111100000000ull * (k % 7 + 1) + k);
        bench.block().record(recorded.back());
    }
    // The three last words went over the first three.
    EXPECT_EQ(recorded[words], bench.block().memory()[0]);
    // 67 words of 8 bytes wrap once, leaving the write pointer at word 3, byte 24.
    EXPECT_EQ(3u * 8, bench.regs.read_tcbdata_register(0, ejtag_tcbwrp));

    // A block read through the trace word, each word as its scan delivers it (low half first).
    bench.regs.write_tcbdata_register(0, ejtag_tcbrdp, 8 * (words - 2), 0);
    std::vector<std::uint32_t> block(2 * 4, 0);
    // Starting at word 62, four reads take words 62, 63, 0 and 1. The last two hold recorded[64]
    // and recorded[65], and the read pointer ends at word 2, byte 16.
    bench.regs.read_trace_block(0, 4, block.data());
    const std::uint64_t expected[] = {recorded[words - 2], recorded[words - 1], recorded[words],
                                      recorded[words + 1]};
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(expected[k], std::uint64_t{block[2 * k]} | std::uint64_t{block[2 * k + 1]} << 32);
    }
    EXPECT_EQ(2u * 8, bench.regs.read_tcbdata_register(0, ejtag_tcbrdp));
    // One word at a time, as the probe swaps its halves.
    const std::uint64_t one = bench.regs.read_trace_word(0);
    // Word 2 holds recorded[66]. Rotating by 32 bits undoes the half swap of read_trace_word,
    // which read_trace_block does not make.
    EXPECT_EQ(recorded[words + 2], one << 32 | one >> 32);
}

TEST(TraceControlBlock, a_written_trace_word_lands_at_the_write_pointer) {
    tcb_bench bench;
    bench.block().set_control(trace_control_block::control::b, tcb_control_b::trace_enable);
    // Byte address 0x10 is word 2, where the data must land; the write then moves this pointer on
    // to 0x18. The read pointer starts at 0x18 and would move past it if the data scan counted as
    // a read.
    bench.regs.write_tcbdata_register(0, ejtag_tcbwrp, 0x10, 0);
    bench.regs.write_tcbdata_register(0, ejtag_tcbrdp, 0x18, 0);
    // TCBTW at number 4: a 64-bit scan with WR set.
    bench.scan(0x11, 0x80000000u | 4u << 21 | tcb_control_b::write_register, 32);
    // The order matters: the control B scan before this one selects the trace word and sets the
    // write flag, and this scan carries the data.
    bench.scan(0x12, 0xFEEDFACE01234567ull, 64);
    EXPECT_EQ(0xFEEDFACE01234567ull, bench.block().memory()[2]);
    EXPECT_EQ(0x18u, bench.block().read_register(tcb_number::write_pointer));
    // Writing did not read: the read pointer stays.
    EXPECT_EQ(0x18u, bench.block().read_register(tcb_number::read_pointer));
}

TEST(TraceControlBlock, the_debug_segment_form_reaches_the_same_registers) {
    struct drseg_case {
        std::uint32_t offset;
        std::optional<trace_control_block::control> which;
    };
    const drseg_case cases[] = {
        {tcb_drseg::control_a, trace_control_block::control::a},
        {tcb_drseg::control_b, trace_control_block::control::b},
        {tcb_drseg::control_c, trace_control_block::control::c},
        {tcb_drseg::control_d, trace_control_block::control::d},
        {tcb_drseg::control_e, trace_control_block::control::e},
    };
    trace_control_block block(0x00040023u);
    std::uint32_t value = 0x100;
    for (const drseg_case& c : cases) {
        SCOPED_TRACE(c.offset);
        // A new value for each register, 0x101 to 0x105, so one left by an earlier case cannot
        // pass. Control B takes 0x102 without bit 31, unlike in a scan.
        ++value;
        EXPECT_TRUE(block.write_drseg(c.offset, value));
        EXPECT_EQ(value, block.control_value(*c.which));
        EXPECT_EQ(value, block.read_drseg(c.offset));
    }
    // A write to the configuration register is accepted, returning true, but changes nothing.
    // Offsets with no register behave differently: a read gives nullopt and a write returns false.
    EXPECT_TRUE(block.write_drseg(tcb_drseg::config, 0));
    EXPECT_EQ(0x00040023u, block.read_drseg(tcb_drseg::config));
    EXPECT_EQ(std::nullopt, block.read_drseg(0x3000));
    EXPECT_FALSE(block.write_drseg(0x3018, 1));
    // SZ 2: 1 KiB of trace memory.
    EXPECT_EQ(1024u, block.memory_bytes());
}

TEST(TraceControlBlock, the_memory_is_as_large_as_tcbconfig_says) {
    struct size_case {
        std::uint32_t size_field;
        std::size_t bytes;
    };
    // The size is 256 bytes shifted left by the field: 256 << 1 is 512, and 256 << 15 is 8 MiB.
    const size_case cases[] = {{0, 256}, {1, 512}, {15, 8u << 20}};
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.size_field);
        trace_control_block block(c.size_field << tcb_config_size_shift);
        EXPECT_EQ(c.bytes, block.memory_bytes());
        // The last word is reachable and the pointers wrap after it.
        block.write_register(tcb_number::write_pointer, c.bytes - 8);
        block.record(0x5A5A);
        EXPECT_EQ(0x5A5Au, block.memory().back());
        EXPECT_EQ(0u, block.read_register(tcb_number::write_pointer));
    }
}

// A board core's EJTAG TAP made from its description.
std::shared_ptr<ejtag_tap> core_tap(const std::string& description) {
    if (is_core_description(description, "mips64")) {
        return mips64_core::make_tap(parse_mips64_description(description));
    }
    mips_core_config config = parse_mips32_description(description);
    config.elf.clear();
    return mips_core::make_tap(config);
}

TEST(TraceControlBlock, cores_described_with_tcb_have_one_on_their_ejtag_tap) {
    struct core_case {
        const char* description;
        std::optional<std::uint32_t> config; // nullopt: no block
    };
    const core_case cases[] = {
        {"mips32,halted,tcb=0x00020022", 0x00020022u},
        {"mips32,halted,tcb", default_tcb_config},
        {"mips32,halted", std::nullopt},
        {"mips64,halted,tcb=0x00040023", 0x00040023u},
        {"mips64,halted", std::nullopt},
    };
    for (const core_case& c : cases) {
        SCOPED_TRACE(c.description);
        const std::shared_ptr<ejtag_tap> tap = core_tap(c.description);
        chain_model chain(std::vector<std::shared_ptr<device>>{tap});
        // Like tcb_bench::scan, but on the core's own chain and fixed at 32 data bits; it returns
        // the value captured before "in" takes effect.
        const auto scan32 = [&chain](std::uint64_t instruction, std::uint32_t in) {
            chain.shift_ir(to_bits(instruction, ejtag_ir_length));
            return static_cast<std::uint32_t>(to_value(chain.shift_dr(to_bits(in, 32))));
        };
        scan32(ejtag_ir::tcbcontrole, 0x00000003u);
        // Write enable with register number 0, which selects TCBCONFIG, so the TCBDATA scan that
        // follows returns the configuration.
        scan32(ejtag_ir::tcbcontrolb, 0x80000000u);
        const std::uint32_t config = scan32(ejtag_ir::tcbdata, 0);
        if (!c.config) {
            // Zeros that keep nothing.
            EXPECT_EQ(nullptr, tap->trace_block());
            // The earlier scan shifted in 3; reading 0 here shows that without a block the value
            // was not kept.
            EXPECT_EQ(0u, scan32(ejtag_ir::tcbcontrole, 0));
            EXPECT_EQ(0u, config);
            continue;
        }
        ASSERT_NE(nullptr, tap->trace_block());
        EXPECT_EQ(0x00000003u, tap->trace_block()->control_value(trace_control_block::control::e));
        EXPECT_EQ(*c.config, config);
    }
    EXPECT_THROW(core_tap("mips32,halted,tcb=x"), std::invalid_argument);
}

} // namespace
} // namespace xq_testing
