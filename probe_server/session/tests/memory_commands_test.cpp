#include "probe_server/session/memory_commands.h"

#include "foundation/base/exceptions.h"
#include "probe_server/session/tests/support/command_harness.h"
#include "probe_server/session/tests/support/reply_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

// Request and reply frames written as hex were built with Python's struct module: header
// ">HH4sHHHH" (length, id, tag 11223344, flags, soc 1, core 2, thread word 0x0583: thread 3,
// sub-thread 5), then the payload fields.

namespace {

using command_test::bytes;
using command_test::expect_accepted;
using command_test::from_hex;
using command_test::put_be;
using command_test::status_of;

constexpr target_id header_target = command_test::sub_thread_5;

// The words of the payload, big-endian.
bytes payload_of(std::initializer_list<std::pair<std::uint64_t, std::size_t>> fields) {
    bytes out;
    for (const auto& f : fields) {
        put_be(out, f.first, f.second);
    }
    return out;
}

// A target whose read-modify-write keeps the whole operation record and writes nothing.
class quiet_rmw_target : public recording_target {
public:
    std::uint32_t read_mod_write(const target_id&, std::uint32_t, std::uint32_t, std::uint32_t,
                                 std::uint32_t, const rmw_operation& operation, std::uint32_t,
                                 std::uint64_t, std::uint64_t, std::uint64_t,
                                 reply_area buffer) override {
        seen = operation;
        area = buffer.capacity;
        ++count;
        return 0;
    }
    rmw_operation seen;
    std::size_t area = 0;
    int count = 0;
};

// A target whose channel status answers differ and whose calls are kept in order.
class channel_target : public recording_target {
public:
    std::uint32_t channel_space(const target_id& id, std::uint32_t channel_no) override {
        recording_target::channel_space(id, channel_no);
        return 0x100;
    }
    std::uint32_t channel_data_available(const target_id& id, std::uint32_t channel_no) override {
        recording_target::channel_data_available(id, channel_no);
        return 0x20;
    }
};

class memory_commands_test : public ::testing::Test,
                             protected command_test::family_fixture<recording_target> {
protected:
    memory_commands_test() : family_fixture(add_memory_commands) {}
};

TEST_F(memory_commands_test, read_memory_passes_the_fields_and_returns_what_the_target_wrote) {
    h.target->result = 16;
    const bytes reply = run(from_hex("003000241122334400000001000205830000000700000000000000030000"
                                     "000900000004000000040000000180000010"));
    EXPECT_EQ(reply, from_hex("00200024112233440000000000000000a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5"));
    ASSERT_EQ(h.target->calls.size(), 1u);
    const target_call& call = h.target->calls[0];
    EXPECT_EQ(call.name, "read_memory");
    EXPECT_EQ(call.id, header_target);
    EXPECT_EQ(call.values, (std::vector<std::uint64_t>{7, 0, 3, 9, 4, 4, 0x180000010}));
    // The target gets room for exactly the bytes asked for.
    EXPECT_EQ(call.areas, (std::vector<std::size_t>{16}));
}

// Reply capacity of a read_memory: 65535 - 16.
TEST_F(memory_commands_test, read_memory_refuses_sizes_beyond_the_reply) {
    struct row {
        std::uint32_t element_size;
        std::uint32_t element_count;
        bool accepted;
    };
    const row rows[] = {
        {1, 65519, true},
        {4, 16379, true},
        {1, 65520, false},
        {4, 16380, false},
        {0x10000, 0x10000, false}, // 2^32: a 32-bit product would be 0
        {0xFFFFFFFF, 0xFFFFFFFF, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.element_size) + " x " + std::to_string(r.element_count));
        h.target->calls.clear();
        h.target->result = 0;
        const bytes reply = run(frame(36, payload_of({{0, 4},
                                                      {0, 4},
                                                      {0, 4},
                                                      {0, 4},
                                                      {r.element_size, 4},
                                                      {r.element_count, 4},
                                                      {0x1000, 8}})));
        expect_accepted(reply, *h.target, r.accepted);
        if (r.accepted) {
            EXPECT_EQ(reply.size(), 16u);
        }
    }
}

TEST_F(memory_commands_test, a_target_reporting_more_than_its_room_is_refused) {
    h.target->result = 17;
    const bytes reply =
        run(frame(36, payload_of({{0, 4}, {0, 4}, {0, 4}, {0, 4}, {4, 4}, {4, 4}, {0x1000, 8}})));
    EXPECT_EQ(status_of(reply).category, 2);
    EXPECT_EQ(status_of(reply).code, 3);
    EXPECT_EQ(reply.size(), 528u); // the error reply, not 16 + 17 bytes of the buffer
}

TEST_F(memory_commands_test, write_memory_hands_over_exactly_the_elements) {
    // element size 2, count 3, seven data bytes sent: the seventh is not written.
    const bytes reply = run(from_hex("0037002511223344000000010002058300000001000000020000000300"
                                     "000004000000020000000300000000bfc0000001020304050607"));
    EXPECT_EQ(reply, from_hex("00100025112233440000000000000000"));
    ASSERT_EQ(h.target->calls.size(), 1u);
    const target_call& call = h.target->calls[0];
    EXPECT_EQ(call.name, "write_memory");
    EXPECT_EQ(call.id, header_target);
    EXPECT_EQ(call.values, (std::vector<std::uint64_t>{1, 2, 3, 4, 2, 3, 0xbfc00000}));
    EXPECT_EQ(call.data, (bytes{1, 2, 3, 4, 5, 6}));
}

TEST_F(memory_commands_test, write_memory_refuses_elements_beyond_the_data_sent) {
    struct row {
        std::uint32_t element_size;
        std::uint32_t element_count;
        std::size_t data;
        bool accepted;
    };
    const row rows[] = {
        {4, 2, 8, true},
        {4, 2, 7, false},
        {1, 0, 0, true},
        {0x10000, 0x10000, 0, false}, // 2^32: a 32-bit product would be 0
        {0x80000000, 2, 16, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.element_size) + " x " + std::to_string(r.element_count));
        h.target->calls.clear();
        bytes payload = payload_of({{0, 4},
                                    {0, 4},
                                    {0, 4},
                                    {0, 4},
                                    {r.element_size, 4},
                                    {r.element_count, 4},
                                    {0x1000, 8}});
        payload.resize(payload.size() + r.data, 0x5A);
        const bytes reply = run(frame(37, payload));
        expect_accepted(reply, *h.target, r.accepted);
        if (r.accepted && h.target->calls.size() == 1) {
            EXPECT_EQ(h.target->calls[0].data.size(), r.data);
        }
    }
}

TEST_F(memory_commands_test, memory_lists_pass_the_payload_through) {
    const bytes list{9, 8, 7, 6, 5};
    h.target->result = 0;
    const bytes read_reply = run(frame(38, list));
    EXPECT_EQ(read_reply, from_hex("00100026112233440000000000000000"));
    const bytes write_reply = run(frame(39, list));
    EXPECT_EQ(write_reply, from_hex("00100027112233440000000000000000"));
    ASSERT_EQ(h.target->calls.size(), 2u);
    EXPECT_EQ(h.target->calls[0].name, "read_memory_list");
    EXPECT_EQ(h.target->calls[0].data, list);
    EXPECT_EQ(h.target->calls[0].areas, (std::vector<std::size_t>{65519}));
    EXPECT_EQ(h.target->calls[1].name, "write_memory_list");
    EXPECT_EQ(h.target->calls[1].data, list);
    EXPECT_EQ(h.target->calls[1].id, header_target);
}

TEST_F(memory_commands_test, read_memory_list_replies_with_what_the_target_wrote) {
    const bytes list{1, 2, 3, 4};
    h.target->result = 3;
    const bytes reply = run(frame(38, list));
    ASSERT_EQ(reply.size(), 19u);
    EXPECT_EQ(bytes(reply.begin(), reply.begin() + 2), from_hex("0013"));
    EXPECT_EQ(bytes(reply.begin() + 16, reply.end()), bytes(3, h.target->fill));
    // A count beyond the room the target was given is refused, not sent.
    h.target->result = 65535;
    const bytes refused = run(frame(38, list));
    EXPECT_EQ(status_of(refused).category, 2);
    EXPECT_EQ(status_of(refused).code, 3);
}

TEST_F(memory_commands_test, read_mod_write_always_replies_eight_bytes_at_least) {
    auto quiet = std::make_shared<quiet_rmw_target>();
    h.use(quiet);
    const bytes reply = run(from_hex("00400028112233440000000100020583000000050000000100000002000"
                                     "000060000060300000004000000008000100011223344556677"
                                     "88ff00ff00ff00ff00"));
    // The target wrote nothing: zeros, not what the buffer held before.
    EXPECT_EQ(reply, from_hex("001800281122334400000000000000000000000000000000"));
    ASSERT_EQ(quiet->count, 1);
    // Operation word 0x603: bits 0, 1, 9 and 10.
    EXPECT_EQ(quiet->seen.new_values, 1);
    EXPECT_EQ(quiet->seen.old_values, 1);
    EXPECT_EQ(quiet->seen.op, 1);
    EXPECT_EQ(quiet->seen.atomic, 1);
    EXPECT_EQ(quiet->seen.restore, 0);
    EXPECT_EQ(quiet->seen.unused_bits, 0u);
    // Two 4-byte elements, old and new values.
    EXPECT_EQ(quiet->area, 16u);
}

TEST_F(memory_commands_test, read_mod_write_passes_the_fields_and_returns_the_values) {
    h.target->result = 16;
    const bytes reply = run(from_hex("00400028112233440000000100020583000000050000000100000002000"
                                     "000060000060300000004000000008000100011223344556677"
                                     "88ff00ff00ff00ff00"));
    ASSERT_EQ(reply.size(), 32u);
    EXPECT_TRUE(std::all_of(reply.begin() + 16, reply.end(), [](auto b) { return b == 0xA5; }));
    ASSERT_EQ(h.target->calls.size(), 1u);
    EXPECT_EQ(h.target->calls[0].id, header_target);
    // guest, operation count, memory type, asid, op, element size, address, value, mask.
    EXPECT_EQ(h.target->calls[0].values,
              (std::vector<std::uint64_t>{5, 1, 2, 6, 1, 4, 0x80001000, 0x1122334455667788,
                                          0xff00ff00ff00ff00}));
}

TEST_F(memory_commands_test, read_mod_write_refuses_values_beyond_the_reply) {
    struct row {
        std::uint32_t operation;
        std::uint32_t element_size;
        std::uint32_t operation_count;
        bool accepted;
    };
    const row rows[] = {
        {0x200, 8, 8188, true},                // old values only: 8189 x 8 = 65512
        {0x200, 8, 8189, false},               // 65520
        {0x600, 8, 4094, false},               // old and new: 2 x 4095 x 8 = 65520
        {0x600, 8, 4093, true},                // 65504
        {0x000, 0xFFFFFFFF, 0xFFFFFFFF, true}, // nothing returned: the least 8 bytes
        {0x600, 0xFFFFFFFF, 0xFFFFFFFF, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.operation) + " " + std::to_string(r.operation_count));
        h.target->calls.clear();
        h.target->result = 0;
        const bytes reply = run(frame(40, payload_of({{0, 4},
                                                      {r.operation_count, 4},
                                                      {0, 4},
                                                      {0, 4},
                                                      {r.operation, 4},
                                                      {r.element_size, 4},
                                                      {0x1000, 8},
                                                      {0, 8},
                                                      {0, 8}})));
        expect_accepted(reply, *h.target, r.accepted);
    }
}

TEST(memory_commands, operation_words_decode_bit_by_bit) {
    struct row {
        std::uint32_t word;
        rmw_operation expected; // restore, new, old, op, atomic, unused
    };
    const row rows[] = {
        {0x00000603, {0, 1, 1, 1, 1, 0}},
        {0x00000800, {1, 0, 0, 0, 0, 0}},
        {0x000000FE, {0, 0, 0, 0x7F, 0, 0}},
        {0x00000100, {0, 0, 0, 0, 0, 0x100}},
        {0xFFFFFFFF, {1, 1, 1, 0x7F, 1, 0xFFFFF100}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.word);
        const rmw_operation got = memory_commands::decode_operation(r.word);
        EXPECT_EQ(got.restore, r.expected.restore);
        EXPECT_EQ(got.new_values, r.expected.new_values);
        EXPECT_EQ(got.old_values, r.expected.old_values);
        EXPECT_EQ(got.op, r.expected.op);
        EXPECT_EQ(got.atomic, r.expected.atomic);
        EXPECT_EQ(got.unused_bits, r.expected.unused_bits);
    }
}

TEST_F(memory_commands_test, read_channel_on_an_empty_channel_replies_count_zero) {
    h.target->result = 0;
    const bytes reply = run(from_hex("0018002d1122334400000001000205830000000200000040"));
    EXPECT_EQ(reply, from_hex("0014002d11223344000000000000000000000000"));
    ASSERT_EQ(h.target->calls.size(), 1u);
    EXPECT_EQ(h.target->calls[0].values, (std::vector<std::uint64_t>{2, 64}));
    EXPECT_EQ(h.target->calls[0].areas, (std::vector<std::size_t>{64}));
    EXPECT_EQ(h.target->calls[0].id, header_target);
}

TEST_F(memory_commands_test, read_channel_returns_the_bytes_read) {
    h.target->result = 3;
    const bytes reply = run(frame(45, payload_of({{2, 4}, {64, 4}})));
    EXPECT_EQ(reply, from_hex("0017002d11223344000000000000000000000003a5a5a5"));
}

// Reply capacity of a read_channel: 65535 - 20.
TEST_F(memory_commands_test, read_channel_refuses_requests_beyond_the_reply) {
    const std::pair<std::uint32_t, bool> rows[] = {
        {65515, true}, {65516, false}, {0xFFFFFFFF, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.first);
        h.target->calls.clear();
        h.target->result = 0;
        const bytes reply = run(frame(45, payload_of({{1, 4}, {r.first, 4}})));
        EXPECT_EQ(status_of(reply).category, r.second ? 0 : 2);
        EXPECT_EQ(h.target->calls.size(), r.second ? 1u : 0u);
    }
    // A target claiming more than it was asked for.
    h.target->result = 65;
    EXPECT_EQ(status_of(run(frame(45, payload_of({{1, 4}, {64, 4}})))).code, 3);
}

TEST_F(memory_commands_test, write_channel_hands_over_the_bytes_and_replies_the_count) {
    h.target->result = 5;
    const bytes reply = run(from_hex("001d002e112233440000000100020583000000030000000568656c6c6f"));
    EXPECT_EQ(reply, from_hex("0014002e11223344000000000000000000000005"));
    ASSERT_EQ(h.target->calls.size(), 1u);
    EXPECT_EQ(h.target->calls[0].values, (std::vector<std::uint64_t>{3, 5}));
    EXPECT_EQ(h.target->calls[0].data, (bytes{'h', 'e', 'l', 'l', 'o'}));
}

TEST_F(memory_commands_test, write_channel_refuses_a_count_beyond_the_data_sent) {
    const std::uint32_t counts[] = {6, 0xFFFFFFFF};
    for (std::uint32_t count : counts) {
        SCOPED_TRACE(count);
        bytes payload = payload_of({{3, 4}, {count, 4}});
        payload.insert(payload.end(), {'h', 'e', 'l', 'l', 'o'});
        const bytes reply = run(frame(46, payload));
        EXPECT_EQ(status_of(reply).category, 2);
        EXPECT_EQ(status_of(reply).code, 3);
    }
    EXPECT_TRUE(h.target->calls.empty());
}

TEST_F(memory_commands_test, channel_status_reads_the_space_first) {
    h.use(std::make_shared<channel_target>());
    const bytes reply = run(from_hex("0014002f11223344000000010002058300000007"));
    EXPECT_EQ(reply, from_hex("0018002f1122334400000000000000000000002000000100"));
    EXPECT_EQ(h.target->names(),
              (std::vector<std::string>{"channel_space", "channel_data_available"}));
    EXPECT_EQ(h.target->calls[0].values, (std::vector<std::uint64_t>{7}));
    EXPECT_EQ(h.target->calls[1].id, header_target);
}

TEST_F(memory_commands_test, a_target_without_cores_fails_the_command_with_its_error) {
    h.target->on_call = [](const target_call&) {
        exceptions::raise_category_error(exceptions::code::not_available,
                                         "Command not allowed yet");
    };
    const bytes reply =
        run(frame(36, payload_of({{0, 4}, {0, 4}, {0, 4}, {0, 4}, {4, 4}, {1, 4}, {0x1000, 8}})));
    EXPECT_EQ(status_of(reply).category, 2);
    EXPECT_EQ(status_of(reply).code, 9);
    const std::string text(reply.begin() + 16, reply.begin() + 16 + 23);
    EXPECT_EQ(text, "Command not allowed yet");
}

} // namespace
