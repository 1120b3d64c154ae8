/*
 * Tests how a JTAG chain is recognised and driven: IR captures are decoded into IR lengths, TAPs
 * are matched with table rows, and MIPS, debug hub and ZEL registers are accessed over a simulated
 * chain. The fixture's build puts a recording_tap over a chain_model of device objects, declares
 * the chain's IR lengths on it and makes a table with one row per TAP. The functions under test
 * scan through that TAP; the devices answer from their registers and remember what was written,
 * and the tests compare results, device state and log text. A parameterised suite at the end
 * repeats the recognition for one fixed chain behind four different front ends.
 */
#include "jtag/chain/chain_decoding.h"

#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/tests/support/scoped_environment.h"
#include "foundation/text/strings.h"
#include "jtag/tap/busblaster_tap.h"
#include "jtag/tap/j_tap.h"
#include "jtag/tap/socket_tap.h"
#include "jtag/tap/tinyscript_tap.h"
#include "jtag/tests/support/chain_server_process.h"
#include "jtag/tests/support/stand_in.h"
#include "jtag/tests/support/target_settings.h"
#include "probe_server/server_exception.h"
#include "probe_server/tests/support/diagnostic_log.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/model_tap.h"
#include "testing/qb34_engine/qb34_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace xq_testing;
using lengths = std::vector<std::uint8_t>;

// The in-process TAP over the chain model, keeping every IR-length list declared on it.
class recording_tap : public model_tap {
public:
    explicit recording_tap(std::shared_ptr<chain_model> chain) : model_tap(std::move(chain)) {}

    void set_ir_lengths(const std::vector<std::uint8_t>& lengths) override {
        // The list is stored before it is forwarded, so the record keeps the order of the calls.
        // The fixture's build adds an entry too, which is why a test that compares the whole
        // record clears it first.
        declared.push_back(lengths);
        model_tap::set_ir_lengths(lengths);
    }
    std::vector<std::vector<std::uint8_t>> declared;
};

// Runs the action and turns its exception into a number that can be compared: the error code, or
// -1 when nothing was thrown. An exception of another type is not caught here and fails the test.
template <typename Action>
int failure_code(Action action) {
    try {
        action();
    } catch (const exceptions::base_exception& e) {
        return e.code();
    }
    return -1;
}

// A TAP whose TDO is stuck at one level.
class stuck_tap : public dumb_tap {
public:
    explicit stuck_tap(bool level) : level_(level) {}
    void scan_sequence(unsigned, int, unsigned bits, unsigned, const std::uint32_t*,
                       std::uint32_t* out, bool) override {
        // Whole words are filled, not just the bits asked for, and the shifted-in data is ignored.
        // A scan of 40 bits therefore yields two words of equal bits.
        std::fill(out, out + scan_data::word_count(bits), level_ ? 0xFFFFFFFFu : 0u);
    }
    void tap_reset(int) override {}

private:
    bool level_;
};

// A register whose captures and updates are handled by the test's device.
class hook_register : public shift_register {
public:
    // The update function may be left out; the register can then be read while values written to
    // it are dropped.
    hook_register(std::size_t length, std::function<std::uint64_t()> capture,
                  std::function<void(std::uint64_t)> update = nullptr)
        : shift_register(length), capture_(std::move(capture)), update_(std::move(update)) {}

protected:
    // The capture function is run at capture time, and the update function after the shift. A scan
    // that both reads and writes thus returns the state from before its own write, and the scan
    // counts expected further down depend on that.
    bit_vector capture_value() override { return to_bits(capture_(), length()); }
    void updated(const bit_vector& value) override {
        if (update_) {
            update_(to_value(value));
        }
    }

private:
    std::function<std::uint64_t()> capture_;
    std::function<void(std::uint64_t)> update_;
};

// Leaving out the IDCODE describes a TAP that has none, which answers an IDCODE read from BYPASS.
device_config plain(unsigned ir_length, std::optional<std::uint32_t> idcode = std::nullopt) {
    device_config c;
    c.ir_length = ir_length;
    c.idcode = idcode;
    return c;
}

// An EJTAG TAP: IMPCODE (3), DATA (9) and CONTROL (10) with the reset-occurred bit and the
// ProbTrap/ProbEn bits that appear after some probe requests.
struct ejtag_setup {
    // Bits 29 and 11 are set and bit 0 is clear, which the recognition tests expect to be taken
    // for a 32-bit MIPS core. The other defaults describe a core that is out of reset and shows
    // its probe bits at once, so a test changes just the field it is about.
    std::uint32_t impcode = 0x20000800;
    unsigned ir_length = 5;
    bool ir_captures_01 = true;
    std::uint32_t ecr_extra = 0;
    bool data_echoes = false;
    bool reset_occurred = false;
    unsigned clears_needed = 0;   // clearing writes before reset-occurred goes
    unsigned requests_needed = 0; // probe requests before ProbTrap and ProbEn show
};

// Plays one EJTAG TAP as described by an ejtag_setup. It has state: words written to CONTROL move
// the counters on, and the counters decide what later CONTROL reads return. A test that needs
// fresh counts has to create a new device.
class ejtag_device : public device {
public:
    explicit ejtag_device(const ejtag_setup& s)
        : device(plain(s.ir_length)), setup_(s), reset_occurred_(s.reset_occurred) {
        add_register(3, std::make_shared<constant_register>(32, s.impcode));
        // Bit 0 of IMPCODE selects a 64-bit DATA register, so 0x20000801 gives 64 bits and
        // 0x20000800 gives 32.
        const unsigned width = (s.impcode & 1u) != 0 ? 64 : 32;
        if (s.data_echoes) {
            add_register(9, std::make_shared<value_register>(width, 0));
        } else {
            // A constant does not take on what is written, so a probe that writes a pattern to
            // DATA and reads it back sees a mismatch.
            add_register(9, std::make_shared<constant_register>(width, 0x0BADF00D));
        }
        // Both functions hold a pointer to this device, so the object has to stay where it was
        // created. The tests keep it in a shared_ptr and do not copy it.
        add_register(10,
                     std::make_shared<hook_register>(
                         32, [this] { return ecr(); },
                         [this](std::uint64_t v) { ecr_written(static_cast<std::uint32_t>(v)); }));
    }

    unsigned clearing_writes = 0;
    unsigned probe_requests = 0;

protected:
    // The captured value ends in binary 01 for a proper TAP; 3 ends in 11 and has to fail the
    // check of the two lowest IR bits.
    std::uint64_t ir_capture_value() override { return setup_.ir_captures_01 ? 1 : 3; }

private:
    // Builds the CONTROL value anew for each read. With the default setup it is 0x0000C000; with
    // ecr_extra 0x00020000 it is 0x0002C000, the value that the failing ECR case looks for in the
    // log.
    std::uint64_t ecr() const {
        std::uint32_t value = setup_.ecr_extra;
        if (reset_occurred_) {
            value |= 0x80000000u;
        }
        // With requests_needed at 0 the two bits show from the first read. With 4 they show in the
        // read after the fourth request.
        if (probe_requests >= setup_.requests_needed) {
            value |= 0xC000u;
        }
        return value;
    }

    void ecr_written(std::uint32_t value) {
        // The count goes up just for this exact word, since the left side is tested first. With
        // clears_needed at 3, two such writes leave the flag set and the third clears it; 0 and 1
        // both mean that the first write clears it.
        if (value == 0x0004C000u && ++clearing_writes >= setup_.clears_needed) {
            reset_occurred_ = false;
        }
        // The same word with bit 31 set leaves the reset flag alone and counts as a probe request.
        if (value == 0x8004C000u) {
            ++probe_requests;
        }
    }

    ejtag_setup setup_;
    bool reset_occurred_;
};

// A MIPS Debug Hub: IMPCODE (3), control (4), status (7), mux (8) and device select (11).
class mdh_device : public device {
public:
    // The control and status words are fixed for the life of the device, while mux and select keep
    // what was last written so that a test can read it back. Both members have their initialisers
    // run before this body, so they exist when they are added as registers.
    mdh_device(std::uint32_t control, std::uint32_t status) : device(plain(5)) {
        add_register(3, std::make_shared<constant_register>(32, 0x20002000));
        add_register(4, std::make_shared<constant_register>(32, control));
        add_register(7, std::make_shared<constant_register>(32, status));
        add_register(8, mux);
        add_register(11, select);
    }
    std::shared_ptr<value_register> mux = std::make_shared<value_register>(32, 0);
    // Selection is active low: all ones selects no device, and a cleared bit selects one.
    std::shared_ptr<value_register> select = std::make_shared<value_register>(32, 0xFFFFFFFF);
};

// A SoC with the ZEL JTAG interface: attention (0x1A), status (0x11) and plug-and-play (0x1C,
// all ones but the two low bits of a 5-bit IR) registers.
class zel_device : public device {
public:
    zel_device(std::vector<std::uint32_t> statuses, std::uint64_t attention, std::uint64_t pnp)
        : device(plain(5, 0x00C1056B)), statuses_(std::move(statuses)) {
        add_register(0x1A, std::make_shared<constant_register>(16, attention));
        add_register(0x1C, std::make_shared<constant_register>(64, pnp));
        // The register is four bits wide per core, and its length is taken from the member because
        // the constructor's parameter has already been moved from.
        add_register(0x11, std::make_shared<hook_register>(
                               4 * statuses_.size(),
                               [this] {
                                   std::uint64_t v = 0;
                                   // Core 0 sits in the lowest four bits. Statuses 0x3, 0xA and
                                   // 0x5 are captured as 0x5A3. The 64-bit value has room for 16
                                   // cores.
                                   for (std::size_t i = 0; i < statuses_.size(); ++i) {
                                       v |= std::uint64_t{statuses_[i]} << (4 * i);
                                   }
                                   return v;
                               },
                               [this](std::uint64_t v) { written.push_back(v); }));
    }
    std::vector<std::uint64_t> written;

private:
    std::vector<std::uint32_t> statuses_;
};

// One row per TAP.
tdd::chain_table table_of(const lengths& ir_lengths) {
    // Rows keep the default of one TAP per SoC, so the row index equals the position in the chain.
    // The header is left at its defaults.
    tdd::chain_table table;
    for (const std::uint8_t l : ir_lengths) {
        tdd::soc row;
        row.ir_length = l;
        table.rows.push_back(row);
    }
    return table;
}

// Holds the chain, the TAP over it and the matching table. The three belong together and are
// replaced together by build, which a test may call several times.
class chain_decoding : public ::testing::Test {
protected:
    void SetUp() override { fresh_log(); }
    void TearDown() override { server_log_detail::reset_for_tests(); }

    // Empties the server's log and lets every level up to debug in.
    static void fresh_log() {
        // The level is set after the reset so that it applies to the emptied log; messages up to
        // debug level are compared in the tests.
        server_log_detail::reset_for_tests();
        set_log_level(server_log_level::debug);
    }

    // The server's log so far.
    static std::string log_text() { return log_test::diagnostic_log("XQ Verbose Log"); }

    // The search resumes one character after each match, so overlapping matches count as well:
    // "aa" is found twice in "aaa".
    static std::size_t occurrences(const std::string& text, const std::string& what) {
        std::size_t count = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
            ++count;
        }
        return count;
    }

    // A chain of devices and a TAP over it with the chain declared.
    void build(std::vector<std::shared_ptr<device>> devices) {
        // The model is shared between the fixture and the TAP, so a test can look at the chain's
        // statistics while the TAP drives it.
        chain = std::make_shared<chain_model>(std::move(devices));
        t = std::make_unique<recording_tap>(chain);
        lengths declared;
        for (const unsigned l : chain->ir_lengths()) {
            declared.push_back(static_cast<std::uint8_t>(l));
        }
        // Declaring the lengths here lets scans address a single TAP straight away. Tests of the
        // discovery itself replace this list first or rely on a scan of the whole chain.
        t->set_ir_lengths(declared);
        table = table_of(declared);
    }

    std::shared_ptr<chain_model> chain;
    std::unique_ptr<recording_tap> t;
    tdd::chain_table table;
};

// What an IR scan of 160 ones captures from TAPs of these lengths: each TAP's 1 then zeros,
// then the ones shifted in.
std::vector<std::uint32_t> capture_of(const lengths& ir_lengths) {
    // The first TAP's bits come first, as they leave TDO. For lengths 2, 4 and 5 the ones are at
    // bits 0, 2 and 6 and the shifted-in ones start at bit 11, so the first word is 0xFFFFF845.
    std::vector<bool> bits;
    for (const std::uint8_t l : ir_lengths) {
        bits.push_back(true);
        // Lengths must be at least 1: for 0 the unsigned subtraction would wrap to a huge count.
        bits.insert(bits.end(), l - 1u, false);
    }
    // Five words hold the 160 bits of the scan. They start as all ones and just the zeros are
    // cleared, which leaves the shifted-in ones behind the last TAP. Bits of a longer chain are
    // cut off at 160.
    std::vector<std::uint32_t> words(5, 0xFFFFFFFFu);
    for (std::size_t i = 0; i < bits.size() && i < 160; ++i) {
        if (!bits[i]) {
            words[i / 32] &= ~(std::uint32_t{1} << (i % 32));
        }
    }
    return words;
}

TEST_F(chain_decoding, captured_bits_decode_into_ir_lengths) {
    struct decode_case {
        const char* what;
        std::vector<std::uint32_t> captured;
        lengths expected;
        std::size_t fpga_merges;
        bool error;
    };
    // In 0xFFFFFC21 the ones at bits 0, 5 and 10 start two 5-bit TAPs and the trailing run of
    // ones. A length of 32 is still accepted while 33 is refused, and an error discards good TAPs
    // found before it, so {5, 40} gives an empty list and not {5}. Forty 5-bit TAPs need 200 bits,
    // so no trailing ones are left in the 160 captured.
    const std::vector<decode_case> cases = {
        {"one 5-bit TAP", {0xFFFFFFE1, 0xFFFFFFFF}, {5}, 0, false},
        {"two 5-bit TAPs", {0xFFFFFC21, 0xFFFFFFFF}, {5, 5}, 0, false},
        {"asymmetric", capture_of({5, 3, 8, 4, 2, 32}), {5, 3, 8, 4, 2, 32}, 0, false},
        {"no TAP", {0xFFFFFFFF, 0xFFFFFFFF}, {}, 0, false},
        {"33 zeros", capture_of({33}), {}, 0, true},
        {"after a good TAP, 40 zeros", capture_of({5, 40}), {}, 0, true},
        {"TDO stuck low", {0, 0, 0}, {}, 0, true},
        {"longer than the scan", capture_of(lengths(40, 5)), {}, 0, true},
        {"FPGA", capture_of({2, 4, 5}), {6, 5}, 1, false},
        {"two FPGAs", capture_of({2, 4, 2, 4}), {6, 6}, 2, false},
        {"4 before 2 is no FPGA", capture_of({4, 2}), {4, 2}, 0, false},
    };
    for (const decode_case& c : cases) {
        // The messages are counted per case, so the log has to be emptied before each decode.
        fresh_log();
        EXPECT_EQ(decode_jtag_chain(c.captured.data(), c.captured.size()), c.expected) << c.what;
        const std::string log = log_text();
        EXPECT_EQ(occurrences(log, "Found 4 + 2 bit TAPs assuming Xilinx FPGA and replacing "
                                   "with 1 6bit TAP\n"),
                  c.fpga_merges)
            << c.what;
        // Either message counts as an error here, because the table does not say which one a case
        // produces.
        const bool error = occurrences(log, "Error decoding JTAG chain IR > 32 bits!!\n") +
                               occurrences(log, "JTAG chain longer than the") !=
                           0;
        EXPECT_EQ(error, c.error) << c.what;
    }
    // A run of zeros that ends in a one names the IR limit.
    fresh_log();
    // The 40-bit TAP gives a one and 39 zeros, and the ones after it end the run. This is the case
    // where the length limit is the message expected, not the length of the scan.
    const auto long_ir = capture_of({5, 40});
    decode_jtag_chain(long_ir.data(), long_ir.size());
    EXPECT_EQ(occurrences(log_text(), "Error decoding JTAG chain IR > 32 bits!!\n"), 1u);
}

// A pair is a 2 directly followed by a 4, and lists may hold several. In {2, 2, 4} the first 2 has
// another 2 behind it and stays, so the result is {2, 6}.
TEST_F(chain_decoding, fpga_pairs_merge_in_lists) {
    EXPECT_EQ(check_for_xilinx({2, 4, 5}), (lengths{6, 5}));
    EXPECT_EQ(check_for_xilinx({5, 2, 4, 2, 4}), (lengths{5, 6, 6}));
    EXPECT_EQ(check_for_xilinx({2, 2, 4}), (lengths{2, 6}));
    EXPECT_EQ(check_for_xilinx({}), lengths{});
}

TEST_F(chain_decoding, a_scanned_chain_gives_its_ir_lengths_and_idcodes) {
    build({std::make_shared<device>(plain(5, 0x1000A0CB)), std::make_shared<device>(plain(3)),
           std::make_shared<device>(plain(8, 0x20B2056B)),
           std::make_shared<device>(plain(4, 0x30C0FFEF))});
    // Removes the lengths that build declared, so the lengths read next have to come from the scan
    // and not from the declaration.
    t->set_ir_lengths({});

    EXPECT_EQ(read_ir_lengths(*t), (lengths{5, 3, 8, 4}));
    const auto idcodes = read_idcodes(*t, 4);
    ASSERT_EQ(idcodes.size(), 4u);
    EXPECT_EQ(idcodes[0], 0x1000A0CBu);
    EXPECT_FALSE(idcodes[1].has_value());
    EXPECT_EQ(idcodes[2], 0x20B2056Bu);
    EXPECT_EQ(idcodes[3], 0x30C0FFEFu);

    // The rows are in another order than the TAPs, so a match by position would fail. Row 0 keeps
    // the default jtag_id of 0, and the TAP without IDCODE must not match it.
    std::vector<tdd::soc> known(3);
    known[1].jtag_id = 0x30C0FFEF;
    known[2].jtag_id = 0x20B2056B;
    const std::vector<chain_tap> taps = identify_chain(*t, known);
    // Identification also declares the lengths it found on the TAP, which later scans of single
    // TAPs need.
    EXPECT_EQ(t->ir_lengths(), (lengths{5, 3, 8, 4}));
    ASSERT_EQ(taps.size(), 4u);
    EXPECT_EQ(taps[1].ir_length, 3u);
    EXPECT_FALSE(taps[1].idcode.has_value());
    EXPECT_FALSE(taps[0].known_row.has_value());
    EXPECT_FALSE(taps[1].known_row.has_value());
    EXPECT_EQ(taps[2].known_row, 2u);
    EXPECT_EQ(taps[3].known_row, 1u);

    // IDCODE instruction at each row's TAP; the TAP without IDCODE answers from BYPASS.
    table = table_of({5, 3, 8, 4});
    EXPECT_EQ(read_idcode(0, *t, table), 0x1000A0CBu);
    EXPECT_EQ(read_idcode(1, *t, table), 0u);
    EXPECT_EQ(read_idcode(2, *t, table), 0x20B2056Bu);
    EXPECT_EQ(read_idcode(3, *t, table), 0x30C0FFEFu);
}

TEST_F(chain_decoding, empty_broken_and_overlong_chains_give_no_taps) {
    // An empty chain passes the shifted ones straight through. That looks the same as TDO stuck
    // high, and both have to end in an empty list without an exception.
    build({});
    EXPECT_EQ(read_ir_lengths(*t), lengths{});
    EXPECT_TRUE(identify_chain(*t, {}).empty());

    stuck_tap high(true);
    EXPECT_EQ(read_ir_lengths(high), lengths{});
    stuck_tap low(false);
    EXPECT_EQ(read_ir_lengths(low), lengths{});

    // 40 TAPs of 5 bits make 200 IR bits, more than one scan covers. The whole chain is refused;
    // the 32 TAPs that fit into 160 bits are not reported.
    std::vector<std::shared_ptr<device>> many;
    for (int i = 0; i < 40; ++i) {
        many.push_back(std::make_shared<device>(plain(5, 0x1001)));
    }
    build(many);
    fresh_log();
    EXPECT_EQ(read_ir_lengths(*t), lengths{});
    EXPECT_EQ(occurrences(log_text(), "JTAG chain longer than the 160 bits scanned\n"), 1u);
}

TEST_F(chain_decoding, mips_ejtag_taps_are_recognised) {
    struct mips_case {
        const char* what;
        ejtag_setup setup;
        bool expected;
        bool is_64bit;
        std::string message;
    };
    // Each variant starts from a setup that is accepted and changes what its check looks at, so a
    // failure points to one check. The last three clear bit 11 of IMPCODE, which makes the outcome
    // depend on the DATA echo or, without an echo, on leaving reset and getting the probe bits.
    ejtag_setup mips32;
    ejtag_setup mips64;
    mips64.impcode = 0x20000801;
    ejtag_setup ir4 = mips32;
    ir4.ir_length = 4;
    ejtag_setup bad_capture = mips32;
    bad_capture.ir_captures_01 = false;
    ejtag_setup no_top_bits = mips32;
    no_top_bits.impcode = 0x00000800;
    ejtag_setup one_top_bit = mips32;
    one_top_bit.impcode = 0x40000800;
    ejtag_setup forbidden_bit = mips32;
    forbidden_bit.impcode = 0x20001800;
    ejtag_setup bad_ecr = mips32;
    bad_ecr.ecr_extra = 0x00020000;
    ejtag_setup echo32 = mips32;
    echo32.impcode = 0x20000000;
    echo32.data_echoes = true;
    ejtag_setup echo64 = echo32;
    echo64.impcode = 0x20000001;
    ejtag_setup no_echo = echo32;
    no_echo.data_echoes = false;
    // Without an echo, this core is accepted after several scans: the reset flag has to be cleared
    // by repeated writes, then the probe requests have to be repeated until both bits show.
    no_echo.reset_occurred = true;
    no_echo.clears_needed = 3;
    no_echo.requests_needed = 4;
    const std::vector<mips_case> cases = {
        {"mips32", mips32, true, false, "Target looks like mips32!\n"},
        {"mips64", mips64, true, true, "Target looks like mips64!\n"},
        {"IR 4", ir4, false, false, "IR Length not equal to 5 assuming not MIPS\n"},
        {"capture", bad_capture, false, false, "IR scan of impcode didn't return bXXX01\n"},
        {"bits 29-31 clear", no_top_bits, false, false,
         "Failed impcode test, impcode = 0x00000800\n"},
        {"bit 30 alone", one_top_bit, true, false, "Target looks like mips32!\n"},
        {"forbidden impcode bit", forbidden_bit, false, false,
         "Failed impcode test, impcode = 0x20001800\n"},
        {"ECR", bad_ecr, false, false, "Failed ECR test, ECR = 0x0002c000\n"},
        {"data echo 32", echo32, true, false, "Target looks like mips32!\n"},
        {"data echo 64", echo64, true, true, "Target looks like mips64!\n"},
        {"reset then probe enable", no_echo, true, false, "Target looks like mips32!\n"},
    };
    for (const mips_case& c : cases) {
        auto tap_device = std::make_shared<ejtag_device>(c.setup);
        // Neighbours of 3 and 7 bits stand on both sides of the TAP, so a scan that fails to allow
        // for the BYPASS bits or IR bits of the others reads wrong values.
        build({std::make_shared<device>(plain(3)), tap_device, std::make_shared<device>(plain(7))});
        fresh_log();
        // Starts as the opposite of the expected flag, so the call has to write it. A TAP that is
        // refused must leave it false, also when it was true before.
        bool is_64bit = !c.is_64bit;
        EXPECT_EQ(is_mips_target_by_tap_num(0, *t, 1, is_64bit), c.expected) << c.what;
        EXPECT_EQ(is_64bit, c.expected && c.is_64bit) << c.what;
        const std::string log = log_text();
        EXPECT_EQ(occurrences(log, c.message), 1u) << c.what << "\n" << log;
    }

    // Reset-occurred goes with the third clearing write, so the fourth scan sees it clear.
    // ProbTrap and ProbEn show after four requests: the ECR test made the first, so the wait
    // is announced once.
    auto waiting = std::make_shared<ejtag_device>(no_echo);
    build({waiting});
    fresh_log();
    bool is_64bit = false;
    EXPECT_TRUE(is_mips_target(0, *t, table, is_64bit));
    EXPECT_EQ(waiting->clearing_writes, 4u);
    // The probe bits show after the fourth request, but a scan captures before it updates. The
    // fifth scan is the first to see them and writes one more request itself.
    EXPECT_EQ(waiting->probe_requests, 5u);
    EXPECT_EQ(occurrences(log_text(), "Waiting 5s for ProbTrap and ProbEn in ECR\n"), 1u);
}

TEST_F(chain_decoding, a_core_stuck_in_reset_is_given_up_after_100_scans) {
    ejtag_setup stuck;
    stuck.impcode = 0x20000000;
    stuck.reset_occurred = true;
    // This limit is out of reach, so the reset flag stays set and the loop can end just by its own
    // bound of 100 scans.
    stuck.clears_needed = std::numeric_limits<unsigned>::max();
    auto core = std::make_shared<ejtag_device>(stuck);
    build({core});
    bool is_64bit = false;
    EXPECT_FALSE(is_mips_target(0, *t, table, is_64bit));
    EXPECT_EQ(core->clearing_writes, 100u);
    EXPECT_EQ(occurrences(log_text(), "Failed ECR check, stuck in reset \n"), 1u);
}

TEST_F(chain_decoding, cm_dbu_and_mdh_taps_are_told_apart) {
    struct kind_case {
        std::uint32_t impcode;
        bool cm;
        bool dbu;
    };
    // Bit 12 of IMPCODE without bit 11 marks a CM, and bits 12, 11 and 0 together a DBU.
    // 0x20009000 has the CM bit along with bit 15 and must be taken for neither.
    for (const kind_case c : {kind_case{0x20001000, true, false},
                              {0x20001801, false, true},
                              {0x20000800, false, false},
                              {0x20009000, false, false}}) {
        ejtag_setup s;
        s.impcode = c.impcode;
        build({std::make_shared<device>(plain(4)), std::make_shared<ejtag_device>(s)});
        table.rows[0].taps_per_soc = 1;
        EXPECT_EQ(is_mips_cm_by_tap_num(1, *t, 1), c.cm) << std::hex << c.impcode;
        EXPECT_EQ(is_mips_cm(1, *t, table), c.cm) << std::hex << c.impcode;
        EXPECT_EQ(is_mips64r6_dbu(1, *t, table), c.dbu) << std::hex << c.impcode;
        EXPECT_FALSE(is_mips_mdh(1, *t, table)) << std::hex << c.impcode;
    }
    // The log was not emptied between the four chains, so these counts are sums over the loop. Two
    // of them are lower bounds, since several of the checks write the same text.
    const std::string log = log_text();
    EXPECT_GE(occurrences(log, "Target looks like Trace Master(CM) TAP\n"), 2u);
    EXPECT_EQ(occurrences(log, "Target looks like MIPS64r6 DBU\n"), 1u);
    EXPECT_GE(occurrences(log, "Impcode test failed\n"), 8u);

    build({std::make_shared<mdh_device>(0x6, 0)});
    EXPECT_TRUE(is_mips_mdh(0, *t, table));
    EXPECT_EQ(occurrences(log_text(), "Target looks like a MIPS Debug Hub (MDH)\n"), 1u);
    // The core count starts at bit 1 of the control word: 0x6 holds 3, whereas 0x81 sets bits 0
    // and 7 and leaves the count at 0, so the TAP is no hub.
    build({std::make_shared<mdh_device>(0x81, 0)}); // no hub core bits
    EXPECT_FALSE(is_mips_mdh(0, *t, table));

    build({std::make_shared<device>(plain(6))});
    EXPECT_FALSE(is_mips64r6_dbu(0, *t, table));
    EXPECT_FALSE(is_mips_mdh(0, *t, table));
    const std::string wrong_length = log_text();
    EXPECT_EQ(occurrences(wrong_length, "IR Length not equal to 5 assuming not MIPS64r6 DBU\n"),
              1u);
    EXPECT_EQ(occurrences(wrong_length, "IR Length not equal to 5 assuming not MIPS MDH\n"), 1u);
}

TEST_F(chain_decoding, mips64_cores_are_counted_while_their_numbers_grow) {
    const auto mips64 = [](std::uint32_t number) {
        ejtag_setup s;
        // The core number is placed from bit 1 up, next to the 64-bit flag in bit 0: number 5
        // gives 0x2000080B.
        s.impcode = 0x20000801 | (number << 1);
        return std::make_shared<ejtag_device>(s);
    };
    ejtag_setup mips32;
    ejtag_setup cm;
    cm.impcode = 0x20001000;

    build({mips64(0), mips64(2), std::make_shared<ejtag_device>(mips32),
           std::make_shared<device>(plain(4)), mips64(5), mips64(1), mips64(7)});
    // From position 0 the numbers 0, 2 and 5 are counted; the 32-bit core and the 4-bit TAP
    // between them are passed over, and the 1 after the 5 ends the count because it does not grow.
    // From position 5 the numbers 1 and 7 give 2.
    EXPECT_EQ(count_mips64_cores(0, *t, 0), 3u);
    EXPECT_EQ(count_mips64_cores(0, *t, 5), 2u);

    build({mips64(0), std::make_shared<ejtag_device>(cm), mips64(1)});
    // A CM ends the count, so the core with number 1 behind it is not reached.
    EXPECT_EQ(count_mips64_cores(0, *t, 0), 1u);

    // A 64-bit TAP that is no plain core counts once and ends the count.
    ejtag_setup other;
    other.impcode = 0x20000001;
    other.data_echoes = true;
    build({mips64(0), std::make_shared<ejtag_device>(other), mips64(1)});
    // If the other 64-bit TAP did not end the count, the last core would make it 3.
    EXPECT_EQ(count_mips64_cores(0, *t, 0), 2u);
}

TEST_F(chain_decoding, zel_status_attention_and_plug_and_play_registers) {
    auto soc = std::make_shared<zel_device>(std::vector<std::uint32_t>{0x3, 0xA, 0x5}, 0xB6,
                                            0x1234567800019E7Full);
    build({std::make_shared<device>(plain(4)), soc});
    table.rows[1].j_zel_status = 0x11;
    table.rows[1].j_zel_attn = 0x1A;
    table.rows[1].core_count = 3;

    // The status register holds 0x5A3, so core 1 is 0xA and core 2 is 0x5.
    EXPECT_EQ(get_status(1, *t, 1, table), 0xAu);
    EXPECT_EQ(get_status(1, *t, 2, table), 0x5u);
    // While reading, the call writes ones to the four bits of the chosen core and zeros elsewhere:
    // 0xF shifted by 4 for core 1 and by 8 for core 2.
    EXPECT_EQ(soc->written, (std::vector<std::uint64_t>{0xF0, 0xF00}));
    EXPECT_EQ(read_attention_bit(1, *t, table), 0u);
    // 0xB6 is binary 10110110. Bit 0 is the single attention bit and reads 0; shifting it out
    // leaves 0x5B, whose lowest three bits are 0x3.
    EXPECT_EQ(read_attention_bits(1, *t, 3, table), 0x3u); // bits 1 to 3 of 0xB6
    EXPECT_EQ(read_attention_bits(1, *t, 7, table), 0x5Bu);
    EXPECT_EQ(tap_scan_identify(1, *t, table), 0x1234567800019E7Full);
    // Core numbers run from 0 to core_count - 1, so 3 is refused for a row of three cores.
    EXPECT_EQ(failure_code([&] { get_status(1, *t, 3, table); }), 3);

    // No instruction: 0 without a scan.
    for (const std::uint32_t none : {0u, tdd::not_given}) {
        // Both 0 and not_given mean that the row has no such instruction. The unchanged clock
        // count shows that nothing was shifted, which a result of 0 alone would not prove.
        table.rows[1].j_zel_status = none;
        table.rows[1].j_zel_attn = none;
        const auto clocks = chain->statistics().clocks;
        EXPECT_EQ(get_status(1, *t, 0, table), 0u);
        EXPECT_EQ(tap_scan_identify(1, *t, table), 0u);
        EXPECT_EQ(chain->statistics().clocks, clocks);
    }
}

TEST_F(chain_decoding, many_cores_are_warned_about_and_more_than_256_refused) {
    std::vector<std::uint32_t> statuses(9, 0);
    statuses[8] = 0x9;
    auto soc = std::make_shared<zel_device>(statuses, 0, 0);
    build({soc});
    table.rows[0].j_zel_status = 0x11;
    table.rows[0].core_count = 9;
    EXPECT_EQ(get_status(0, *t, 8, table), 0x9u);
    // Core 8 starts at bit 32, so its mask lies in the second 32-bit word of the scan. With eight
    // cores or fewer that word would not be needed.
    EXPECT_EQ(soc->written, std::vector<std::uint64_t>{0xFull << 32}); // 36 bits shifted
    EXPECT_EQ(occurrences(log_text(), "Ensure proper functionality...\n"), 1u);

    table.rows[0].core_count = 257;
    // The exception is caught here instead of by failure_code because its category and text are
    // compared too. ADD_FAILURE covers the case that nothing is thrown.
    try {
        get_status(0, *t, 0, table);
        ADD_FAILURE() << "257 cores were scanned";
    } catch (const exceptions::base_exception& e) {
        EXPECT_EQ(e.category(), 2);
        EXPECT_EQ(e.code(), 1);
        EXPECT_STREQ(e.what(), "Can't scan more than 256 cores");
    }
}

TEST_F(chain_decoding, the_debug_hub_selects_powers_and_muxes_devices) {
    // k = 3 cores on the hub; devices 0, 1 and 3 powered (bits 2, 3 and 5).
    auto hub = std::make_shared<mdh_device>(3u << 1, (1u << 2) | (1u << 3) | (1u << 5));
    build({std::make_shared<device>(plain(4, 0x0100A001)), hub});
    table.rows[0].taps_per_soc = 1;

    EXPECT_EQ(mdh_read_control(1, *t, table), 6u);
    mdh_select_device(1, *t, table, 2);
    // Device n uses bit n + 2 in both the select and the status register. Device 2 therefore
    // clears bit 4, which gives 0xFFFFFFEF, and -1 puts back all ones.
    EXPECT_EQ(hub->select->value(), 0xFFFFFFEFu);
    mdh_select_device(1, *t, table, -1);
    EXPECT_EQ(hub->select->value(), 0xFFFFFFFFu);
    EXPECT_TRUE(mdh_device_powered(1, *t, table, 1));
    EXPECT_FALSE(mdh_device_powered(1, *t, table, 2));
    EXPECT_TRUE(mdh_device_powered(1, *t, table, 3));
    // Device 30 would need bit 32, which a 32-bit status register does not have, so it is refused.
    EXPECT_EQ(failure_code([&] { mdh_device_powered(1, *t, table, 30); }), 3);

    fresh_log();
    // Power is checked before the device is switched in: device 2 has bit 4 clear in the status
    // word and ends in this exception.
    EXPECT_THROW(mdh_mux_in_device(1, *t, table, 2), exceptions::core_not_powered);
    EXPECT_EQ(occurrences(log_text(), "Device not powered\n"), 1u);

    // The model cannot switch TAPs into the chain: the list read back is the chain's own.
    t->declared.clear();
    EXPECT_EQ(mdh_mux_in_device(1, *t, table, 3), (lengths{4, 5}));
    // Mux bits start at device 1, so device 3 is bit 2, the value 4. Device 0 has no mux bit.
    EXPECT_EQ(hub->mux->value(), 4u);
    EXPECT_EQ(hub->select->value(), ~(1u << 5));
    // After the switch the old list no longer describes the chain. A single 32-bit TAP is declared
    // in its place for the whole-chain scan, then the lengths read back are declared.
    EXPECT_EQ(t->declared, (std::vector<lengths>{{32}, {4, 5}}));

    t->declared.clear();
    // The caller passes the lengths the chain has without the device; they are declared as given
    // and no scan is made to find them.
    mdh_mux_out_device(1, *t, table, {4, 5});
    EXPECT_EQ(hub->mux->value(), 0u);
    EXPECT_EQ(t->declared, (std::vector<lengths>{{4, 5}}));
    EXPECT_EQ(hub->select->value(), 0xFFFFFFFFu);
    // Device 0 is selected without touching the mux or the chain.
    const auto mux_updates = hub->mux->update_count();
    EXPECT_EQ(mdh_mux_in_device(1, *t, table, 0), (lengths{4, 5}));
    EXPECT_EQ(hub->mux->update_count(), mux_updates);
}

TEST_F(chain_decoding, raw_host_scans_run_through_the_whole_chain_most_significant_byte_first) {
    auto first = std::make_shared<device>(plain(5, 0x1000A0CB));
    auto second = std::make_shared<device>(plain(3));
    build({first, second});

    // 0b111_00001: the first five bits shifted reach the TAP nearest TDO.
    const std::uint8_t ir_in[1] = {0xE1};
    std::uint8_t ir_out[1] = {0};
    // 12 DR bits in two bytes: the first byte holds bits 8 to 11.
    std::uint8_t dr_out[2] = {0xFF, 0xFF};
    // The lowest bit of the last byte is shifted first. The 0xE1 splits into 00001 for the first
    // TAP and 111 for the second. The DR part returns the low 12 bits of 0x1000A0CB, 0x0CB, and
    // the 0xFF put into the output beforehand shows that the unused upper bits are cleared.
    jtag_scan_bytes(*t, 8, ir_in, ir_out, 12, nullptr, dr_out);
    EXPECT_EQ(ir_out[0], 0x21); // 00001 then 001
    EXPECT_EQ(first->instruction(), 1u);
    EXPECT_EQ(second->instruction(), 7u);
    EXPECT_EQ(dr_out[0], 0x0);
    EXPECT_EQ(dr_out[1], 0xCB);

    // 33 bits: the IDCODE then BYPASS's captured 0 in the top bit of the first byte.
    std::uint8_t idcode[5] = {0xFF, 0, 0, 0, 0};
    // With 0 IR bits the IR scan is left out, so the instructions loaded before are still in
    // force: IDCODE in the first TAP and BYPASS in the second.
    jtag_scan_bytes(*t, 0, nullptr, nullptr, 33, nullptr, idcode);
    EXPECT_EQ(idcode[0], 0x00);
    EXPECT_EQ(idcode[1], 0x10);
    EXPECT_EQ(idcode[2], 0x00);
    EXPECT_EQ(idcode[3], 0xA0);
    EXPECT_EQ(idcode[4], 0xCB);

    // Bytes in: a DR written through both TAPs comes back out 33 bits later.
    const std::uint8_t pattern[5] = {0x01, 0x80, 0x00, 0x00, 0x03};
    first->reset();
    second->reset();
    const std::uint8_t bypass_both[1] = {0xFF};
    // Ones in the whole IR select BYPASS in both TAPs, leaving one DR bit each in the path.
    jtag_scan_bytes(*t, 8, bypass_both, nullptr, 0, nullptr, nullptr);
    std::uint8_t echoed[5] = {0};
    jtag_scan_bytes(*t, 0, nullptr, nullptr, 34, pattern, echoed);
    // Shifted up by the two bypass bits (their captured zeros come first); the top bit is lost.
    EXPECT_EQ(echoed[4], 0x0C);
    EXPECT_EQ(echoed[3], 0x00);
    EXPECT_EQ(echoed[1], 0x00);
    EXPECT_EQ(echoed[0], 0x02);
}

TEST_F(chain_decoding, tap_numbers_follow_rows_cores_and_virtual_processing_elements) {
    tdd::chain_table t2;
    t2.rows.resize(3);
    t2.rows[0].tap_type = tdd::tap_types::mips_ejtag;
    auto with_vpe = std::make_shared<tdd::mips_core>();
    with_vpe->mvp_conf0 = 1u << 10; // one further VPE
    auto without_vpe = std::make_shared<tdd::mips_core>();
    without_vpe->mvp_conf0 = 0;
    t2.rows[0].cores = {with_vpe, without_vpe};
    t2.rows[1].tap_type = tdd::tap_types::zel;
    t2.rows[2].tap_type = tdd::tap_types::mips_ejtag;
    t2.rows[2].cores = {std::make_shared<tdd::korva_core>()};

    const std::vector<core_selection> chosen = {{1, 5, 0}, {0, 1, 0}, {0, 0, 1},
                                                {2, 0, 0}, {1, 0, 0}, {0, 3, 0}};
    // Numbers start at 0. Row 0 takes 0 and 1 for the two VPEs of its first core and 2 for its
    // second core, the ZEL row takes one number, 3, for all its cores, and row 2 takes 4. The
    // result is sorted. Two cores of the ZEL row give 3 twice, and core 3 of row 0 does not exist
    // and is left out.
    EXPECT_EQ(tap_numbers_for_cores(chosen, t2), (std::vector<unsigned>{1, 2, 3, 3, 4}));

    t2.rows[1].taps_per_soc = 2;
    EXPECT_EQ(tap_position(t2, 0), 0u);
    // The position is the sum of taps_per_soc over the rows before it, here 1 + 2.
    EXPECT_EQ(tap_position(t2, 2), 3u);
}

TEST_F(chain_decoding, a_soc_outside_the_table_is_refused) {
    build({std::make_shared<device>(plain(5))});
    // The table has one row, so index 1 is the first one past its end; a negative index is refused
    // in the same way.
    EXPECT_EQ(failure_code([&] { read_idcode(1, *t, table); }), 3);
    EXPECT_EQ(failure_code([&] { tap_scan_identify(-1, *t, table); }), 3);
    bool is_64bit = false;
    EXPECT_EQ(failure_code([&] { is_mips_target(4, *t, table, is_64bit); }), 3);
}

// The same chain behind every front end that stands in for a probe: asymmetric IR lengths, a TAP
// without IDCODE, and two IDCODEs of the built-in detection table (rows 7 and 1).
namespace front_ends {

struct chain_entry {
    unsigned ir_length;
    std::optional<std::uint32_t> idcode;
    std::optional<std::size_t> known_row;
};
// The known IDCODEs are at positions whose numbers differ from their rows, and the last TAP has an
// IDCODE that no built-in row matches. Mixing up position and row, or taking an unknown IDCODE for
// a known one, therefore shows.
const chain_entry test_chain[] = {
    {5, 0x00C1056B, 7},
    {3, std::nullopt, std::nullopt},
    {4, 0x00B2056B, 1},
    {7, 0x1000A001, std::nullopt},
};

// "5:0x00c1056b,3:none,..." as the stand-ins read it, or the chain server's "--tap" options.
std::string stand_in_chain() {
    std::string text;
    for (const chain_entry& e : test_chain) {
        text += (text.empty() ? "" : ",") + std::to_string(e.ir_length) + ":" +
                (e.idcode ? zel::format_text("0x%08x", *e.idcode) : std::string("none"));
    }
    return text;
}

std::vector<std::string> chain_server_options() {
    std::vector<std::string> options;
    for (const chain_entry& e : test_chain) {
        options.push_back("--tap");
        options.push_back("irlen=" + std::to_string(e.ir_length) +
                          (e.idcode ? zel::format_text(",idcode=0x%08x", *e.idcode) : ""));
    }
    return options;
}

// A TAP in front of the chain, with whatever has to outlive it (declared first, so it goes last).
struct opened_tap {
    std::shared_ptr<void> peer;
    std::shared_ptr<tap> t;
};

opened_tap socket_front_end() {
    auto server = std::make_shared<jtag_test::chain_server_process>(chain_server_options());
    auto t = std::make_shared<socket_tap>(server->address());
    return {server, t};
}

// A stand-in loaded, with the variable that describes its chain set to the test chain.
struct stand_in_peer {
    stand_in_peer(jtag_test::stand_in which, const char* chain_variable)
        : chain(chain_variable, stand_in_chain().c_str()),
          library(jtag_test::load_stand_in(which)) {}
    // Members are initialised in the order of declaration, so the variable is set before the
    // library is loaded. In the opposite order a library that reads it while loading would miss
    // the chain.
    test_support::scoped_environment chain;
    std::unique_ptr<zel::dynamic::library> library;
};

opened_tap ftdi_front_end() {
    auto p = std::make_shared<stand_in_peer>(jtag_test::stand_in::libusb, "FAKE_LIBUSB_CHAIN");
    auto t = make_busblaster_tap(
        *jtag_test::settings_with({{"sim", "busblaster:Dual RS232-HS-FT000001"}}));
    return {p, t};
}

opened_tap xqtiny_front_end() {
    auto p = std::make_shared<stand_in_peer>(jtag_test::stand_in::xqtiny, "FAKE_XQTINY_CHAIN");
    const std::string folder =
        std::filesystem::path(jtag_test::stand_in_file(jtag_test::stand_in::xqtiny))
            .parent_path()
            .string();
    auto t = make_tinyscript_tap(
        *jtag_test::settings_with({{"sim", "tinytap:sim"}, {"search-path", folder}}));
    return {p, t};
}

opened_tap qb34_front_end() {
    // The order of the members matters: the engine is built from the chain and has to come after
    // it. The settings are kept here as well because the TAP is built from them, and the peer
    // outlives the TAP.
    struct peer {
        std::shared_ptr<chain_model> chain = [] {
            std::vector<device_config> configs;
            for (const chain_entry& e : test_chain) {
                configs.push_back(plain(e.ir_length, e.idcode));
            }
            return std::shared_ptr<chain_model>(chain_model::from_configs(configs));
        }();
        qb34_engine engine{chain};
        fixed_link_settings settings;
    };
    auto p = std::make_shared<peer>();
    const auto nodes = p->engine.nodes();
    return {p, std::make_shared<j3_tap>(p->settings, *nodes)};
}

struct front_end {
    const char* name;
    // Whether this build has what the front end needs.
    bool (*available)();
    opened_tap (*open)();
};

// The lambdas capture nothing and so convert to the plain function pointers of front_end.
const front_end all[] = {
    {"socket_tap", [] { return jtag_test::chain_server_program() != nullptr; }, socket_front_end},
    {"ftdi_tap", [] { return jtag_test::stand_in_file(jtag_test::stand_in::libusb) != nullptr; },
     ftdi_front_end},
    {"xqtiny_tap", [] { return jtag_test::stand_in_file(jtag_test::stand_in::xqtiny) != nullptr; },
     xqtiny_front_end},
    {"qb34_tap", [] { return true; }, qb34_front_end},
};

class chain_decoding_front_end : public ::testing::TestWithParam<front_end> {};

TEST_P(chain_decoding_front_end, scans_decode_and_recognise_the_chain) {
    if (!GetParam().available()) {
        // A missing prerequisite is a failure and not a skip, so a build that cannot test a front
        // end does not pass unnoticed.
        GTEST_FAIL() << "built without what " << GetParam().name << " needs";
    }
    const opened_tap opened = GetParam().open();
    tap& t = *opened.t;
    lengths expected_lengths;
    for (const chain_entry& e : test_chain) {
        expected_lengths.push_back(static_cast<std::uint8_t>(e.ir_length));
    }
    const std::size_t count = expected_lengths.size();

    // Whole-chain scans go to position 0 of the declared chain: before the chain is known, one
    // TAP of the longest IR stands for it, as chain discovery declares it.
    t.set_ir_lengths({32});
    EXPECT_EQ(read_ir_lengths(t), expected_lengths);
    const auto idcodes = read_idcodes(t, count);
    ASSERT_EQ(idcodes.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(idcodes[i], test_chain[i].idcode) << "position " << i;
    }

    std::array<tdd::soc, tdd::default_table_rows> built_in;
    tdd::build_default_table(built_in);
    const std::vector<tdd::soc> rows(built_in.begin(), built_in.end());
    // This call starts from the single 32-bit TAP declared above and replaces it with the real
    // lengths, which the reads of single TAPs further down depend on.
    const std::vector<chain_tap> found = identify_chain(t, rows);
    EXPECT_EQ(t.ir_lengths(), expected_lengths);
    ASSERT_EQ(found.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(found[i].ir_length, test_chain[i].ir_length) << "position " << i;
        EXPECT_EQ(found[i].idcode, test_chain[i].idcode) << "position " << i;
        EXPECT_EQ(found[i].known_row, test_chain[i].known_row) << "position " << i;
        if (test_chain[i].known_row) {
            // Ties the expected row number to the built-in table itself: if its rows are moved,
            // this line shows that the row numbers in test_chain have to follow.
            EXPECT_EQ(rows[*test_chain[i].known_row].jtag_id, *test_chain[i].idcode);
        }
    }

    // Each TAP alone in select mode: IDCODE where it has one, the zero of BYPASS otherwise.
    const tdd::chain_table table = table_of(expected_lengths);
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(read_idcode(static_cast<int>(i), t, table), test_chain[i].idcode.value_or(0))
            << "position " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(all_front_ends, chain_decoding_front_end, ::testing::ValuesIn(all),
                         [](const ::testing::TestParamInfo<front_end>& info) {
                             // GoogleTest accepts letters, digits and underscores in these names,
                             // and they must be unique; a new front end needs a name of that kind.
                             return std::string(info.param.name);
                         });

} // namespace front_ends

} // namespace
