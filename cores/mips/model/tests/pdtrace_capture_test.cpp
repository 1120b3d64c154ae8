// The trace capture of a MIPS core against a comms that records every trace action, status
// query and trace command in order, over a connected two-VPE core: buffer sizes per probe
// model, the capture lifecycle and the sizes it leaves, reads of captured data, streaming
// refusals, the monitoring step's stops, the fill-level pause, the socket capture of the small
// probe and the probe's count.

#include "cores/mips/model/pdtrace_capture.h"

#include "cores/mips/model/execution_mips.h"
#include "cores/mips/model/mips_core_factory.h"
#include "cores/mips/model/tests/support/scripted_mt_comms.h"
#include "probe_server/probe/probe_identity.h"
#include "probe_server/target.h"

#include <gtest/gtest.h>

#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using mips_model_testing::error_of;
using mips_model_testing::log_text;
using mips_model_testing::mt_core_fixture;
using mips_model_testing::scripted_mt_comms;

// The probe's answers are scripted per action and per query: each answer is taken in turn and
// the last one repeats. An action without a script answers its value; a query without one is
// unsupported.
class trace_comms : public scripted_mt_comms {
public:
    using target_comms::trace_action;

    // Keyed by action number. A script must hold at least one answer, because next() takes the
    // front without looking whether there is one. Remove the key to get back to the default
    // answer.
    std::map<std::uint32_t, std::deque<int>> action_answers;
    std::map<std::uint32_t, std::deque<std::uint64_t>> status_answers;
    // Words each command's argument holds (1 where not given).
    std::map<std::uint32_t, std::size_t> command_words{{7, 3}};
    // Written into the first word of the argument of that command.
    std::map<std::uint32_t, std::uint32_t> command_answers;
    // Thrown by the next start command.
    std::exception_ptr start_failure;
    // Each call is kept as plain text: "action 7 4", "status 0", or "command 4 64" with the
    // argument words behind the number, all in decimal. The tests compare these strings, so a
    // change of format here changes what they must expect.
    std::vector<std::string> calls;

    // The call is logged before the answer is picked, so it shows up whether or not a script
    // exists. With no script an action echoes its value: action 7 with 4 answers 4.
    int trace_action(std::uint32_t action, std::uint32_t value) override {
        calls.push_back("action " + std::to_string(action) + " " + std::to_string(value));
        auto it = action_answers.find(action);
        return it == action_answers.end() ? static_cast<int>(value) : next(it->second);
    }
    std::optional<std::uint64_t> trace_status(std::uint32_t query) override {
        calls.push_back("status " + std::to_string(query));
        auto it = status_answers.find(query);
        if (it == status_answers.end()) {
            return std::nullopt;
        }
        return next(it->second);
    }
    // Logs the argument first, then throws or overwrites it, so the log holds what the capture
    // sent and not what the probe answered. A start that fails is therefore still found in the
    // log.
    int trace_command(std::uint32_t command, std::uint32_t* argument) override {
        std::string text = "command " + std::to_string(command);
        const auto words = command_words.find(command);
        const std::size_t n = words == command_words.end() ? 1 : words->second;
        // Reads as many words as command_words says. The entry must not exceed what the caller's
        // argument really holds, or the loop reads past its end. A test that expects more than one
        // word has to raise the entry, as the small probe's reads do for command 4.
        for (std::size_t i = 0; i < n; ++i) {
            text += " " + std::to_string(argument[i]);
        }
        calls.push_back(text);
        // Commands 1 to 3 are the starts. The failure is cleared before it is thrown, so it hits
        // one start and a later one goes through.
        if (command >= 1 && command <= 3 && start_failure) {
            std::exception_ptr failure = start_failure;
            start_failure = nullptr;
            std::rethrow_exception(failure);
        }
        auto answer = command_answers.find(command);
        // Replaces the first word only after it was logged; this is how a count gets its result
        // back to the caller.
        if (answer != command_answers.end()) {
            argument[0] = answer->second;
        }
        return 0;
    }

    // The calls that start with the prefix ("action", "command", ...), in order.
    std::vector<std::string> calls_of(const std::string& prefix) const {
        // The match is on text, not on the number: "action 1" would also find "action 10 128" and
        // "action 14 0". Add the space after the number where such a neighbour could be in the
        // log.
        std::vector<std::string> found;
        for (const std::string& c : calls) {
            if (c.compare(0, prefix.size(), prefix) == 0) {
                found.push_back(c);
            }
        }
        return found;
    }
    // Replaces the whole script of the query. With {1, 1, 0} the query answers 1 twice and then 0
    // from there on.
    void set_status(std::uint32_t query, std::deque<std::uint64_t> answers) {
        status_answers[query] = std::move(answers);
    }

private:
    // Shared by the int answers of actions and the 64-bit answers of queries. The value is copied
    // before the pop, which would destroy it, and the last answer stays in the queue so that it
    // repeats.
    template <typename T>
    static T next(std::deque<T>& answers) {
        const T value = answers.front();
        if (answers.size() > 1) {
            answers.pop_front();
        }
        return value;
    }
};

// Bit 0 of config register 3, which the fixture sets to make the core one with PDtrace.
constexpr std::uint32_t pdtrace_bit = 1;
// The revision 5 sits in the low bits and the port width code 2 starts at bit 9, giving 0x405. A
// start passes them on as "action 6 5" and "action 5 2".
constexpr std::uint32_t tcbconfig_rev5_width2 = 5u | (2u << 9);

// A capture of its own over a connected core with two running VPEs.
struct capture_fixture {
    // Declared before the core because members are initialised in this order and the core's
    // initialiser uses it. The capture stands after the core for the reverse reason: it is
    // destroyed first, while the core it works on still exists.
    std::shared_ptr<trace_comms> comms = std::make_shared<trace_comms>();
    mt_core_fixture core{2, 2, {0, 1}, true, comms};
    std::shared_ptr<core_tap_description> tap = std::make_shared<core_tap_description>();
    std::unique_ptr<pdtrace_capture> capture;
    std::chrono::steady_clock::time_point now{};

    explicit capture_fixture(std::uint8_t model, bool pdtrace = true) {
        // The probe state is static and so outlives a fixture. Without this reset the captured
        // size and start offset of one test case would still be there in the next.
        pdtrace_capture::probe_state() = pdtrace_probe_state{};
        tap->probe_model = model;
        tap->pause_allowed = 1;
        tap->trace_option = 0x12;
        // The two clocks are equal so that a start passes the calibration check; a test that wants
        // the refusal changes one of them.
        tap->trace_clock = 100;
        tap->calibrated_trace_clock = 100;
        // The bit is only ever added here. With pdtrace false the register stays as the core
        // fixture built it.
        core.core->set_config(3, core.core->config(3) | (pdtrace ? pdtrace_bit : 0));
        core.record().trace_word_length = 128;
        core.record().tcbconfig = tcbconfig_rev5_width2;
        // Has to be scripted before the capture is constructed, since construction asks for the
        // version. Status 0 and 2 answer 0: the probe is not busy and the buffer has not wrapped.
        comms->set_status(1, {0x2b});
        comms->set_status(0, {0});
        comms->set_status(2, {0});
        capture = std::make_unique<pdtrace_capture>(0, 0, *core.core, comms, tap);
        // Every look at the clock is a second later: a busy wait ends after three polls.
        capture->set_clock([this] {
            // The callback holds this fixture's address, so the fixture must stay where it was
            // built for as long as the capture lives.
            now += std::chrono::seconds(1);
            return now;
        });
        // Drops the queries made by the construction, so that a test can compare the whole log
        // with its own calls.
        comms->calls.clear();
    }

    // The third argument of configure_trace changes meaning with the command: buffer units for
    // these starts, the length for a read and a flag for a socket capture. Units of 0 keep the
    // current unit size.
    std::uint32_t start(std::uint32_t command, std::uint32_t units, std::uint32_t option = 1) {
        return capture->configure_trace(command, option, units, 0, 0);
    }
    // The length goes where a start has its units, and the offset is the last argument.
    void read(std::uint32_t length, std::uint64_t offset) {
        capture->configure_trace(4, 0, length, 0, offset);
    }
    // Starts a capture of the kind and stops it with the probe reporting the wrap and the
    // write position.
    void capture_and_stop(std::uint32_t command, bool wrapped, int write_position) {
        // The wrap and the write position are scripted between start and stop, because the stop is
        // what turns them into the captured size and start offset. The log is cleared last, so a
        // test sees just what follows the stop.
        start(command, 0);
        comms->set_status(2, {wrapped ? 1u : 0u});
        comms->action_answers[8] = {write_position};
        capture->configure_trace(0, 0, 0, 0, 0);
        comms->calls.clear();
    }
    trace_poll_result poll() {
        trace_poll_result result;
        capture->poll_trace(result);
        return result;
    }
};

// The command word of a start: the option with the description's trace option word above it.
std::string start_command(std::uint32_t command, std::uint32_t option, std::uint32_t trace_option) {
    // For option 3 and trace option 0x12 the word is 0x1203, so command 2 is logged as "command 2
    // 4611".
    return "command " + std::to_string(command) + " " +
           std::to_string(option | (trace_option << 8));
}

TEST(pdtrace_capture, construction_reads_the_fpga_version_and_sizes_the_buffer_per_model) {
    struct model_case {
        std::uint8_t model;
        std::uint64_t buffer;
        std::uint32_t capability;
    };
    // Model 56 has a fixed 64 KiB, model 57 starts with 16 units of 128 KiB (2 MiB), model 58 with
    // 64 MiB, and model 0 has no buffer. Command 0 on an idle capture doubles as a query: it
    // returns 128 for the two models with unit-sized buffers and 64 for the others.
    for (const model_case& c :
         {model_case{56, 0x10000, 64}, model_case{57, 0x20000 * 16, 128},
          model_case{58, std::uint64_t{64} << 20, 128}, model_case{0, 0, 64}}) {
        capture_fixture f(c.model);
        EXPECT_EQ(f.capture->fpga_version(), 0x2bu) << int(c.model);
        EXPECT_EQ(f.capture->buffer_size(), c.buffer) << int(c.model);
        EXPECT_EQ(f.capture->configure_trace(0, 0, 0, 0, 0), c.capability) << int(c.model);
        EXPECT_EQ(f.capture->state(), pdtrace_capture::idle);
    }
    // A probe that cannot tell its version reports 0.
    capture_fixture f(58);
    // Without a script the query answers nullopt. The fixture's capture already has its version,
    // so a second one is built on the same comms to see the query fail.
    f.comms->status_answers.erase(1);
    pdtrace_capture other(0, 0, *f.core.core, f.comms, f.tap);
    EXPECT_EQ(other.fpga_version(), 0u);
}

TEST(pdtrace_capture, a_start_configures_the_probe_then_sends_the_command_word) {
    // Trace clock from word 20, port width and format from the TCB configuration word.
    capture_fixture f(58);
    // The whole log is compared, which pins the order: ask whether the probe is busy, set the
    // buffer units, word length, width and format, and only then send the start. The buffer action
    // appears because 4 units differ from the 16 in use; the buffer becomes 4 times 4 MiB.
    EXPECT_EQ(f.start(2, 4, 3), 128u);
    EXPECT_EQ(f.comms->calls,
              (std::vector<std::string>{"status 0", "action 7 4", "action 10 128", "action 5 2",
                                        "action 6 5", start_command(2, 3, 0x12)}));
    EXPECT_EQ(f.capture->state(), pdtrace_capture::circular);
    EXPECT_EQ(f.capture->buffer_size(), std::uint64_t{0x400000} * 4);

    // Without PDtrace the probe gets the fixed defaults.
    capture_fixture plain(58, false);
    // The record still holds a word length of 128 and revision 5 here, yet 64, 4 and 4 are sent,
    // so these values are not read from the record without the PDtrace bit.
    plain.start(1, 0);
    EXPECT_EQ(plain.comms->calls_of("action"),
              (std::vector<std::string>{"action 10 64", "action 5 4", "action 6 4"}));

    // Behind a debug unit the format and width come from the trace funnel's configuration.
    capture_fixture dbu(58);
    // The tap type is changed after the capture was built, so this also shows that it is looked up
    // at the start and not at construction.
    dbu.core.table.rows[0].tap_type = tdd::tap_types::mips_oci;
    // The 3 placed at bit 6 arrives as the width in "action 5 3". The TCB configuration word still
    // says width 2 and revision 5, so values of 3 and 7 can't have come from there.
    dbu.comms->reg(7687) = (2u << 24) | (3u << 6);
    dbu.start(1, 0);
    EXPECT_TRUE(dbu.comms->was_read(7687));
    EXPECT_EQ(dbu.comms->calls_of("action"),
              (std::vector<std::string>{"action 10 128", "action 5 3", "action 6 7"}));

    // Older PDtrace revisions use format 4.
    capture_fixture old(58);
    old.core.record().tcbconfig = 3u | (1u << 9);
    old.start(1, 0);
    EXPECT_EQ(old.comms->calls_of("action"),
              (std::vector<std::string>{"action 10 128", "action 5 1", "action 6 4"}));
}

TEST(pdtrace_capture, buffer_units_are_bounded_per_model) {
    struct units_case {
        std::uint8_t model;
        bool pdtrace;
        std::uint32_t units;
        // Empty: no buffer action; "refused": the DDR size refusal.
        std::string expected;
        std::uint32_t unit_size;
    };
    // Model 58 takes up to 16 units and sends them unchanged. Model 57 with PDtrace multiplies
    // them by 32: 4 becomes 128 and the limit of 128 becomes 4096, while 129 is refused. Without
    // PDtrace its 4 stays 4. Zero, or the size already in use, sends no buffer action.
    const units_case cases[] = {
        // The unit size already: nothing is sent.
        {58, true, 16, "", 16},
        {58, true, 15, "action 7 15", 15},
        {58, true, 17, "refused", 16},
        {58, true, 0, "", 16},
        {57, true, 4, "action 7 128", 128},
        {57, false, 4, "action 7 4", 4},
        {57, true, 128, "action 7 4096", 4096},
        {57, true, 129, "refused", 16},
    };
    for (const units_case& c : cases) {
        capture_fixture f(c.model, c.pdtrace);
        // error_of gives the code and text of what was thrown, or 0 and "no error" when nothing
        // was.
        const auto error = error_of([&] { f.start(1, c.units); });
        const std::vector<std::string> sizes = f.comms->calls_of("action 7");
        if (c.expected == "refused") {
            EXPECT_EQ(error.first, 3) << c.units;
            EXPECT_EQ(error.second, pdtrace_text::buffer_too_big);
            EXPECT_EQ(f.capture->state(), pdtrace_capture::idle);
            EXPECT_TRUE(f.comms->calls_of("command").empty());
            // The refusal comes before a start command is sent, but the probe is still told to
            // stop, exactly once.
            EXPECT_EQ(f.comms->calls_of("action 0").size(), 1u);
        } else {
            EXPECT_EQ(error.first, 0) << c.units << " " << error.second;
            EXPECT_EQ(sizes, c.expected.empty() ? std::vector<std::string>{}
                                                : std::vector<std::string>{c.expected})
                << int(c.model) << " " << c.units;
        }
        // Checked for refused sizes too: they must leave the old unit size of 16 in place.
        EXPECT_EQ(f.capture->unit_size(), c.unit_size) << int(c.model) << " " << c.units;
    }
    // The largest QB34 buffer is 64 MiB.
    capture_fixture f(58);
    // Goes to 15 units (60 MiB) first, since asking for the 16 already in use would prove nothing.
    // The second start is accepted although the first capture was not stopped, because the probe
    // answers that it is not busy.
    f.start(1, 15);
    f.start(1, 16);
    EXPECT_EQ(f.capture->buffer_size(), std::uint64_t{64} << 20);
}

TEST(pdtrace_capture, starts_are_refused_before_anything_is_sent) {
    struct refusal_case {
        const char* name;
        // Runs on the finished fixture just before the start, so it can change the description,
        // the core's record or the probe's answers.
        std::function<void(capture_fixture&)> arrange;
        int code;
        std::string text;
        // Whether the refusal came after the probe was configured (then it is stopped again).
        bool stopped;
    };
    // The calibration value must not exceed 31, and its high part does not count: 0x20 is refused
    // while 0x7001f, with 0x1f at the bottom, passes. The stopped column splits the refusals into
    // those found before the probe is touched and those found while or after it is configured.
    const refusal_case cases[] = {
        {"uncalibrated", [](capture_fixture& f) { f.tap->trace_calibration = 0x20; }, 1,
         pdtrace_text::not_calibrated, false},
        {"calibrated 31", [](capture_fixture& f) { f.tap->trace_calibration = 0x7001f; }, 0,
         "no error", false},
        {"clock differs", [](capture_fixture& f) { f.tap->calibrated_trace_clock = 50; }, 1,
         pdtrace_text::clock_not_calibrated, true},
        {"revision 6", [](capture_fixture& f) { f.core.record().tcbconfig = 6; }, 1,
         "Wrong PDTrace revision number 6", true},
        {"still busy", [](capture_fixture& f) { f.comms->set_status(0, {1}); }, 1,
         pdtrace_text::busy, false},
        {"busy a while",
         [](capture_fixture& f) {
             // Two busy answers and then a free one fit into the three polls that the fixture's
             // clock allows, so the start succeeds. The case above stays at 1 and runs out of
             // time.
             f.comms->set_status(0, {1, 1, 0});
         },
         0, "no error", false},
        {"comms failure",
         [](capture_fixture& f) {
             // Thrown out of the start command itself, when the actions have already been sent,
             // hence the stop that must follow. The text of the exception reaches the caller
             // unchanged, with code 1.
             f.comms->start_failure = std::make_exception_ptr(std::runtime_error("link down"));
         },
         1, "link down", true},
    };
    for (const refusal_case& c : cases) {
        capture_fixture f(58);
        c.arrange(f);
        const auto error = error_of([&] { f.start(1, 0); });
        EXPECT_EQ(error.first, c.code) << c.name;
        EXPECT_EQ(error.second, c.text) << c.name;
        if (c.code == 0) {
            EXPECT_EQ(f.capture->state(), pdtrace_capture::single) << c.name;
            // The stop checks below apply to refusals; a start that succeeded has nothing to undo.
            continue;
        }
        EXPECT_EQ(f.capture->state(), pdtrace_capture::idle) << c.name;
        EXPECT_EQ(f.comms->calls_of("action 0").size(), c.stopped ? 1u : 0u) << c.name;
        if (!c.stopped) {
            // An early refusal must leave the probe's settings alone, so not even the stop action
            // may appear.
            EXPECT_TRUE(f.comms->calls_of("action").empty()) << c.name;
        }
    }
    // Without PDtrace a differing trace clock does not matter.
    capture_fixture f(58, false);
    f.tap->calibrated_trace_clock = 50;
    EXPECT_EQ(error_of([&] { f.start(1, 0); }).first, 0);
}

TEST(pdtrace_capture, stopping_leaves_the_captured_size_and_where_the_data_starts) {
    struct stop_case {
        std::uint32_t command;
        bool wrapped;
        int write_position;
        std::uint64_t captured;
        std::uint64_t start;
    };
    // The default 16 units of 4 MiB, 64 MiB in all, because the starts below pass 0 units.
    const std::uint64_t whole = std::uint64_t{0x400000} * 16;
    const stop_case cases[] = {
        {1, false, 0x1230, 0x1230, 0},
        {1, true, 0x1230, whole, 0},
        {2, false, 0x1230, 0x1230, 0},
        // A wrapped circular capture starts at the oldest data, right after the last write.
        {2, true, 0x1230, whole, 0x1230},
    };
    for (const stop_case& c : cases) {
        capture_fixture f(58);
        f.start(c.command, 0);
        // While it runs, poll reports the state and the probe's current size.
        f.comms->action_answers[8] = {c.write_position};
        // Scripted after the start; both the running poll and the stop take their size from these
        // two answers. A wrapped buffer counts as full whatever the write position says.
        f.comms->set_status(2, {c.wrapped ? 1u : 0u});
        const trace_poll_result running = f.poll();
        // Holds because the state values are the numbers of the commands that enter them: 1
        // single, 2 circular, 3 streaming.
        EXPECT_EQ(running.trace_status, c.command);
        EXPECT_EQ(running.data_count, c.wrapped ? whole : std::uint64_t(c.write_position));
        f.capture->configure_trace(0, 0, 0, 0, 0);
        // A reference to the shared state, not a copy, so the checks after the next start below
        // see its new values.
        const pdtrace_probe_state& probe = pdtrace_capture::probe_state();
        EXPECT_EQ(probe.captured_size, c.captured) << c.command << c.wrapped;
        EXPECT_EQ(probe.start_offset, c.start) << c.command << c.wrapped;
        const trace_poll_result idle = f.poll();
        EXPECT_EQ(idle.trace_status, 0u);
        EXPECT_EQ(idle.data_count, c.captured);
        // The next start forgets the size reported while idle, not the data's place.
        f.start(1, 0);
        EXPECT_EQ(probe.last_reported_size, 0u);
        EXPECT_EQ(probe.captured_size, c.captured);
    }
}

TEST(pdtrace_capture, reads_of_captured_data_are_checked_and_start_where_the_data_starts) {
    const std::uint64_t whole = std::uint64_t{0x400000} * 16;
    struct read_case {
        const char* name;
        bool wrapped;
        std::uint32_t length;
        std::uint64_t offset;
        // The read address and length sent, or the refusal.
        std::uint32_t address;
        std::uint32_t sent;
        std::string refusal;
    };
    // An unwrapped capture here holds 0x1000 bytes from address 0; a wrapped one fills the buffer
    // and starts at 0x1000, which is added to the offset. Length 0 asks for everything. Offset
    // whole - 0x1010 gives address whole - 0x10, still inside, and its 0x20 bytes are sent as one
    // read although they cross the top. Offset whole - 0x10 gives whole + 0xff0 and is refused.
    const read_case cases[] = {
        {"whole capture", false, 0, 0, 0, 0x1000, ""},
        {"part", false, 0x100, 0x10, 0x10, 0x100, ""},
        {"clipped to the capture", false, 0x800, 0xc00, 0xc00, 0x400, ""},
        {"offset at the end", false, 0x10, 0x1000, 0x1000, 0, ""},
        {"offset past the end", false, 0x10, 0x1001, 0, 0, pdtrace_text::offset_too_big},
        {"wrapped whole", true, 0, 0, 0x1000, static_cast<std::uint32_t>(whole), ""},
        {"wrapped past the top", true, 0x20, whole - 0x1010,
         static_cast<std::uint32_t>(whole - 0x10), 0x20, ""},
        {"past the buffer", true, 0x20, whole - 0x10, 0, 0, pdtrace_text::read_past_buffer},
    };
    for (const read_case& c : cases) {
        capture_fixture f(58);
        f.capture_and_stop(2, c.wrapped, 0x1000);
        const auto error = error_of([&] { f.read(c.length, c.offset); });
        if (!c.refusal.empty()) {
            // A refused read sends neither the address nor the length and leaves the capture idle,
            // so the caller may try again with other values.
            EXPECT_EQ(error, std::make_pair(3, c.refusal)) << c.name;
            EXPECT_TRUE(f.comms->calls_of("command").empty()) << c.name;
            EXPECT_EQ(f.capture->state(), pdtrace_capture::idle);
            continue;
        }
        EXPECT_EQ(error.first, 0) << c.name << ": " << error.second;
        // The address goes out first with command 6, then command 4 asks for the length; the probe
        // gets no address in command 4 itself.
        EXPECT_EQ(f.comms->calls_of("command"),
                  (std::vector<std::string>{"command 6 " + std::to_string(c.address),
                                            "command 4 " + std::to_string(c.sent)}))
            << c.name;
        EXPECT_EQ(f.capture->state(), pdtrace_capture::sending);
    }
}

TEST(pdtrace_capture, a_read_stops_a_capture_that_still_fills_the_buffer) {
    capture_fixture f(58);
    f.start(1, 0);
    // The write position becomes the captured size when the read stops the capture, so length 0
    // turns into the 64 bytes of "command 4 64".
    f.comms->action_answers[8] = {0x40};
    f.comms->set_status(0, {2});
    f.comms->calls.clear();
    f.read(0, 0);
    EXPECT_EQ(f.comms->calls_of("action 0").size(), 1u);
    EXPECT_EQ(f.comms->calls_of("command"),
              (std::vector<std::string>{"command 6 0", "command 4 64"}));
    // Once the probe has sent it all, the monitoring step returns to idle.
    f.comms->set_status(0, {0});
    // Sending does not end by itself: the state stays until a monitoring step finds that the probe
    // answers 0 to status 0.
    f.capture->monitor_trace_data();
    EXPECT_EQ(f.capture->state(), pdtrace_capture::idle);
}

TEST(pdtrace_capture, streaming_refuses_reads_and_status_and_is_stopped_by_command_0) {
    capture_fixture f(58);
    // The 8 units are not used. A stream works with a unit size of 1, which is sent because it
    // differs from the default 16.
    f.start(3, 8);
    EXPECT_EQ(f.capture->state(), pdtrace_capture::streaming);
    EXPECT_EQ(f.capture->unit_size(), 1u);
    EXPECT_EQ(f.comms->calls_of("action 7"), std::vector<std::string>{"action 7 1"});
    // A value above 32 bits, to show that the count is not cut on its way through poll. In a
    // stream it comes from status 3 and not from the write position.
    f.comms->set_status(3, {0x100000010ull});
    const trace_poll_result poll = f.poll();
    EXPECT_EQ(poll.trace_status, 3u);
    EXPECT_EQ(poll.data_count, 0x100000010ull);
    for (std::uint32_t command : {4u, 5u}) {
        const auto error = error_of([&] { f.capture->configure_trace(command, 0, 0x10, 0, 0); });
        EXPECT_EQ(error, std::make_pair(9, std::string("Not available in Continuous Streaming "
                                                       "mode\n")))
            << command;
    }
    f.comms->calls.clear();
    // The log must hold the stop action alone: ending a stream asks for neither the wrap nor the
    // write position.
    f.capture->configure_trace(0, 0, 0, 0, 0);
    EXPECT_EQ(f.comms->calls, std::vector<std::string>{"action 0 0"});
    EXPECT_EQ(f.capture->state(), pdtrace_capture::idle);
    // Outside streaming command 5 asks for the status word.
    f.capture->configure_trace(5, 0, 0, 0, 0);
    EXPECT_EQ(f.comms->calls.back(), "action 12 0");
}

TEST(pdtrace_capture, monitoring_stops_on_a_lost_clock_and_on_dma_errors) {
    struct monitor_case {
        const char* name;
        std::uint32_t command;
        std::uint64_t pll;
        int dma;
        bool wrapped;
        std::int32_t state;
        std::string log;
    };
    // DMA status 0x10000000 is read together with the wrap in a single capture. With the wrap the
    // buffer has simply filled up, so the capture ends idle and logs no overflow; without it the
    // same value is an overflow. The value 4 is an overflow in a circular capture.
    const monitor_case cases[] = {
        {"healthy", 2, 1, 0, false, pdtrace_capture::circular, ""},
        {"pll lost", 2, 0, 0, false, pdtrace_capture::idle, pdtrace_text::pll_unlocked},
        {"overflow", 2, 1, 4, false, pdtrace_capture::overflow,
         "PDtrace Overflow (dma_status: 00000004)"},
        {"single filled up", 1, 1, 0x10000000, true, pdtrace_capture::idle, ""},
        {"single overflow", 1, 1, 0x10000000, false, pdtrace_capture::overflow,
         "PDtrace Overflow (dma_status: 10000000)"},
    };
    for (const monitor_case& c : cases) {
        capture_fixture f(58);
        f.start(c.command, 0);
        // The probe must report that it is running, and the answers are set after the start
        // because a start would take this 1 as busy.
        f.comms->set_status(0, {1});
        f.comms->set_status(4, {c.pll});
        f.comms->set_status(2, {c.wrapped ? 1u : 0u});
        f.comms->action_answers[1] = {c.dma};
        f.comms->calls.clear();
        // The log is shared by the cases and grows, so its length before the step marks where the
        // new text begins.
        const std::string before = log_text("XQ Error Log");
        f.capture->monitor_trace_data();
        EXPECT_EQ(f.capture->state(), c.state) << c.name;
        // State and command share their numbers, so any difference means the step ended the
        // capture, and then a stop must have been sent to the probe.
        const bool stopped = c.state != static_cast<std::int32_t>(c.command);
        EXPECT_EQ(f.comms->calls_of("action 0").empty(), !stopped) << c.name;
        const std::string added = log_text("XQ Error Log").substr(before.size());
        if (c.log.empty()) {
            EXPECT_EQ(added.find("PDtrace Overflow"), std::string::npos) << c.name;
        } else {
            EXPECT_NE(added.find(c.log), std::string::npos) << c.name << ": " << added;
        }
    }
    // A core without trace logic is never asked.
    capture_fixture f(58);
    // Clears bit 0, the PDtrace bit, and bit 8 of config register 3. The step must then return
    // without a single call to the probe.
    f.core.core->set_config(3, f.core.core->config(3) & ~0x101u);
    f.capture->monitor_trace_data();
    EXPECT_TRUE(f.comms->calls.empty());
}

TEST(pdtrace_capture, a_full_stream_holds_exactly_the_running_threads_until_it_drains) {
    struct level_case {
        std::uint8_t model;
        int pause_at;
        int no_pause_at;
        int resume_at;
        int no_resume_at;
    };
    // The levels to pause and to resume lie apart on models 58 and 56, so a stream hovering around
    // one level does not switch on and off: model 58 pauses at 14 and resumes only at 1. Model 57
    // has just two levels, 1 for full and 0 for drained. Each limit is tested with its nearest
    // neighbour.
    for (const level_case& c : {level_case{58, 14, 13, 1, 2}, level_case{56, 76, 75, 9, 10},
                                level_case{57, 1, 0, 0, 1}}) {
        // The halt comes before the stream starts, so thread 1 is already stopped when the fill
        // level first asks for a pause.
        capture_fixture f(c.model);
        // Thread 1 was halted by the host and must stay halted.
        ASSERT_TRUE(f.core.execution().user_halt(1));
        f.core.execution().background_monitor();
        ASSERT_TRUE(f.core.execution().is_running(0));
        ASSERT_FALSE(f.core.execution().is_running(1));
        if (c.model == 56) {
            f.capture->configure_trace(3, 0, 0, 0, 0);
        } else {
            f.start(3, 0);
        }
        // Running, clock locked and no DMA error: with any other answer the step could end the
        // capture before it looks at the fill level.
        f.comms->set_status(0, {1});
        f.comms->set_status(4, {1});
        f.comms->action_answers[1] = {0};
        // Sets the fill level, empties both logs and runs one monitoring step, so the checks after
        // a call see that step alone.
        const auto level = [&](int value) {
            f.comms->action_answers[14] = {value};
            f.comms->calls.clear();
            f.comms->actions.clear();
            f.capture->monitor_trace_data();
        };
        // The run-control requests of the step, per thread.
        const auto requests = [&](std::uint32_t action) {
            // Each entry of actions is a thread with the request made to it; the threads are
            // returned in the order they were asked.
            std::vector<std::uint32_t> threads;
            for (const auto& a : f.comms->actions) {
                if (a.second == action) {
                    threads.push_back(a.first);
                }
            }
            return threads;
        };
        const std::vector<std::uint32_t> none;
        const std::vector<std::uint32_t> thread_0{0};
        // The steps build on each other: not yet full, full, still full, not drained enough,
        // drained. Each depends on the paused state the one before left, so they can't be
        // reordered.
        level(c.no_pause_at);
        EXPECT_TRUE(f.comms->calls_of("action 4").empty()) << int(c.model);
        EXPECT_FALSE(f.capture->paused());
        EXPECT_EQ(requests(comms_action::halt), none);
        level(c.pause_at);
        // Value 0 pauses the stream and value 1 lets it go on.
        EXPECT_EQ(f.comms->calls_of("action 4"), std::vector<std::string>{"action 4 0"});
        EXPECT_TRUE(f.capture->paused());
        EXPECT_EQ(f.capture->held_threads(), 1u) << int(c.model);
        EXPECT_EQ(requests(comms_action::halt), thread_0) << int(c.model);
        // Still full: the stream is not paused again.
        level(c.pause_at);
        EXPECT_TRUE(f.comms->calls_of("action 4").empty());
        EXPECT_EQ(f.capture->held_threads(), 1u);
        level(c.no_resume_at);
        EXPECT_TRUE(f.capture->paused()) << int(c.model);
        EXPECT_EQ(requests(comms_action::resume), none);
        level(c.resume_at);
        EXPECT_EQ(f.comms->calls_of("action 4"), std::vector<std::string>{"action 4 1"});
        EXPECT_FALSE(f.capture->paused());
        EXPECT_EQ(f.capture->held_threads(), 0u);
        // Only the held thread runs again; the host's halted thread stays halted.
        EXPECT_EQ(requests(comms_action::resume), thread_0) << int(c.model);
        EXPECT_FALSE(f.core.execution().is_running(1)) << int(c.model);
        EXPECT_EQ(f.core.core->status().state(), core_life::online);
    }
    // Without pause allowed the fill level is not even read.
    capture_fixture f(58);
    // The probe is otherwise running and healthy as above, so the missing "action 14" can only be
    // due to this setting.
    f.tap->pause_allowed = 0;
    f.start(3, 0);
    f.comms->set_status(0, {1});
    f.comms->set_status(4, {1});
    f.comms->action_answers[1] = {0};
    f.comms->calls.clear();
    f.capture->monitor_trace_data();
    EXPECT_TRUE(f.comms->calls_of("action 14").empty());
}

TEST(pdtrace_capture, the_small_probe_captures_through_sockets_and_reads_its_own_buffer) {
    struct socket_case {
        std::uint32_t flag;
        std::uint32_t port;
        std::string refusal;
    };
    // Port 0 and 5511 are accepted and another port is refused. The flag of 1 is refused even with
    // the accepted port.
    const socket_case cases[] = {
        {0, 0, ""},
        {0, 5511, ""},
        {0, 5512, pdtrace_text::wrong_port},
        {1, 5511, pdtrace_text::not_through_sockets},
    };
    for (const socket_case& c : cases) {
        capture_fixture f(56);
        const auto error = error_of([&] { f.capture->configure_trace(2, 7, c.flag, c.port, 0); });
        if (c.refusal.empty()) {
            EXPECT_EQ(error.first, 0) << c.port << ": " << error.second;
            // The start command is the whole log: this probe is neither asked whether it is busy
            // nor sent any settings.
            EXPECT_EQ(f.comms->calls, std::vector<std::string>{start_command(2, 7, 0x12)});
            EXPECT_EQ(f.capture->state(), pdtrace_capture::circular);
        } else {
            EXPECT_EQ(error, std::make_pair(3, c.refusal)) << c.port;
            EXPECT_TRUE(f.comms->calls.empty());
        }
    }
    struct small_read_case {
        std::uint32_t length;
        std::uint64_t offset;
        std::string expected;
    };
    // Length 0 becomes the full 65536 bytes. Length and offset are bounded separately, the length
    // by 0x10000 and the offset by the probe's answer to status 3: 65536 bytes from offset 256
    // pass, while 0x10001 bytes or offset 0x201 do not.
    const small_read_case reads[] = {
        {0, 0, "command 4 0 65536"},
        {0x10000, 0x100, "command 4 256 65536"},
        {0x20, 0x200, "command 4 512 32"},
        {0x10001, 0, pdtrace_text::length_too_big},
        {0x20, 0x201, pdtrace_text::offset_too_big},
    };
    for (const small_read_case& r : reads) {
        capture_fixture f(56);
        // Here command 4 carries the offset and the length in one argument, where the larger probe
        // gets the address through command 6. Both words must be logged to be compared.
        f.comms->command_words[4] = 2;
        f.comms->set_status(3, {0x200});
        f.capture->configure_trace(1, 0, 0, 0, 0);
        f.comms->calls.clear();
        const auto error = error_of([&] { f.read(r.length, r.offset); });
        // A started capture is stopped before its data is read.
        EXPECT_EQ(f.comms->calls.front(), "action 0 0");
        // The expected text is either a logged command or the refusal; its first seven letters
        // tell which.
        if (r.expected.compare(0, 7, "command") == 0) {
            EXPECT_EQ(error.first, 0) << error.second;
            EXPECT_EQ(f.comms->calls_of("command"), std::vector<std::string>{r.expected});
        } else {
            EXPECT_EQ(error, std::make_pair(3, r.expected)) << r.length;
        }
    }
    // A failing comms leaves the socket capture idle, with code 9.
    capture_fixture f(56);
    f.comms->start_failure = std::make_exception_ptr(std::runtime_error("no socket"));
    // The same kind of failure gives code 1 on model 58; the socket capture reports it as 9.
    EXPECT_EQ(error_of([&] { f.capture->configure_trace(1, 0, 0, 0, 0); }),
              std::make_pair(9, std::string("no socket")));
    EXPECT_EQ(f.capture->state(), pdtrace_capture::idle);
}

TEST(pdtrace_capture, probes_without_capture_know_no_trace_command) {
    for (std::uint8_t model : {std::uint8_t{0}, std::uint8_t{59}}) {
        capture_fixture f(model);
        // Commands 0 and 5 are left out because they are answered even without trace hardware,
        // with the capability 64.
        for (std::uint32_t command : {1u, 2u, 3u, 4u, 6u, 99u}) {
            EXPECT_EQ(error_of([&] { f.capture->configure_trace(command, 0, 0, 0, 0); }),
                      std::make_pair(9, std::string(pdtrace_text::unknown_command)))
                << command;
        }
    }
    // The core forwards to its own capture, which has no trace hardware by default.
    capture_fixture f(58);
    // This goes to the capture inside the core, not to the fixture's, so the fixture's model 58
    // has no effect on it.
    EXPECT_EQ(f.core.core->configure_trace(5, 0, 0, 0, 0), 64u);
    EXPECT_EQ(error_of([&] { f.core.core->configure_trace(1, 0, 0, 0, 0); }).second,
              pdtrace_text::unknown_command);
}

TEST(pdtrace_capture, cores_made_for_the_qb34_capture_into_its_ddr_buffer) {
    struct probe_case {
        const char* product;
        std::uint32_t capability;
    };
    for (const probe_case& c :
         {probe_case{"Quillbox 34 rev B", 128}, probe_case{"XQ-sim virtual probe", 64}}) {
        settings_manager settings;
        tdd::chain_table table;
        tdd::soc row;
        row.tap_type = tdd::tap_types::mips_ejtag;
        auto descriptor = std::make_shared<tdd::mips_core>();
        // The descriptor has to be in the row before the row is pushed, since the table gets a
        // copy. The request below names the same descriptor.
        row.cores.push_back(descriptor);
        table.rows.push_back(row);
        probe_identity identity(c.product);
        creation_context context;
        // The context holds plain pointers to locals declared ahead of the made core, so they are
        // still there when it is destroyed.
        context.table = &table;
        context.settings = &settings;
        context.services = &identity;
        core_model_request request;
        request.descriptor = descriptor;
        request.context = &context;
        request.transport = std::make_shared<trace_comms>();
        const std::shared_ptr<core> made = make_mips32_core(request);
        ASSERT_TRUE(made) << c.product;
        // The capability tells from outside which capture the factory chose: 128 for the one with
        // the DDR buffer, 64 for the one without.
        EXPECT_EQ(made->configure_trace(0, 0, 0, 0, 0), c.capability) << c.product;
    }
}

TEST(pdtrace_capture, the_probe_counts_over_the_captured_data_from_where_it_starts) {
    capture_fixture f(58);
    // Wrapped, so the data starts at 0x1230 and fills the whole buffer; both numbers must come
    // back in the commands below.
    f.capture_and_stop(2, true, 0x1230);
    f.comms->command_answers[7] = 0x55;
    imtr_count_result result;
    // The 64-bit argument is split with its low word first: 9, then 7, then the captured size of
    // 67108864. The start address goes ahead of it through command 6, as for a read, and the count
    // is the word the probe wrote over the 9.
    f.capture->imtr_count(0x0000000700000009ull, result);
    const std::uint64_t whole = std::uint64_t{0x400000} * 16;
    EXPECT_EQ(f.comms->calls_of("command"),
              (std::vector<std::string>{"command 6 " + std::to_string(0x1230),
                                        "command 7 9 7 " + std::to_string(whole)}));
    EXPECT_EQ(result.imtr_rec, 0x55u);
    EXPECT_EQ(result.offset, 0x1230u);

    struct refusal_case {
        std::uint8_t model;
        std::uint32_t started;
        std::uint64_t running;
        const char* text;
    };
    // Each case breaks one condition: the wrong model while idle, a capture that is active
    // although the probe answers 0, and a probe still busy although no capture is active. The
    // state and the probe's answer are thus checked independently.
    for (const refusal_case& c : {refusal_case{57, 0, 0, pdtrace_text::count_needs_qb34},
                                  refusal_case{58, 2, 0, pdtrace_text::count_while_active},
                                  refusal_case{58, 0, 1, pdtrace_text::count_while_busy}}) {
        capture_fixture g(c.model);
        if (c.started != 0) {
            g.start(c.started, 0);
        }
        // Set after the start, which would itself wait on this query.
        g.comms->set_status(0, {c.running});
        g.comms->calls.clear();
        imtr_count_result unused;
        EXPECT_EQ(error_of([&] { g.capture->imtr_count(1, unused); }),
                  std::make_pair(9, std::string(c.text)));
        EXPECT_TRUE(g.comms->calls_of("command").empty());
    }
}

} // namespace
