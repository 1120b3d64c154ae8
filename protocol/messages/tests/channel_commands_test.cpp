#include "protocol/messages/channel_commands.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

#include "foundation/tests/support/python_script.h"
#include "protocol/messages/tests/support/error_codes.h"
#include "protocol/messages/tests/support/message_bytes.h"
#include "protocol/messages/tests/support/random_fields.h"

namespace {

using namespace messages_test;

// The requests of both dialects, packed by Python from the wire layouts, for random fields.
TEST(ChannelCommands, RequestsMatchTheWireLayouts) {
    std::mt19937 random(7);
    std::string script =
        "import struct,sys\n"
        "for line in sys.stdin.read().split():\n"
        "  k,core,th,soc,ch,n,data=line.split(',')\n"
        "  core,th,soc,ch,n=int(core),int(th),int(soc),int(ch),int(n)\n"
        "  d=bytes.fromhex(data) if data!='-' else b''\n"
        "  if k=='xr': m=struct.pack('>BBHBBIBBI',40,0,0,core,1<<th,6,ch&255,0,n)\n"
        "  if k=='xw': m=struct.pack('>BBHBBIBBI',41,0,0,core,1<<th,6+len(d),ch&255,0,n)+d\n"
        "  if k=='tr': m=struct.pack('>HHIHHHHII',24,45,0,0,soc,core,th&127,ch&255,n)\n"
        "  if k=='tw': m=struct.pack('>HHIHHHHII',24+len(d),46,0,0,soc,core,th&127,ch&255,n)+d\n"
        "  print(m.hex())\n";
    std::string input;
    std::vector<std::string> built;
    for (int i = 0; i < 40; ++i) {
        const char* kind = i % 4 == 0 ? "xr" : i % 4 == 1 ? "xw" : i % 4 == 2 ? "tr" : "tw";
        const uint32_t core = random() % 256;
        const uint16_t thread = static_cast<uint16_t>(random() % 8);
        const uint32_t soc = random() % 65536;
        const uint32_t channel = random() % 1024; // above 255: only the low byte travels
        const uint32_t count = random();
        const std::vector<uint8_t> data = random_bytes(random, random() % 40);
        const TargetSelector target(soc, core, thread, static_cast<int16_t>(random() % 4));
        MessageBuffer request;
        const std::string k = kind;
        if (k == "xr") {
            Command<xq::read_channel> c(target);
            c.SetChannel(channel);
            c.SetCount(count);
            request = c.RequestBuffer();
        } else if (k == "xw") {
            Command<xq::write_channel> c(target, data);
            c.SetChannel(channel);
            c.SetCount(count);
            request = c.RequestBuffer();
        } else if (k == "tr") {
            Command<tsl::read_channel> c(target);
            c.SetChannel(channel);
            c.SetCount(count);
            request = c.RequestBuffer();
        } else {
            Command<tsl::write_channel> c(target, data);
            c.SetChannel(channel);
            c.SetCount(count);
            request = c.RequestBuffer();
        }
        const bool writes = k == "xw" || k == "tw";
        input += k + "," + std::to_string(core) + "," + std::to_string(thread) + "," +
                 std::to_string(soc) + "," + std::to_string(channel) + "," + std::to_string(count) +
                 "," + (writes && !data.empty() ? hex_of(data.data(), data.size()) : "-") + "\n";
        built.push_back(hex_of(request));
    }
    const std::string expected = test_support::run_python(
        "import sys,io\nsys.stdin=io.StringIO(sys.argv[1])\n" + script, {input});
    std::string ours;
    for (const std::string& line : built) {
        ours += line + "\n";
    }
    EXPECT_EQ(ours, expected);
}

TEST(ChannelCommands, ReplyAcceptanceAndData) {
    Command<xq::read_channel> read(TargetSelector(0, 2, 1));
    // Another command's reply is not this one's, and is not kept.
    EXPECT_THROW(read.AcceptReply(message(bytes_of("2900000000000000000400000003"))),
                 Nail::invalid_sequence_number);
    EXPECT_FALSE(read.HasReply());
    // Payloads without the 4 count bytes.
    EXPECT_THROW(read.AcceptReply(message(bytes_of("28000000000000000000"))), PayloadMissing);
    EXPECT_THROW(read.AcceptReply(message(bytes_of("28000000000000000003aabbcc"))), PayloadShort);
    // A probe status error carries its text.
    try {
        read.AcceptReply(message(bytes_of("2800000002070000000546554c4c00")));
        FAIL();
    } catch (const Nail::Error::code<2, 7>& e) {
        EXPECT_EQ(e.detail, "FULL");
    }
    // A message cut inside its header.
    EXPECT_THROW(read.AcceptReply(message(bytes_of("28000000"))), Nail::Error::any);
    EXPECT_FALSE(read.HasReply());

    read.AcceptReply(message(bytes_of("28010000000000000007000000036869ff")));
    EXPECT_EQ(read.bytes_read_count(), 3u);
    EXPECT_EQ(read.ReplyPayloadSize(), 3);
    EXPECT_EQ(hex_of(read.Reply()), "6869ff");

    // A late reply to an earlier request (same command, older sequence number) is dropped.
    Command<tsl::read_channel> numbered(TargetSelector(1, 2, 3));
    numbered.SetSequenceNumber(5);
    EXPECT_THROW(
        numbered.AcceptReply(message(bytes_of("0014002d00000004000000000000000000000000"))),
        Nail::invalid_sequence_number);
    numbered.AcceptReply(message(bytes_of("0014002d00000005000000000000000000000000")));
    EXPECT_TRUE(numbered.HasReply());

    // A length field that claims more than arrived: only what is there is used.
    Command<tsl::read_channel> tread(TargetSelector(1, 2, 3));
    tread.AcceptReply(message(bytes_of("0040002d00000000000000000000000000000002abcd")));
    EXPECT_EQ(tread.ReplyPayloadSize(), 2);
    EXPECT_EQ(hex_of(tread.Reply()), "abcd");
}

TEST(ChannelCommands, FramingCommonToEveryCommand) {
    Command<tsl::write_channel> write(TargetSelector(1, 2, 3), std::vector<uint8_t>{1, 2});
    write.SetSequenceNumber(0x1234);
    EXPECT_EQ(write.SequenceNumber(), 0x1234u);
    EXPECT_EQ(hex_of(write.RequestBuffer().Offset(4).Shrink(4)), "00001234");
    EXPECT_EQ(write.RequestPayloadSize(), 10);
    EXPECT_EQ(write.Name(), "write_channel");
    EXPECT_EQ(write.TargetText(), "s1c2t3");
    EXPECT_EQ(write.FormatReply(32), "Exception raised when formatting command reply: "
                                     "No message received, cannot access reply");
    EXPECT_THROW(write.Reply(), Generic);

    Command<xq::write_channel> xwrite(TargetSelector(0, 1, 2), std::vector<uint8_t>{});
    xwrite.SetSequenceNumber(0xBEEF);
    EXPECT_EQ(hex_of(xwrite.RequestBuffer().Shrink(4)), "2900beef");
    EXPECT_EQ(xwrite.TargetText(), "c1t2");

    // A data part the 16-bit length fields cannot carry is refused before anything is built.
    std::vector<uint8_t> big(65535 - 6 + 1);
    try {
        Command<xq::write_channel> refused(TargetSelector(), big);
        FAIL();
    } catch (const Nail::Error::code<127, 1>& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Message size is larger than maximum data size permitted by protocol");
    }
    big.resize(65535 - 6);
    EXPECT_EQ(Command<xq::write_channel>(TargetSelector(), big).RequestPayloadSize(), 65535);
    big.resize(65535 - 24 + 1);
    EXPECT_THROW(Command<tsl::write_channel>(TargetSelector(), big), Generic);
    big.resize(65535 - 24);
    EXPECT_EQ(Command<tsl::write_channel>(TargetSelector(), big).RequestBuffer().size(), 65535);
    // The xq dialect reaches threads 0 to 7 only.
    EXPECT_THROW(Command<xq::read_channel>(TargetSelector(0, 0, 8)), BadParameter);
}

TEST(ChannelCommands, TextForms) {
    Command<xq::write_channel> xwrite(TargetSelector(0, 0, 0), std::vector<uint8_t>{'h', 'i'});
    xwrite.SetChannel(3);
    xwrite.SetCount(2);
    EXPECT_EQ(xwrite.FormatRequest(32), "channel_no=03, bytes_to_write=00000002, data=[2]\n"
                                        "             0x00000000 68 69" +
                                            std::string(42, ' ') + "  hi");
    Command<tsl::read_channel> tread(TargetSelector(0, 0, 0));
    tread.SetChannel(0x1ff);
    tread.SetCount(16);
    EXPECT_EQ(tread.FormatRequest(32), "channel_no=000000ff, requested=00000010");
    // A reply whose data is shorter than its count prints the bytes it holds.
    tread.AcceptReply(message(bytes_of("0015002d000000000000000000000000000000054142")));
    EXPECT_EQ(tread.FormatReply(32), "bytes_read_count=00000005, data=[1]\n"
                                     "             0x00000000 41" +
                                         std::string(45, ' ') + "  A");
    Command<xq::read_channel> xread{TargetSelector()};
    xread.AcceptReply(message(bytes_of("2800000000000000000400000000")));
    EXPECT_EQ(xread.FormatReply(32), "bytes_read_count=00000000, data=[0]");
    Command<tsl::write_channel> twrite(TargetSelector(), std::vector<uint8_t>{});
    twrite.AcceptReply(message(bytes_of("0014002e00000000000000000000000000000007")));
    EXPECT_EQ(twrite.FormatReply(32), "bytes_written_count=00000007");
}

// A probe's channel: a queue of bytes for the host, a log of what the host wrote, and how many
// bytes it hands over per command.
class ChannelProbe {
public:
    int MaxReceivePayload() const { return 1024; }
    int MaxTransmitPayload() const { return 512; }

    void Execute(Nail::CommandBase& command) {
        const MessageBuffer request = command.RequestBuffer();
        const uint8_t* rq = request.data();
        std::vector<uint8_t> reply(16, 0);
        const uint16_t id = Nail::GetU16(rq + 2);
        reply[2] = rq[2];
        reply[3] = rq[3];
        const uint32_t asked = Nail::GetU32(rq + 20);
        asked_.push_back(asked);
        uint32_t moved = std::min<uint32_t>(asked, per_command_);
        std::vector<uint8_t> data;
        if (id == 45) {
            moved = std::min<uint32_t>(moved, static_cast<uint32_t>(to_host_.size()));
            data.assign(to_host_.begin(), to_host_.begin() + moved);
            to_host_.erase(to_host_.begin(), to_host_.begin() + moved);
        } else {
            from_host_.insert(from_host_.end(), rq + 24, rq + 24 + moved);
        }
        reply.resize(20);
        Nail::PutU32(reply.data() + 16, moved + claimed_extra_);
        reply.insert(reply.end(), data.begin(), data.end());
        Nail::PutU16(reply.data(), static_cast<uint16_t>(reply.size()));
        command.AcceptReply(MessageBuffer::CopyOf(reply.data(), reply.size()));
    }

    std::deque<uint8_t> to_host_;
    uint32_t claimed_extra_ = 0; // a count larger than what the reply carries
    std::vector<uint8_t> from_host_;
    std::vector<uint32_t> asked_;
    uint32_t per_command_ = ~0u;
};

TEST(ChannelTransfer, ReadsInChunksOfTheReceiveLimit) {
    ChannelProbe probe;
    std::vector<uint8_t> sent(3000);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        sent[i] = static_cast<uint8_t>(i * 7);
    }
    probe.to_host_.assign(sent.begin(), sent.end());
    std::vector<uint8_t> got(3000);
    EXPECT_EQ(Nail::ReadChannelTamsel(probe, TargetSelector(), 1, 3000, got.data(), 0), 3000u);
    EXPECT_EQ(got, sent);
    EXPECT_EQ(probe.asked_, (std::vector<uint32_t>{1020, 1020, 960}));

    probe.asked_.clear();
    EXPECT_EQ(Nail::ReadChannelTamsel(probe, TargetSelector(), 1, 0, got.data(), 0), 0u);
    EXPECT_TRUE(probe.asked_.empty());
}

TEST(ChannelTransfer, ShortChunksEndOrContinueByBudget) {
    ChannelProbe probe;
    std::vector<uint8_t> got(100);
    // Nothing waiting and no budget: one command, nothing read.
    EXPECT_EQ(Nail::ReadChannelTamsel(probe, TargetSelector(), 1, 100, got.data(), 0), 0u);
    EXPECT_EQ(probe.asked_.size(), 1u);

    // Without a limit the rest is asked for until everything has come.
    probe.asked_.clear();
    probe.per_command_ = 30;
    probe.to_host_.assign(100, 0x5A);
    EXPECT_EQ(Nail::ReadChannelTamsel(probe, TargetSelector(), 1, 100, got.data(),
                                      Nail::TimeBudget::kUnlimited),
              100u);
    EXPECT_EQ(probe.asked_, (std::vector<uint32_t>{100, 70, 40, 10}));
    EXPECT_EQ(got, std::vector<uint8_t>(100, 0x5A));

    // Writes advance the source by what the probe took.
    probe.asked_.clear();
    std::vector<uint8_t> text(70);
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<uint8_t>('a' + i % 26);
    }
    EXPECT_EQ(Nail::WriteChannelTamsel(probe, TargetSelector(), 2, 70, text.data(),
                                       Nail::TimeBudget::kUnlimited),
              70u);
    EXPECT_EQ(probe.from_host_, text);
    EXPECT_EQ(probe.asked_, (std::vector<uint32_t>{70, 40, 10}));
}

TEST(ChannelTransfer, APeerCountNeverMovesMoreThanArrived) {
    ChannelProbe probe;
    probe.claimed_extra_ = 1000;
    probe.to_host_.assign(5, 0x11);
    std::vector<uint8_t> got(8, 0xEE);
    EXPECT_EQ(Nail::ReadChannelTamsel(probe, TargetSelector(), 1, 6, got.data(), 0), 5u);
    EXPECT_EQ(got, (std::vector<uint8_t>{0x11, 0x11, 0x11, 0x11, 0x11, 0xEE, 0xEE, 0xEE}));
    std::vector<uint8_t> text(4, 'w');
    EXPECT_EQ(Nail::WriteChannelTamsel(probe, TargetSelector(), 1, 4, text.data(), 0), 4u);
}

} // namespace
