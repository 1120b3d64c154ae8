#include "simulators/target/sim_handler.h"

#include "foundation/base/exceptions.h"
#include "simulators/channels/store.h"
#include "simulators/target/tests/sim_target_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using sim_target_test::be32_at;
using sim_target_test::be64_at;
using sim_target_test::be_words;
using sim_target_test::bytes;
using sim_target_test::failure;
using sim_target_test::put_be32;
using sim_target_test::put_le32;
using sim_target_test::rig;
using simulator::sim_handler;

// A suspend or resume entry: SoC, core and the thread word, little-endian.
void entry(bytes& b, std::uint32_t soc, std::uint32_t core, std::uint32_t thread_word) {
    put_le32(b, soc);
    put_le32(b, core);
    put_le32(b, thread_word);
}

struct inquiry_reply {
    std::uint64_t stop_address;
    std::uint64_t status;
    std::uint64_t detail;
    std::uint64_t flags;
    bytes bitmap;
};

struct SimHandlerRunTest : ::testing::Test {
    rig r{2};

    inquiry_reply inquiry(std::uint16_t thread = 0, std::uint16_t context = 0xFFFF) {
        const bytes reply =
            r.send(&sim_handler::inquiry, 35, bytes(), rig::thread(thread, context));
        EXPECT_EQ(reply.size(), 80u);
        return {be64_at(reply, 16), be64_at(reply, 24), be64_at(reply, 32), be64_at(reply, 40),
                bytes(reply.begin() + 48, reply.end())};
    }
    // The first inquiry of a handler already reports the processor's state, as every later one
    // that finds nothing changed does.
    void settle() {
        const inquiry_reply first = inquiry();
        const inquiry_reply again = inquiry();
        EXPECT_NE(first.status, 12u);
        EXPECT_EQ(first.status, again.status);
        EXPECT_EQ(first.stop_address, again.stop_address);
    }
    test_support::stand_in_processor::thread_state& thread(std::uint32_t n) {
        return r.processor().threads[n];
    }
    void resume(std::uint32_t steps, const bytes& entries) {
        bytes payload;
        put_be32(payload, steps);
        payload.insert(payload.end(), entries.begin(), entries.end());
        r.send(&sim_handler::resume, 34, payload);
    }
    void suspend(const bytes& entries) { r.send(&sim_handler::suspend, 33, entries); }
    bool logged(const std::string& text) {
        const auto& lines = r.logger.lines;
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
};

TEST_F(SimHandlerRunTest, TheFirstInquiryReportsTheProcessorsStateAndStartsIdleProcessing) {
    constexpr std::uint32_t pc_index = test_support::stand_in_processor::pc_index;
    thread(0).registers[pc_index] = integer_variant(std::uint32_t{0x80001234});
    thread(1).stopped = false;
    EXPECT_FALSE(r.handler->idle_processing_active());
    r.handler->idle();
    EXPECT_TRUE(r.processor().polls.empty());
    // Thread 0 stopped by the probe (kind 4) with the stand-in's code 0x100 + 4: an exception at
    // its program counter; thread 1 runs and has no program counter to report. The first
    // inquiry of each tells that already, as the next one does.
    struct expectation {
        std::uint16_t thread;
        std::uint64_t status;
        std::uint64_t detail;
        std::uint64_t stop_address;
    };
    const std::vector<expectation> cases = {{0, 4, 0x104, 0x80001234}, {1, 0, 0, 0x9C9C9C9C}};
    for (int pass = 0; pass < 2; ++pass) {
        for (const expectation& c : cases) {
            SCOPED_TRACE(testing::Message() << "pass " << pass << " thread " << c.thread);
            const inquiry_reply reply = inquiry(c.thread);
            EXPECT_EQ(reply.status, c.status);
            EXPECT_EQ(reply.detail, c.detail);
            EXPECT_EQ(reply.stop_address, c.stop_address);
            EXPECT_EQ(reply.flags, 0u);
        }
    }
    EXPECT_TRUE(logged("Enabling idle processing due to inquiry"));
    EXPECT_TRUE(r.handler->idle_processing_active());

    r.handler->idle();
    EXPECT_EQ(r.processor().polls, (std::vector<std::uint32_t>{0, 1}));
    // A hard reset of the link behind the session's back is reported once, at the thread's
    // program counter, and then the state again.
    r.link.hard_reset();
    const inquiry_reply after_reset = inquiry();
    EXPECT_EQ(after_reset.status, 12u);
    EXPECT_EQ(after_reset.stop_address, 0x80001234u);
    EXPECT_EQ(inquiry().status, 4u);
}

TEST_F(SimHandlerRunTest, IdlePollingFollowsItsSettingAndStopsWithAScanOrAReset) {
    settle();
    // "Idle Polling Enabled" := 0 (kind 4, size 4, a spare word, the value, the name).
    bytes setting = be_words({4, 4, 0});
    put_le32(setting, 0);
    const std::string name = "Idle Polling Enabled";
    setting.insert(setting.end(), name.begin(), name.end());
    setting.push_back(0);
    r.send(&sim_handler::write_setting, 10, setting);
    r.handler->idle();
    EXPECT_TRUE(r.processor().polls.empty());

    setting[12] = 1;
    r.send(&sim_handler::write_setting, 10, setting);
    r.handler->idle();
    EXPECT_EQ(r.processor().polls.size(), 2u);

    // A scan ends idle processing until the next inquiry.
    r.send(&sim_handler::jtag_scan, 16, be_words({0, 0, 0}));
    r.handler->idle();
    EXPECT_EQ(r.processor().polls.size(), 2u);
    inquiry();
    r.handler->idle();
    EXPECT_EQ(r.processor().polls.size(), 4u);
}

TEST_F(SimHandlerRunTest, HaltDetailsGiveBreakpointStatuses) {
    settle();
    struct row {
        std::uint16_t code;
        std::uint64_t status;
        std::uint64_t detail;
    };
    // The stand-in's code is its base plus the stop kind (4).
    const row rows[] = {{0x8005, 7, 5}, {0x4005, 6, 5}, {0xC005, 7, 0x4005}, {0x0005, 4, 5}};
    for (const row& c : rows) {
        thread(1).halt_code_base = static_cast<std::uint16_t>(c.code - 4);
        // A new program counter makes the report ask the processor again.
        thread(1).registers[test_support::stand_in_processor::pc_index] =
            integer_variant(std::uint32_t{c.code});
        const inquiry_reply reply = inquiry(1);
        EXPECT_EQ(reply.status, c.status) << std::hex << c.code;
        EXPECT_EQ(reply.detail, c.detail) << std::hex << c.code;
        EXPECT_EQ(reply.stop_address, c.code);
    }
}

TEST_F(SimHandlerRunTest, DisabledAndOfflineCoresReportWithoutAProcessor) {
    settle();
    r.send(&sim_handler::enable_core, 13, be_words({0}));
    inquiry_reply reply = inquiry();
    EXPECT_EQ(reply.status, 19u);
    EXPECT_EQ(reply.stop_address, 0u);
    r.send(&sim_handler::enable_core, 13, be_words({1}));
    r.handler->close();
    reply = inquiry();
    EXPECT_EQ(reply.status, 18u);
    EXPECT_EQ(reply.stop_address, 0u);
    // Channel commands do nothing without a processor.
    r.channels(0)->simulator_end(3)->write(reinterpret_cast<const std::uint8_t*>("abc"), 3);
    const bytes read = r.send(&sim_handler::read_channel, 45, be_words({3, 10}));
    EXPECT_EQ(read.size(), 20u);
    EXPECT_EQ(be32_at(read, 16), 0u);
}

TEST_F(SimHandlerRunTest, HaltsForCommandsAndForTheHostAreReportedApart) {
    settle();
    thread(0).stopped = false;
    EXPECT_EQ(inquiry().status, 0u);
    EXPECT_EQ(inquiry().stop_address, 0x9C9C9C9Cu);
    r.handler->stop_thread(rig::thread(0));
    EXPECT_EQ(thread(0).halts, 1u);
    EXPECT_EQ(inquiry().status, 2u);
    // Already stopped: no halt, and the halt for the command is still what is reported.
    r.handler->stop_thread(rig::thread(0));
    EXPECT_EQ(thread(0).halts, 1u);
    EXPECT_EQ(inquiry().status, 2u);

    thread(1).stopped = false;
    bytes entries;
    entry(entries, 0, 0, 1);
    suspend(entries);
    EXPECT_EQ(thread(1).halts, 1u);
    EXPECT_EQ(inquiry(1).status, 1u);
}

TEST_F(SimHandlerRunTest, HaltsThatFailAreLoggedOrUndone) {
    settle();
    thread(0).stopped = false;
    r.processor().halt_fault = "ignore";
    r.handler->stop_thread(rig::thread(0));
    EXPECT_TRUE(logged("Thread 0 did not not stop on request"));

    // A thread-context error while halting for a command lets the thread go again.
    r.processor().halt_fault = "context";
    const unsigned resumes = thread(0).resumes;
    r.handler->stop_thread(rig::thread(0));
    EXPECT_EQ(thread(0).resumes, resumes + 1);
    // For the host it passes on.
    bytes entries;
    entry(entries, 0, 0, 0);
    EXPECT_EQ(failure([&] { suspend(entries); }), "category 2 code 3: no such thread context");
}

TEST_F(SimHandlerRunTest, ResumeRunsOrStepsTheThreadsItAddresses) {
    settle();
    bytes entries;
    entry(entries, 0, 0, 0);
    entry(entries, 0, 1, 1); // another handler's
    entry(entries, 1, 0, 1); // another handler's
    resume(3, entries);
    EXPECT_EQ(thread(0).steps, 3u);
    EXPECT_EQ(thread(1).steps, 0u);
    EXPECT_EQ(inquiry().status, 3u);
    // Reported once.
    EXPECT_EQ(inquiry().status, 4u);

    resume(0, entries);
    EXPECT_EQ(thread(0).resumes, 1u);
    EXPECT_EQ(inquiry().status, 0u);
    // A running thread is not run again.
    resume(0, entries);
    EXPECT_EQ(thread(0).resumes, 1u);
    EXPECT_EQ(thread(1).resumes, 0u);
}

// A host names the first of its targets in the header and only the others in the payload: a
// command for one thread carries no entries and still reaches that thread.
TEST_F(SimHandlerRunTest, ACommandWithoutEntriesAddressesTheRequestsOwnThread) {
    settle();
    bytes steps;
    put_be32(steps, 2);
    r.send(&sim_handler::resume, 34, steps, rig::thread(1));
    EXPECT_EQ(thread(1).steps, 2u);
    EXPECT_EQ(thread(0).steps, 0u);

    bytes run;
    put_be32(run, 0);
    r.send(&sim_handler::resume, 34, run, rig::thread(1));
    EXPECT_EQ(thread(1).resumes, 1u);
    EXPECT_FALSE(thread(1).stopped);
    r.send(&sim_handler::suspend, 33, bytes(), rig::thread(1));
    EXPECT_EQ(thread(1).halts, 1u);
    EXPECT_TRUE(thread(1).stopped);
    EXPECT_EQ(thread(0).halts, 0u);
}

// A list of several targets, as the host's client sends it: the first in the header, the others
// as entries; each thread acts once, also when the header's thread is listed again.
TEST_F(SimHandlerRunTest, ACommandForSeveralThreadsActsOnTheHeadersThreadAndItsEntries) {
    settle();
    bytes steps;
    put_be32(steps, 1);
    entry(steps, 0, 0, 0);
    entry(steps, 0, 0, 1); // the header's own thread again
    r.send(&sim_handler::resume, 34, steps, rig::thread(1));
    EXPECT_EQ(thread(1).steps, 1u);
    EXPECT_EQ(thread(0).steps, 1u);

    bytes run;
    put_be32(run, 0);
    entry(run, 0, 0, 0);
    r.send(&sim_handler::resume, 34, run, rig::thread(1));
    EXPECT_EQ(thread(1).resumes, 1u);
    EXPECT_EQ(thread(0).resumes, 1u);
    bytes halt;
    entry(halt, 0, 0, 0);
    r.send(&sim_handler::suspend, 33, halt, rig::thread(1));
    EXPECT_EQ(thread(1).halts, 1u);
    EXPECT_EQ(thread(0).halts, 1u);
}

TEST_F(SimHandlerRunTest, HostileThreadListsAreRefusedBeforeAnyThreadMoves) {
    settle();
    thread(0).stopped = false;
    bytes entries;
    entry(entries, 0, 0, 0);
    entry(entries, 0, 0, 9);
    const std::string refused = "category 2 code 3: Thread 9 has no thread context slot";
    EXPECT_EQ(failure([&] { suspend(entries); }), refused);
    EXPECT_EQ(thread(0).halts, 0u);
    EXPECT_EQ(failure([&] { resume(0, entries); }), refused);
    EXPECT_EQ(thread(0).resumes, 0u);
    // A thread word whose thread number is 8 with a context in its high half.
    bytes context_entry;
    entry(context_entry, 0, 0, 0x00038008);
    EXPECT_EQ(failure([&] { suspend(context_entry); }),
              "category 2 code 3: Thread 8 has no thread context slot");
    EXPECT_EQ(failure([&] { inquiry(9); }),
              "category 2 code 3: Thread 9 has no thread context slot");
    EXPECT_TRUE(r.processor().tc_calls.empty());

    // A resume of two bytes holds no entries.
    EXPECT_EQ(failure([&] { r.send(&sim_handler::resume, 34, bytes{0, 0}); }), "");
    EXPECT_EQ(thread(0).resumes + thread(0).steps, 0u);
}

TEST_F(SimHandlerRunTest, StepCountsAreBoundedAndTheCancellerIsAskedBetweenSteps) {
    settle();
    bytes entries;
    entry(entries, 0, 0, 0);
    resume(3, entries);
    EXPECT_EQ(thread(0).steps, 3u);
    // Asked between steps, not before the first.
    EXPECT_EQ(r.cancel.checks, 2u);

    struct {
        std::uint32_t steps;
        const char* refused;
    } const cases[] = {
        {0x10000, ""},
        {0x10001, "category 2 code 3: Step count 65537 is more than the 65536 steps one resume "
                  "takes"},
        {0x04000000, "category 2 code 3: Step count 67108864 is more than the 65536 steps one "
                     "resume takes"},
        {0xFFFFFFFF, "category 2 code 3: Step count 4294967295 is more than the 65536 steps one "
                     "resume takes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        const unsigned before = thread(0).steps;
        EXPECT_EQ(failure([&] { resume(c.steps, entries); }), c.refused);
        EXPECT_EQ(thread(0).steps - before, *c.refused ? 0u : c.steps);
    }
    // Entries for another handler's threads move nothing here: only the header's own thread steps.
    bytes other;
    entry(other, 1, 0, 0);
    const unsigned own_before = thread(0).steps;
    EXPECT_EQ(failure([&] { resume(2, other); }), "");
    EXPECT_EQ(thread(0).steps - own_before, 2u);
    EXPECT_EQ(thread(1).steps, 0u);

    // A cancelled session stops stepping at once.
    const unsigned before = thread(0).steps;
    r.cancel.checks = 0;
    r.cancel.stop_at = 5;
    EXPECT_THROW(resume(100, entries), std::runtime_error);
    EXPECT_EQ(thread(0).steps - before, 5u);
}

TEST_F(SimHandlerRunTest, AnInquiryOfAThreadContextLeavesNoneSelected) {
    settle();
    inquiry(0, 2);
    EXPECT_EQ(r.processor().tc_calls, (std::vector<std::string>{"0:2", "0:255"}));
    // The next command naming the context selects it again.
    bytes payload{0, 1, 0, 0, 0, 0, 0, 0};
    put_be32(payload, 0);
    put_be32(payload, 0x1000);
    r.send(&sim_handler::remote_breakpoint, 89, payload, rig::thread(0, 2));
    EXPECT_EQ(r.processor().tc_calls, (std::vector<std::string>{"0:2", "0:255", "0:2"}));
    EXPECT_EQ(r.processor().breakpoints, (std::vector<std::string>{"0 insert 0 4096"}));
    payload[0] = 1;
    EXPECT_EQ(
        failure([&] { r.send(&sim_handler::remote_breakpoint, 89, payload, rig::thread(0, 2)); }),
        "category 2 code 3: unsupported breakpoint type");
}

TEST_F(SimHandlerRunTest, TheChannelBitmapShowsChannelsWithDataForTheHost) {
    settle();
    const std::uint8_t byte = 1;
    for (std::int32_t n : {0, 9, 255}) {
        r.channels(0)->simulator_end(n)->write(&byte, 1);
    }
    // A channel that exists but holds nothing for the host.
    r.channels(0)->host_end(17)->write(&byte, 1);
    bytes expected(32, 0);
    expected[0] = 0x01;
    expected[1] = 0x02;
    expected[31] = 0x80;
    EXPECT_EQ(inquiry().bitmap, expected);
    EXPECT_EQ(inquiry(1).bitmap, bytes(32, 0));
}

TEST_F(SimHandlerRunTest, ChannelsMoveWhatFitsTheRequestAndTheReply) {
    std::vector<std::uint8_t> ten(10);
    for (std::size_t i = 0; i < ten.size(); ++i) {
        ten[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    auto channels = r.channels(0);
    channels->simulator_end(4)->write(ten.data(), 10);
    bytes reply = r.send(&sim_handler::read_channel, 45, be_words({4, 1000}));
    EXPECT_EQ(be32_at(reply, 16), 10u);
    EXPECT_EQ(reply.size(), 16u + 14u);
    EXPECT_EQ(bytes(reply.begin() + 20, reply.end()), ten);

    // A reply with room for 6 bytes after its count word.
    channels->simulator_end(4)->write(ten.data(), 10);
    reply = r.send(&sim_handler::read_channel, 45, be_words({4, 1000}), rig::thread(0), 26);
    EXPECT_EQ(be32_at(reply, 16), 6u);
    EXPECT_EQ(channels->host_end(4)->data_available(), 4u);

    // A count of 1000 with 5 bytes carried writes the 5.
    bytes write = be_words({5, 1000});
    write.insert(write.end(), ten.begin(), ten.begin() + 5);
    reply = r.send(&sim_handler::write_channel, 46, write);
    EXPECT_EQ(be32_at(reply, 16), 5u);
    EXPECT_EQ(channels->simulator_end(5)->data_available(), 5u);

    // 100 bytes into 99 bytes of space: nothing.
    std::vector<std::uint8_t> fill(sim_channels::queue_capacity - 5 - 99, 0);
    channels->host_end(5)->write(fill.data(), static_cast<std::uint32_t>(fill.size()));
    write = be_words({5, 100});
    write.resize(write.size() + 100, 0x55);
    reply = r.send(&sim_handler::write_channel, 46, write);
    EXPECT_EQ(be32_at(reply, 16), 0u);
    EXPECT_EQ(channels->host_end(5)->space(), 99u);

    reply = r.send(&sim_handler::channel_status, 47, be_words({5}));
    EXPECT_EQ(be32_at(reply, 16), 0u);
    EXPECT_EQ(be32_at(reply, 20), 99u);
}

TEST_F(SimHandlerRunTest, ChannelNumbersOutsideTheStoreAreRefused) {
    struct command {
        const char* name;
        std::function<bytes(std::uint32_t)> send;
    };
    const std::vector<command> commands{
        {"read",
         [&](std::uint32_t n) {
             return r.send(&sim_handler::read_channel, 45, be_words({n, 4}));
         }},
        {"write",
         [&](std::uint32_t n) {
             return r.send(&sim_handler::write_channel, 46, be_words({n, 4, 0}));
         }},
        {"status",
         [&](std::uint32_t n) { return r.send(&sim_handler::channel_status, 47, be_words({n})); }},
    };
    for (const auto& c : commands) {
        for (std::uint32_t n : {256u, 0xFFFFFFFFu, 0x80000000u}) {
            const std::string refused = failure([&] { c.send(n); });
            EXPECT_EQ(refused.rfind("category 2 code 3: ", 0), 0u) << c.name << " " << n;
        }
        EXPECT_EQ(failure([&] { c.send(255); }), "") << c.name;
    }
}

TEST_F(SimHandlerRunTest, ThreadContextListsFitTheirBuffer) {
    r.processor().tcs.assign(256, 7);
    bytes reply = r.send(&sim_handler::get_tcs, 52, bytes());
    EXPECT_EQ(reply.size(), 16u + 256u);
    EXPECT_EQ(reply.back(), 7);
    r.processor().tcs.push_back(8);
    EXPECT_EQ(failure([&] { r.send(&sim_handler::get_tcs, 52, bytes()); }),
              "category 2 code 3: more tcs present that buffer size=256");
}

} // namespace
