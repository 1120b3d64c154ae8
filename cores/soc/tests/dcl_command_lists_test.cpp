#include "cores/soc/dcl_command_lists.h"

#include "cores/soc/tests/support/dcl_words.h"
#include "cores/soc/tests/support/failure_text.h"
#include "cores/soc/tests/support/fake_dcl_core.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "probe_server/probe/settings_manager.h"
#include "probe_server/probe/settings_record.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using test_support::failure_text;
using test_support::fake_dcl_core;

const test_support::dcl_programs program({
    {"resume", "resume()"},
    {"ret_7", "ret(imm(7))"},
    {"bad_opcode", "[0x44000000]"},
    {"forever", "b(0, 0)"},
    {"attach_1_to_idle", "attach(loc(0), imm(1))"},
    {"set_local_0_idle", "copy(loc(0), imm(0xfffffffe))"},
});

struct DclCommandListsTest : ::testing::Test {
    fake_dcl_core core{2};
    timer_event_list timers;

    std::uint32_t setup(const std::string& name, std::uint32_t thread = 0) {
        std::uint32_t id = 0;
        EXPECT_TRUE(core.dcl_setup_command_list(thread, 1, program(name), id));
        return id;
    }
    std::size_t resumes() const {
        std::size_t n = 0;
        for (const std::string& call : core.calls) {
            n += call.rfind("resume", 0) == 0;
        }
        return n;
    }
};

TEST_F(DclCommandListsTest, ListIdsCountFromOneAndRestartAfterAFlush) {
    EXPECT_EQ(setup("ret_7"), 1u);
    EXPECT_EQ(setup("ret_7"), 2u);
    EXPECT_EQ(setup("ret_7", 1), 1u);
    EXPECT_EQ(core.dcl_run(0, 2, dcl_event::run_now).to_uint32(), 7u);

    EXPECT_EQ(core.dcl_flush_all(0, 1, timers), 1u);
    EXPECT_EQ(failure_text([&] { core.dcl_run(0, 2, dcl_event::run_now); }),
              "category 2 code 3: DCL Exception in dcl_run : Unknown command list id : "
              "0x00000002");
    EXPECT_EQ(setup("ret_7"), 1u);
    // The other thread keeps its list.
    EXPECT_EQ(core.dcl_run(1, 1, dcl_event::run_now).to_uint32(), 7u);
}

TEST_F(DclCommandListsTest, AttachingToRunNowRunsTheListOnceAndKeepsNothing) {
    const std::uint32_t id = setup("resume");
    EXPECT_TRUE(core.dcl_attach_command_list(0, 1, id, dcl_event::run_now));
    EXPECT_EQ(core.calls, (std::vector<std::string>{"resume 1/2/0/-1 step 0 prepare 0"}));
    EXPECT_TRUE(core.attachments(0).empty());
    EXPECT_FALSE(core.dcl_run_periodic(dcl_event::run_now));
}

TEST_F(DclCommandListsTest, PeriodicRunsGoThreadByThreadInListIdOrder) {
    EXPECT_FALSE(core.dcl_run_periodic(dcl_event::idle));
    EXPECT_TRUE(core.calls.empty());

    setup("resume");
    setup("ret_7");
    setup("resume", 1);
    // A list that resumes and says which list it is would be clearer, but the order shows in the
    // threads the resumes name.
    core.dcl_attach_command_list(1, 1, 1, dcl_event::idle);
    core.dcl_attach_command_list(0, 1, 2, dcl_event::idle);
    core.dcl_attach_command_list(0, 1, 1, dcl_event::idle);
    EXPECT_TRUE(core.dcl_run_periodic(dcl_event::idle));
    EXPECT_EQ(core.calls, (std::vector<std::string>{"resume 1/2/0/-1 step 0 prepare 0",
                                                    "resume 1/2/1/-1 step 0 prepare 0"}));
    EXPECT_FALSE(core.dcl_run_periodic(-77));

    core.dcl_detach_command_list(0, 1, 1, dcl_event::idle);
    core.dcl_detach_command_list(1, 1, 1, dcl_event::idle);
    core.calls.clear();
    EXPECT_TRUE(core.dcl_run_periodic(dcl_event::idle));
    EXPECT_TRUE(core.calls.empty());
    core.dcl_detach_command_list(0, 1, 2, dcl_event::idle);
    EXPECT_FALSE(core.dcl_run_periodic(dcl_event::idle));
}

TEST_F(DclCommandListsTest, ListsAttachThroughTheSameAttachments) {
    const std::uint32_t target = setup("resume");
    std::vector<std::uint32_t> words = program("set_local_0_idle");
    const std::vector<std::uint32_t> attach = program("attach_1_to_idle");
    words.insert(words.end(), attach.begin(), attach.end());
    std::uint32_t id = 0;
    core.dcl_setup_command_list(0, 1, words, id);
    core.dcl_run(0, id, dcl_event::run_now);
    EXPECT_EQ(core.attachments(0).at(static_cast<std::uint32_t>(dcl_event::idle)),
              (std::set<std::uint32_t>{target}));
    EXPECT_TRUE(core.dcl_run_periodic(dcl_event::idle));
    EXPECT_EQ(resumes(), 1u);
}

TEST_F(DclCommandListsTest, TimedEventsTakeProgramWideIds) {
    std::int32_t id = 0;
    EXPECT_TRUE(core.dcl_setup_timed_event(0, 1, 1000, 0, id, timers));
    EXPECT_EQ(id, dcl_event::idle);
    EXPECT_TRUE(timers.empty());

    std::int32_t first = 0;
    std::int32_t second = 0;
    core.dcl_setup_timed_event(1, 1, 1000, 5, first, timers);
    core.dcl_setup_timed_event(0, 1, 2500, 0, second, timers);
    EXPECT_LE(first, -48);
    EXPECT_EQ(second, first - 1);
    ASSERT_EQ(timers.size(), 2u);
    const timer_event& a = timers.front();
    EXPECT_EQ(a.id, first);
    EXPECT_EQ(a.period, 1u);
    EXPECT_EQ(a.soc, fake_dcl_core::soc_number);
    EXPECT_EQ(a.core, fake_dcl_core::core_number);
    EXPECT_EQ(a.list_id, 1u);
    EXPECT_TRUE(a.limited);
    EXPECT_EQ(a.remaining, 5u);
    const timer_event& b = timers.back();
    EXPECT_EQ(b.period, 2u);
    EXPECT_EQ(b.list_id, 0u);
    EXPECT_FALSE(b.limited);

    // A flush drops the timed events of its thread only.
    core.dcl_flush_all(0, 1, timers);
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers.front().id, first);
}

TEST_F(DclCommandListsTest, TimedEventIdsRestartForANewSession) {
    std::int32_t taken = 0;
    core.dcl_setup_timed_event(0, 1, 2000, 0, taken, timers);
    dcl_timing::restart_timed_event_ids();
    fake_dcl_core other{1};
    timer_event_list others;
    std::int32_t first = 0;
    std::int32_t second = 0;
    other.dcl_setup_timed_event(0, 1, 2000, 0, first, others);
    other.dcl_setup_timed_event(0, 1, 3000, 0, second, others);
    EXPECT_EQ(first, -48);
    EXPECT_EQ(second, -49);
    ASSERT_EQ(others.size(), 2u);
    EXPECT_EQ(others.front().id, -48);
}

TEST_F(DclCommandListsTest, NothingRunsForARemovedEvent) {
    const std::uint32_t list = setup("resume");
    std::int32_t timed = 0;
    core.dcl_setup_timed_event(0, 1, 5000, 0, timed, timers);
    core.dcl_attach_command_list(0, 1, list, timed);
    core.dcl_attach_command_list(0, 1, list, dcl_event::idle);
    EXPECT_TRUE(core.dcl_run_periodic(timed));

    EXPECT_TRUE(core.dcl_remove_event(0, 1, timed));
    EXPECT_TRUE(timers.empty());
    EXPECT_FALSE(core.dcl_run_periodic(timed));
    EXPECT_TRUE(core.dcl_remove_event(0, 1, dcl_event::idle));
    EXPECT_FALSE(core.dcl_run_periodic(dcl_event::idle));
    EXPECT_EQ(resumes(), 1u);
    EXPECT_TRUE(core.dcl_remove_event(0, 1, -12345));
}

TEST_F(DclCommandListsTest, ARemovedListIsNoLongerAttached) {
    const std::uint32_t list = setup("resume");
    core.dcl_attach_command_list(0, 1, list, dcl_event::idle);
    EXPECT_TRUE(core.dcl_remove_command_list(0, 1, list));
    EXPECT_FALSE(core.dcl_run_periodic(dcl_event::idle));
    EXPECT_TRUE(core.dcl_remove_command_list(0, 1, 99));
    EXPECT_EQ(resumes(), 0u);
}

TEST_F(DclCommandListsTest, VersionAndThreadAreCheckedFirst) {
    std::uint32_t list_id = 0;
    std::int32_t event_id = 0;
    const std::vector<std::uint32_t> words = program("ret_7");
    const std::vector<std::pair<const char*, std::function<void(std::uint32_t, std::uint32_t)>>>
        operations = {
            {"setup", [&](std::uint32_t t,
                          std::uint32_t v) { core.dcl_setup_command_list(t, v, words, list_id); }},
            {"remove",
             [&](std::uint32_t t, std::uint32_t v) { core.dcl_remove_command_list(t, v, 1); }},
            {"attach",
             [&](std::uint32_t t, std::uint32_t v) { core.dcl_attach_command_list(t, v, 1, -2); }},
            {"detach",
             [&](std::uint32_t t, std::uint32_t v) { core.dcl_detach_command_list(t, v, 1, -2); }},
            {"flush", [&](std::uint32_t t, std::uint32_t v) { core.dcl_flush_all(t, v, timers); }},
            {"remove event",
             [&](std::uint32_t t, std::uint32_t v) { core.dcl_remove_event(t, v, -2); }},
            {"timed event",
             [&](std::uint32_t t, std::uint32_t v) {
                 core.dcl_setup_timed_event(t, v, 5000, 0, event_id, timers);
             }},
        };
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.first);
        EXPECT_EQ(failure_text([&] { operation.second(7, 0); }),
                  "category 2 code 3: DCL version number is not 1");
        EXPECT_EQ(failure_text([&] { operation.second(2, 1); }),
                  "category 2 code 3: Bad thread ID or target not available");
    }
    EXPECT_EQ(failure_text([&] { core.dcl_run(2, 1, -1); }),
              "category 2 code 3: Bad thread ID or target not available");
    EXPECT_TRUE(timers.empty());
}

TEST_F(DclCommandListsTest, EngineFailuresBecomeBadParameterErrors) {
    std::uint32_t id = 0;
    EXPECT_EQ(failure_text([&] { core.dcl_setup_command_list(0, 1, program("bad_opcode"), id); }),
              "category 2 code 3: DCL Exception in dcl_setup_command_list : Unknown command code "
              ": 0x44");
    EXPECT_EQ(setup("ret_7"), 1u);
    EXPECT_EQ(failure_text([&] { core.dcl_attach_command_list(0, 1, 9, dcl_event::idle); }),
              "category 2 code 3: DCL Exception in dcl_attach_command_list : Unknown command "
              "list id : 0x00000009");
    EXPECT_TRUE(core.attachments(0).empty());
}

TEST_F(DclCommandListsTest, RunsAreBoundedByTheTimeoutScale) {
    EXPECT_EQ(dcl_timing::run_time_limit_us(1), 10000u);
    EXPECT_EQ(dcl_timing::run_time_limit_us(3), 30000u);
    EXPECT_EQ(dcl_timing::run_time_limit_us(50), 500000u);

    settings_record settings;
    settings_manager::put(settings, settings_manager::setting_id("timeout scale"), 1);
    fake_dcl_core bounded(1, &settings);
    std::uint32_t id = 0;
    bounded.dcl_setup_command_list(0, 1, program("forever"), id);
    // Below level 4 the executed instructions are not logged.
    const int level = global_log_level();
    set_log_level(server_log_level::warning);
    const std::string text = failure_text([&] { bounded.dcl_run(0, id, dcl_event::run_now); });
    set_log_level(level);
    EXPECT_EQ(text.rfind("category 2 code 3: DCL Exception in dcl_run : Command list ran for "
                         "longer than ",
                         0),
              0u)
        << text;
}

// The instructions a run executes, as the server's info log holds them.
std::size_t logged_instructions() {
    std::vector<char> buffer(1 << 20);
    unsigned total = 0;
    const unsigned n = read_diagnostic_log("XQ Info Log", buffer.data(),
                                           static_cast<unsigned>(buffer.size()), 0, total);
    const std::string text(buffer.data(), n);
    std::size_t count = 0;
    for (std::size_t at = text.find("Executing DCL instruction: "); at != std::string::npos;
         at = text.find("Executing DCL instruction: ", at + 1)) {
        ++count;
    }
    return count;
}

TEST_F(DclCommandListsTest, ExecutedInstructionsAreLoggedFromLevelFour) {
    const std::uint32_t id = setup("ret_7");
    const int level = global_log_level();
    server_log_detail::reset_for_tests();
    set_log_level(server_log_level::warning);
    core.dcl_run(0, id, dcl_event::run_now);
    EXPECT_EQ(logged_instructions(), 0u);
    set_log_level(server_log_level::info);
    core.dcl_run(0, id, dcl_event::run_now);
    EXPECT_EQ(logged_instructions(), 1u);
    set_log_level(level);
}

} // namespace
