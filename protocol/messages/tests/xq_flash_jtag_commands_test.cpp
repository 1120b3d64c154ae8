#include "protocol/messages/xq_flash_jtag_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/tests/support/python_script.h"

namespace {

using PayloadMissing = Nail::Error::code<3, 9>;
using PayloadShort = Nail::Error::code<3, 16>;
using Generic = Nail::Error::code<127, 1>;

using Nail::Command;
using Nail::ConstBuffer;
using Nail::MessageBuffer;
using Nail::MessageView;
using Nail::TargetSelector;

const char* const kTooLarge = "Message size is larger than maximum data size permitted by protocol";

// Packs each input line: blank-separated segments, either "hex:<bytes>" or "<struct format>:<values
// separated by commas>", concatenated; prints the message in hexadecimal, one line per input.
const char* const kPackScript =
    "import struct,sys\n"
    "for line in sys.argv[1].splitlines():\n"
    "  out=b''\n"
    "  for segment in line.split():\n"
    "    fmt,_,values=segment.partition(':')\n"
    "    if fmt=='hex': out+=bytes.fromhex(values)\n"
    "    else: out+=struct.pack(fmt,*[int(v) for v in values.split(',') "
    "if v])\n"
    "  print(out.hex())\n";

std::string hex_of(const uint8_t* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

std::string hex_of(const MessageBuffer& buffer) {
    return hex_of(buffer.data(), static_cast<std::size_t>(buffer.size()));
}

std::vector<uint8_t> bytes_of(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// An xq reply: code, zero flags, sequence, status bytes, the given payload length and bytes.
MessageBuffer reply_of(uint8_t code, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> bytes(10, 0);
    bytes[0] = code;
    bytes[9] = static_cast<uint8_t>(payload.size());
    bytes[8] = static_cast<uint8_t>(payload.size() >> 8);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return MessageBuffer::CopyOf(bytes.data(), bytes.size());
}

std::vector<uint8_t> random_bytes(std::mt19937& random, std::size_t count) {
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    return bytes;
}

std::string header_segment(int code, uint16_t sequence, uint32_t core, uint16_t thread,
                           std::size_t payload) {
    return ">BBHBBI:" + std::to_string(code) + ",0," + std::to_string(sequence) + "," +
           std::to_string(core & 255) + "," + std::to_string(1u << thread) + "," +
           std::to_string(payload);
}

// One line of a data dump: the 13-blank indent, the address, the groups padded to the width of
// a full line (48 for single bytes, 36 for 4-byte groups), two blanks and the characters.
std::string dump_line(const char* address, const std::string& groups, std::size_t width,
                      const std::string& chars) {
    return std::string(13, ' ') + address + groups + std::string(width - groups.size(), ' ') +
           "  " + chars;
}

std::string data_segment(const std::vector<uint8_t>& data) {
    return data.empty() ? std::string() : " hex:" + hex_of(data.data(), data.size());
}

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
        add(start, header_segment(7, sequence, 0, 0, 4) + " >I:" + std::to_string(word));

        Command<xq::flash_data> chunk(target, data);
        chunk.SetChunkSize(static_cast<uint32_t>(data.size()));
        add(chunk, header_segment(8, sequence, core, thread, 4 + data.size()) +
                       " >I:" + std::to_string(data.size()) + data_segment(data));

        Command<xq::flash_end> end;
        add(end, header_segment(9, sequence, 0, 0, 0));

        Command<xq::jtag_scan> scan(target, data);
        scan.SetType(type);
        scan.SetLength(bits);
        add(scan, header_segment(61, sequence, core, thread, 3 + data.size()) + " >BBB:0," +
                      std::to_string(type) + "," + std::to_string(bits) + data_segment(data));

        Command<xq::probe_tdd> probe;
        add(probe, header_segment(62, sequence, 0, 0, 0));

        Command<xq::load_tdd> load(target, data);
        add(load, header_segment(63, sequence, core, thread, 2 + data.size()) + " >H:0" +
                      data_segment(data));
    }
    EXPECT_EQ(ours, test_support::run_python(kPackScript, {layouts}));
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
        const MessageBuffer request = c.build(c.largest);
        EXPECT_EQ(request.size(), 65545);
        EXPECT_EQ(hex_of(request.data() + 6, 4), "0000ffff");
        EXPECT_EQ(request.data()[65544], 0x5a);
        for (std::size_t n : {c.largest + 1, std::size_t(65535), std::size_t(65536)}) {
            try {
                c.build(n);
                ADD_FAILURE() << n << " bytes were taken";
            } catch (const Generic& e) {
                EXPECT_NE(std::string(e.what()).find(kTooLarge), std::string::npos);
            }
        }
    }
}

struct ReplyCase {
    const char* name;
    std::function<Nail::CommandBase*()> make;
    uint8_t code;
    std::size_t payload;
    uint32_t error; // 0: accepted
};

TEST(XqFlashJtagCommands, ReplyPayloadRequirements) {
    const TargetSelector target(0, 0, 0);
    const std::vector<uint8_t> four(4, 1);
    const std::vector<ReplyCase> cases = {
        {"flash_start", [] { return new Command<xq::flash_start>(); }, 7, 0, 0},
        {"flash_data", [&] { return new Command<xq::flash_data>(target, four); }, 8, 0, 0},
        {"flash_end", [] { return new Command<xq::flash_end>(); }, 9, 3, 0},
        {"jtag_scan", [&] { return new Command<xq::jtag_scan>(target, four); }, 61, 0, 0x90003},
        {"jtag_scan", [&] { return new Command<xq::jtag_scan>(target, four); }, 61, 1, 0},
        {"probe_tdd", [] { return new Command<xq::probe_tdd>(); }, 62, 0, 0x90003},
        {"probe_tdd", [] { return new Command<xq::probe_tdd>(); }, 62, 1, 0x100003},
        {"probe_tdd", [] { return new Command<xq::probe_tdd>(); }, 62, 2, 0},
        {"load_tdd", [&] { return new Command<xq::load_tdd>(target, four); }, 63, 0, 0},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " payload " + std::to_string(c.payload));
        std::unique_ptr<Nail::CommandBase> command(c.make());
        uint32_t raised = 0;
        std::string text;
        try {
            command->AcceptReply(reply_of(c.code, std::vector<uint8_t>(c.payload, 0)));
        } catch (const Nail::Error::any& e) {
            raised = e.Number();
            text = e.what();
        }
        EXPECT_EQ(raised, c.error);
        EXPECT_EQ(command->HasReply(), c.error == 0);
        if (c.error == 0x90003) {
            EXPECT_NE(text.find("Payload missing, required"), std::string::npos) << text;
        } else if (c.error == 0x100003) {
            EXPECT_NE(text.find("Received payload size too short, required 2 bytes but got 1"),
                      std::string::npos)
                << text;
        }
        // Another command's reply is never this one's.
        EXPECT_THROW(command->AcceptReply(reply_of(c.code + 1, std::vector<uint8_t>(8, 0))),
                     Nail::invalid_sequence_number);
    }
}

TEST(XqFlashJtagCommands, JtagScanReplyData) {
    Command<xq::jtag_scan> scan(TargetSelector(0, 0, 0), std::vector<uint8_t>{0xff, 0x01});
    scan.SetType(xq::ir_scan);
    scan.SetLength(9);
    scan.AcceptReply(reply_of(61, {0x07, 0xab, 0x01}));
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
    probe.AcceptReply(reply_of(62, {0xee, 0xee, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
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
    probe.AcceptReply(reply_of(62, {0x12, 0x34}));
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
