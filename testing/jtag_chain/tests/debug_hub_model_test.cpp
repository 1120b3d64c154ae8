/*
 * Exercises a simulated debug hub, reached through a simulated JTAG chain, by scanning its
 * registers and comparing the captured bits with words worked out by hand. The fixture's helpers
 * build on each other: ir and dr make single scans, apb one 39-bit access scan, select picks a
 * slot and block, and read and write add the collecting scan. Accesses are pipelined, so the scan
 * that starts one returns an earlier result. Further tests cover the description parser, register
 * ports added from outside, and the server program that offers a chain over a socket.
 */
#include "testing/jtag_chain/debug_hub_model.h"

#include "jtag/chain/chain_decoding.h"
#include "jtag/chain/chain_table.h"
#include "jtag/tap/socket_tap.h"
#include "testing/jtag_chain/chain_server.h"
#include "testing/jtag_chain/model_tap.h"
#include "testing/jtag_chain/tests/support/child_process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace xq_testing {
namespace {

// Requests and responses of the 39-bit APB access register, worked out by hand (Python int
// arithmetic) from the register layout: request start | read << 1 | register | data << 7,
// response valid | OK << 1 | code << 2 | data << 7.
constexpr std::uint64_t idle = 0x0;
// 0x12345678 << 7 is 0x91A2B3C00; register 0x10 keeps its place in bits 2 to 6 and bit 0 starts
// the access. Bit 1 is clear, which makes it a write.
constexpr std::uint64_t write_0x10_12345678 = 0x91a2b3c11;
constexpr std::uint64_t read_0x10 = 0x13;
constexpr std::uint64_t read_0x1c = 0x1f;
constexpr std::uint64_t valid_ok_0 = 0x3;
constexpr std::uint64_t valid_ok_12345678 = 0x91a2b3c03;
// 0xDEADBEEF << 7 is 0x6F56DF7780, and the low 3 is valid plus OK with code 0. The data reaches up
// to bit 38, so these words need 64-bit constants.
constexpr std::uint64_t valid_ok_deadbeef = 0x6f56df7783;
constexpr std::uint64_t valid_ok_cafef00d = 0x657f780683;
constexpr std::uint64_t valid_ok_0badc0de = 0x5d6e06f03;
// Valid is clear and OK is set, so a busy answer can't be mistaken for a fault, which has valid
// set and OK clear.
constexpr std::uint64_t busy = 0x2;
// The code sits above the valid and OK bits: 1 << 2 | 1 is 5, code 2 gives 9 and code 5 gives
// 0x15.
constexpr std::uint64_t fault_1 = 0x5;
constexpr std::uint64_t fault_2 = 0x9;
constexpr std::uint64_t fault_5 = 0x15;

// An offset travels in two parts: the select word carries the slot and offset bits 7 to 11, the
// access request carries bits 2 to 6. Slot 1 with offset 0x90 gives 0x1080 here, and the remaining
// 0x10 goes into the request.
std::uint32_t select_word(std::uint32_t slot, std::uint32_t offset) {
    return (slot << 12) + (offset & 0xF80);
}

// One scripted scan: an IR scan first when an instruction is given (its capture must end in
// binary 01), then a DR scan whose captured bits must be the expected ones.
struct scan_step {
    // Left empty, the instruction loaded by an earlier step or by select stays in force and the
    // step is a DR scan alone.
    std::optional<std::uint32_t> instruction;
    unsigned bits;
    // Shifted in by the same scan that shifts the expected bits out, so the expected value shows
    // the register before this input takes effect.
    std::uint64_t in;
    std::uint64_t expected;
};

// Slots: 0 a MIPS core with two EJTAG blocks, 1 a memory-mapped block, 2 empty, 3 a
// memory-mapped block without power, 4 a coherent processing system of three cores. The hub
// sits at chain position 1, behind a plain 4-bit TAP.
class DebugHub : public ::testing::Test {
protected:
    // Has to match the hub's place in the list given to build_chain: the constructor dereferences
    // the result of a dynamic cast, which is null for a device of another type.
    static constexpr unsigned hub_position = 1;

    DebugHub()
        : chain(build_chain(
              {parse_tap_description("irlen=4,idcode=0x4ba00477"),
               parse_tap_description("mdh,mux=2,apb=core:prid=0x1a2b:threads=2,apb=mmio:0x90=7,"
                                     "apb=empty,apb=mmio:off,apb=cps:cores=3")})),
          tap(chain),
          hub(*std::dynamic_pointer_cast<debug_hub_model>(chain->device_at(hub_position))) {}

    // Returns the bits captured from the 5-bit instruction register, which run expects to be
    // 00001.
    std::uint32_t ir(std::uint32_t instruction) {
        std::uint32_t out = 0;
        tap.scan_sequence(hub_position, scan_kind::ir_scan, 5, 1, &instruction, &out, true);
        return out;
    }
    // The tap takes 32-bit words, lowest first, so a 39-bit value is split into its low 32 bits
    // and a second word with the top 7.
    std::uint64_t dr(unsigned bits, std::uint64_t value) {
        const std::uint32_t in[2] = {static_cast<std::uint32_t>(value),
                                     static_cast<std::uint32_t>(value >> 32)};
        std::uint32_t out[2] = {0, 0};
        tap.scan_sequence(hub_position, scan_kind::dr_scan, bits, 1, in, out, true);
        // The second word counts only for scans wider than 32 bits. It is widened before the
        // shift, because shifting a 32-bit value by 32 is undefined.
        return out[0] | (bits > 32 ? std::uint64_t{out[1]} << 32 : 0);
    }
    // Returns the response to what came before this request, so a caller needs one more call to
    // see the outcome of its own access.
    std::uint64_t apb(std::uint64_t request) { return dr(apb_access_bits, request); }
    // Ends with the access instruction loaded, so any number of apb calls can follow without
    // another IR scan. The select word has to be in place before the first of them starts an
    // access.
    void select(std::uint32_t slot, std::uint32_t offset) {
        ir(debug_hub_ir::select);
        dr(32, select_word(slot, offset));
        ir(debug_hub_ir::apb_access);
    }
    // One read: select, start, collect; the response must be valid and OK.
    std::uint32_t read(std::uint32_t slot, std::uint32_t offset) {
        select(slot, offset);
        // The 3 is start plus read. For offset 0xFF0 the select word carries 0xF80 and this
        // request is 0x70 | 3 = 0x73.
        apb((offset & 0x7C) | 3);
        const std::uint64_t response = apb(idle);
        EXPECT_EQ(response & 3u, 3u) << std::hex << slot << ":" << offset;
        // The data begins at bit 7 of 39, so exactly 32 bits remain and the cast drops nothing. A
        // failed check above doesn't stop the test, so the data is returned in that case too.
        return static_cast<std::uint32_t>(response >> 7);
    }
    // Makes a single collecting scan, so it suits accesses that finish at once and without a
    // fault; tests of slow or faulting accesses use select and apb directly.
    void write(std::uint32_t slot, std::uint32_t offset, std::uint32_t value) {
        select(slot, offset);
        apb((std::uint64_t{value} << 7) | (offset & 0x7C) | 1);
        EXPECT_EQ(apb(idle) & 3u, 3u) << std::hex << slot << ":" << offset;
    }

    // Plays the steps in order on one hub, so the expected value of a step depends on the steps
    // before it. The step number in the message tells which row of the list failed.
    void run(const std::vector<scan_step>& steps) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (steps[i].instruction) {
                EXPECT_EQ(ir(*steps[i].instruction), 1u) << "step " << i;
            }
            EXPECT_EQ(dr(steps[i].bits, steps[i].in), steps[i].expected)
                << std::hex << "step " << std::dec << i;
        }
    }

    // Members are initialised in the order they are declared: tap is built from chain and hub
    // refers to a device looked up in chain, so chain has to stay first.
    std::shared_ptr<chain_model> chain;
    model_tap tap;
    debug_hub_model& hub;
};

TEST_F(DebugHub, IdentityAndHubRegisters) {
    // After a reset both TAPs have their IDCODE selected; the hub's comes second.
    chain->reset_by_tms();
    // The bits arrive lowest first, so the plain TAP's IDCODE fills bits 0 to 31 of the result and
    // the hub's fills bits 32 to 63.
    EXPECT_EQ(to_value(chain->shift_dr(bit_vector(64, false))),
              (std::uint64_t{default_debug_hub_idcode} << 32) | 0x4ba00477u);
    // Registers are scanned in pairs: the first scan captures the old value while loading a new
    // one, the second shows what was kept. SELECT gives 0 and then 0x2F80, while POWER_STATUS
    // stays 0x73 after ones were shifted in, so it ignores writes. 0x73 is 0111 0011 in binary:
    // bits 0, 1 and 4 for the slots, 5 and 6 for the mux.
    run({
        {debug_hub_ir::idcode, 32, 0, default_debug_hub_idcode},
        {debug_hub_ir::impcode, 32, 0xFFFFFFFF, default_debug_hub_impcode},
        // Five devices (bits 1-6) and two mux positions (bits 7-12).
        {debug_hub_ir::control, 32, 0, 0x10A},
        // Selection reads back.
        {debug_hub_ir::select, 32, 0x2F80, 0},
        {debug_hub_ir::select, 32, 0, 0x2F80},
        // Slots 0, 1 and 4 powered; the mux positions on bits 5 and 6.
        {debug_hub_ir::power_status, 32, 0xFFFFFFFF, 0x73},
        {debug_hub_ir::power_status, 32, 0, 0x73},
        {debug_hub_ir::mux, 32, 0x2, 0},
        {debug_hub_ir::mux, 32, 0, 0x2},
        {debug_hub_ir::mux_select, 32, 0xFFFFFFDF, 0xFFFFFFFF},
        {debug_hub_ir::mux_select, 32, 0, 0xFFFFFFDF},
        // Unknown instructions are BYPASS.
        {0x1E, 1, 0x1, 0x0},
    });
    // The mask picks bits 11 to 13, and 0x2000 within it is the field value 4.
    EXPECT_EQ(default_debug_hub_impcode & 0x3800u, 0x2000u);
}

TEST_F(DebugHub, PipelinedWriteThenRead) {
    // The scan that starts the read still returns 0x12345678: the idle scan before it started
    // nothing, so the write's response stays in place until the read has run.
    run({
        {debug_hub_ir::select, 32, select_word(1, 0x90), 0},
        // Nothing happened yet: valid and OK.
        {debug_hub_ir::apb_access, 39, write_0x10_12345678, valid_ok_0},
        // The idle scan collects the write, echoing its data.
        {std::nullopt, 39, idle, valid_ok_12345678},
        {std::nullopt, 39, read_0x10, valid_ok_12345678},
        // The read's data comes with the next scan.
        {std::nullopt, 39, idle, valid_ok_12345678},
    });
    EXPECT_EQ(hub.word(1, 0x90), 0x12345678u);
    EXPECT_EQ(hub.writes(1, 0x90), std::vector<std::uint32_t>{0x12345678});
    // Five scans leave two log entries, because an idle scan has its start bit clear and makes no
    // access.
    ASSERT_EQ(hub.accesses().size(), 2u);
    EXPECT_FALSE(hub.accesses()[0].read);
    EXPECT_TRUE(hub.accesses()[1].read);
    // The hub joins the two parts of the offset again: 0x80 from the select word and 0x10 from the
    // request.
    EXPECT_EQ(hub.accesses()[1].offset, 0x90u);
}

TEST_F(DebugHub, DataPortReadsFollowTheQueueThenTheRegister) {
    hub.set_word(1, 0x9C, 0x0BADC0DE);
    // Two queued values answer the first two reads, in order; the third read finds the queue empty
    // and gets the register's own 0x0BADC0DE.
    hub.queue_reads(1, 0x9C, {0xDEADBEEF, 0xCAFEF00D});
    select(1, 0x9C);
    run({
        {std::nullopt, 39, read_0x1c, valid_ok_0},
        {std::nullopt, 39, read_0x1c, valid_ok_deadbeef},
        {std::nullopt, 39, read_0x1c, valid_ok_cafef00d},
        {std::nullopt, 39, idle, valid_ok_0badc0de},
    });
}

TEST_F(DebugHub, SlowAccessesAnswerValidClearAndDropStartsWhileBusy) {
    // Two busy scans for each slow access, and one slow access in total; the second access
    // therefore answers on the next scan.
    hub.set_busy_scans(2, 1);
    hub.queue_reads(1, 0x9C, {0xDEADBEEF, 0xCAFEF00D});
    select(1, 0x9C);
    run({
        {std::nullopt, 39, read_0x1c, valid_ok_0},
        // Busy twice; these starts are dropped.
        {std::nullopt, 39, read_0x1c, busy},
        {std::nullopt, 39, read_0x1c, busy},
        // Completes; this scan's start is taken, and only the first access was slow.
        {std::nullopt, 39, read_0x1c, valid_ok_deadbeef},
        {std::nullopt, 39, idle, valid_ok_cafef00d},
    });
    // Four starts were sent, but the two dropped ones left no log entry and used up no queued
    // value, or 0xCAFEF00D would not have come second.
    EXPECT_EQ(hub.accesses().size(), 2u);
}

TEST_F(DebugHub, AbortThroughControlEndsAHungAccess) {
    // With this setting further scans alone don't finish the access, so something has to abort it.
    hub.set_busy_scans(debug_hub_model::never);
    select(1, 0x90);
    // Shifting 1 into CONTROL asks for the abort, while the bits captured by that same scan are
    // still the usual device and mux counts, 0x10A.
    run({
        {std::nullopt, 39, read_0x10, valid_ok_0},
        {std::nullopt, 39, idle, busy},
        {std::nullopt, 39, idle, busy},
        {debug_hub_ir::control, 32, 1, 0x10A},
        // The aborted access reports fault 2 once.
        {debug_hub_ir::apb_access, 39, idle, fault_2},
        {std::nullopt, 39, idle, valid_ok_0},
    });
    EXPECT_EQ(hub.abort_requests(), 1u);
    EXPECT_FALSE(hub.access_in_progress());
    // The abort closes the entry of the read that was under way and adds none of its own.
    ASSERT_EQ(hub.accesses().size(), 1u);
    EXPECT_EQ(hub.accesses()[0].fault, apb_fault::aborted);
}

TEST_F(DebugHub, HardResetAbortsTheAccessInProgress) {
    hub.set_busy_scans(debug_hub_model::never);
    select(1, 0x90);
    apb(write_0x10_12345678);
    // The line is driven low and then high again. The next access scan loads no instruction first,
    // so the test also shows that the pulse leaves the access instruction selected.
    tap.set_sideband(sideband::hard_reset, false);
    tap.set_sideband(sideband::hard_reset, true);
    EXPECT_EQ(apb(idle), fault_2);
    // The write never happened.
    EXPECT_EQ(hub.word(1, 0x90), 7u);
}

TEST_F(DebugHub, TapResetForgetsTheSelectionAndTheAccess) {
    hub.set_busy_scans(debug_hub_model::never);
    select(1, 0x90);
    apb(read_0x10);
    // Checked before the reset, since otherwise the test would also pass if the access had not
    // been started at all.
    ASSERT_TRUE(hub.access_in_progress());
    tap.tap_reset(reset_mode::trst);
    EXPECT_FALSE(hub.access_in_progress());
    EXPECT_EQ(hub.selection(), 0u);
    // All ones is the state with no mux position chosen, because a position is chosen by clearing
    // its bit.
    EXPECT_EQ(hub.mux_select(), 0xFFFFFFFFu);
}

TEST_F(DebugHub, FaultsAreReportedOnceWithTheirCode) {
    struct row {
        const char* what;
        std::uint32_t slot;
        std::uint32_t offset;
        std::uint64_t expected;
    };
    // Slot 1, offset 0x94, code 5, for one access.
    hub.add_fault({1, 0x94, 5, 1});
    // The order of the rows matters: the first uses up the rule's one access, so the second reads
    // the same register without a fault and gets 0.
    const row rows[] = {
        {"rule", 1, 0x94, fault_5},       {"rule used up", 1, 0x94, valid_ok_0},
        {"empty slot", 2, 0x10, fault_1}, {"unpowered", 3, 0x10, fault_1},
        {"no such slot", 40, 0, fault_1},
    };
    for (const auto& r : rows) {
        select(r.slot, r.offset);
        apb((r.offset & 0x7C) | 3);
        EXPECT_EQ(apb(idle), r.expected) << r.what;
        // A fault is reported once; later idle scans are valid and OK.
        EXPECT_EQ(apb(idle), valid_ok_0) << r.what;
    }
    // A faulted write leaves the register alone; the rule holds for every access.
    hub.add_fault({1, 0x90, 3, std::nullopt});
    for (int i = 0; i < 3; ++i) {
        select(1, 0x90);
        apb(write_0x10_12345678);
        // Code 3 in a response is 3 << 2 | 1 = 0xD.
        EXPECT_EQ(apb(idle), 0xDu) << i;
    }
    EXPECT_EQ(hub.word(1, 0x90), 7u);
    // The write log holds completed writes, so the three faulted ones are absent from it.
    EXPECT_TRUE(hub.writes(1, 0x90).empty());
}

TEST_F(DebugHub, PowerFollowsTheTargetAndTheDevices) {
    hub.set_powered(1, false);
    ir(debug_hub_ir::power_status);
    // 0x73 without bit 1 is 0x71: switching one slot off leaves the others and the mux bits alone.
    EXPECT_EQ(dr(32, 0), 0x71u);
    EXPECT_EQ(read(0, 0xFF0), 0x0Du);
    chain->set_line(chain_line::target_power, false);
    ir(debug_hub_ir::power_status);
    // Without target power the mux bits go to 0 as well, not just the slot bits.
    EXPECT_EQ(dr(32, 0), 0u);
    select(0, 0xFF0);
    apb((0xFF0 & 0x7C) | 3);
    // A slot without power answers with the same code as an empty one.
    EXPECT_EQ(apb(idle), fault_1);
    chain->set_line(chain_line::target_power, true);
    // Slot 0 answers again without a call to set_powered, so losing target power did not change
    // the slot's own setting.
    EXPECT_EQ(read(0, 0xFF0), 0x0Du);
}

// The class is the nibble in bits 4 to 7 of the word at 0xFF4. The kind and prid are compared only
// in rows of class 14; in the other rows they are placeholders.
struct identity_row {
    const char* description;
    std::uint32_t expected_class;
    std::uint32_t kind;
    std::uint16_t prid;
};

TEST(DebugHubIdentity, IdentificationWordsDecodeToKindAndPrid) {
    const identity_row rows[] = {
        {"rom", 1, 0, 0},
        {"debug", 9, 0, 0},
        {"other", 0, 0, 0},
        {"mdh", 14, 1, 0},
        {"dbu:prid=0x1a00", 14, 2, 0x1a00},
        {"apb2ejtag", 14, 3, 0},
        {"core:prid=0xa5c3", 14, 4, 0xa5c3},
        {"mmio", 14, 5, 0},
        {"mmio6", 14, 6, 0},
        {"cps", 14, 7, 0},
        {"challenge", 14, 8, 0},
    };
    for (const auto& r : rows) {
        // Built straight from a description, with no chain: the words are read from the model
        // itself and no scans are involved.
        const debug_hub_model hub(
            parse_debug_hub_description(std::string("mdh,apb=") + r.description));
        // The component words and the class.
        EXPECT_EQ(hub.word(0, 0xFF0), 0x0Du) << r.description;
        EXPECT_EQ((hub.word(0, 0xFF4) >> 4) & 0xF, r.expected_class) << r.description;
        EXPECT_EQ(hub.word(0, 0xFF8), 0x05u) << r.description;
        EXPECT_EQ(hub.word(0, 0xFFC), 0xB1u) << r.description;
        if (r.expected_class == 14) {
            EXPECT_EQ(hub.word(0, 0xFC8), r.kind) << r.description;
            // The prid is spread over three words: bits 8 to 15 in 0xFE0, bits 4 to 7 in the high
            // nibble of 0xFE8, bits 0 to 3 in the high nibble of 0xFEC. For 0xA5C3 the parts are
            // 0xA500, 0xC0 and 0x3. The low nibbles of the last two words are masked off, as they
            // are not part of it.
            const std::uint32_t prid = ((hub.word(0, 0xFE0) << 8) & 0xFFFF) |
                                       (hub.word(0, 0xFE8) & 0xF0) |
                                       ((hub.word(0, 0xFEC) & 0xF0) >> 4);
            EXPECT_EQ(prid, r.prid) << r.description;
        }
    }
}

TEST_F(DebugHub, IdentificationWordsAreReadOnlyOnTheBus) {
    write(0, 0xFC8, 0x55);
    write(0, 0xFF4, 0x55);
    // 4 is the kind of a core, and 0xE0 is class 14 in bits 4 to 7; both are unchanged by the 0x55
    // written before.
    EXPECT_EQ(read(0, 0xFC8), 4u);
    EXPECT_EQ(read(0, 0xFF4), 0xE0u);
    // The writes were taken by the bus all the same.
    EXPECT_EQ(hub.writes(0, 0xFC8), std::vector<std::uint32_t>{0x55});
}

TEST_F(DebugHub, EjtagBlocksPerThread) {
    for (std::uint32_t thread = 0; thread < 2; ++thread) {
        // Each thread's block starts 256 bytes after the previous one, so thread 1's registers
        // begin at offset 0x100.
        const std::uint32_t a = thread * 256;
        EXPECT_EQ(read(0, a + 4), default_apb_ejtag_idcode) << thread;
        EXPECT_EQ(read(0, a + 8), default_apb_ejtag_impcode) << thread;
        EXPECT_EQ(read(0, a + 40), 0x2u) << thread;
        write(0, a + 4, 0);
        EXPECT_EQ(read(0, a + 4), default_apb_ejtag_idcode) << thread;
        // ADDRESS, DATA and CONTROL read back, each block its own.
        for (const std::uint32_t r : {12u, 16u, 20u, 32u, 44u}) {
            // The value names both thread and register: thread 1 with register 12 gets 0x200C.
            // Reading back starts after both blocks are filled, so two blocks sharing storage
            // would show up as thread 0 returning thread 1's values.
            write(0, a + r, 0x1000 * (thread + 1) + r);
        }
    }
    for (std::uint32_t thread = 0; thread < 2; ++thread) {
        for (const std::uint32_t r : {12u, 16u, 20u, 32u, 44u}) {
            EXPECT_EQ(read(0, thread * 256 + r), 0x1000 * (thread + 1) + r) << thread << " " << r;
        }
    }
    // No third block.
    EXPECT_EQ(read(0, 2 * 256 + 8), 0u);
}

TEST_F(DebugHub, EjtagWindowDataFollowsTheWindowAddress) {
    // Register 24 holds the window address and register 28 gives access to the word at that
    // address. Going back to 0x7F300010 has to bring back 0x11111111, so the words are kept per
    // address and not in the data register.
    write(0, 256 + 24, 0x7F300010);
    write(0, 256 + 28, 0x11111111);
    write(0, 256 + 24, 0x7F300020);
    write(0, 256 + 28, 0x22222222);
    EXPECT_EQ(read(0, 256 + 28), 0x22222222u);
    write(0, 256 + 24, 0x7F300010);
    EXPECT_EQ(read(0, 256 + 28), 0x11111111u);
    EXPECT_EQ(hub.window_word(0, 1, 0x7F300020), 0x22222222u);
    // Thread 0's window is apart.
    write(0, 24, 0x7F300010);
    // The same address was filled through thread 1's window, so 0 here shows that the two windows
    // don't share their words.
    EXPECT_EQ(read(0, 28), 0u);
}

TEST_F(DebugHub, CpsCountsItsCoresAndCoreThreadsShareTheImpcode) {
    // The field holds the number of cores less one, so three cores read as 2.
    EXPECT_EQ(read(4, 0) & 0xF, 2u);
    // Counting VPEs as the SoC handler does: blocks whose IMPCODE equals block 0's outside bits
    // 1 to 10.
    const std::uint32_t first = read(0, 8);
    std::uint32_t v = 1;
    // Block 1 matches, which takes v to 2; block 2 reads 0, differs from the first IMPCODE outside
    // the ignored bits and ends the loop. The limit of 4 keeps the loop finite if the blocks go on
    // matching.
    while (v < 4 && ((read(0, v * 256 + 8) ^ first) & ~0x7FEu) == 0) {
        ++v;
    }
    EXPECT_EQ(v, 2u);
}

// The chain decoder sees a hub at position 1 and nothing else there.
TEST_F(DebugHub, ChainDecoderRecognisesTheHub) {
    tdd::chain_table table;
    table.rows.resize(2);
    table.rows[0].ir_length = 4;
    table.rows[1].ir_length = 5;
    table.rows[1].tap_type = tdd::tap_types::mips_mdh;
    // The lengths are measured on the chain and then given to the tap; the next check compares
    // them with what the description asked for.
    tap.set_ir_lengths(read_ir_lengths(tap));
    EXPECT_EQ(tap.ir_lengths(), (std::vector<std::uint8_t>{4, 5}));
    const auto idcodes = read_idcodes(tap, 2);
    ASSERT_EQ(idcodes.size(), 2u);
    // A missing IDCODE becomes 0 and fails the comparison, where reading an empty optional would
    // be an error.
    EXPECT_EQ(idcodes[1].value_or(0), default_debug_hub_idcode);

    EXPECT_TRUE(is_mips_mdh(1, tap, table));
    bool is_64bit = false;
    EXPECT_FALSE(is_mips_target_by_tap_num(1, tap, 1, is_64bit));
    EXPECT_FALSE(is_mips_cm_by_tap_num(1, tap, 1));
    EXPECT_FALSE(is_mips64r6_dbu(1, tap, table));
    EXPECT_EQ(mdh_read_control(1, tap, table), 0x10Au);
    // Mux device 1 sits on status bit 5.
    EXPECT_TRUE(mdh_device_powered(1, tap, table, 1));
    mdh_select_device(1, tap, table, 2);
    // Mux device 1 is bit 5, so device 2 is bit 6: clearing it in all ones leaves 0xFFFFFFBF.
    EXPECT_EQ(hub.mux_select(), 0xFFFFFFBFu);
}

TEST(DebugHubDescription, ParsesKeysAndDevices) {
    // The items of slow are busy scans and then the number of slow accesses; those of fault are
    // slot, offset, code and number of times. fault=0:8 leaves out the last two and gets the
    // unavailable code with no limit on its use.
    const debug_hub_config c = parse_debug_hub_description(
        "mdh,idcode=0x1234567f,impcode=0x2001,mux=3,slow=4:2,fault=1:0x44:6:2,fault=0:8,"
        "apb=core:prid=0x1a2b:threads=4:off:0x20=0x99,apb=empty,apb=cps:cores=2");
    EXPECT_EQ(c.idcode, 0x1234567fu);
    EXPECT_EQ(c.impcode, 0x2001u);
    EXPECT_EQ(c.mux_positions, 3u);
    EXPECT_EQ(c.busy_scans, 4u);
    EXPECT_EQ(c.busy_accesses.value_or(0), 2u);
    ASSERT_EQ(c.faults.size(), 2u);
    EXPECT_EQ(c.faults[0].slot, 1u);
    EXPECT_EQ(c.faults[0].offset, 0x44u);
    EXPECT_EQ(c.faults[0].code, 6u);
    EXPECT_EQ(c.faults[0].times.value_or(0), 2u);
    EXPECT_EQ(c.faults[1].code, apb_fault::unavailable);
    EXPECT_FALSE(c.faults[1].times.has_value());
    ASSERT_EQ(c.devices.size(), 3u);
    EXPECT_EQ(c.devices[0].kind, apb_device_kind::mips_core);
    EXPECT_EQ(c.devices[0].prid, 0x1a2bu);
    EXPECT_EQ(c.devices[0].threads, 4u);
    EXPECT_FALSE(c.devices[0].powered);
    EXPECT_EQ(c.devices[0].words.at(0x20), 0x99u);
    EXPECT_EQ(c.devices[1].kind, apb_device_kind::empty);
    EXPECT_EQ(c.devices[2].cores, 2u);
    // The word never stands in place of a number and gives the same constant the tests pass to
    // set_busy_scans.
    EXPECT_EQ(parse_debug_hub_description("mdh,slow=never").busy_scans, debug_hub_model::never);

    // Through the chain description: a hub device with the hub's IR length and IDCODE.
    const tap_description d = parse_tap_description("mdh,idcode=0x1234567f,apb=mmio");
    ASSERT_TRUE(d.hub.has_value());
    EXPECT_EQ(d.config.ir_length, 5u);
    EXPECT_EQ(d.config.idcode, 0x1234567fu);
    const auto chain = build_chain({parse_tap_description("irlen=4"), d});
    EXPECT_NE(std::dynamic_pointer_cast<debug_hub_model>(chain->device_at(1)), nullptr);
    EXPECT_EQ(chain->ir_lengths(), (std::vector<unsigned>{4, 5}));
}

TEST(DebugHubDescription, RefusesBadDescriptions) {
    // Several entries sit just past a limit: a prid of 17 bits, an IDCODE of 33 bits, an offset of
    // 0x1000, and fault codes 0 and 16 on either side of the four-bit range without 0. irlen
    // belongs to plain TAP descriptions and is refused for a hub.
    const char* const bad[] = {
        "mdh,apb=gizmo",
        "mdh,apb=core:prid=0x10000",
        "mdh,apb=core:frobs=1",
        "mdh,fault=1",
        "mdh,fault=1:2:0",
        "mdh,fault=1:2:16",
        "mdh,fault=1:0x1000",
        "mdh,slow=x",
        "mdh,slow=1:2:3",
        "mdh,mux=64",
        "mdh,idcode=0x100000000",
        "mdh,colour=red",
        "mdh,apb",
        "mdh,apb=mmio:0x1000=1",
        "mdh,apb=mmio:0x10=-1",
        "mdh,irlen=5",
    };
    for (const char* text : bad) {
        EXPECT_THROW(parse_tap_description(text), std::invalid_argument) << text;
    }
    std::string many = "mdh";
    // CONTROL counts devices in the six bits 1 to 6, which can't hold 64.
    for (int i = 0; i < 64; ++i) {
        many += ",apb=mmio";
    }
    EXPECT_THROW(parse_debug_hub_description(many), std::invalid_argument);
    EXPECT_FALSE(is_debug_hub_description("irlen=5"));
    // The name has to match as a whole; starting with mdh is not enough.
    EXPECT_FALSE(is_debug_hub_description("mdhx"));
}

// A kind added from outside answers the offsets its port claims (the register file the rest),
// takes its own items, and sees the chain's side-band lines; each hub built gets its own port.
TEST(DebugHubDescription, AddedKindsAnswerThroughTheirPort) {
    struct gadget_port : apb_register_port {
        explicit gadget_port(std::uint32_t start) : value(start) {}
        // Offset 0x100 alone goes to the port, which is why read and write can ignore the offset
        // they are given.
        bool claims(std::uint32_t offset) const override { return offset == 0x100; }
        std::uint32_t read(std::uint32_t) override { return value; }
        void write(std::uint32_t, std::uint32_t v) override { value = v; }
        void line_changed(chain_line line, bool level) override {
            // Counts the line going high and ignores it going low, so a full pulse adds one.
            if (line == chain_line::debug_interrupt && level) {
                ++interrupts;
            }
        }
        std::uint32_t value;
        unsigned interrupts = 0;
    };
    // The registration outlives the test: it keeps the list of ports alive itself.
    const auto ports = std::make_shared<std::vector<std::shared_ptr<gadget_port>>>();
    std::vector<std::shared_ptr<gadget_port>>& made = *ports;
    add_apb_port_kind("gadget", apb_device_kind::challenge,
                      [ports](const std::vector<std::string>& items) -> apb_port_maker {
                          // The items that arrive here are those the general parser didn't use:
                          // prid and 0x104=0x55 are handled before, and start=0x77 is left. rfind
                          // with position 0 tests whether the text begins with the prefix.
                          if (items.size() != 1 || items[0].rfind("start=", 0) != 0) {
                              throw std::invalid_argument("a gadget takes start=N");
                          }
                          const auto start = static_cast<std::uint32_t>(
                              parse_description_number(items[0].substr(6), 0xFFFFFFFFu, "start"));
                          // The number is parsed once with the description, while this maker runs
                          // for each hub built from it. That keeps a bad number an error of
                          // parsing and gives each hub a port of its own.
                          return [ports, start] {
                              ports->push_back(std::make_shared<gadget_port>(start));
                              return ports->back();
                          };
                      });
    const tap_description d =
        parse_tap_description("mdh,apb=mmio,apb=gadget:prid=0x12:start=0x77:0x104=0x55");
    ASSERT_EQ(d.hub->devices.size(), 2u);
    EXPECT_EQ(d.hub->devices[1].kind, apb_device_kind::challenge);
    EXPECT_EQ(d.hub->devices[1].prid, 0x12u);
    EXPECT_EQ(d.hub->devices[1].words.at(0x104), 0x55u);
    const auto chain = build_chain({d});
    // The second chain is thrown away at once; it is built to show that the same description
    // yields a second port.
    build_chain({d});
    ASSERT_EQ(made.size(), 2u);

    model_tap tap(chain);
    // Position 0, as the hub is alone on this chain. The instruction is loaded again before each
    // DR scan, so the IR scan between start and collect must not disturb the pending response.
    const auto scan = [&tap](std::uint32_t instruction, unsigned bits, std::uint64_t in) {
        std::uint32_t captured = 0;
        tap.scan_sequence(0, scan_kind::ir_scan, 5, 1, &instruction, &captured, true);
        const std::uint32_t words[2] = {static_cast<std::uint32_t>(in),
                                        static_cast<std::uint32_t>(in >> 32)};
        std::uint32_t out[2] = {0, 0};
        tap.scan_sequence(0, scan_kind::dr_scan, bits, 1, words, out, true);
        return out[0] | (std::uint64_t{out[1]} << 32);
    };
    // Slot 1 is the gadget. Without a value it reads, with request bits 3; with one it writes,
    // with request bit 1. For a read of 0x104 the select word is 0x1100 and the request is 4 | 3 =
    // 7.
    const auto access = [&scan](std::uint32_t offset, std::optional<std::uint32_t> write) {
        scan(debug_hub_ir::select, 32, select_word(1, offset));
        scan(debug_hub_ir::apb_access, apb_access_bits,
             (std::uint64_t{write.value_or(0)} << 7) | (offset & 0x7C) | (write ? 1u : 3u));
        const std::uint64_t response = scan(debug_hub_ir::apb_access, apb_access_bits, idle);
        EXPECT_EQ(response & 3u, 3u) << std::hex << offset;
        return static_cast<std::uint32_t>(response >> 7);
    };
    EXPECT_EQ(access(0x100, std::nullopt), 0x77u);
    access(0x100, 0x1234u);
    EXPECT_EQ(made[0]->value, 0x1234u);
    // The port of the discarded chain keeps its start value, so the write reached one port only.
    EXPECT_EQ(made[1]->value, 0x77u);
    EXPECT_EQ(access(0x104, std::nullopt), 0x55u);
    chain->set_line(chain_line::debug_interrupt, true);
    chain->set_line(chain_line::debug_interrupt, false);
    EXPECT_EQ(made[0]->interrupts, 1u);

    // No start, a start that is no number, and two starts: the first and last fail the gadget's
    // own count of items.
    const char* const bad[] = {"mdh,apb=gadget", "mdh,apb=gadget:start=x",
                               "mdh,apb=gadget:start=1:start=2"};
    for (const char* text : bad) {
        EXPECT_THROW(parse_tap_description(text), std::invalid_argument) << text;
    }
}

TEST(DebugHubModel, RefusesBadSettings) {
    debug_hub_model hub(parse_debug_hub_description("mdh,apb=mmio,apb=empty"));
    EXPECT_THROW(hub.add_fault({0, 0, 0, std::nullopt}), std::invalid_argument);
    EXPECT_THROW(hub.add_fault({0, 0, 16, std::nullopt}), std::invalid_argument);
    // Slot 1 exists but is empty, and slot 2 lies just past the last one; both are refused in the
    // same way.
    EXPECT_THROW(hub.word(1, 0), std::out_of_range);
    EXPECT_THROW(hub.set_word(2, 0, 0), std::out_of_range);
    EXPECT_THROW(hub.set_powered(5, false), std::out_of_range);
}

// The jtag_chain_server program, run with its standard input and output on pipes: it prints
// "ready <port>" and ends when its input closes.
child_process server_program(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), XQ_JTAG_CHAIN_SERVER);
    return child_process(std::move(arguments), false);
}

TEST(DebugHubServer, ServesAHubToTheSocketTap) {
    child_process program = server_program({"--tap", "irlen=4,idcode=0x4ba00477", "--tap",
                                            "mdh,apb=core:prid=0x1a2b,apb=mmio,fault=1:0x40:7:1"});
    // If the program ends without printing a line, the empty text fails the next check before a
    // port is cut out of it.
    const std::string ready = program.line().value_or("");
    ASSERT_EQ(ready.rfind("ready ", 0), 0u) << ready;
    socket_tap tap("127.0.0.1:" + ready.substr(6));
    // Whole-chain scans go to position 0, which must be declared first.
    tap.set_ir_lengths({5});
    tap.set_ir_lengths(read_ir_lengths(tap));
    ASSERT_EQ(tap.ir_lengths(), (std::vector<std::uint8_t>{4, 5}));

    tdd::chain_table table;
    table.rows.resize(2);
    table.rows[1].ir_length = 5;
    EXPECT_TRUE(is_mips_mdh(1, tap, table));
    // Two devices in the field that starts at bit 1 give 2 << 1 = 4; no mux was described, so its
    // field is 0.
    EXPECT_EQ(mdh_read_control(1, tap, table), 0x4u);

    // Slot 0's kind word, then the faulting register of slot 1, through combined scans.
    std::uint32_t in = select_word(0, 0xFC8);
    tap.ir_dr_scan(1, debug_hub_ir::select, 32, &in, nullptr);
    // Offset 0xFC8 is split into 0xF80 in the select word and 0x48 here, so the request is 0x4B.
    const std::uint32_t start_read[2] = {(0xFC8 & 0x7C) | 3, 0};
    const std::uint32_t idle_scan[2] = {0, 0};
    std::uint32_t out[2] = {0, 0};
    tap.ir_dr_scan(1, debug_hub_ir::apb_access, 39, start_read, out);
    // The collecting scan keeps the access instruction and so needs no combined scan. It
    // overwrites out, whose first contents were the response from before this access.
    tap.scan_sequence(1, scan_kind::dr_scan, 39, 1, idle_scan, out, true);
    // Valid, OK, data 4: 4 << 7 | 3.
    EXPECT_EQ(out[0], 0x203u);
    EXPECT_EQ(out[1], 0u);

    in = select_word(1, 0x40);
    tap.ir_dr_scan(1, debug_hub_ir::select, 32, &in, nullptr);
    // The write carries data 0 and is sent for its fault alone: the request is 0x40 | 1 = 0x41.
    const std::uint32_t start_write[2] = {(0x40 & 0x7C) | 1, 0};
    tap.ir_dr_scan(1, debug_hub_ir::apb_access, 39, start_write, out);
    tap.scan_sequence(1, scan_kind::dr_scan, 39, 1, idle_scan, out, true);
    // Valid, fault 7: 7 << 2 | 1.
    EXPECT_EQ(out[0], 0x1Du);
}

} // namespace
} // namespace xq_testing
