#include "cores/access/ejtag/ejtag_regs_tap_impl.h"

#include "cores/access/tests/support/logged_test.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "jtag/tap/tap.h"
#include "probe_server/probe/settings_record.h"
#include "probe_server/probe/tests/support/failure.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

using access_test::logged_text;
using session_test::failure_of;

// One scan as the TAP saw it: a combined IR-then-DR scan is one record.
struct scan_record {
    int type = 0; // scan_kind; ir_dr for a combined scan
    unsigned position = 0;
    unsigned ir = 0; // the instruction of an IR scan or a combined scan
    unsigned bits = 0;
    unsigned quantity = 0;
    std::vector<std::uint32_t> in; // every item's words
    bool operator==(const scan_record& other) const {
        return type == other.type && position == other.position && ir == other.ir &&
               bits == other.bits && quantity == other.quantity && in == other.in;
    }
};

constexpr int ir_dr = 1000;

std::ostream& operator<<(std::ostream& out, const scan_record& s) {
    out << "{type " << s.type << " pos " << s.position << " ir " << s.ir << " bits " << s.bits
        << " qty " << s.quantity << " in";
    for (std::uint32_t w : s.in) {
        out << " " << std::hex << "0x" << w << std::dec;
    }
    return out << "}";
}

scan_record combined(unsigned position, unsigned ir, unsigned bits, std::vector<std::uint32_t> in) {
    return {ir_dr, position, ir, bits, 1, std::move(in)};
}
scan_record ir_only(unsigned position, unsigned ir) {
    return {scan_kind::ir_scan, position, ir, 5, 1, {ir}};
}
scan_record dr_only(unsigned position, unsigned bits, unsigned quantity,
                    std::vector<std::uint32_t> in) {
    return {scan_kind::dr_scan, position, 0, bits, quantity, std::move(in)};
}

// Records every scan; DR items are answered by `answer` (default: zeros), queued answers
// first.
class recording_tap : public dumb_tap {
public:
    recording_tap() { set_ir_lengths({5, 5, 5, 5}); }

    void scan_sequence(unsigned position, int type, unsigned bits, unsigned quantity,
                       const std::uint32_t* in, std::uint32_t* out, bool) override {
        if (throw_on_kind == type) {
            exceptions::raise_category_error(1, "engine gone");
        }
        const std::size_t words = scan_data::word_count(bits);
        scan_record r{type, position, 0, bits, quantity, {}};
        for (std::size_t i = 0; i < words * quantity; ++i) {
            r.in.push_back(in ? in[i] : 0);
        }
        if (type == scan_kind::ir_scan) {
            r.ir = in ? in[0] : 0;
        }
        if (combined_ir_ >= 0) {
            r.type = ir_dr;
            r.ir = static_cast<unsigned>(combined_ir_);
            combined_ir_ = -1;
        }
        scans.push_back(r);
        if (type == scan_kind::ir_scan) {
            return;
        }
        for (unsigned item = 0; item < quantity; ++item) {
            std::vector<std::uint32_t> answer(words, 0);
            if (!queued.empty()) {
                answer = queued.front();
                queued.pop_front();
            } else if (respond) {
                respond(r, answer);
            }
            answer.resize(words, 0);
            for (std::size_t w = 0; out != nullptr && w < words; ++w) {
                out[item * words + w] = answer[w];
            }
        }
    }

    // Recorded as one scan: the instruction, then the DR scan.
    void ir_dr_scan(unsigned position, std::uint32_t ir_value, unsigned dr_bits,
                    const std::uint32_t* dr_in, std::uint32_t* dr_out) override {
        combined_ir_ = ir_value;
        scan_sequence(position, scan_kind::dr_scan, dr_bits, 1, dr_in, dr_out, true);
    }

    // A list goes out in one wait; its scans are recorded one by one.
    void scan_list(unsigned position, const std::vector<list_scan>& list) override {
        ++lists;
        dumb_tap::scan_list(position, list);
    }

    void tap_reset(int mode) override { resets.push_back(mode); }
    void set_sideband(int type, bool level) override { sidebands.emplace_back(type, level); }
    bool get_sideband(int type) override { return type == sideband::target_power && powered; }
    unsigned max_block_words() const override { return block_limit; }

    std::vector<scan_record> scans;
    std::deque<std::vector<std::uint32_t>> queued;
    std::function<void(const scan_record&, std::vector<std::uint32_t>&)> respond;
    std::vector<int> resets;
    unsigned lists = 0;
    std::vector<std::pair<int, bool>> sidebands;
    bool powered = true;
    unsigned block_limit = 1024;
    int throw_on_kind = -1;

private:
    std::int64_t combined_ir_ = -1;
};

class EjtagRegsTapTest : public access_test::logged_test {
protected:
    static constexpr unsigned base = 1;
    static constexpr std::uint32_t thread = 1;
    static constexpr unsigned at = base + thread; // the addressed TAP

    static core_part full_address_settings() {
        core_part settings = default_settings().core;
        settings.mips.use_20bit_addr = false;
        return settings;
    }

    std::shared_ptr<recording_tap> jtag = std::make_shared<recording_tap>();
    core_part settings = full_address_settings();
    ejtag_regs_tap_impl regs{jtag, base, &settings};
};

// Register scans, worked out from the register layouts: instruction, length and bits in.
TEST_F(EjtagRegsTapTest, EachRegisterOperationMakesItsScan) {
    struct row {
        const char* name;
        std::function<void(ejtag_regs&)> action;
        std::vector<scan_record> expected;
    };
    std::uint32_t c = 0x11, d = 0x22, a = 0x33;
    const std::vector<row> rows = {
        {"idcode", [](ejtag_regs& r) { r.read_idcode(thread); }, {combined(at, 0x01, 32, {0})}},
        {"impcode", [](ejtag_regs& r) { r.read_impcode(thread); }, {combined(at, 0x03, 32, {0})}},
        {"ecr", [](ejtag_regs& r) { r.read_ecr(thread); }, {combined(at, 0x0A, 32, {0x8004C000})}},
        {"address", [](ejtag_regs& r) { r.read_address(thread); }, {combined(at, 0x08, 32, {0})}},
        {"data", [](ejtag_regs& r) { r.read_data(thread); }, {combined(at, 0x09, 32, {0})}},
        {"control at 3",
         [](ejtag_regs& r) { r.read_control(thread, 3); },
         {combined(3, 0x0A, 32, {0x8004C000})}},
        {"write ecr keeps rocc",
         [](ejtag_regs& r) { r.write_ecr(thread, 0, false); },
         {combined(at, 0x0A, 32, {0x8000C000})}},
        {"write ecr may clear rocc",
         [](ejtag_regs& r) { r.write_ecr(thread, 0, true); },
         {combined(at, 0x0A, 32, {0x0000C000})}},
        {"write ecr value",
         [](ejtag_regs& r) { r.write_ecr(thread, 0x00040010, false); },
         {combined(at, 0x0A, 32, {0x8004C010})}},
        {"write data",
         [](ejtag_regs& r) { r.write_data(thread, 0xDEADBEEF); },
         {combined(at, 0x09, 32, {0xDEADBEEF})}},
        {"write address",
         [](ejtag_regs& r) { r.write_address(thread, 0xFF200200); },
         {combined(at, 0x08, 32, {0xFF200200})}},
        // A look at CONTROL and ADDRESS: no DATA written where the capture showed no store.
        {"scan all",
         [&](ejtag_regs& r) { r.scan_all(thread, c, d, a); },
         {ir_only(at, 0x0A), dr_only(at, 32, 1, {0x11}), ir_only(at, 0x08),
          dr_only(at, 32, 1, {0})}},
        {"write all",
         [](ejtag_regs& r) { r.write_all(thread, 0x8004C000, 0x1234); },
         {combined(at, 0x0B, 96, {0x8004C000, 0x1234, 0})}},
        {"read address 64",
         [](ejtag_regs& r) { r.read_address_64(thread); },
         {combined(at, 0x08, 64, {0, 0})}},
        {"write address 64",
         [](ejtag_regs& r) { r.write_address_64(thread, 1, 2); },
         {combined(at, 0x08, 64, {1, 2})}},
        {"read data 64",
         [](ejtag_regs& r) { r.read_data_64(thread); },
         {combined(at, 0x09, 64, {0, 0})}},
        {"write data 64",
         [](ejtag_regs& r) { r.write_data_64(thread, 3, 4); },
         {combined(at, 0x09, 64, {3, 4})}},
        {"read data narrow",
         [](ejtag_regs& r) { r.read_data_sized(thread, false); },
         {combined(at, 0x09, 32, {0})}},
        {"write data wide keeps both halves",
         [](ejtag_regs& r) { r.write_data_sized(thread, 0x1122334455667788ull, true); },
         {combined(at, 0x09, 64, {0x55667788, 0x11223344})}},
        {"write data narrow",
         [](ejtag_regs& r) { r.write_data_sized(thread, 0x1FFFFFFFFull, false); },
         {combined(at, 0x09, 32, {0xFFFFFFFF})}},
        {"halt after reset",
         [](ejtag_regs& r) { r.set_halt_after_reset(thread, true); },
         {ir_only(at, 0x0C)}},
        {"normal boot",
         [](ejtag_regs& r) { r.set_halt_after_reset(thread, false); },
         {ir_only(at, 0x0D)}},
        {"boot all",
         [](ejtag_regs& r) { r.set_halt_after_reset_all(thread, true); },
         {ir_only(0, 0x0C), ir_only(1, 0x0C), ir_only(2, 0x0C), ir_only(3, 0x0C)}},
        {"pc sample",
         [](ejtag_regs& r) {
             std::uint32_t samples[6];
             r.read_pc_sample(thread, samples, 40, 3);
         },
         {ir_only(at, 0x14), dr_only(at, 40, 3, {0, 0, 0, 0, 0, 0})}},
        {"drseg is not reached",
         [](ejtag_regs& r) {
             EXPECT_EQ(r.read_drseg_reg(thread, 719), 0u);
             r.write_drseg_reg(thread, 719, 5);
         },
         {}},
    };
    for (const row& r : rows) {
        jtag->scans.clear();
        r.action(regs);
        EXPECT_EQ(jtag->scans, r.expected) << r.name;
    }
}

TEST_F(EjtagRegsTapTest, ReadsReturnWhatWasShiftedOut) {
    jtag->queued = {{0x1000124F}, {0xDEADBEEF, 0x00C0FFEE}, {0xA}, {0xC}};
    EXPECT_EQ(regs.read_idcode(thread), 0x1000124Fu);
    EXPECT_EQ(regs.read_data_sized(thread, true), 0x00C0FFEEDEADBEEFull);
    std::uint32_t c = 1, d = 2, a = 3;
    regs.scan_all(thread, c, d, a);
    EXPECT_EQ(c, 0xAu);
    // No store shown: DATA keeps the value it was last written.
    EXPECT_EQ(d, 2u);
    EXPECT_EQ(a, 0xCu);
}

// A poll whose capture shows a store reads DATA after it, in a scan of its own; its update
// wrote no DATA, so a store arriving between that capture and its update keeps its value.
TEST_F(EjtagRegsTapTest, APollShowingAStoreReadsItsDataAfterTheCapture) {
    jtag->queued = {{0x800CC008}, {0xFF200010}, {0x12345678}};
    std::uint32_t c = neutral_control_word, d = 2, a = 3;
    regs.scan_all(thread, c, d, a);
    EXPECT_EQ(jtag->scans,
              (std::vector<scan_record>{ir_only(at, 0x0A), dr_only(at, 32, 1, {0x8004C000}),
                                        ir_only(at, 0x08), dr_only(at, 32, 1, {0}),
                                        combined(at, 0x09, 32, {0})}));
    EXPECT_EQ(c, 0x800CC008u);
    EXPECT_EQ(d, 0x12345678u);
    EXPECT_EQ(a, 0xFF200010u);
}

TEST_F(EjtagRegsTapTest, WriteAllAndReadTakesTheSecondScan) {
    jtag->queued = {{1, 2, 3}, {0x8004C008}, {0xFF200010}};
    std::uint32_t c = 0x0004C000, d = 0x55, a = 7;
    regs.write_all_and_read(thread, c, d, a);
    EXPECT_EQ(jtag->lists, 1u);
    EXPECT_EQ(jtag->scans,
              (std::vector<scan_record>{
                  ir_only(at, 0x0B), dr_only(at, 96, 1, {0x0004C000, 0x55, 0}), ir_only(at, 0x0A),
                  dr_only(at, 32, 1, {0x8004C000}), ir_only(at, 0x08), dr_only(at, 32, 1, {0})}));
    EXPECT_EQ(c, 0x8004C008u);
    EXPECT_EQ(d, 0x55u);
    EXPECT_EQ(a, 0xFF200010u);
}

// One call, one wait: the completing ALL scan, a look at CONTROL and ADDRESS, the blind clear
// (Rocc shifted in set so that a reset stays flagged, Data the blind word) and a look; each
// capture handed back in scan order. The looks write no DATA: the store the first look shows
// has the value the clear's capture found.
TEST_F(EjtagRegsTapTest, CompleteFetchAndClearShiftsTwoAllScansAndTwoLooksInOneCall) {
    jtag->queued = {{0x8004C008, 1, 0xFF200204},    {0x800CC008}, {0xFF280000},
                    {0x000CC008, 0x77, 0xFF280000}, {0x8004C008}, {0xFF200208}};
    std::array<ejtag_all_capture, fetch_and_clear_scan::count> seen{};
    ASSERT_TRUE(regs.complete_fetch_and_clear(thread, 0x0000C008, 0xAC220000, 0, seen));
    EXPECT_EQ(jtag->lists, 1u);
    EXPECT_EQ(
        jtag->scans,
        (std::vector<scan_record>{
            ir_only(at, 0x0B), dr_only(at, 96, 1, {0x0000C008, 0xAC220000, 0}), ir_only(at, 0x0A),
            dr_only(at, 32, 1, {0x8004C000}), ir_only(at, 0x08), dr_only(at, 32, 1, {0}),
            ir_only(at, 0x0B), dr_only(at, 96, 1, {0x8000C008, 0, 0}), ir_only(at, 0x0A),
            dr_only(at, 32, 1, {0x8004C000}), ir_only(at, 0x08), dr_only(at, 32, 1, {0})}));
    const std::uint32_t expected[fetch_and_clear_scan::count][3] = {{0x8004C008, 1, 0xFF200204},
                                                                    {0x800CC008, 0x77, 0xFF280000},
                                                                    {0x000CC008, 0x77, 0xFF280000},
                                                                    {0x8004C008, 0, 0xFF200208}};
    for (std::size_t scan = 0; scan < fetch_and_clear_scan::count; ++scan) {
        SCOPED_TRACE(scan);
        EXPECT_EQ(seen[scan].control, expected[scan][0]);
        EXPECT_EQ(seen[scan].data, expected[scan][1]);
        EXPECT_EQ(seen[scan].address, expected[scan][2]);
    }
}

// Each word completes whatever access is pending, and a look that changes nothing follows; a
// queue longer than the TAP takes in one wait is not scanned at all.
TEST_F(EjtagRegsTapTest, QueuedAccessesShiftOneAllScanPerWordAndALook) {
    jtag->queued = {{0x8004C008, 0, 0xFF200204},
                    {0x800CC008, 0x77, 0xFF280010},
                    {0x8000C008, 0, 0},
                    {0x8004C008},
                    {0xFF200208}};
    std::vector<ejtag_all_capture> seen;
    ASSERT_TRUE(
        regs.serve_accesses_queued(thread, 0x8004C008, {0xAC220010, 0xAC220010, 0xAC230014}, seen));
    // The instruction and the scans as one list, waited for once; the look writes no DATA.
    EXPECT_EQ(jtag->lists, 1u);
    EXPECT_EQ(jtag->scans,
              (std::vector<scan_record>{
                  ir_only(at, 0x0B), dr_only(at, 96, 1, {0x8000C008, 0xAC220010, 0}),
                  dr_only(at, 96, 1, {0x8000C008, 0xAC220010, 0}),
                  dr_only(at, 96, 1, {0x8000C008, 0xAC230014, 0}), ir_only(at, 0x0A),
                  dr_only(at, 32, 1, {0x8004C000}), ir_only(at, 0x08), dr_only(at, 32, 1, {0})}));
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].control, 0x800CC008u);
    EXPECT_EQ(seen[1].data, 0x77u);
    EXPECT_EQ(seen[1].address, 0xFF280010u);
    EXPECT_EQ(seen[3].control, 0x8004C008u);
    EXPECT_EQ(seen[3].address, 0xFF200208u);

    jtag->scans.clear();
    jtag->block_limit = 3;
    EXPECT_FALSE(regs.serve_accesses_queued(thread, 0x8004C008, {1, 2, 3}, seen));
    EXPECT_FALSE(regs.serve_accesses_queued(thread, 0x8004C008, {}, seen));
    EXPECT_TRUE(jtag->scans.empty());
}

TEST_F(EjtagRegsTapTest, WriteEcrAndReadTakesTheSecondScan) {
    jtag->queued = {{0x1111}, {0x8004C008}};
    std::uint32_t c = 0x0000C000;
    EXPECT_EQ(regs.write_ecr_and_read(thread, c), 0x8004C008u);
    EXPECT_EQ(c, 0x8004C008u);
    EXPECT_EQ(jtag->scans, (std::vector<scan_record>{
                               ir_only(at, 0x0A), dr_only(at, 32, 2, {0x0000C000, 0x8004C000})}));
}

TEST_F(EjtagRegsTapTest, TwentyBitAddressesLieInDmseg) {
    core_part settings = default_settings().core;
    settings.mips.use_20bit_addr = true;
    ejtag_regs_tap_impl narrow(jtag, base, &settings);
    jtag->queued = {{0xABCDE}, {0xFFFFFFFF}};
    EXPECT_EQ(narrow.read_address(thread), 0xFF2ABCDEu);
    EXPECT_EQ(narrow.read_address_64(thread), 0xFFFFFFFFFF2FFFFFull);
    EXPECT_EQ(jtag->scans,
              (std::vector<scan_record>{combined(at, 0x08, 20, {0}), combined(at, 0x08, 20, {0})}));
}

TEST_F(EjtagRegsTapTest, FdcScanPacksAndUnpacksTheControlBits) {
    struct row {
        std::uint32_t channel;
        bool no_tx, rx_wanted;
        std::uint32_t expected_high_in; // bits 32-37 shifted in
        std::uint32_t high_out;         // bits 32-37 shifted out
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
        jtag->queued = {{0xCAFEBABE, r.high_out}};
        std::uint32_t tx = 0x12345678, rx = 0, rx_channel = 99;
        bool rx_valid = !r.rx_valid, tx_blocked = !r.tx_blocked;
        regs.scan_fdc(thread, r.channel, tx, rx, r.no_tx, rx_valid, r.rx_wanted, tx_blocked,
                      rx_channel);
        EXPECT_EQ(jtag->scans,
                  (std::vector<scan_record>{ir_only(at, 0x17),
                                            dr_only(at, 38, 1, {0x12345678, r.expected_high_in})}))
            << r.channel;
        EXPECT_EQ(rx, 0xCAFEBABEu);
        EXPECT_EQ(rx_valid, r.rx_valid);
        EXPECT_EQ(tx_blocked, r.tx_blocked);
        EXPECT_EQ(rx_channel, r.rx_channel);
    }
}

TEST_F(EjtagRegsTapTest, ResetsAndLines) {
    regs.assert_reset(0, false);
    regs.assert_reset(2, true);
    regs.assert_reset(3, true);
    regs.assert_reset(4, true);
    regs.assert_reset(1, true);
    regs.assert_reset(7, true);
    regs.assert_dint(thread, true);
    EXPECT_EQ(jtag->sidebands, (std::vector<std::pair<int, bool>>{{0, false}, {2, true}}));
    EXPECT_EQ(jtag->resets, (std::vector<int>{1, 0, 2}));
    const std::string log = logged_text();
    EXPECT_NE(log.find("No Soft Reset Implemented"), std::string::npos);
    EXPECT_NE(log.find("Unknown reset type"), std::string::npos);
    EXPECT_TRUE(regs.is_powered(thread));
    jtag->powered = false;
    EXPECT_FALSE(regs.is_powered(thread));
    EXPECT_EQ(regs.tap_count(), 4u);
    EXPECT_TRUE(jtag->scans.empty());
}

// Answers FASTDATA scans: words with the access flag in bit 0, after `misses` polls without.
struct fastdata_core {
    unsigned misses = 0;
    unsigned missed = 0;
    std::uint32_t next = 0x80000001;
    void operator()(const scan_record&, std::vector<std::uint32_t>& out) {
        if (missed < misses) {
            ++missed;
            return;
        }
        missed = 0;
        // The word in bits 1-32, the flag in bit 0.
        out = {(next << 1) | 1u, next >> 31, 0};
        next += 0x10;
    }
};

TEST_F(EjtagRegsTapTest, FastReadTakesWordsAfterTheFlag) {
    settings.ejtag.queued_scans = false;
    jtag->respond = fastdata_core{1};
    std::uint32_t buffer[3] = {};
    EXPECT_TRUE(regs.fast_read(thread, 3, buffer));
    EXPECT_EQ(buffer[0], 0x80000001u);
    EXPECT_EQ(buffer[1], 0x80000011u);
    EXPECT_EQ(buffer[2], 0x80000021u);
    ASSERT_EQ(jtag->scans.size(), 7u); // IR, then two polls per word
    EXPECT_EQ(jtag->scans[0], ir_only(at, 0x0E));
    EXPECT_EQ(jtag->scans[1], dr_only(at, 33, 1, {0, 0}));
}

TEST_F(EjtagRegsTapTest, FastWriteShiftsTheWordAboveTheFlag) {
    settings.ejtag.queued_scans = false;
    jtag->respond = [](const scan_record&, std::vector<std::uint32_t>& out) { out = {1, 0}; };
    const std::uint32_t words[2] = {0x80000001, 0x7FFFFFFF};
    EXPECT_TRUE(regs.fast_write(thread, 2, words));
    EXPECT_EQ(jtag->scans,
              (std::vector<scan_record>{ir_only(at, 0x0E), dr_only(at, 33, 1, {0x00000002, 1}),
                                        dr_only(at, 33, 1, {0xFFFFFFFE, 0})}));
}

TEST_F(EjtagRegsTapTest, ThirtyTwoOverSixtyFourUsesTheChosenHalf) {
    settings.ejtag.queued_scans = false;
    jtag->respond = [](const scan_record&, std::vector<std::uint32_t>& out) { out = {1, 0, 0}; };
    const std::uint32_t word = 0x80000001;
    EXPECT_TRUE(regs.fast_write_32_over_64(thread, 1, true, &word));
    EXPECT_TRUE(regs.fast_write_32_over_64(thread, 1, false, &word));
    EXPECT_EQ(jtag->scans,
              (std::vector<scan_record>{ir_only(at, 0x0E), dr_only(at, 65, 1, {0, 2, 1}),
                                        ir_only(at, 0x0E), dr_only(at, 65, 1, {2, 1, 0})}));
    // 0x80000001 in bits 33-64, then in bits 1-32.
    jtag->scans.clear();
    jtag->queued = {{1, 2, 1}, {3, 1, 0}};
    std::uint32_t read[2] = {};
    EXPECT_TRUE(regs.fast_read_32_over_64(thread, 1, true, &read[0]));
    EXPECT_TRUE(regs.fast_read_32_over_64(thread, 1, false, &read[1]));
    EXPECT_EQ(read[0], 0x80000001u);
    EXPECT_EQ(read[1], 0x80000001u);
}

TEST_F(EjtagRegsTapTest, FastTransfersGiveUpAfterThePollLimit) {
    settings.ejtag.queued_scans = false;
    struct row {
        std::uint32_t clock;
        std::size_t polls;
    };
    // 51 - (clock >> 20) plus one, never below two.
    const row rows[] = {{1, 52},        {(1u << 20) - 1, 52}, {1u << 20, 51},  {50u << 20, 2},
                        {51u << 20, 2}, {52u << 20, 2},       {0xFFFFFFFFu, 2}};
    for (const row& r : rows) {
        jtag->set_jtag_clock(r.clock);
        jtag->scans.clear();
        server_log_detail::reset_for_tests();
        set_log_level(5);
        std::uint32_t buffer[4] = {0xAAAA, 0xBBBB, 0xCCCC, 0xDDDD};
        EXPECT_FALSE(regs.fast_read(thread, 4, buffer)) << r.clock;
        EXPECT_EQ(jtag->scans.size(), r.polls + 1) << r.clock;
        EXPECT_NE(logged_text().find("Timed out with 4 words remaining"), std::string::npos);
        EXPECT_EQ(buffer[0], 0xAAAAu);
    }
    // A write stops at the word that is not taken; the count names the words left.
    jtag->set_jtag_clock(1);
    jtag->scans.clear();
    server_log_detail::reset_for_tests();
    set_log_level(5);
    unsigned taken = 0;
    jtag->respond = [&taken](const scan_record&, std::vector<std::uint32_t>& out) {
        out = {taken < 2 ? 1u : 0u, 0};
        ++taken;
    };
    const std::uint32_t words[5] = {1, 2, 3, 4, 5};
    EXPECT_FALSE(regs.fast_write(thread, 5, words));
    EXPECT_EQ(jtag->scans.size(), 1u + 2u + 52u);
    EXPECT_NE(logged_text().find("Timed out with 3 words remaining"), std::string::npos);
}

// A core behind FASTDATA whose accesses may come late: access k shows (SPrAcc captured set)
// only after late[k] scans since it became pending (none past the end of late). A scan that
// finds it there and shifts in SPrAcc clear completes it: a download's word is what the core
// stores next; an upload's scan carries the core's next word (0x80000001, +0x10, ...).
struct late_fastdata_core {
    std::vector<unsigned> late;
    std::size_t access = 0;
    unsigned waited = 0;
    unsigned in_record = 0;
    std::uint32_t next = 0x80000001;
    std::vector<std::uint32_t> stored;
    void operator()(const scan_record& r, std::vector<std::uint32_t>& out) {
        const std::size_t words = scan_data::word_count(r.bits);
        const std::uint32_t* in = r.in.data() + in_record * words;
        in_record = (in_record + 1) % r.quantity;
        if (waited < (access < late.size() ? late[access] : 0)) {
            ++waited;
            return;
        }
        out = {(next << 1) | 1u, next >> 31};
        if ((in[0] & 1u) != 0) {
            return;
        }
        stored.push_back((in[0] >> 1) | (in[1] << 31));
        next += 0x10;
        ++access;
        waited = 0;
    }
};

// Starts a transfer afresh on a TAP of the given block limit whose FASTDATA scans core answers.
void answer_with(recording_tap& jtag, late_fastdata_core& core, const std::vector<unsigned>& late,
                 unsigned limit = 1024) {
    jtag.scans.clear();
    jtag.block_limit = limit;
    core.late = late;
    jtag.respond = std::ref(core);
}

std::vector<unsigned> dr_quantities(const std::vector<scan_record>& scans) {
    std::vector<unsigned> quantities;
    for (const scan_record& r : scans) {
        if (r.type == scan_kind::dr_scan) {
            quantities.push_back(r.quantity);
        }
    }
    return quantities;
}

// Queued transfers: the scans of a chunk go out together and each SPrAcc bit is checked after.
TEST_F(EjtagRegsTapTest, QueuedReadsTakeTheWordsInTheCoresOrder) {
    struct row {
        std::uint32_t count;
        unsigned limit;
        std::vector<unsigned> late;
        std::vector<unsigned> requests; // the DR scans' quantities
    };
    const row rows[] = {
        {5, 1024, {}, {5}},
        {5, 2, {}, {2, 2, 1}},
        // A core one scan late every time: each chunk takes half, the last word is polled.
        {4, 1024, {1, 1, 1, 1}, {4, 2, 1, 1}},
        // A core that is late once: the words after it still come in order.
        {4, 1024, {0, 1}, {4, 1}},
    };
    for (const row& r : rows) {
        late_fastdata_core core;
        answer_with(*jtag, core, r.late, r.limit);
        std::vector<std::uint32_t> buffer(r.count, 0);
        ASSERT_TRUE(regs.fast_read(thread, r.count, buffer.data())) << r.count << "/" << r.limit;
        for (std::uint32_t i = 0; i < r.count; ++i) {
            EXPECT_EQ(buffer[i], 0x80000001u + 0x10u * i) << i;
        }
        EXPECT_EQ(jtag->scans.front(), ir_only(at, 0x0E));
        EXPECT_EQ(dr_quantities(jtag->scans), r.requests);
        EXPECT_TRUE(regs.take_fastdata_repairs().empty());
    }
}

// A download gives each word's scan the looking scans (SPrAcc shifted in set) that the core was
// measured to need, measuring first with as many as one word may poll.
TEST_F(EjtagRegsTapTest, QueuedDownloadsSpaceTheWordsByTheCoresLateness) {
    struct row {
        std::vector<std::uint32_t> words;
        std::vector<unsigned> late;
        std::vector<std::uint32_t> stored; // what reached the core, in its order
        std::vector<std::pair<std::uint32_t, std::uint32_t>> repairs;
        std::vector<unsigned> requests;
        unsigned limit = 1024;
    };
    // 52 polls a word at the TAP's clock: a measuring chunk has 51 looking scans a word.
    constexpr unsigned measured = 52;
    const auto counting = [](std::uint32_t from, std::uint32_t to) {
        std::vector<std::uint32_t> words(to - from + 1);
        std::iota(words.begin(), words.end(), from);
        return words;
    };
    const auto joined = [](std::vector<std::uint32_t> front,
                           const std::vector<std::uint32_t>& back) {
        front.insert(front.end(), back.begin(), back.end());
        return front;
    };
    const std::vector<std::uint32_t> twenty = counting(1, 20);
    std::vector<unsigned> late_from_ten(20, 0);
    late_from_ten[10] = 1;
    std::vector<unsigned> late_last(20, 0);
    late_last[19] = 1;
    std::vector<unsigned> sevens_late(12, 0);
    sevens_late[9] = 1;
    const std::vector<std::uint32_t> sevens = joined(counting(1, 8), {7, 7, 7, 9});
    const row rows[] = {
        {{1, 2, 3, 4}, {}, {1, 2, 3, 4}, {}, {4 * measured}},
        // Measured in time: the next chunks double up to the TAP's limit without looking scans.
        {twenty, {}, twenty, {}, {8 * measured, 12}},
        // A limit below the polls: two words a measuring chunk, then whole chunks.
        {twenty, {}, twenty, {}, {10, 10, 8}, 10},
        // A core late by two every time: two looking scans a word keep every word in place.
        {twenty, std::vector<unsigned>(20, 2), twenty, {}, {8 * measured, 12 * 3}},
        // Later than measured in the middle: the next words land one place early and are named
        // for repair; the rest is measured afresh.
        {twenty,
         late_from_ten,
         joined(counting(1, 10), joined(counting(12, 20), {20})),
         {{10, 11}, {11, 12}, {12, 13}, {13, 14}, {14, 15}, {15, 16}, {16, 17}, {17, 18}, {18, 19}},
         {8 * measured, 12, measured}},
        // A word landing on an equal one needs no repair.
        {sevens,
         sevens_late,
         joined(counting(1, 8), {7, 7, 9, 9}),
         {{10, 7}},
         {8 * measured, 4, measured}},
        // Later at the last word only: it is queued again, nothing out of place.
        {twenty, late_last, twenty, {}, {8 * measured, 12, measured}},
    };
    for (const row& r : rows) {
        late_fastdata_core core;
        answer_with(*jtag, core, r.late, r.limit);
        ejtag_regs_tap_impl fresh{jtag, base, &settings};
        const auto count = static_cast<std::uint32_t>(r.words.size());
        ASSERT_TRUE(fresh.fast_write(thread, count, r.words.data()));
        EXPECT_EQ(core.stored, r.stored);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> repairs;
        for (const fastdata_repair& repair : fresh.take_fastdata_repairs()) {
            repairs.emplace_back(repair.index, repair.word);
        }
        EXPECT_EQ(repairs, r.repairs);
        EXPECT_TRUE(fresh.take_fastdata_repairs().empty());
        EXPECT_EQ(dr_quantities(jtag->scans), r.requests);
    }
}

// The looking scans shift in SPrAcc set and the word scans clear, each with its word.
TEST_F(EjtagRegsTapTest, QueuedDownloadScansCarryTheirWord) {
    late_fastdata_core core;
    answer_with(*jtag, core, {}, 4);
    const std::uint32_t words[2] = {0x80000001, 0x7FFFFFFF};
    ASSERT_TRUE(regs.fast_write(thread, 2, words));
    EXPECT_EQ(
        jtag->scans,
        (std::vector<scan_record>{
            ir_only(at, 0x0E),
            dr_only(at, 33, 4, {0x00000003, 1, 0x00000002, 1, 0xFFFFFFFF, 0, 0xFFFFFFFE, 0})}));
}

// A download goes on from the chunk and the lateness the last one reached while the core kept
// up, and measures again in a small chunk after one whose words went out of place, giving the
// words at least one looking scan more from then on.
TEST_F(EjtagRegsTapTest, QueuedDownloadsStartFromWhatTheLastOneReached) {
    std::vector<std::uint32_t> words(30);
    std::iota(words.begin(), words.end(), 1u);
    constexpr unsigned measured = 52;
    const struct {
        std::vector<unsigned> late;
        std::vector<unsigned> requests;
    } downloads[] = {
        {{}, {8 * measured, 16, 6}},
        {{}, {30}},
        {{0, 1}, {30, measured}},
        {{}, {8 * measured, 16 * 2, 6 * 2}},
    };
    for (const auto& d : downloads) {
        late_fastdata_core core;
        answer_with(*jtag, core, d.late);
        ASSERT_TRUE(regs.fast_write(thread, 30, words.data()));
        EXPECT_EQ(dr_quantities(jtag->scans), d.requests);
    }
}

// A word not taken within the polls one word may take, counted across queued and single scans,
// ends the transfer as it does word by word.
TEST_F(EjtagRegsTapTest, QueuedTransfersGiveUpAfterThePollLimitAsWordByWord) {
    struct row {
        std::uint32_t clock; // 52 polls at 1 Hz, 2 at 50 MHz
        std::vector<unsigned> late;
        std::size_t scans; // the IR scan, the queued chunk of four, the single polls
        const char* message;
    };
    const row rows[] = {
        // The chunk's four scans count: the first word gets 48 more polls.
        {1, {1000}, 1 + 1 + 48, "Timed out with 4 words remaining"},
        // Two words, then one left waiting longer than its polls inside the chunk.
        {50u << 20, {0, 0, 2}, 1 + 1, "Timed out with 2 words remaining"},
    };
    for (const row& r : rows) {
        jtag->set_jtag_clock(r.clock);
        server_log_detail::reset_for_tests();
        set_log_level(5);
        late_fastdata_core core;
        answer_with(*jtag, core, r.late);
        std::uint32_t buffer[4] = {0xAAAA, 0xBBBB, 0xCCCC, 0xDDDD};
        EXPECT_FALSE(regs.fast_read(thread, 4, buffer));
        ASSERT_EQ(jtag->scans.size(), r.scans);
        EXPECT_EQ(jtag->scans[1].quantity, 4u);
        EXPECT_NE(logged_text().find(r.message), std::string::npos) << r.message;
    }
}

// A download's looking scans count among the polls of the word they wait for, across chunks.
TEST_F(EjtagRegsTapTest, QueuedDownloadsGiveUpAfterThePollLimitAsWordByWord) {
    constexpr unsigned measured = 52;
    std::vector<unsigned> stops_at_two(3, 0);
    stops_at_two[2] = 1000;
    std::vector<unsigned> stops_at_ten(11, 0);
    stops_at_ten[10] = 1000;
    struct row {
        std::uint32_t count;
        std::vector<unsigned> late;
        std::uint32_t stored;
        std::vector<unsigned> requests;
        const char* message;
    };
    const row rows[] = {
        {5, stops_at_two, 2, {5 * measured}, "Timed out with 3 words remaining"},
        // Measured prompt, then stopped: the polls started in one chunk go on in the next.
        {20,
         stops_at_ten,
         10,
         {8 * measured, 12, 8 * measured},
         "Timed out with 10 words remaining"},
    };
    for (const row& r : rows) {
        server_log_detail::reset_for_tests();
        set_log_level(5);
        late_fastdata_core core;
        answer_with(*jtag, core, r.late);
        ejtag_regs_tap_impl fresh{jtag, base, &settings};
        std::vector<std::uint32_t> words(r.count);
        std::iota(words.begin(), words.end(), 1u);
        EXPECT_FALSE(fresh.fast_write(thread, r.count, words.data()));
        EXPECT_EQ(core.stored, std::vector<std::uint32_t>(words.begin(), words.begin() + r.stored));
        EXPECT_EQ(dr_quantities(jtag->scans), r.requests);
        EXPECT_NE(logged_text().find(r.message), std::string::npos) << r.message;
    }
}

TEST_F(EjtagRegsTapTest, FpgaTransfersSplitAtTheBlockLimit) {
    struct row {
        unsigned limit;
        std::uint32_t count;
        std::vector<unsigned> transfers;
    };
    const row rows[] = {{4, 10, {4, 4, 2}}, {4, 8, {4, 4}}, {4, 3, {3}}, {1024, 1024, {1024}}};
    for (const row& r : rows) {
        jtag->block_limit = r.limit;
        jtag->scans.clear();
        std::uint32_t next = 100;
        jtag->respond = [&next](const scan_record&, std::vector<std::uint32_t>& out) {
            out = {next++};
        };
        std::vector<std::uint32_t> buffer(r.count + 1, 0xEEEEEEEE);
        EXPECT_TRUE(regs.fast_read_fpga(thread, r.count, buffer.data()));
        ASSERT_EQ(jtag->scans.size(), r.transfers.size() + 1);
        EXPECT_EQ(jtag->scans[0], ir_only(at, 0x0E));
        for (std::size_t i = 0; i < r.transfers.size(); ++i) {
            EXPECT_EQ(jtag->scans[i + 1].type, scan_kind::mips_fast_r);
            EXPECT_EQ(jtag->scans[i + 1].bits, 32u);
            EXPECT_EQ(jtag->scans[i + 1].quantity, r.transfers[i]);
        }
        for (std::uint32_t i = 0; i < r.count; ++i) {
            EXPECT_EQ(buffer[i], 100 + i);
        }
        EXPECT_EQ(buffer[r.count], 0xEEEEEEEEu);
    }
    // The writes carry the caller's words in order.
    jtag->respond = nullptr;
    jtag->block_limit = 2;
    jtag->scans.clear();
    const std::uint32_t words[3] = {7, 8, 9};
    EXPECT_TRUE(regs.fast_write_fpga(thread, 3, words));
    EXPECT_EQ(jtag->scans, (std::vector<scan_record>{ir_only(at, 0x0E),
                                                     {scan_kind::mips_fast_w, at, 0, 32, 2, {7, 8}},
                                                     {scan_kind::mips_fast_w, at, 0, 32, 1, {9}}}));
}

TEST_F(EjtagRegsTapTest, FpgaFailureFallsBackWithAMessage) {
    jtag->throw_on_kind = scan_kind::mips_fast_r;
    std::uint32_t buffer[2] = {};
    EXPECT_FALSE(regs.fast_read_fpga(thread, 2, buffer));
    EXPECT_NE(logged_text().find("Fast read failed with engine gone, Using slow transfer"),
              std::string::npos);
    jtag->throw_on_kind = scan_kind::mips_fast_w;
    EXPECT_FALSE(regs.fast_write_fpga(thread, 2, buffer));
    EXPECT_NE(logged_text().find("Fast write failed with engine gone, Using slow transfer"),
              std::string::npos);
}

constexpr std::uint32_t tcbcontrola = 703;
constexpr std::uint32_t tcbcontrolb = 704;
constexpr std::uint32_t tcbdata = 705;
constexpr std::uint32_t tcbconfig = 7714;
constexpr std::uint32_t tcbtw = 7718;

TEST_F(EjtagRegsTapTest, TraceRegisterReadsUseTheCache) {
    jtag->queued = {{0x1234}, {0x9999}, {0x5678}}; // the write-back shifts out 0x9999
    EXPECT_EQ(regs.read_trace_reg(thread, tcbcontrola), 0x1234u);
    EXPECT_EQ(regs.read_trace_reg(thread, tcbcontrola), 0x5678u);
    // Read, write back what was read, then a read that shifts in the cached value.
    EXPECT_EQ(jtag->scans,
              (std::vector<scan_record>{combined(at, 0x10, 32, {0}), dr_only(at, 32, 1, {0x1234}),
                                        combined(at, 0x10, 32, {0x1234})}));

    jtag->scans.clear();
    jtag->queued = {{0x80000011}, {0x22}};
    regs.read_trace_reg(thread, tcbcontrolb);
    regs.read_trace_reg(thread, tcbcontrolb);
    // No write-back for TCBCONTROLB, and its write enable never goes back in.
    EXPECT_EQ(jtag->scans, (std::vector<scan_record>{combined(at, 0x11, 32, {0}),
                                                     combined(at, 0x11, 32, {0x11})}));

    jtag->scans.clear();
    regs.write_trace_reg(thread, tcbcontrolb, 0x80000044, 0);
    regs.read_trace_reg(thread, tcbcontrolb);
    regs.reset_cache();
    regs.read_trace_reg(thread, tcbcontrolb);
    EXPECT_EQ(jtag->scans, (std::vector<scan_record>{combined(at, 0x11, 32, {0x80000044}),
                                                     combined(at, 0x11, 32, {0x44}),
                                                     combined(at, 0x11, 32, {0})}));

    jtag->scans.clear();
    jtag->queued = {{0x11111111, 0x22222222}};
    EXPECT_EQ(regs.read_trace_reg(thread, tcbdata), 0x2222222211111111ull);
    regs.write_trace_reg(thread, tcbdata, 5, 6);
    EXPECT_EQ(jtag->scans, (std::vector<scan_record>{combined(at, 0x12, 64, {0, 0}),
                                                     combined(at, 0x12, 64, {5, 6})}));

    const session_test::failure refused = failure_of([&] { regs.read_trace_reg(thread, 702); });
    EXPECT_EQ(refused.category, 2);
    EXPECT_EQ(refused.code, 3);
    EXPECT_EQ(failure_of([&] { regs.write_trace_reg(thread, 710, 0, 0); }).code, 3);
}

TEST_F(EjtagRegsTapTest, TcbDataRegistersGoThroughControlB) {
    // Control B reads 0xFFFFFFFF; the selects were worked out with Python:
    // (c & 0xFC0FFFFF) | 0x80000000 | 4 << 21 and (c & 0xFC1FFFFF) | 0x80100000 | n << 21.
    jtag->respond = [](const scan_record& s, std::vector<std::uint32_t>& out) {
        if (s.ir == 0x11 && s.in[0] == 0) {
            out = {0xFFFFFFFF};
        } else if (s.ir == 0x12) {
            out = {0xAAAA0000, 0x0000BBBB};
        }
    };
    EXPECT_EQ(regs.read_tcbdata_register(thread, tcbtw), 0x0000BBBBAAAA0000ull);
    EXPECT_EQ(jtag->scans, (std::vector<scan_record>{combined(at, 0x11, 32, {0}),
                                                     combined(at, 0x11, 32, {0xFC8FFFFF}),
                                                     combined(at, 0x12, 64, {0, 0})}));
    jtag->scans.clear();
    EXPECT_EQ(regs.read_trace_word(thread), 0xAAAA00000000BBBBull);
    jtag->scans.clear();
    regs.write_tcbdata_register(thread, tcbtw, 1, 2);
    regs.write_tcbdata_register(thread, tcbconfig + 17, 3, 4);
    EXPECT_EQ(jtag->scans, (std::vector<scan_record>{
                               combined(at, 0x11, 32, {0}), combined(at, 0x11, 32, {0xFC9FFFFF}),
                               combined(at, 0x12, 64, {1, 2}), combined(at, 0x11, 32, {0xFFFFFFFF}),
                               combined(at, 0x11, 32, {0}), combined(at, 0x11, 32, {0xFE3FFFFF}),
                               combined(at, 0x12, 32, {3}), combined(at, 0x11, 32, {0xFFFFFFFF})}));
    EXPECT_EQ(failure_of([&] { regs.read_tcbdata_register(thread, tcbconfig + 32); }).code, 3);
    EXPECT_EQ(failure_of([&] { regs.read_tcbdata_register(thread, tcbconfig - 1); }).code, 3);
}

TEST_F(EjtagRegsTapTest, TraceBlocksSplitIntoWholeWords) {
    struct row {
        unsigned limit;
        std::uint32_t count;
        std::vector<unsigned> transfers; // 64-bit words per scan
    };
    const row rows[] = {
        {8, 3, {3}},                       // below the limit: one scan
        {8, 4, {4}},                       // exactly the limit: one full scan, no remainder
        {8, 5, {4, 1}},                    // a full scan and the rest
        {4, 5, {2, 2, 1}}, {5, 3, {2, 1}}, // an odd limit moves whole words only
        {1, 2, {1, 1}},
    };
    for (const row& r : rows) {
        jtag->block_limit = r.limit;
        jtag->scans.clear();
        jtag->queued.clear();
        std::uint32_t next = 1;
        jtag->respond = [&next](const scan_record& s, std::vector<std::uint32_t>& out) {
            if (s.bits == 64) {
                out = {next, next + 1};
                next += 2;
            }
        };
        std::vector<std::uint32_t> buffer(2 * r.count + 2, 0xEEEEEEEE);
        regs.read_trace_block(thread, r.count, buffer.data());
        ASSERT_EQ(jtag->scans.size(), 3 + r.transfers.size()) << r.limit << "/" << r.count;
        EXPECT_EQ(jtag->scans[0], combined(at, 0x11, 32, {0}));
        EXPECT_EQ(jtag->scans[1], dr_only(at, 32, 1, {0x80800000}));
        EXPECT_EQ(jtag->scans[2], ir_only(at, 0x12));
        for (std::size_t i = 0; i < r.transfers.size(); ++i) {
            EXPECT_EQ(jtag->scans[3 + i].bits, 64u);
            EXPECT_EQ(jtag->scans[3 + i].quantity, r.transfers[i]);
        }
        for (std::uint32_t i = 0; i < 2 * r.count; ++i) {
            EXPECT_EQ(buffer[i], i + 1) << r.limit << "/" << r.count;
        }
        EXPECT_EQ(buffer[2 * r.count], 0xEEEEEEEEu);
    }
    jtag->respond = nullptr;
    jtag->scans.clear();
    regs.read_trace_block(thread, 0, nullptr);
    EXPECT_TRUE(jtag->scans.empty());
}

// A TAP whose waits cost, counting one for each list and each combined scan.
class latent_tap : public recording_tap {
public:
    bool high_latency() const override { return true; }
    void scan_list(unsigned position, const std::vector<list_scan>& list) override {
        count_round_trip();
        recording_tap::scan_list(position, list);
    }
    void ir_dr_scan(unsigned position, std::uint32_t ir_value, unsigned dr_bits,
                    const std::uint32_t* dr_in, std::uint32_t* dr_out) override {
        count_round_trip();
        recording_tap::ir_dr_scan(position, ir_value, dr_bits, dr_in, dr_out);
    }
    // Another user of the chain waits for a scan of its own.
    void wait_elsewhere() { count_round_trip(); }
};

// Where waits cost, a CONTROL read looks at ADDRESS in the same wait, and the look that comes
// next answers from it, once; any scan or wait between, a look with another word shifted in or
// of another thread scans afresh.
TEST(EjtagRegsLatentTapTest, ALookRightAfterAControlReadTakesItsCapture) {
    constexpr unsigned base = 1;
    constexpr std::uint32_t thread = 1;
    constexpr unsigned at = base + thread;
    const std::vector<scan_record> poll = {ir_only(at, 0x0A), dr_only(at, 32, 1, {0x8004C000}),
                                           ir_only(at, 0x08), dr_only(at, 20, 1, {0})};
    const std::uint32_t pending = 0x8004C008u;
    const struct {
        const char* name;
        std::function<void(ejtag_regs&, latent_tap&)> between;
        std::uint32_t control_in;
        std::uint32_t look_thread;
        bool kept;
    } cases[] = {
        {"nothing between", [](ejtag_regs&, latent_tap&) {}, neutral_control_word, thread, true},
        {"a DATA write", [](ejtag_regs& r, latent_tap&) { r.write_data(thread, 5); },
         neutral_control_word, thread, false},
        {"a look already taken",
         [](ejtag_regs& r, latent_tap&) {
             std::uint32_t c = neutral_control_word, d = 0, a = 0;
             r.scan_all(thread, c, d, a);
         },
         neutral_control_word, thread, false},
        {"another user's wait", [](ejtag_regs&, latent_tap& t) { t.wait_elsewhere(); },
         neutral_control_word, thread, false},
        {"a hard reset", [](ejtag_regs& r, latent_tap&) { r.assert_reset(0, true); },
         neutral_control_word, thread, false},
        {"another word shifted in", [](ejtag_regs&, latent_tap&) {}, 0x0004C000u, thread, false},
        {"another thread", [](ejtag_regs&, latent_tap&) {}, neutral_control_word, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto jtag = std::make_shared<latent_tap>();
        core_part settings = default_settings().core;
        ejtag_regs_tap_impl regs{jtag, base, &settings};
        // The read's capture, then what a fresh look finds: another access.
        jtag->queued = {{pending}, {0x00204}};
        jtag->respond = [](const scan_record& r, std::vector<std::uint32_t>& answer) {
            answer = {r.bits == 20 ? 0x00208u : 0x8004C008u};
        };
        EXPECT_EQ(regs.read_ecr(thread), pending);
        EXPECT_EQ(jtag->scans, poll);
        EXPECT_EQ(jtag->round_trips(), 1u);
        c.between(regs, *jtag);
        const std::uint64_t waits = jtag->round_trips();
        const std::size_t scans = jtag->scans.size();
        std::uint32_t control = c.control_in, data = 9, address = 0;
        regs.scan_all(c.look_thread, control, data, address);
        if (c.kept) {
            EXPECT_EQ(jtag->round_trips(), waits);
            EXPECT_EQ(jtag->scans.size(), scans);
            EXPECT_EQ(control, pending);
            EXPECT_EQ(address, 0xFF200204u);
        } else {
            EXPECT_EQ(jtag->round_trips(), waits + 1);
            EXPECT_EQ(jtag->scans.size(), scans + poll.size());
            EXPECT_EQ(address, 0xFF200208u);
        }
        EXPECT_EQ(data, 9u);
    }
}

// Once a 64-bit core's look has been asked for, CONTROL reads scan ADDRESS whole, and the next
// such look takes the read's capture; a 32-bit look does not.
TEST(EjtagRegsLatentTapTest, A64BitLookTakesAWholeAddressRead) {
    constexpr std::uint32_t thread = 0;
    auto jtag = std::make_shared<latent_tap>();
    core_part settings = default_settings().core;
    settings.mips.use_20bit_addr = false;
    ejtag_regs_tap_impl regs{jtag, 1, &settings};
    ejtag_access_look look;
    regs.look_at_access_64(thread, look);
    jtag->scans.clear();
    jtag->queued = {{0x8004C008u}, {0xFF200204u, 0xFFFFFFFFu}};
    EXPECT_EQ(regs.read_ecr(thread), 0x8004C008u);
    EXPECT_EQ(jtag->scans,
              (std::vector<scan_record>{ir_only(1, 0x0A), dr_only(1, 32, 1, {0x8004C000}),
                                        ir_only(1, 0x08), dr_only(1, 64, 1, {0, 0})}));
    const std::uint64_t waits = jtag->round_trips();
    regs.look_at_access_64(thread, look);
    EXPECT_EQ(jtag->round_trips(), waits);
    EXPECT_EQ(look.control, 0x8004C008u);
    EXPECT_EQ(look.address, 0xFFFFFFFFFF200204u);
    regs.read_ecr(thread);
    std::uint32_t control = neutral_control_word, data = 0, address = 0;
    regs.scan_all(thread, control, data, address);
    EXPECT_EQ(jtag->round_trips(), waits + 2);
}

TEST_F(EjtagRegsTapTest, ProbeTraceAndEngineQueriesAreForwarded) {
    EXPECT_EQ(regs.trace_action(1, 2), jtag->trace_action(1, 2));
    EXPECT_FALSE(regs.has_fpga_engine());
    EXPECT_FALSE(regs.is_high_latency());
}

} // namespace
