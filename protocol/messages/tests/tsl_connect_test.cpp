#include "protocol/messages/tsl_connect.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/tests/support/python_script.h"
#include "protocol/messages/tests/support/command_checks.h"
#include "protocol/messages/tests/support/error_codes.h"
#include "protocol/messages/tests/support/message_bytes.h"

namespace {

using namespace messages_test;

// The connect request as Python packs it from the wire layout: the header, two 256-byte texts
// cut to 256 bytes and zero-padded, the 64-bit process identifier and the flags word.
const char* const kPackConnect = R"(
import struct,sys
for line in sys.argv[1].split():
    seq, host, pid, desc, flags = line.split(',')
    host = bytes.fromhex(host) if host != '-' else b''
    desc = bytes.fromhex(desc) if desc != '-' else b''
    m = struct.pack('>HHIHHHH256sQ256sI', 540, 1, int(seq), 0, 0, 0, 0,
                    host[:256], int(pid), desc[:256], int(flags))
    print(m.hex())
)";

std::string field(const std::string& text) {
    return text.empty() ? "-" : hex_of(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(TslConnect, RequestsMatchTheWireLayout) {
    struct Case {
        uint16_t sequence;
        std::string host;
        uint64_t pid;
        std::string description;
        uint32_t flags;
    };
    std::vector<Case> cases = {
        // The constructor's request: every field empty.
        {0, "", 0, "", 0},
        // 255 characters travel with one terminating zero; 300 are cut to 256 without one.
        {1, std::string(255, 'h'), 1234, "", 3},
        {2, std::string(300, 'x'), 1234, std::string(256, 'd'), 1},
        {0xffff, "user@host", 0xfffffffffffffff6ull, "scripting session", 2},
    };
    std::mt19937_64 random(99);
    for (int i = 0; i < 12; ++i) {
        auto text = [&] {
            std::string t(random() % 320, ' ');
            for (char& c : t) {
                c = static_cast<char>(1 + random() % 255); // no zero byte: it ends a text
            }
            return t;
        };
        cases.push_back({static_cast<uint16_t>(random()), text(), random(), text(),
                         static_cast<uint32_t>(random())});
    }
    std::string input;
    std::string ours;
    for (const Case& c : cases) {
        Command<tsl::connect> connect;
        if (c.sequence != 0 || !c.host.empty() || c.pid != 0 || !c.description.empty() ||
            c.flags != 0) {
            connect.SetSequenceNumber(c.sequence);
            connect.SetHostIdentifier(c.host);
            connect.SetProcessIdentifier(c.pid);
            connect.SetProcessDescription(c.description);
            connect.SetFlags(c.flags);
        }
        ASSERT_EQ(connect.RequestBuffer().size(), 540);
        EXPECT_EQ(connect.RequestPayloadSize(), 524);
        input += std::to_string(c.sequence) + "," + field(c.host) + "," + std::to_string(c.pid) +
                 "," + field(c.description) + "," + std::to_string(c.flags) + "\n";
        ours += hex_of(connect.RequestBuffer()) + "\n";
    }
    EXPECT_EQ(ours, test_support::run_python(kPackConnect, {input}));
}

TEST(TslConnect, FieldsOfTheExamples) {
    Command<tsl::connect> connect;
    EXPECT_EQ(connect.Name(), "connect");
    EXPECT_TRUE(connect.expects_reply);
    EXPECT_EQ(hex_of(connect.RequestBuffer().Shrink(16)), "021c0001000000000000000000000000");
    EXPECT_EQ(connect.RequestHeader(), Nail::TargetSelector(0, 0, 0, -1));
    EXPECT_EQ(connect.TargetText(), "s0c0t0");

    connect.SetProcessIdentifier(1234);
    EXPECT_EQ(hex_of(connect.RequestBuffer().Offset(272).Shrink(8)), "00000000000004d2");

    // A shorter text after a longer one leaves no trace of the longer.
    connect.SetHostIdentifier(std::string(300, 'a'));
    connect.SetHostIdentifier("b");
    EXPECT_EQ(hex_of(connect.RequestBuffer().Offset(16).Shrink(256)), "62" + std::string(510, '0'));
    // A text stops at its first zero byte.
    connect.SetProcessDescription(std::string("ab\0cd", 5));
    EXPECT_EQ(hex_of(connect.RequestBuffer().Offset(280).Shrink(6)), "616200000000");

    // The field setters refuse a buffer that is not a whole connect request.
    const MessageBuffer small = MessageBuffer::Allocate(300);
    EXPECT_THROW(tsl::SetConnectHostIdentifier(small, "x"), std::out_of_range);
    EXPECT_THROW(tsl::SetConnectProcessDescription(MessageBuffer(), "x"), std::out_of_range);
}

TEST(TslConnect, TextForms) {
    EXPECT_EQ(tsl::connect_flags_text(7), "force_disconnect:1 live_logging:1 unused_bits:00000004");
    EXPECT_EQ(tsl::connect_flags_text(1), "force_disconnect:1 live_logging:0 unused_bits:00000000");

    Command<tsl::connect> connect;
    EXPECT_EQ(connect.FormatRequest(32), "host_identifier=, process_identifier=0000000000000000, "
                                         "process_description=, flags=force_disconnect:0 "
                                         "live_logging:0 unused_bits:00000000");
    connect.SetHostIdentifier("jo@lab\"pc\n");
    connect.SetProcessIdentifier(0xfffffffffffffff6ull);
    connect.SetProcessDescription("XQscript");
    connect.SetFlags(3);
    EXPECT_EQ(connect.FormatRequest(32),
              "host_identifier=jo@lab\\\"pc\\n, process_identifier=fffffffffffffff6, "
              "process_description=XQscript, flags=force_disconnect:1 live_logging:1 "
              "unused_bits:00000000");
    // A field filled to its end shows all of it and nothing beyond.
    connect.SetHostIdentifier(std::string(256, 'z'));
    const std::string full = connect.FormatRequest(32);
    EXPECT_EQ(full.substr(0, 16 + 256 + 2), "host_identifier=" + std::string(256, 'z') + ", ");

    // The reply prints the three identity fields, without the flags.
    EXPECT_EQ(connect.FormatReply(32), "Exception raised when formatting command reply: "
                                       "No message received, cannot access reply");
    // The request echoed with another holder's name.
    Bytes holder(connect.RequestBuffer().data(), connect.RequestBuffer().data() + 540);
    std::fill(holder.begin() + 16, holder.begin() + 272, 0);
    const std::string holder_name = "ann@desk";
    std::copy(holder_name.begin(), holder_name.end(), holder.begin() + 16);
    connect.AcceptReply(message(holder));
    EXPECT_EQ(connect.FormatReply(32), "host_identifier=ann@desk, "
                                       "process_identifier=fffffffffffffff6, "
                                       "process_description=XQscript");
}

TEST(TslConnect, RepliesAcceptedOrRefused) {
    Command<tsl::connect> connect;
    connect.SetHostIdentifier("me@here");
    connect.SetFlags(3);
    EXPECT_THROW(connect.Reply(), Generic);
    EXPECT_THROW(connect.ReplyPayloadSize(), Generic);

    // The identity part alone.
    connect.AcceptReply(tsl_reply(1, Bytes(520)));
    EXPECT_EQ(connect.ReplyPayloadSize(), 0);
    EXPECT_EQ(connect.Reply().size(), 0);

    // A probe server echoes the request: the flags word is the variable data.
    const MessageBuffer request = connect.RequestBuffer();
    connect.AcceptReply(MessageBuffer::CopyOf(request.data(), request.size()));
    EXPECT_EQ(connect.ReplyPayloadSize(), 4);
    EXPECT_EQ(hex_of(connect.Reply()), "00000003");

    Command<tsl::connect> fresh;
    expect_payload_short([&] { fresh.AcceptReply(tsl_reply(1, Bytes(519))); }, 520);
    expect_payload_missing([&] { fresh.AcceptReply(tsl_reply(1, {})); }, 520);
    // A length word that promises the identity part while the message stops short of it.
    Bytes cut = tsl_reply_bytes(1, Bytes(520));
    cut.resize(300);
    EXPECT_THROW(fresh.AcceptReply(message(cut)), PayloadShort);
    EXPECT_THROW(fresh.AcceptReply(tsl_reply(2, Bytes(520))), Nail::invalid_sequence_number);
    EXPECT_FALSE(fresh.HasReply());
}

TEST(TslConnect, RefusalNamesTheHolder) {
    Command<tsl::connect> connect;
    Bytes refusal = tsl_reply_bytes(1, Bytes(520), 1, 11);
    const std::string holder = "ann@desk";
    std::copy(holder.begin(), holder.end(), refusal.begin() + 16);
    Nail::PutU64(refusal.data() + 272, 4321);
    const std::string description = "other session";
    std::copy(description.begin(), description.end(), refusal.begin() + 280);
    try {
        connect.AcceptReply(message(refusal));
        FAIL();
    } catch (const Nail::Error::DeviceInUse& e) {
        EXPECT_EQ(e.host_identifier, holder);
        EXPECT_EQ(e.process_identifier, 4321u);
        EXPECT_EQ(e.process_description, description);
        const std::string message = e.what();
        const std::string tail = "In use by " + holder;
        ASSERT_GE(message.size(), tail.size());
        EXPECT_EQ(message.substr(message.size() - tail.size()), tail);
    }
    EXPECT_FALSE(connect.HasReply());

    try {
        connect.AcceptReply(tsl_reply(1, Bytes(520), 1, 11));
        FAIL();
    } catch (const Nail::Error::DeviceInUse& e) {
        EXPECT_TRUE(e.host_identifier.empty());
        EXPECT_NE(std::string(e.what()).find("not accepting connections from this host"),
                  std::string::npos);
    }
    EXPECT_FALSE(connect.HasReply());
}

} // namespace
