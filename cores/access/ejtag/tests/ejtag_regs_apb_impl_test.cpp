/*
 * Drives the APB register layer against a fake bus and compares the exact list of bus accesses a
 * call makes, so an extra, missing or reordered access fails a test. The fixture shares one fake
 * with the object under test: a test loads register contents into the fake, calls a method, then
 * checks the recorded accesses, the returned values and, in places, the log text. Recorded
 * accesses pile up within a test, so the list has to be cleared before a second comparison.
 */
#include "cores/access/ejtag/ejtag_regs_apb_impl.h"

#include "cores/access/mdh_apb_accessor.h"
#include "cores/access/tests/support/logged_test.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "probe_server/probe/tests/support/failure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using access_test::logged_text;
using session_test::failure_of;

// One bus access: 'r' read32, 'w' write32, 'R' read_block, 'W' write_block.
struct access {
    char kind;
    std::uint32_t offset;
    std::uint32_t value; // the word written, or the block's word count
    // The value takes part in the comparison for reads too, but the fake records 0 there; an
    // expected 'r' entry therefore pins down offset and order, not the word returned.
    bool operator==(const access& other) const {
        return kind == other.kind && offset == other.offset && value == other.value;
    }
};

// Lets a failed comparison print readable accesses instead of raw bytes. The stream goes back to
// decimal at the end so later output is not left in hex.
std::ostream& operator<<(std::ostream& out, const access& a) {
    return out << a.kind << std::hex << " 0x" << a.offset << " 0x" << a.value << std::dec;
}

// An APB device whose registers read from `values` (0 when unset) and record every access.
class fake_accessor : public apb_utils::apb_accessor {
public:
    // Takes queued words for the offset first and falls back to `values` once the queue is empty.
    // A queue lets a register change between two reads, as a polled control register does;
    // `values` gives a steady answer.
    std::uint32_t read32(std::uint32_t offset) override {
        accesses.push_back({'r', offset, 0});
        auto queued = reads.find(offset);
        if (queued != reads.end() && !queued->second.empty()) {
            const std::uint32_t value = queued->second.front();
            queued->second.pop_front();
            return value;
        }
        // Indexing the map creates a missing entry as 0, which is what makes an unset register
        // read as zero.
        return values[offset];
    }
    void write32(std::uint32_t offset, std::uint32_t value) override {
        accesses.push_back({'w', offset, value});
    }
    // The access is recorded before the fault is raised, so a failed block read still shows up in
    // the list.
    void read_block(std::uint32_t offset, std::uint32_t count, std::uint32_t* buffer) override {
        accesses.push_back({'R', offset, count});
        if (fail_blocks) {
            exceptions::raise_category_error(1, "[APB dev 2] APB Fault");
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            // A rising pattern shows that words arrive in order and in the right slot: word 3 of a
            // block is 0x103.
            buffer[i] = 0x100 + i;
        }
    }
    // The words themselves are dropped, so tests on block writes prove the offset and the count
    // but not the data.
    void write_block(std::uint32_t offset, std::uint32_t count, const std::uint32_t*) override {
        accesses.push_back({'W', offset, count});
    }
    bool is_powered() override { return powered; }
    void assert_reset(std::uint32_t kind, bool assert) override {
        resets.emplace_back(kind, assert);
    }
    void sideband(std::uint8_t line, std::uint8_t value) override {
        sidebands.emplace_back(line, value);
    }
    void reset_cache(int) override { ++cache_resets; }
    // The trace results are computed from the arguments, so a forwarding call that swaps or loses
    // one gives a different number: action 2 with value 5 gives 205.
    int trace_action(int action, int value) override { return action * 100 + value; }
    int trace_command(int command, std::uint32_t*) override { return command + 1; }
    integer_variant trace_info(unsigned kind) override { return integer_variant(kind * 2); }
    void dbu_read_block64(std::uint32_t, std::uint32_t, std::uint32_t, std::uint64_t*,
                          std::uint32_t) override {}
    void dbu_write_block64(std::uint32_t, std::uint32_t, std::uint32_t, const std::uint64_t*,
                           std::uint32_t) override {}
    std::uint32_t tap_count() override { return 3; }
    bool is_high_latency() override { return true; }

    std::vector<access> accesses;
    std::map<std::uint32_t, std::uint32_t> values;
    std::map<std::uint32_t, std::deque<std::uint32_t>> reads;
    std::vector<std::pair<std::uint32_t, bool>> resets;
    std::vector<std::pair<int, int>> sidebands;
    int cache_resets = 0;
    bool powered = true;
    bool fail_blocks = false;
};

class EjtagRegsApbTest : public access_test::logged_test {
protected:
    // Must stay declared above `regs`: members are initialised in declaration order, and `regs` is
    // built from this pointer.
    std::shared_ptr<fake_accessor> bus = std::make_shared<fake_accessor>();
    ejtag_regs_apb_impl regs{bus};
};

TEST_F(EjtagRegsApbTest, RegistersSitInTheThreadsBlock) {
    struct row {
        const char* name;
        std::function<void(ejtag_regs&)> action;
        std::vector<access> expected;
    };
    // The thread number sits above the low byte of the offset and the register in that byte, so
    // register 0x0C of thread 3 is at 0x30C. Control writes come out with 0xC000 set, plus bit 31
    // unless the caller allows rocc to be cleared. Bit 0 of the caller's word is dropped while no
    // halt after reset is set: writing 1 with clearing allowed puts 0x0000C000 on the bus.
    const std::vector<row> rows = {
        {"idcode", [](ejtag_regs& r) { r.read_idcode(1); }, {{'r', 0x104, 0}}},
        {"impcode", [](ejtag_regs& r) { r.read_impcode(2); }, {{'r', 0x208, 0}}},
        {"ecr", [](ejtag_regs& r) { r.read_ecr(0); }, {{'r', 0x014, 0}}},
        {"address", [](ejtag_regs& r) { r.read_address(3); }, {{'r', 0x30C, 0}}},
        {"write address",
         [](ejtag_regs& r) { r.write_address(1, 0xFF200010); },
         {{'w', 0x10C, 0xFF200010}}},
        // The thread number is cut to 24 bits.
        {"masked thread", [](ejtag_regs& r) { r.read_idcode(0x01000001); }, {{'r', 0x104, 0}}},
        {"control of all", [](ejtag_regs& r) { r.read_control(1, 5); }, {{'r', 0x114, 0}}},
        {"write ecr keeps rocc",
         [](ejtag_regs& r) { r.write_ecr(1, 0, false); },
         {{'w', 0x114, 0x8000C000}}},
        {"write ecr may clear rocc",
         [](ejtag_regs& r) { r.write_ecr(1, 1, true); },
         {{'w', 0x114, 0x0000C000}}},
        {"fast write",
         [](ejtag_regs& r) {
             const std::uint32_t words[3] = {};
             EXPECT_TRUE(r.fast_write(2, 3, words));
             EXPECT_TRUE(r.fast_write_fpga(2, 3, words));
         },
         {{'W', 0x210, 3}, {'W', 0x210, 3}}},
        {"not on apb",
         [](ejtag_regs& r) {
             // These calls must leave the bus alone: the reads give 0, the fast transfers and the
             // engine query give false, and the empty expected list catches a stray access.
             std::uint32_t c = 1, d = 2, a = 3, words[2] = {};
             r.scan_all(0, c, d, a);
             r.write_all(0, c, d);
             r.write_all_and_read(0, c, d, a);
             EXPECT_EQ(r.read_tcbdata_register(0, 7718), 0u);
             r.write_tcbdata_register(0, 7718, 1, 2);
             EXPECT_EQ(r.read_address_64(0), 0u);
             r.write_address_64(0, 1, 2);
             EXPECT_EQ(r.read_data_64(0), 0u);
             r.write_data_64(0, 1, 2);
             EXPECT_FALSE(r.fast_read_32_over_64(0, 2, true, words));
             EXPECT_FALSE(r.fast_write_32_over_64(0, 2, true, words));
             EXPECT_FALSE(r.has_fpga_engine());
         },
         {}},
    };
    for (const row& r : rows) {
        // The rows share one bus and one `regs`, so the record is emptied to compare a row with
        // its own accesses alone. No row sets halt after reset, which would change bit 0 of the
        // control words in later rows.
        bus->accesses.clear();
        r.action(regs);
        EXPECT_EQ(bus->accesses, r.expected) << r.name;
    }
}

// The setting is remembered per thread and replaces the caller's bit 0. After it is set for thread
// 1, writing 1 there gives 0x8000C001, while the same write to thread 0 gives 0x8000C000. Setting
// or clearing it also writes control at once, with 0x00040000 set as well.
TEST_F(EjtagRegsApbTest, HaltAfterResetTravelsInBitZeroOfControl) {
    EXPECT_TRUE(regs.set_halt_after_reset(1, true));
    regs.write_ecr(1, 0x00000001, false);
    regs.write_ecr(0, 0x00000001, false);
    EXPECT_TRUE(regs.set_halt_after_reset(1, false));
    EXPECT_EQ(bus->accesses, (std::vector<access>{{'w', 0x114, 0x8004C001},
                                                  {'w', 0x114, 0x8000C001},
                                                  {'w', 0x014, 0x8000C000},
                                                  {'w', 0x114, 0x8004C000}}));
    bus->accesses.clear();
    // Asking for all cores still writes the addressed thread's control word, here thread 2 at
    // 0x214, but returns false and logs that the others were not reached.
    EXPECT_FALSE(regs.set_halt_after_reset_all(2, true));
    EXPECT_EQ(bus->accesses, (std::vector<access>{{'w', 0x214, 0x8004C001}}));
    EXPECT_NE(logged_text().find("Cannot set halt after reset on all cores"), std::string::npos);
}

TEST_F(EjtagRegsApbTest, ThreadsBeyondTheFourKeptAreRefused) {
    std::uint32_t tx = 0, rx = 0, channel = 0;
    bool valid = false, blocked = false;
    // These four calls accept threads 0 to 3. A larger number must raise the error before anything
    // reaches the bus, which the empty access list confirms at the end.
    const std::function<void()> actions[] = {
        [&] { regs.set_halt_after_reset(4, true); },
        [&] { regs.write_ecr(4, 0, false); },
        [&] { regs.write_ecr_and_read(7, tx); },
        [&] { regs.scan_fdc(4, 1, tx, rx, false, valid, true, blocked, channel); },
    };
    for (const auto& action : actions) {
        const session_test::failure f = failure_of(action);
        EXPECT_EQ(f.category, 2);
        EXPECT_EQ(f.code, 3);
    }
    EXPECT_TRUE(bus->accesses.empty());
}

TEST_F(EjtagRegsApbTest, DataAccessesThatWouldStallAreSkipped) {
    // PrAcc and PRnW: the core writes, DATA may be read.
    bus->reads[0x114] = {0x000C0000, 0x00040000, 0x00040000, 0x00080000};
    bus->values[0x110] = 0xABCD;
    // One control word is taken from the queue per data call, so the four queued words decide the
    // four calls in turn: read done, read skipped, write done, write skipped.
    EXPECT_EQ(regs.read_data(1), 0xABCDu);
    // A skipped read returns 0 without touching 0x110, so the caller cannot tell it from a real
    // zero except by the log.
    EXPECT_EQ(regs.read_data(1), 0u); // PrAcc alone: the core reads
    // A write needs the opposite direction from a read: 0x00040000 without 0x00080000 lets it
    // through.
    regs.write_data(1, 0x55);
    regs.write_data(1, 0x66); // no pending access
    EXPECT_EQ(bus->accesses, (std::vector<access>{{'r', 0x114, 0},
                                                  {'r', 0x110, 0},
                                                  {'r', 0x114, 0},
                                                  {'r', 0x114, 0},
                                                  {'w', 0x110, 0x55},
                                                  {'r', 0x114, 0}}));
    const std::string log = logged_text();
    EXPECT_NE(log.find("Ignoring read to 'data' as would block"), std::string::npos);
    EXPECT_NE(log.find("Ignoring write to 'data' as would block"), std::string::npos);
    // The sized forms reach DATA the same way.
    bus->accesses.clear();
    // The first queue is used up by now, so the two sized calls need control words of their own.
    bus->reads[0x114] = {0x000C0000, 0x00040000};
    EXPECT_EQ(regs.read_data_sized(1, true), 0xABCDu);
    // The wide flag has no effect here: the upper half is dropped and 0x55667788 is written in a
    // single access.
    regs.write_data_sized(1, 0x1122334455667788ull, true);
    EXPECT_EQ(bus->accesses,
              (std::vector<access>{
                  {'r', 0x114, 0}, {'r', 0x110, 0}, {'r', 0x114, 0}, {'w', 0x110, 0x55667788}}));
}

TEST_F(EjtagRegsApbTest, WriteEcrAndReadReadsBack) {
    bus->values[0x014] = 0x8004C008;
    // The argument goes both ways: 0x10 is sent as 0x8000C010, then replaced by the word read
    // back, which is also the return value.
    std::uint32_t control = 0x00000010;
    EXPECT_EQ(regs.write_ecr_and_read(0, control), 0x8004C008u);
    EXPECT_EQ(control, 0x8004C008u);
    EXPECT_EQ(bus->accesses, (std::vector<access>{{'w', 0x014, 0x8000C010}, {'r', 0x014, 0}}));
}

TEST_F(EjtagRegsApbTest, PcSamplesOfOneOrTwoWords) {
    // A two-word sample takes its first word from 0x120 and its second from 0x124. Two wide
    // samples use up 1, 2, 3, 4 and leave 5 at 0x120 for the one-word sample that follows.
    bus->reads[0x120] = {1, 3, 5};
    bus->reads[0x124] = {2, 4};
    std::uint32_t wide[4] = {};
    regs.read_pc_sample(1, wide, 64, 2);
    EXPECT_EQ(std::vector<std::uint32_t>(wide, wide + 4), (std::vector<std::uint32_t>{1, 2, 3, 4}));
    // The marker in the second slot shows that a one-word sample writes a single word.
    std::uint32_t narrow[2] = {0, 0xEEEE};
    regs.read_pc_sample(1, narrow, 32, 1);
    EXPECT_EQ(narrow[0], 5u);
    EXPECT_EQ(narrow[1], 0xEEEEu);
}

TEST_F(EjtagRegsApbTest, FdcExchange) {
    struct row {
        const char* name;
        std::uint32_t status;
        bool no_tx, rx_wanted;
        bool rx_valid, tx_blocked;
        std::uint32_t rx_channel;
        std::vector<access> expected;
    };
    // Channel 9 is sent; status bits: 1 nothing received, 2 transmit blocked, 4-7 transmit
    // channel, 8-11 received channel.
    const row rows[] = {
        {"receive and send",
         0x00000358,
         false,
         true,
         true,
         false,
         3,
         {{'r', 0x128, 0}, {'r', 0x12C, 0}, {'w', 0x128, 0x00000398}, {'w', 0x12C, 0xF00D}}},
        {"same channel again",
         0x00000392,
         false,
         false,
         false,
         false,
         3,
         {{'r', 0x128, 0}, {'w', 0x12C, 0xF00D}}},
        {"blocked", 0x00000506, false, true, false, true, 5, {{'r', 0x128, 0}}},
        {"no transmit", 0x00000700, true, false, false, false, 7, {{'r', 0x128, 0}}},
    };
    for (const row& r : rows) {
        bus->accesses.clear();
        bus->values[0x128] = r.status;
        bus->values[0x12C] = 0xBEEF;
        std::uint32_t tx = 0xF00D, rx = 0, channel = 99;
        // The flags start as the opposite of the expected result, and the channel at 99, so a call
        // that forgets to set one of them fails.
        bool valid = !r.rx_valid, blocked = !r.tx_blocked;
        regs.scan_fdc(1, 9, tx, rx, r.no_tx, valid, r.rx_wanted, blocked, channel);
        EXPECT_EQ(bus->accesses, r.expected) << r.name;
        EXPECT_EQ(valid, r.rx_valid) << r.name;
        EXPECT_EQ(blocked, r.tx_blocked) << r.name;
        EXPECT_EQ(channel, r.rx_channel) << r.name;
        // Without a valid word `rx` has no expected content, so it is not checked.
        if (r.rx_valid) {
            EXPECT_EQ(rx, 0xBEEFu);
        }
    }
}

TEST_F(EjtagRegsApbTest, FastReadReportsABusFault) {
    std::uint32_t buffer[4] = {};
    EXPECT_TRUE(regs.fast_read(2, 4, buffer));
    EXPECT_EQ(buffer[3], 0x103u);
    // The FPGA form makes the same kind of block read at the same offset, as APB has no separate
    // engine.
    EXPECT_TRUE(regs.fast_read_fpga(2, 1, buffer));
    EXPECT_EQ(bus->accesses, (std::vector<access>{{'R', 0x210, 4}, {'R', 0x210, 1}}));
    // A bus fault must not escape as an exception: the call returns false and logs the fault text
    // with the thread number added.
    bus->fail_blocks = true;
    EXPECT_FALSE(regs.fast_read(2, 4, buffer));
    EXPECT_NE(logged_text().find("[APB dev 2] APB Fault [thread 2]"), std::string::npos);
}

TEST_F(EjtagRegsApbTest, TraceWordsThroughTheWindow) {
    bus->reads[0x11C] = {0x00000001, 0x00000002};
    // An address goes to 0x118 and the data then passes through 0x11C. The first word read is the
    // upper half: 1 and 2 give 0x100000002, which the log shows in decimal as 4294967298.
    EXPECT_EQ(regs.read_trace_word(1), 0x0000000100000002ull);
    EXPECT_EQ(
        bus->accesses,
        (std::vector<access>{
            {'w', 0x118, 0x7F303F84}, {'r', 0x11C, 0}, {'w', 0x118, 0x7F303F80}, {'r', 0x11C, 0}}));
    EXPECT_NE(logged_text().find("word 4294967298"), std::string::npos);

    // Read pointer 0x12345678: (0x12345678 & 0x0FFFFFFF) - 0x00D00000 = 0x01645678.
    bus->accesses.clear();
    bus->values[0x11C] = 0x12345678;
    // A trace word is 64 bits, so three of them fill six buffer entries and the block read asks
    // for a count of 6.
    std::uint32_t buffer[6] = {};
    regs.read_trace_block(1, 3, buffer);
    EXPECT_EQ(
        bus->accesses,
        (std::vector<access>{
            {'w', 0x118, 0x7F303F90}, {'r', 0x11C, 0}, {'w', 0x118, 0x01645678}, {'R', 0x11C, 6}}));
}

TEST_F(EjtagRegsApbTest, DrsegRegistersThroughTheWindow) {
    // ejtag_dcr at drseg offset 0, ejtag_ibs at 0x1000.
    bus->values[0x11C] = 0x12345678;
    EXPECT_EQ(regs.read_drseg_reg(1, 719), 0x12345678u);
    // The window address is 0x7F300000 plus the register's offset, so index 722 lands at
    // 0x7F301000. It is written again for the next access even though the register is the same.
    regs.write_drseg_reg(1, 722, 0xA5);
    EXPECT_EQ(regs.read_trace_reg(1, 722), 0x12345678u);
    EXPECT_EQ(bus->accesses, (std::vector<access>{{'w', 0x118, 0x7F300000},
                                                  {'r', 0x11C, 0},
                                                  {'w', 0x118, 0x7F301000},
                                                  {'w', 0x11C, 0xA5},
                                                  {'w', 0x118, 0x7F301000},
                                                  {'r', 0x11C, 0}}));
    EXPECT_NE(logged_text().find("index 722, val 0x000000a5"), std::string::npos);

    // A register without a drseg offset is refused without a bus access.
    bus->accesses.clear();
    // An unknown register is handled softly, unlike a thread out of range: the read gives 0, the
    // write does nothing, and both return normally.
    EXPECT_EQ(regs.read_drseg_reg(1, 703), 0u);
    regs.write_trace_reg(1, 703, 1, 0);
    EXPECT_TRUE(bus->accesses.empty());
    EXPECT_NE(logged_text().find("Unsupported register, index 703"), std::string::npos);
}

TEST_F(EjtagRegsApbTest, ProbeOperationsAreForwarded) {
    regs.assert_reset(0, false);
    regs.assert_reset(3, true);
    regs.assert_dint(0, true);
    regs.assert_dint(0, false);
    regs.reset_cache();
    EXPECT_EQ(bus->resets, (std::vector<std::pair<std::uint32_t, bool>>{{0, false}, {3, true}}));
    EXPECT_EQ(bus->sidebands, (std::vector<std::pair<int, int>>{{2, 1}, {2, 0}}));
    EXPECT_EQ(bus->cache_resets, 1);
    EXPECT_TRUE(regs.is_powered(0));
    // Changing the fake after the first query shows that the power state is asked for again and
    // not remembered.
    bus->powered = false;
    EXPECT_FALSE(regs.is_powered(0));
    EXPECT_EQ(regs.tap_count(), 3u);
    EXPECT_TRUE(regs.is_high_latency());
    EXPECT_EQ(regs.trace_action(2, 5), 205);
    EXPECT_EQ(regs.trace_command(6, nullptr), 7);
    EXPECT_EQ(regs.trace_info(4), integer_variant(8u));
}

} // namespace
