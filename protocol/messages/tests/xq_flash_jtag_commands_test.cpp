#include "protocol/messages/xq_flash_jtag_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "protocol/messages/tests/support/command_checks.h"
#include "protocol/messages/tests/support/error_codes.h"
#include "protocol/messages/tests/support/message_bytes.h"
#include "protocol/messages/tests/support/printed_text.h"
#include "protocol/messages/tests/support/python_layouts.h"
#include "protocol/messages/tests/support/random_fields.h"

namespace {

using namespace messages_test;

// The requests of the six commands, for random targets, fields, data and sequence numbers,
// against the same messages packed by Python from the wire layouts.
TEST(XqFlashJtagCommands, RequestsMatchTheWireLayouts) {
    std::mt19937 random(4117);
    std::string layouts;
    std::string ours;
    for (int round = 0; round < 6; ++round) {
        const uint32_t core = random();
        const uint16_t thread = static_cast<uint16_t>(random() % 8);
        const TargetSelector target(random(), core, thread, static_cast<int16_t>(random() % 3));
        const uint16_t sequence = static_cast<uint16_t>(random());
        const uint32_t word = random();
        const uint8_t type = static_cast<uint8_t>(random() % 3);
        const uint8_t bits = static_cast<uint8_t>(random());
        const std::vector<uint8_t> data = random_bytes(random, random() % 50);

        auto add = [&](Nail::CommandBase& command, const std::string& layout) {
            command.SetSequenceNumber(sequence);
            ours += hex_of(command.RequestBuffer()) + "\n";
            layouts += layout + "\n";
        };
        Command<xq::flash_start> start;
        start.SetImageSize(word);
        add(start, xq_header_piece(7, 0, sequence, 0, 0, 4) + " >I:" + std::to_string(word));

        Command<xq::flash_data> chunk(target, data);
        chunk.SetChunkSize(static_cast<uint32_t>(data.size()));
        add(chunk, xq_header_piece(8, 0, sequence, core, thread, 4 + data.size()) +
                       " >I:" + std::to_string(data.size()) + data_piece(data));

        Command<xq::flash_end> end;
        add(end, xq_header_piece(9, 0, sequence, 0, 0, 0));

        Command<xq::jtag_scan> scan(target, data);
        scan.SetType(type);
        scan.SetLength(bits);
        add(scan, xq_header_piece(61, 0, sequence, core, thread, 3 + data.size()) + " >BBB:0," +
                      std::to_string(type) + "," + std::to_string(bits) + data_piece(data));

        Command<xq::probe_tdd> probe;
        add(probe, xq_header_piece(62, 0, sequence, 0, 0, 0));

        Command<xq::load_tdd> load(target, data);
        add(load, xq_header_piece(63, 0, sequence, core, thread, 2 + data.size()) + " >H:0" +
                      data_piece(data));
    }
    EXPECT_EQ(ours, pack_pieces(layouts));
}

TEST(XqFlashJtagCommands, TapResetIsThirteenBytes) {
    Command<xq::jtag_scan> reset(TargetSelector(0, 0, 0), ConstBuffer());
    reset.SetType(xq::tap_reset);
    reset.SetLength(0);
    EXPECT_EQ(hex_of(reset.RequestBuffer()), "3d000000000100000003000200");
    EXPECT_EQ(reset.RequestPayloadSize(), 3);
    EXPECT_EQ(reset.TargetText(), "c0t0");
    EXPECT_EQ(reset.FormatRequest(32), "num_taps_in_chain=00, type=tap_reset, length=00, data=[0]");
}

TEST(XqFlashJtagCommands, CommandsWithoutTargetAddressCoreZeroThreadZero) {
    Command<xq::flash_start> start;
    Command<xq::flash_end> end;
    Command<xq::probe_tdd> probe;
    for (Nail::CommandBase* command : std::vector<Nail::CommandBase*>{&start, &end, &probe}) {
        EXPECT_EQ(command->TargetText(), "c0t0") << command->Name();
        EXPECT_TRUE(command->expects_reply);
    }
    EXPECT_EQ(start.Name(), "flash_start");
    EXPECT_EQ(end.Name(), "flash_end");
    EXPECT_EQ(probe.Name(), "probe_tdd");
}

// The payload length field carries 16 bits: the data limit is what is left of it after the
// fixed request fields, and a larger request is refused before it could be sent.
TEST(XqFlashJtagCommands, DataUpToWhatThePayloadLengthCarries) {
    const std::vector<uint8_t> big(65536, 0x5a);
    const TargetSelector target(0, 1, 2);
    struct Case {
        const char* name;
        std::size_t largest;
        std::function<MessageBuffer(std::size_t)> build;
    };
    const Case cases[] = {
        {"flash_data", 65531,
         [&](std::size_t n) {
             return Command<xq::flash_data>(target, ConstBuffer(big.data(), n)).RequestBuffer();
         }},
        {"jtag_scan", 65532,
         [&](std::size_t n) {
             return Command<xq::jtag_scan>(target, ConstBuffer(big.data(), n)).RequestBuffer();
         }},
        {"load_tdd", 65533,
         [&](std::size_t n) {
             return Command<xq::load_tdd>(target, ConstBuffer(big.data(), n)).RequestBuffer();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MessageBuffer request = check_largest_xq_request(c.largest, c.build);
        EXPECT_EQ(request.data()[65544], 0x5a);
    }
}

TEST(XqFlashJtagCommands, ReplyPayloadRequirements) {
    const TargetSelector target(0, 0, 0);
    const std::vector<uint8_t> four(4, 1);
    const std::vector<ReplyCase> cases = {
        {[] { return new Command<xq::flash_start>(); }, 7, 0, 0, ""},
        {[&] { return new Command<xq::flash_data>(target, four); }, 8, 0, 0, ""},
        {[] { return new Command<xq::flash_end>(); }, 9, 3, 0, ""},
        {[&] { return new Command<xq::jtag_scan>(target, four); }, 61, 0, 0x90003,
         "Payload missing, required"},
        {[&] { return new Command<xq::jtag_scan>(target, four); }, 61, 1, 0, ""},
        {[] { return new Command<xq::probe_tdd>(); }, 62, 0, 0x90003, "Payload missing, required"},
        {[] { return new Command<xq::probe_tdd>(); }, 62, 1, 0x100003,
         "Received payload size too short, required 2 bytes but got 1"},
        {[] { return new Command<xq::probe_tdd>(); }, 62, 2, 0, ""},
        {[&] { return new Command<xq::load_tdd>(target, four); }, 63, 0, 0, ""},
    };
    for (const ReplyCase& c : cases) {
        check_reply_case(c, std::vector<uint8_t>(c.payload, 0), std::vector<uint8_t>(8, 0));
    }
}

TEST(XqFlashJtagCommands, JtagScanReplyData) {
    Command<xq::jtag_scan> scan(TargetSelector(0, 0, 0), std::vector<uint8_t>{0xff, 0x01});
    scan.SetType(xq::ir_scan);
    scan.SetLength(9);
    scan.AcceptReply(xq_reply(61, {0x07, 0xab, 0x01}));
    EXPECT_EQ(scan.ReplyPayloadSize(), 2);
    EXPECT_EQ(hex_of(scan.Reply()), "ab01");
    EXPECT_EQ(scan.FormatRequest(32), "num_taps_in_chain=00, type=ir_scan, length=09, data=[2]\n" +
                                          dump_line("0x00000000", " ff 01", 48, ".."));
    EXPECT_EQ(scan.FormatReply(32), "data=[2]\n" + dump_line("0x00000000", " ab 01", 48, ".."));
}

TEST(XqFlashJtagCommands, ProbeTddWordsAreTheReplyBytesAsTheyLie) {
    Command<xq::probe_tdd> probe;
    EXPECT_THROW(probe.Words(), Generic);
    // Two fixed bytes, two whole words and a partial one.
    probe.AcceptReply(xq_reply(62, {0xee, 0xee, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(probe.ReplyPayloadSize(), 11);
    const std::vector<uint32_t> words = probe.Words();
    ASSERT_EQ(words.size(), 2u);
    uint8_t lying[8];
    std::memcpy(lying, words.data(), sizeof lying);
    EXPECT_EQ(hex_of(lying, 8), "0102030405060708");
    // Shown as little-endian words; the partial word stays a short group.
    EXPECT_EQ(probe.FormatReply(8192),
              "data=[11]\n" +
                  dump_line("0x00000000", " 04030201 08070605 0b0a09", 36, "..........."));
}

TEST(XqFlashJtagCommands, ProbeTddReplyWithoutDataPrintsAnEmptyBlock) {
    Command<xq::probe_tdd> probe;
    probe.AcceptReply(xq_reply(62, {0x12, 0x34}));
    EXPECT_EQ(probe.ReplyPayloadSize(), 0);
    EXPECT_EQ(probe.Reply().size(), 0);
    EXPECT_TRUE(probe.Words().empty());
    EXPECT_EQ(probe.FormatReply(32), "data=[0]");
}

TEST(XqFlashJtagCommands, RequestTextForms) {
    Command<xq::flash_start> start;
    start.SetImageSize(0x1234abcd);
    EXPECT_EQ(start.FormatRequest(32), "image_size=1234abcd");
    EXPECT_EQ(Command<xq::flash_end>().FormatRequest(32), "");

    std::vector<uint8_t> image(20);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>(0x41 + i);
    }
    Command<xq::flash_data> chunk(TargetSelector(0, 0, 0), image);
    chunk.SetChunkSize(20);
    // The byte limit bounds the dump, not the count.
    EXPECT_EQ(chunk.FormatRequest(4), "chunk_size=00000014, data=[20]\n" +
                                          dump_line("0x00000000", " 41 42 43 44", 48, "ABCD"));
    EXPECT_EQ(chunk.FormatRequest(8192),
              "chunk_size=00000014, data=[20]\n" +
                  dump_line("0x00000000", " 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50", 48,
                            "ABCDEFGHIJKLMNOP") +
                  "\n" + dump_line("0x00000010", " 51 52 53 54", 48, "QRST"));

    Command<xq::load_tdd> load(TargetSelector(0, 0, 0),
                               std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(load.FormatRequest(32),
              "data=[8]\n" + dump_line("0x00000000", " 04030201 08070605", 36, "........"));

    Command<xq::jtag_scan> scan(TargetSelector(0, 0, 0), ConstBuffer());
    scan.SetType(7);
    EXPECT_EQ(scan.FormatRequest(32), "num_taps_in_chain=00, type=<unknown value for "
                                      "jtag_scan_type : 07>, length=00, data=[0]");
    EXPECT_EQ(xq::jtag_scan_type_text(0), "dr_scan");
    EXPECT_EQ(xq::jtag_scan_type_text(0x1ff), "<unknown value for jtag_scan_type : 1ff>");
}

// The printers read what the payload length names and the message holds, whatever a malformed
// message claims.
TEST(XqFlashJtagCommands, PrintersStayInsideTheMessage) {
    const Nail::PrintOptions options;
    struct Case {
        const char* hex;
        const char* text;
    };
    const Case requests[] = {
        // Payload length 2: shorter than the chunk_size field.
        {"080000000001000000020000", "<out_of_range>"},
        // Payload length 4 with bytes trailing the message: no data.
        {"08000000000100000004000000030102030405", "chunk_size=00000003, data=[0]"},
        // Payload length 40 of which 6 data bytes arrived.
        {"0800000000010000002800000006414243444546", "chunk_size=00000006, data=[6]\n"},
        // Header only.
        {"0800000000010000", "<out_of_range>"},
    };
    for (const Case& c : requests) {
        const std::vector<uint8_t> bytes = bytes_of(c.hex);
        const MessageView view(bytes.data(), bytes.size());
        std::string text;
        try {
            text = xq::flash_data_request_text(options, view, 32);
        } catch (const std::out_of_range&) {
            text = "<out_of_range>";
        }
        std::string expected = c.text;
        if (expected.back() == '\n') {
            expected += dump_line("0x00000000", " 41 42 43 44 45 46", 48, "ABCDEF");
        }
        EXPECT_EQ(text, expected) << c.hex;
    }
    // Payloads shorter than the fixed fields before the data print no data at all.
    const std::vector<uint8_t> short_reply = bytes_of("3e00000000000000000101");
    const MessageView reply(short_reply.data(), short_reply.size());
    EXPECT_EQ(xq::probe_tdd_reply_text(options, reply, MessageView(), 32), "data=[0]");
    const std::vector<uint8_t> empty_scan = bytes_of("3d00000000000000000000");
    const MessageView scan(empty_scan.data(), empty_scan.size());
    EXPECT_EQ(xq::jtag_scan_reply_text(options, scan, MessageView(), 32), "data=[0]");
    const std::vector<uint8_t> short_load = bytes_of("3f000000000100000001ff");
    const MessageView load(short_load.data(), short_load.size());
    EXPECT_EQ(xq::load_tdd_request_text(options, load, 32), "data=[0]");
}

TEST(XqFlashJtagCommands, WordBufferWithEqualOrdersSharesTheCallersWords) {
    const std::vector<uint32_t> words = {0x11223344, 0x55667788, 1};
    const Nail::WordBuffer buffer = Nail::MakeWordBuffer(words, 1, 1);
    EXPECT_EQ(buffer.data(), reinterpret_cast<const uint8_t*>(words.data()));
    EXPECT_EQ(buffer.size(), 12u);
    EXPECT_FALSE(buffer.owns_copy());
    const ConstBuffer block = buffer;
    EXPECT_EQ(block.data, buffer.data());
    EXPECT_EQ(block.size, 12u);
}

TEST(XqFlashJtagCommands, WordBufferWithOtherOrdersHoldsASwappedCopy) {
    std::vector<uint32_t> words = {0x11223344, 0x55667788, 0xa1b2c3d4};
    const std::vector<uint32_t> original = words;
    Nail::WordBuffer buffer = Nail::MakeWordBuffer(words, 0, 1);
    EXPECT_EQ(words, original);
    EXPECT_TRUE(buffer.owns_copy());
    ASSERT_EQ(buffer.size(), 12u);
    EXPECT_NE(buffer.data(), reinterpret_cast<const uint8_t*>(words.data()));
    // Each word's bytes reversed against the way the caller's word lies in memory.
    const auto* lying = reinterpret_cast<const uint8_t*>(words.data());
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(buffer.data()[i], lying[(i / 4) * 4 + 3 - i % 4]) << i;
    }
    // The copy lives with the buffer, not with the caller's words.
    words.assign(1000, 0);
    Command<xq::load_tdd> load(TargetSelector(0, 0, 0), buffer);
    const MessageBuffer request = load.RequestBuffer();
    ASSERT_EQ(request.size(), 24);
    std::vector<uint32_t> swapped(original.size());
    Nail::CopyElementsSwapped(swapped.data(), original.data(), original.size(), 4);
    EXPECT_EQ(std::memcmp(request.data() + 12, swapped.data(), 12), 0);
}

TEST(XqFlashJtagCommands, WordBufferOfNoWordsIsEmpty) {
    const std::vector<uint32_t> none;
    for (int wire : {0, 1}) {
        const Nail::WordBuffer buffer = Nail::MakeWordBuffer(none, 1, wire);
        EXPECT_EQ(buffer.data(), nullptr);
        EXPECT_EQ(buffer.size(), 0u);
        EXPECT_FALSE(buffer.owns_copy());
    }
    // Only a buffer that is still alive can hand out its block.
    static_assert(std::is_convertible<const Nail::WordBuffer&, ConstBuffer>::value, "");
    static_assert(!std::is_convertible<Nail::WordBuffer&&, ConstBuffer>::value, "");
}

} // namespace
