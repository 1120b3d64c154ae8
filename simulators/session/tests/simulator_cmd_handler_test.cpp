/*
 * Drives the simulator command handler with hand-built frames and compares the reply bytes, the
 * logged texts and the calls recorded by the doubles. A fixture owns a session of doubles and
 * makes the handler over it on first use, so target plans have to be changed before that first use
 * to affect building. A frame then goes through the protocol double into dispatch, and the answer
 * is read back from the list of sent frames. The last test swaps the protocol double for the
 * server's host protocol on a loopback TCP connection, so framing and handshake take part as well.
 */
#include "simulators/session/simulator_cmd_handler.h"

#include "probe_server/host_protocol.h"
#include "probe_server/server_exception.h"
#include "probe_server/session/probe_cmd_handler.h"
#include "probe_server/tests/support/loopback_host.h"
#include "probe_server/version_record.h"
#include "simulators/session/simulator_host_commands.h"
#include "simulators/session/tests/session_doubles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using command_test::bytes;
using command_test::error_of;
using command_test::get_be;
using command_test::put_be;
using session_test::target_plan;

// The log level at which the tests look for the texts of failures; it must match the level the
// handler logs them with, or texts_at would select other entries.
constexpr int error_level = 40;

target_plan plan(const std::string& name) {
    target_plan p;
    p.name = name;
    return p;
}

// Gives one plan per name, in order. That order is the build order, which decides the default
// positions and which target gets the session's own utilities.
std::vector<target_plan> plans(std::initializer_list<const char*> names) {
    std::vector<target_plan> all;
    for (const char* name : names) {
        all.push_back(plan(name));
    }
    return all;
}

// A command frame to the SoC, core and thread word.
bytes frame(std::uint16_t number, const bytes& payload, std::uint16_t soc = 0,
            std::uint16_t core = 0, std::uint16_t thread = 0, std::uint16_t flags = 0) {
    command_test::frame_fields fields;
    fields.id = number;
    fields.soc = soc;
    fields.core = core;
    fields.thread = thread;
    fields.flags = flags;
    return command_test::make_frame(fields, payload);
}

// A payload of zeros serves where only its size matters, for instance 32 bytes for command 36,
// which is refused with 31.
bytes zeros(std::size_t count) {
    return bytes(count, 0);
}

// A session over the doubles with its handler.
struct fixture {
    // Takes the target plans, the layout setting and the session name, but builds no target yet. A
    // test can therefore still edit s.builder.plans or s.state after construction.
    explicit fixture(std::vector<target_plan> target_plans, const std::string& layout = "auto",
                     const std::string& name = "test session")
        : s(std::move(target_plans), layout, name) {}

    // Makes the handler on the first call and returns the same one afterwards. Construction builds
    // the targets, so a failure to build surfaces here, and a build failure planned after this
    // call would come too late.
    simulator::simulator_cmd_handler& handler() {
        if (!made) {
            made = std::make_unique<simulator::simulator_cmd_handler>(
                s.processors, s.utilities, s.protocol, s.comms, s.builder.creator());
        }
        return *made;
    }
    // The one reply the frame got.
    bytes reply(const bytes& command) {
        // Forces the construction first, because made is dereferenced directly below. Clearing the
        // sent list then makes the size check count the answer to this frame alone.
        handler();
        s.protocol.sent.clear();
        s.protocol.load(command);
        made->dispatch(s.protocol);
        EXPECT_EQ(s.protocol.sent.size(), 1u);
        // An empty result keeps a missing reply a plain test failure, where back() on an empty
        // vector would be undefined behaviour.
        return s.protocol.sent.empty() ? bytes() : s.protocol.sent.back();
    }
    std::string error(const bytes& command) { return error_of(reply(command)); }

    // Declared before the handler, which refers to its parts: members are destroyed in reverse
    // order, so the handler goes first.
    session_test::session s;
    std::unique_ptr<simulator::simulator_cmd_handler> made;
};

// Reads a fixed-width text field: the result ends at the first NUL, or after size bytes if the
// field has none. The offset plus the size must lie within the reply, since the iterators are not
// checked.
std::string text_at(const bytes& reply, std::size_t offset, std::size_t size) {
    const auto begin = reply.begin() + static_cast<std::ptrdiff_t>(offset);
    const auto end = begin + static_cast<std::ptrdiff_t>(size);
    return std::string(begin, std::find(begin, end, 0));
}

TEST(SimulatorCmdHandlerTest, NumbersThatAreNoCommandAreUnknownWithOrWithoutTargets) {
    for (const bool with_targets : {false, true}) {
        fixture f(with_targets ? plans({"t0"}) : plans({}));
        // The numbers lie below, between and above the table's entries, up to the largest value a
        // 16-bit field holds. The same answer is expected with and without a target, so the number
        // is judged before a target matters.
        for (const unsigned number : {7u, 17u, 31u, 62u, 72u, 79u, 83u, 88u, 101u, 65535u}) {
            SCOPED_TRACE(number);
            EXPECT_EQ(f.error(frame(static_cast<std::uint16_t>(number), {})),
                      "2/9 Unknown Command : " + std::to_string(number));
        }
        EXPECT_TRUE(f.s.builder.operations().empty());
    }
}

// Every command reaches the operation of its name (the probe protocol's names; the probe
// calls command 2 reset_probe), after begin_command, with a reply preset to the protocol's
// fixed length.
TEST(SimulatorCmdHandlerTest, EveryCommandReachesItsOperation) {
    fixture f(plans({"t0"}));
    unsigned count = 0;
    for (const auto* row = simulator::host_commands::commands_begin();
         row != simulator::host_commands::commands_end(); ++row) {
        // probe_tdd is answered from the layout without calling a target, so it would record no
        // operation here. It has tests of its own below.
        if (row->number == simulator::host_commands::number::probe_tdd) {
            continue;
        }
        SCOPED_TRACE(row->number);
        const probe_command::command_info* probe = probe_command::find_command(row->number);
        ASSERT_NE(probe, nullptr);
        const std::string name = row->number == 2 ? "xq_reset" : probe->name;
        f.s.builder.calls->clear();
        // 600 zero bytes satisfy the payload check of every command in the loop. Thread 1 shows
        // that the selector is passed on, as a handler that always used thread 0 would record
        // s0c0t0.
        const bytes answer = f.reply(frame(row->number, zeros(600), 0, 0, 1, 1));
        EXPECT_EQ(get_be(answer, 10, 2), 0u) << error_of(answer);
        ASSERT_EQ(f.s.builder.operations(), std::vector<std::string>{"t0 " + name + " s0c0t1"});
        const auto& calls = *f.s.builder.calls;
        ASSERT_GE(calls.size(), 2u);
        // Counted from the end, because a stop_thread call can stand before begin. The last entry
        // is the operation and the one before it is begin.
        EXPECT_EQ(calls[calls.size() - 2].what, "begin");
        EXPECT_EQ(calls[calls.size() - 2].selector, std::to_string(row->number));
        EXPECT_EQ(answer.size(), probe->reply_length);
        EXPECT_EQ(get_be(answer, 2, 2), row->number);
        // The tag that the test frames carry comes back unchanged in bytes 4 to 7.
        EXPECT_EQ(get_be(answer, 4, 4), 0x11223344u);
        // Commands 63 to 70 have their first payload byte, at offset 16, preset to 1; the other
        // payload bytes stay 0 because the doubles write nothing.
        const bool command_list = row->number >= 63 && row->number <= 70;
        // The payload of read_probe_info is filled in by the handler itself, so it is not all
        // zeros.
        if (row->number != simulator::host_commands::number::read_probe_info) {
            for (std::size_t i = 16; i < answer.size(); ++i) {
                EXPECT_EQ(answer[i], command_list && i == 16 ? 1 : 0) << i;
            }
        }
        ++count;
    }
    // The table has 70 rows, less the skipped probe_tdd. The count also guards against a loop that
    // ran over an empty table and checked nothing.
    EXPECT_EQ(count, 69u);
}

TEST(SimulatorCmdHandlerTest, ATargetThatFailsToBuildIsLoggedAndLeftOut) {
    struct build_case {
        target_plan::failure second;
        const char* logged;
    };
    const build_case cases[] = {
        {target_plan::failure::runtime_error, "runtime_error occurred building target : t1 failed"},
        {target_plan::failure::base_exception,
         "base_exception occurred building target : t1 cannot be reached"},
    };
    for (const build_case& c : cases) {
        SCOPED_TRACE(c.logged);
        fixture f(plans({"t0", "t1", "t2"}));
        // Set before handler() is first called, since building happens there.
        f.s.builder.plans[1].fail_build = c.second;
        EXPECT_EQ(f.handler().targets().size(), 2u);
        EXPECT_EQ(f.s.utilities->texts_at(error_level), std::vector<std::string>{c.logged});
        // The first target has the session's utilities, the later ones children of them.
        EXPECT_EQ(f.s.builder.utilities_of, (std::vector<int>{0, 1, 2}));
        // The failed t1 takes up no position: with the automatic layout t0 is at s0c0 and t2 moves
        // up to s0c1, so a frame to core 1 reaches t2.
        f.reply(frame(0, {}, 0, 1));
        EXPECT_EQ(f.s.builder.operations(), std::vector<std::string>{"t2 no_operation s0c1t0"});
    }
}

TEST(SimulatorCmdHandlerTest, TheFirstTargetHandlerMadeHasTheSessionsUtilities) {
    fixture failed_first(plans({"t0", "t1"}));
    failed_first.s.builder.plans[0].fail_build = target_plan::failure::runtime_error;
    failed_first.handler();
    // t0 failed while it held the session's utilities (0), so they are still free and t1 gets them
    // too instead of a child.
    EXPECT_EQ(failed_first.s.builder.utilities_of, (std::vector<int>{0, 0}));

    fixture ignored_first(plans({"t0", "t1"}), "ignore");
    EXPECT_EQ(ignored_first.handler().targets().size(), 1u);
    // An ignored target is built before the layout leaves it out. t0 has thus already taken the
    // session's utilities, and t1 gets child 1 although it is the only target left.
    EXPECT_EQ(ignored_first.s.builder.utilities_of, (std::vector<int>{0, 1}));
}

TEST(SimulatorCmdHandlerTest, OtherFailuresOfBuildingEndTheConstruction) {
    fixture broken(plans({"t0", "t1"}));
    // Only runtime_error and base_exception lead to a target being left out. A logic_error passes
    // through the constructor, and no handler results.
    broken.s.builder.plans[1].fail_build = target_plan::failure::logic_error;
    EXPECT_THROW(broken.handler(), std::logic_error);

    fixture no_child(plans({"t0", "t1"}));
    // t0 uses the session's own utilities and t1 is the first to need a child, so two targets are
    // required to reach this failure.
    no_child.s.state->fail_child = true;
    EXPECT_THROW(no_child.handler(), std::logic_error);
}

TEST(SimulatorCmdHandlerTest, TwoCoresAtOnePositionKeepTheLater) {
    // Both entries name s0c0. The second assignment replaces the first, leaving one target, and a
    // command to that position reaches t1.
    fixture f(plans({"t0", "t1"}), "s0c0,s0c0");
    EXPECT_EQ(f.handler().targets().size(), 1u);
    f.reply(frame(0, {}));
    EXPECT_EQ(f.s.builder.operations(), std::vector<std::string>{"t1 no_operation s0c0t0"});
}

TEST(SimulatorCmdHandlerTest, IdleStopsAtTheFirstFailingTargetAndReportsIt) {
    fixture f(plans({"t0", "t1"}));
    f.s.builder.plans[0].throws["idle"] = [] {
        throw exceptions::simulator_error("the simulator went away");
    };
    // The exception does not leave idle: it is turned into a pending error on the protocol, as the
    // checks below show, and t1 gets no idle call in this step.
    f.handler().idle(f.s.protocol);
    std::vector<std::string> idled;
    for (const auto& c : *f.s.builder.calls) {
        idled.push_back(c.target + " " + c.what);
    }
    EXPECT_EQ(idled, std::vector<std::string>{"t0 idle"});
    ASSERT_TRUE(f.s.protocol.has_error());
    EXPECT_EQ(f.s.utilities->texts_at(error_level),
              std::vector<std::string>{"Simulator exception:the simulator went away"});
    // The next command is not run: the pending error goes out instead, category 255 as 2/1.
    f.s.builder.calls->clear();
    // The command is used up by reporting the earlier failure, so a host sees the idle error as
    // the answer to its next request.
    EXPECT_EQ(f.error(frame(0, {})), "2/1 the simulator went away");
    EXPECT_TRUE(f.s.builder.calls->empty());

    // The next idle step starts again from the first target.
    f.s.builder.plans.clear();
    f.handler().idle(f.s.protocol);
}

TEST(SimulatorCmdHandlerTest, FailuresOfCommandsBecomeTheirErrorReplies) {
    struct failure_case {
        std::function<void()> raise;
        const char* reply;
        const char* logged;
    };
    // Pairs an exception with the two error numbers and the text of its reply. A lost connection
    // gives 3/2, raise_category_error(9) gives 2/9, and a plain runtime_error gives 2/1. The log
    // prefix tells simulator exceptions from other ones, which are logged as unknown.
    const failure_case cases[] = {
        {[] { throw exceptions::simulator_in_use(3, "x"); }, "2/1 Simulator is in use",
         "Simulator exception:Simulator is in use"},
        {[] { throw exceptions::connection_lost("Failed in call to RunState"); },
         "3/2 Failed in call to RunState", "Simulator exception:Failed in call to RunState"},
        {[] { exceptions::raise_category_error(9, "Command not available in this comms type"); },
         "2/9 Command not available in this comms type",
         "Simulator exception:Command not available in this comms type"},
        {[] { throw std::runtime_error("plain failure"); }, "2/1 plain failure",
         "Unknown exception:plain failure"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.reply);
        fixture f(plans({"t0"}));
        f.s.builder.plans[0].throws["no_operation"] = c.raise;
        EXPECT_EQ(f.error(frame(0, {})), c.reply);
        EXPECT_EQ(f.s.utilities->texts_at(error_level), std::vector<std::string>{c.logged});
    }
}

// A gpf is the exception type that dispatch does not turn into an error reply. It reaches the
// caller with nothing sent, so the caller has to deal with the dead simulator.
TEST(SimulatorCmdHandlerTest, ASimulatorFaultLeavesDispatchWithoutAReply) {
    fixture f(plans({"t0"}));
    f.s.builder.plans[0].throws["no_operation"] = [] {
        throw exceptions::gpf("Simulator stopped with no warning");
    };
    // reply() cannot be used here because it expects one sent frame. The handler must still be
    // made first, as made is used directly below.
    f.handler();
    f.s.protocol.load(frame(0, {}));
    EXPECT_THROW(f.made->dispatch(f.s.protocol), exceptions::gpf);
    EXPECT_TRUE(f.s.protocol.sent.empty());
}

// Command 36 stops the thread unless flag bit 0 asks to leave it running and the target does
// not need it stopped; command 33 never stops it.
TEST(SimulatorCmdHandlerTest, TheStopRuleFollowsFlagBit0AndTheTarget) {
    struct stop_case {
        std::uint16_t number;
        std::uint16_t flags;
        bool needs_stop;
        bool stopped;
    };
    // In 0xFFFE every flag except bit 0 is set, and the thread is still stopped, so the other bits
    // play no part. With bit 0 set, needs_stop alone decides: 36 with flags 1 stops only in the
    // third case.
    const stop_case cases[] = {
        {36, 0, false, true},      {36, 1, false, false}, {36, 1, true, true},
        {36, 0xFFFE, false, true}, {33, 0, false, false}, {33, 1, true, false},
    };
    for (const stop_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.number) + " " + std::to_string(c.flags));
        fixture f(plans({"t0"}));
        f.s.builder.plans[0].needs_stop = c.needs_stop;
        f.reply(frame(c.number, zeros(32), 0, 0, 1, c.flags));
        std::vector<std::string> seen;
        for (const auto& call : *f.s.builder.calls) {
            seen.push_back(call.what + " " + call.selector);
        }
        std::vector<std::string> expected;
        if (c.stopped) {
            // The stop comes before begin_command, so the thread is already halted when the target
            // starts on the command.
            expected.push_back("stop_thread s0c0t1");
        }
        expected.push_back("begin " + std::to_string(c.number));
        expected.push_back(std::string(c.number == 36 ? "read_memory" : "suspend") + " s0c0t1");
        EXPECT_EQ(seen, expected);
    }
}

TEST(SimulatorCmdHandlerTest, AThreadBeyondTheCountFailsOrRunsOnThread0) {
    // Commands 33 and 36 refuse a thread the target does not have, before any call to it. Command
    // 32, reset, falls back to thread 0 instead and also drops the thread context, so the recorded
    // selector is s0c0t0.
    fixture f(plans({"t0"}));
    // Thread 3, thread context 1, of a target with two threads.
    const std::uint16_t thread_word = 0x0183;
    EXPECT_EQ(f.error(frame(33, {}, 0, 0, thread_word)), "2/9 No target available");
    EXPECT_EQ(f.error(frame(36, zeros(32), 0, 0, thread_word)), "2/9 No target available");
    EXPECT_TRUE(f.s.builder.calls->empty());
    f.reply(frame(32, zeros(4), 0, 0, thread_word));
    std::vector<std::string> seen;
    for (const auto& call : *f.s.builder.calls) {
        seen.push_back(call.what + " " + call.selector);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"begin 32", "reset s0c0t0"}));

    fixture no_processor(plans({"t0"}));
    // With a thread count of 0 even thread 0 is beyond the count, so a frame with a zero thread
    // word is refused as well.
    no_processor.s.builder.plans[0].threads = 0;
    EXPECT_EQ(no_processor.error(frame(33, {})), "2/9 No target available");
    EXPECT_TRUE(no_processor.s.builder.calls->empty());
}

TEST(SimulatorCmdHandlerTest, AnUnknownCoreNamesTheRequestsSelector) {
    fixture f(plans({"t0"}));
    EXPECT_EQ(f.error(frame(36, zeros(32), 0, 5)), "2/3 Invalid thread_id :s0c5t0");
    // The thread word 0x0182 reads as thread 2 in its low bits with thread context 1. The context
    // is written out only when the request has one, as the line above shows.
    EXPECT_EQ(f.error(frame(36, zeros(32), 0, 5, 0x0182)), "2/3 Invalid thread_id :s0c5t2tc1");
    EXPECT_EQ(f.error(frame(6, {}, 1, 0)), "2/3 Invalid thread_id :s1c0t0");
    // Command 4 calls no target, yet its core must exist. Its thread is not held to the count: the
    // probe_tdd test below sends thread 5 and gets its records.
    EXPECT_EQ(f.error(frame(4, {}, 0, 5)), "2/3 Invalid thread_id :s0c5t0");
    EXPECT_TRUE(f.s.builder.calls->empty());
}

TEST(SimulatorCmdHandlerTest, XqResetRepliesBeforeTheSessionIsRebuilt) {
    for (const bool with_targets : {false, true}) {
        SCOPED_TRACE(with_targets);
        fixture f(with_targets ? plans({"t0"}) : plans({}));
        if (with_targets) {
            // With a target, the exception comes from its operation; without one, the handler
            // raises it itself. Both ways the host must get its answer first, as the caller
            // rebuilds the session on catching reset_xq.
            f.s.builder.plans[0].throws["xq_reset"] = [] { throw cmd_handler::reset_xq(); };
        }
        f.handler();
        f.s.protocol.load(frame(2, {}));
        EXPECT_THROW(f.made->dispatch(f.s.protocol), cmd_handler::reset_xq);
        ASSERT_EQ(f.s.protocol.sent.size(), 1u);
        // The answer is the bare header, with no error and no payload.
        EXPECT_EQ(f.s.protocol.sent[0], command_test::header_only(2));
    }
}

// The commands answered without a target are 2 and 6, tested separately, and 12, 14 and 15, tested
// here. Others that are known and long enough fail with 2/9.
TEST(SimulatorCmdHandlerTest, ASessionWithoutTargetsAnswersFiveCommands) {
    fixture f(plans({}));
    EXPECT_TRUE(f.handler().targets().empty());
    EXPECT_EQ(f.handler().description().socs.size(), 0u);

    const bytes mode = f.reply(frame(12, {}));
    EXPECT_EQ(mode.size(), 20u);
    EXPECT_EQ(get_be(mode, 16, 4), 0u);

    const bytes list = f.reply(frame(14, {}));
    // The names are separated by newlines; the length field must agree with the bytes sent.
    EXPECT_EQ(text_at(list, 16, list.size() - 16),
              "Target Comms Statistics\nXQ Boot Log\nXQ Errors Log\nXQ Trace Log\nXQ Warnings Log");
    EXPECT_EQ(list.size(), get_be(list, 0, 2));

    // Offset 0, at most 100 bytes.
    bytes request = zeros(8);
    request[7] = 100;
    const std::string name = "Target Comms Statistics";
    request.insert(request.end(), name.begin(), name.end());
    request.push_back(0);
    const bytes file = f.reply(frame(15, request));
    // The count is 11: the ten characters of \"statistics\" and the NUL. With the 16-byte header
    // and the 4-byte count the reply is 16 + 4 + 11 = 31 bytes.
    EXPECT_EQ(get_be(file, 16, 4), 11u);
    EXPECT_EQ(text_at(file, 20, file.size() - 20), "statistics");
    EXPECT_EQ(file.size(), 31u);
    EXPECT_EQ(f.error(frame(15, zeros(7))), "2/3 Not enough parameter data");

    // The payload length is checked before the target is looked for: 31 bytes give the parameter
    // error, and 32 bytes get as far as the missing target.
    EXPECT_EQ(f.error(frame(36, zeros(31))), "2/3 Not enough parameter data");
    EXPECT_EQ(f.error(frame(36, zeros(32))), "2/9 Could not communicate with target");
    EXPECT_EQ(f.error(frame(0, {})), "2/9 Could not communicate with target");
    EXPECT_EQ(f.error(frame(4, {})), "2/9 Could not communicate with target");
}

TEST(SimulatorCmdHandlerTest, TheSimulatorsLogAddsItsFilesBeforeTheStatistics) {
    fixture f(plans({}));
    // A simulator log adds four files even when the session has no targets. The complete list is
    // in alphabetical order.
    f.s.state->simulator_log = std::make_unique<zel::circular_log_impl>(0x1000);
    f.s.state->simulator_log->info("simulated");
    const bytes list = f.reply(frame(14, {}));
    EXPECT_EQ(text_at(list, 16, list.size() - 16),
              "Simulator Boot Log\nSimulator Errors Log\nSimulator Trace Log\nSimulator Warnings "
              "Log\nTarget Comms Statistics\nXQ Boot Log\nXQ Errors Log\nXQ Trace Log\nXQ "
              "Warnings Log");
}

TEST(SimulatorCmdHandlerTest, ReadProbeInfoNamesTheVirtualProbeAndTheConfiguration) {
    // 120 characters exceed the 96-byte name field, so the copy has to be cut.
    const std::string long_name(120, 'n');
    for (const bool with_targets : {false, true}) {
        SCOPED_TRACE(with_targets);
        fixture f(with_targets ? plans({"t0"}) : plans({}), "auto", long_name);
        const bytes info = f.reply(frame(6, {}));
        ASSERT_EQ(info.size(), 201u);
        EXPECT_EQ(get_be(info, 10, 2), 0u);
        EXPECT_EQ(text_at(info, 16, 16), "Virtual Probe");
        EXPECT_EQ(text_at(info, 32, 16), "Virtual Probe");
        // A name longer than the field fills it, with no NUL.
        EXPECT_EQ(text_at(info, 48, 96), long_name.substr(0, 96));
        // Compared with program_version() rather than with fixed numbers, so a new version does
        // not break the test.
        EXPECT_EQ(get_be(info, 176, 4), program_version().major);
        EXPECT_EQ(get_be(info, 180, 4), program_version().minor);
        EXPECT_EQ(get_be(info, 184, 4), program_version().patch);
        EXPECT_EQ(get_be(info, 188, 4), program_version().build);
        EXPECT_EQ(get_be(info, 192, 4), 33u);
        EXPECT_EQ(info[196], '^');
        EXPECT_EQ(get_be(info, 197, 4), 0u);
        EXPECT_EQ(text_at(info, 144, 16).size(), 11u);
        EXPECT_EQ(text_at(info, 160, 16).size(), 8u);
        // The fields are the same in both sessions, but with a target its own operation runs too.
        EXPECT_EQ(f.s.builder.operations(),
                  with_targets ? std::vector<std::string>{"t0 read_probe_info s0c0t0"}
                               : std::vector<std::string>{});
    }
}

// The words of a probe_tdd reply, little-endian as the records are held.
std::vector<std::uint32_t> words_of(const bytes& reply) {
    std::vector<std::uint32_t> words((reply.size() - 16) / 4);
    std::memcpy(words.data(), reply.data() + 16, words.size() * 4);
    return words;
}

TEST(SimulatorCmdHandlerTest, ProbeTddSendsTheRecordsOfTheLayout) {
    fixture f(plans({"t0", "t1"}));
    // Two records of 20 bytes; the second's length word has its low bits set.
    f.s.builder.plans[0].record = {20, 7, 1, 2, 3};
    f.s.builder.plans[1].record = {23, 7, 4, 5, 6};
    // Core 1 is addressed, yet the answer holds the records of both targets: the selector does not
    // narrow the description.
    const bytes tdd = f.reply(frame(4, {}, 0, 1, 5));
    ASSERT_EQ(tdd.size(), 108u);
    EXPECT_EQ(get_be(tdd, 0, 2), 108u);
    // A 3-word board record of 12 bytes, a 10-word SoC record of 40 bytes with its core count 2 at
    // index 6, then two core records of 5 words. That is 23 words or 92 bytes, 108 with the
    // header. The length word 23 is sent as it is, but only 20 bytes follow for it.
    const std::vector<std::uint32_t> expected{12, 1,  1, 40, 1, 4, 0,  0, 0, 2, 0, 0,
                                              1,  20, 7, 1,  2, 3, 23, 7, 4, 5, 6};
    EXPECT_EQ(words_of(tdd), expected);
    EXPECT_TRUE(f.s.builder.calls->empty());
}

TEST(SimulatorCmdHandlerTest, ProbeTddCompletesShortRecordsAndRefusesWhatDoesNotFit) {
    fixture short_record(plans({"t0"}));
    // The length word promises 16 bytes, which is four words, but only two are held. Zeros make up
    // the rest, so that a reader stepping by the length word stays aligned.
    short_record.s.builder.plans[0].record = {16, 7};
    const std::vector<std::uint32_t> expected{12, 1, 1, 40, 1, 4, 0, 0, 0, 1, 0, 0, 1, 16, 7, 0, 0};
    EXPECT_EQ(words_of(short_record.reply(frame(4, {}))), expected);

    fixture large(plans({"t0"}));
    // 0xFFF0 is 65520 bytes. With 16 for the header, 12 for the board and 40 for the SoC the reply
    // would need 65588, more than its 16-bit length field can express.
    large.s.builder.plans[0].record = {0xFFF0, 7};
    EXPECT_EQ(large.error(frame(4, {})), "2/3 The target description does not fit the reply");
}

TEST(SimulatorCmdHandlerTest, FramesShorterThanTheirHeaderAreRefused) {
    fixture f(plans({"t0"}));
    for (const std::uint16_t length : {0, 1, 8, 15}) {
        SCOPED_TRACE(length);
        bytes short_frame = frame(36, zeros(32));
        // Overwrites the big-endian length field only; the bytes of the full frame stay behind it.
        // The lengths run up to 15, one less than the header.
        short_frame[0] = 0;
        short_frame[1] = static_cast<std::uint8_t>(length);
        EXPECT_EQ(f.error(short_frame), "2/3 Not enough parameter data");
    }
    EXPECT_TRUE(f.s.builder.calls->empty());
    // A refused frame leaves no state behind: the next proper command runs as usual.
    f.reply(frame(0, {}));
    EXPECT_EQ(f.s.builder.operations(), std::vector<std::string>{"t0 no_operation s0c0t0"});
}

TEST(SimulatorCmdHandlerTest, EmptyDiagnosticFileNamesStayInsideTheReply) {
    fixture f(plans({}));
    for (const std::uint32_t maximum : {0u, 5u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(maximum);
        bytes request;
        put_be(request, 0, 4);
        put_be(request, maximum, 4);
        request.push_back(0);
        const bytes file = f.reply(frame(15, request));
        // The data is capped at 65515 bytes, the largest reply of 65535 less 20 for header and
        // count. For a maximum of 5 the data is four dashes and a NUL, and the reply has 25 bytes.
        const std::size_t data = maximum == 0 ? 0 : std::min<std::size_t>(maximum, 0xFFFF - 20);
        EXPECT_EQ(file.size(), 20 + data);
        // The count is reported as 1 even when the maximum is 0 and no data follows, so it is not
        // a reliable size of the data in that case.
        EXPECT_EQ(get_be(file, 16, 4), std::max<std::size_t>(data, 1));
        if (data > 0) {
            EXPECT_EQ(std::string(file.begin() + 20, file.end() - 1), std::string(data - 1, '-'));
            EXPECT_EQ(file.back(), 0);
        }
    }
}

TEST(SimulatorCmdHandlerTest, CloseReachesEveryTargetInSelectorOrder) {
    // The setting puts t0 at s1c0, t1 at s0c1 and t2 at s0c0. Closing by selector therefore runs
    // opposite to the build order.
    fixture f(plans({"t0", "t1", "t2"}), "s1c0,s0c1,s0c0");
    f.handler().close();
    std::vector<std::string> closed;
    for (const auto& c : *f.s.builder.calls) {
        closed.push_back(c.target + " " + c.what);
    }
    EXPECT_EQ(closed, (std::vector<std::string>{"t2 close", "t1 close", "t0 close"}));
}

// Over the server's own host protocol and a TCP host on the loopback address: malformed frames
// are refused and the session goes on serving.
TEST(SimulatorCmdHandlerTest, OverTcpMalformedFramesAreRefusedAndServingGoesOn) {
    namespace lb = loopback_test;
    // Port 0 lets the system pick a free port, which connect() reads back, so parallel test runs
    // do not collide.
    zel::sockets::tcp::listener listener{zel::sockets::ip_address_with_port(
        zel::ip_address::loopback(), zel::sockets::port_number(0))};
    lb::recording_logger log;
    const std::shared_ptr<host_protocol> protocol =
        make_host_protocol(log, listener, "all", std::vector<zel::sockets::network_interface>());
    // No targets: the session's own diagnostic files answer.
    session_test::session s(plans({}));
    simulator::simulator_cmd_handler handler(s.processors, s.utilities, *protocol, s.comms,
                                             s.builder.creator());
    // Host and server share one thread, so the server has to be polled between the host's steps.
    // Both polls return false because the handshake is handled inside the protocol and is no
    // command for the handler.
    const auto connect = [&] {
        auto host = std::make_unique<lb::raw_host>(listener.local_port());
        EXPECT_FALSE(protocol->wait_for_command(0));
        host->send(lb::connect_request("me@127.0.0.1", 1, "", 0));
        EXPECT_FALSE(protocol->wait_for_command(0));
        EXPECT_EQ(host->receive(536).size(), 536u);
        return host;
    };
    // Serves the commands that have come, as the serve loop does.
    const auto serve = [&] {
        // The limit on passes turns a command that never arrives into a test failure instead of an
        // endless loop.
        for (int pass = 0; pass < 1000 && protocol->is_connected(); ++pass) {
            if (protocol->wait_for_command(0)) {
                handler.dispatch(*protocol);
                return;
            }
        }
        ADD_FAILURE() << "no command came";
    };
    const auto host = connect();

    // A frame shorter than its header ends its own connection only.
    {
        const auto other = connect();
        // The length 8 is below the header size. Here the protocol refuses the frame itself: no
        // command is reported, and the host gets an error reply and is disconnected.
        other->send(lb::frame(8, 36, 1));
        for (int pass = 0; pass < 10; ++pass) {
            EXPECT_FALSE(protocol->wait_for_command(0));
        }
        EXPECT_EQ(other->receive(528).size(), 528u);
        EXPECT_TRUE(other->closed_by_server());
    }

    // The frame is well formed and only its payload is a byte short, so it reaches the handler,
    // and the connection stays open after the error.
    host->send(lb::frame(16 + 31, 36, 2, zeros(31)));
    serve();
    const bytes short_payload = host->receive(528);
    EXPECT_EQ(error_of(short_payload), "2/3 Not enough parameter data");

    for (const std::uint32_t maximum : {0u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(maximum);
        bytes request(8, 0);
        lb::put32(request, 4, maximum);
        request.push_back(0);
        // A tag of its own: a repeated request would get the previous reply again.
        host->send(
            lb::frame(static_cast<std::uint16_t>(16 + request.size()), 15, 3 + maximum, request));
        serve();
        const std::size_t length = maximum == 0 ? 20 : 0xFFFF;
        const bytes file = host->receive(length);
        ASSERT_EQ(file.size(), length);
        EXPECT_EQ(get_be(file, 0, 2), length);
        EXPECT_EQ(get_be(file, 16, 4), maximum == 0 ? 1u : length - 20);
    }

    host->send(lb::frame(16, 65535, 4));
    serve();
    EXPECT_EQ(error_of(host->receive(528)), "2/9 Unknown Command : 65535");
    host->send(lb::frame(16, 6, 5));
    serve();
    const bytes info = host->receive(201);
    EXPECT_EQ(get_be(info, 10, 2), 0u);
    EXPECT_EQ(text_at(info, 16, 16), "Virtual Probe");
    // Nothing is left to read, so no request was answered twice or with more bytes than were
    // expected.
    EXPECT_FALSE(host->has_data());
}

} // namespace
