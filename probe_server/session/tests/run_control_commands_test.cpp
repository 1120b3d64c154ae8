// The run-control, event-history and team commands through the dispatcher, over a recording
// target, with requests and replies laid out by Python's struct module.

#include "probe_server/session/run_control_commands.h"

#include "foundation/base/exceptions.h"
#include "foundation/tests/support/python_script.h"
#include "probe_server/session/probe_target_handler.h"
#include "probe_server/session/tests/support/command_harness.h"
#include "probe_server/session/tests/support/reply_checks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using command_test::bytes;
using command_test::expect_error;
using command_test::frame_fields;
using command_test::header_only;
using command_test::make_frame;
using command_test::python_bytes;

target_id make_id(std::uint32_t soc, std::uint32_t core, std::uint16_t thread,
                  std::int16_t sub_thread) {
    return target_id{soc, core, thread, sub_thread};
}

// A recording target that keeps whole target lists and answers inquiries as told.
class run_target : public recording_target {
public:
    std::vector<target_id> members;
    inquiry_result answer;

    void suspend(const std::vector<target_id>& targets) override {
        recording_target::suspend(targets);
        members = targets;
    }
    void resume(const std::vector<target_id>& targets, std::uint32_t step_count) override {
        recording_target::resume(targets, step_count);
        members = targets;
    }
    std::uint32_t create_team(const std::vector<target_id>& targets) override {
        members = targets;
        return recording_target::create_team(targets);
    }
    void inquiry(const target_id& id, inquiry_result& result) override {
        recording_target::inquiry(id, result);
        result = answer;
    }
};

// The family's commands alone, over a run_target.
struct fixture : command_test::family_fixture<run_target> {
    fixture() : family_fixture(add_run_control_commands) {}
};

// SoC 1, core 2, thread 3 with the second thread index -2.
frame_fields header(std::uint16_t id) {
    return command_test::addressed(id, command_test::sub_thread_minus_2_word);
}

constexpr target_id header_target = command_test::sub_thread_minus_2;

// Three little-endian entries: (5, 6, thread 3 with sub-thread 2), (7, 8, thread 3 alone),
// (0x01020304, 0, thread 0x7FFF with sub-thread -1 named), then six stray bytes.
const char* const three_entries = "struct.pack('<9I',5,6,3|0x8000|(2<<16),7,8,3,0x01020304,0,"
                                  "0x7FFF|0x8000|(0xFFFF<<16))+b'\\x01'*6";
const std::vector<target_id> three_targets = {make_id(5, 6, 3, 2), make_id(7, 8, 3, -1),
                                              make_id(0x01020304, 0, 0x7FFF, -1)};

std::vector<target_id> header_then(const std::vector<target_id>& rest) {
    std::vector<target_id> all{header_target};
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

TEST(RunControlCommandsTest, SuspendTakesTheHeaderTargetThenEveryWholeEntry) {
    const bytes entries = python_bytes(three_entries);
    struct row {
        std::size_t payload;
        std::size_t targets;
    };
    for (const row r : {row{0, 0}, row{11, 0}, row{12, 1}, row{24, 2}, row{30, 2}, row{42, 3}}) {
        fixture t;
        const bytes payload(entries.begin(), entries.begin() + r.payload);
        EXPECT_EQ(t.h.reply_to(make_frame(header(33), payload)), header_only(33));
        ASSERT_EQ(t.target->names(), std::vector<std::string>{"suspend"});
        EXPECT_EQ(t.target->members,
                  header_then({three_targets.begin(), three_targets.begin() + r.targets}))
            << r.payload;
    }
}

TEST(RunControlCommandsTest, ResumeTakesTheStepCountThenEntriesFromTwenty) {
    const bytes entries = python_bytes(three_entries);
    for (const std::size_t count : {0u, 1u, 2u}) {
        fixture t;
        bytes payload{0xDE, 0xAD, 0xBE, 0xEF};
        payload.insert(payload.end(), entries.begin(), entries.begin() + 12 * count);
        EXPECT_EQ(t.h.reply_to(make_frame(header(34), payload)), header_only(34));
        ASSERT_EQ(t.target->names(), std::vector<std::string>{"resume"});
        EXPECT_EQ(t.target->calls[0].values[1], 0xDEADBEEFu);
        EXPECT_EQ(t.target->members,
                  header_then({three_targets.begin(), three_targets.begin() + count}));
    }
    fixture t;
    expect_error(t.h.reply_to(make_frame(header(34), {0, 0, 1})), 34, 2, 3,
                 "Not enough parameter data");
    EXPECT_TRUE(t.target->calls.empty());
}

TEST(RunControlCommandsTest, EntryThreadWordsRoundTrip) {
    const std::vector<target_id> ids = {make_id(0, 0, 0, -1), make_id(1, 2, 3, 2),
                                        make_id(1, 2, 127, -2), make_id(9, 9, 0, 0x7FFF),
                                        make_id(9, 9, 5, -0x8000)};
    for (const target_id& id : ids) {
        const std::uint32_t word = run_control_commands::thread_word_of(id);
        EXPECT_EQ(run_control_commands::target_of_entry(id.soc, id.core, word), id)
            << id.thread << "/" << id.sub_thread;
    }
    EXPECT_EQ(run_control_commands::thread_word_of(make_id(0, 0, 3, -1)), 3u);
    EXPECT_EQ(run_control_commands::thread_word_of(make_id(0, 0, 3, 2)), 0x28003u);
    EXPECT_EQ(run_control_commands::thread_word_of(make_id(0, 0, 3, -2)), 0xFFFE8003u);
}

TEST(RunControlCommandsTest, InquiryLaysOutTheTargetsAnswer) {
    struct row {
        bool reset;
        bool powered_off;
        std::uint32_t low;
        std::uint32_t high;
    };
    for (const row r : {row{true, false, 0x89ABCDEF, 0xFFFFFFFF}, row{false, true, 1, 2},
                        row{false, false, 0, 0}}) {
        fixture t;
        t.target->answer.pc = 0x1122334455667788;
        t.target->answer.status = 2;
        t.target->answer.status_data = 0xFFFFFFFF00000003;
        t.target->answer.reset_occurred = r.reset;
        t.target->answer.target_powered_off = r.powered_off;
        t.target->answer.flags_low = r.low;
        t.target->answer.flags_high = r.high;
        for (std::size_t i = 0; i < 32; ++i) {
            t.target->answer.further[i] = static_cast<std::uint8_t>(0xC0 + i);
        }
        EXPECT_EQ(t.h.reply_to(make_frame(header(35), {7})),
                  python_bytes("struct.pack('>HHI8xQQQQ',80,35,0x11223344,0x1122334455667788,2,"
                               "0xFFFFFFFF00000003,(int(a[1])<<63)|(int(a[2])<<62)|"
                               "((int(a[4])&0x3FFFFFFF)<<32)|int(a[3]))+bytes(range(0xC0,0xE0))",
                               {std::to_string(r.reset), std::to_string(r.powered_off),
                                std::to_string(r.low), std::to_string(r.high)}));
        ASSERT_EQ(t.target->names(), std::vector<std::string>{"inquiry"});
        EXPECT_EQ(t.target->calls[0].id, header_target);
    }
}

TEST(RunControlCommandsTest, EventHistoryFlagsAreOneBigEndianWord) {
    fixture t;
    EXPECT_EQ(t.h.reply_to(make_frame(header(71), {1, 2, 3, 4, 5, 6, 7, 8, 9})), header_only(71));
    ASSERT_EQ(t.target->names(), std::vector<std::string>{"reset_event_history"});
    EXPECT_EQ(t.target->calls[0].id, header_target);
    EXPECT_EQ(t.target->calls[0].values, std::vector<std::uint64_t>{0x0102030405060708});
    expect_error(t.h.reply_to(make_frame(header(71), bytes(7, 0))), 71, 2, 3,
                 "Not enough parameter data");
    EXPECT_EQ(t.target->calls.size(), 1u);
}

TEST(RunControlCommandsTest, RemoteBreakpointIsAnsweredWithoutTouchingTheTarget) {
    fixture t;
    EXPECT_EQ(t.h.reply_to(make_frame(header(89), bytes(16, 0x33))), header_only(89));
    EXPECT_TRUE(t.target->calls.empty());
    expect_error(t.h.reply_to(make_frame(header(89), bytes(15, 0x33))), 89, 2, 3,
                 "Not enough parameter data");
}

TEST(RunControlCommandsTest, CreateTeamRepliesWithTheTeamNumber) {
    const bytes entries = python_bytes(three_entries);
    fixture t;
    t.target->result = 0x0A0B0C0D;
    EXPECT_EQ(t.h.reply_to(make_frame(header(90), bytes(entries.begin(), entries.begin() + 24))),
              python_bytes("struct.pack('>HHI8xI',20,90,0x11223344,0x0A0B0C0D)"));
    ASSERT_EQ(t.target->names(), std::vector<std::string>{"create_team"});
    EXPECT_EQ(t.target->members, header_then({three_targets[0], three_targets[1]}));
}

TEST(RunControlCommandsTest, DeleteTeamTakesASignedNumberAndNoTarget) {
    struct row {
        bytes payload;
        std::int64_t team;
    };
    for (const auto& r : {row{{0, 0, 0, 3}, 3}, row{{0xFF, 0xFF, 0xFF, 0xFF}, -1},
                          row{{0x80, 0, 0, 0, 1}, -0x80000000LL}}) {
        fixture t;
        EXPECT_EQ(t.h.reply_to(make_frame(header(91), r.payload)), header_only(91));
        ASSERT_EQ(t.target->names(), std::vector<std::string>{"delete_team"});
        EXPECT_EQ(t.target->calls[0].values,
                  std::vector<std::uint64_t>{static_cast<std::uint64_t>(r.team)});
        EXPECT_EQ(t.target->calls[0].id, target_id());
    }
}

TEST(RunControlCommandsTest, ListTeamsWritesOneEntryPerMemberInTeamOrder) {
    fixture t;
    EXPECT_EQ(t.h.reply_to(make_frame(header(92), {})), header_only(92));

    t.target->teams[4] = {make_id(7, 8, 127, -1)};
    t.target->teams[0] = {make_id(1, 2, 3, -1), make_id(0, 0, 0, 5), make_id(3, 1, 2, -2)};
    EXPECT_EQ(t.h.reply_to(make_frame(header(92), {})),
              python_bytes("struct.pack('>HHI8x',80,92,0x11223344)+struct.pack('<16I',"
                           "0,1,2,3, 0,0,0,0x8000|(5<<16), 0,3,1,2|0x8000|(0xFFFE<<16),"
                           "4,7,8,127)"));
}

TEST(RunControlCommandsTest, ListTeamsRefusesMoreMembersThanTheReplyHolds) {
    fixture t;
    t.target->teams[0] = {make_id(1, 0, 0, -1)};
    t.target->teams[1] = {make_id(2, 0, 0, -1)};
    const command_function* handler = t.table.find(92);
    ASSERT_NE(handler, nullptr);
    const bytes request = make_frame(header(92), {});
    for (const std::size_t capacity : {32u, 31u, 0u}) {
        bytes buffer(64, 0xEE);
        reply_buffer reply(buffer.data(), 16 + capacity);
        reply.set_length(16);
        try {
            (*handler)(*t.h.probe, target_id(), command_view(request.data(), request.size()), reply,
                       capacity);
            EXPECT_EQ(capacity, 32u);
            EXPECT_EQ(reply.length(), 48u);
        } catch (const exceptions::base_exception& e) {
            EXPECT_LT(capacity, 32u);
            EXPECT_EQ(e.category(), 2);
            EXPECT_EQ(e.code(), 3);
            EXPECT_EQ(std::string(e.what()), run_control_commands::too_many_teams_text);
        }
        EXPECT_EQ(buffer[16 + capacity], 0xEE) << capacity;
    }
}

// The session's own target handler, with no SoC discovered or loaded yet.
TEST(RunControlCommandsTest, CoreCommandsBeforeAnyCoreIsKnownGetTheTargetsRefusal) {
    fixture t;
    t.h.probe = std::make_unique<probe_target_handler>(*t.h.settings, t.h.jtag, make_session_target,
                                                       probe_locations::defaults());
    for (const std::uint16_t id : {33, 34, 35, 71, 90, 91}) {
        expect_error(t.h.reply_to(make_frame(header(id), bytes(8, 0))), id, 2, 9,
                     "Command not allowed yet");
    }
    EXPECT_EQ(t.h.reply_to(make_frame(header(92), {})), header_only(92));
}

} // namespace
