/*
 * Sends framed commands to sim_handler through a test session and checks the replies, the logs and
 * the calls that reach the processor. A processor_plan shapes the processor before the session is
 * built; the session makes its handlers only when a test first asks for a handler, a target or a
 * reply, so plans and link changes have to come before that. The tests go from commands without
 * effect over settings, scans and thread selection to failed connections, resets and diagnostic
 * files. Outcomes are compared as text: "ok", or category, code and message, as in "2/9 No target
 * available".
 */
#include "simulators/target/sim_handler.h"

#include "probe_server/serve_loop.h"
#include "probe_server/server_exception.h"
#include "simulators/target/tests/sim_handler_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace sim_handler_test;

// The level at which the connection tests read the session's log; other tests here read 40 for
// errors and 20 for memory traffic.
constexpr int warning_level = 30;

// One command number with its payload and the outcome text expected for it.
struct slot_case {
    std::uint16_t number;
    bytes payload;
    std::string outcome;
};

// Every slot that needs neither memory, registers nor command lists: the no-ops answer with
// the reply as the session prepared it, the refused commands with code 2 and their text.
TEST(SimHandlerTest, SlotsAnswerAsNoOpsOrRefuseWithTheirTexts) {
    // One session serves all the rows, so each row also shows that the refusals before it left the
    // session able to answer.
    session s;
    const bytes four(4, 0);
    const std::vector<slot_case> cases = {
        {0, {}, "ok"},
        {1, bytes(524, 0), "ok"},
        {3, {}, "ok"},
        {5, {}, "ok"},
        {6, {}, "ok"},
        {11, {}, "ok"},
        {38, {}, "ok"},
        {39, {}, "ok"},
        {56, bytes(12, 0), "ok"},
        {57, four, "ok"},
        {58, four, "ok"},
        {59, {}, "ok"},
        {60, bytes(16, 0), "ok"},
        {61, four, "ok"},
        {71, bytes(8, 0), "ok"},
        {93, bytes(17, 0), "ok"},
        {94, bytes(32, 0), "ok"},
        {53, {}, "2/2 get_tc_status support has not yet been implemented for simulators"},
        {80, bytes(24, 0), "2/2 configure_trace support has not been implemented"},
        {81, {}, "2/2 poll_trace support has not been implemented"},
        {82, bytes(8, 0), "2/2 trace_count support has not been implemented"},
        {90, {}, "2/2 Team support has not been implemented"},
        {91, four, "2/2 Team support has not been implemented"},
        {92, {}, "2/2 Team support has not been implemented"},
        {95, bytes(32, 0), "2/2 read_mod_write_registers has not been implemented"},
        {96, bytes(80, 0), "2/2 flash_device support has not been implemented"},
        {97, {}, "2/2 flash_device support has not been implemented"},
        {98, bytes(64, 0), "2/2 flash_device support has not been implemented"},
        {99, bytes(64, 0), "2/2 flash_device support has not been implemented"},
        {100, bytes(20, 0), "2/2 flash_device support has not been implemented"},
    };
    for (const slot_case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(s.outcome(frame(c.number, c.payload)), c.outcome);
    }
}

TEST(SimHandlerTest, ConfigurationQueriesAnswerFromTheTargetAndItsIdentity) {
    session s;
    EXPECT_EQ(word_at(s.reply(frame(12, {})), 0), 1u);
    EXPECT_EQ(word_at(s.reply(frame(48, {})), 0), 1u);
    const bytes soc = s.reply(frame(49, {}));
    EXPECT_EQ(word_at(soc, 0), 0xC0DEu);
    EXPECT_EQ(word_at(soc, 4), 1u);
    // Byte 16 of the payload, counted after the 16-byte reply header. The big-endian target in the
    // next test gives 0x1C at the same place.
    EXPECT_EQ(s.reply(frame(50, {})).at(16 + 16), 0x5E);
    // A disabled core still answers the queries that need no processor.
    EXPECT_EQ(s.outcome(frame(13, words({0}))), "ok");
    EXPECT_TRUE(s.target().core_disabled());
    EXPECT_EQ(word_at(s.reply(frame(49, {})), 0), 0xC0DEu);
    EXPECT_EQ(s.outcome(frame(13, words({1}))), "ok");
    EXPECT_FALSE(s.target().core_disabled());
}

TEST(SimHandlerTest, CoreConfigurationOfABigEndianTarget) {
    // The plan must be filled in before the session is constructed from it.
    processor_plan plan;
    plan.big_endian = true;
    session s(plan);
    EXPECT_EQ(s.reply(frame(50, {})).at(16 + 16), 0x1C);
}

TEST(SimHandlerTest, TheSettingsStartWithTheirDefaultsAndTakeOnlyFourByteNumbers) {
    session s;
    // Reads one setting by its zero-terminated name. The reply's payload is 16 bytes: kind 4, size
    // 4, one more word, then the value.
    const auto read = [&s](const std::string& name) {
        const bytes answer = s.reply(frame(9, command_test::text_bytes(name + '\0')));
        EXPECT_EQ(word_at(answer, 0), 4u) << name;
        EXPECT_EQ(word_at(answer, 4), 4u) << name;
        EXPECT_EQ(payload_of(answer).size(), 16u) << name;
        // The value is little-endian and starts at byte 28, which is the 16-byte header plus three
        // words; 78 56 34 12 reads as 0x12345678.
        return static_cast<std::uint32_t>(answer.at(28) | answer.at(29) << 8 | answer.at(30) << 16 |
                                          answer.at(31) << 24);
    };
    // Takes the kind and the raw bytes separately, so a test can send a wrong kind or a wrong
    // length; the size word is taken from the bytes given.
    const auto write = [&s](const std::string& name, std::uint32_t kind, const bytes& value) {
        bytes payload = words({kind, static_cast<std::uint32_t>(value.size()), 0});
        payload.insert(payload.end(), value.begin(), value.end());
        const bytes text = command_test::text_bytes(name + '\0');
        payload.insert(payload.end(), text.begin(), text.end());
        return s.outcome(frame(10, payload));
    };
    EXPECT_EQ(read("JTAG Clock"), 10000u);
    EXPECT_EQ(read("Timeout Scale"), 50u);
    EXPECT_EQ(read("Idle Polling Enabled"), 1u);
    EXPECT_EQ(read("Verbose Logging"), 0u);

    // A value of two bytes, or of kind 3, is answered with "ok" but ignored, so success alone does
    // not prove a change and the setting is read back each time.
    EXPECT_EQ(write("Idle Polling Enabled", 4, {0, 0}), "ok");
    EXPECT_EQ(read("Idle Polling Enabled"), 1u);
    EXPECT_EQ(write("Idle Polling Enabled", 3, {0, 0, 0, 0}), "ok");
    EXPECT_EQ(read("Idle Polling Enabled"), 1u);
    EXPECT_EQ(write("Idle Polling Enabled", 4, {0, 0, 0, 0}), "ok");
    EXPECT_EQ(read("Idle Polling Enabled"), 0u);
    EXPECT_EQ(write("JTAG Clock", 4, {0x78, 0x56, 0x34, 0x12}), "ok");
    EXPECT_EQ(read("JTAG Clock"), 0x12345678u);
    EXPECT_EQ(write("Verbose Logging", 4, {1, 0, 0, 0}), "ok");
    EXPECT_EQ(read("Verbose Logging"), 1u);

    // The names come in byte order, capitals before small letters, with a newline between them and
    // none at the end. The sampling settings are listed even though nothing has written them.
    const std::string names = command_test::bytes_text(payload_of(s.reply(frame(8, words({0})))));
    EXPECT_EQ(names, "Idle Polling Enabled\nJTAG Clock\nTimeout Scale\nVerbose Logging\nsampling "
                     "core num\nsampling duration\nsampling soc num\nsampling threads");
    // An unknown name is refused with category 2, code 3; only that prefix is compared, which
    // leaves the message free to change.
    EXPECT_EQ(
        s.outcome(frame(9, command_test::text_bytes(std::string("No Such") + '\0'))).substr(0, 4),
        "2/3 ");
}

// A value size beyond the request, or one that leaves no room for the name, is refused before
// anything is read past the request.
TEST(SimHandlerTest, WriteSettingSizesMustLieInsideTheRequest) {
    session s;
    const std::string refused = "2/3 Not enough parameter data";
    // Four bytes follow the three header words. Size 4 uses them all and leaves none for the name,
    // and 5 is one too many. 0xFFFFFFF4 plus the 12 header bytes is 2 to the power 32, which is 0
    // in 32-bit arithmetic, so the check must not depend on such a sum.
    for (const std::uint32_t size : {0xFFFFFFFFu, 0xFFFFFFF4u, 0x10000u, 5u, 4u}) {
        SCOPED_TRACE(size);
        bytes payload = words({4, size, 0, 0x10});
        EXPECT_EQ(s.outcome(frame(10, payload)), refused);
    }
}

TEST(SimHandlerTest, JtagScanEchoesTheScanDataOfTheBitCounts) {
    session s;
    const bytes data = {0xA1, 0xB2, 0xC3};
    // The bit counts are added before rounding up: 5 + 9 = 14 bits take 2 bytes, so the third data
    // byte is not echoed. Rounding each count by itself would give 3.
    bytes payload = words({0, 5, 9});
    payload.insert(payload.end(), data.begin(), data.end());
    EXPECT_EQ(payload_of(s.reply(frame(16, payload))), (bytes{0xA1, 0xB2}));
    struct hostile {
        std::uint32_t ir;
        std::uint32_t dr;
    };
    // Each pair needs more than the 3 bytes carried. 25 bits round up to 4 bytes; 0xFFFFFFFF + 1
    // is 0 in 32 bits; 0x80000 twice makes 0x20000 bytes, whose low 16 bits are 0. The sizes must
    // therefore be worked out in a wide enough type.
    for (const hostile h : {hostile{0xFFFFFFFF, 0xFFFFFFFF}, hostile{0xFFFFFFFF, 1}, hostile{0, 25},
                            hostile{0x80000, 0x80000}}) {
        SCOPED_TRACE(h.ir);
        bytes bad = words({0, h.ir, h.dr});
        bad.insert(bad.end(), data.begin(), data.end());
        EXPECT_EQ(s.outcome(frame(16, bad)), "2/3 Not enough parameter data");
    }
}

TEST(SimHandlerTest, AThreadContextIsSelectedOnlyWhenItChanges) {
    session s;
    // Builds the handler now, so that clearing the calls removes those made while connecting and
    // leaves only the ones caused by the reads.
    s.handler();
    s.processor().calls.clear();
    const bytes read = memory_payload(0, 4, 1, window_start);
    ASSERT_EQ(s.outcome(frame(36, read, with_context(1, 3))), "ok");
    ASSERT_EQ(s.outcome(frame(36, read, with_context(1, 3))), "ok");
    ASSERT_EQ(s.outcome(frame(36, read, 1)), "ok");
    std::vector<std::string> selections;
    // The processor notes other calls too; only the context selections matter here.
    for (const std::string& call : s.processor().calls) {
        if (call.rfind("tc ", 0) == 0) {
            selections.push_back(call);
        }
    }
    // The second read finds context 3 already selected and adds no call. The third names no
    // context, and 255 is what the processor is given to select none.
    EXPECT_EQ(selections, (std::vector<std::string>{"tc 1 3", "tc 1 255"}));
}

// The thread-context table has eight slots: a higher thread is refused before it is used, even
// on a processor with more threads.
TEST(SimHandlerTest, ThreadsOfEightOrMoreAreRefused) {
    processor_plan plan;
    // Threads 8, 9 and 11 do exist on this processor, so the refusal comes from the handler's
    // table and not from the thread count.
    plan.threads = 12;
    session s(plan);
    for (const std::uint16_t thread : {8, 9, 11}) {
        SCOPED_TRACE(thread);
        EXPECT_EQ(s.outcome(frame(36, memory_payload(0, 4, 1, window_start), thread)),
                  "2/3 Thread " + std::to_string(thread) + " has no thread context slot");
        EXPECT_EQ(s.outcome(frame(54, words({0, 0, 0}), with_context(thread, 2))),
                  "2/3 Thread " + std::to_string(thread) + " has no thread context slot");
    }
    // Thread 7 has the last slot and still works.
    EXPECT_EQ(s.outcome(frame(36, memory_payload(0, 4, 1, window_start), 7)), "ok");
}

TEST(SimHandlerTest, NeedsStopFollowsTheProcessorsMask) {
    struct row {
        std::uint32_t mask;
        std::uint16_t command;
        bool expected;
    };
    // Mask bit 1 covers command 36 and bit 2 command 37, while either is enough for 40. Bit 4
    // covers 42 and 43, bit 8 covers 41 and 44. Commands 45 and 32 need no stop with all four bits
    // set, nor does 35 with every bit set.
    const std::vector<row> rows = {
        {1, 36, true},  {2, 36, false},  {2, 37, true},   {1, 37, false},
        {2, 40, true},  {1, 40, true},   {4, 40, false},  {4, 42, true},
        {4, 43, true},  {8, 42, false},  {8, 41, true},   {8, 44, true},
        {4, 41, false}, {15, 45, false}, {15, 32, false}, {0xFFFFFFFF, 35, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.mask) + " " + std::to_string(r.command));
        // The mask is part of the plan, so each row needs a session of its own.
        processor_plan plan;
        plan.halt_mask = r.mask;
        session s(plan);
        EXPECT_EQ(s.target().needs_stop(r.command), r.expected);
    }
}

TEST(SimHandlerTest, ATargetNoFactoryRecognisesIsLeftOut) {
    session s;
    simulator::simulator_target_description other;
    other.family = 77;
    // Added before the handler is built, because that is when the link's targets are turned into
    // handlers.
    s.link->add(other);
    s.handler();
    // The session's own target is still there: one unknown target does not keep the others from
    // being served.
    EXPECT_EQ(s.targets.size(), 1u);
    const std::vector<std::string> errors = s.logged(40);
    EXPECT_NE(std::find_if(errors.begin(), errors.end(),
                           [](const std::string& line) {
                               return line.find("No compatible processor object was found for "
                                                "this target") != std::string::npos;
                           }),
              errors.end());
}

// A connection that fails leaves a handler whose core is disabled and which has no processor;
// one refused as unreachable (category 2, code 9) leaves no handler at all.
TEST(SimHandlerTest, FailedConnectionsDisableTheCoreOrLeaveTheTargetOut) {
    {
        processor_plan plan;
        plan.on_connect = [] { exceptions::raise_category_error(3, "link broke"); };
        session s(plan);
        // No target exists until handler() is called, so the failure happens in that call and not
        // in the session's constructor.
        ASSERT_EQ(s.targets.size(), 0u);
        s.handler();
        ASSERT_EQ(s.targets.size(), 1u);
        EXPECT_TRUE(s.target().core_disabled());
        EXPECT_FALSE(s.target().has_processor());
        EXPECT_EQ(s.logged(warning_level),
                  (std::vector<std::string>{"Problem connecting to simulator: link broke"}));
        EXPECT_EQ(word_at(s.reply(frame(12, {})), 0), 1u);
        // Enabling the core succeeds but makes no processor. The read after it is therefore
        // refused for want of a target, not because the core is disabled.
        EXPECT_EQ(s.outcome(frame(13, words({1}))), "ok");
        // Only the commands that need no thread reach the handler without a processor.
        EXPECT_EQ(s.outcome(frame(36, memory_payload(0, 4, 1, window_start))),
                  "2/9 No target available");
        // A soft reset is accepted without a processor, and unlike a hard one it does not try to
        // make one.
        EXPECT_EQ(s.outcome(frame(32, words({1}))), "ok");
    }
    {
        processor_plan plan;
        // Here creation itself yields null. The handler treats that like a failed connection: the
        // core is disabled and a warning is logged.
        plan.no_processor = true;
        session s(plan);
        s.handler();
        ASSERT_EQ(s.targets.size(), 1u);
        EXPECT_TRUE(s.target().core_disabled());
        EXPECT_EQ(s.logged(warning_level),
                  (std::vector<std::string>{"Problem connecting to simulator: The xq_info object "
                                            "create_processor function returned null"}));
        // A hard reset asks the identity again; when it still makes none, the reset fails so.
        EXPECT_EQ(s.outcome(frame(32, words({2}))),
                  "1/5 The xq_info object create_processor function returned null");
        EXPECT_FALSE(s.target().has_processor());
    }
    {
        processor_plan plan;
        // Code 9 instead of 3 is the whole difference from the first case, and it decides between
        // a disabled handler and none.
        plan.on_connect = [] { exceptions::raise_category_error(9, "asleep"); };
        session s(plan);
        s.handler();
        EXPECT_EQ(s.targets.size(), 0u);
        const std::vector<std::string> warnings = s.logged(warning_level);
        EXPECT_EQ(warnings, (std::vector<std::string>{"Cannot communicate with core 0 : asleep"}));
    }
}

// Without a processor the handler has no threads and describes its core by a placeholder;
// closing takes the processor, its memory and its command lists away.
TEST(SimHandlerTest, TheQueriesWithoutAProcessorAndAfterClosing) {
    {
        processor_plan plan;
        plan.no_processor = true;
        session s(plan);
        EXPECT_EQ(s.target().thread_count(), 0u);
        const auto record = s.target().core_description();
        ASSERT_TRUE(record);
        // The description is present even without a processor, so callers get a record and not
        // null.
        EXPECT_EQ(record->words, (std::vector<std::uint32_t>{8, 99}));
    }
    session s;
    // Asking for the target also builds the handler, and with it the processor's memory regions;
    // the map has to be read after this.
    EXPECT_EQ(s.target().thread_count(), 2u);
    EXPECT_NE(s.utilities->memory().describe_map().find("window"), std::string::npos);
    s.target().close();
    EXPECT_FALSE(s.target().has_processor());
    EXPECT_EQ(s.target().thread_count(), 0u);
    EXPECT_EQ(s.utilities->memory().describe_map().find("window"), std::string::npos);
}

// A handler left without a processor makes a new one at its next hard reset; the core stays
// disabled until the host enables it.
TEST(SimHandlerTest, AHardResetMakesTheMissingProcessor) {
    processor_plan plan;
    // Counts down across connections: the first connect sees 1 and throws, the second sees 0 and
    // goes through. It is declared before the session because the plan's function refers to it.
    int failures = 1;
    plan.on_connect = [&failures] {
        if (failures-- > 0) {
            exceptions::raise_category_error(3, "not yet");
        }
    };
    session s(plan);
    s.handler();
    ASSERT_FALSE(s.target().has_processor());
    EXPECT_EQ(s.outcome(frame(32, words({3}))), "ok");
    EXPECT_TRUE(s.target().has_processor());
    // The processor whose connection failed counts as the first; the reset made a second one
    // instead of trying the first again.
    EXPECT_EQ(s.processors.size(), 2u);
    // A new processor is reset before it is connected, and its memory is registered last.
    EXPECT_EQ(s.processor().calls,
              (std::vector<std::string>{"reset hard", "connect", "register_memory"}));
    // The processor is there by now, so the message is the one for a disabled core and not "No
    // target available".
    EXPECT_EQ(s.outcome(frame(36, memory_payload(0, 4, 1, window_start))),
              "2/9 Command not available when the core is disabled");
    EXPECT_EQ(s.outcome(frame(13, words({1}))), "ok");
    EXPECT_EQ(s.outcome(frame(36, memory_payload(0, 4, 1, window_start))), "ok");
}

TEST(SimHandlerTest, ResetsByType) {
    session s;
    s.handler();
    // Kept as a pointer to show that the resets below go to this same processor; the count of
    // processors is still 1 after them.
    link_processor* first = &s.processor();
    first->calls.clear();
    EXPECT_EQ(s.outcome(frame(32, words({1}))), "ok");
    EXPECT_EQ(first->calls, (std::vector<std::string>{"reset soft"}));
    // Types 2 to 6 all act as a hard reset, with the same three calls in the same order.
    for (const std::uint32_t type : {2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(type);
        // A reset made on the link leaves the handler with a refresh pending; its own hard reset
        // reconnects and so settles it.
        s.link->hard_reset();
        EXPECT_TRUE(s.target().refresh_pending());
        first->calls.clear();
        EXPECT_EQ(s.outcome(frame(32, words({type}))), "ok");
        EXPECT_EQ(first->calls,
                  (std::vector<std::string>{"reset hard", "connect", "register_memory"}));
        EXPECT_FALSE(s.target().refresh_pending());
    }
    // Types from 7 upwards are refused, and the number is printed unsigned, so 0xFFFFFFFF appears
    // as 4294967295.
    for (const std::uint32_t type : {7u, 8u, 9u, 10u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(s.outcome(frame(32, words({type}))),
                  "2/3 Unsuppored reset type " + std::to_string(type));
    }
    EXPECT_EQ(s.processors.size(), 1u);
    // Type 0 and xq_reset rebuild the session's handlers: the reply goes out first.
    for (const std::uint16_t number : {32, 2}) {
        s.protocol.sent.clear();
        s.protocol.load(frame(number, words({0})));
        // dispatch is called directly because the exception leaves it after the reply has been
        // handed to the protocol; a throw before sending would leave the sent list empty.
        EXPECT_THROW(s.handler().dispatch(s.protocol), cmd_handler::reset_xq);
        ASSERT_EQ(s.protocol.sent.size(), 1u);
        EXPECT_EQ(s.protocol.sent[0][10], 0);
    }
}

TEST(SimHandlerTest, DiagnosticFilesOfTheAttachedTarget) {
    session s;
    const bytes list = s.reply(frame(14, words({4096})));
    const std::string names = command_test::bytes_text(payload_of(list));
    for (const char* name :
         {"Target Memory Configuration", "Target Register Configuration", "Target Comms Statistics",
          "XQ Boot Log", "XQ Trace Log", "XQ Warnings Log", "XQ Errors Log"}) {
        EXPECT_NE(names.find(name), std::string::npos) << name;
    }
    // A file request is two words followed by the file's name with its terminating zero.
    bytes request = words({0, 4096});
    const bytes name =
        command_test::text_bytes(std::string("Target Register Configuration") + '\0');
    request.insert(request.end(), name.begin(), name.end());
    const std::string registers = command_test::bytes_text(payload_of(s.reply(frame(15, request))));
    // The file has a section for each of the two threads, so its text is built from the attached
    // processor.
    EXPECT_NE(registers.find("Thread 0 :\n"), std::string::npos);
    EXPECT_NE(registers.find("Thread 1 :\n"), std::string::npos);
    EXPECT_NE(registers.find("r7"), std::string::npos);
}

// A link that logs the simulator's own text adds the simulator log's four files to the server
// log's four.
TEST(SimHandlerTest, EightLogFilesWhenTheSimulatorLogs) {
    const char* const simulator_files[] = {"Simulator Boot Log", "Simulator Trace Log",
                                           "Simulator Warnings Log", "Simulator Errors Log"};
    for (const bool simulator_logs : {false, true}) {
        SCOPED_TRACE(simulator_logs);
        session s;
        if (simulator_logs) {
            // The log is put in place before the first command, since that command builds the
            // handler that has to find it.
            s.state->simulator_log = std::make_unique<zel::circular_log_impl>(0x8000);
            s.state->simulator_log->log(40, "simulator", "simulated core complains");
        }
        const std::string names =
            command_test::bytes_text(payload_of(s.reply(frame(14, words({4096})))));
        for (const char* name : simulator_files) {
            // Checked both ways: the four names must appear with a simulator log and must be
            // absent without one.
            EXPECT_EQ(names.find(name) != std::string::npos, simulator_logs) << name;
        }
        if (!simulator_logs) {
            continue;
        }
        bytes request = words({0, 4096});
        const bytes name = command_test::text_bytes(std::string("Simulator Errors Log") + '\0');
        request.insert(request.end(), name.begin(), name.end());
        const std::string errors =
            command_test::bytes_text(payload_of(s.reply(frame(15, request))));
        EXPECT_NE(errors.find("simulated core complains"), std::string::npos) << errors;
    }
}

// "Verbose Logging" hands the memory path the utilities as its traffic logger at once, and takes
// it away again.
TEST(SimHandlerTest, VerboseLoggingLogsMemoryTrafficAtOnce) {
    session s;
    // Counts the level 20 lines that mention the memory region "window", which is where the read's
    // address lies.
    const auto traffic_lines = [&s] {
        std::size_t count = 0;
        for (const std::string& line : s.logged(20)) {
            count += line.find("window") != std::string::npos ? 1 : 0;
        }
        return count;
    };
    const bytes read = memory_payload(0, 4, 1, window_start);
    // Writes the setting as a four-byte little-endian number, so the switch is the first value
    // byte and the other three stay 0.
    const auto verbose = [&s](std::uint8_t on) {
        bytes payload = words({4, 4, 0});
        payload.insert(payload.end(), {on, 0, 0, 0});
        const bytes name = command_test::text_bytes(std::string("Verbose Logging") + '\0');
        payload.insert(payload.end(), name.begin(), name.end());
        return s.outcome(frame(10, payload));
    };
    ASSERT_EQ(s.outcome(frame(36, read)), "ok");
    EXPECT_EQ(traffic_lines(), 0u);
    ASSERT_EQ(verbose(1), "ok");
    ASSERT_EQ(s.outcome(frame(36, read)), "ok");
    // The number of lines a read logs is not fixed here; it only has to be above zero, and to stay
    // the same after a read with logging off.
    const std::size_t logged = traffic_lines();
    EXPECT_GT(logged, 0u);
    ASSERT_EQ(verbose(0), "ok");
    ASSERT_EQ(s.outcome(frame(36, read)), "ok");
    EXPECT_EQ(traffic_lines(), logged);
}

TEST(SimHandlerTest, TheMemoryConfigurationShowsTheProcessorsRegions) {
    session s;
    bytes request = words({0, 4096});
    const bytes name = command_test::text_bytes(std::string("Target Memory Configuration") + '\0');
    request.insert(request.end(), name.begin(), name.end());
    const std::string text = command_test::bytes_text(payload_of(s.reply(frame(15, request))));
    // The full text is added to a failure's message, since a missing region is hard to explain
    // without seeing the map.
    EXPECT_NE(text.find("window"), std::string::npos) << text;
    EXPECT_NE(text.find("control"), std::string::npos) << text;
}

} // namespace
