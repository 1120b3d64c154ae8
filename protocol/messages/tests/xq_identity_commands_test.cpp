#include "protocol/messages/xq_identity_commands.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/tests/support/python_script.h"
#include "protocol/messages/tests/support/command_checks.h"
#include "protocol/messages/tests/support/error_codes.h"
#include "protocol/messages/tests/support/message_bytes.h"
#include "protocol/messages/tests/support/random_fields.h"

namespace {

using namespace messages_test;

// An identity field: the text, zero-padded to the width (or cut to it).
std::vector<uint8_t> field(const std::string& text, std::size_t width) {
    std::vector<uint8_t> bytes = text_bytes(text);
    bytes.resize(width, 0);
    return bytes;
}

std::vector<uint8_t> identity(const std::string& product, const std::string& model,
                              const std::string& serial, const std::string& test_date) {
    std::vector<uint8_t> bytes = field(product, 16);
    for (const auto& part : {field(model, 16), field(serial, 16), field(test_date, 12)}) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

TEST(XqIdentityCommands, RequestsMatchTheWireLayouts) {
    EXPECT_EQ(hex_of(Command<xq::read_product_id>().RequestBuffer()), "0c000000000100000000");
    Command<xq::read_diagnostic_file> five(TargetSelector(), text_bytes(std::string("event", 6)));
    EXPECT_EQ(five.RequestBuffer().size(), 26);
    EXPECT_EQ(five.RequestPayloadSize(), 16);

    std::mt19937 random(17);
    std::string input;
    std::string ours;
    for (int i = 0; i < 30; ++i) {
        const uint32_t core = random() % 256;
        const uint16_t thread = static_cast<uint16_t>(random() % 8);
        const TargetSelector target(random() % 3, core, thread);
        const std::vector<uint8_t> data = random_bytes(random, random() % 40);
        const uint32_t offset = random();
        const uint32_t size = random();
        const std::string data_hex = data.empty() ? "-" : hex_of(data);
        if (i % 3 == 0) {
            Command<xq::read_product_id> c(target, data);
            ours += hex_of(c.RequestBuffer()) + "\n";
            input += "p," + std::to_string(core) + "," + std::to_string(thread) + ",0,0," +
                     data_hex + "\n";
        } else if (i % 3 == 1) {
            Command<xq::read_diagnostic_file> c(target, data);
            c.SetRequestOffset(offset);
            c.SetRequestSize(size);
            ours += hex_of(c.RequestBuffer()) + "\n";
            input += "f," + std::to_string(core) + "," + std::to_string(thread) + "," +
                     std::to_string(offset) + "," + std::to_string(size) + "," + data_hex + "\n";
        } else {
            ours += hex_of(Command<xq::read_diagnostic_file_list>(target).RequestBuffer()) + "\n";
            input += "l," + std::to_string(core) + "," + std::to_string(thread) + ",0,0,-\n";
        }
    }
    const std::string script = R"(
import struct,sys
for line in sys.argv[1].split():
  k,core,th,off,size,data=line.split(',')
  core,th,off,size=map(int,(core,th,off,size))
  d=b'' if data=='-' else bytes.fromhex(data)
  if k=='p': m=struct.pack('>BBHBBI',12,0,0,core,1<<th,len(d))+d
  if k=='f': m=struct.pack('>BBHBBIHII',72,0,0,core,1<<th,10+len(d),0,off,size)+d
  if k=='l': m=struct.pack('>BBHBBI',71,0,0,core,1<<th,0)
  print(m.hex())
)";
    EXPECT_EQ(ours, test_support::run_python(script, {input}));
}

TEST(XqIdentityCommands, RequestsTooLongForTheLengthFieldAreRefused) {
    try {
        Command<xq::read_product_id>(TargetSelector(), std::vector<uint8_t>(65536));
        FAIL();
    } catch (const Generic& e) {
        EXPECT_EQ(e.detail, "Message size is larger than maximum data size permitted by protocol");
    }
    EXPECT_EQ(Command<xq::read_product_id>(TargetSelector(), std::vector<uint8_t>(65535))
                  .RequestPayloadSize(),
              65535);
    // A name that fits 65535 bytes alone but not with the 10 fixed bytes before it.
    EXPECT_THROW(Command<xq::read_diagnostic_file>(TargetSelector(), std::vector<uint8_t>(65526)),
                 Generic);
    EXPECT_EQ(Command<xq::read_diagnostic_file>(TargetSelector(), std::vector<uint8_t>(65525))
                  .RequestPayloadSize(),
              65535);
}

TEST(XqIdentityCommands, ProductIdReplies) {
    Command<xq::read_product_id> command;
    // Another command's reply is refused before its size is looked at.
    EXPECT_THROW(command.AcceptReply(xq_reply(13, {})), Nail::invalid_sequence_number);
    expect_payload_missing([&] { command.AcceptReply(xq_reply(12, {})); }, 60);
    expect_payload_short([&] { command.AcceptReply(xq_reply(12, std::vector<uint8_t>(59))); }, 60);
    EXPECT_FALSE(command.HasReply());
    EXPECT_THROW(command.ReplyPayloadSize(), Generic);

    // A product of all 16 characters stays apart from the model after it.
    command.AcceptReply(xq_reply(12, identity("XQ-sim probe 123", "M2", "SN0042", "2020-01-02")));
    EXPECT_EQ(command.ReplyPayloadSize(), 0);
    EXPECT_EQ(command.Reply().size(), 0);
    const Nail::ProductId id = command.product_id();
    EXPECT_EQ(id.product, "XQ-sim probe 123");
    EXPECT_EQ(id.model, "M2");
    EXPECT_EQ(id.serial, "SN0042");
    EXPECT_EQ(id.test_date, "2020-01-02");
    EXPECT_EQ(command.FormatReply(32), "product=XQ-sim probe 123, model=M2, serial=SN0042, "
                                       "test_date=2020-01-02");
    EXPECT_EQ(command.FormatRequest(32), "data=[0]");

    // Texts from the probe cannot break the log line; extra data is the reply data.
    std::vector<uint8_t> payload = identity("a\"b\nc", "\x01", "", "\xff");
    payload.push_back(0x77);
    Command<xq::read_product_id> odd;
    odd.AcceptReply(xq_reply(12, payload));
    EXPECT_EQ(odd.FormatReply(32), "product=a\\\"b\\nc, model=\\x01, serial=, test_date=\\xff");
    EXPECT_EQ(odd.product_id().product, "a\"b\nc");
    EXPECT_EQ(hex_of(odd.Reply()), "77");
    EXPECT_EQ(xq::DecodeProductId(MessageView(odd.ReplyMessage(), 71)).test_date, "\xff");
    // A message cut inside the identity is not read past.
    EXPECT_THROW(Nail::DecodeProductId(MessageView(odd.ReplyMessage(), 40)), std::out_of_range);

    EXPECT_NO_THROW(Nail::CheckProductIdPayload(60));
    EXPECT_THROW(Nail::CheckProductIdPayload(1), PayloadShort);
    EXPECT_THROW(Nail::CheckDiagnosticFilePayload(0), PayloadMissing);
    EXPECT_NO_THROW(Nail::CheckDiagnosticFilePayload(6));
}

TEST(XqIdentityCommands, ProductIdRequestForm) {
    Command<xq::read_product_id> probe(TargetSelector(0, 1, 1), text_bytes("abc"));
    EXPECT_EQ(probe.FormatRequest(32),
              "data=[3]\n             0x00000000 61 62 63" + std::string(39, ' ') + "  abc");
    EXPECT_EQ(probe.TargetText(), "c1t1");
}

TEST(XqIdentityCommands, DiagnosticFiles) {
    Command<xq::read_diagnostic_file> file(TargetSelector(0, 0, 1),
                                           text_bytes(std::string("hello", 6)));
    file.SetRequestOffset(0x100);
    file.SetRequestSize(0x400);
    EXPECT_EQ(file.FormatRequest(32),
              "request_offset=00000100, request_size=00000400, data=[6]\"hello\\x00\"");
    EXPECT_EQ(file.FormatRequest(2),
              "request_offset=00000100, request_size=00000400, data=[6]\"he\"");
    EXPECT_THROW(file.AcceptReply(xq_reply(72, std::vector<uint8_t>(5))), PayloadShort);
    EXPECT_THROW(file.AcceptReply(xq_reply(72, {})), PayloadMissing);

    // Six payload bytes: the total size and no data.
    file.AcceptReply(xq_reply(72, {0, 0, 0, 0, 0x10, 0}));
    EXPECT_EQ(file.total_size(), 0x1000u);
    EXPECT_EQ(file.ReplyPayloadSize(), 0);
    EXPECT_EQ(file.Reply().size(), 0);
    EXPECT_EQ(file.FormatReply(32), "total_size=00001000, data=[0]\"\"");

    file.AcceptReply(xq_reply(72, {0, 0, 0, 0, 0, 3, 'l', 'o', '\n'}));
    EXPECT_EQ(hex_of(file.Reply()), "6c6f0a");
    EXPECT_EQ(file.FormatReply(32), "total_size=00000003, data=[3]\"lo\\n\"");

    Command<xq::read_diagnostic_file_list> list{TargetSelector()};
    list.AcceptReply(xq_reply(71, {}));
    EXPECT_EQ(list.file_list(), "");
    EXPECT_EQ(list.FormatReply(32), "data=[0]\"\"");
    list.AcceptReply(xq_reply(71, text_bytes(std::string("log\nboot\0junk", 13))));
    EXPECT_EQ(list.file_list(), "log\nboot");
    EXPECT_EQ(list.FormatReply(4), "data=[13]\"log\\n\"");
    EXPECT_EQ(list.FormatRequest(32), "");
}

TEST(XqIdentityCommands, PrintersStayInsideTheMessage) {
    const Nail::PrintOptions options;
    // The length field names fewer bytes than follow: the trailing ones are not the reply's.
    MessageBuffer reply = xq_reply(72, {0, 0, 0, 0, 0, 9, 'x', 'y'});
    Nail::PutU32(reply.data() + 6, 4);
    const MessageView view(reply.data(), static_cast<std::size_t>(reply.size()));
    EXPECT_THROW(xq::read_diagnostic_file_reply_text(options, view, MessageView(), 32),
                 std::out_of_range);
    Nail::PutU32(reply.data() + 6, 7);
    EXPECT_EQ(xq::read_diagnostic_file_reply_text(options, view, MessageView(), 32),
              "total_size=00000009, data=[1]\"x\"");
    // A length field that claims more than arrived.
    Nail::PutU32(reply.data() + 6, 60000);
    EXPECT_EQ(xq::read_diagnostic_file_reply_text(options, view, MessageView(), 32),
              "total_size=00000009, data=[2]\"xy\"");
    EXPECT_THROW(
        xq::read_product_id_reply_text(options, MessageView(reply.data(), 9), MessageView(), 32),
        std::out_of_range);
}

TEST(XqIdentityCommands, MessageBufferFromBytes) {
    EXPECT_TRUE(Nail::MessageBufferFromBytes({}, 0, 0).empty());
    EXPECT_TRUE(Nail::MessageBufferFromBytes({}, 0, 1).empty());
    MessageBuffer same;
    MessageBuffer differ;
    {
        const std::vector<uint8_t> bytes{1, 2, 3, 4, 5};
        same = Nail::MessageBufferFromBytes(bytes, 0, 0);
        differ = Nail::MessageBufferFromBytes(bytes, 0, 1);
    }
    // Both outlive the vector and hold its bytes unchanged.
    EXPECT_EQ(hex_of(same), "0102030405");
    EXPECT_EQ(hex_of(differ), "0102030405");
}

} // namespace
