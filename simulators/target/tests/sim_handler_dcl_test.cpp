#include "simulators/target/sim_handler.h"

#include "cores/soc/tests/support/dcl_words.h"
#include "foundation/base/exceptions.h"
#include "foundation/text/strings.h"
#include "simulators/target/tests/sim_target_rig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using sim_target_test::be32_at;
using sim_target_test::be_words;
using sim_target_test::bytes;
using sim_target_test::failure;
using sim_target_test::rig;
using simulator::sim_handler;

const test_support::dcl_programs program({
    {"ret_7", "ret(imm(7))"},
    {"resume", "resume()"},
    {"bad_opcode", "[0x44000000]"},
    {"write_local", "copy(loc(0), imm(5))"},
    {"detach_1_from_timed", "prog(copy(loc(0), imm(0xfffffffe)), detach(loc(0), imm(1)))"},
});

constexpr std::uint32_t timed = 0xFFFFFFFE;
constexpr std::uint32_t now = 0xFFFFFFFF;

struct SimHandlerDclTest : ::testing::Test {
    rig r{2};

    bytes request(std::uint32_t version, std::uint32_t word_1,
                  const std::vector<std::uint32_t>& rest = {}) {
        std::vector<std::uint32_t> words{version, word_1};
        words.insert(words.end(), rest.begin(), rest.end());
        return be_words(words);
    }
    std::uint32_t setup(const std::string& name, std::uint16_t thread = 0) {
        const auto& words = program(name);
        const bytes reply = r.send(&sim_handler::dcl_setup_command_list, 63,
                                   request(1, static_cast<std::uint32_t>(words.size()), words),
                                   rig::thread(thread));
        EXPECT_EQ(be32_at(reply, 16), 1u);
        return be32_at(reply, 20);
    }
    void attach(std::uint32_t id, std::uint32_t event, std::uint16_t thread = 0) {
        r.send(&sim_handler::dcl_attach_command_list, 66, request(1, id, {event}),
               rig::thread(thread));
    }
    std::string dcl_log() {
        bytes payload = be_words({0, 0xF000});
        const std::string name = "Target DCL Log";
        payload.insert(payload.end(), name.begin(), name.end());
        payload.push_back(0);
        const bytes reply = r.send(&sim_handler::read_diagnostic_file, 15, payload);
        const std::uint32_t size = be32_at(reply, 16);
        return size == 0 ? std::string()
                         : std::string(reply.begin() + 20, reply.begin() + 20 + size - 1);
    }
    unsigned resumes(std::uint32_t thread = 0) { return r.processor().threads[thread].resumes; }
};

TEST_F(SimHandlerDclTest, ListIdsCountFromOnePerThreadAndRestartAfterAFlush) {
    EXPECT_EQ(setup("ret_7"), 1u);
    EXPECT_EQ(setup("ret_7"), 2u);
    EXPECT_EQ(setup("ret_7", 1), 1u);
    const bytes flushed = r.send(&sim_handler::dcl_flush_all, 70, be_words({1}), rig::thread(0));
    EXPECT_EQ(be32_at(flushed, 16), 1u);
    EXPECT_EQ(setup("ret_7"), 1u);
    EXPECT_EQ(setup("ret_7", 1), 2u);
    const std::string log = dcl_log();
    EXPECT_LT(log.find("Setup command list with id=0x00000002\n"), log.find("Flush all\n"));
}

TEST_F(SimHandlerDclTest, RequestsAreRefusedBeforeTheyTouchAnything) {
    struct refusal {
        const char* what;
        std::function<void()> send;
        std::string text;
    };
    const auto& words = program("resume");
    const auto count = static_cast<std::uint32_t>(words.size());
    const std::vector<refusal> cases{
        {"version 2",
         [&] { r.send(&sim_handler::dcl_setup_command_list, 63, request(2, count, words)); },
         "category 2 code 3: DCL version number (2) is not 1"},
        {"version 0x10", [&] { r.send(&sim_handler::dcl_flush_all, 70, be_words({0x10})); },
         "category 2 code 3: DCL version number (10) is not 1"},
        {"thread without a processor thread",
         [&] {
             r.send(&sim_handler::dcl_setup_command_list, 63, request(1, count, words),
                    rig::thread(2));
         },
         "category 2 code 3: Bad thread ID or sim not available"},
        {"run now on a thread it lacks",
         [&] {
             std::vector<std::uint32_t> rest{0};
             rest.insert(rest.end(), words.begin(), words.end());
             r.send(&sim_handler::dcl_run_now, 64, request(1, count, rest), rig::thread(9));
         },
         "category 2 code 3: Bad thread ID or sim not available"},
        // More list words than the request carries.
        {"setup word count",
         [&] { r.send(&sim_handler::dcl_setup_command_list, 63, request(1, 0x40000001, words)); },
         "category 2 code 3: Not enough parameter data"},
        {"run now word count",
         [&] {
             r.send(&sim_handler::dcl_run_now, 64, request(1, 0xFFFFFFFF, {0, words[0]}));
         },
         "category 2 code 3: Not enough parameter data"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure(c.send), c.text) << c.what;
    }
    EXPECT_EQ(resumes(), 0u);
    // Nothing was stored: the first list still gets id 1.
    EXPECT_EQ(setup("ret_7"), 1u);
}

TEST_F(SimHandlerDclTest, EngineFailuresAreLoggedAndRefusedWithTheirContext) {
    const auto& bad = program("bad_opcode");
    const std::string setup_failure =
        failure([&] { r.send(&sim_handler::dcl_setup_command_list, 63, request(1, 1, bad)); });
    EXPECT_EQ(setup_failure.rfind("category 2 code 3: DCL Exception in command list : \n", 0), 0u)
        << setup_failure;
    const std::string run_failure = failure([&] {
        r.send(&sim_handler::dcl_run_now, 64, request(1, 1, {0, bad[0]}));
    });
    EXPECT_EQ(run_failure.rfind("category 2 code 3: DCL Exception running command list : \n", 0),
              0u)
        << run_failure;
    const std::string log = dcl_log();
    EXPECT_EQ(log.rfind("DCL Exception in command list : \n", 0), 0u) << log;
    EXPECT_NE(log.find("DCL Exception running command list : \n"), std::string::npos);

    EXPECT_EQ(failure([&] { attach(5, now); }),
              "category 2 code 3: DCL Exception in command list : \nUnknown command list id : "
              "0x00000005");
}

TEST_F(SimHandlerDclTest, RunNowRunsAListOnceAndKeepsNothing) {
    const auto& words = program("resume");
    bytes payload = request(1, static_cast<std::uint32_t>(words.size()), {0});
    const bytes list = be_words(words);
    payload.insert(payload.end(), list.begin(), list.end());
    const bytes reply = r.send(&sim_handler::dcl_run_now, 64, payload);
    EXPECT_EQ(be32_at(reply, 16), 1u);
    EXPECT_EQ(resumes(), 1u);
    EXPECT_NE(dcl_log().find("Executing DCL instruction: "), std::string::npos);
    // Nothing was kept under an id.
    EXPECT_EQ(setup("ret_7"), 1u);
}

TEST_F(SimHandlerDclTest, ListsAttachedToTheTimedEventRunOnEveryIdleStep) {
    const std::uint32_t id = setup("resume");
    attach(id, timed);
    attach(id, timed);
    attach(setup("resume", 1), timed, 1);
    r.handler->idle();
    r.handler->idle();
    EXPECT_EQ(resumes(0), 2u);
    EXPECT_EQ(resumes(1), 2u);

    const std::string log = dcl_log();
    const std::string line = "Running list id=1 for event=fffffffe\n";
    std::size_t lines = 0;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
        ++lines;
    }
    // Two threads, two idle steps, two lines per run.
    EXPECT_EQ(lines, 8u);
    EXPECT_NE(log.find("Attach command list id=0x00000001 to event=0xfffffffe\n"),
              std::string::npos);

    r.send(&sim_handler::dcl_detach_command_list, 67, request(1, id, {timed}));
    r.handler->idle();
    EXPECT_EQ(resumes(0), 2u);
    EXPECT_EQ(resumes(1), 3u);
    EXPECT_NE(dcl_log().find("Detach command list id=0x00000001 to event=0xfffffffe\n"),
              std::string::npos);
}

TEST_F(SimHandlerDclTest, AListMayDetachItselfFromTheEventThatRunsIt) {
    // List 1 detaches itself from the timed event while the event runs it; list 2 still runs
    // in that step, and list 1 no more after it.
    attach(setup("detach_1_from_timed"), timed);
    attach(setup("resume"), timed);
    r.handler->idle();
    EXPECT_EQ(resumes(), 1u);
    r.handler->idle();
    EXPECT_EQ(resumes(), 2u);
    const std::string log = dcl_log();
    const std::string line = "Running list id=1 for event=fffffffe\n";
    std::size_t lines = 0;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
        ++lines;
    }
    // One run: its line before and after.
    EXPECT_EQ(lines, 2u);
}

TEST_F(SimHandlerDclTest, AttachingToRunNowRunsAStoredListAndAttachesNothing) {
    const std::uint32_t id = setup("resume");
    attach(id, now);
    EXPECT_EQ(resumes(), 1u);
    r.handler->idle();
    EXPECT_EQ(resumes(), 1u);
    EXPECT_NE(dcl_log().find("Running list id=1 for event=ffffffff\n"), std::string::npos);
}

TEST_F(SimHandlerDclTest, TimedEventsRemovalsAndTheirLogLines) {
    struct timed_case {
        std::uint32_t period;
        std::uint32_t repeat;
        std::uint32_t id;
        const char* line;
    };
    const timed_case cases[] = {
        {1000, 0, timed,
         "Setup timed event id=0xfffffffe with period=0x000003e8 with repeat=0x00000000\n"},
        // Any other period or repeat is an event of its own, ids counting down.
        {1000, 1, 0xFFFFFFD0,
         "Setup timed event id=0xffffffd0 with period=0x000003e8 with repeat=0x00000001\n"},
        {999, 0, 0xFFFFFFCF,
         "Setup timed event id=0xffffffcf with period=0x000003e7 with repeat=0x00000000\n"},
    };
    // The log file is listed from the first list on.
    setup("ret_7");
    for (const auto& c : cases) {
        const bytes reply =
            r.send(&sim_handler::dcl_setup_timed_event, 68, request(1, c.period, {c.repeat}));
        EXPECT_EQ(be32_at(reply, 16), 1u);
        EXPECT_EQ(be32_at(reply, 20), c.id) << c.period << " " << c.repeat;
        EXPECT_NE(dcl_log().find(c.line), std::string::npos) << c.line;
    }
    const bytes removed = r.send(&sim_handler::dcl_remove_command_list, 65, request(1, 5));
    EXPECT_EQ(be32_at(removed, 16), 1u);
    r.send(&sim_handler::dcl_remove_event, 69, request(1, 0x2A));
    const std::string log = dcl_log();
    EXPECT_NE(log.find("Remove command list with id=0x00000005\n"), std::string::npos);
    EXPECT_EQ(log.substr(log.size() - std::string("Remove event id=2a").size()),
              "Remove event id=2a");
}

// Timed events of periods of their own fire from the idle steps once due: a once-only event
// runs its list once, one without end again and again, and a flush of the thread ends both.
TEST_F(SimHandlerDclTest, TimedEventsOfTheirOwnRunTheirListsWhenDue) {
    const auto timed_event = [&](std::uint32_t period, std::uint32_t repeat, std::uint16_t thread) {
        return be32_at(r.send(&sim_handler::dcl_setup_timed_event, 68, request(1, period, {repeat}),
                              rig::thread(thread)),
                       20);
    };
    // Idle steps until the thread's resumes reach the count, or ten seconds have passed.
    const auto idle_until = [&](unsigned count, std::uint32_t thread) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (resumes(thread) < count && std::chrono::steady_clock::now() < deadline) {
            r.handler->idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return resumes(thread);
    };
    // Idle steps for a while, many periods long.
    const auto idle_for = [&](std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            r.handler->idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };

    const std::uint32_t once = timed_event(2000, 1, 0);
    const std::uint32_t always = timed_event(2000, 0, 1);
    EXPECT_NE(once, 0u);
    EXPECT_NE(always, 0u);
    EXPECT_NE(once, always);
    attach(setup("resume"), once);
    attach(setup("resume", 1), always, 1);
    EXPECT_EQ(idle_until(1, 0), 1u);
    EXPECT_GE(idle_until(3, 1), 3u);
    idle_for(std::chrono::milliseconds(40));
    EXPECT_EQ(resumes(0), 1u) << "the once-only event ran again";
    const std::string log = dcl_log();
    EXPECT_NE(log.find(zel::format_text("Running list id=1 for event=%x\n", once)),
              std::string::npos);
    EXPECT_NE(log.find(zel::format_text("Running list id=1 for event=%x\n", always)),
              std::string::npos);

    r.send(&sim_handler::dcl_flush_all, 70, be_words({1}), rig::thread(1));
    attach(setup("resume", 1), always, 1);
    const unsigned flushed = resumes(1);
    idle_for(std::chrono::milliseconds(40));
    EXPECT_EQ(resumes(1), flushed) << "the flushed thread's event still ran";
}

TEST_F(SimHandlerDclTest, TheLogIsListedWithTheFirstListAndKeepsItsNewestLines) {
    EXPECT_EQ(r.handler->diagnostic_files().list_text().find("Target DCL Log"), std::string::npos);
    setup("write_local");
    EXPECT_NE(r.handler->diagnostic_files().list_text().find("Target DCL Log"), std::string::npos);
    // Far more than the ring holds: each run logs its two lines and one instruction line.
    attach(1, timed);
    for (int i = 0; i < 400; ++i) {
        r.handler->idle();
    }
    const std::string log = dcl_log();
    EXPECT_LE(log.size(), 32768u);
    EXPECT_GT(log.size(), 32000u);
    // The oldest text left starts a line.
    EXPECT_TRUE(log.rfind("Running list id=1 for event=fffffffe\n", 0) == 0 ||
                log.rfind("Executing DCL instruction: ", 0) == 0)
        << log.substr(0, 80);
    EXPECT_EQ(log.back(), '\n');
}

} // namespace
