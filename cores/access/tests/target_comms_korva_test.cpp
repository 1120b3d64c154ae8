/*
 * Tests the Korva comms object on two stacks. engine_test puts it on the hardware probe's TAP over
 * a simulated engine, whose recorded block commands show how a request was cut and which path it
 * took. model_test puts it on the slow TAP adaptor over a port model, whose registers, lines and
 * current instruction show the effect. Both take their chain table from korva_table and hand over
 * its address; several tests change the table afterwards and expect the live object to follow.
 */
#include "cores/access/target_comms_korva.h"

#include "foundation/base/exceptions.h"
#include "jtag/chain/chain_table.h"
#include "jtag/tap/j_tap.h"
#include "jtag/tap/tap_adaptor.h"
#include "probe_server/probe/tests/support/failure.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/korva_port_model.h"
#include "testing/jtag_chain/model_tap.h"
#include "testing/qb34_engine/qb34_engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using session_test::failure;
using session_test::failure_of;

using xq_testing::chain_line;
using xq_testing::korva_port_model;

// The Korva SoC of every test: one core, its select instructions as the port model's defaults.
constexpr std::uint32_t slow_select = 2;
// The select values differ from one another, so the instruction left in the port tells which
// register was selected last.
constexpr std::uint32_t fast_select = 3;
constexpr std::uint32_t reset_select = 4;
constexpr std::uint32_t status_select = 5;
constexpr std::uint32_t control_select = 6;

// A fast value of 0 describes a core without a fast select. The IR length of 4 has to agree with
// the length the fixtures give the TAP for the Korva port.
tdd::chain_table korva_table(std::uint32_t fast = fast_select, std::uint32_t cores = 1) {
    tdd::chain_table table;
    tdd::soc row;
    row.ir_length = 4;
    row.tap_type = tdd::tap_types::zel;
    row.core_count = cores;
    row.j_zel_status = status_select;
    row.j_zel_control = control_select;
    for (std::uint32_t i = 0; i < cores; ++i) {
        // Each core is an object of its own, though all get the same select values.
        auto core = std::make_shared<tdd::korva_core>(tdd::core_kinds::korva_pyrn);
        core->j_zel = slow_select;
        core->j_zel_f = fast;
        core->j_zel_m = reset_select;
        row.cores.push_back(core);
    }
    table.rows.push_back(row);
    return table;
}

// The request works on the caller's buffer, so the buffer must outlive the transfer and hold the
// given number of bytes. It is not const because reads and writes share this helper.
memory::request request_of(std::uint32_t address, std::uint32_t bytes, std::uint8_t* buffer) {
    return memory::request(0, zel::make_range32(address, bytes), buffer, 0);
}

// The hardware probe's TAP over its simulated engine: the block transfers reach the engine's
// own memory and each one is recorded as an engine command. The chain holds the Korva port,
// and optionally a second TAP behind it.
class engine_test : public ::testing::Test {
protected:
    // Builds the whole stack afresh, so one test can run it with several chains. Whatever an
    // earlier call left in the engine's memory or the table is gone afterwards.
    void open(std::size_t taps, std::uint32_t fast = fast_select) {
        // The TAP keeps the engine's files open: it goes first.
        comms.reset();
        // The comms object shares ownership of the TAP, so it has to be gone already for this
        // reset to destroy the TAP before the engine.
        jtag.reset();
        engine.reset();
        std::vector<std::shared_ptr<xq_testing::device>> devices{
            std::make_shared<korva_port_model>()};
        if (taps > 1) {
            xq_testing::device_config other;
            other.ir_length = 5;
            devices.push_back(std::make_shared<xq_testing::device>(other));
        }
        chain = std::make_shared<xq_testing::chain_model>(devices);
        engine = std::make_unique<xq_testing::qb34_engine>(chain);
        auto nodes = engine->nodes();
        jtag = std::make_shared<j3_tap>(settings, *nodes);
        // One length per device, in the order of the device list: 4 for the Korva port, 5 for the
        // second TAP.
        jtag->set_ir_lengths(taps > 1 ? std::vector<std::uint8_t>{4, 5}
                                      : std::vector<std::uint8_t>{4});
        // Filled before the comms object is built, because the constructor looks its core up in
        // the table and refuses one that is missing.
        table = korva_table(fast);
        comms = std::make_unique<target_comms_korva>(0, 0, nullptr, jtag, &table);
        // Drops what the setup itself ran, so blocks() reports the test's own transfers.
        engine->clear_records();
    }

    // (command, quantity, first input word) of the block transfers the engine ran.
    std::vector<std::vector<std::uint32_t>> blocks() const {
        std::vector<std::vector<std::uint32_t>> result;
        for (const auto& c : engine->commands()) {
            // The rows of the tests below give the numbers: 7 is a fast write, 8 a fast read, 9 a
            // slow write and 10 a slow read. Other engine commands, such as the IR scans, are left
            // out.
            if (c.command >= 7 && c.command <= 10) {
                // For a block transfer the first input word is the target address. 0xDEAD stands
                // in when a command had no input, so the comparison fails instead of reading past
                // the end.
                result.push_back({static_cast<std::uint32_t>(c.command), c.quantity,
                                  c.input.empty() ? 0xDEADu : c.input[0]});
            }
        }
        return result;
    }

    // Members are destroyed in reverse order: the comms object, then the table it points to, the
    // TAP and the engine. That is the order open() keeps by hand, so moving a declaration can
    // break the teardown.
    fixed_link_settings settings;
    std::shared_ptr<xq_testing::chain_model> chain;
    std::unique_ptr<xq_testing::qb34_engine> engine;
    std::shared_ptr<j3_tap> jtag;
    tdd::chain_table table;
    std::unique_ptr<target_comms_korva> comms;
};

// With n = 2048 words, a block covers 0x2000 bytes. A read of 4n + 4 = 8196 bytes is 2049 words:
// one block of 2048 at 0x10000 and one of a single word at 0x12000. A request of exactly 4n must
// not add an empty second block.
TEST_F(engine_test, transfers_are_cut_at_the_block_limit) {
    open(1);
    const std::uint32_t n = jtag->max_block_words();
    // Pins the limit itself. The rows are computed from n, so without this line they would pass
    // with a different limit too.
    ASSERT_EQ(n, 2048u);
    struct row {
        const char* what;
        bool write;
        bool fast;
        std::uint32_t bytes;
        std::vector<std::vector<std::uint32_t>> expected;
    };
    const std::uint32_t a = 0x10000;
    const std::uint32_t b = a + 4 * n;
    const row rows[] = {
        {"slow read of 4n + 4", false, false, 4 * n + 4, {{10, n, a}, {10, 1, b}}},
        {"slow read of 4n", false, false, 4 * n, {{10, n, a}}},
        {"fast read of 4n + 4", false, true, 4 * n + 4, {{8, n, a}, {8, 1, b}}},
        {"slow write of 4n + 4", true, false, 4 * n + 4, {{9, n, a}, {9, 1, b}}},
        {"fast write of 4n", true, true, 4 * n, {{7, n, a}}},
        {"read of one word", false, false, 4, {{10, 1, a}}},
    };
    for (const row& r : rows) {
        // Records and memory are emptied for each row, so neither can hold results of the row
        // before.
        engine->clear_records();
        engine->memory.clear();
        std::vector<std::uint32_t> words(r.bytes / 4);
        for (std::uint32_t i = 0; i < words.size(); ++i) {
            // Every word has a different value, so a word that is lost, repeated or swapped shows
            // up in the comparison.
            words[i] = 0x5A000000u + i;
            if (!r.write) {
                // Only reads find data in the engine; a write starts from empty memory, so what is
                // found there later came from the write.
                engine->memory[a + 4 * i] = words[i];
            }
        }
        std::vector<std::uint32_t> buffer(words.size(), 0);
        auto* bytes = reinterpret_cast<std::uint8_t*>(r.write ? words.data() : buffer.data());
        memory::request req = request_of(a, r.bytes, bytes);
        EXPECT_TRUE(r.write ? comms->write(req, false, r.fast) : comms->read(req, r.fast))
            << r.what;
        EXPECT_EQ(blocks(), r.expected) << r.what;
        if (r.write) {
            // The last word of the first block and its first word: a transfer shifted by one word
            // would fail here.
            EXPECT_EQ(engine->memory[a + 4 * (n - 1)], words[n - 1]) << r.what;
            EXPECT_EQ(engine->memory[a], words[0]) << r.what;
        } else {
            EXPECT_EQ(buffer, words) << r.what;
        }
    }
}

// Fast access needs three things at once besides being asked for: a single TAP, a fast select that
// is not 0, and a status register that is neither 0 nor not_given. Each row after the first takes
// away one condition, and the transfer must then fall back to the slow commands without failing.
TEST_F(engine_test, fast_needs_one_tap_a_fast_select_and_the_jtag_status_register) {
    struct row {
        const char* what;
        std::size_t taps;
        std::uint32_t fast_value;
        bool fast;
        std::uint32_t read_kind;
        std::uint32_t write_kind;
        std::uint32_t status;
    };
    const row rows[] = {
        {"fast on one TAP", 1, fast_select, true, 8, 7, status_select},
        {"fast on two TAPs", 2, fast_select, true, 10, 9, status_select},
        {"fast without a fast select", 1, 0, true, 10, 9, status_select},
        {"slow asked", 1, fast_select, false, 10, 9, status_select},
        {"fast without the JTAG status register", 1, fast_select, true, 10, 9, 0},
        {"fast with an all-ones JTAG status register", 1, fast_select, true, 10, 9, tdd::not_given},
    };
    for (const row& r : rows) {
        open(r.taps, r.fast_value);
        // Set after the comms object was built, so the choice of path has to look at the table at
        // the time of the transfer.
        table.rows[0].j_zel_status = r.status;
        std::uint32_t word = 0x01020304;
        memory::request req = request_of(0x40, 4, reinterpret_cast<std::uint8_t*>(&word));
        // The write comes first, so done[0] below is the write's command and done[1] the read's.
        comms->write(req, false, r.fast);
        comms->read(req, r.fast);
        const auto done = blocks();
        // Stops the test here if a command is missing, since the next lines index both entries.
        ASSERT_EQ(done.size(), 2u) << r.what;
        EXPECT_EQ(done[0][0], r.write_kind) << r.what;
        EXPECT_EQ(done[1][0], r.read_kind) << r.what;
        // The IR scan before each transfer selects the matching access register.
        const std::uint64_t wanted = r.read_kind == 8 ? fast_select : slow_select;
        EXPECT_EQ(chain->device_at(0)->instruction(), wanted) << r.what;
        // The capability depends on the fast select alone: it stays true on two TAPs or without a
        // status register, where the transfers themselves go the slow way.
        EXPECT_EQ(comms->fast_capable(), r.fast_value != 0) << r.what;
    }
}

// The list calls treat the fast flag differently: asked for fast, the writes still run as command
// 9 while the reads run as command 8.
TEST_F(engine_test, list_writes_always_take_the_slow_path) {
    open(1);
    std::uint32_t words[3] = {1, 2, 3};
    std::vector<memory::request> list;
    for (std::uint32_t i = 0; i < 3; ++i) {
        // One word each, 0x10 bytes apart, so every request has to come out as a block of its own.
        list.push_back(request_of(0x200 + 0x10 * i, 4, reinterpret_cast<std::uint8_t*>(&words[i])));
    }
    EXPECT_TRUE(comms->write_list(list, true));
    EXPECT_EQ(blocks(), (std::vector<std::vector<std::uint32_t>>{
                            {9, 1, 0x200}, {9, 1, 0x210}, {9, 1, 0x220}}));
    EXPECT_EQ(engine->memory[0x220], 3u);

    std::uint32_t back[3] = {};
    std::vector<memory::request> reads;
    for (std::uint32_t i = 0; i < 3; ++i) {
        reads.push_back(request_of(0x200 + 0x10 * i, 4, reinterpret_cast<std::uint8_t*>(&back[i])));
    }
    // Without this the three write commands would still stand in front of the reads.
    engine->clear_records();
    EXPECT_TRUE(comms->read_list(reads, true));
    EXPECT_EQ(blocks(), (std::vector<std::vector<std::uint32_t>>{
                            {8, 1, 0x200}, {8, 1, 0x210}, {8, 1, 0x220}}));
    EXPECT_EQ(back[1], 2u);
}

TEST_F(engine_test, a_tail_of_less_than_a_word_goes_through_its_word) {
    open(1);
    // The lowest byte of a word has the lowest address, so 0x44332211 reads back as 0x11, 0x22,
    // 0x33, 0x44.
    engine->memory[0x100] = 0x44332211;
    engine->memory[0x104] = 0x88776655;
    // A read of 6 bytes: the two tail bytes come from the second word, nothing is written past.
    std::uint8_t bytes[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    memory::request read = request_of(0x100, 6, bytes);
    // Six bytes are one whole word and two bytes of the next. The 0xEE filler in the last two
    // places must survive, which shows that the second word is not copied whole.
    EXPECT_TRUE(comms->read(read, false));
    const std::uint8_t expected[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xEE, 0xEE};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 8),
              std::vector<std::uint8_t>(expected, expected + 8));

    // A write of 7 bytes keeps the last byte of the second word.
    const std::uint8_t data[7] = {0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2, 0xB3};
    // The cast is needed for the shared request type; a write just reads from the buffer.
    memory::request write = request_of(0x100, 7, const_cast<std::uint8_t*>(data));
    // The records are not cleared in between, so the list below starts with the two commands of
    // the earlier read, at 0x100 and 0x104. The write adds three: the whole word, then a read and
    // a write of the word at 0x104.
    EXPECT_TRUE(comms->write(write, false, false));
    EXPECT_EQ(engine->memory[0x100], 0xA4A3A2A1u);
    // The top byte 0x88 of the old 0x88776655 is kept; the three bytes below it are the new B3,
    // B2, B1.
    EXPECT_EQ(engine->memory[0x104], 0x88B3B2B1u);
    // Whole words, then the read and the write of the word that holds the tail.
    EXPECT_EQ(blocks(),
              (std::vector<std::vector<std::uint32_t>>{
                  {10, 1, 0x100}, {10, 1, 0x104}, {9, 1, 0x100}, {10, 1, 0x104}, {9, 1, 0x104}}));
}

// The size is the 32-bit difference of the ends, which wraps: from 0xFFFFFFF0 to 0 it is 16, up to
// the top of the address space. Equal ends give 0 bytes, not the whole space.
TEST(korva_request_bytes, counts_from_start_to_end_and_to_the_top_for_an_end_of_0) {
    struct row {
        std::uint64_t start;
        std::uint64_t end;
        std::uint32_t bytes;
    };
    const row rows[] = {
        {0x100, 0x108, 8},
        {0xFFFFFFF0u, 0, 16},
        {0x100000010ull, 0x100000020ull, 16}, // the upper half of a 32-bit range does not count
        {0x40, 0x40, 0},
    };
    for (const row& r : rows) {
        memory::request req;
        req.range.start = r.start;
        req.range.end = r.end;
        req.range.kind = TargetAddress::kind_32;
        EXPECT_EQ(korva_request_bytes(req), r.bytes) << std::hex << r.start;
    }
    // A 64-bit range from 0 to 0 with its flag set is refused with code 3 instead of being counted
    // as 0 bytes.
    memory::request whole_64;
    whole_64.range.start = 0;
    whole_64.range.end = 0;
    whole_64.range.kind = TargetAddress::kind_64;
    whole_64.range.flag = 1;
    EXPECT_EQ(failure_of([&] { korva_request_bytes(whole_64); }).code, 3);
}

// The Korva port on the chain model, through the software TAPs' emulation of the polled
// transfers (the stack that the socket and FTDI TAPs use).
class model_test : public ::testing::Test {
protected:
    // The comms object is made for core 1, so at least two cores are needed; the table and the
    // port must be given the same count.
    explicit model_test(std::uint32_t cores = 2) {
        xq_testing::korva_port_config config;
        config.cores = cores;
        port = std::make_shared<korva_port_model>(config);
        chain = std::make_shared<xq_testing::chain_model>(
            std::vector<std::shared_ptr<xq_testing::device>>{port});
        raw = std::make_shared<xq_testing::model_tap>(chain);
        // The adaptor wraps the raw TAP, and the comms object sees only the adaptor; the tests use
        // that pointer to look at the poll mask and the resets.
        jtag = std::make_shared<zel_slow_tap_adaptor>(raw);
        table = korva_table(fast_select, cores);
        comms = std::make_unique<target_comms_korva>(0, 1, nullptr, jtag, &table);
    }

    std::shared_ptr<korva_port_model> port;
    std::shared_ptr<xq_testing::chain_model> chain;
    std::shared_ptr<xq_testing::model_tap> raw;
    std::shared_ptr<zel_slow_tap_adaptor> jtag;
    tdd::chain_table table;
    std::unique_ptr<target_comms_korva> comms;
};

TEST_F(model_test, slow_memory_reaches_the_port_and_polls_with_the_bits_set) {
    EXPECT_EQ(comms->simple_action_value(0, comms_action::zelslow_poll_bits, 7), 0u);
    // The value set through the comms action has to arrive in the adaptor, which does the polling.
    EXPECT_EQ(jtag->poll_mask(), 7u);
    const std::uint32_t words[3] = {0xCAFEF00D, 0x12345678, 0x0BADBEEF};
    memory::request w =
        request_of(0x8000, 12, reinterpret_cast<std::uint8_t*>(const_cast<std::uint32_t*>(words)));
    EXPECT_TRUE(comms->write(w, true, false));
    EXPECT_EQ(port->word(0x8000), 0xCAFEF00Du);
    // The third word lands at 0x8000 + 2 * 4, so the address moves on by a word at a time.
    EXPECT_EQ(port->word(0x8008), 0x0BADBEEFu);

    // This word lies just past the three written, so the 16-byte read below has to fetch something
    // that came from the port and not from the earlier write.
    port->set_word(0x800C, 0x55AA55AA);
    std::uint32_t back[4] = {};
    memory::request r = request_of(0x8000, 16, reinterpret_cast<std::uint8_t*>(back));
    EXPECT_TRUE(comms->read(r, false));
    EXPECT_EQ(back[0], 0xCAFEF00Du);
    EXPECT_EQ(back[1], 0x12345678u);
    EXPECT_EQ(back[3], 0x55AA55AAu);
}

TEST_F(model_test, soft_reset_holds_and_releases_the_core_through_its_register) {
    EXPECT_EQ(comms->assert_reset(comms_reset::soft, true), 0);
    EXPECT_EQ(port->soft_resets(), 1u);
    // Asserting the reset clears bit 0x0100 of the register; a set bit here would mean the core
    // was not held.
    EXPECT_EQ(port->soft_reset_value() & 0x0100u, 0u);
    EXPECT_EQ(chain->device_at(0)->instruction(), reset_select);
    // The bits the register held before stay.
    EXPECT_EQ(comms->assert_reset(comms_reset::soft, true), 0);
    // A repeated assert is written to the port again, not skipped because the reset is already
    // held.
    EXPECT_EQ(port->soft_resets(), 2u);
}

TEST_F(model_test, tap_reset_forces_availability_only_when_asserted) {
    std::vector<int> resets;
    // The observer sits on the adaptor, so it sees the reset as the comms object passed it down.
    jtag->add_reset_observer([&resets](int mode) { resets.push_back(mode); });
    comms->assert_reset(comms_reset::tap_both, false);
    EXPECT_EQ(resets, std::vector<int>{reset_mode::both});
    // Releasing still resets the TAP, but the availability register must stay untouched.
    EXPECT_EQ(port->availability_writes(), 0u);
    comms->assert_reset(comms_reset::tap_both, true);
    EXPECT_EQ(port->availability_writes(), 1u);
    // Two cores, four bits each.
    EXPECT_EQ(port->availability(), 0x11u);
    // Turning the force off clears the bits of both cores, 0x01 for core 0 and 0x10 for core 1,
    // although the object belongs to core 1.
    EXPECT_TRUE(comms->simple_action_enable(0, comms_action::force_availability, false));
    EXPECT_EQ(port->availability(), 0u);
}

TEST_F(model_test, the_system_reset_drives_the_probe_line) {
    // The release comes first, so the assert that follows has to change the line from false to
    // true.
    comms->assert_reset(comms_reset::system, false);
    EXPECT_FALSE(chain->line(chain_line::hard_reset));
    comms->assert_reset(comms_reset::system, true);
    EXPECT_TRUE(chain->line(chain_line::hard_reset));
}

TEST_F(model_test, actions_answer_from_the_chain) {
    // Power is read from the chain's line at each call, so the same object gives both answers.
    chain->set_line(chain_line::target_power, false);
    EXPECT_FALSE(comms->simple_action(0, comms_action::is_powered));
    chain->set_line(chain_line::target_power, true);
    EXPECT_TRUE(comms->simple_action(0, comms_action::is_powered));

    // Enabling loads the select and answers true; the same action with false answers false.
    EXPECT_TRUE(comms->simple_action_enable(0, comms_action::is_korva_slow, true));
    EXPECT_EQ(chain->device_at(0)->instruction(), slow_select);
    EXPECT_FALSE(comms->simple_action_enable(0, comms_action::is_korva_slow, false));
    // One TAP and a fast select: fast access is selected.
    EXPECT_TRUE(comms->simple_action_enable(0, comms_action::is_korva_fast, true));
    EXPECT_EQ(chain->device_at(0)->instruction(), fast_select);
    EXPECT_FALSE(comms->simple_action_enable(0, comms_action::is_korva_fast, false));

    // The two cores get different values, so 0xA below proves that the status belongs to the
    // object's own core 1 and not to core 0.
    port->set_core_status(1, 0xA);
    port->set_core_status(0, 0x3);
    EXPECT_EQ(comms->get_status(), 0xAu);
    EXPECT_EQ(comms->default_abi(), 3u);
    EXPECT_EQ(comms->device(), 0u);
}

// Both 0 and not_given mean that the table names no status register. Besides the usual 5, the
// value 1 is accepted too, so the check is not tied to one select.
TEST_F(model_test, the_newer_interface_needs_a_real_select_value) {
    const std::pair<std::uint32_t, bool> rows[] = {
        {0, false}, {tdd::not_given, false}, {5, true}, {1, true}};
    for (const auto& [value, expected] : rows) {
        // Changed under the live object, which therefore must not keep the answer from its
        // construction.
        table.rows[0].j_zel_status = value;
        EXPECT_EQ(comms->simple_action(0, comms_action::has_zeljtag_v12_min), expected) << value;
    }
}

TEST_F(model_test, unsupported_operations_fail_with_code_1_and_their_text) {
    // One entry and one value are enough: the calls are refused, so the list serves only to make
    // them compile and run.
    std::vector<comms::register_entry> entries{{1, 4}};
    std::vector<std::uint32_t> values{0};
    comms::register_list list(entries, values);
    std::uint32_t word = 0;
    const integer_variant v(std::uint32_t{0});
    struct row {
        std::function<void()> call;
        const char* text;
    };
    const row rows[] = {
        {[&] { comms->read_mod_wr_reg(0, 1, v, v); }, "read_mod_wr_reg is not supported in korva"},
        {[&] { comms->read_mod_wr_tc_reg(0, 0, 1, v, v); },
         "read_mod_wr_tc_reg is not supported in korva"},
        {[&] { comms->read_var_len_reg(0, 1, 32, &word, 1); },
         "read_var_len_reg is not supported in korva"},
        {[&] { comms->read_register_list(0, list); },
         "read_register_list is not supported in korva"},
        {[&] { comms->read_register(0, 1); }, "read_register is not supported in korva"},
        {[&] { comms->read_tc_register_list(0, 0, list, 1); },
         "read_tc_register_list is not supported in korva"},
        {[&] { comms->write_register(0, 1, v); }, "write_register is not supported in korva"},
        {[&] { comms->write_register_list(0, list); },
         "write_register_list is not supported in korva"},
        {[&] { comms->write_tc_register_list(0, 0, list); },
         "write_tc_register_list is not supported in korva"},
        {[&] { comms->assert_reset(comms_reset::tap_trst, true); }, "Should never come here..."},
        {[&] { comms->simple_action(0, comms_action::halt); }, "Should never come here..."},
        {[&] { comms->simple_action_enable(0, comms_action::assert_dint, true); },
         "Should never come here..."},
        {[&] { comms->simple_action_value(0, comms_action::set_global_throttle, 1); },
         "Should never come here..."},
    };
    // Register operations name themselves in the text, while resets and actions that Korva does
    // not know share one general text. Category and code are the same for both groups, so only the
    // text tells them apart.
    for (const row& r : rows) {
        const failure f = failure_of(r.call);
        EXPECT_EQ(f.category, 2) << r.text;
        EXPECT_EQ(f.code, 1) << r.text;
        EXPECT_EQ(f.text, r.text);
    }
}

TEST(target_comms_korva_construction, a_table_without_the_core_is_refused) {
    auto chain = std::make_shared<xq_testing::chain_model>(
        std::vector<std::shared_ptr<xq_testing::device>>{std::make_shared<korva_port_model>()});
    auto jtag = std::make_shared<xq_testing::model_tap>(chain);
    // The default table has a single core, so core 1 is missing while core 0 is present.
    tdd::chain_table table = korva_table();
    const failure missing_core =
        failure_of([&] { target_comms_korva(0, 1, nullptr, jtag, &table); });
    EXPECT_EQ(missing_core.code, 3);
    EXPECT_EQ(missing_core.text, "No Korva core 1 in SoC 0 of the chain table");
    // Core 0 exists in the table, so in these two lines the null table and the null TAP are the
    // sole reasons for the refusal. Both use code 3, like the missing core.
    EXPECT_EQ(failure_of([&] { target_comms_korva(0, 0, nullptr, jtag, nullptr); }).code, 3);
    EXPECT_EQ(failure_of([&] { target_comms_korva(0, 0, nullptr, nullptr, &table); }).code, 3);
}

} // namespace
