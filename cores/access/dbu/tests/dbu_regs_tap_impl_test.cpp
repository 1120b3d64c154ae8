/*
 * Runs the TAP-backed DBU registers against a scripted TAP and compares the exact instruction and
 * data scans, returned values and log lines with literal expectations. A test queues answers in
 * data_answers, calls a register method and reads the recorded scans back as text through
 * scans_of. Answers are used up in the order of the DR scans, so they must be queued just before
 * the calls they belong to. The register object keeps cached values between calls, so the register
 * tables build a new TAP and object per row. Resets, power and transfer-engine calls bypass the
 * scans and are checked on the TAP's other records.
 */
#include "cores/access/dbu/dbu_regs_tap_impl.h"

#include "cores/access/tests/support/logged_test.h"
#include "cores/access/tests/support/scripted_tap.h"
#include "foundation/base/exceptions.h"
#include "probe_server/probe/tests/support/failure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using access_test::log_position;
using access_test::logged;
using access_testing::scripted_tap;
using session_test::failure_of;

// Index of the DBU among the four TAPs the tests set up, and also the position its log lines
// carry. Being neither the first nor the last, it shows up a scan sent to a default position.
constexpr unsigned position = 2;

// The scans as "IR 0x0a" and "DR32 0x00000002" lines, each at the DBU's position or marked.
std::vector<std::string> scans_of(const scripted_tap& jtag) {
    std::vector<std::string> lines;
    for (const access_testing::recorded_scan& scan : jtag.scans) {
        // Holds one piece at a time, never a whole line; the longest piece is far below 32
        // characters, so snprintf does not cut it. A DR66 line grows in the string by one word per
        // pass.
        char text[32];
        std::string line;
        if (scan.ir) {
            std::snprintf(text, sizeof text, "IR 0x%02x", static_cast<unsigned>(scan.in));
            line = text;
        } else {
            std::snprintf(text, sizeof text, "DR%u", scan.bits);
            line = text;
            // Words are listed lowest first, so a 64-bit value reads with its halves swapped
            // compared with a C++ literal.
            for (std::uint32_t word : scan.words) {
                std::snprintf(text, sizeof text, " 0x%08x", word);
                line += text;
            }
        }
        // Marking the line makes a scan at the wrong TAP fail the plain text comparison, so the
        // tests need no separate position check.
        if (scan.position != position) {
            line += " at another TAP";
        }
        lines.push_back(line);
    }
    return lines;
}

class DbuRegsTapTest : public access_test::logged_test {
protected:
    // Must stay declared above regs: members are initialised in declaration order and regs is
    // built from this pointer. Sharing it lets a test script and inspect the TAP that regs is
    // using.
    std::shared_ptr<scripted_tap> jtag =
        std::make_shared<scripted_tap>(std::vector<std::uint8_t>{5, 5, 5, 5});
    dbu_regs_tap_impl regs{jtag, position};
};

// Every register on its own: the scans an operation makes and what it returns, on a fresh
// object, with the DR scans answered in order.
TEST_F(DbuRegsTapTest, RegistersAreReachedByTheirInstructions) {
    // The action runs on a new object; answers holds the words for its DR scans in order, one
    // inner vector per scan, and scans is the complete list expected, so an extra scan fails the
    // row as well.
    struct row {
        const char* name;
        std::function<std::uint64_t(dbu_regs&)> action;
        std::vector<std::vector<std::uint32_t>> answers;
        std::vector<std::string> scans;
        std::uint64_t result;
    };
    // In answers of more than one word the first is the low half: {0x2, 0x1} must come back as
    // 0x0000000100000002. Plain reads shift zeros in.
    const std::vector<row> rows = {
        {"idcode",
         [](dbu_regs& r) { return r.read_idcode(); },
         {{0x1DB0C0DE}},
         {"IR 0x01", "DR32 0x00000000"},
         0x1DB0C0DE},
        {"impcode",
         [](dbu_regs& r) { return r.read_impcode(); },
         {{0x00001801}},
         {"IR 0x03", "DR32 0x00000000"},
         0x1801},
        {"slave address written, then read from the cache",
         [](dbu_regs& r) {
             // The write returns what was shifted out, 0x123456, while the cache keeps what was
             // shifted in. The read then gives 0xABCDEF, and the single IR/DR pair expected shows
             // that it made no scan.
             EXPECT_EQ(r.write_slave_addr(0xABCDEF), 0x123456u);
             return r.read_slave_addr();
         },
         {{0x123456}},
         {"IR 0x04", "DR24 0x00abcdef"},
         0xABCDEF},
        {"cluster address written, then read from the cache",
         [](dbu_regs& r) {
             EXPECT_EQ(r.write_cluster_addr(0x000102), 0x7u);
             return r.read_cluster_addr();
         },
         {{0x7}},
         {"IR 0x05", "DR24 0x00000102"},
         0x102},
        {"boot control written, then read from the cache",
         [](dbu_regs& r) {
             // No answer is queued, since the row checks nothing the scan shifts out; the later
             // read is served from the value written.
             r.write_vpeboot(0x80000001);
             return r.read_vpeboot();
         },
         {},
         {"IR 0x09", "DR32 0x80000001"},
         0x80000001},
        // The address reads shift the last value known back in, without the request bit, and
        // keep what they read for the next one.
        {"request buffer address",
         [](dbu_regs& r) {
             // The write leaves 0x123457 known, so the first read shifts in 0x123456 with bit 0
             // cleared. Its answer 0x00FEDD becomes the known value, and the second read shifts in
             // 0x00fedc.
             r.write_rb_addr(0x123457);
             EXPECT_EQ(r.read_rb_addr(), 0x00FEDDu);
             return r.read_rb_addr();
         },
         {{0}, {0x00FEDD}, {0x00AAAA}},
         {"IR 0x06", "DR24 0x00123457", "IR 0x06", "DR24 0x00123456", "IR 0x06", "DR24 0x0000fedc"},
         0xAAAA},
        {"exchange address",
         [](dbu_regs& r) {
             // Same rule as the request buffer address, but here the write's return value is
             // checked too: 0x55 is what came out, and it does not replace the 0xA3F001 that the
             // next read shifts back as 0xa3f000.
             EXPECT_EQ(r.write_dxaddr(0xA3F001), 0x55u);
             EXPECT_EQ(r.read_dxaddr(), 0x3F0C1u);
             return r.read_dxaddr();
         },
         {{0x55}, {0x3F0C1}, {0x1}},
         {"IR 0x0b", "DR24 0x00a3f001", "IR 0x0b", "DR24 0x00a3f000", "IR 0x0b", "DR24 0x0003f0c0"},
         0x1},
        {"read-buffer header",
         [](dbu_regs& r) { return r.read_rbheader(); },
         {{0x89ABCDEF, 0x01234567}},
         {"IR 0x0d", "DR64 0x00000000 0x00000000"},
         0x0123456789ABCDEFull},
        {"read-buffer payload",
         [](dbu_regs& r) { return r.read_rbpayload(); },
         {{0x2, 0x1}},
         {"IR 0x0e", "DR64 0x00000000 0x00000000"},
         0x0000000100000002ull},
        {"control written",
         [](dbu_regs& r) {
             r.write_control(0x8000001A);
             // Gives the row a result to compare; what matters here is that a control write is one
             // unmodified scan.
             return 0;
         },
         {},
         {"IR 0x0a", "DR32 0x8000001a"},
         0},
    };
    for (const row& r : rows) {
        // A new TAP and object per row keep cached values and recorded scans of earlier rows out
        // of the expectations.
        auto fresh_tap = std::make_shared<scripted_tap>(std::vector<std::uint8_t>{5, 5, 5, 5});
        dbu_regs_tap_impl fresh(fresh_tap, position);
        fresh_tap->data_answers.assign(r.answers.begin(), r.answers.end());
        EXPECT_EQ(r.action(fresh), r.result) << r.name;
        EXPECT_EQ(scans_of(*fresh_tap), r.scans) << r.name;
    }
}

// The 66-bit registers: the data above a two-bit command going in, above a two-bit status
// coming out. Both share one cached data value, which the reads shift back in.
TEST_F(DbuRegsTapTest, DataRegistersCarryCommandAndStatusBelowTheData) {
    // Member pointers let one call sequence run against both registers, which should differ in the
    // instruction alone.
    struct form {
        const char* name;
        std::uint32_t instruction;
        std::uint64_t (dbu_regs::*write)(std::uint32_t, std::uint32_t, std::uint32_t,
                                         std::uint32_t&);
        std::uint64_t (dbu_regs::*read)(std::uint32_t&);
        void (dbu_regs::*write_raw)(const dbu_regs::raw_data&);
        void (dbu_regs::*read_raw)(dbu_regs::raw_data&);
    };
    const form forms[] = {
        {"request buffer", 0x07, &dbu_regs::write_rb_data, &dbu_regs::read_rb_data,
         &dbu_regs::write_rb_data_raw, &dbu_regs::read_rb_data_raw},
        {"exchange", 0x0C, &dbu_regs::write_dxdata, &dbu_regs::read_dxdata,
         &dbu_regs::write_dxdata_raw, &dbu_regs::read_dxdata_raw},
    };
    for (const form& f : forms) {
        auto fresh_tap = std::make_shared<scripted_tap>(std::vector<std::uint8_t>{5, 5, 5, 5});
        dbu_regs_tap_impl r(fresh_tap, position);
        char ir[16];
        std::snprintf(ir, sizeof ir, "IR 0x%02x", f.instruction);
        // One answer per DR scan below: write, read, read, raw write, raw read, read. {0xD, 0x1,
        // 0x1} is status 1 in the low two bits with the data above: 0xD >> 2 is 3, and the lowest
        // bit of each higher word lands on bit 30 of the data half below it, giving
        // 0x4000000040000003.
        fresh_tap->data_answers = {{0xD, 0x1, 0x1}, {0x2, 0x0, 0x0}, {0x0, 0x0, 0x0},
                                   {0x0, 0x0, 0x0}, {0xD, 0x1, 0x1}, {0x0, 0x0, 0x0}};
        // 99 does not fit in two bits, so the check after the write fails if status is left
        // untouched.
        std::uint32_t status = 99;
        // 0x89ABCDEF01234567 with command 1, and the value 0x4000000040000003 with status 1
        // coming back.
        EXPECT_EQ((r.*f.write)(0x01234567, 0x89ABCDEF, 1, status), 0x4000000040000003ull) << f.name;
        EXPECT_EQ(status, 1u) << f.name;
        // Shifts the written data back in with command 0, hence 0x048d159c. The answer's data, 0,
        // replaces it in the cache, so the read after this one shifts in zeros.
        EXPECT_EQ((r.*f.read)(status), 0u) << f.name;
        EXPECT_EQ(status, 2u) << f.name;
        EXPECT_EQ((r.*f.read)(status), 0u) << f.name;
        // Bits above 65 are not shifted.
        (r.*f.write_raw)({0xFFFFFFFF, 0x1, 0x7});
        dbu_regs::raw_data raw = {};
        (r.*f.read_raw)(raw);
        // The raw form hands back all 66 bits unsplit, status included.
        EXPECT_EQ(raw, (dbu_regs::raw_data{0xD, 0x1, 0x1})) << f.name;
        (r.*f.read)(status);
        // The last three scans follow the cache through the raw calls: 0x7 in the top word is cut
        // to 0x3, the raw read repeats that data with the command bits cleared (0xfffffffc), and
        // the final read shifts in the raw answer 0xD as 0xc.
        EXPECT_EQ(scans_of(*fresh_tap),
                  (std::vector<std::string>{ir, "DR66 0x048d159d 0x26af37bc 0x00000002", ir,
                                            "DR66 0x048d159c 0x26af37bc 0x00000002", ir,
                                            "DR66 0x00000000 0x00000000 0x00000000", ir,
                                            "DR66 0xffffffff 0x00000001 0x00000003", ir,
                                            "DR66 0xfffffffc 0x00000001 0x00000003", ir,
                                            "DR66 0x0000000c 0x00000001 0x00000001"}))
            << f.name;
    }
    // One cached value serves both registers.
    jtag->data_answers = {{0x0, 0x0, 0x0}};
    std::uint32_t status = 0;
    // Command 3 goes in with the data but is not part of what is cached: the read through the
    // other register shifts in 0x048d159c, whose low two bits are 0.
    regs.write_rb_data(0x01234567, 0x89ABCDEF, 3, status);
    regs.read_dxdata(status);
    EXPECT_EQ(scans_of(*jtag).back(), "DR66 0x048d159c 0x26af37bc 0x00000002");
}

// Reading CONTROL writes it: the first scan sets the pending-access bit and clears the
// read-buffer reset of the value last known, the second puts back what was read the same way.
TEST_F(DbuRegsTapTest, ReadingControlLeavesItAsItWasFound) {
    regs.write_control(0x4);
    // Queued after the write above, so that write's DR scan does not use up the first answer. Each
    // read takes two: the value it returns, and one for the scan that puts the value back.
    jtag->data_answers = {{0x00000036}, {0}, {0x00000011}, {0}};
    EXPECT_EQ(regs.read_control(), 0x36u);
    EXPECT_EQ(regs.read_control(), 0x11u);
    // From the known 0x4, setting bit 1 and clearing bit 2 gives 0x2. The 0x36 read goes back as
    // 0x32, which the second read starts from, and 0x11 goes back as 0x13.
    EXPECT_EQ(scans_of(*jtag),
              (std::vector<std::string>{"IR 0x0a", "DR32 0x00000004", "IR 0x0a", "DR32 0x00000002",
                                        "IR 0x0a", "DR32 0x00000032", "IR 0x0a", "DR32 0x00000032",
                                        "IR 0x0a", "DR32 0x00000013"}));
}

// A clear bit 1 in the written value gives the PrACC note and a set bit 2 gives the RRB note,
// independently: 0x2 gives neither, 0x4 gives both.
TEST_F(DbuRegsTapTest, ControlWritesNoteClearedAccessesAndBufferResets) {
    struct row {
        std::uint32_t value;
        bool clearing, resetting;
    };
    const row rows[] = {
        {0x2, false, false}, {0x0, true, false}, {0x6, false, true}, {0x4, true, true}};
    for (const row& r : rows) {
        // Empties the log for the row; otherwise the clearing note of the 0x0 row would still be
        // found in the 0x6 row, which expects none.
        server_log_detail::reset_for_tests();
        set_log_level(server_log_level::debug);
        regs.write_control(r.value);
        const std::size_t clearing =
            log_position(position, 4, "write_control", "Note: Clearing PrACC\n");
        const std::size_t resetting =
            log_position(position, 4, "write_control", "Note: Reseting RRB\n");
        EXPECT_EQ(clearing != std::string::npos, r.clearing) << r.value;
        EXPECT_EQ(resetting != std::string::npos, r.resetting) << r.value;
        // Order is compared just where both notes are expected, since a missing one has the
        // position npos.
        if (r.clearing && r.resetting) {
            EXPECT_LT(clearing, resetting);
        }
    }
}

// Going in, bits 32-35 hold the channel, bit 36 is set unless no_tx, and bit 37 is rx_wanted:
// channel 3 with a receive wanted is 0x33, and channel 0x1F is cut to 0xF. Coming out, bit 36 is
// rx_valid, bit 37 tx_blocked, and 0x15 means valid on channel 5.
TEST_F(DbuRegsTapTest, FdcScanCarriesChannelAndFlagsAboveTheWord) {
    struct row {
        std::uint32_t channel;
        bool no_tx, rx_wanted;
        std::uint32_t high_in;  // bits 32-37 shifted in
        std::uint32_t high_out; // bits 32-37 shifted out
        bool rx_valid, tx_blocked;
        std::uint32_t rx_channel;
    };
    const row rows[] = {
        {0x3, false, true, 0x33, 0x15, true, false, 5},
        {0x1F, true, false, 0x0F, 0x2A, false, true, 10},
        {0x0, false, false, 0x10, 0x30, true, true, 0},
    };
    for (const row& r : rows) {
        jtag->scans.clear();
        jtag->data_answers = {{0xCAFEBABE, r.high_out}};
        std::uint32_t tx = 0x12345678, rx = 0, rx_channel = 99;
        // Starting from the opposite of the expected flags makes an output that is never assigned
        // fail the row.
        bool rx_valid = !r.rx_valid, tx_blocked = !r.tx_blocked;
        regs.scan_fdc(r.channel, tx, rx, r.no_tx, rx_valid, r.rx_wanted, tx_blocked, rx_channel);
        char dr[48];
        std::snprintf(dr, sizeof dr, "DR38 0x12345678 0x%08x", r.high_in);
        EXPECT_EQ(scans_of(*jtag), (std::vector<std::string>{"IR 0x17", dr})) << r.channel;
        // The word is handed over even in the row where rx_valid is false, so a caller has to look
        // at the flag before using it.
        EXPECT_EQ(rx, 0xCAFEBABEu);
        EXPECT_EQ(rx_valid, r.rx_valid) << r.channel;
        EXPECT_EQ(tx_blocked, r.tx_blocked) << r.channel;
        EXPECT_EQ(rx_channel, r.rx_channel) << r.channel;
    }
}

// Gives the cached registers non-zero values first, so that a zero seen after the reset can come
// from the reset alone.
TEST_F(DbuRegsTapTest, ResetClearsEveryCachedRegister) {
    std::uint32_t status = 0;
    regs.write_slave_addr(0x11);
    regs.write_cluster_addr(0x22);
    regs.write_rb_addr(0x33);
    regs.write_vpeboot(0x44);
    regs.write_control(0x1F);
    regs.write_dxaddr(0x55);
    regs.write_dxdata(0x66, 0x77, 0, status);
    regs.reset_cache();
    // Drops the scans of the set-up writes; the list at the end covers the reads alone.
    jtag->scans.clear();
    EXPECT_EQ(regs.read_slave_addr(), 0u);
    EXPECT_EQ(regs.read_cluster_addr(), 0u);
    EXPECT_EQ(regs.read_vpeboot(), 0u);
    // These registers are scanned on a read, so their cache shows in what is shifted in: a
    // surviving 0x33 would appear as 0x32, and a surviving control value 0x1F as 0x1b instead of
    // 0x02.
    regs.read_rb_addr();
    regs.read_dxaddr();
    regs.read_rb_data(status);
    regs.read_control();
    EXPECT_EQ(scans_of(*jtag), (std::vector<std::string>{
                                   "IR 0x06", "DR24 0x00000000", "IR 0x0b", "DR24 0x00000000",
                                   "IR 0x07", "DR66 0x00000000 0x00000000 0x00000000", "IR 0x0a",
                                   "DR32 0x00000002", "IR 0x0a", "DR32 0x00000002"}));
}

TEST_F(DbuRegsTapTest, ResetsAndLinesGoToTheProbe) {
    regs.assert_reset(0, false);
    regs.assert_reset(2, true);
    regs.assert_reset(3, true);
    regs.assert_reset(4, true);
    regs.assert_reset(1, true);
    regs.assert_reset(7, true);
    regs.assert_dint(true);
    EXPECT_EQ(jtag->sideband_writes, (std::vector<std::pair<int, bool>>{{0, false}, {2, true}}));
    EXPECT_EQ(jtag->resets, (std::vector<int>{1, 0, 2}));
    // These two requests end in a log line, not an exception, so a caller gets no error for a
    // reset type that has no effect.
    EXPECT_TRUE(logged(position, 3, "assert_reset", "No Soft Reset Implemented\n"));
    EXPECT_TRUE(logged(position, 3, "assert_reset", "Unknown reset type\n"));
    EXPECT_TRUE(regs.is_powered());
    // Power is asked of the probe on each call: the same object answers differently once the TAP's
    // flag changes.
    jtag->target_power = false;
    EXPECT_FALSE(regs.is_powered());
    EXPECT_TRUE(jtag->scans.empty());
}

TEST_F(DbuRegsTapTest, CallsAreLoggedUnderTheirNamesWithTheTapsPosition) {
    // The calls run before the log is searched, so what tells them apart is the name each one
    // logs. Reading the boot control counts too, although it is served from the cache.
    const std::function<void()> calls[] = {
        [&] { regs.assert_reset(2, true); }, [&] { regs.assert_dint(false); },
        [&] { regs.read_idcode(); },         [&] { regs.read_impcode(); },
        [&] { regs.read_vpeboot(); },        [&] { regs.write_vpeboot(1); },
        [&] { regs.read_control(); },        [&] { regs.write_control(2); },
        [&] { regs.read_rbheader(); },       [&] { regs.read_rbpayload(); },
    };
    for (const auto& call : calls) {
        call();
    }
    for (const char* name :
         {"assert_reset", "assert_dint", "read_idcode", "read_impcode", "read_vpeboot",
          "write_vpeboot", "read_control", "write_control", "read_rbheader", "read_rbpayload"}) {
        EXPECT_TRUE(logged(position, 5, name, "\n")) << name;
    }
}

// Without the probe's transfer engine the DMXSEG transfers and trace commands are refused and
// the trace information is empty; with it they reach the TAP at the DBU's position.
TEST_F(DbuRegsTapTest, EngineOperationsNeedTheTransferEngine) {
    const std::uint32_t words[2] = {0xA, 0xB};
    std::uint32_t read_back[2] = {};
    std::uint32_t out = 0;
    struct row {
        const char* name;
        std::function<void()> action;
        const char* refusal;
    };
    const char* const write_refusal = "This tap does not supported FPGA dmxseg write.";
    // The rows run twice, first without the engine and then with it, so both passes cover the same
    // calls. The trace calls are refused with the text of the write.
    const row rows[] = {
        {"write", [&] { regs.dmxseg_write32(0xFFFFFFFFFF200010ull, words, 2); }, write_refusal},
        {"read", [&] { regs.dmxseg_read32(0xFFFFFFFFFF200020ull, read_back, 2); },
         "This tap does not supported FPGA dmxseg read."},
        {"non-blocking write",
         [&] { regs.dmxseg_write32_non_block(0xFFFFFFFFFF200030ull, words, 1); }, write_refusal},
        {"trace action", [&] { regs.trace_action(3, 4); }, write_refusal},
        {"trace command", [&] { regs.trace_command(5, &out); }, write_refusal},
    };
    for (const row& r : rows) {
        const session_test::failure f = failure_of(r.action);
        EXPECT_EQ(f.category, 2) << r.name;
        EXPECT_EQ(f.code, 1) << r.name;
        EXPECT_EQ(f.text, r.refusal) << r.name;
    }
    EXPECT_FALSE(regs.has_fpga_engine());
    // Unlike the calls in the table, this one reports a missing engine by an invalid value and
    // does not throw.
    EXPECT_FALSE(regs.trace_info(1).valid());
    EXPECT_TRUE(jtag->dmxseg_calls.empty());
    EXPECT_TRUE(jtag->trace_calls.empty());

    // Set after regs was built, so the engine has to be looked up at the time of the call and not
    // remembered from construction.
    jtag->fpga_engine = true;
    EXPECT_TRUE(regs.has_fpga_engine());
    for (const row& r : rows) {
        EXPECT_EQ(failure_of(r.action).text, "no error") << r.name;
    }
    EXPECT_EQ(regs.trace_info(6).to_uint32(), 7u);
    EXPECT_EQ(read_back[1], 0x101u);
    // Has to be an ASSERT: the loop below indexes three entries and would read past the end of a
    // shorter vector.
    ASSERT_EQ(jtag->dmxseg_calls.size(), 3u);
    const char kinds[] = {'w', 'r', 'n'};
    // The TAP gets the low 32 bits of the address: 0xFFFFFFFFFF200010 arrives as 0xFF200010.
    const std::uint32_t addresses[] = {0xFF200010, 0xFF200020, 0xFF200030};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(jtag->dmxseg_calls[i].kind, kinds[i]);
        EXPECT_EQ(jtag->dmxseg_calls[i].position, position);
        EXPECT_EQ(jtag->dmxseg_calls[i].address, addresses[i]);
    }
    EXPECT_EQ(jtag->dmxseg_calls[0].words, (std::vector<std::uint32_t>{0xA, 0xB}));
    EXPECT_EQ(jtag->trace_calls, (std::vector<std::pair<char, int>>{{'a', 3}, {'c', 5}, {'i', 6}}));
    // The engine's verdicts come back as they are.
    jtag->dmxseg_result = false;
    // A failed transfer is a false return at this level, and an exception is raised only for a
    // missing engine; callers have to check the result.
    EXPECT_FALSE(regs.dmxseg_write32(0xFFFFFFFFFF200010ull, words, 2));
    EXPECT_FALSE(regs.dmxseg_read32(0xFFFFFFFFFF200010ull, read_back, 2));
    EXPECT_FALSE(regs.check_dmxseg_write_status());
    EXPECT_TRUE(jtag->scans.empty());
}

// The limit is worked out per call, from 1 ms to 50 ms as soon as the TAP reports a slow link.
TEST_F(DbuRegsTapTest, ExchangeTimeOutFollowsTheLink) {
    EXPECT_EQ(regs.valid_timeout_ms(), 1u);
    jtag->slow_link = true;
    EXPECT_EQ(regs.valid_timeout_ms(), 50u);
}

} // namespace
