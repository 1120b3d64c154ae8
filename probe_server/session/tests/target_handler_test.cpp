/*
 * Drives a target_handler through whole host commands and checks the results on three sides: the
 * model JTAG chain below it, the recorded calls to its SoC doubles, and the log text it leaves.
 * Every test starts from a fixture whose handler is in uncommitted mode; a scan or TAP reset, a
 * table load or an autodetect then moves it into one of the other modes, and that mode decides
 * which commands are accepted. The SoC doubles append to a shared log in factory, so tests clear
 * it after the set-up calls and before the step they measure. Log output is process-wide state,
 * which the fixture resets on both sides of a test.
 */
#include "probe_server/session/target_handler.h"

#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/tests/support/scratch_directory.h"
#include "probe_server/server_exception.h"
#include "probe_server/session/tests/support/diagnostic_logs.h"
#include "probe_server/session/tests/support/recording_soc.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/model_tap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using test_support::recording_soc;
using test_support::soc_call;

// A model TAP whose temperature, reconnection and adapter kind the test controls.
class test_tap : public xq_testing::model_tap {
public:
    using model_tap::model_tap;

    // Throws while temperature_fails is set, so a test can turn a readable sensor into a failing
    // one without building a new handler.
    double temperature() override {
        if (temperature_fails) {
            exceptions::raise_probe_error(5, "temperature sensor gone");
        }
        return fpga_temperature;
    }
    // Replaces the base class behaviour with a counter: a test sees how often the handler asked
    // for a reconnection, while nothing happens on the model chain.
    void reconnect() override { ++reconnects; }
    void set_timeout_factor(unsigned factor) override { timeout = factor; }
    unsigned timeout_factor() const override { return timeout; }
    int adapter_kind() const override { return adapter; }

    double fpga_temperature = 40.0;
    bool temperature_fails = false;
    int reconnects = 0;
    // Read through adapter_kind(). A test that wants another kind sets it before the command that
    // leaves uncommitted mode.
    int adapter = 0;
    // Differs from the 17 the fixture sets and from the 9 written by the construction test, so
    // neither expected value can appear by default.
    unsigned timeout = 50;
};

// Builds two devices with different IR lengths, 4 and 5, so a list in the wrong order or with a
// repeated entry shows. Both idcodes end in a 1 bit, as IEEE 1149.1 requires of an IDCODE
// register.
std::shared_ptr<xq_testing::chain_model> two_device_chain() {
    xq_testing::device_config first;
    first.ir_length = 4;
    first.idcode = 0x1000A001u;
    xq_testing::device_config second;
    second.ir_length = 5;
    second.idcode = 0x2000B001u;
    return xq_testing::chain_model::from_configs({first, second});
}

// Shortens target ids in the tests. Left-out arguments give thread 0 and sub -1, and team
// comparisons depend on the same defaults being used on both sides.
target_id t(std::uint32_t soc, std::uint32_t core, std::uint16_t thread = 0,
            std::int16_t sub = -1) {
    return target_id{soc, core, thread, sub};
}

// A binary table of that many SoC rows without core descriptors.
std::vector<std::uint8_t> table_bytes(std::size_t rows, std::uint32_t taps_per_soc = 1,
                                      std::uint32_t tap_type = tdd::tap_types::legacy) {
    tdd::chain_table table;
    table.header.soc_count = static_cast<std::uint32_t>(rows);
    // Follows from the two arguments, so the TAP count can pass a limit while the row count stays
    // small: 2 rows of 128 TAPs give 256.
    table.header.taps_on_chain = static_cast<std::uint32_t>(rows * taps_per_soc);
    for (std::size_t i = 0; i < rows; ++i) {
        tdd::soc row;
        // Cycles through 4, 5 and 6, so neighbouring rows differ. Three rows give exactly 4, 5, 6,
        // which the load test expects to find on the TAP.
        row.ir_length = 4 + static_cast<std::uint32_t>(i % 3);
        row.jtag_id = 0x1000u + static_cast<std::uint32_t>(i);
        row.tap_type = tap_type;
        row.pos_in_chain = static_cast<std::uint32_t>(i + 2);
        row.taps_per_soc = taps_per_soc;
        row.core_count = 0;
        table.rows.push_back(row);
    }
    // Held as 32-bit words so that the buffer is aligned for the table writer. Its size is 16
    // words plus soc_words for every row; a row layout with core descriptors would need more room.
    std::vector<std::uint32_t> words(16 + rows * tdd::soc_words);
    const std::size_t size =
        tdd::write_table(table, reinterpret_cast<std::uint8_t*>(words.data()), words.size() * 4);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(words.data());
    // Copies just the length write_table reported, not the whole buffer, so the spare words never
    // become part of the request.
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

// Passes on the vector's pointer and length, so the vector has to live until the call is over. A
// temporary, as in load(), qualifies because it lasts to the end of the full expression.
request_bytes view(const std::vector<std::uint8_t>& bytes) {
    return {bytes.data(), bytes.size()};
}

using session_test::occurrences;
using session_test::verbose_log;

// The start of a log line: where, level tag and source.
std::string line_head(const std::string& location, const char* tag, const std::string& source) {
    // Pads the source name to a fixed column of 25 characters: "target_handler" has 14, so 11
    // spaces follow. resize() would also cut a longer name. Locations and tags are passed already
    // padded to four characters, as in "s1  " or "dbg ".
    std::string padded = source;
    padded.resize(25, ' ');
    return ":" + location + ":" + tag + ": " + padded + " : ";
}

// The error an action raises, as (code, text); (0, "no error") when it returns.
std::pair<int, std::string> failure_of(const std::function<void()>& action) {
    // Catches base_exception by reference, so a derived exception keeps its own code and text.
    // Exceptions of other types pass through and fail the test instead of being turned into a
    // pair.
    try {
        action();
    } catch (const exceptions::base_exception& e) {
        return {e.code(), e.what()};
    }
    return {0, "no error"};
}

// Owns everything the handler is built from, so each test gets a fresh chain, settings object,
// call log and scratch directory. Tests that need other locations or another probe identity
// replace handler in a derived fixture.
class target_handler_test : public ::testing::Test {
protected:
    target_handler_test() {
        server_log_detail::reset_for_tests();
        // Debug level is needed because many expectations look for "dbg " lines.
        set_log_level(server_log_level::debug);
        // Redirects the trace and ini paths into the scratch directory before the handler receives
        // places, so file tests work on paths that belong to the test.
        places.trace_home = scratch.path() + "trace/";
        places.trace_attribute = scratch.path() + "trace_attribute";
        places.qb34_ini = scratch.path() + "QB34.ini";
        // Has to come before the handler is constructed: the constructor takes the timeout factor
        // and the scan logging flag over from the TAP into the settings.
        jtag->set_timeout_factor(17);
        jtag->set_scan_logging(true);
        handler = std::make_unique<target_handler>(identity, jtag, events, settings, places);
    }

    ~target_handler_test() override {
        // Destroys the handler first, so that anything it might log on the way out is wiped by the
        // reset below. A test may already have released it; resetting an empty unique_ptr does
        // nothing.
        handler.reset();
        server_log_detail::reset_for_tests();
    }

    // Replaces whatever table was loaded before. The SoC calls made while loading stay in the log,
    // so tests that count calls clear it afterwards.
    void load(std::size_t rows) { handler->load_table(view(table_bytes(rows))); }

    // The calls of that name, in order.
    std::vector<soc_call> calls_named(const std::string& name) const {
        // Returns copies, so a result stays valid after the shared log is cleared for the next
        // step.
        std::vector<soc_call> out;
        for (const auto& c : *factory.log) {
            if (c.name == name) {
                out.push_back(c);
            }
        }
        return out;
    }

    test_support::scratch_directory scratch;
    probe_locations places = probe_locations::defaults();
    // Uses the default locations, not the scratch ones in places. The QB34 fixture builds its own
    // identity where the scratch paths matter.
    probe_identity identity{"XQ virtual probe", probe_locations::defaults()};
    settings_manager settings;
    timer_event_list events;
    std::shared_ptr<xq_testing::chain_model> chain = two_device_chain();
    std::shared_ptr<test_tap> jtag = std::make_shared<test_tap>(chain);
    test_support::recording_soc_factory factory;
    // Declared last, so the objects its constructor uses exist before it and, should the handler
    // still be alive then, are destroyed after it.
    std::unique_ptr<target_handler> handler;
};

TEST_F(target_handler_test, construction_takes_over_the_tap_settings_and_observes_settings) {
    const probe_settings& values = settings.probe_values().probe;
    // The 17 comes from the fixture's TAP set-up and not from a settings default, which shows the
    // direction of the transfer.
    EXPECT_EQ(values.timeout_scale, 17u);
    EXPECT_TRUE(values.jtag_logging);
    EXPECT_EQ(values.log_level, static_cast<std::uint32_t>(server_log_level::debug));
    EXPECT_EQ(values.jtag_clock, identity.load_jtag_clock());
    EXPECT_EQ(jtag->jtag_clock(), identity.load_jtag_clock());
    // The cast converts to the base class pointer first, because the address of a base subobject
    // need not equal that of the whole object.
    EXPECT_EQ(settings.observer(), static_cast<settings_observer*>(handler.get()));
    EXPECT_EQ(handler->get_mode(), operating_mode::uncommitted);

    const std::string log = verbose_log();
    EXPECT_NE(log.find(line_head("    ", "info", "target_handler") +
                       "Probe initialised, waiting for first host command to set operating "
                       "mode.\n"),
              std::string::npos);
    EXPECT_NE(
        log.find("JTAG clock frequency = " + std::to_string(identity.load_jtag_clock()) + "Hz\n"),
        std::string::npos);

    // A setting change reaches the TAP through the handler.
    handler->write_setting(t(0, 0), 0, "timeout scale", 9);
    // Checks the far end of the path: the value is written to the settings, the settings notify
    // their observer, and the handler passes it to the TAP.
    EXPECT_EQ(jtag->timeout_factor(), 9u);
    EXPECT_EQ(handler->read_setting(t(0, 0), 0, "timeout scale"), 9u);

    // The settings object outlives the handler, so the handler must withdraw as observer on
    // destruction or a later setting change would call into a dead object.
    handler.reset();
    EXPECT_EQ(settings.observer(), nullptr);
}

TEST_F(target_handler_test, core_operations_before_a_target_is_known_are_refused) {
    // Covers single-target commands, target lists and team commands alike, since they all have to
    // give the same code 9 and the same text before a target is known.
    const std::vector<std::pair<const char*, std::function<void()>>> actions = {
        {"inquiry",
         [&] {
             inquiry_result r;
             handler->inquiry(t(0, 0), r);
         }},
        {"suspend", [&] { handler->suspend({t(0, 0)}); }},
        {"resume", [&] { handler->resume({t(0, 0)}, 0); }},
        {"create_team",
         [&] {
             handler->create_team({t(0, 0), t(0, 1)});
         }},
        {"delete_team", [&] { handler->delete_team(-1); }},
        {"read_memory", [&] { handler->read_memory(t(0, 0), 0, 0, 0, 0, 4, 1, 0, {}); }},
        {"reset", [&] { handler->reset(t(0, 0), reset_type::soft); }},
    };
    for (const auto& [what, action] : actions) {
        EXPECT_EQ(failure_of(action), std::make_pair(9, std::string("Command not allowed yet")))
            << what;
    }
    // The two queries below answer without an error even in uncommitted mode: zero state bits and
    // an empty team list.
    EXPECT_EQ(handler->channel_state(t(0, 0)), 0);
    EXPECT_TRUE(handler->list_teams().empty());
    // Probe has its own refusal text that names the remedy, unlike the general one above, though
    // the code is 9 as well.
    EXPECT_EQ(failure_of([&] { handler->probe({}); }),
              std::make_pair(9, std::string("Cannot read target data in uncommited mode, please "
                                            "autodetect() first.")));
    // Proves that the refusals happened in the handler itself, before any SoC was involved.
    EXPECT_TRUE(factory.log->empty());
}

TEST_F(target_handler_test, a_first_scan_enters_scan_only_mode_on_a_one_tap_chain) {
    // Four bytes hold exactly the 32 bits scanned below, for the input and for the output.
    std::vector<std::uint8_t> ir_in(4, 0xFF);
    std::vector<std::uint8_t> ir_out(4, 0);
    handler->jtag_scan(32, view(ir_in), {ir_out.data(), ir_out.size()}, 0, {}, {});
    EXPECT_EQ(handler->get_mode(), operating_mode::scan_only);
    // The two-device chain is now treated as a single TAP with an instruction register of 32 bits.
    // That length does not come from the scan's bit count: a plain TAP reset, which passes no
    // count, leaves the same list.
    EXPECT_EQ(jtag->ir_lengths(), std::vector<std::uint8_t>{32});
    EXPECT_EQ(chain->statistics().ir_scans, 1u);

    // Three commands that need a known target are refused in turn, each with its own text, and the
    // mode stays as it was.
    EXPECT_EQ(failure_of([&] { handler->probe({}); }),
              std::make_pair(9, std::string("Cannot read target data in scan-only mode")));
    EXPECT_EQ(failure_of([&] { load(1); }),
              std::make_pair(9, std::string("Cannot load table in this mode")));
    EXPECT_EQ(failure_of([&] { handler->autodetect({}); }),
              std::make_pair(9, std::string("Reset the XQ before issuing autodetect")));
    EXPECT_EQ(handler->get_mode(), operating_mode::scan_only);

    // A probe reset is the way back from scan-only mode; after it a table load or an autodetect is
    // possible again.
    handler->reset(t(0, 0), reset_type::probe);
    EXPECT_EQ(handler->get_mode(), operating_mode::uncommitted);
}

TEST_F(target_handler_test, scan_data_shorter_than_its_bit_count_is_refused) {
    std::vector<std::uint8_t> three(3, 0);
    std::vector<std::uint8_t> four(4, 0);
    // 32 bits need 4 bytes and the input has 3, so the IR half of the scan is short.
    const auto short_in = [&] { handler->jtag_scan(32, view(three), {}, 0, {}, {}); };
    // 25 bits need 4 bytes, because the last bit opens a fourth one. The input has all 4 and the
    // reply area only 3, which shows that the output side is measured separately.
    const auto short_out = [&] {
        handler->jtag_scan(0, {}, {}, 25, view(four), {three.data(), three.size()});
    };
    for (const auto& action : {std::function<void()>(short_in), std::function<void()>(short_out)}) {
        const auto failure = failure_of(action);
        EXPECT_EQ(failure.first, 3);
    }
    // The lengths are checked before the mode changes and before anything is shifted: a refused
    // scan leaves the handler uncommitted and both scan counters at zero.
    EXPECT_EQ(handler->get_mode(), operating_mode::uncommitted);
    EXPECT_EQ(chain->statistics().ir_scans + chain->statistics().dr_scans, 0u);
}

TEST_F(target_handler_test, tap_reset_types_choose_the_tap_reset_mode) {
    std::vector<int> modes;
    // Records the mode number of every reset the TAP performs, in order, so the mapping from
    // reset_type can be compared as one list.
    jtag->add_reset_observer([&modes](int mode) { modes.push_back(mode); });
    for (const auto type :
         {reset_type::tap_both, reset_type::tap_async, reset_type::tap_sync, reset_type::probe}) {
        handler->tap_reset(type);
    }
    // Read against the loop above: both gives 2, async 0, sync 1, and probe behaves like both.
    // Here probe is passed to tap_reset(); passed to reset() it would return the handler to
    // uncommitted mode instead.
    EXPECT_EQ(modes, (std::vector<int>{2, 0, 1, 2}));
    // Modes 0 and 2 pulse nTRST on the chain, mode 1 does not.
    EXPECT_EQ(chain->falling_edges(xq_testing::chain_line::trst), 3u);
    EXPECT_EQ(handler->get_mode(), operating_mode::scan_only);
    EXPECT_NE(verbose_log().find(line_head("    ", "dbg ", "tap_reset") + "tap_async\n"),
              std::string::npos);
}

TEST_F(target_handler_test, a_side_band_adapter_is_flushed_before_scan_only_mode) {
    // Set before the first command, since that command is the one that takes the handler out of
    // uncommitted mode.
    jtag->adapter = 5;
    handler->tap_reset(reset_type::tap_both);
    EXPECT_EQ(handler->get_mode(), operating_mode::scan_only);
    // The end state must match that of the default adapter: one TAP with an IR length of 32.
    EXPECT_EQ(jtag->ir_lengths(), std::vector<std::uint8_t>{32});
}

TEST_F(target_handler_test, load_table_builds_one_soc_per_row) {
    const std::vector<std::uint8_t> bytes = table_bytes(3);
    handler->load_table(view(bytes));
    EXPECT_EQ(handler->get_mode(), operating_mode::table);
    // Asserted rather than expected, because the loop indexes creations up to 2.
    ASSERT_EQ(factory.made.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(factory.creations[i].soc_number, i);
        // Compares addresses, not contents. The SoCs work on the handler's own table and SoC list,
        // so both must stay in place for as long as the SoCs exist.
        EXPECT_EQ(factory.creations[i].table, &handler->chain_table());
        EXPECT_EQ(factory.creations[i].socs, &handler->soc_handlers());
        EXPECT_EQ(factory.creations[i].settings, &settings);
        EXPECT_EQ(factory.creations[i].jtag, jtag);
        EXPECT_EQ(factory.creations[i].events, &events);
    }
    const auto loads = calls_named("load_table");
    ASSERT_EQ(loads.size(), 3u);
    EXPECT_EQ(loads[2].soc, 2u);
    // The lengths come from the table rows and not from the chain, which has just two devices.
    EXPECT_EQ(jtag->ir_lengths(), (std::vector<std::uint8_t>{4, 5, 6}));

    std::uint32_t count = 0;
    handler->read_system_config(count);
    EXPECT_EQ(count, 3u);

    // The table in force reads back as it was sent, at any alignment of the reply area.
    std::vector<std::uint8_t> reply(bytes.size() + 1, 0);
    // Writing starts one byte into the reply vector, so the destination is not word-aligned. The
    // comparison below skips that first byte for the same reason.
    const std::uint32_t written = handler->probe({reply.data() + 1, bytes.size()});
    EXPECT_EQ(written, bytes.size());
    EXPECT_EQ(std::vector<std::uint8_t>(reply.begin() + 1, reply.end()), bytes);

    const std::string log = verbose_log();
    EXPECT_NE(log.find("  first command is Load Table, attempting to load table\n"),
              std::string::npos);
    EXPECT_NE(log.find("  All Tables Loaded, Entering Table Driven Mode\n"), std::string::npos);
}

TEST_F(target_handler_test, a_second_table_rebuilds_the_socs_and_drops_the_teams) {
    load(2);
    handler->create_team({t(0, 0), t(1, 0)});
    load(1);
    // factory.made keeps every SoC ever created: two from the first table and one from the second.
    // The handler itself holds just the last, made[2].
    EXPECT_EQ(factory.made.size(), 3u);
    EXPECT_EQ(handler->soc_handlers().size(), 1u);
    EXPECT_EQ(handler->soc_handlers()[0], factory.made[2]);
    EXPECT_TRUE(handler->list_teams().empty());
    EXPECT_EQ(handler->get_mode(), operating_mode::table);
}

TEST_F(target_handler_test, a_failing_table_returns_to_uncommitted_mode) {
    // Runs on new SoCs before they receive load_table, so it must be set before the load. Index 1
    // of three rows fails, which leaves one SoC already loaded and one still to come.
    factory.prepare = [](recording_soc& s) {
        if (s.soc_index() == 1) {
            s.on_call = [](const soc_call& c) {
                if (c.name == "load_table") {
                    exceptions::raise_category_error(exceptions::code::bad_parameter,
                                                     "row 1 is broken");
                }
            };
        }
    };
    // The original code and text reach the caller, even though the handler also cleans up and logs
    // the failure.
    EXPECT_EQ(failure_of([&] { load(3); }), std::make_pair(1, std::string("row 1 is broken")));
    EXPECT_EQ(handler->get_mode(), operating_mode::uncommitted);
    // The SoC that loaded before the failure is dropped too, so a half-built chain is never left
    // behind.
    EXPECT_TRUE(handler->soc_handlers().empty());
    const std::string log = verbose_log();
    EXPECT_NE(log.find(line_head("    ", "exc ", "load_table") + "row 1 is broken\n"),
              std::string::npos);
    EXPECT_NE(log.find(line_head("    ", "err ", "load_table") +
                       "  Load Table Failed!, Reverting to uncommitted mode\n"),
              std::string::npos);
}

TEST_F(target_handler_test, tables_the_counts_cannot_carry_are_refused) {
    struct case_row {
        const char* what;
        std::size_t rows;
        std::uint32_t taps_per_soc;
    };
    // The first case exceeds 255 by rows. The second has just 2 rows but 2 x 128 = 256 TAPs, so
    // the TAP total needs a check of its own.
    for (const auto& c : {case_row{"300 SoCs", 300, 1}, case_row{"256 TAPs", 2, 128}}) {
        const auto failure =
            failure_of([&] { handler->load_table(view(table_bytes(c.rows, c.taps_per_soc))); });
        EXPECT_EQ(failure.first, 1) << c.what << ": " << failure.second;
        EXPECT_EQ(handler->get_mode(), operating_mode::uncommitted) << c.what;
        EXPECT_TRUE(handler->soc_handlers().empty()) << c.what;
        // Nothing was created, so the counts are checked before the first SoC is built.
        EXPECT_TRUE(factory.made.empty()) << c.what;
    }
    // 255 of each still load.
    handler->load_table(view(table_bytes(255)));
    std::uint32_t count = 0;
    handler->read_system_config(count);
    EXPECT_EQ(count, 255u);
}

TEST_F(target_handler_test, operations_reach_the_addressed_soc_with_core_and_thread) {
    load(3);
    factory.log->clear();
    std::vector<std::uint8_t> in(8, 0);
    std::vector<std::uint8_t> out(8, 0);
    // SoC, core, thread and sub are all different, so a swapped field shows in the recorded call.
    // SoC 1 is the middle one of three, which rules out a handler that picks the first or the
    // last.
    const target_id id = t(1, 2, 3, 4);
    const request_bytes data = view(in);
    const reply_area area{out.data(), out.size()};
    // Distinct values, so that the tlb_access row can show each argument arriving in its own
    // place, after the index 9 and the two flags recorded as 1 and 0.
    std::uint64_t lo0 = 10, lo1 = 11, hi = 12, mask = 13;
    std::uint32_t guestctl1 = 14, further = 15, list_id = 0, event_id = 0;
    std::uint16_t byte_count = 0;
    inquiry_result inquiry;
    trace_poll_result poll;
    imtr_count_result imtr;
    core_config_record config;

    // One row is one command: the name the SoC must record, the call to make, the numbers expected
    // in the record and the expected thread. A thread of 0 marks calls whose record carries no
    // thread, although the id names thread 3.
    struct case_row {
        const char* soc_name;
        std::function<void()> action;
        std::vector<std::uint64_t> values;
        std::uint32_t thread;
    };
    // Buffers show up in the expected values by their size, 8. In read_memory, for instance, 1 to
    // 6 and the 64-bit number are passed through and the final 8 is the reply area. A wide number
    // such as 0x1234567890 would also expose a cut to 32 bits.
    const std::vector<case_row> cases = {
        {"enable_core", [&] { handler->enable_core(id, true); }, {1}, 0},
        {"reset", [&] { handler->reset(id, reset_type::hard_halt); }, {3}, 3},
        {"inquiry", [&] { handler->inquiry(id, inquiry); }, {4}, 3},
        {"read_memory",
         [&] { handler->read_memory(id, 1, 2, 3, 4, 5, 6, 0x1234567890ull, area); },
         {1, 2, 3, 4, 5, 6, 0x1234567890ull, 8},
         3},
        {"write_memory",
         [&] { handler->write_memory(id, 1, 2, 3, 4, 5, 6, 7, data); },
         {1, 2, 3, 4, 5, 6, 7, 8},
         3},
        {"read_memory_list", [&] { handler->read_memory_list(id, data, area); }, {8, 8}, 3},
        {"write_memory_list", [&] { handler->write_memory_list(id, data); }, {8}, 3},
        {"read_mod_write",
         [&] {
             // The operation is recorded by its op field, the fifth value (2), between the four
             // leading arguments and the size 4.
             rmw_operation op;
             op.op = 2;
             handler->read_mod_write(id, 1, 2, 3, 4, op, 4, 0x100, 0xAA, 0xFF, area);
         },
         {1, 2, 3, 4, 2, 4, 0x100, 0xAA, 0xFF, 8},
         3},
        {"read_register_list",
         [&] {
             // The record ends in two sizes, one for the request and one for the reply half of the
             // pair.
             handler->read_register_list(id, 7, 8, {data, area});
         },
         {7, 8, 8, 8},
         3},
        {"write_register_list",
         [&] {
             handler->write_register_list(id, 7, 8, {data, data});
         },
         {7, 8, 8, 8},
         3},
        {"read_mod_write_registers",
         [&] {
             // A default rmw_operation is recorded as 0. Buffer sizes are not part of this record,
             // so the row says nothing about them.
             handler->read_mod_write_registers(id, 7, 8, rmw_operation{}, 5, 6, {data, area},
                                               {data, area});
         },
         {7, 8, 0, 5, 6},
         3},
        {"read_context", [&] { handler->read_context(id, 1, 2, 3, 4, area); }, {1, 2, 3, 4}, 3},
        {"write_context",
         [&] { handler->write_context(id, 1, 2, 3, 4, data); },
         {1, 2, 3, 4, 8},
         3},
        {"read_channel", [&] { handler->read_channel(id, 4, 100, area); }, {4, 100}, 3},
        {"write_channel", [&] { handler->write_channel(id, 4, 8, data); }, {4, 8}, 3},
        {"channel_space", [&] { handler->channel_space(id, 5); }, {5}, 3},
        {"channel_data_available", [&] { handler->channel_data_available(id, 5); }, {5}, 3},
        {"channel_state", [&] { handler->channel_state(id); }, {}, 3},
        {"read_core_config", [&] { handler->read_core_config(id, config); }, {}, 0},
        {"cache_op", [&] { handler->cache_op(id, 0x80, 32, 1, 2, 3); }, {0x80, 32, 1, 2, 3}, 3},
        {"read_cache",
         [&] {
             // The flags are recorded as 1 when just tag_only is set, which checks that the
             // structure is handed on and not rebuilt from defaults.
             cache_flags flags;
             flags.tag_only = 1;
             handler->read_cache(id, 1, 2, 3, 4, flags, area, byte_count);
         },
         {1, 2, 3, 4, 1},
         3},
        {"write_cache",
         [&] { handler->write_cache(id, 1, 2, 3, 4, 5, 6, 7, 1, data); },
         {1, 2, 3, 4, 5, 6, 7, 1, 8},
         3},
        {"get_tc_list", [&] { handler->get_tc_list(id, area); }, {}, 3},
        {"get_tc_status", [&] { handler->get_tc_status(id); }, {}, 3},
        {"tlb_access",
         [&] { handler->tlb_access(id, 9, true, false, lo0, lo1, hi, mask, guestctl1, further); },
         {9, 1, 0, 10, 11, 12, 13, 14, 15},
         3},
        {"bind_tc", [&] { handler->bind_tc(id, 2, 0x8000); }, {2, 0x8000}, 3},
        {"reset_event_history", [&] { handler->reset_event_history(id, 0x55); }, {0x55}, 3},
        {"poll_trace", [&] { handler->poll_trace(id, poll); }, {}, 0},
        {"imtr_count", [&] { handler->imtr_count(id, 77, imtr); }, {77}, 0},
        {"configure_trace",
         [&] { handler->configure_trace(id, 1, 2, 3, 4, 5, "ignored.raw"); },
         {1, 2, 3, 4, 5},
         0},
        {"dcl_setup_command_list",
         [&] { handler->dcl_setup_command_list(id, 2, data, data, list_id); },
         {2, 8, 8},
         3},
        {"dcl_remove_command_list", [&] { handler->dcl_remove_command_list(id, 2, 6); }, {2, 6}, 3},
        {"dcl_attach_command_list",
         [&] { handler->dcl_attach_command_list(id, 2, 6, 7); },
         {2, 6, 7},
         3},
        {"dcl_detach_command_list",
         [&] { handler->dcl_detach_command_list(id, 2, 6, 7); },
         {2, 6, 7},
         3},
        {"dcl_setup_timed_event",
         [&] { handler->dcl_setup_timed_event(id, 2, 100, 5, event_id); },
         {2, 100, 5},
         3},
        // Removing one event removes that event only.
        {"dcl_remove_event", [&] { handler->dcl_remove_event(id, 2, 9); }, {2, 9}, 3},
        {"dcl_flush_all", [&] { handler->dcl_flush_all(id, 2); }, {2}, 3},
        {"dcl_run_periodic", [&] { handler->dcl_run_periodic(id, 9); }, {9}, 3},
        {"flash_device_list", [&] { handler->flash_device_list(id, area); }, {8}, 3},
        {"flash_device_command",
         [&] { handler->flash_device_command(id, 3, 0x1000, 0x200); },
         {3, 0x1000, 0x200},
         3},
    };
    for (const auto& c : cases) {
        // Cleared for every row, so that the size check below counts the calls of one command
        // alone.
        factory.log->clear();
        c.action();
        // Exactly one call means that the other two SoCs were not touched and that the handler
        // added no call of its own. It must be an assertion, because front() on an empty log is
        // undefined.
        ASSERT_EQ(factory.log->size(), 1u) << c.soc_name;
        const soc_call& call = factory.log->front();
        EXPECT_EQ(call.name, c.soc_name);
        EXPECT_EQ(call.soc, 1u) << c.soc_name;
        EXPECT_EQ(call.core, 2u) << c.soc_name;
        EXPECT_EQ(call.thread, c.thread) << c.soc_name;
        EXPECT_EQ(call.values, c.values) << c.soc_name;
    }
    const std::string log = verbose_log();
    // The location column names SoC and core, taken from the target id: SoC 1, core 2.
    EXPECT_NE(log.find(line_head("s1c2", "dbg ", "read_memory") + "\n"), std::string::npos);
    EXPECT_NE(log.find(line_head("s1c2", "dbg ", "dcl_remove_event") + "\n"), std::string::npos);
}

TEST_F(target_handler_test, names_are_handed_on_and_soc_config_names_no_core) {
    load(2);
    factory.log->clear();
    std::vector<std::uint8_t> out(8, 0);
    handler->flash_device_configure(t(1, 0), "nor0", 0x1000, 0x2000, "width=16");
    handler->flash_device_settings(t(1, 0), "nor0", {out.data(), out.size()});
    handler->flash_device_remove(t(1, 0), "nor0");
    ASSERT_EQ(factory.log->size(), 3u);
    // Strings are recorded apart from numbers, in argument order: the device name first, the
    // option text second.
    EXPECT_EQ((*factory.log)[0].texts, (std::vector<std::string>{"nor0", "width=16"}));
    EXPECT_EQ((*factory.log)[0].values, (std::vector<std::uint64_t>{0x1000, 0x2000}));
    EXPECT_EQ((*factory.log)[1].texts, std::vector<std::string>{"nor0"});
    EXPECT_EQ((*factory.log)[2].texts, std::vector<std::string>{"nor0"});

    // The double derives its words from result, so 0x4711 comes back followed by 0x4712. Setting
    // it on made[1] shows that SoC 1 gave the answer.
    factory.made[1]->result = 0x4711;
    std::uint32_t words[2] = {0, 0};
    // Core 3 is passed on purpose. The command concerns the whole SoC, and the log line checked
    // below has blanks where the core would stand.
    handler->read_soc_config(t(1, 3), words);
    EXPECT_EQ(words[0], 0x4711u);
    EXPECT_EQ(words[1], 0x4712u);
    EXPECT_NE(verbose_log().find(line_head("s1  ", "dbg ", "read_soc_config") + "\n"),
              std::string::npos);
}

TEST_F(target_handler_test, soc_numbers_beyond_the_chain_are_refused) {
    load(2);
    factory.log->clear();
    // With two SoCs loaded, 2 is the first invalid number. 0xFFFFFFFF would turn into -1 in a
    // signed comparison and slip under an upper limit.
    for (const std::uint32_t soc_number : {2u, 255u, 0xFFFFFFFFu}) {
        EXPECT_EQ(failure_of([&] { handler->enable_core(t(soc_number, 0), true); }),
                  std::make_pair(3, std::string("Invalid SoC Number")));
    }
    EXPECT_TRUE(factory.log->empty());
    // As in uncommitted mode, channel_state answers 0 for a SoC it cannot find, where other
    // commands raise an error.
    EXPECT_EQ(handler->channel_state(t(2, 0)), 0);
}

TEST_F(target_handler_test, probe_reset_reconnects_and_forgets_the_target) {
    handler->reset(t(0, 0), reset_type::probe);
    // The reconnection takes place even with no target loaded, but the message about removing core
    // information is held back because there was none.
    EXPECT_EQ(jtag->reconnects, 1);
    EXPECT_EQ(verbose_log().find("XQ Reset Issued"), std::string::npos);

    load(2);
    handler->create_team({t(0, 0), t(0, 1)});
    // Moves the TAP off plain JTAG, so that the check further down can see the reset put the
    // protocol back.
    jtag->set_protocol(2);
    factory.log->clear();
    handler->reset(t(0, 0), reset_type::probe);
    EXPECT_EQ(jtag->reconnects, 2);
    EXPECT_EQ(handler->get_mode(), operating_mode::uncommitted);
    EXPECT_TRUE(handler->soc_handlers().empty());
    EXPECT_TRUE(handler->list_teams().empty());
    // Both SoCs are told to release their cores before the handler lets go of them.
    EXPECT_EQ(calls_named("release_cores").size(), 2u);
    EXPECT_EQ(jtag->protocol(), jtag_protocol::jtag);
    EXPECT_NE(verbose_log().find(line_head("    ", "info", "reset") +
                                 "XQ Reset Issued - removing all core information and reverting "
                                 "to uncommitted mode\n"),
              std::string::npos);
}

TEST_F(target_handler_test, inquiry_of_an_unpowered_device_behind_a_hub_reports_powered_off) {
    load(2);
    // Position 0 stands for a device that is not behind a hub, where the exception must pass
    // through. Position 3 is behind one, where it becomes a normal result.
    for (const std::uint32_t position : {0u, 3u}) {
        // The hub position is reported once the selection is open, so that the selection
        // itself has nothing to switch on the model chain.
        factory.made[1]->on_call = [&, position](const soc_call& c) {
            if (c.name == "inquiry") {
                factory.made[1]->position = position;
                throw exceptions::core_not_powered(exceptions::core_not_powered_text);
            }
        };
        // Undoes what the hook stored in an earlier pass, so that each inquiry starts with
        // position 0 and the new value appears during the call.
        factory.made[1]->position = 0;
        inquiry_result result;
        // Non-zero starting values make it visible which fields the handler writes. The first
        // three must be overwritten; flags_low keeps its 7.
        result.pc = 99;
        result.status = 99;
        result.status_data = 99;
        result.flags_low = 7;
        if (position == 0) {
            EXPECT_THROW(handler->inquiry(t(1, 0), result), exceptions::core_not_powered);
        } else {
            handler->inquiry(t(1, 0), result);
            EXPECT_EQ(result.pc, 0u);
            EXPECT_EQ(result.status, 18u);
            EXPECT_EQ(result.status_data, 0u);
            EXPECT_EQ(result.flags_low, 7u);
        }
    }
}

TEST_F(target_handler_test, raw_scans_pause_idle_monitoring_until_an_inquiry) {
    load(2);
    factory.log->clear();
    handler->do_idle();
    EXPECT_EQ(calls_named("do_idle").size(), 2u);
    EXPECT_EQ(calls_named("do_idle")[0].values, std::vector<std::uint64_t>{2});

    handler->tap_reset(reset_type::tap_sync);
    EXPECT_EQ(handler->get_mode(), operating_mode::table);
    // A raw reset in table mode keeps the mode, unlike in uncommitted mode, and just raises this
    // flag. While it is set, idle steps make no SoC calls.
    EXPECT_TRUE(handler->raw_jtag_active());
    factory.log->clear();
    handler->do_idle();
    EXPECT_TRUE(factory.log->empty());

    inquiry_result result;
    // An inquiry ends the pause. Its own calls are cleared from the log before the idle step is
    // counted.
    handler->inquiry(t(0, 0), result);
    factory.log->clear();
    handler->do_idle();
    EXPECT_EQ(calls_named("do_idle").size(), 2u);
}

TEST_F(target_handler_test, idle_errors_are_logged_and_the_walk_goes_on) {
    load(3);
    // The middle SoC fails, so a walk that stopped at the first error would give 2 calls instead
    // of 3.
    factory.made[1]->on_call = [](const soc_call& c) {
        if (c.name == "do_idle") {
            exceptions::raise_category_error(exceptions::code::command_fatal, "SoC 1 is lost");
        }
    };
    factory.log->clear();
    handler->do_idle();
    EXPECT_EQ(calls_named("do_idle").size(), 3u);
    EXPECT_NE(verbose_log().find(line_head("s1  ", "exc ", "do_idle") + "SoC 1 is lost\n"),
              std::string::npos);
}

TEST_F(target_handler_test, autodetect_discovers_with_the_hint_and_idle_rediscovers_ten_times) {
    // Every SoC asks to be found again at every idle step.
    factory.prepare = [](recording_soc& s) { s.idle_result = false; };
    handler->autodetect({4, 5});
    EXPECT_EQ(handler->get_mode(), operating_mode::autodetect);
    EXPECT_EQ(handler->ir_length_hint(), (std::vector<std::uint8_t>{4, 5}));
    EXPECT_EQ(factory.made.size(), 2u);
    EXPECT_EQ(calls_named("autodetect_tap").size(), 2u);

    factory.log->clear();
    handler->do_idle();
    // Ten do_idle calls for ten rounds with two SoCs: the first false answer ends the walk and
    // starts a new discovery. Each discovery probes both TAPs, hence 20 autodetect_tap calls. The
    // limit keeps a SoC that never settles from holding the idle step forever.
    EXPECT_EQ(calls_named("do_idle").size(), 10u);
    EXPECT_EQ(calls_named("autodetect_tap").size(), 20u);
    EXPECT_EQ(handler->soc_handlers().size(), 2u);
    EXPECT_EQ(handler->get_mode(), operating_mode::autodetect);
}

TEST_F(target_handler_test, autodetect_in_table_mode_is_refused_and_changes_nothing) {
    load(1);
    EXPECT_EQ(failure_of([&] { handler->autodetect({4}); }),
              std::make_pair(9, std::string("Reset the XQ before issuing autodetect")));
    EXPECT_EQ(handler->get_mode(), operating_mode::table);
    // The count is still 1, so the refusal came before any SoC was rebuilt.
    EXPECT_EQ(factory.made.size(), 1u);
}

TEST_F(target_handler_test, temperature_is_logged_above_fifty_and_warned_above_eighty_five) {
    struct case_row {
        double temperature;
        std::size_t debug_lines;
        std::size_t warning_lines;
    };
    // 90 passes both limits and is logged at both levels, 70 passes the lower one alone. Exactly
    // 50 gives no line, so the lower limit itself is excluded.
    for (const auto& c : {case_row{90.0, 1, 1}, case_row{70.0, 1, 0}, case_row{50.0, 0, 0}}) {
        // Starts each row with an empty log, so the line counts belong to one temperature. The
        // level is set again after the reset, as in the fixture.
        server_log_detail::reset_for_tests();
        set_log_level(server_log_level::debug);
        jtag->fpga_temperature = c.temperature;
        handler->log_temperature();
        const std::string log = verbose_log();
        EXPECT_EQ(occurrences(log, line_head("    ", "dbg ", "log_temperature") + "FPGA temp: "),
                  c.debug_lines)
            << c.temperature;
        EXPECT_EQ(occurrences(log, line_head("    ", "warn", "log_temperature") + "FPGA temp: "),
                  c.warning_lines)
            << c.temperature;
    }
}

TEST_F(target_handler_test, an_unreadable_temperature_without_fpga_device_is_logged) {
    jtag->temperature_fails = true;
    target_handler::fpga_reload reload;
    // The path is never created, which is what keeps the reload from running. If the command did
    // run, the process would end as in the test below, and the log check would not be reached.
    reload.device_node = scratch.path() + "no_such_fpga";
    reload.command = "exit 3";
    handler->set_fpga_reload(reload);
    handler->log_temperature();
    EXPECT_NE(verbose_log().find(line_head("    ", "exc ", "log_temperature") +
                                 "temperature sensor gone\n"),
              std::string::npos);
}

TEST_F(target_handler_test, an_unreadable_temperature_with_fpga_device_reloads_and_ends) {
    jtag->temperature_fails = true;
    target_handler::fpga_reload reload;
    reload.device_node = scratch.path() + "fpga0";
    // The temporary stream closes at the end of this statement, so the file exists before the
    // temperature is read.
    std::ofstream(reload.device_node) << "x";
    reload.command = "exit 7";
    handler->set_fpga_reload(reload);
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The call ends the process, so it runs in a child. In the threadsafe style the child runs
    // this test again from the start and makes its own device file. Exit code 7 is that of the
    // reload command, which shows that its status is passed on.
    EXPECT_EXIT(handler->log_temperature(), ::testing::ExitedWithCode(7), "");
}

// Rebuilds the handler for a probe identity that supports tracing to files, with two SoCs already
// loaded and an empty call log.
class qb34_trace_test : public target_handler_test {
protected:
    qb34_trace_test() {
        // The old handler must go first. make_unique would otherwise build the new one while the
        // old is still the settings observer, and the old one's destructor would then clear the
        // registration.
        handler.reset();
        // The trace driver's attribute exists while the driver is loaded.
        std::ofstream(places.trace_attribute) << "";
        qb34 = std::make_unique<probe_identity>("Quillbox 34 test probe", places);
        handler = std::make_unique<target_handler>(*qb34, jtag, events, settings, places);
        load(2);
        // Given to SoC 0 alone, so finding this text in the file shows which SoC was asked for its
        // configuration.
        factory.made[0]->trace_text = "soc 0 trace\n";
        factory.log->clear();
    }

    // Reads the file anew on every call, so it shows what the handler has written up to that
    // moment.
    std::string attribute() const { return test_support::file_contents(places.trace_attribute); }

    std::unique_ptr<probe_identity> qb34;
};

TEST_F(qb34_trace_test, tracing_to_a_file_writes_its_configuration_beside_it) {
    handler->configure_trace(t(0, 1), 3, 1, 2, 3, 0, "run1/trace.raw");
    // The configuration file takes the trace file's directory and stem with another ending:
    // run1/trace.raw leads to run1/trace.tcf under trace_home.
    EXPECT_EQ(test_support::file_contents(places.trace_home + "run1/trace.tcf"), "soc 0 trace\n");
    EXPECT_NE(attribute().find("run1/trace.raw"), std::string::npos);
    ASSERT_EQ(factory.log->size(), 2u);
    // The order counts: the configuration is written out before the SoC is told to configure the
    // trace.
    EXPECT_EQ((*factory.log)[0].name, "write_trace_config");
    EXPECT_EQ((*factory.log)[1].name, "configure_trace");
}

TEST_F(qb34_trace_test, bad_trace_file_names_are_refused_before_anything_is_written) {
    EXPECT_EQ(failure_of([&] { handler->configure_trace(t(0, 0), 3, 0, 0, 0, 0, "../x.raw"); }),
              std::make_pair(3, std::string("Path either starts with '/' or contains '../'")));
    EXPECT_EQ(failure_of([&] { handler->configure_trace(t(0, 0), 3, 0, 0, 0, 0, ""); }),
              std::make_pair(1, std::string("No output file specified")));
    // Neither name gets as far as a SoC, so a refused request leaves the trace set-up unchanged.
    EXPECT_TRUE(calls_named("configure_trace").empty());
    EXPECT_TRUE(calls_named("write_trace_config").empty());
}

TEST_F(target_handler_test, trace_on_another_probe_model_touches_no_file) {
    load(1);
    handler->configure_trace(t(0, 0), 4, 0, 0, 0, 0, "run1/trace.raw");
    // The base fixture never creates this file, so failing to open it for reading shows that the
    // handler did not create it either.
    std::FILE* attribute = std::fopen(places.trace_attribute.c_str(), "r");
    EXPECT_EQ(attribute, nullptr);
    if (attribute != nullptr) {
        std::fclose(attribute);
    }
    // The SoC still receives the trace command; just the file handling is left out for this probe
    // model.
    EXPECT_EQ(calls_named("configure_trace").size(), 1u);
    EXPECT_TRUE(calls_named("write_trace_config").empty());
}

TEST_F(target_handler_test, teams_are_kept_by_the_handler_and_told_to_the_socs) {
    load(2);
    factory.log->clear();
    // Team numbers are given out from 0 upwards. The first team spans both SoCs and the second
    // lies entirely on SoC 1, which the steps below rely on.
    EXPECT_EQ(handler->create_team({t(0, 1), t(1, 0)}), 0u);
    EXPECT_EQ(handler->create_team({t(1, 1), t(1, 2)}), 1u);
    ASSERT_EQ(handler->list_teams().size(), 2u);
    EXPECT_EQ(handler->list_teams().at(0), (std::vector<target_id>{t(0, 1), t(1, 0)}));

    factory.log->clear();
    // One member is named, yet both SoCs are called, because its team 0 also has a member on SoC
    // 0.
    handler->suspend({t(1, 0)});
    const auto suspends = calls_named("suspend");
    ASSERT_EQ(suspends.size(), 2u);
    EXPECT_EQ(suspends[0].soc, 0u);
    EXPECT_EQ(suspends[1].soc, 1u);

    factory.log->clear();
    // With 0 as second argument, resuming one member likewise reaches both SoCs of its team.
    handler->resume({t(0, 1)}, 0);
    EXPECT_EQ(calls_named("resume").size(), 2u);

    factory.log->clear();
    // With 1 as second argument the call carries just the named target: its team partner t(1, 2)
    // is missing from the recorded list.
    handler->resume({t(1, 1)}, 1);
    ASSERT_EQ(calls_named("resume").size(), 1u);
    EXPECT_EQ(calls_named("resume")[0].targets, std::vector<target_id>{t(1, 1)});

    // A team naming a SoC that does not exist is not kept.
    EXPECT_EQ(failure_of([&] {
                  // The first member is valid and the second names SoC 4 of two. The whole team is
                  // rejected, so the list still has two entries.
                  handler->create_team({t(1, 3), t(4, 0)});
              }),
              std::make_pair(3, std::string("Invalid SoC Number")));
    EXPECT_EQ(handler->list_teams().size(), 2u);

    factory.log->clear();
    // Both SoCs hear of the deletion. Team 1 keeps its number and is still there for the next
    // step.
    handler->delete_team(0);
    EXPECT_EQ(calls_named("delete_team").size(), 2u);
    EXPECT_EQ(handler->list_teams().count(0), 0u);
    // -1 removes the teams that are left, here team 1.
    handler->delete_team(-1);
    EXPECT_TRUE(handler->list_teams().empty());
}

} // namespace
