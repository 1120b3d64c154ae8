/*
 * Checks the APB form of the DBU registers against a fake bus that logs each access as a line of
 * text, so a test can compare the exact sequence of reads and writes as well as the returned
 * values. Register answers are planted in the fake before a call, and the register object under
 * test turns that call into bus accesses. The earlier tests cover single registers, split wide
 * registers, the FDC channel, log notes and probe operations. The later ones cover memory
 * exchanges, where an address goes to offset 44 and data passes through 48, 120 and 124. Timeouts
 * run on a stepped clock shared with the register object, so no test waits in real time.
 */
#include "cores/access/dbu/dbu_regs_apb_impl.h"

#include "cores/access/mdh_apb_accessor.h"
#include "cores/access/tests/support/logged_test.h"
#include "cores/access/tests/support/stepping_clock.h"
#include "foundation/base/exceptions.h"
#include "probe_server/probe/tests/support/failure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using access_test::log_position;
using access_test::logged;
using session_test::failure_of;

// A DBU register block that records every bus access as text: "r 44" (read32), "w 44 0x..."
// (write32), "R64 48/120/124 x2" and "W64 48/120/124 x2" (the 64-bit block exchanges).
// Registers read from their queue, then from `values` (0 when unset); a block read yields
// the 64-bit words 0x000000B1_000000B0, 0x000000B3_000000B2 ...
class fake_accessor : public apb_utils::apb_accessor {
public:
    // The latency flag selects the time allowed for an exchange: 1 ms when false and 50 ms when
    // true, as the timeout test checks.
    explicit fake_accessor(bool high_latency = false) : high_latency_(high_latency) {}

    // The access is recorded first, then the hook runs, and only then is the answer chosen. A hook
    // can therefore move the clock on while the read is still in progress. A queued answer is used
    // up by its read; once the queue is empty, the standing value answers for good.
    std::uint32_t read32(std::uint32_t offset) override {
        record("r %u", offset);
        if (on_read) {
            on_read(offset);
        }
        auto queued = reads.find(offset);
        if (queued != reads.end() && !queued->second.empty()) {
            const std::uint32_t value = queued->second.front();
            queued->second.pop_front();
            return value;
        }
        // Indexing the map creates a zero entry for an offset that was not set, which is what
        // makes unset registers read as 0.
        return values[offset];
    }
    // A write is only recorded and never changes `values`, so nothing written can be read back. A
    // test that needs a register to answer differently after a write has to plant that answer
    // itself.
    void write32(std::uint32_t offset, std::uint32_t value) override {
        record("w %u 0x%08x", offset, value);
    }
    // Leaves the caller's buffer alone and records just a name. No expected sequence contains that
    // name, so using the plain block calls where 64-bit exchanges are expected fails the
    // comparison.
    void read_block(std::uint32_t, std::uint32_t, std::uint32_t*) override {
        accesses.push_back("read_block");
    }
    void write_block(std::uint32_t, std::uint32_t, const std::uint32_t*) override {
        accesses.push_back("write_block");
    }
    bool is_powered() override { return powered; }
    void assert_reset(std::uint32_t kind, bool assert) override {
        resets.emplace_back(kind, assert);
    }
    void sideband(std::uint8_t line, std::uint8_t value) override {
        sidebands.emplace_back(line, value);
    }
    void reset_cache(int) override { ++cache_resets; }
    // The three trace answers use different formulas, so a result shows which call was forwarded
    // and with what arguments: action 1 with value 2 gives 102, while swapped arguments would give
    // 201.
    int trace_action(int action, int value) override { return action * 100 + value; }
    int trace_command(int command, std::uint32_t*) override { return command + 1; }
    integer_variant trace_info(unsigned kind) override { return integer_variant(kind * 2); }
    void dbu_read_block64(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint64_t* buffer,
                          std::uint32_t count) override {
        record("R64 %u/%u/%u x%u", a, b, c, count);
        for (std::uint32_t i = 0; i < count; ++i) {
            buffer[i] = (static_cast<std::uint64_t>(0xB1 + 2 * i) << 32) | (0xB0 + 2 * i);
        }
    }
    void dbu_write_block64(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                           const std::uint64_t* buffer, std::uint32_t count) override {
        record("W64 %u/%u/%u x%u", a, b, c, count);
        // Appends across calls, so a test that checks several writes on one bus has to clear this
        // between them.
        block_written.insert(block_written.end(), buffer, buffer + count);
    }
    std::uint32_t tap_count() override { return 1; }
    bool is_high_latency() override { return high_latency_; }
    bool has_fpga_engine() override { return engine; }
    // Made one by one as the interface makes them; each list is also noted in `lists`, as the
    // accesses it recorded joined by ", ".
    void access_list(std::vector<apb_utils::apb_list_access>& list) override {
        // Remembering the count before the list runs keeps earlier accesses out of the text. With
        // three accesses already recorded and two in the list, only entries 3 and 4 are joined.
        const std::size_t first = accesses.size();
        apb_accessor::access_list(list);
        std::string text;
        for (std::size_t i = first; i < accesses.size(); ++i) {
            text += (i == first ? "" : ", ") + accesses[i];
        }
        lists.push_back(text);
    }

    std::vector<std::string> accesses;
    std::vector<std::string> lists;
    std::map<std::uint32_t, std::uint32_t> values;
    std::map<std::uint32_t, std::deque<std::uint32_t>> reads;
    std::vector<std::uint64_t> block_written;
    std::vector<std::pair<std::uint32_t, bool>> resets;
    std::vector<std::pair<int, int>> sidebands;
    int cache_resets = 0;
    bool powered = true;
    // Called at every read, before it is answered (a host stalled in the middle of a poll).
    std::function<void(std::uint32_t)> on_read;
    bool engine = false;

private:
    // The arguments go straight to snprintf, so they must match the 32-bit unsigned conversions in
    // the format. The longest form, three offsets and a count of ten digits each, takes 48
    // characters and fits the buffer.
    template <typename... Args>
    void record(const char* format, Args... args) {
        char text[64];
        std::snprintf(text, sizeof text, format, args...);
        accesses.emplace_back(text);
    }

    bool high_latency_;
};

using lines = std::vector<std::string>;

class DbuRegsApbTest : public access_test::logged_test {
protected:
    // Members are built in the order they are declared, so the bus and the clock have to stay
    // above the register object that is constructed from them.
    std::shared_ptr<fake_accessor> bus = std::make_shared<fake_accessor>();
    access_testing::stepping_clock clock;
    dbu_regs_apb_impl regs{bus, clock};
};

TEST_F(DbuRegsApbTest, RegistersSitAtTheirOffsets) {
    // Each row gives the registers to plant, the call to make, the full access sequence and the
    // result. Results are 64 bits wide so that the one-word and two-word registers share a table;
    // calls that return nothing yield 0.
    struct row {
        const char* name;
        std::function<std::uint64_t(dbu_regs&)> action;
        std::map<std::uint32_t, std::uint32_t> values;
        lines accesses;
        std::uint64_t result;
    };
    const std::vector<row> rows = {
        {"idcode",
         [](dbu_regs& r) { return r.read_idcode(); },
         {{4, 0x1DB0C0DE}},
         {"r 4"},
         0x1DB0C0DE},
        {"impcode", [](dbu_regs& r) { return r.read_impcode(); }, {{12, 0x1801}}, {"r 12"}, 0x1801},
        {"control", [](dbu_regs& r) { return r.read_control(); }, {{40, 0x30}}, {"r 40"}, 0x30},
        {"control written",
         [](dbu_regs& r) {
             r.write_control(0x1A);
             return 0;
         },
         {},
         {"w 40 0x0000001a"},
         0},
        {"request buffer address",
         [](dbu_regs& r) { return r.read_rb_addr(); },
         {{24, 0x77}},
         {"r 24"},
         0x77},
        {"request buffer address written: the old value is read first",
         [](dbu_regs& r) { return r.write_rb_addr(0x123456); },
         {{24, 0x77}},
         {"r 24", "w 24 0x00123456"},
         0x77},
        {"exchange address",
         [](dbu_regs& r) { return r.read_dxaddr(); },
         {{44, 0xA00FC9}},
         {"r 44"},
         0xA00FC9},
        {"exchange address written: the old value is read first",
         [](dbu_regs& r) { return r.write_dxaddr(0x100FC4); },
         {{44, 0x5}},
         {"r 44", "w 44 0x00100fc4"},
         0x5},
        {"read-buffer header: high word at 120",
         [](dbu_regs& r) { return r.read_rbheader(); },
         {{52, 0x89ABCDEF}, {120, 0x01234567}},
         {"r 52", "r 120"},
         0x0123456789ABCDEFull},
        {"read-buffer payload",
         [](dbu_regs& r) { return r.read_rbpayload(); },
         {{56, 0x2}, {120, 0x1}},
         {"r 56", "r 120"},
         0x0000000100000002ull},
        // The slave and cluster addresses and the boot control cannot be read back: the last
        // value written is kept and handed back.
        {"slave address",
         [](dbu_regs& r) {
             // The first write hands back 0, the starting value of the kept copy, and the second
             // hands back the first. No read of offset 16 appears in the expected accesses, which
             // shows that the values come from memory and not from the bus.
             EXPECT_EQ(r.write_slave_addr(0xABCDEF), 0u);
             EXPECT_EQ(r.write_slave_addr(0x12), 0xABCDEFu);
             return r.read_slave_addr();
         },
         {},
         {"w 16 0x00abcdef", "w 16 0x00000012"},
         0x12},
        {"cluster address",
         [](dbu_regs& r) {
             r.write_cluster_addr(0x102);
             return r.read_cluster_addr();
         },
         {},
         {"w 20 0x00000102"},
         0x102},
        {"boot control",
         [](dbu_regs& r) {
             r.write_vpeboot(0x80000001);
             return r.read_vpeboot();
         },
         {},
         {"w 36 0x80000001"},
         0x80000001},
    };
    for (const row& r : rows) {
        // A new bus and register object for each row, because written addresses are remembered
        // inside the object and accesses pile up on the bus. The slave address row counts on a
        // remembered value of 0 at the start.
        auto fresh_bus = std::make_shared<fake_accessor>();
        dbu_regs_apb_impl fresh(fresh_bus, clock);
        fresh_bus->values = r.values;
        EXPECT_EQ(r.action(fresh), r.result) << r.name;
        EXPECT_EQ(fresh_bus->accesses, r.accesses) << r.name;
    }
}

// The 66-bit registers over three words: bits 0-31 at the register's own offset (28 or 48),
// 32-63 at 120, 64-65 at 124.
TEST_F(DbuRegsApbTest, DataRegistersAreSplitOverThreeWords) {
    struct form {
        const char* name;
        std::uint32_t low;
        std::uint64_t (dbu_regs::*write)(std::uint32_t, std::uint32_t, std::uint32_t,
                                         std::uint32_t&);
        std::uint64_t (dbu_regs::*read)(std::uint32_t&);
        void (dbu_regs::*write_raw)(const dbu_regs::raw_data&);
        void (dbu_regs::*read_raw)(dbu_regs::raw_data&);
    };
    // Both registers follow the same scheme and differ only in the offset of their first word, so
    // member pointers let one loop body check the two of them. The words at 120 and 124 are common
    // to both.
    const form forms[] = {
        {"request buffer", 28, &dbu_regs::write_rb_data, &dbu_regs::read_rb_data,
         &dbu_regs::write_rb_data_raw, &dbu_regs::read_rb_data_raw},
        {"exchange", 48, &dbu_regs::write_dxdata, &dbu_regs::read_dxdata,
         &dbu_regs::write_dxdata_raw, &dbu_regs::read_dxdata_raw},
    };
    for (const form& f : forms) {
        const std::string low = std::to_string(f.low);
        bus->accesses.clear();
        // 0x4000000040000003 with status 1.
        bus->values = {{f.low, 0xD}, {120, 0x1}, {124, 0x1}};
        // The status is the two lowest bits and the data starts at bit 2. Here 0xD gives status 1
        // and data 3, the 1 at offset 120 moves to data bit 30, and the 1 at 124 moves to data bit
        // 62. The starting 99 cannot fit in two bits, so the check proves that the status was
        // stored.
        std::uint32_t status = 99;
        EXPECT_EQ((regs.*f.read)(status), 0x4000000040000003ull) << f.name;
        EXPECT_EQ(status, 1u) << f.name;
        EXPECT_EQ(bus->accesses, (lines{"r " + low, "r 120", "r 124"})) << f.name;

        // A write reads the register first and hands back what it held, then writes the
        // top word first and the command with the low bits last.
        bus->accesses.clear();
        // The arguments are the low data word, the high data word and the command. 0x01234567
        // shifted left by two with command 1 gives 0x048d159d; 0x89ABCDEF shifted the same way
        // leaves 0x26af37bc in the middle word, and its top two bits, binary 10, become the 2
        // written to offset 124. The held 0x2 comes back as data 0 with status 2.
        bus->values = {{f.low, 0x2}, {120, 0x0}, {124, 0x0}};
        EXPECT_EQ((regs.*f.write)(0x01234567, 0x89ABCDEF, 1, status), 0u) << f.name;
        EXPECT_EQ(status, 2u) << f.name;
        EXPECT_EQ(bus->accesses, (lines{"r " + low, "r 120", "r 124", "w 124 0x00000002",
                                        "w 120 0x26af37bc", "w " + low + " 0x048d159d"}))
            << f.name;

        bus->accesses.clear();
        bus->values = {{f.low, 0xA}, {120, 0xB}, {124, 0xC}};
        dbu_regs::raw_data raw = {};
        (regs.*f.read_raw)(raw);
        // The raw forms pass the three words through unshifted, lowest offset first in the
        // structure. The write still goes from the top word down, and unlike the split form it
        // does not read the register beforehand.
        EXPECT_EQ(raw, (dbu_regs::raw_data{0xA, 0xB, 0xC})) << f.name;
        (regs.*f.write_raw)({0x1, 0x2, 0x3});
        EXPECT_EQ(bus->accesses, (lines{"r " + low, "r 120", "r 124", "w 124 0x00000003",
                                        "w 120 0x00000002", "w " + low + " 0x00000001"}))
            << f.name;

        // The reads go as one list, the staging writes as another; the write of the first word
        // goes alone after them.
        bus->lists.clear();
        (regs.*f.write)(0x01234567, 0x89ABCDEF, 1, status);
        EXPECT_EQ(bus->lists,
                  (lines{"r " + low + ", r 120, r 124", "w 124 0x00000002, w 120 0x26af37bc"}))
            << f.name;
    }
    // The two halves of the header also travel as one list, low word first.
    bus->lists.clear();
    regs.read_rbheader();
    EXPECT_EQ(bus->lists, (lines{"r 52, r 120"}));
}

TEST_F(DbuRegsApbTest, FdcStatusByteDecidesWhatIsWritten) {
    // One row for each outcome of a scan. In the word written to offset 120, the low bits carry
    // the sending channel, 0x10 is added when a word is sent and 0x20 when one is taken: channel 9
    // gives 0x19 for sending, 0x29 for taking and 0x39 for both.
    struct row {
        const char* name;
        std::uint32_t status;
        bool no_tx, rx_wanted;
        bool rx_valid, tx_blocked;
        std::uint32_t rx_channel;
        lines writes;
    };
    // Channel 9 is sent; status bits 0-3 the received word's channel, 4 a word received, 5
    // the transmitter blocked.
    const row rows[] = {
        {"send and take",
         0x13,
         false,
         true,
         true,
         false,
         3,
         {"w 120 0x00000039", "w 92 0x0000f00d"}},
        {"send, nothing received",
         0x00,
         false,
         true,
         false,
         false,
         0,
         {"w 120 0x00000019", "w 92 0x0000f00d"}},
        {"take only", 0x17, true, true, true, false, 7, {"w 120 0x00000029", "w 92 0x0000f00d"}},
        {"blocked and nothing to take", 0x25, false, true, false, true, 5, {}},
        {"neither sent nor taken", 0x1A, true, false, true, false, 10, {}},
    };
    for (const row& r : rows) {
        bus->accesses.clear();
        bus->values = {{120, r.status}, {92, 0xBEEF}};
        std::uint32_t tx = 0xF00D, rx = 0, channel = 99;
        // Both flags start as the opposite of what the row expects, so a scan that failed to set
        // them would be noticed.
        bool valid = !r.rx_valid, blocked = !r.tx_blocked;
        regs.scan_fdc(9, tx, rx, r.no_tx, valid, r.rx_wanted, blocked, channel);
        // The data and status reads happen in every case, even when nothing is then written. That
        // is why the received word 0xBEEF is checked for all rows, including those where the valid
        // flag is false.
        lines expected = {"r 92", "r 120"};
        expected.insert(expected.end(), r.writes.begin(), r.writes.end());
        EXPECT_EQ(bus->accesses, expected) << r.name;
        EXPECT_EQ(rx, 0xBEEFu) << r.name;
        EXPECT_EQ(valid, r.rx_valid) << r.name;
        EXPECT_EQ(blocked, r.tx_blocked) << r.name;
        EXPECT_EQ(channel, r.rx_channel) << r.name;
    }
}

// Writing 0x4 logs both notes and writing 0x2 logs neither. The order of the two notes is checked
// as well as their presence.
TEST_F(DbuRegsApbTest, ControlWritesNoteClearedAccessesAndBufferResets) {
    regs.write_control(0x4);
    const std::size_t clearing = log_position(255, 4, "write_control", "Note: Clearing PrACC\n");
    const std::size_t resetting = log_position(255, 4, "write_control", "Note: Reseting RRB\n");
    // Both positions have to be found before they are compared. npos is the largest value of its
    // type, so a missing second note would otherwise pass the less-than check.
    ASSERT_NE(clearing, std::string::npos);
    ASSERT_NE(resetting, std::string::npos);
    EXPECT_LT(clearing, resetting);
    // The same two texts were logged just above, so the log has to start afresh before their
    // absence means anything. The debug level is set again so that a missing note cannot be put
    // down to filtering.
    server_log_detail::reset_for_tests();
    set_log_level(server_log_level::debug);
    regs.write_control(0x2);
    EXPECT_FALSE(logged(255, 4, "write_control", "Note: Clearing PrACC\n"));
    EXPECT_FALSE(logged(255, 4, "write_control", "Note: Reseting RRB\n"));
}

TEST_F(DbuRegsApbTest, ProbeOperationsGoThroughTheAccessor) {
    regs.assert_reset(0, false);
    regs.assert_reset(4, true);
    regs.assert_dint(true);
    regs.assert_dint(false);
    EXPECT_EQ(bus->resets, (std::vector<std::pair<std::uint32_t, bool>>{{0, false}, {4, true}}));
    EXPECT_EQ(bus->sidebands, (std::vector<std::pair<int, int>>{{2, 1}, {2, 0}}));
    EXPECT_TRUE(regs.is_powered());
    // The power state is changed after the first query to show that each call asks the bus again
    // and does not keep an earlier answer.
    bus->powered = false;
    EXPECT_FALSE(regs.is_powered());

    regs.write_slave_addr(1);
    regs.write_cluster_addr(2);
    regs.write_vpeboot(3);
    // Besides reaching the bus, a cache reset drops the three remembered write-only values, so 1,
    // 2 and 3 all read back as 0 afterwards.
    regs.reset_cache();
    EXPECT_EQ(bus->cache_resets, 1);
    EXPECT_EQ(regs.read_slave_addr(), 0u);
    EXPECT_EQ(regs.read_cluster_addr(), 0u);
    EXPECT_EQ(regs.read_vpeboot(), 0u);

    for (const char* name : {"assert_reset", "assert_dint", "read_vpeboot", "write_vpeboot"}) {
        EXPECT_TRUE(logged(255, 5, name, "\n")) << name;
    }
}

// The trace operations need the probe's transfer engine behind the hub's TAP.
TEST_F(DbuRegsApbTest, TraceOperationsNeedTheTransferEngine) {
    std::uint32_t out = 0;
    const std::function<void()> actions[] = {
        [&] { regs.trace_action(1, 2); },
        [&] { regs.trace_command(3, &out); },
        [&] { regs.trace_info(4); },
    };
    EXPECT_FALSE(regs.has_fpga_engine());
    // Without the engine each trace call must end in the same failure and must not return the
    // bus's answer.
    for (const auto& action : actions) {
        const session_test::failure f = failure_of(action);
        EXPECT_EQ(f.category, 2);
        EXPECT_EQ(f.code, 1);
        EXPECT_EQ(f.text, "This tap does not supported FPGA dmxseg write.");
    }
    // The engine appears after the register object was built, and the calls then succeed, so the
    // capability is looked up at the time of use.
    bus->engine = true;
    EXPECT_TRUE(regs.has_fpga_engine());
    EXPECT_EQ(regs.trace_action(1, 2), 102);
    EXPECT_EQ(regs.trace_command(3, &out), 4);
    EXPECT_EQ(regs.trace_info(4).to_uint32(), 8u);
}

class DbuRegsApbDmxsegTest : public DbuRegsApbTest {
protected:
    void SetUp() override {
        // Standing answers that let every exchange finish at the first poll. 0x44444445 holds
        // status 1 above which lies 0x11111111, and 0x88888888 shifted right by two gives
        // 0x22222222.
        DbuRegsApbTest::SetUp();
        // Exchange data 0x22222222_11111111, valid; the exchange address complete.
        bus->values = {{48, 0x44444445}, {120, 0x88888888}, {124, 0x0}, {44, 0x1}};
    }
};

constexpr std::uint64_t dmxseg = 0xFFFFFFFFFF200000ull;

// Words in the upper half of a 64-bit word, and lone words, are single exchanges; pairs of
// words go as one block of 64-bit words.
TEST_F(DbuRegsApbDmxsegTest, ReadsSplitIntoHeadBlockAndTail) {
    // The address register is read before it is written because its write hands back the old
    // value. For a single read the written word is the low part of the address with bit 0 set, so
    // 0xFC4 becomes 0xFC5; block reads also add 0xA00000.
    const lines single_fc5 = {"r 44", "w 44 0x00000fc5", "r 48", "r 120", "r 124"};
    const lines single_fd1 = {"r 44", "w 44 0x00000fd1", "r 48", "r 120", "r 124"};
    struct row {
        const char* name;
        std::uint64_t address;
        std::uint32_t count;
        std::vector<lines> accesses;
        std::vector<std::uint32_t> words;
    };
    // The planted values show which route each word took: 0x11111111 and 0x22222222 come from the
    // low and high halves of a single exchange, 0xB0 and up from a block. Four words from 0xFC4
    // split into a lone word there, one 64-bit word at 0xFC8 and a lone word at 0xFD0.
    const row rows[] = {
        {"none", dmxseg + 0xFC4, 0, {}, {}},
        {"one aligned word: the low half", dmxseg + 0xFD0, 1, {single_fd1}, {0x11111111}},
        {"one word above: the high half", dmxseg + 0xFC4, 1, {single_fc5}, {0x22222222}},
        {"four words from an upper half",
         dmxseg + 0xFC4,
         4,
         {single_fc5, {"r 44", "w 44 0x00a00fc9", "R64 48/120/124 x1"}, single_fd1},
         {0x22222222, 0xB0, 0xB1, 0x11111111}},
        {"two words from an upper half: no block",
         dmxseg + 0xFCC,
         2,
         {{"r 44", "w 44 0x00000fcd", "r 48", "r 120", "r 124"}, single_fd1},
         {0x22222222, 0x11111111}},
        {"five aligned words",
         dmxseg + 0xFC0,
         5,
         {{"r 44", "w 44 0x00a00fc1", "R64 48/120/124 x2"}, single_fd1},
         {0xB0, 0xB1, 0xB2, 0xB3, 0x11111111}},
    };
    for (const row& r : rows) {
        bus->accesses.clear();
        // One element more than requested, filled with a marker, so that an overrun shows up. It
        // also gives the zero-count row something to check.
        std::vector<std::uint32_t> buffer(r.count + 1, 0xEEEEEEEE);
        EXPECT_TRUE(regs.dmxseg_read32(r.address, buffer.data(), r.count)) << r.name;
        lines expected;
        for (const lines& part : r.accesses) {
            expected.insert(expected.end(), part.begin(), part.end());
        }
        EXPECT_EQ(bus->accesses, expected) << r.name;
        std::vector<std::uint32_t> words = r.words;
        words.push_back(0xEEEEEEEE); // nothing beyond the count
        EXPECT_EQ(buffer, words) << r.name;
    }
}

TEST_F(DbuRegsApbDmxsegTest, WritesSplitIntoHeadBlockAndTail) {
    // A single word goes in both halves with command 1 after its address, then the exchange
    // address is polled for completion.
    const auto single = [](const char* address, const char* upper, const char* low) {
        // The three reads between the address and the data come from the data register's write,
        // which fetches the old contents first. For the word 0xA, both halves hold 0xA shifted
        // left by two, 0x28, and the low one adds command 1 to make 0x29.
        return lines{"r 44",
                     std::string("w 44 ") + address,
                     "r 48",
                     "r 120",
                     "r 124",
                     "w 124 0x00000000",
                     std::string("w 120 ") + upper,
                     std::string("w 48 ") + low,
                     "r 44"};
    };
    struct row {
        const char* name;
        std::uint64_t address;
        std::vector<std::uint32_t> words;
        std::vector<lines> accesses;
        std::vector<std::uint64_t> block;
    };
    // Writes add 0x100000 to the address and leave bit 0 clear; block writes add 0xB00000. A block
    // has no completion read after it, so the aligned row ends at the block itself. The first word
    // of a pair fills the low half, so 0xB and 0xC travel as 0x0000000C0000000B.
    const row rows[] = {
        {"none", dmxseg + 0xFC4, {}, {}, {}},
        {"one aligned word",
         dmxseg + 0xFD0,
         {0xA},
         {single("0x00100fd0", "0x00000028", "0x00000029")},
         {}},
        {"four words from an upper half",
         dmxseg + 0xFC4,
         {0xA, 0xB, 0xC, 0xD},
         {single("0x00100fc4", "0x00000028", "0x00000029"),
          {"r 44", "w 44 0x00b00fc8", "W64 48/120/124 x1"},
          single("0x00100fd0", "0x00000034", "0x00000035")},
         {0x0000000C0000000Bull}},
        {"four aligned words",
         dmxseg + 0xFC0,
         {1, 2, 3, 4},
         {{"r 44", "w 44 0x00b00fc0", "W64 48/120/124 x2"}},
         {0x0000000200000001ull, 0x0000000400000003ull}},
    };
    for (const row& r : rows) {
        bus->accesses.clear();
        bus->block_written.clear();
        regs.dmxseg_write32_non_block(r.address, r.words.data(),
                                      static_cast<std::uint32_t>(r.words.size()));
        lines expected;
        for (const lines& part : r.accesses) {
            expected.insert(expected.end(), part.begin(), part.end());
        }
        EXPECT_EQ(bus->accesses, expected) << r.name;
        EXPECT_EQ(bus->block_written, r.block) << r.name;
    }
}

TEST_F(DbuRegsApbDmxsegTest, BlockingWriteReportsTheCompletionFlags) {
    struct row {
        std::uint32_t final_address;
        bool ok;
    };
    // Bit 0 complete, bit 1 error.
    const row rows[] = {{0x1, true}, {0x3, false}, {0x0, false}, {0x2, false}};
    const std::uint32_t words[2] = {1, 2};
    for (const row& r : rows) {
        bus->accesses.clear();
        // The first answer goes to the address write's read of the old value, the second to the
        // final status check. The standing value of 0x1 would report success if the register were
        // read again, so the false result for 0x0 shows that this check is made once and not
        // repeated.
        bus->reads[44] = {0x1, r.final_address};
        EXPECT_EQ(regs.dmxseg_write32(dmxseg + 0xFC0, words, 2), r.ok) << r.final_address;
        EXPECT_EQ(bus->accesses.back(), "r 44");
    }
}

TEST_F(DbuRegsApbDmxsegTest, SingleWordsPollUntilTheDbuAnswers) {
    // A slow link leaves the DBU time for several polls.
    auto slow_bus = std::make_shared<fake_accessor>(true);
    dbu_regs_apb_impl slow(slow_bus, clock);
    slow_bus->values = bus->values;
    clock.tick_us = 100;
    // Three reads without the valid flag, then the word.
    slow_bus->reads[48] = {0x0, 0x0, 0x0};
    // Only the status bits mark a poll as unanswered: offset 120 already holds the final upper
    // half during the three failed polls. The fourth read of 48 falls back to the standing value
    // and succeeds.
    std::uint32_t word = 0;
    slow.dmxseg_read32(dmxseg + 0xFC4, &word, 1);
    EXPECT_EQ(word, 0x22222222u);
    EXPECT_EQ(std::count(slow_bus->accesses.begin(), slow_bus->accesses.end(), "r 48"), 4);
    // The address write reads the register once, then two polls find the word unfinished.
    slow_bus->accesses.clear();
    // The first 0x0 is taken by the address write, the next two by unsuccessful polls, and 0x1
    // ends the wait, which makes four reads of offset 44.
    slow_bus->reads[44] = {0x0, 0x0, 0x0, 0x1};
    slow.dmxseg_write32_non_block(dmxseg + 0xFC4, &word, 1);
    EXPECT_EQ(std::count(slow_bus->accesses.begin(), slow_bus->accesses.end(), "r 44"), 4);
}

// A host that was not scheduled in the middle of a poll, while the exchange's time ran out
// (2 ms past the fast link's 1 ms), still looks once more and takes the answer that came.
TEST_F(DbuRegsApbDmxsegTest, AStalledHostLooksOnceMoreBeforeGivingUp) {
    // The first poll of the data register, and the first poll of the address register after
    // the address write's own read of it, stall.
    int data_reads = 0;
    int address_reads = 0;
    // The hook refers to the counters of this test by reference, so the bus must not be read once
    // the test body has ended.
    bus->on_read = [&](std::uint32_t offset) {
        if ((offset == 48 && ++data_reads == 1) || (offset == 44 && ++address_reads == 2)) {
            clock.advance(2000);
        }
    };
    bus->reads[48] = {0x0};
    std::uint32_t word = 0;
    regs.dmxseg_read32(dmxseg + 0xFC4, &word, 1);
    EXPECT_EQ(word, 0x22222222u);
    // The read above already counted one access to offset 44. Starting again from zero makes the
    // write's own read number one and its first poll number two, the one that stalls.
    address_reads = 0;
    // Used in turn by the address write, the stalled poll and the last look. If the write gave up
    // straight after the stall, it would fail before the 0x1 was seen.
    bus->reads[44] = {0x0, 0x0, 0x1};
    regs.dmxseg_write32_non_block(dmxseg + 0xFC4, &word, 1);
    EXPECT_TRUE(regs.check_dmxseg_write_status());
}

// A DBU that never answers fails the word after valid_timeout_ms of the stepped clock: 1 ms
// on a fast link, 50 ms on a slow one.
TEST_F(DbuRegsApbDmxsegTest, SilentDbuTimesOut) {
    struct row {
        bool high_latency;
        unsigned timeout_ms;
    };
    for (const row& r : {row{false, 1}, row{true, 50}}) {
        auto slow_bus = std::make_shared<fake_accessor>(r.high_latency);
        dbu_regs_apb_impl slow(slow_bus, clock);
        EXPECT_EQ(slow.valid_timeout_ms(), r.timeout_ms);
        // This step makes the silent exchange run out of time; with no answer ever coming, only
        // the clock ends the polling.
        clock.tick_us = 100;
        slow_bus->values = {{48, 0x0}, {44, 0x0}};
        std::uint32_t word = 0;
        server_log_detail::reset_for_tests();
        set_log_level(server_log_level::debug);
        const session_test::failure read =
            failure_of([&] { slow.dmxseg_read32(dmxseg, &word, 1); });
        EXPECT_EQ(read.category, 2);
        EXPECT_EQ(read.code, 1);
        EXPECT_EQ(read.text, "Timeout waiting for DXDATA.valid =1");
        EXPECT_TRUE(logged(255, 2, "dmxseg_read32", "Timeout waiting for DXDATA.valid =1\n"));
        // Each poll costs 100 us of the clock, so the polls fill the time allowed, give or
        // take the last millisecond.
        const auto polls = static_cast<unsigned>(
            std::count(slow_bus->accesses.begin(), slow_bus->accesses.end(), std::string("r 48")));
        EXPECT_GE(polls, 1u);
        // At 100 us a poll, 1 ms allows at most 10 polls and 50 ms at most 500. The lower bound
        // lets up to 10 be missing, so the slow link must make at least 490, while for the fast
        // link only the check for at least one poll has any effect.
        EXPECT_LE(polls, r.timeout_ms * 10);
        EXPECT_GE(polls + 10, r.timeout_ms * 10);

        // The words before the one that timed out stay written.
        slow_bus->accesses.clear();
        // From an aligned address, words 1 and 2 go out as a block, which is not polled, and word
        // 3 becomes a single exchange that times out. The block is therefore already on the bus
        // when the failure is raised.
        const std::uint32_t words[3] = {1, 2, 3};
        const session_test::failure write =
            failure_of([&] { slow.dmxseg_write32_non_block(dmxseg, words, 3); });
        EXPECT_EQ(write.text, "Timeout waiting for DXDATA.valid =1");
        EXPECT_TRUE(
            logged(255, 2, "dmxseg_write32_non_block", "Timeout waiting for DXDATA.valid =1\n"));
        EXPECT_EQ(slow_bus->block_written, (std::vector<std::uint64_t>{0x0000000200000001ull}));
    }
}

} // namespace
