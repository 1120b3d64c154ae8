#include "simulators/target/sim_handler.h"

#include "simulators/target/tests/sim_handler_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace sim_handler_test;

constexpr int info_level = 20;
constexpr int error_level = 40;

// The lines logged at the level that contain the text.
std::vector<std::string> lines_with(const session& s, int level, const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& line : s.logged(level)) {
        if (line.find(text) != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

// The size test must come first: with a text shorter than the ending, the unsigned subtraction
// would wrap and compare would throw std::out_of_range.
bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A register-list payload: context word, entries (index, size little-endian), then values.
bytes register_payload(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries,
                       const bytes& values = {}, std::uint32_t count_override = 0) {
    // The count word is big-endian, unlike the entries after it. A count_override of 0 means "use
    // the real number of entries", so this helper cannot claim zero entries while carrying some.
    bytes out = words(
        {0, 0, count_override != 0 ? count_override : static_cast<std::uint32_t>(entries.size())});
    for (const auto& entry : entries) {
        append_le(out, entry.first, 4);
        append_le(out, entry.second, 4);
    }
    out.insert(out.end(), values.begin(), values.end());
    return out;
}

// The kind takes four bytes and the size only two, both big-endian. The size is sent as given and
// not derived from data, which lets a test claim more bytes than it carries.
bytes context_payload(std::uint32_t kind, std::uint16_t size, const bytes& data = {}) {
    bytes out = words({0, 0, kind});
    append_be(out, size, 2);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Works at the exact limits of the mapped window [0x1000, 0x2000). Eight bytes at 0x1FF8 are the
// last that fit; two elements of four at 0x1FFC would end at 0x2004 and are refused as a whole.
// The element size may differ between the write and the read back, since the bytes keep their
// order.
TEST(SimHandlerMemoryTest, MemoryIsReadAndWrittenUpToTheWindowEdges) {
    session s;
    const bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(s.outcome(frame(37, memory_payload(0, 1, 8, window_end - 8, data))), "ok");
    EXPECT_EQ(s.link->bytes(0, 0, window_end - 8, 8), data);
    EXPECT_EQ(payload_of(s.reply(frame(36, memory_payload(0, 4, 2, window_end - 8)))), data);
    EXPECT_EQ(s.outcome(frame(37, memory_payload(0, 2, 1, window_start, {9, 9}))), "ok");
    EXPECT_EQ(payload_of(s.reply(frame(36, memory_payload(0, 1, 2, window_start)))), (bytes{9, 9}));

    const std::string read_past = s.outcome(frame(36, memory_payload(0, 4, 2, window_end - 4)));
    // After the category and code, the text names the memory type, here 0; the request for type 3
    // further down gives "3:" in the same place.
    EXPECT_EQ(read_past.substr(0, 6), "2/3 0:");
    EXPECT_TRUE(ends_with(read_past, " <invalid - no read occurred>")) << read_past;
    const std::string write_below =
        s.outcome(frame(37, memory_payload(0, 1, 2, window_start - 1, {0, 0})));
    EXPECT_EQ(write_below.substr(0, 6), "2/3 0:");
    EXPECT_TRUE(ends_with(write_below, ")<invalid - no write occurred>")) << write_below;
    EXPECT_EQ(s.link->bytes(0, 0, window_start - 1, 1), (bytes{0}));
    // Logged by the handler, beside the session's note of the error reply.
    EXPECT_EQ(lines_with(s, error_level, "0:[").size(), 4u);
    // The shorter text "0:[" is also found inside these prefixed lines, so the count of four above
    // covers both forms: two refused requests with two lines each, one of them prefixed.
    EXPECT_EQ(lines_with(s, error_level, "Simulator exception:0:[").size(), 2u);
    // Another memory type has no window at all.
    EXPECT_EQ(s.outcome(frame(36, memory_payload(3, 4, 1, window_start))).substr(0, 6), "2/3 3:");
}

// Counts whose product does not fit the reply, or whose data the request does not carry, are
// refused before memory is touched; the product is never cut to 32 bits.
TEST(SimHandlerMemoryTest, HostileMemoryCountsAreRefused) {
    session s;
    struct counts {
        std::uint32_t size;
        std::uint32_t count;
    };
    // In 32 bits, 0x10000 x 0x10000 would become 0 and 0xFFFFFFFF x 0xFFFFFFFF would become 1, and
    // both would look harmless. The last two pairs sit just over the limit: 4 x 0x4000 is 65536,
    // and 65520 bytes plus the 16-byte reply header is also 65536, one more than a 16-bit length
    // can hold.
    for (const counts c : {counts{1, 0xFFFFFFFF}, counts{0xFFFFFFFF, 0xFFFFFFFF},
                           counts{0x10000, 0x10000}, counts{4, 0x4000}, counts{1, 65520}}) {
        SCOPED_TRACE(std::to_string(c.size) + " x " + std::to_string(c.count));
        EXPECT_EQ(s.outcome(frame(36, memory_payload(0, c.size, c.count, window_start))),
                  "2/3 The reply cannot hold the requested data");
        EXPECT_EQ(s.outcome(frame(37, memory_payload(0, c.size, c.count, window_start, {1, 2}))),
                  "2/3 Not enough parameter data");
    }
    EXPECT_EQ(s.outcome(frame(37, memory_payload(0, 4, 2, window_start, {1, 2, 3, 4}))),
              "2/3 Not enough parameter data");
    // Has to stay ahead of the requests below, because up to here nothing but refused commands has
    // been sent.
    EXPECT_TRUE(s.link->traffic().empty());
    // A range past the top of the address space.
    EXPECT_EQ(s.outcome(frame(36, memory_payload(0, 4, 2, 0xFFFFFFFC))).substr(0, 28),
              "2/3 Address range invalid : ");
    // The most a reply holds is still served where it is mapped.
    EXPECT_EQ(s.outcome(frame(36, memory_payload(0, 1, 0, window_start))), "ok");
}

// A single four-byte write to 0x87FFFFFC can be a command to the handler instead of data. 03 AB BD
// DE turns idle polling off and 04 AB BD DE turns idle processing on; neither reaches memory. 10
// AB BD DE is swallowed too, but changes and logs nothing. With DF as the last byte the word is
// ordinary data and is stored.
TEST(SimHandlerMemoryTest, ControlWordsAtTheControlAddress) {
    struct row {
        bytes data;
        bool polling;
        bool active;
        // Whether the bytes reach the link's memory; if not, the word there still reads as four
        // zeros.
        bool written;
        std::string logged;
    };
    const std::vector<row> rows = {
        {{0x03, 0xAB, 0xBD, 0xDE}, false, false, false, "<idle processing disabled>"},
        {{0x04, 0xAB, 0xBD, 0xDE}, true, true, false, "<idle processing enabled>"},
        {{0x10, 0xAB, 0xBD, 0xDE}, true, false, false, ""},
        {{0x03, 0xAB, 0xBD, 0xDF}, true, false, true, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.logged);
        // A new session per row, because the polling and active flags would otherwise carry over
        // from the row before.
        session s;
        EXPECT_EQ(s.outcome(frame(37, memory_payload(0, 4, 1, 0x87FFFFFC, r.data))), "ok");
        EXPECT_EQ(s.target().idle_polling_enabled(), r.polling);
        EXPECT_EQ(s.target().idle_processing_active(), r.active);
        EXPECT_EQ(s.link->bytes(0, 0, 0x87FFFFFC, 4), r.written ? r.data : bytes(4, 0));
        const std::vector<std::string> info = lines_with(s, info_level, "idle processing");
        if (r.logged.empty()) {
            EXPECT_TRUE(info.empty());
        } else {
            ASSERT_EQ(info.size(), 1u);
            EXPECT_EQ(info[0].substr(0, 2), "0:");
            EXPECT_TRUE(ends_with(info[0], ")" + r.logged)) << info[0];
        }
    }
    // Inside a longer write the same bytes are data.
    session s;
    // The second half lands on 0x87FFFFFC and spells the word that disables polling, yet all eight
    // bytes are stored and polling stays on.
    const bytes data = {0, 0, 0, 0, 0x03, 0xAB, 0xBD, 0xDE};
    EXPECT_EQ(s.outcome(frame(37, memory_payload(0, 1, 8, 0x87FFFFF8, data))), "ok");
    EXPECT_EQ(s.link->bytes(0, 0, 0x87FFFFF8, 8), data);
    EXPECT_TRUE(s.target().idle_polling_enabled());
}

// Writes of at least the sync-write size go to the writer; the next command sees them done.
TEST(SimHandlerMemoryTest, SynchronousWritesGoThroughTheWriter) {
    {
        // The setting is a threshold in bytes: the four-byte writes below are queued, the two-byte
        // one is not.
        session s({}, "4");
        s.handler();
        EXPECT_TRUE(s.target().has_memory_writer());
        EXPECT_EQ(lines_with(s, info_level, "synchronous").size(), 1u);
        EXPECT_EQ(s.outcome(frame(37, memory_payload(0, 4, 1, window_start, {1, 2, 3, 4}))), "ok");
        EXPECT_EQ(payload_of(s.reply(frame(36, memory_payload(0, 4, 1, window_start)))),
                  (bytes{1, 2, 3, 4}));
        EXPECT_EQ(s.outcome(frame(37, memory_payload(0, 2, 1, window_start, {7, 7}))), "ok");
        // The link is inspected directly, with no command in between, which works because a write
        // below the threshold is done by the time its reply is sent.
        EXPECT_EQ(s.link->bytes(0, 0, window_start, 4), (bytes{7, 7, 3, 4}));
        // A failed queued write is logged; the writer serves the next one.
        s.link->fail_next_access("link hiccup");
        // The reply is "ok" even though the access fails, since the command is answered once the
        // write is queued. The failure shows up only in the log.
        EXPECT_EQ(s.outcome(frame(37, memory_payload(0, 4, 1, window_start, {5, 5, 5, 5}))), "ok");
        // Gives the queued write a following command to finish before, so that its error line
        // exists when it is counted.
        EXPECT_EQ(s.outcome(frame(12, {})), "ok");
        EXPECT_EQ(lines_with(s, error_level, "link hiccup").size(), 1u);
        EXPECT_EQ(s.outcome(frame(37, memory_payload(0, 4, 1, window_start, {6, 6, 6, 6}))), "ok");
        EXPECT_EQ(payload_of(s.reply(frame(36, memory_payload(0, 4, 1, window_start)))),
                  (bytes{6, 6, 6, 6}));
    }
    {
        session s({}, "always");
        EXPECT_TRUE(s.target().has_memory_writer());
        EXPECT_EQ(s.outcome(frame(37, memory_payload(0, 1, 1, window_start, {0x42}))), "ok");
        EXPECT_EQ(payload_of(s.reply(frame(36, memory_payload(0, 1, 1, window_start)))),
                  (bytes{0x42}));
    }
    {
        session s;
        EXPECT_FALSE(s.target().has_memory_writer());
    }
}

// The flags word at payload offset 16 holds the atomic request in bit 0, the operation from bit 1
// up and the return of old values in bit 9. After the address come the value and then the mask:
// 0x0F with value 0xF0 and mask 0xFF becomes 0xF0. A repeat of 0 still performs the operation
// once.
TEST(SimHandlerMemoryTest, ReadModifyWrite) {
    session s;
    s.link->place(0, 0, window_start, {0x0F, 0, 0, 0});
    // Operation 0 (set masked bits), old values returned; element size 4.
    bytes payload = words({0, 0, 0, 0, 1u << 9, 4});
    append_be(payload, window_start, 8);
    append_be(payload, 0xF0, 8);
    append_be(payload, 0xFF, 8);
    // Sent once and kept, because a second run would return 0xF0 as the old value.
    const bytes answer = s.reply(frame(40, payload));
    EXPECT_EQ(command_test::error_of(answer).substr(0, 3), "0/0");
    EXPECT_EQ(payload_of(answer), (bytes{0x0F, 0, 0, 0}));
    EXPECT_EQ(s.link->bytes(0, 0, window_start, 4), (bytes{0xF0, 0, 0, 0}));

    bytes atomic = payload;
    atomic[16 + 3] |= 1;
    // Makes the repeat 0xFF000000, which is out of range as well, so the expected message shows
    // that the atomic check comes before the repeat check.
    atomic[4] = 0xFF;
    EXPECT_EQ(s.outcome(frame(40, atomic)), "2/9 Atomic read modify writes are not supported");
    bytes repeat = payload;
    // Byte 5 belongs to the big-endian repeat word at offset 4, so this gives 0x00010000, the
    // first value above 0xffff.
    repeat[5] = 0x01;
    EXPECT_EQ(s.outcome(frame(40, repeat)),
              "2/3 Invalid repeat, should be 0 <= n <= 0xffff (is 0x10000)");
    bytes bad_op = payload;
    bad_op[16 + 3] = 3 << 1;
    EXPECT_EQ(s.outcome(frame(40, bad_op)).substr(0, 4), "2/3 ");
}

TEST(SimHandlerMemoryTest, RegisterListsPadSmallRegistersToWords) {
    session s;
    // processor() does not create the handler itself, and the list it reads from is empty until
    // the handler has been made.
    s.handler();
    s.processor().write_register(0, 1, integer_variant::from_bytes(0x11, 4, false));
    const bytes answer = s.reply(frame(42, register_payload({{1, 1}, {2, 2}, {3, 4}, {4, 8}})));
    ASSERT_EQ(s.outcome(frame(42, register_payload({{1, 1}, {2, 2}, {3, 4}, {4, 8}}))), "ok");
    // Sizes 1, 2, 4 and 8 take up 4 + 4 + 4 + 8 = 20 bytes; without the padding it would be 15.
    EXPECT_EQ(payload_of(answer).size(), 20u);
    EXPECT_EQ(payload_of(answer).at(0), 0x11);

    bytes values;
    append_le(values, 0x55667788, 4);
    EXPECT_EQ(s.outcome(frame(41, register_payload({{5, 4}}, values))), "ok");
    EXPECT_EQ(s.processor().read_register(0, 5), integer_variant::from_bytes(0x55667788, 4, false));
    EXPECT_EQ(s.outcome(frame(42, register_payload({{99, 4}}))),
              "2/3 Specified register index is invalid");
}

TEST(SimHandlerMemoryTest, HostileRegisterCountsAreRefused) {
    session s;
    // 100,000 entries cannot be in any request.
    EXPECT_EQ(s.outcome(frame(42, register_payload({{1, 4}}, {}, 100000))),
              "2/3 Not enough parameter data");
    EXPECT_EQ(s.outcome(frame(41, register_payload({{1, 4}}, {}, 100000))),
              "2/3 Not enough parameter data");
    // Entries that fit the request but whose values do not fit the reply: no 16-bit wrap.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> many(4097, {1, 16});
    // 4097 values of 16 bytes are 65552 bytes, which cut to 16 bits would be just 16.
    EXPECT_EQ(s.outcome(frame(42, register_payload(many))),
              "2/3 The reply cannot hold the requested data");
    // Rounding this size up to a whole word in 32 bits would give 0, so the sum has to be made in
    // a wider type.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> huge = {{1, 0xFFFFFFFF}};
    EXPECT_EQ(s.outcome(frame(42, register_payload(huge))),
              "2/3 The reply cannot hold the requested data");
    // Values missing from a write.
    EXPECT_EQ(s.outcome(frame(41, register_payload({{1, 4}, {2, 4}}, {0, 0, 0, 0}))),
              "2/3 Not enough parameter data");
}

TEST(SimHandlerMemoryTest, ContextsAreReadAndWrittenWithTheirSize) {
    session s;
    s.handler();
    bytes data;
    append_be(data, 0x01020304, 4);
    append_be(data, 0x05060708, 4);
    append_be(data, 0x090A0B0C, 4);
    EXPECT_EQ(s.outcome(frame(44, context_payload(context_kind, 12, data))), "ok");
    EXPECT_EQ(payload_of(s.reply(frame(43, context_payload(context_kind, 12)))), data);
    // A kind without registers leaves the reply empty.
    EXPECT_EQ(payload_of(s.reply(frame(43, context_payload(7, 12)))), bytes());
    // A size the context does not have is logged once and still answered with that size.
    EXPECT_EQ(payload_of(s.reply(frame(43, context_payload(context_kind, 8)))).size(), 8u);
    EXPECT_EQ(payload_of(s.reply(frame(43, context_payload(context_kind, 8)))).size(), 8u);
    const std::vector<std::string> errors = s.logged(error_level);
    // Taken before the refusals below, which add error lines of their own. The single line covers
    // two requests of the wrong size, and also shows that the unknown kind 7 is not logged as an
    // error.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].substr(0, 10), "[general] ");
    // Sizes beyond the reply or the request.
    EXPECT_EQ(s.outcome(frame(43, context_payload(context_kind, 65535))),
              "2/3 The reply cannot hold the requested data");
    EXPECT_EQ(s.outcome(frame(44, context_payload(context_kind, 65535, data))),
              "2/3 Not enough parameter data");
    // One byte more than the 12 carried: the missing data is reported, not the mismatch with the
    // context's size.
    EXPECT_EQ(s.outcome(frame(44, context_payload(context_kind, 13, data))),
              "2/3 Not enough parameter data");
}

TEST(SimHandlerMemoryTest, TlbEntriesAndCacheOperations) {
    session s;
    s.handler();
    link_processor& core = s.processor();
    core.tlb = {0x1111, 0x2222, 0x3333, 0x44, 0x55, 0x6666, 1};
    const bytes tlb = payload_of(s.reply(frame(54, words({3, 0, 0}))));
    // Three 8-byte fields, two of 4 and a last one of 8 make 40 bytes, in the order of the
    // initialiser above. The seventh member, the flag, is not part of the reply.
    ASSERT_EQ(tlb.size(), 40u);
    EXPECT_EQ(command_test::get_be(tlb, 0, 8), 0x1111u);
    EXPECT_EQ(command_test::get_be(tlb, 8, 8), 0x2222u);
    EXPECT_EQ(command_test::get_be(tlb, 16, 8), 0x3333u);
    EXPECT_EQ(command_test::get_be(tlb, 24, 4), 0x44u);
    EXPECT_EQ(command_test::get_be(tlb, 28, 4), 0x55u);
    EXPECT_EQ(command_test::get_be(tlb, 32, 8), 0x6666u);

    // The full request is two words plus the 40 bytes of the entry. Cutting it to 44 removes half
    // of the last field, the page mask, and the whole command is refused.
    for (const std::size_t length : {48u, 44u}) {
        SCOPED_TRACE(length);
        bytes request = words({5, 0});
        append_be(request, 0xA, 8);
        append_be(request, 0xB, 8);
        append_be(request, 0xC, 8);
        append_be(request, 0xD, 4);
        append_be(request, 0xE, 4);
        append_be(request, 0xF, 8);
        request.resize(length);
        // Cleared so that the values checked below can come only from this request.
        core.tlb = {};
        EXPECT_EQ(s.outcome(frame(55, request)),
                  length < 48 ? "2/3 Not enough parameter data" : "ok");
        if (length == 48) {
            EXPECT_EQ(core.tlb.entry_lo0, 0xAu);
            EXPECT_EQ(core.tlb.entry_hi, 0xCu);
            EXPECT_EQ(core.tlb.guest_ctl1, 0xEu);
            EXPECT_EQ(core.tlb.page_mask, 0xFu);
            // No value in the request is 1 and the entry was cleared before, so the handler sets
            // the flag itself.
            EXPECT_EQ(core.tlb.flag, 1);
        }
    }

    bytes cache;
    // Needs 33 bits, so the two calls can be told apart: with address kind 1 the processor gets
    // the low half, 0x1000, and with kind 2 the full address. The kind is changed between two
    // commands of one session, so it must be asked for again and not remembered from the start.
    append_be(cache, 0x100001000, 8);
    const bytes rest = words({32, 2, 4, 1});
    cache.insert(cache.end(), rest.begin(), rest.end());
    core.calls.clear();
    EXPECT_EQ(s.outcome(frame(51, cache)), "ok");
    core.address_kind = 2;
    EXPECT_EQ(s.outcome(frame(51, cache)), "ok");
    EXPECT_EQ(core.calls, (std::vector<std::string>{"cache32 0 0x1000 32 2 4 1",
                                                    "cache64 0 0x100001000 32 2 4 1"}));
}

} // namespace
