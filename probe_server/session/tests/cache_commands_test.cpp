#include "probe_server/session/cache_commands.h"

#include "probe_server/session/tests/support/command_harness.h"
#include "probe_server/session/tests/support/reply_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>

// Request and reply frames written as hex were built with Python's struct module: header
// ">HH4sHHHH" (length, id, tag 11223344, flags, soc 1, core 2, thread word 0x0583: thread 3,
// sub-thread 5), then the big-endian payload fields.

namespace {

using command_test::bytes;
using command_test::expect_accepted;
using command_test::from_hex;
using command_test::put_be;
using command_test::status_of;

constexpr target_id header_target = command_test::sub_thread_5;

using record = std::array<std::uint8_t, 32>;

record numbered_record(std::uint8_t first) {
    record r;
    std::iota(r.begin(), r.end(), first);
    return r;
}

// A target with answers of its own for the thread contexts, the TLB and the caches.
class answering_target : public recording_target {
public:
    tc_status_result get_tc_status(const target_id& id) override {
        recording_target::get_tc_status(id);
        return tc_status;
    }
    void tlb_access(const target_id& id, std::uint32_t index, bool read, bool guest,
                    std::uint64_t& entrylo0, std::uint64_t& entrylo1, std::uint64_t& entryhi,
                    std::uint64_t& pagemask, std::uint32_t& guestctl1,
                    std::uint32_t& further) override {
        recording_target::tlb_access(id, index, read, guest, entrylo0, entrylo1, entryhi, pagemask,
                                     guestctl1, further);
        if (read) {
            entrylo0 = 0x0102030405060708;
            entrylo1 = 0x1112131415161718;
            entryhi = 0x2122232425262728;
            pagemask = 0x00000001FFFFE000;
            guestctl1 = 0xCAFEBABE;
            further = 0xDEADDEAD;
        }
    }
    cache_counts read_cache(const target_id& id, std::uint32_t type, std::uint32_t start,
                            std::uint32_t count, std::uint32_t ways, const cache_flags& flags,
                            reply_area buffer, std::uint16_t& byte_count) override {
        recording_target::read_cache(id, type, start, count, ways, flags, buffer, byte_count);
        return cache_counts{3, 4, 8};
    }

    tc_status_result tc_status;
};

class cache_commands_test : public ::testing::Test,
                            protected command_test::family_fixture<answering_target> {
protected:
    cache_commands_test() : family_fixture(add_cache_commands) {}

    answering_target* const answering = target.get();
};

TEST_F(cache_commands_test, cache_operation_passes_the_fields) {
    const bytes reply =
        run(from_hex("00280033112233440000000100020583000000010000200000000020000000050000006400"
                     "000003"));
    EXPECT_EQ(reply, from_hex("00100033112233440000000000000000"));
    ASSERT_EQ(answering->calls.size(), 1u);
    EXPECT_EQ(answering->calls[0].name, "cache_op");
    EXPECT_EQ(answering->calls[0].id, header_target);
    EXPECT_EQ(answering->calls[0].values, (std::vector<std::uint64_t>{0x100002000, 32, 5, 100, 3}));
}

TEST_F(cache_commands_test, get_tcs_returns_what_the_target_wrote) {
    answering->result = 12;
    const bytes reply = run(frame(52, bytes()));
    EXPECT_EQ(reply, from_hex("001c0034112233440000000000000000a5a5a5a5a5a5a5a5a5a5a5a5"));
    ASSERT_EQ(answering->calls.size(), 1u);
    EXPECT_EQ(answering->calls[0].areas, (std::vector<std::size_t>{65519}));
    EXPECT_EQ(answering->calls[0].id, header_target);

    // A target claiming more than the reply holds.
    answering->result = 65520;
    const bytes refused = run(frame(52, bytes()));
    EXPECT_EQ(status_of(refused).category, 2);
    EXPECT_EQ(status_of(refused).code, 3);
}

TEST_F(cache_commands_test, get_tc_status_copies_the_records_unchanged) {
    answering->tc_status.mvpcontrol = 0x80000001;
    answering->tc_status.entries = {numbered_record(0), numbered_record(32)};
    const bytes reply = run(frame(53, bytes()));
    EXPECT_EQ(reply,
              from_hex("0054003511223344000000000000000080000001000102030405060708090a0b0c0d0e0f"
                       "101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f303132"
                       "333435363738393a3b3c3d3e3f"));
}

// Reply capacity of get_tc_status: 65535 - 20 = 65515, room for 2047 whole records.
TEST_F(cache_commands_test, get_tc_status_sends_only_the_records_that_fit) {
    answering->tc_status.entries.assign(2049, numbered_record(7));
    answering->tc_status.entries[2046] = numbered_record(100);
    const bytes reply = run(frame(53, bytes()));
    ASSERT_EQ(reply.size(), 20u + 2047u * 32u);
    EXPECT_EQ(command_test::get_be(reply, 0, 2), 20u + 2047u * 32u);
    const record last = numbered_record(100);
    EXPECT_TRUE(std::equal(last.begin(), last.end(), reply.end() - 32));
}

TEST_F(cache_commands_test, read_tlb_replies_the_entry_with_the_page_mask_twice) {
    const bytes reply = run(from_hex("001c0036112233440000000100020583000000050000000900000001"));
    EXPECT_EQ(reply, from_hex("0038003611223344000000000000000001020304050607081112131415161718"
                              "2122232425262728ffffe000cafebabe00000001ffffe000"));
    ASSERT_EQ(answering->calls.size(), 1u);
    EXPECT_EQ(answering->calls[0].id, header_target);
    // index, read, guest, then the entry as handed in: zeros.
    EXPECT_EQ(answering->calls[0].values, (std::vector<std::uint64_t>{5, 1, 1, 0, 0, 0, 0, 0, 0}));
}

TEST_F(cache_commands_test, write_tlb_takes_the_64_bit_page_mask_only_when_sent) {
    struct row {
        const char* request;
        std::uint64_t guest;
        std::uint64_t pagemask;
    };
    const row rows[] = {
        // 40-byte payload: pagemask_legacy widened.
        {"00380037112233440000000100020583000000030000000001020304050607081112131415161718212223"
         "242526272801ffe00000000007",
         0, 0x1FFE000},
        // 48-byte payload: the 64-bit page mask wins.
        {"00400037112233440000000100020583000000030000000201020304050607081112131415161718212223"
         "242526272801ffe0000000000700000003ffffe000",
         1, 0x00000003FFFFE000},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.request);
        answering->calls.clear();
        const bytes reply = run(from_hex(r.request));
        EXPECT_EQ(reply, from_hex("00100037112233440000000000000000"));
        ASSERT_EQ(answering->calls.size(), 1u);
        EXPECT_EQ(answering->calls[0].values,
                  (std::vector<std::uint64_t>{3, 0, r.guest, 0x0102030405060708, 0x1112131415161718,
                                              0x2122232425262728, r.pagemask, 7, 0}));
    }
}

TEST_F(cache_commands_test, bind_tc_passes_the_low_half_of_the_start_address) {
    const bytes reply = run(from_hex("001c0038112233440000000100020583000000020000000123456789"));
    EXPECT_EQ(reply, from_hex("00100038112233440000000000000000"));
    ASSERT_EQ(answering->calls.size(), 1u);
    EXPECT_EQ(answering->calls[0].values, (std::vector<std::uint64_t>{2, 0x23456789}));
}

TEST_F(cache_commands_test, read_cache_replies_the_counts_and_the_data) {
    answering->result = 6;
    const bytes reply =
        run(from_hex("0021005d1122334400000001000205830000000100000100000000020000000f05"));
    EXPECT_EQ(reply, from_hex("0022005d112233440000000000000000000000030000000400000008a5a5a5a5a5"
                              "a5"));
    ASSERT_EQ(answering->calls.size(), 1u);
    // type, start, count, ways, eva, skip_invalid, tag_only: flags 5.
    EXPECT_EQ(answering->calls[0].values, (std::vector<std::uint64_t>{1, 0x100, 2, 0xF, 1, 0, 1}));
    EXPECT_EQ(answering->calls[0].areas, (std::vector<std::size_t>{65535 - 28}));
}

TEST_F(cache_commands_test, read_cache_refuses_a_length_beyond_the_reply) {
    answering->result = 65535 - 28 + 1;
    const bytes reply = run(frame(93, bytes(17, 0)));
    EXPECT_EQ(status_of(reply).category, 2);
    EXPECT_EQ(status_of(reply).code, 3);
}

TEST(cache_commands, flags_bytes_decode_into_the_flags_record) {
    struct row {
        std::uint8_t flags;
        cache_flags expected; // eva, skip_invalid, tag_only, unused_bits
    };
    const row rows[] = {
        {0x05, {1, 0, 1, 0}}, {0x02, {0, 1, 0, 0}}, {0xFD, {1, 0, 1, 0xF8}}, {0x08, {0, 0, 0, 8}}};
    for (const row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.flags));
        const cache_flags got = cache_commands::decode_cache_flags(r.flags);
        EXPECT_EQ(got.eva, r.expected.eva);
        EXPECT_EQ(got.skip_invalid, r.expected.skip_invalid);
        EXPECT_EQ(got.tag_only, r.expected.tag_only);
        EXPECT_EQ(got.unused_bits, r.expected.unused_bits);
    }
}

TEST_F(cache_commands_test, write_cache_hands_over_the_data) {
    const bytes reply =
        run(from_hex("003c005e11223344000000010002058300000002000000400000000100000003000000010000"
                     "00020000000401000000000102030405060708090a0b"));
    EXPECT_EQ(reply, from_hex("0010005e112233440000000000000000"));
    ASSERT_EQ(answering->calls.size(), 1u);
    EXPECT_EQ(answering->calls[0].id, header_target);
    EXPECT_EQ(answering->calls[0].values, (std::vector<std::uint64_t>{2, 0x40, 1, 3, 1, 2, 4, 1}));
    EXPECT_EQ(answering->calls[0].data, from_hex("000102030405060708090a0b"));
}

TEST_F(cache_commands_test, write_cache_refuses_words_beyond_the_data_sent) {
    struct row {
        std::uint32_t tag_count;
        std::uint32_t data_count;
        std::uint32_t word_size;
        std::size_t data;
        bool accepted;
    };
    const row rows[] = {
        {1, 2, 4, 12, true},          {1, 2, 4, 11, false},
        {0, 0, 4, 0, true},           {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 16, false},
        {0x40000000, 0, 4, 0, false}, // 2^32: a 32-bit product would be 0
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.data);
        answering->calls.clear();
        bytes payload;
        for (std::uint32_t word : {1u, 0u, 1u, 1u, r.tag_count, r.data_count, r.word_size}) {
            put_be(payload, word, 4);
        }
        put_be(payload, 0, 4); // tag_only and padding
        payload.resize(payload.size() + r.data, 0x33);
        const bytes reply = run(frame(94, payload));
        expect_accepted(reply, *answering, r.accepted);
        if (r.accepted && answering->calls.size() == 1) {
            EXPECT_EQ(answering->calls[0].data.size(), r.data);
        }
    }
}

} // namespace
