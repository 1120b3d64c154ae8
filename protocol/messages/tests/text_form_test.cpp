/*
 * Checks the helpers that turn numbers, flags, enumerations, data and target lists into text, and
 * the views that bound reads of a message. Most expectations are literal strings; quoted data is
 * also decoded by Python as an independent check. The view tests use messages whose length field
 * disagrees with the bytes present, so they pin down which of the two limits wins.
 */
#include "protocol/messages/text_form.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/tests/support/python_script.h"
#include "protocol/messages/framing.h"

namespace {

using Nail::MessageView;
using Nail::PrintOptions;

TEST(TextForm, NumbersAndFields) {
    EXPECT_EQ(Nail::hex1(0xA), "a");
    EXPECT_EQ(Nail::hex1(0x1F), "1f");
    EXPECT_EQ(Nail::hex2(7), "07");
    EXPECT_EQ(Nail::hex4(0xBEEF), "beef");
    EXPECT_EQ(Nail::hex8(0x12), "00000012");
    // The digit count is a minimum: a value needing nine digits keeps them all.
    EXPECT_EQ(Nail::hex8(0x123456789ull), "123456789");
    EXPECT_EQ(Nail::hex16(0xFFFFFFFF00000001ull), "ffffffff00000001");
    EXPECT_EQ(Nail::FieldText().str(), "");
    EXPECT_EQ(Nail::FieldText().add("address", "0010").add("element_count", "02").str(),
              "address=0010, element_count=02");
}

// What the quoted form shows, decoded by Python's own C-style unescaping, gives back the bytes.
TEST(TextForm, QuotedDataRoundTripsThroughPython) {
    std::vector<uint8_t> every(256);
    for (int i = 0; i < 256; ++i) {
        every[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
    }
    // The limit of 8192 is far above 256, so nothing is cut and every byte value takes part in the
    // round trip.
    const std::string quoted = Nail::QuotedData(every.data(), every.size(), 8192);
    ASSERT_EQ(quoted.substr(0, 6), "[256]\"");
    // Six characters of prefix and the closing quote are dropped, hence size() - 7.
    const std::string inner = quoted.substr(6, quoted.size() - 7);
    const std::string decoded = test_support::run_python(
        "import codecs,sys\nsys.stdout.write(codecs.escape_decode(sys.argv[1].encode())[0].hex())",
        {inner});
    std::string expected;
    for (int i = 0; i < 256; ++i) {
        expected += Nail::hex2(static_cast<uint64_t>(i));
    }
    EXPECT_EQ(decoded, expected);
    // Tab, line feed and vertical tab have short escapes, but byte 12 is written as \x0c and not
    // as a form feed escape.
    EXPECT_EQ(Nail::QuotedData(every.data(), 13, 32), "[13]\"\\x00\\x01\\x02\\x03\\x04\\x05\\x06"
                                                      "\\x07\\x08\\t\\n\\v\\x0c\"");
    const std::string forty(40, 'q');
    // The bracket shows the full size of 40 while the quoted part stops at the limit of 32.
    EXPECT_EQ(Nail::QuotedData(reinterpret_cast<const uint8_t*>(forty.data()), 40, 32),
              "[40]\"" + std::string(32, 'q') + "\"");
    EXPECT_EQ(Nail::QuotedData(nullptr, 0, 32), "[0]\"\"");
}

TEST(TextForm, DataBlocksAndTextFields) {
    EXPECT_EQ(Nail::DataBlock(nullptr, 0, 32), "data=[0]");
    const uint8_t bytes[] = {'o', 'k'};
    // The two groups take 6 of the 48 characters of a full line, which leaves 42 blanks before the
    // character column.
    EXPECT_EQ(Nail::DataBlock(bytes, 2, 32),
              "data=[2]\n             0x00000000 6f 6b" + std::string(42, ' ') + "  ok");
    // A text field ends at its first zero byte or its size, and is escaped.
    const uint8_t message[] = {'a', '\n', 'b', 0, 'c', 'x', 'y', 'z'};
    const MessageView view(message, sizeof message);
    EXPECT_EQ(Nail::TextField(view, 0, 16), "a\\nb");
    EXPECT_EQ(Nail::TextField(view, 4, 2), "cx");
    // A size reaching past the message is cut at its end: offset 5 of 8 bytes leaves three
    // characters.
    EXPECT_EQ(Nail::TextField(view, 5, 100), "xyz");
    // An offset beyond the end gives empty text; it does not throw as the numeric reads do.
    EXPECT_EQ(Nail::TextField(view, 9, 4), "");
}

TEST(TextForm, EnumerationsFlagsAndOrders) {
    static const Nail::EnumName scopes[] = {{0, "probe"}, {1, "soc"}, {2, "core"}};
    EXPECT_EQ(Nail::EnumText("scope", 1, scopes, Nail::hex8), "soc");
    // The formatter passed in decides how many digits an unknown value shows: eight here, two in
    // the next check.
    EXPECT_EQ(Nail::EnumText("scope", 7, scopes, Nail::hex8),
              "<unknown value for scope : 00000007>");
    EXPECT_EQ(Nail::EnumText("scope", 7, scopes, Nail::hex2), "<unknown value for scope : 07>");
    static const Nail::FlagName host_flags[] = {{0, "force_disconnect"}, {1, "live_logging"}};
    EXPECT_EQ(Nail::FlagWordText(1, host_flags),
              "force_disconnect:1 live_logging:0 unused_bits:00000000");
    // 0xF2 has bit 0 clear and bit 1 set; the remaining 0xF0 has no names and is reported as
    // unused.
    EXPECT_EQ(Nail::FlagWordText(0xF2, host_flags),
              "force_disconnect:0 live_logging:1 unused_bits:000000f0");
    EXPECT_EQ(Nail::ByteOrderText(1), "big");
    EXPECT_EQ(Nail::ByteOrderText(0), "little");
    EXPECT_EQ(Nail::ByteOrderText(2), "little");

    EXPECT_EQ(Nail::TargetStatusName(19), "debugging_disabled");
    EXPECT_EQ(Nail::TargetStatusName(21), "<unknown value for status : 0000000000000015>");
    EXPECT_EQ(Nail::XQModeName(4), "failsafe");
    // An unknown mode is printed from its low 16 bits, so 0x12345 shows as 2345.
    EXPECT_EQ(Nail::XQModeName(0x12345), "<unknown value for mode : 2345>");
    EXPECT_EQ(Nail::TraceStatusName(-2), "pending_socket_connection");
    EXPECT_EQ(Nail::TraceStatusName(9), "<unknown value for trace_status : 00000009>");
    // Negative status values print as 32-bit two's complement.
    EXPECT_EQ(Nail::TraceStatusName(-9), "<unknown value for trace_status : fffffff7>");
}

TEST(TextForm, TargetLists) {
    // Two records of 12 bytes and 6 spare bytes; the incomplete third record must not be listed.
    std::vector<uint8_t> payload(30, 0);
    Nail::PutU32(&payload[0], 1);
    Nail::PutU32(&payload[4], 2);
    // Bit 15 marks the thread context as present and the bits from 16 up hold it, so this word
    // reads as thread 2, context 3.
    Nail::PutU32(&payload[8], 2 | 0x8000 | (3u << 16));
    Nail::PutU32(&payload[12], 0);
    Nail::PutU32(&payload[16], 7);
    Nail::PutU32(&payload[20], 2 | (3u << 16)); // no thread context: bits 16-31 ignored
    PrintOptions options;
    EXPECT_EQ(Nail::TargetListText(options, MessageView(payload.data(), payload.size())),
              "s1c2t2tc3,s0c7t2");
    // Little-endian records when the variable parameters are.
    std::vector<uint8_t> little(12, 0);
    little[0] = 4;
    little[4] = 5;
    little[8] = 6;
    options.variable_params_order = 0;
    EXPECT_EQ(Nail::TargetListText(options, MessageView(little.data(), little.size())), "s4c5t6");
    // One byte short of a record gives an empty list.
    EXPECT_EQ(Nail::TargetListText(options, MessageView(little.data(), 11)), "");
}

TEST(MessageView, ReadsStayInsideTheMessage) {
    const uint8_t bytes[] = {0, 24, 0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    const MessageView view(bytes, sizeof bytes);
    EXPECT_EQ(view.u16(0), 24);
    EXPECT_EQ(view.u32(4), 0x01020304u);
    EXPECT_EQ(view.u32(4, 0), 0x04030201u);
    // Offset 10 is the last one where eight bytes fit into the 18; offset 11 must throw.
    EXPECT_EQ(view.u64(10), 0x0708090a0b0c0d0eull);
    EXPECT_THROW(view.u64(11), std::out_of_range);
    EXPECT_THROW(view.u8(18), std::out_of_range);
    // Adding 4 to this offset wraps around to 2, so a bounds check on the plain sum would wrongly
    // let it through.
    EXPECT_THROW(view.u32(static_cast<std::size_t>(-2)), std::out_of_range);
    // The Tamsel length claims 8 payload bytes, only 2 arrived.
    EXPECT_EQ(Nail::TslPayload(view).size(), 2u);
    // Ten bytes do not even hold the 16-byte header, so the payload is empty.
    EXPECT_EQ(Nail::TslPayload(MessageView(bytes, 10)).size(), 0u);
    const uint8_t xq[] = {1, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 3, 'a', 'b', 'c', 'd'};
    // The length bytes are FF FF 00 03 and four payload bytes are present. Getting 3 shows that
    // the low 16 bits are used; the full 32-bit value would have given 4.
    EXPECT_EQ(Nail::XqPayload(MessageView(xq, sizeof xq)).size(), 3u);
}

// A message cut to the length its header names, and its payload from a message offset on.
TEST(MessageView, FramedMessagesAndPayloadTails) {
    // Tamsel: a length of 20 with 2 bytes trailing; xq: a payload length of 3 with 1 trailing.
    std::vector<uint8_t> tsl(16 + 6, 0xEE);
    tsl[0] = 0;
    tsl[1] = 20;
    const uint8_t xq[] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 3, 'a', 'b', 'c', 'd'};
    EXPECT_EQ(Nail::TslFramed(MessageView(tsl.data(), tsl.size())).size(), 20u);
    EXPECT_EQ(Nail::XqFramed(MessageView(xq, sizeof xq)).size(), 13u);
    // A length beyond the bytes present, or a message shorter than its header: what is there.
    EXPECT_EQ(Nail::TslFramed(MessageView(tsl.data(), 18)).size(), 18u);
    EXPECT_EQ(Nail::XqFramed(MessageView(xq, 6)).size(), 6u);

    // Offsets count from the start of the message: from 18 to the framed end at 20 leaves 2 bytes,
    // although 22 are present.
    EXPECT_EQ(Nail::TslPayloadFrom(MessageView(tsl.data(), tsl.size()), 18).size(), 2u);
    EXPECT_EQ(Nail::TslPayloadFrom(MessageView(tsl.data(), tsl.size()), 20).size(), 0u);
    // The framed end is 10 + 3 = 13, so offset 11 leaves 'b' and 'c' and drops the trailing 'd'.
    const MessageView tail = Nail::XqPayloadFrom(MessageView(xq, sizeof xq), 11);
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail.data()[0], 'b');
    EXPECT_EQ(Nail::XqPayloadFrom(MessageView(xq, sizeof xq), 40).size(), 0u);
}

TEST(TextForm, BitsAndShownCounts) {
    EXPECT_STREQ(Nail::BitText(0x8000000000000000ull, 63), "1");
    // 0x5 is binary 101: bit 1 is clear and bit 2 is set.
    EXPECT_STREQ(Nail::BitText(0x5, 1), "0");
    EXPECT_STREQ(Nail::BitText(0x5, 2), "1");
    EXPECT_EQ(Nail::ShownCount(10, 4), 4u);
    EXPECT_EQ(Nail::ShownCount(3, 4), 3u);
    // A negative limit shows nothing; it must not turn into a huge unsigned count.
    EXPECT_EQ(Nail::ShownCount(3, -1), 0u);
}

} // namespace
