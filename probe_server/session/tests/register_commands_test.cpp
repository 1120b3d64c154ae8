#include "probe_server/session/register_commands.h"

#include "probe_server/session/tests/support/command_harness.h"
#include "probe_server/session/tests/support/reply_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

// Request frames written as hex were built with Python's struct module: header ">HH4sHHHH"
// (length, id, tag 11223344, flags, soc 1, core 2, thread word 0x0583: thread 3, sub-thread 5),
// then the big-endian request header and the little-endian register entries ("<II" each) and
// values.

namespace {

using command_test::bytes;
using command_test::error_text;
using command_test::expect_accepted;
using command_test::from_hex;
using command_test::put_be;
using command_test::status_of;

constexpr target_id header_target = command_test::sub_thread_5;
constexpr std::uint8_t old_mark = 0x01;
constexpr std::uint8_t new_mark = 0x02;

void put_le(bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// Entries of the given value sizes, register numbers from 0.
bytes entries_of(std::initializer_list<std::uint32_t> sizes) {
    bytes out;
    std::uint32_t number = 0;
    for (std::uint32_t size : sizes) {
        put_le(out, number++);
        put_le(out, size);
    }
    return out;
}

// A target that marks the old-values area with 01 and the new-values area with 02.
class marking_target : public recording_target {
public:
    void read_mod_write_registers(const target_id& id, std::uint32_t guest_id, std::uint32_t tc_id,
                                  const rmw_operation& operation, std::uint64_t new_value,
                                  std::uint64_t modify_mask, const register_list_out& old_values,
                                  const register_list_out& new_values) override {
        recording_target::read_mod_write_registers(id, guest_id, tc_id, operation, new_value,
                                                   modify_mask, old_values, new_values);
        std::memset(old_values.values.data, old_mark, old_values.values.capacity);
        std::memset(new_values.values.data, new_mark, new_values.values.capacity);
    }
};

class register_commands_test : public ::testing::Test,
                               protected command_test::family_fixture<recording_target> {
protected:
    register_commands_test() : family_fixture(add_register_commands) {}

    // A register-list request: guest 1, tc 2, the count, then the entries and extra bytes.
    static bytes list_request(std::uint16_t id, std::uint32_t count, const bytes& rest) {
        bytes payload;
        put_be(payload, 1, 4);
        put_be(payload, 2, 4);
        put_be(payload, count, 4);
        payload.insert(payload.end(), rest.begin(), rest.end());
        return frame(id, payload);
    }

    // A read_mod_write_registers request: guest 1, tc 2, the operation word, the count, value,
    // mask, then the entries.
    static bytes rmw_request(std::uint32_t operation, std::uint32_t count, const bytes& entries) {
        bytes payload;
        put_be(payload, 1, 4);
        put_be(payload, 2, 4);
        put_be(payload, operation, 4);
        put_be(payload, count, 4);
        put_be(payload, 0x1122334455667788, 8);
        put_be(payload, 0xffff0000ffff0000, 8);
        payload.insert(payload.end(), entries.begin(), entries.end());
        return frame(95, payload);
    }

    // A context request: guest 1, tc 2, context 3, the size, then the data.
    static bytes context_request(std::uint16_t id, std::uint16_t size, const bytes& data) {
        bytes payload;
        put_be(payload, 1, 4);
        put_be(payload, 2, 4);
        put_be(payload, 3, 4);
        put_be(payload, size, 2);
        payload.insert(payload.end(), data.begin(), data.end());
        return frame(id, payload);
    }
};

TEST_F(register_commands_test, read_registers_sizes_the_reply_from_the_entries) {
    // Sizes 4, 2 and 8: 4 + 4 + 8 = 16 bytes of values.
    h.target->result = 0;
    const bytes reply = run(from_hex("0034002a11223344000000010002058300000001000000020000000310"
                                     "0000000400000021000000020000003412000008000000"));
    EXPECT_EQ(reply, from_hex("0020002a112233440000000000000000a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5"));
    ASSERT_EQ(h.target->calls.size(), 1u);
    const target_call& call = h.target->calls[0];
    EXPECT_EQ(call.name, "read_register_list");
    EXPECT_EQ(call.id, header_target);
    EXPECT_EQ(call.values, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(call.data, from_hex("100000000400000021000000020000003412000008000000"));
    EXPECT_EQ(call.areas, (std::vector<std::size_t>{16}));
}

TEST_F(register_commands_test, only_whole_entries_in_the_payload_count) {
    struct row {
        std::uint32_t num_registers;
        std::size_t entries_sent;
        std::size_t extra_bytes;
        std::size_t read;
    };
    const row rows[] = {
        {10, 2, 0, 2}, // the count names more entries than arrived
        {10, 2, 7, 2}, // a partial entry is not an entry
        {1, 3, 0, 1},  // the count limits the entries
        {0xFFFFFFFF, 1, 0, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.num_registers);
        h.target->calls.clear();
        bytes rest;
        for (std::size_t i = 0; i < r.entries_sent; ++i) {
            put_le(rest, static_cast<std::uint32_t>(i));
            put_le(rest, 4);
        }
        rest.resize(rest.size() + r.extra_bytes, 0x77);
        const bytes reply = run(list_request(42, r.num_registers, rest));
        ASSERT_EQ(h.target->calls.size(), 1u);
        EXPECT_EQ(h.target->calls[0].data.size(), 8 * r.read);
        EXPECT_EQ(reply.size(), 16 + 4 * r.read);
    }
}

TEST_F(register_commands_test, no_entries_give_a_bare_header_without_a_target_call) {
    for (std::uint16_t id : {41, 42, 95}) {
        SCOPED_TRACE(id);
        const bytes with_count_zero = id == 95 ? rmw_request(0x600, 0, entries_of({4}))
                                               : list_request(id, 0, entries_of({4}));
        const bytes without_entries =
            id == 95 ? rmw_request(0x600, 5, bytes()) : list_request(id, 5, bytes());
        for (const bytes& request : {with_count_zero, without_entries}) {
            const bytes reply = run(request);
            EXPECT_EQ(reply.size(), 16u);
            EXPECT_EQ(status_of(reply).category, 0);
        }
    }
    EXPECT_TRUE(h.target->calls.empty());
}

// Reply capacity: 65535 - 16 = 65519; values must stay below it.
TEST_F(register_commands_test, read_registers_refuses_values_that_would_not_fit) {
    const std::pair<bytes, bool> rows[] = {
        {entries_of({65518}), true},
        {entries_of({65519}), false},
        {entries_of({65000, 518}), true},
        {entries_of({65000, 519}), false},
        {entries_of({0xFFFFFFFF, 0xFFFFFFFF}), false},
    };
    for (const auto& r : rows) {
        h.target->calls.clear();
        const bytes reply = run(list_request(42, 2, r.first));
        expect_accepted(reply, *h.target, r.second);
        if (!r.second) {
            EXPECT_EQ(error_text(reply), "too many registers requested in read_registers.");
        }
    }
}

TEST_F(register_commands_test, write_registers_hands_over_entries_and_values) {
    // Entries (7, 4) and (8, 1): values 4 + 4 bytes.
    const bytes reply = run(from_hex("00340029112233440000000100020583000000030000000400000002070"
                                     "00000040000000800000001000000efbeadde5a000000"));
    EXPECT_EQ(reply, from_hex("00100029112233440000000000000000"));
    ASSERT_EQ(h.target->calls.size(), 1u);
    const target_call& call = h.target->calls[0];
    EXPECT_EQ(call.name, "write_register_list");
    EXPECT_EQ(call.id, header_target);
    EXPECT_EQ(call.values, (std::vector<std::uint64_t>{3, 4}));
    // The recording target keeps the entries, then the values.
    EXPECT_EQ(call.data, from_hex("07000000040000000800000001000000efbeadde5a000000"));
}

TEST_F(register_commands_test, write_registers_refuses_values_beyond_the_data_sent) {
    struct row {
        bytes entries;
        std::size_t values_sent;
        bool accepted;
        std::size_t values_taken;
    };
    const row rows[] = {
        {entries_of({4, 2}), 8, true, 8},
        {entries_of({4, 2}), 7, false, 0},
        {entries_of({8}), 12, true, 8}, // more values than needed: only the first 8 go
        {entries_of({0xFFFFFFFF}), 8, false, 0},
    };
    for (const row& r : rows) {
        h.target->calls.clear();
        bytes rest = r.entries;
        rest.resize(rest.size() + r.values_sent, 0x42);
        const bytes reply =
            run(list_request(41, static_cast<std::uint32_t>(r.entries.size() / 8), rest));
        expect_accepted(reply, *h.target, r.accepted);
        if (r.accepted && h.target->calls.size() == 1) {
            EXPECT_EQ(h.target->calls[0].data.size(), r.entries.size() + r.values_taken);
        }
    }
}

TEST_F(register_commands_test, read_mod_write_registers_orders_the_value_areas) {
    auto marking = std::make_shared<marking_target>();
    h.use(marking);
    // Entries (5, 4) and (6, 8): g = 12.
    const std::string head = "112233440000000000000000";
    struct row {
        const char* request;
        std::string reply;
    };
    const row rows[] = {
        // new values only: 12 bytes of new values at 16.
        {"0040005f112233440000000100020583000000010000000200000400000000021122334455667788ffff00"
         "00ffff000005000000040000000600000008000000",
         "001c005f" + head + "020202020202020202020202"},
        // old values only.
        {"0040005f112233440000000100020583000000010000000200000200000000021122334455667788ffff00"
         "00ffff000005000000040000000600000008000000",
         "001c005f" + head + "010101010101010101010101"},
        // both: old values first.
        {"0040005f112233440000000100020583000000010000000200000600000000021122334455667788ffff00"
         "00ffff000005000000040000000600000008000000",
         "0028005f" + head + "010101010101010101010101020202020202020202020202"},
        // neither: a bare header, the target still called.
        {"0040005f112233440000000100020583000000010000000200000000000000021122334455667788ffff00"
         "00ffff000005000000040000000600000008000000",
         "0010005f" + head},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.request);
        marking->calls.clear();
        const bytes reply = run(from_hex(r.request));
        EXPECT_EQ(reply, from_hex(r.reply));
        ASSERT_EQ(marking->calls.size(), 1u);
        const target_call& call = marking->calls[0];
        EXPECT_EQ(call.id, header_target);
        // guest, tc, op, value, mask.
        EXPECT_EQ(call.values,
                  (std::vector<std::uint64_t>{1, 2, 0, 0x1122334455667788, 0xffff0000ffff0000}));
        // The entries go with both areas.
        EXPECT_EQ(call.data, from_hex("0500000004000000060000000800000005000000040000000600000008"
                                      "000000"));
        EXPECT_EQ(call.areas, (std::vector<std::size_t>{12, 12}));
    }
}

// Both value areas must stay below the capacity of 65519: g up to 32759.
TEST_F(register_commands_test, read_mod_write_registers_refuses_values_that_would_not_fit) {
    const std::pair<bytes, bool> rows[] = {
        {entries_of({32759}), true},
        {entries_of({32760}), false},
        {entries_of({32000, 760}), false},
        {entries_of({0xFFFFFFFF}), false},
    };
    for (const auto& r : rows) {
        h.target->calls.clear();
        const bytes reply = run(rmw_request(0x600, 2, r.first));
        expect_accepted(reply, *h.target, r.second);
        if (!r.second) {
            EXPECT_EQ(error_text(reply),
                      "too many registers requested in read_mod_write_registers.");
        }
    }
}

TEST_F(register_commands_test, read_context_returns_what_the_target_wrote) {
    h.target->result = 0x40;
    const bytes reply =
        run(from_hex("001e002b1122334400000001000205830000000100000002000000330040"));
    ASSERT_EQ(reply.size(), 16u + 0x40);
    EXPECT_EQ(bytes(reply.begin(), reply.begin() + 16),
              from_hex("0050002b112233440000000000000000"));
    EXPECT_TRUE(std::all_of(reply.begin() + 16, reply.end(), [](auto b) { return b == 0xA5; }));
    ASSERT_EQ(h.target->calls.size(), 1u);
    EXPECT_EQ(h.target->calls[0].id, header_target);
    EXPECT_EQ(h.target->calls[0].values, (std::vector<std::uint64_t>{1, 2, 0x33, 0x40}));
    EXPECT_EQ(h.target->calls[0].areas, (std::vector<std::size_t>{0x40}));
}

TEST_F(register_commands_test, read_context_refuses_sizes_beyond_the_reply) {
    struct row {
        std::uint16_t context_size;
        std::uint64_t written;
        bool accepted;
    };
    const row rows[] = {
        {65519, 65519, true},
        {65520, 0, false},
        {65535, 0, false},
        {16, 17, false}, // the target claims more than it had room for
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.context_size);
        h.target->calls.clear();
        h.target->result = r.written;
        const bytes reply = run(context_request(43, r.context_size, bytes()));
        if (r.accepted) {
            EXPECT_EQ(status_of(reply).category, 0);
            EXPECT_EQ(reply.size(), 16u + r.written);
        } else {
            EXPECT_EQ(status_of(reply).category, 2);
            EXPECT_EQ(status_of(reply).code, 3);
            EXPECT_EQ(reply.size(), 528u);
        }
    }
}

TEST_F(register_commands_test, write_context_hands_over_the_context_data) {
    const bytes reply = run(from_hex("0022002c112233440000000100020583000000010000000200000033000"
                                     "401020304"));
    EXPECT_EQ(reply, from_hex("0010002c112233440000000000000000"));
    ASSERT_EQ(h.target->calls.size(), 1u);
    EXPECT_EQ(h.target->calls[0].values, (std::vector<std::uint64_t>{1, 2, 0x33, 4}));
    EXPECT_EQ(h.target->calls[0].data, (bytes{1, 2, 3, 4}));
}

TEST_F(register_commands_test, write_context_refuses_a_size_beyond_the_data_sent) {
    for (std::uint16_t size : {5, 0xFFFF}) {
        const bytes reply = run(context_request(44, size, bytes{1, 2, 3, 4}));
        EXPECT_EQ(status_of(reply).category, 2);
        EXPECT_EQ(status_of(reply).code, 3);
    }
    EXPECT_TRUE(h.target->calls.empty());
}

TEST(register_commands, counted_sizes_round_short_values_up_to_a_word) {
    const std::pair<std::uint32_t, std::uint32_t> rows[] = {{0, 0}, {1, 4}, {2, 4},  {3, 3},
                                                            {4, 4}, {8, 8}, {16, 16}};
    for (const auto& r : rows) {
        EXPECT_EQ(register_commands::counted_size(r.first), r.second) << r.first;
    }
}

} // namespace
