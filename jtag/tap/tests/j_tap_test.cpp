/*
 * Drives the probe TAP code against a simulated FPGA engine wired to a simulated JTAG chain, so a
 * scan can be checked at both ends: the commands and words the engine recorded, and the registers
 * left in the chain. Construction is tested with injected faults, then with plain files in place
 * of the device nodes. The fixture rebuilds chain, engine and TAP before each of its tests, and
 * tests clear the engine's records before a step they count. State kept between scans, such as
 * cached IR values, DMA buffer ownership and the link protocol, gets special attention, because a
 * stale copy would misdirect a later scan. Many expected numbers follow from the three IR lengths
 * 4, 7 and 5.
 */
#include "jtag/tap/j_tap.h"

#include "jtag/chain/chain_decoding.h"

#include "foundation/log/server_log.h"
#include "foundation/tests/support/scratch_directory.h"
#include "foundation/tests/support/thrown_message.h"
#include "probe_server/server_exception.h"
#include "probe_server/tests/support/diagnostic_log.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/qb34_engine/qb34_engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using test_support::message_of;
using xq_testing::chain_line;
using xq_testing::chain_model;
using xq_testing::qb34_engine;
namespace reg = qb34::reg;

// The chain: three TAPs of different IR lengths, position 0 nearest TDO. Each has IDCODE at
// instruction 1 and a 30-bit and a 12-bit read/write register.
const std::vector<unsigned> chain_ir_lengths = {4, 7, 5};
// The IDCODEs differ in each position, so a scan that lands on the wrong TAP shows up as a wrong
// value.
const std::vector<std::uint32_t> chain_idcodes = {0x1111a0d3, 0x2222b1e5, 0x3333c0f7};
constexpr std::uint64_t wide_instruction = 2;
constexpr std::uint64_t narrow_instruction = 3;

// Builds the first taps entries of the tables above, so taps may be at most 3. The starting values
// carry the position: at position 2 the 30-bit register holds 0x102 and the 12-bit one 0xa2. A
// first read therefore tells which TAP answered.
std::shared_ptr<chain_model> make_chain(std::size_t taps) {
    std::vector<std::shared_ptr<xq_testing::device>> devices;
    for (std::size_t i = 0; i < taps; ++i) {
        xq_testing::device_config config;
        config.ir_length = chain_ir_lengths[i];
        config.idcode = chain_idcodes[i];
        auto device = std::make_shared<xq_testing::device>(config);
        device->add_register(wide_instruction,
                             std::make_shared<xq_testing::value_register>(30, 0x100 + i));
        device->add_register(narrow_instruction,
                             std::make_shared<xq_testing::value_register>(12, 0xa0 + i));
        devices.push_back(device);
    }
    return std::make_shared<chain_model>(devices);
}

// The same prefix of the length table that make_chain uses; the TAP's declared lengths must match
// the chain's, or the IR padding would be wrong. The iterator arithmetic needs taps to be no more
// than 3.
std::vector<std::uint8_t> lengths_of(std::size_t taps) {
    return std::vector<std::uint8_t>(chain_ir_lengths.begin(), chain_ir_lengths.begin() + taps);
}

// A j_tap on an adapter that can switch to cJTAG.
class cjtag_capable_tap : public j_tap {
public:
    cjtag_capable_tap(const probe_link_settings& settings, qb34::device_nodes& nodes)
        : j_tap(settings, j3_tap::open_engine(nodes)) {}
    // The kind is what separates this class from j3_tap in these tests: j3_tap reports 2 and
    // refuses cJTAG.
    int adapter_kind() const override { return 3; }
    // Counts the calls so that a test can see whether the hook ran.
    void trace_prepare() override { ++prepared; }
    int prepared = 0;
};

// Members are initialised in declaration order, and engine is built from chain, so chain has to be
// declared first.
struct engine_fixture {
    explicit engine_fixture(std::size_t taps = 3) : chain(make_chain(taps)), engine(chain) {}
    std::shared_ptr<chain_model> chain;
    qb34_engine engine;
    fixed_link_settings settings;
};

class j_tap_test : public ::testing::Test {
protected:
    void SetUp() override { open(3); }

    // Replaces the whole set-up with a fresh chain of the given size, so register values, cached
    // IR values and fault settings from before are gone. The old TAP is destroyed first because it
    // works on the engine that the next line replaces.
    void open(std::size_t taps) {
        tap_.reset();
        fixture_ = std::make_unique<engine_fixture>(taps);
        auto nodes = fixture_->engine.nodes();
        tap_ = std::make_unique<j3_tap>(fixture_->settings, *nodes);
        tap_->set_ir_lengths(lengths_of(taps));
        // Drops what construction recorded, so tests can expect an empty command list or count
        // from zero.
        engine().clear_records();
    }

    qb34_engine& engine() { return fixture_->engine; }
    chain_model& chain() { return *fixture_->chain; }

    // Selects a TAP's register through the engine, in select mode.
    void select(unsigned position, std::uint32_t instruction) {
        // The captured IR bits are of no interest here, but the scan is given somewhere to put
        // them.
        std::uint32_t scratch = 0;
        tap_->scan_sequence(position, scan_kind::ir_scan, chain_ir_lengths[position], 1,
                            &instruction, &scratch, true);
    }

    // Declared before tap_ so that it is destroyed after it: members go in reverse order, and the
    // TAP must not outlive its engine.
    std::unique_ptr<engine_fixture> fixture_;
    std::unique_ptr<j_tap> tap_;
};

// Construction

TEST(j3_tap_construction, programs_the_engine_and_opens_every_node) {
    engine_fixture f;
    {
        auto nodes = f.engine.nodes();
        j3_tap tap(f.settings, *nodes);
        EXPECT_EQ(tap.adapter_kind(), 2);
        EXPECT_EQ(tap.max_block_words(), 8192u / 4);
        // Bit 2 stays set across the three writes while bit 0 goes up and down again: 4, 5, 4. The
        // list is compared in order, so a missing or extra write fails as well.
        EXPECT_EQ(f.engine.written(reg::engine_control), (std::vector<std::uint32_t>{4, 5, 4}));
        EXPECT_EQ(f.engine.written(reg::word_length), (std::vector<std::uint32_t>{1, 0}));
        ASSERT_EQ(f.engine.trace_requests().size(), 1u);
        EXPECT_EQ(f.engine.trace_requests()[0].number, 0x4004380au);
        EXPECT_EQ(f.engine.trace_requests()[0].word, 0x10u);
        EXPECT_EQ(tap.trace().mode(), trace_unit::qb34_ddr);
        EXPECT_EQ(f.engine.open_files(qb34::node::registers), 1);
        // One open file per node is expected while the TAP lives; the inner scope ends before the
        // counts are checked again, so the zeros below show that destruction closes them.
        EXPECT_EQ(f.engine.open_files(qb34::node::dma), 1);
        EXPECT_EQ(f.engine.open_files(qb34::node::qb34_trace), 1);
        // This is the rate for divider 0, the fastest in the clock table further down.
        EXPECT_EQ(tap.jtag_clock(), 62500000u);
        EXPECT_EQ(tap.timeout_factor(), 50u);
        EXPECT_EQ(tap.protocol(), 1);
        EXPECT_TRUE(tap.fpga_accelerated());
        EXPECT_FALSE(tap.keeps_own_clock());
        EXPECT_FALSE(tap.high_latency());
        EXPECT_TRUE(tap.notifies_resets());
    }
    EXPECT_EQ(f.engine.open_files(qb34::node::registers), 0);
    EXPECT_EQ(f.engine.open_files(qb34::node::dma), 0);
    EXPECT_EQ(f.engine.open_files(qb34::node::qb34_trace), 0);
}

TEST(j3_tap_construction, each_failing_step_raises_its_probe_error_and_closes_the_nodes) {
    struct failure_case {
        const char* text;
        std::function<void(qb34_engine&)> arrange;
    };
    // Each entry breaks one construction step of an otherwise working engine, by refusing an open
    // or a mapping or by planting a register value.
    const failure_case cases[] = {
        {"TAP failed to open /dev/qb34",
         [](qb34_engine& e) { e.unopenable = {qb34::node::registers}; }},
        {"TAP failed to get PAGE_SIZE from sysconf() call",
         [](qb34_engine& e) { e.page_size = -1; }},
        {"TAP failed to MMAP FPGA", [](qb34_engine& e) { e.unmappable = {qb34::node::registers}; }},
        {"FPGA Version too old", [](qb34_engine& e) { e.set_raw(reg::fpga_version, 12); }},
        {"TAP failed to open /dev/qb34dma",
         [](qb34_engine& e) { e.unopenable = {qb34::node::dma}; }},
        {"TAP failed to mmap /dev/qb34dma", [](qb34_engine& e) { e.set_raw(reg::dma_size, 0x30); }},
        {"DDR not calibrated", [](qb34_engine& e) { e.set_raw(reg::memory_status, 0xfd); }},
        {"TAP failed to open /dev/qb34buf",
         [](qb34_engine& e) { e.unopenable = {qb34::node::qb34_trace}; }},
        {"TAP failed to mmap /dev/qb34buf",
         [](qb34_engine& e) { e.unmappable = {qb34::node::qb34_trace}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A new engine for each case keeps one injected fault from leaking into the next.
        engine_fixture f;
        c.arrange(f.engine);
        auto nodes = f.engine.nodes();
        try {
            j3_tap tap(f.settings, *nodes);
            ADD_FAILURE() << "constructed";
        } catch (const exceptions::probe_error& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
            EXPECT_EQ(e.code(), 5);
        }
        // When a constructor throws, the object's own destructor does not run; files opened before
        // the failing step have to be closed by the parts already built. A late failure such as
        // the trace mapping has the most to undo.
        EXPECT_EQ(f.engine.open_files(qb34::node::registers), 0);
        EXPECT_EQ(f.engine.open_files(qb34::node::dma), 0);
        EXPECT_EQ(f.engine.open_files(qb34::node::qb34_trace), 0);
    }
}

// Together with the refused version 12 above, this pins the limit: 12 fails, 13 passes.
TEST(j3_tap_construction, version_thirteen_is_the_oldest_accepted) {
    engine_fixture f;
    f.engine.set_raw(reg::fpga_version, 13);
    auto nodes = f.engine.nodes();
    EXPECT_NO_THROW(j3_tap(f.settings, *nodes));
}

// The system's nodes, with regular files in a scratch directory standing in for the devices.
class system_nodes_test : public ::testing::Test {
protected:
    // Lays out a register page as 32-bit words, so a byte offset is divided by 4 to get its index.
    // Registers not named here are zero, and each call rewrites the files, which wipes what an
    // earlier construction left in them.
    void write_registers(std::uint32_t version, std::uint32_t dma_units, std::uint32_t memory) {
        std::vector<std::uint32_t> page(4096 / 4, 0);
        page[reg::fpga_version / 4] = version;
        page[reg::dma_size / 4] = dma_units;
        page[reg::memory_status / 4] = memory;
        write_file("qb34", page);
        write_file("qb34dma", std::vector<std::uint32_t>(8192 / 4, 0));
        write_file("qb34buf", std::vector<std::uint32_t>(1024, 0));
    }
    void write_file(const std::string& name, const std::vector<std::uint32_t>& words) {
        // Opening for output truncates the file, and the stream's destructor flushes it before the
        // function returns, so the next open sees the complete contents.
        std::ofstream file(root.path() + name, std::ios::binary);
        file.write(reinterpret_cast<const char*>(words.data()),
                   static_cast<std::streamsize>(words.size() * 4));
    }
    std::uint32_t file_word(const std::string& name, std::uint32_t offset) {
        const std::string bytes = test_support::file_contents(root.path() + name);
        // Starting from zero matters if fewer than 4 bytes remain at the offset: copy then fills
        // only part of the word. An offset past the end of the file makes copy throw.
        std::uint32_t value = 0;
        bytes.copy(reinterpret_cast<char*>(&value), 4, offset);
        return value;
    }
    qb34::node_paths paths() {
        qb34::node_paths p;
        p.registers = root.path() + "qb34";
        p.dma = root.path() + "qb34dma";
        // write_registers creates no file of this name, which gives the window test a node that
        // cannot be opened.
        p.qb31_trace = root.path() + "qb31et";
        p.qb34_trace = root.path() + "qb34buf";
        return p;
    }
    // Builds a TAP on the files and hands back the text of its probe error; a TAP that did get
    // built would be destroyed inside the lambda.
    std::string construct() {
        return message_of<exceptions::probe_error>([&] { j3_tap tap(settings, paths()); });
    }

    test_support::scratch_directory root;
    fixed_link_settings settings;
};

TEST_F(system_nodes_test, construction_reads_the_mapped_register_device) {
    // No file exists yet, so the open fails. The text names the usual device even though the path
    // tried lies in the scratch directory.
    EXPECT_EQ(construct(), "TAP failed to open /dev/qb34");
    write_registers(12, 1, 2);
    EXPECT_EQ(construct(), "FPGA Version too old");
    // From here on the version is 0x20, which is 32 and above the limit of 13, so construction
    // gets past that check and fails on the next planted value.
    write_registers(0x20, 0, 2);
    EXPECT_EQ(construct(), "TAP failed to mmap /dev/qb34dma");
    write_registers(0x20, 1, 0);
    EXPECT_EQ(construct(), "DDR not calibrated");
    // The page was rewritten with zeros just before, so this 4 comes from the construction that
    // failed: the engine control register had been written before the memory check raised its
    // error.
    EXPECT_EQ(file_word("qb34", reg::engine_control), 4u);
    // A regular file takes no driver requests: the trace unit's configuration is refused.
    write_registers(0x20, 1, 2);
    EXPECT_EQ(construct(), "Trace driver request 0x4004380a failed");
}

TEST_F(system_nodes_test, the_register_window_stays_inside_its_mapping) {
    write_registers(0x20, 1, 2);
    auto nodes = qb34::system_device_nodes(paths());
    auto file = nodes->open(qb34::node::registers);
    ASSERT_TRUE(file);
    auto window = file->map_registers(4096);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->read(reg::fpga_version), 0x20u);
    window->write(reg::tck_divider, 62);
    // Reading the file back shows that the window's write reached it, which a private mapping
    // would not do.
    EXPECT_EQ(file_word("qb34", reg::tck_divider), 62u);
    // A register access covers 4 bytes. At 4094 it starts inside the 4096-byte window but would
    // end at 4098, so the check has to consider the end of the word and not just its start.
    EXPECT_EQ(message_of<exceptions::probe_error>([&] { window->read(4094); }),
              "Register offset 0xffe outside the engine window");
    EXPECT_EQ(message_of<exceptions::probe_error>([&] { window->write(4096, 1); }),
              "Register offset 0x1000 outside the engine window");
    // An absent device gives an empty result rather than an exception, so the caller has to test
    // it.
    EXPECT_FALSE(nodes->open(qb34::node::qb31_trace));
}

// Scans of the simulated chain

TEST_F(j_tap_test, a_whole_chain_dr_scan_after_reset_reads_every_idcode) {
    // Reset selects IDCODE in each TAP, so the data path is three 32-bit registers in a row, 96
    // bits. Position 0 is nearest TDO and so fills the first word.
    tap_->tap_reset(reset_mode::state_machine);
    std::vector<std::uint32_t> out(3, 0);
    tap_->scan_sequence(0, scan_kind::dr_scan, 96, 1, nullptr, out.data(), false);
    EXPECT_EQ(out, chain_idcodes);
    const auto& command = engine().commands().back();
    EXPECT_EQ(command.command, 4);
    EXPECT_EQ(command.bits, 96u);
    // With the last argument false the scan addresses the chain as a whole, so the engine is asked
    // for no padding on either side. The sum of these unsigned counts is zero only if each one is.
    EXPECT_EQ(command.taps_after + command.taps_before + command.ir_after + command.ir_before, 0u);
}

TEST_F(j_tap_test, chain_discovery_through_the_engine_finds_the_simulated_chain) {
    // As the server does it: one TAP with a 32-bit IR declared, then the chain that was found.
    tap_->set_ir_lengths({32});
    const std::vector<std::uint8_t> found = read_ir_lengths(*tap_);
    EXPECT_EQ(found, lengths_of(3));
    tap_->set_ir_lengths(found);
    const auto idcodes = read_idcodes(*tap_, found.size());
    ASSERT_EQ(idcodes.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(idcodes[i], chain_idcodes[i]);
    }
}

TEST_F(j_tap_test, a_whole_chain_ir_scan_shows_every_ir_length) {
    // Sixteen one bits cover 4 + 7 + 5 IR bits and leave each TAP in BYPASS.
    std::uint32_t ones = 0xffff;
    std::uint32_t out = 0;
    tap_->scan_sequence(0, scan_kind::ir_scan, 16, 1, &ones, &out, false);
    // Each IR captures binary ...01; the TAP nearest TDO comes out first.
    EXPECT_EQ(out, 1u | 1u << 4 | 1u << 11);
    // A whole-chain scan is not split up per TAP, so the cache holds 0, meaning no known value.
    // Select mode refuses 0 as an instruction, so it cannot be confused with a loaded one.
    EXPECT_EQ(tap_->ir_cache(), (std::vector<std::uint32_t>{0, 0, 0}));
}

TEST_F(j_tap_test, select_mode_reads_each_idcode_with_the_others_in_bypass) {
    // IR bits nearer TDO and IR bits nearer TDI for each position. At position 1 these are 4 and
    // 5, and with its own 7 bits they make up the chain's 16.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> sums = {{0, 12}, {4, 5}, {11, 0}};
    for (unsigned position = 0; position < 3; ++position) {
        SCOPED_TRACE(position);
        engine().clear_records();
        std::uint32_t idcode = 0;
        // Two commands are expected on each pass: the pass before left this TAP in BYPASS, so the
        // cached value differs from 1 and the IR scan cannot be skipped.
        tap_->ir_dr_scan(position, 1, 32, nullptr, &idcode);
        EXPECT_EQ(idcode, chain_idcodes[position]);
        ASSERT_EQ(engine().commands().size(), 2u);
        const auto& ir = engine().commands()[0];
        EXPECT_EQ(ir.bits, chain_ir_lengths[position]);
        EXPECT_EQ(ir.ir_before, sums[position].first);
        EXPECT_EQ(ir.ir_after, sums[position].second);
        const auto& dr = engine().commands()[1];
        // In a DR scan each bypassed TAP adds a single bit, so the padding counts TAPs here and
        // not IR bits.
        EXPECT_EQ(dr.taps_before, position);
        EXPECT_EQ(dr.taps_after, 2 - position);
        EXPECT_EQ(dr.ir_before + dr.ir_after, 0u);
        for (unsigned other = 0; other < 3; ++other) {
            const auto device = chain().device_at(other);
            EXPECT_EQ(device->instruction(), other == position ? 1u : device->bypass_instruction());
        }
        // BYPASS is all ones at each TAP's own width: 4 bits give 0xf, 7 give 0x7f and 5 give
        // 0x1f. The cache has to record these too, since the scan changed the other TAPs as well.
        std::vector<std::uint32_t> expected_cache = {0xf, 0x7f, 0x1f};
        expected_cache[position] = 1;
        EXPECT_EQ(tap_->ir_cache(), expected_cache);
    }
}

TEST_F(j_tap_test, select_mode_dr_scan_writes_and_reads_the_addressed_register_only) {
    select(1, wide_instruction);
    const std::uint32_t value = 0x2abcdef1;
    std::uint32_t out = 0;
    tap_->scan_sequence(1, scan_kind::dr_scan, 30, 1, &value, &out, true);
    // The first capture is the starting value 0x100 + 1, because a DR scan captures before it
    // updates.
    EXPECT_EQ(out, 0x101u);
    // A null input shifts zeros, so this read also clears the register.
    tap_->scan_sequence(1, scan_kind::dr_scan, 30, 1, nullptr, &out, true);
    // The value is below 0x40000000 and so fits in 30 bits; the mask states the register width and
    // changes nothing.
    EXPECT_EQ(out, value & 0x3fffffff);
    EXPECT_EQ(engine().commands().back().taps_after, 1u);
    EXPECT_EQ(engine().commands().back().taps_before, 1u);
}

TEST_F(j_tap_test, a_repeated_12_bit_scan_moves_one_word_per_item) {
    // Loading the IR first and clearing the records afterwards keeps the IR scan's words out of
    // the FIFO counts below.
    select(2, narrow_instruction);
    engine().clear_records();
    const std::uint32_t in[3] = {0x111, 0x222, 0x333};
    std::uint32_t out[3] = {0, 0, 0};
    tap_->scan_sequence(2, scan_kind::dr_scan, 12, 3, in, out, true);
    // Each item captures what the one before it updated.
    EXPECT_EQ(out[0], 0xa2u);
    EXPECT_EQ(out[1], 0x111u);
    EXPECT_EQ(out[2], 0x222u);
    // Three items of 12 bits are 36 bits and would fit in two words if packed. Three writes and
    // three reads show that each item takes a word of its own.
    EXPECT_EQ(engine().fifo_writes(), 3u);
    EXPECT_EQ(engine().fifo_reads(), 3u);
    EXPECT_EQ(engine().fifo_underruns(), 0u);
}

TEST_F(j_tap_test, a_bypass_scan_reaches_the_addressed_tap_at_every_position) {
    for (unsigned position = 0; position < 3; ++position) {
        SCOPED_TRACE(position);
        select(position, wide_instruction);
        engine().clear_records();
        // Adding the position makes the written values differ, and each still fits in 30 bits.
        const std::uint32_t value = 0x15555555u + position;
        std::uint32_t out = 0;
        tap_->scan_sequence(position, scan_kind::bypass_dr_scan, 30, 1, &value, &out, true);
        EXPECT_EQ(out, 0x100u + position);
        const auto& command = engine().commands().back();
        EXPECT_EQ(command.command, 4);
        // The two bypass bits are made part of the data, 30 + 2 = 32, and the engine's own padding
        // stays at zero. The result must still come back aligned to bit 0, whether 0, 1 or 2 of
        // those bits come out ahead of it.
        EXPECT_EQ(command.bits, 32u);
        EXPECT_EQ(command.taps_after + command.taps_before, 0u);
        tap_->scan_sequence(position, scan_kind::bypass_dr_scan, 30, 1, nullptr, &out, true);
        EXPECT_EQ(out, value);
    }
}

TEST_F(j_tap_test, a_bypass_scan_on_one_tap_is_a_plain_dr_scan) {
    // With no other TAP there are no bypass bits to add, so the length stays at 30 where the
    // three-TAP chain needed 32.
    open(1);
    select(0, wide_instruction);
    const std::uint32_t value = 0x3000000f;
    std::uint32_t out = 0;
    tap_->scan_sequence(0, scan_kind::bypass_dr_scan, 30, 1, &value, &out, true);
    EXPECT_EQ(out, 0x100u);
    EXPECT_EQ(engine().commands().back().bits, 30u);
}

TEST_F(j_tap_test, refused_scans_raise_their_probe_errors_without_engine_activity) {
    struct refusal {
        const char* text;
        std::function<void(j_tap&)> scan;
    };
    std::uint32_t words[2] = {1, 1};
    // Each entry breaks one rule: an IR scan has quantity 1, its value is not 0 (a null input
    // counts as 0), the position is below 3, fast block scans need a single TAP, and a bypass scan
    // with its padding fits in 32 bits.
    const refusal cases[] = {
        {"No support for repeated IR Scans",
         [&](j_tap& t) { t.scan_sequence(0, scan_kind::ir_scan, 4, 2, words, nullptr, true); }},
        {"Trying to set TAP IR register to 0",
         [&](j_tap& t) { t.scan_sequence(0, scan_kind::ir_scan, 4, 1, nullptr, nullptr, true); }},
        {"tap_num out of range",
         [&](j_tap& t) { t.scan_sequence(3, scan_kind::dr_scan, 8, 1, words, nullptr, true); }},
        {"Cannot support Korva Fast Scans on multitap chains",
         [&](j_tap& t) { t.scan_sequence(1, scan_kind::zel_fast_r, 32, 1, words, words, true); }},
        {"Cannot support a bypass scan on multitap chain with this many taps",
         [&](j_tap& t) {
             // One bit more than the longest bypass scan this chain takes: 31 + 2 = 33.
             t.scan_sequence(1, scan_kind::bypass_dr_scan, 31, 1, words, words, true);
         }},
        {"A block write needs its target address in the out array",
         [&](j_tap& t) { t.scan_sequence(1, scan_kind::zel_slow_w, 32, 1, words, nullptr, true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            c.scan(*tap_);
            ADD_FAILURE() << "no error";
        } catch (const exceptions::probe_error& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
            EXPECT_EQ(e.code(), 5);
        }
        // The records are not cleared between cases, so a command sent by an earlier refusal would
        // show here too. Refusing before the engine is touched leaves chain and cache as they
        // were.
        EXPECT_TRUE(engine().commands().empty());
    }
}

// The engine runs one command at a time: a list is its scans in order, one wait per command,
// the two DR scans of one length in a row one repeated scan, an IR value already loaded left out.
TEST_F(j_tap_test, a_scan_list_is_its_scans_in_order) {
    // Puts TAP 2 in BYPASS, so the list's first IR scan has to be sent.
    select(0, wide_instruction);
    const auto narrow = static_cast<std::uint32_t>(narrow_instruction);
    const auto wide = static_cast<std::uint32_t>(wide_instruction);
    const std::uint32_t items[2] = {0x111, 0x222};
    // Result slots are numbered like the scans: scan 4 writes out[4], and the unused slots belong
    // to scans without an output.
    std::uint32_t out[8] = {};
    const std::vector<list_scan> scans = {
        {scan_kind::ir_scan, 5, &narrow, nullptr},    {scan_kind::dr_scan, 12, &items[0], &out[1]},
        {scan_kind::dr_scan, 12, &items[1], &out[2]}, {scan_kind::ir_scan, 5, &wide, nullptr},
        {scan_kind::dr_scan, 30, nullptr, &out[4]},   {scan_kind::ir_scan, 5, &narrow, nullptr},
        {scan_kind::ir_scan, 5, &narrow, &out[6]},    {scan_kind::dr_scan, 12, nullptr, &out[7]},
    };
    const std::uint64_t before = tap_->round_trips();
    tap_->scan_list(2, scans);
    // Eight scans take six waits: the two 12-bit scans are merged into one, and the second of the
    // two narrow IR scans is skipped.
    EXPECT_EQ(tap_->round_trips() - before, 6u);
    // Each DR scan reads what the one before it left; the IR scan left out reads 1.
    EXPECT_EQ(out[1], 0xa2u);
    // Merging must keep the items apart: the second one captures the 0x111 that the first one
    // wrote.
    EXPECT_EQ(out[2], 0x111u);
    EXPECT_EQ(out[4], 0x102u);
    EXPECT_EQ(out[6], 1u);
    // Loading the wide instruction in between does not disturb the narrow register, which still
    // holds the second item.
    EXPECT_EQ(out[7], 0x222u);
    EXPECT_EQ(chain().device_at(2)->instruction(), narrow_instruction);
}

// Lists of IR scans and runs of DR scans (some of one length, some not; some shifting zeros,
// some discarding what comes out, short ones through the FIFO and long runs through the DMA
// buffer): every capture and the chain's end state as the same scans one by one, and one wait
// for each run of DR scans of one length.
TEST_F(j_tap_test, runs_of_dr_scans_in_a_list_take_one_wait_each_and_capture_as_scans_alone) {
    const auto narrow = static_cast<std::uint32_t>(narrow_instruction);
    const auto wide = static_cast<std::uint32_t>(wide_instruction);
    struct run_case {
        const char* what;
        std::vector<unsigned> lengths;
        std::uint64_t waits;
    };
    // Per case: IR narrow, the DR runs, IR wide, one 30-bit DR scan; waits: one per command,
    // and one for each DMA transfer a run of more than 31 words takes each way.
    const std::vector<run_case> cases = {
        {"one run of three", {12, 12, 12}, 4},
        {"two runs", {12, 12, 30, 30, 30}, 5},
        {"a long run", std::vector<unsigned>(40, 12), 4 + 2},
        {"alternating lengths", {12, 30, 12, 30}, 7},
    };
    for (const run_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint32_t> in(c.lengths.size());
        for (std::size_t k = 0; k < in.size(); ++k) {
            // The product is taken first and then masked to the scan's length. With 12 bits the
            // first three values are 0x5a5, 0xb4a and 0x0ef (from 0x10ef). The shift needs lengths
            // below 32.
            in[k] = 0x5a5u * static_cast<std::uint32_t>(k + 1) & ((1u << c.lengths[k]) - 1);
        }
        // The fill value stays in slots whose capture is discarded, so the comparison also catches
        // a write to a slot that should be left alone. The extra slot takes the final 30-bit scan.
        std::vector<std::uint32_t> listed(in.size() + 1, 0xdeadu);
        std::vector<std::uint32_t> alone(in.size() + 1, 0xdeadu);
        // The scans hold pointers into in, out, narrow and wide, so these vectors must not be
        // resized while a list is in use.
        const auto scans_of = [&](std::vector<std::uint32_t>& out) {
            std::vector<list_scan> scans = {{scan_kind::ir_scan, 5, &narrow, nullptr}};
            for (std::size_t k = 0; k < in.size(); ++k) {
                // Every third shifts zeros, every fourth discards its capture.
                scans.push_back({scan_kind::dr_scan, c.lengths[k], k % 3 == 2 ? nullptr : &in[k],
                                 k % 4 == 3 ? nullptr : &out[k]});
            }
            scans.push_back({scan_kind::ir_scan, 5, &wide, nullptr});
            scans.push_back({scan_kind::dr_scan, 30, nullptr, &out[in.size()]});
            return scans;
        };
        // Both ways of running start from a fresh chain; otherwise the second would capture what
        // the first wrote.
        open(3);
        const std::uint64_t before = tap_->round_trips();
        tap_->scan_list(2, scans_of(listed));
        const std::uint64_t waits = tap_->round_trips() - before;
        // This has to be read before the next open, which replaces the chain.
        const std::uint32_t listed_ir = chain().device_at(2)->instruction();
        open(3);
        for (const list_scan& scan : scans_of(alone)) {
            tap_->scan_sequence(2, scan.type, scan.bits, 1, scan.in, scan.out, true);
        }
        EXPECT_EQ(listed, alone);
        EXPECT_EQ(listed_ir, chain().device_at(2)->instruction());
        EXPECT_EQ(waits, c.waits);
    }
}

TEST_F(j_tap_test, an_ir_value_already_loaded_is_not_scanned_again_until_a_reset) {
    select(0, wide_instruction);
    const std::size_t commands = engine().commands().size();
    std::uint32_t value = static_cast<std::uint32_t>(wide_instruction);
    std::uint32_t out = 0;
    tap_->scan_sequence(0, scan_kind::ir_scan, 4, 1, &value, &out, true);
    // The skipped scan still reports 1, the ...01 pattern that an IR capture would have shown in
    // its low bits, so a caller cannot tell the difference.
    EXPECT_EQ(out, 1u);
    EXPECT_EQ(engine().commands().size(), commands);
    // Reset puts IDCODE back in the IR. Without dropping the cached value, the next scan would be
    // skipped and the TAP would stay on the wrong register.
    tap_->tap_reset(reset_mode::state_machine);
    EXPECT_EQ(tap_->ir_cache(), (std::vector<std::uint32_t>{0, 0, 0}));
    tap_->scan_sequence(0, scan_kind::ir_scan, 4, 1, &value, &out, true);
    EXPECT_EQ(engine().commands().back().command, 6);
    EXPECT_EQ(chain().device_at(0)->instruction(), wide_instruction);
}

TEST_F(j_tap_test, a_zero_bit_scan_does_nothing) {
    // Zero bits and zero quantity are both accepted silently, with null data pointers.
    tap_->scan_sequence(0, scan_kind::dr_scan, 0, 1, nullptr, nullptr, true);
    tap_->scan_sequence(0, scan_kind::dr_scan, 8, 0, nullptr, nullptr, true);
    EXPECT_TRUE(engine().commands().empty());
}

// The data path

TEST_F(j_tap_test, long_transfers_use_dma_unless_a_capture_runs) {
    // 40 words through the whole chain in BYPASS: the data come out three bits late.
    tap_->tap_reset(reset_mode::state_machine);
    std::uint32_t all_bypass = 0xffff;
    tap_->scan_sequence(0, scan_kind::ir_scan, 16, 1, &all_bypass, nullptr, false);
    // 40 words are above the 31-word limit for the FIFO path, so DMA is used when it is free.
    std::vector<std::uint32_t> in(40), out(40);
    for (std::size_t i = 0; i < in.size(); ++i) {
        in[i] = 0x9e3779b9u * static_cast<std::uint32_t>(i + 1);
    }
    auto expect_delayed = [&] {
        // Each TAP in BYPASS delays the data by one bit, so input bit n comes out at n + 3. The
        // last three input bits are still in the chain when the scan ends, hence the loop bound.
        for (std::size_t bit = 0; bit + 3 < 40 * 32; ++bit) {
            const bool expected = scan_data::get_bit(in.data(), bit);
            ASSERT_EQ(scan_data::get_bit(out.data(), bit + 3), expected) << bit;
        }
    };
    engine().clear_records();
    tap_->scan_sequence(0, scan_kind::dr_scan, 40 * 32, 1, in.data(), out.data(), false);
    expect_delayed();
    EXPECT_EQ(engine().dma_sends(), 1u);
    EXPECT_EQ(engine().dma_receives(), 1u);
    EXPECT_EQ(engine().fifo_writes(), 0u);

    std::uint32_t trace_word = 2; // source type 2: no clock calibration
    // From here the trace capture holds the DMA buffer, and a scan through it would collide with
    // trace data. The same 40 words must now pass through the FIFO, one write and one read each.
    tap_->trace_command(1, &trace_word);
    EXPECT_FALSE(tap_->trace().dma_available());
    engine().clear_records();
    tap_->scan_sequence(0, scan_kind::dr_scan, 40 * 32, 1, in.data(), out.data(), false);
    expect_delayed();
    EXPECT_EQ(engine().dma_sends() + engine().dma_receives(), 0u);
    EXPECT_EQ(engine().fifo_writes(), 40u);
    EXPECT_EQ(engine().fifo_reads(), 40u);

    // Ends the capture, after which the next scan goes back to DMA.
    tap_->trace_action(0, 0);
    engine().clear_records();
    tap_->scan_sequence(0, scan_kind::dr_scan, 40 * 32, 1, in.data(), out.data(), false);
    EXPECT_EQ(engine().dma_sends(), 1u);
}

TEST_F(j_tap_test, dma_transfers_are_retried_a_bounded_number_of_times) {
    // 32 words is the shortest transfer that takes the DMA path.
    std::vector<std::uint32_t> in(32, 0x5a5a5a5a), out(32);
    // Nine failures leave the tenth send to succeed, and 49 leave the fiftieth receive. The counts
    // below are 1, so failed attempts are not included in them.
    engine().failing_sends = 9;
    engine().failing_receives = 49;
    tap_->scan_sequence(0, scan_kind::dr_scan, 32 * 32, 1, in.data(), out.data(), false);
    EXPECT_EQ(engine().dma_sends(), 1u);
    EXPECT_EQ(engine().dma_receives(), 1u);

    // One more failure uses up all ten attempts.
    engine().failing_sends = 10;
    EXPECT_EQ(message_of<exceptions::probe_error>([&] {
                  tap_->scan_sequence(0, scan_kind::dr_scan, 32 * 32, 1, in.data(), out.data(),
                                      false);
              }),
              "Timeout waiting for DMA complete");
    // Sends have to work again, or the transfer would stop before it reached the receive side.
    engine().failing_sends = 0;
    engine().failing_receives = 50;
    EXPECT_EQ(message_of<exceptions::probe_error>([&] {
                  tap_->scan_sequence(0, scan_kind::dr_scan, 32 * 32, 1, in.data(), out.data(),
                                      false);
              }),
              "Timeout waiting for DMA complete");
}

TEST_F(j_tap_test, transfers_longer_than_the_dma_buffer_go_in_pieces) {
    // 2048 words fill the buffer; 2100 need two transfers each way.
    std::vector<std::uint32_t> in(2100), out(2100);
    for (std::size_t i = 0; i < in.size(); ++i) {
        in[i] = static_cast<std::uint32_t>(i * 7919);
    }
    tap_->tap_reset(reset_mode::state_machine);
    std::uint32_t all_bypass = 0xffff;
    tap_->scan_sequence(0, scan_kind::ir_scan, 16, 1, &all_bypass, nullptr, false);
    engine().clear_records();
    tap_->scan_sequence(0, scan_kind::dr_scan, 2100 * 32, 1, in.data(), out.data(), false);
    EXPECT_EQ(engine().dma_sends(), 2u);
    EXPECT_EQ(engine().dma_receives(), 2u);
    // Checking every 97th bit keeps the loop short. As 97 is 3 * 32 + 1, each step moves one bit
    // further within the word, so all bit positions get sampled, in both pieces.
    for (std::size_t bit = 0; bit + 3 < 2100 * 32; bit += 97) {
        ASSERT_EQ(scan_data::get_bit(out.data(), bit + 3), scan_data::get_bit(in.data(), bit));
    }
}

// A round trip is each wait of the host: an engine command's completion wait and every DMA
// driver call, retries included.
TEST_F(j_tap_test, round_trips_count_completion_and_dma_waits) {
    std::vector<std::uint32_t> in(40, 0x5a5a5a5a), out(40);
    // 40 words cost a send, the completion wait and a receive, which is 3; two failed sends add
    // one each and make 5.
    const struct {
        const char* operation;
        unsigned words;
        unsigned failing_sends;
        std::uint64_t round_trips;
    } cases[] = {
        {"one word through the FIFO", 1, 0, 1},
        {"40 words by DMA each way", 40, 0, 3},
        {"two sends retried", 40, 2, 5},
    };
    for (const auto& c : cases) {
        engine().failing_sends = c.failing_sends;
        const std::uint64_t before = tap_->round_trips();
        tap_->scan_sequence(0, scan_kind::dr_scan, c.words * 32, 1, in.data(), out.data(), false);
        EXPECT_EQ(tap_->round_trips() - before, c.round_trips) << c.operation;
    }
}

// Completion wait and recovery

TEST_F(j_tap_test, a_busy_engine_is_waited_for) {
    // The engine reports busy for 25 polls before it finishes, and the scan must still return the
    // right data.
    engine().busy_polls = 25;
    std::uint32_t idcode = 0;
    tap_->ir_dr_scan(2, 1, 32, nullptr, &idcode);
    EXPECT_EQ(idcode, chain_idcodes[2]);
}

TEST_F(j_tap_test, a_timed_out_scan_resets_engine_and_chain_and_leaves_the_tap_usable) {
    std::vector<int> observed;
    tap_->add_reset_observer([&](int mode) { observed.push_back(mode); });
    // Gives the cache a non-zero entry, so the zeros checked after the time-out are a real change.
    select(0, wide_instruction);
    // Factor 0 shortens the wait for the command that hangs; commands that do complete, such as
    // the reset in the recovery, still pass.
    tap_->set_timeout_factor(0);
    engine().hanging_commands = {4};
    engine().clear_records();
    EXPECT_EQ(message_of<exceptions::probe_error>([&] {
                  tap_->scan_sequence(0, scan_kind::dr_scan, 30, 1, nullptr, nullptr, true);
              }),
              "Timeout waiting for JTAG scan sequence to complete");
    EXPECT_EQ(engine().engine_resets(), 1u);
    // After the engine reset comes a TAP reset of mode 2, which pulses nTRST and sends command 1;
    // the observer sees that mode.
    EXPECT_EQ(engine().commands().back().command, 1);
    EXPECT_EQ(chain().falling_edges(chain_line::trst), 1u);
    EXPECT_TRUE(chain().line(chain_line::trst));
    EXPECT_EQ(observed, (std::vector<int>{2}));
    EXPECT_EQ(tap_->ir_cache(), (std::vector<std::uint32_t>{0, 0, 0}));

    // The same TAP object is used on without reopening. The IR scan is sent because the recovery
    // emptied the cache.
    engine().hanging_commands.clear();
    std::uint32_t idcode = 0;
    tap_->ir_dr_scan(1, 1, 32, nullptr, &idcode);
    EXPECT_EQ(idcode, chain_idcodes[1]);
}

TEST_F(j_tap_test, a_timed_out_reset_releases_trst_and_fails) {
    tap_->set_timeout_factor(0);
    engine().hanging_commands = {1};
    // Mode both drives nTRST low before the command that hangs. The line must be released before
    // the error leaves, or the target would stay in reset; true means released.
    EXPECT_EQ(message_of<exceptions::probe_error>([&] { tap_->tap_reset(reset_mode::both); }),
              "Timeout waiting for tap reset sequence to complete");
    EXPECT_TRUE(chain().line(chain_line::trst));
    EXPECT_TRUE(tap_->get_sideband(sideband::trst));
}

// Clock, lines, registers

TEST_F(j_tap_test, set_jtag_clock_rounds_to_the_engine_divider) {
    struct clock_case {
        std::uint32_t requested;
        std::uint32_t divider;
        std::uint32_t result;
    };
    // The rates follow 62500000 / (divider + 1), rounded down: divider 62 gives 992063 and divider
    // 2 gives 20833333. The result may lie above the request, as for 20000000, so callers should
    // use the returned rate. Requests beyond the range end at divider 0 or 0xffff.
    const clock_case cases[] = {
        {1000000, 62, 992063},   {300000000, 0, 62500000}, {62500000, 0, 62500000},
        {20000000, 2, 20833333}, {1, 0xffff, 953},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(tap_->set_jtag_clock(c.requested), c.result);
        EXPECT_EQ(engine().raw(reg::tck_divider), c.divider);
        EXPECT_EQ(tap_->jtag_clock(), c.result);
        // A request of 0 changes nothing and reports the current rate.
        EXPECT_EQ(tap_->set_jtag_clock(0), c.result);
    }
}

TEST_F(j_tap_test, side_band_lines_drive_the_chain_and_read_back) {
    tap_->set_sideband(sideband::hard_reset, false);
    EXPECT_FALSE(chain().line(chain_line::hard_reset));
    EXPECT_FALSE(tap_->get_sideband(sideband::hard_reset));
    tap_->set_sideband(sideband::debug_interrupt, true);
    EXPECT_TRUE(chain().line(chain_line::debug_interrupt));
    EXPECT_TRUE(tap_->get_sideband(sideband::debug_interrupt));
    // Under the mask, bit 31 is clear while bits 30 and 4 are set.
    EXPECT_EQ(engine().raw(reg::line_control) & 0xc0000010u, 0x40000010u);

    select(0, wide_instruction);
    tap_->set_sideband(sideband::trst, false);
    EXPECT_FALSE(chain().line(chain_line::trst));
    // Driving nTRST low resets the TAPs behind the cache's back, so the cached IR values have to
    // be dropped here as well as in tap_reset.
    EXPECT_EQ(tap_->ir_cache(), (std::vector<std::uint32_t>{0, 0, 0}));
    tap_->set_sideband(sideband::trst, true);
    tap_->set_sideband(sideband::hard_reset, true);
    EXPECT_TRUE(chain().line(chain_line::hard_reset));

    EXPECT_TRUE(tap_->get_sideband(sideband::target_power));
    // Target power is an input to the probe, so the test changes it on the chain side.
    chain().set_line(chain_line::target_power, false);
    EXPECT_FALSE(tap_->get_sideband(sideband::target_power));
    // Two special inputs: none reads as true, and the unknown line number 7 reads as false without
    // an error.
    EXPECT_TRUE(tap_->get_sideband(sideband::none));
    EXPECT_FALSE(tap_->get_sideband(7));
}

TEST_F(j_tap_test, reset_modes) {
    struct reset_case {
        int mode;
        std::uint64_t trst_pulses;
        std::size_t commands;
    };
    // Mode 0 pulses nTRST, mode 1 sends the state-machine command and mode 2 does both. The
    // unknown mode 5 does neither, yet observers are still told about it.
    const reset_case cases[] = {{0, 1, 0}, {1, 0, 1}, {2, 1, 1}, {5, 0, 0}};
    std::vector<int> observed;
    tap_->add_reset_observer([&](int mode) { observed.push_back(mode); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // The edge counter is not cleared with the engine's records, so each case compares it with
        // its own starting value.
        const std::uint64_t before = chain().falling_edges(chain_line::trst);
        engine().clear_records();
        tap_->tap_reset(c.mode);
        EXPECT_EQ(chain().falling_edges(chain_line::trst) - before, c.trst_pulses);
        EXPECT_EQ(engine().commands().size(), c.commands);
        EXPECT_TRUE(chain().line(chain_line::trst));
        EXPECT_EQ(observed.back(), c.mode);
    }
}

TEST_F(j_tap_test, registers_temperature_poll_bits_and_edges) {
    engine().set_raw(reg::temperature, 2500);
    // The expected figure equals 2500 * 503.975 / 4096 - 273.15.
    EXPECT_NEAR(tap_->temperature(), 34.45192871093752, 1e-9);
    tap_->set_poll_bits(0x81);
    EXPECT_EQ(engine().raw(reg::poll_mask), 0x81u);
    tap_->write_register(0x300, 0x1234);
    EXPECT_EQ(tap_->read_register(0x300), 0x1234u);
    EXPECT_THROW(tap_->read_register(4096), exceptions::probe_error);

    // Output edge: a non-zero value clears bit 1; input edge: a non-zero value sets bit 2.
    engine().set_raw(reg::engine_control, 0x8);
    tap_->set_jtag_edge(jtag_edge::output, 0);
    EXPECT_EQ(engine().raw(reg::engine_control), 0xau);
    tap_->set_jtag_edge(jtag_edge::tdo_sample, 1);
    EXPECT_EQ(engine().raw(reg::engine_control), 0xeu);
    tap_->set_jtag_edge(jtag_edge::output, 1);
    EXPECT_EQ(engine().raw(reg::engine_control), 0xcu);
    tap_->set_jtag_edge(jtag_edge::tdo_sample, 0);
    EXPECT_EQ(engine().raw(reg::engine_control), 0x8u);
}

// Protocols

TEST_F(j_tap_test, the_qb34_adapter_stays_on_jtag) {
    engine().clear_records();
    tap_->set_protocol(jtag_protocol::jtag);
    // Choosing the protocol already in use must not touch the engine.
    EXPECT_EQ(engine().writes_to(reg::engine_control), 0u);
    EXPECT_EQ(
        message_of<exceptions::probe_error>([&] { tap_->set_protocol(jtag_protocol::cjtag); }),
        "Probe does not support requested JTAG protocol");
    EXPECT_EQ(message_of<exceptions::probe_error>([&] { tap_->set_protocol(3); }),
              "Probe does not support requested JTAG protocol");
    // A refused switch leaves the protocol as it was.
    EXPECT_EQ(tap_->protocol(), 1);
}

TEST(j_tap_cjtag, switching_sends_the_activation_sequence_and_back_restores_the_edges) {
    engine_fixture f;
    // Forty bits do not fit in one word, so the second data word is needed as well.
    f.settings.oac_length = 40;
    f.settings.oac_data0 = 0x12345678;
    f.settings.oac_data1 = 0x9a;
    f.settings.input_edge = 1;
    f.settings.output_edge = 0;
    auto nodes = f.engine.nodes();
    cjtag_capable_tap tap(f.settings, *nodes);
    tap.set_ir_lengths(lengths_of(3));
    // Both edge bits start out set, so the later value 0x8 shows that switching to cJTAG clears
    // them and sets bit 3.
    f.engine.set_raw(reg::engine_control, 0x6);
    f.engine.clear_records();

    tap.set_protocol(jtag_protocol::cjtag);
    EXPECT_EQ(tap.protocol(), 2);
    EXPECT_EQ(f.engine.raw(reg::engine_control), 0x8u);
    // The two configured data words come last, in order, after two leading items.
    EXPECT_EQ(f.engine.cjtag_items(), (std::vector<std::uint32_t>{0x2a, 0, 0x12345678, 0x9a}));
    const auto& escape = f.engine.commands().back();
    EXPECT_EQ(escape.command, 15);
    EXPECT_EQ(escape.bits, 40u);
    EXPECT_EQ(escape.quantity, 2u);

    // On cJTAG, mode 0 uses the state-machine reset instead of nTRST.
    const std::uint64_t pulses = f.chain->falling_edges(chain_line::trst);
    f.engine.clear_records();
    tap.tap_reset(reset_mode::trst);
    EXPECT_EQ(f.chain->falling_edges(chain_line::trst), pulses);
    ASSERT_EQ(f.engine.commands().size(), 1u);
    EXPECT_EQ(f.engine.commands()[0].command, 1);

    tap.set_protocol(jtag_protocol::jtag);
    EXPECT_EQ(tap.protocol(), 1);
    // Input edge 1 sets bit 2, output edge 0 sets bit 1.
    EXPECT_EQ(f.engine.raw(reg::engine_control), 0x6u);
    // Going back to JTAG pulses nTRST once more, the first pulse since the count was taken.
    EXPECT_EQ(f.chain->falling_edges(chain_line::trst), pulses + 1);

    EXPECT_TRUE(tap.get_sideband(sideband::trace_flush));
    // The counter is not reset during the test, so trace_prepare ran once in total.
    EXPECT_EQ(tap.prepared, 1);
}

TEST(j_tap_cjtag, a_time_out_on_cjtag_activates_the_link_again) {
    engine_fixture f;
    auto nodes = f.engine.nodes();
    cjtag_capable_tap tap(f.settings, *nodes);
    tap.set_ir_lengths(lengths_of(3));
    tap.set_protocol(jtag_protocol::cjtag);
    tap.set_timeout_factor(0);
    // Set after the switch to cJTAG, so only the DR scan hangs; the commands of the recovery
    // complete.
    f.engine.hanging_commands = {4};
    f.engine.clear_records();
    EXPECT_THROW(tap.scan_sequence(0, scan_kind::dr_scan, 8, 1, nullptr, nullptr, false),
                 exceptions::probe_error);
    // The recovery has to bring the link back to cJTAG, since the object still reports that
    // protocol and later scans rely on it.
    EXPECT_EQ(tap.protocol(), 2);
    std::vector<int> commands;
    for (const auto& c : f.engine.commands()) {
        commands.push_back(c.command);
    }
    // The scan, the escape of the new activation (its mode 0 reset still pulses nTRST), then
    // the state-machine reset of mode 2 on the cJTAG link.
    EXPECT_EQ(commands, (std::vector<int>{4, 15, 1}));
}

// Multi-TAP scans

TEST_F(j_tap_test, multi_ir_scan_loads_consecutive_taps_in_one_scan) {
    struct multi_case {
        unsigned before;
        unsigned after;
        std::vector<std::uint32_t> values;
    };
    // In each case before, the number of values and after add up to the 3 TAPs; the TAPs outside
    // the list go to BYPASS.
    const multi_case cases[] = {{0, 1, {2, 3}}, {1, 0, {3, 2}}, {0, 0, {1, 2, 3}}, {1, 1, {2}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        // Reset leaves the TAPs on IDCODE, so finding the others in BYPASS shows that this scan
        // put them there.
        tap_->tap_reset(reset_mode::state_machine);
        engine().clear_records();
        tap::scan_items items;
        for (std::uint32_t v : c.values) {
            // The length 99 matches no IR. The scan must take its widths from the declared chain
            // instead, as the 7 bits checked for the last case show.
            items.emplace_back(v, 99);
        }
        tap_->multi_ir_scan(items, c.before, c.after);
        for (unsigned position = 0; position < 3; ++position) {
            const auto device = chain().device_at(position);
            const bool listed = position >= c.before && position < c.before + c.values.size();
            EXPECT_EQ(device->instruction(),
                      listed ? c.values[position - c.before] : device->bypass_instruction())
                << position;
        }
        const auto& command = engine().commands().back();
        EXPECT_EQ(command.command, 6);
        EXPECT_EQ(command.quantity, 1u);
    }
    EXPECT_EQ(engine().commands().back().ir_before, 4u);
    EXPECT_EQ(engine().commands().back().ir_after, 5u);
    EXPECT_EQ(engine().commands().back().bits, 7u);
    // As with a whole-chain scan, the values are not cached, so the next select-mode IR scan is
    // sent in full.
    EXPECT_EQ(tap_->ir_cache(), (std::vector<std::uint32_t>{0, 0, 0}));
}

TEST_F(j_tap_test, multi_ir_scan_refuses_a_list_that_does_not_cover_the_chain) {
    EXPECT_EQ(message_of<exceptions::probe_error>([&] {
                  // One item with one TAP before and none after covers 2 TAPs out of 3.
                  tap_->multi_ir_scan({{1, 4}}, 1, 0);
              }),
              "TAP count Mismatch");
    EXPECT_TRUE(engine().commands().empty());
}

TEST_F(j_tap_test, multi_dr_scan_shifts_whole_words_for_the_addressed_tap) {
    select(1, wide_instruction);
    engine().clear_records();
    tap_->multi_dr_scan({{0x0abcdef0, 32}}, 1, 1);
    const auto& command = engine().commands().back();
    EXPECT_EQ(command.command, 4);
    // The register has 30 bits, but the item goes out as a full 32-bit word, with the single
    // bypass bits on either side left to the engine's padding.
    EXPECT_EQ(command.bits, 32u);
    EXPECT_EQ(command.taps_before, 1u);
    EXPECT_EQ(command.taps_after, 1u);
    EXPECT_EQ(command.input, (std::vector<std::uint32_t>{0x0abcdef0}));

    EXPECT_EQ(message_of<exceptions::probe_error>([&] {
                  tap_->multi_dr_scan({{1, 32}, {2, 8}}, 1, 1);
              }),
              "Currently only supports 32 bit scans");
    // 8192 * 8 / 32 = 2048 items fill the buffer, so this is one too many.
    tap::scan_items too_many(8192 * 8 / 32 + 1, {0, 32});
    EXPECT_EQ(message_of<exceptions::probe_error>([&] { tap_->multi_dr_scan(too_many, 1, 1); }),
              "Scan chain too big");
    EXPECT_EQ(engine().commands().size(), 1u);
}

// Block transfers

// The words reach a DBU's exchange on the chain (the engine's own tests, with the board's DBU
// TAP); here the engine refuses them, so only what the TAP hands the engine is seen.
TEST_F(j_tap_test, dmxseg_transfers_address_the_tap_and_report_engine_errors) {
    engine().dmxseg_error = true;
    const std::uint64_t clocks = chain().statistics().clocks;
    const auto expect_command = [&](int command, std::uint32_t quantity, std::uint32_t before,
                                    const std::vector<std::uint32_t>& input) {
        const auto& record = engine().commands().back();
        EXPECT_EQ(record.command, command);
        EXPECT_EQ(record.bits, 32u);
        EXPECT_EQ(record.quantity, quantity);
        EXPECT_EQ(record.taps_before, before);
        EXPECT_EQ(record.taps_after, 2 - before);
        // These commands carry IR padding as well as TAP counts: 4 and 5 bits around position 1,
        // 11 and 0 around position 2.
        EXPECT_EQ(record.ir_before, before == 1 ? 4u : 11u);
        EXPECT_EQ(record.ir_after, before == 1 ? 5u : 0u);
        EXPECT_EQ(record.input, input);
    };
    const std::uint32_t data[3] = {0x11, 0x22, 0x33};
    EXPECT_FALSE(tap_->dmxseg_write32(1, 0x1000, data, 3));
    // A write sends its address ahead of the data, four words here, but the quantity counts the 3
    // data words.
    expect_command(13, 3, 1, {0x1000, 0x11, 0x22, 0x33});

    std::uint32_t untouched[2] = {0xdead, 0xbeef};
    EXPECT_FALSE(tap_->dmxseg_read32(2, 0x1004, untouched, 2));
    // A read sends just the address; the quantity is the number of words wanted back.
    expect_command(14, 2, 2, {0x1004});
    // After an error no words are fetched, so the caller's buffer keeps its contents.
    EXPECT_EQ(untouched[0], 0xdeadu);
    EXPECT_EQ(untouched[1], 0xbeefu);
    EXPECT_EQ(engine().fifo_reads(), 0u);

    tap_->dmxseg_write(2, 0x2000, data, 2);
    expect_command(13, 2, 2, {0x2000, 0x11, 0x22});
    // This form of write gives no result of its own; the error is picked up by asking for the
    // status afterwards.
    EXPECT_FALSE(tap_->check_dmxseg_write_status());
    EXPECT_EQ(chain().statistics().clocks, clocks);

    const std::size_t commands = engine().commands().size();
    std::uint32_t out[1] = {0};
    // A block of no words sends no command and returns false, while a position outside the chain
    // raises an error.
    EXPECT_FALSE(tap_->dmxseg_write32(0, 0, data, 0));
    EXPECT_FALSE(tap_->dmxseg_read32(0, 0, out, 0));
    EXPECT_EQ(engine().commands().size(), commands);
    EXPECT_EQ(message_of<exceptions::probe_error>([&] { tap_->dmxseg_read32(3, 0, out, 1); }),
              "tap_num out of range");
}

TEST_F(j_tap_test, dmxseg_time_outs_name_the_address) {
    tap_->set_timeout_factor(0);
    engine().hanging_commands = {14};
    std::uint32_t out = 0;
    EXPECT_EQ(
        message_of<exceptions::probe_error>([&] { tap_->dmxseg_read32(0, 0xff200000, &out, 1); }),
        "Timeout waiting for dmxseg read of 0xff200000 to complete.");
}

TEST_F(j_tap_test, korva_and_fastdata_blocks_move_words_through_the_engine) {
    const std::uint32_t data[2] = {0xcafe, 0xf00d};
    std::uint32_t address = 0x400;
    // For a block write the out parameter is an input: it points to the target address, which goes
    // to the engine ahead of the data. For the read further down, the address comes in through the
    // in parameter.
    tap_->scan_sequence(2, scan_kind::zel_slow_w, 32, 2, data, &address, true);
    EXPECT_EQ(engine().commands().back().input,
              (std::vector<std::uint32_t>{0x400, 0xcafe, 0xf00d}));
    EXPECT_EQ(engine().commands().back().taps_before, 2u);
    EXPECT_EQ(engine().commands().back().taps_after, 0u);
    std::uint32_t out[2] = {0, 0};
    tap_->scan_sequence(2, scan_kind::zel_slow_r, 32, 2, &address, out, true);
    EXPECT_EQ(out[0], 0xcafeu);
    EXPECT_EQ(out[1], 0xf00du);

    // The fastdata scan passes no address, as its input words are ignored, so the engine is told
    // where to read; this is the block written above.
    engine().fastdata_address = 0x400;
    const std::uint32_t ignored[2] = {0, 0};
    tap_->scan_sequence(0, scan_kind::mips_fast_r, 32, 2, ignored, out, true);
    EXPECT_EQ(out[1], 0xf00du);
    EXPECT_EQ(engine().commands().back().taps_after, 2u);

    // Fast scans are refused on a chain of several TAPs. Opening a new chain also brings a new
    // engine, so the word is written at 0x800 before it is read.
    open(1);
    address = 0x800;
    tap_->scan_sequence(0, scan_kind::zel_fast_w, 32, 1, data, &address, true);
    tap_->scan_sequence(0, scan_kind::zel_fast_r, 32, 1, &address, out, true);
    EXPECT_EQ(out[0], 0xcafeu);
}

TEST_F(j_tap_test, scan_logging_writes_every_scan_to_the_jtag_log) {
    // The log is shared by the whole process, so it is reset before and after; otherwise lines
    // could leak between tests.
    server_log_detail::reset_for_tests();
    tap_->set_scan_logging(true);
    EXPECT_TRUE(tap_->scan_logging());
    select(1, 1);
    tap_->scan_sequence(1, scan_kind::bypass_dr_scan, 8, 1, nullptr, nullptr, true);
    const std::string log = log_test::diagnostic_log("XQ JTAG Log");
    EXPECT_NE(log.find("TAP 1: ir_scan Scan 7 bits, Quantity 1"), std::string::npos) << log;
    // The bypass scan is logged with the 8 bits the caller asked for, not the 10 it takes with two
    // bypass bits.
    EXPECT_NE(log.find("TAP 1: DR Scan 8 bits, Quantity 1"), std::string::npos) << log;
    server_log_detail::reset_for_tests();
}

} // namespace
