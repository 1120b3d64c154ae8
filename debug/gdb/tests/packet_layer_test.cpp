// The GDB client's packet layer. The decoding rules as tables; the exchange byte for byte with a
// scripted server (acknowledgements, "-" answers, stray bytes, damaged and upper-case checksums,
// silence, the bounds past which a request fails, the one-query rule); and real servers:
// gdbserver without acknowledgements on the GDB fixture's 32-bit x86 program, qemu-mips's stub
// with them on its static MIPS program. What the client reads from those equals what gdb-multiarch
// reads on the same server ("maint packet"), the program's bytes as objdump shows them and its
// entry point.

#include "debug/gdb/gdb_client.h"
#include "debug/gdb/tests/gdb_test_peers.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/thrown_message.h"
#include "gdb_servers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using gdb_test::frame;
using gdb_test::scripted_peer;
using Error = CGDBClient::ClientError;

// The error message of the call, or "" when it returns.
template <class Call>
std::string error_of(Call call) {
    const std::string message = test_support::message_of<Error>(call);
    return message == "no error" ? "" : message;
}

TEST(GdbPacketLayer, ChecksumsAndHexText) {
    EXPECT_EQ(CGdbPacketLayer::Checksum(""), "00");
    EXPECT_EQ(CGdbPacketLayer::Checksum("12"), "63");
    EXPECT_EQ(CGdbPacketLayer::Checksum("abcd"), "8a");
    EXPECT_EQ(CGdbPacketLayer::Checksum(std::string(2, '\xff')), "fe");
    EXPECT_EQ(CGdbPacketLayer::HexEncode(std::string("\x00\x7f\x80\xff", 4)), "007f80ff");
    const struct {
        std::string text;
        std::string bytes;
    } decodes[] = {
        {"007f80ff", std::string("\x00\x7f\x80\xff", 4)},
        {"aBcD", "\xab\xcd"},
        // Not a digit: 0. An odd last character is dropped.
        {"x1g2", "\x01\x02"},
        {"123", "\x12"},
        {"", ""},
    };
    for (const auto& d : decodes)
        EXPECT_EQ(CGdbPacketLayer::HexDecode(d.text), d.bytes) << d.text;
}

TEST(GdbPacketLayer, RunLengthAndEscapeDecoding) {
    const struct {
        std::string body;
        std::string decoded;
    } runs[] = {
        {"x*!", "xxxxx"},
        {"0*\"", "000000"},
        {"x*!0*\"", "xxxxx000000"},
        {"x0**y", "x" + std::string(14, '0') + "y"},
        {"x1**y", "x" + std::string(14, '1') + "y"},
        {"x1**", "x" + std::string(14, '1')},
        {std::string("x*!xx\0", 6), std::string("xxxxxxx\0", 8)},
        // A count of 29 repeats nothing.
        {"ab*\x1d"
         "c",
         "abc"},
    };
    for (const auto& r : runs)
        EXPECT_EQ(CGdbPacketLayer::DecodeRunLength(r.body), r.decoded) << r.body;
    EXPECT_EQ(CGdbPacketLayer::Unescape("hello }There"), "hello there");
    EXPECT_EQ(CGdbPacketLayer::Unescape(std::string("hello }There\0", 13)),
              std::string("hello there\0", 12));
    EXPECT_EQ(CGdbPacketLayer::Unescape("a}]}\x03}\x04"), "a}#$");

    const struct {
        std::string body;
        bool runLength;
        std::string message;
    } refused[] = {
        // Nothing to repeat.
        {"*!", true, "badly formatted run length packet: *!"},
        // A count below 29 would repeat a negative number of times.
        {"ab*\x1c", true, "run length count below 29 in packet: ab*\x1c"},
        {"x*\x01yz", true, "run length count below 29 in packet: x*\x01yz"},
        {"}]abc", false, "badly } escaped packet: }]abc"},
        // A "}" with nothing after it escapes nothing.
        {"ab}", false, "badly } escaped packet: ab}"},
        {"a}}b", false, "badly } escaped packet: a}}b"},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(error_of([&] {
                      r.runLength ? CGdbPacketLayer::DecodeRunLength(r.body)
                                  : CGdbPacketLayer::Unescape(r.body);
                  }),
                  r.message);
    }
    // Runs that would make the text longer than a packet.
    std::string runs_body = "a";
    while (runs_body.size() / 2 * 97 <= CGdbPacketLayer::kMaxPacket)
        runs_body += "*~";
    EXPECT_EQ(error_of([&] { CGdbPacketLayer::DecodeRunLength(runs_body); }),
              "run length packet longer than 1048576 bytes");
}

// A script that answers the client's n-th packet or byte with answers[n], and nothing after
// them (or the last one again, when it repeats).
scripted_peer::script in_turn(std::vector<std::string> answers, bool repeatLast = false) {
    return [answers, repeatLast, n = std::size_t(0)](const std::string&) mutable {
        if (n < answers.size())
            return answers[n++];
        return repeatLast ? answers.back() : std::string();
    };
}

struct exchange_case {
    const char* name;
    bool noAck;
    std::vector<std::string> answers;
    bool repeatLast;
    std::string reply;
    std::string error;
    // What the server received, byte for byte.
    std::string sent;
};

TEST(GdbPacketLayer, ExchangesWithAScriptedServer) {
    const std::string g = frame("g");
    const std::string ok = frame("OK");
    const std::string huge(CGdbPacketLayer::kMaxPacket + 1, 'a');
    // Every byte value, as a server sends it: "$", "#", "}" and "*" escaped.
    std::string every;
    std::string escaped;
    for (int c = 0; c < 256; ++c) {
        every += static_cast<char>(c);
        if (c == '$' || c == '#' || c == '}' || c == '*')
            escaped += {'}', static_cast<char>(c ^ 0x20)};
        else
            escaped += static_cast<char>(c);
    }
    std::string resent;
    for (int i = 0; i <= CGdbPacketLayer::kMaxResends; ++i)
        resent += g;
    const exchange_case cases[] = {
        {"acknowledged", false, {"+" + frame("1234")}, false, "1234", "", g + "+"},
        {"upper-case checksum", false, {"+$OK#9A"}, false, "OK", "", g + "+"},
        {"run-length reply", false, {"+" + frame("0* ")}, false, "0000", "", g + "+"},
        {"escaped reply", false, {"+" + frame("a}]b")}, false, "a}b", "", g + "+"},
        // A stray byte: what is pending is dropped and "-" asks for the reply again, once.
        {"stray byte", false, {"+x" + ok, ok}, false, "OK", "", g + "-+"},
        {"damaged reply", false, {"+$OK#00", ok}, false, "OK", "", g + "-+"},
        {"checksum not hexadecimal", false, {"+$OK#zz", ok}, false, "OK", "", g + "-+"},
        {"every byte escaped", false, {"+" + frame(escaped)}, false, every, "", g + "+"},
        {"packet refused once", false, {"-", "+" + ok}, false, "OK", "", g + g + "+"},
        // A reply where the "+" should be: the "+" was lost, the packet taken; sent again it
        // would make a server waiting for the reply's "+" send the reply once more per byte.
        {"acknowledgement lost", false, {ok}, false, "OK", "", g + "+"},
        // A "+" given twice is no damage: no "-" asks for the reply again.
        {"acknowledgement doubled", false, {"++" + ok}, false, "OK", "", g + "+"},
        {"error reply", false, {"+" + frame("E01")}, false, "", "error result for g: E01", g + "+"},
        // Without acknowledgements stray bytes and damaged packets are passed over silently.
        {"no-ack stray bytes", true, {"+x-" + ok}, false, "OK", "", g},
        {"no-ack damaged reply", true, {"$OK#00" + ok}, false, "OK", "", g},
        {"silence", false, {"+"}, false, "", "Server is not responding.", g},
        {"never acknowledged",
         false,
         {"-"},
         true,
         "",
         "Server did not acknowledge the packet after 8 retransmissions.",
         resent},
        // Given up on, the last copy is acknowledged, so that the server stops sending it.
        {"always damaged",
         false,
         {"+$OK#00"},
         true,
         "",
         "Server sent no valid packet after 8 retransmissions.",
         g + std::string(8, '-') + "+"},
        {"no-ack always damaged",
         true,
         {"$OK#00$OK#00$OK#00$OK#00$OK#00$OK#00$OK#00$OK#00$OK#00"},
         false,
         "",
         "Server sent no valid packet after 8 retransmissions.",
         g},
        {"no-ack endless stray bytes",
         true,
         {std::string(CGdbPacketLayer::kMaxStrayBytes + 1, 'x')},
         false,
         "",
         "Server sent more than 65536 bytes without a valid packet.",
         g},
        {"body too long",
         true,
         {"$" + huge + "#00"},
         false,
         "",
         "Server sent a packet longer than 1048576 bytes.",
         g},
        {"run count below 29",
         false,
         {"+" + frame("a*\x10")},
         false,
         "",
         "run length count below 29 in packet: a*\x10",
         g + "+"},
        {"repeat of nothing",
         false,
         {"+" + frame("*!")},
         false,
         "",
         "badly formatted run length packet: *!",
         g + "+"},
        {"escape at the end",
         false,
         {"+" + frame("ab}")},
         false,
         "",
         "badly } escaped packet: ab}",
         g + "+"},
    };
    for (const exchange_case& c : cases) {
        SCOPED_TRACE(c.name);
        scripted_peer peer(in_turn(c.answers, c.repeatLast));
        std::string reply;
        {
            CGdbPacketLayer layer(peer.connect());
            layer.SetNoAcknowledgement(c.noAck);
            EXPECT_EQ(error_of([&] { reply = layer.SendCommand("g"); }), c.error);
        }
        EXPECT_EQ(reply, c.reply);
        EXPECT_EQ(peer.received(), c.sent);
    }
}

TEST(GdbPacketLayer, OneQueryAtATime) {
    const std::string stop = frame("T05thread:01;");
    {
        // A continue without waiting; the next packet is refused, naming the stop reply.
        scripted_peer peer(in_turn({"+" + stop}));
        CGdbPacketLayer layer(peer.connect());
        EXPECT_EQ(layer.SendCommand("vCont;c", true), "");
        EXPECT_EQ(error_of([&] { layer.SendCommand("g"); }),
                  "g packet cannot be sent due to unhandled (or unexpected) reply from previous "
                  "packet: vCont;c (reply was 'T05thread:01;')");
        // The stop reply was consumed; nothing is pending now.
        EXPECT_EQ(error_of([&] { layer.GetReply(); }), "no query pending a reply");
    }
    {
        // No stop reply yet; a query longer than 32 characters is cut in the message.
        const std::string query = "qXfer:features:read:target.xml:0,1000";
        scripted_peer peer(in_turn({"+"}));
        CGdbPacketLayer layer(peer.connect());
        EXPECT_EQ(layer.SendCommand(query, true), "");
        EXPECT_EQ(error_of([&] { layer.SendCommand("g"); }),
                  "g packet cannot be sent due to unhandled (or unexpected) reply from previous "
                  "packet: qXfer:features:read:target.xml:0... (reply was 'Server is not "
                  "responding.')");
    }
    {
        // An error reply leaves nothing pending: the next query goes out.
        scripted_peer peer(in_turn({"+" + frame("E0e"), "", "+" + frame("OK")}));
        {
            CGdbPacketLayer layer(peer.connect());
            EXPECT_EQ(error_of([&] { layer.SendCommand("m0,4"); }), "error result for m0,4: E0e");
            EXPECT_EQ(layer.SendCommand("Hg0"), "OK");
        }
        EXPECT_EQ(peer.received(), frame("m0,4") + "+" + frame("Hg0") + "+");
    }
    {
        // An interrupt is the byte 0x03; the stop reply it brings answers the continue.
        scripted_peer peer(in_turn({"+", frame("T02")}));
        {
            CGdbPacketLayer layer(peer.connect());
            layer.SendCommand("c", true);
            layer.Interrupt();
            EXPECT_EQ(layer.GetReply(), "T02");
            EXPECT_TRUE(layer.PollByte());
            EXPECT_FALSE(layer.HasInput());
        }
        EXPECT_EQ(peer.received(), frame("c") + "\x03+");
    }
}

// A server silent past the read's deadline, then answering: the late reply brings the connection
// back (the connection check reads it) and answers the query still pending.
TEST(GdbPacketLayer, ASilentServerIsGoneOnlyUntilItSpeaksAgain) {
    scripted_peer peer([](const std::string& received) {
        if (received == frame("vCont;c"))
            return std::string("+");
        if (received == "\x03") {
            std::this_thread::sleep_for(std::chrono::milliseconds(3500));
            return frame("T02");
        }
        return std::string();
    });
    {
        CGdbPacketLayer layer(peer.connect());
        EXPECT_EQ(layer.SendCommand("vCont;c", true), "");
        layer.Interrupt();
        EXPECT_EQ(error_of([&] { layer.GetReply(); }), "Server is not responding.");
        EXPECT_FALSE(layer.PollByte());
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!layer.HasInput() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(layer.PollByte());
        EXPECT_EQ(layer.GetReply(), "T02");
    }
    EXPECT_EQ(peer.received(), frame("vCont;c") + "\x03+");
}

// Input the server sent before the client came is drained, not taken for a reply.
TEST(GdbPacketLayer, DrainsWhatCameBefore) {
    scripted_peer peer(
        [](const std::string& received) {
            return received == frame("g") ? "+" + frame("01") : std::string();
        },
        "junk" + frame("E01"));
    {
        auto transport = peer.connect();
        // Asking does not wait: the greeting is given up to five seconds to come.
        for (int wait = 0; wait < 5000 && !transport->HasData(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(transport->HasData());
        CGdbPacketLayer layer(transport);
        EXPECT_FALSE(layer.HasInput());
        EXPECT_EQ(layer.SendCommand("g"), "01");
        EXPECT_TRUE(transport->IsConnected());
    }
    EXPECT_EQ(peer.received(), frame("g") + "+");
}

std::string tool_output(const std::string& command) {
    return test_support::shell_output(command + " 2>&1");
}

// The bytes objdump shows for the file's range [start, start + length).
std::string objdump_bytes(const std::string& file, std::uint64_t start, std::size_t length) {
    char range[96];
    std::snprintf(range, sizeof range, " --start-address=0x%llx --stop-address=0x%llx",
                  static_cast<unsigned long long>(start),
                  static_cast<unsigned long long>(start + length));
    std::string hex;
    const std::regex row("^ [0-9a-f]+ (.{35})");
    std::smatch m;
    std::istringstream lines(tool_output("objdump -s" + std::string(range) + " '" + file + "'"));
    for (std::string line; std::getline(lines, line);)
        if (std::regex_search(line, m, row))
            for (const char c : m[1].str())
                if (c != ' ')
                    hex += c;
    return CGdbPacketLayer::HexDecode(hex);
}

std::uint64_t entry_point(const std::string& file) {
    std::smatch m;
    const std::string header = tool_output("readelf -h '" + file + "'");
    const std::regex entry("Entry point address: +0x([0-9a-f]+)");
    if (!std::regex_search(header, m, entry))
        return 0;
    return std::stoull(m[1], nullptr, 16);
}

// gdb-multiarch's decoded replies to the packets on the server, then disconnected from it.
std::vector<std::string> gdb_replies(const std::string& program, const std::string& address,
                                     const std::vector<std::string>& packets) {
    std::vector<std::string> commands;
    for (const std::string& packet : packets)
        commands.push_back("maint packet " + packet);
    commands.push_back("disconnect");
    const gdb_fixture::gdb_run run = gdb_fixture::gdb_remote(program, address, commands);
    std::vector<std::string> replies;
    const std::regex received("^received: \"(.*)\"$");
    std::smatch m;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);)
        if (std::regex_search(line, m, received))
            replies.push_back(m[1]);
    EXPECT_EQ(replies.size(), packets.size()) << run.output;
    return replies;
}

std::string memory_packet(std::uint64_t address, std::size_t length) {
    char packet[64];
    std::snprintf(packet, sizeof packet, "m%llx,%zx", static_cast<unsigned long long>(address),
                  length);
    return packet;
}

TEST(GdbPacketLayer, GdbserverWithoutAcknowledgements) {
    ASSERT_STRNE(gdb_fixture::paths::gdbserver, "") << "no gdbserver (scripts/setup installs it)";
    const std::string program = gdb_fixture::paths::i386_program;
    const std::uint64_t entry = entry_point(program);
    ASSERT_NE(entry, 0u) << program;
    auto server = gdb_fixture::gdb_server::gdbserver(program);
    const std::vector<std::string> packets{"g", memory_packet(entry, 64)};
    const std::vector<std::string> oracle = gdb_replies(program, server.address(), packets);
    ASSERT_EQ(oracle.size(), packets.size());

    CGdbPacketLayer layer(std::make_shared<TCPHandler>(server.address()));
    ASSERT_EQ(layer.SendCommand("QStartNoAckMode"), "OK");
    layer.SetNoAcknowledgement(true);
    // The registers of the stopped process, decoded as gdb decodes them (gdbserver sends runs
    // of zeros run-length encoded); the program counter is the entry point.
    const std::string registers = layer.SendCommand("g");
    EXPECT_EQ(registers, oracle[0]);
    const std::string block = CGdbPacketLayer::HexDecode(registers);
    ASSERT_GE(block.size(), 40u);
    std::uint32_t eip = 0;
    for (int i = 3; i >= 0; --i)
        eip = eip << 8 | static_cast<unsigned char>(block[32 + i]);
    EXPECT_EQ(eip, entry);
    // Memory at the entry point: the program's bytes, then zeros to the end of its page.
    const std::string memory = layer.SendCommand(packets[1]);
    EXPECT_EQ(memory, oracle[1]);
    const std::string text = objdump_bytes(program, entry, 64);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(CGdbPacketLayer::HexDecode(memory).substr(0, text.size()), text);
    // Unreadable memory is an error reply.
    EXPECT_EQ(error_of([&] { layer.SendCommand("m0,4"); }), "error result for m0,4: E01");
    EXPECT_EQ(layer.SendCommand(memory_packet(entry, 1)), oracle[1].substr(0, 2));
}

TEST(GdbPacketLayer, QemuStubWithAcknowledgements) {
    ASSERT_STRNE(gdb_fixture::paths::qemu_mips, "") << "no qemu-mips (scripts/setup installs it)";
    const std::string program = gdb_fixture::paths::mips_static_program;
    const std::uint64_t entry = entry_point(program);
    ASSERT_NE(entry, 0u) << program;
    const std::vector<std::string> packets{"g", memory_packet(entry, 256)};
    // qemu serves one debugger: gdb reads a second emulator of the same program, held at the
    // same place.
    std::vector<std::string> oracle;
    {
        auto other = gdb_fixture::gdb_server::qemu(gdb_fixture::paths::qemu_mips, program);
        oracle = gdb_replies(program, other.address(), packets);
    }
    ASSERT_EQ(oracle.size(), packets.size());
    auto server = gdb_fixture::gdb_server::qemu(gdb_fixture::paths::qemu_mips, program);
    CGdbPacketLayer layer(std::make_shared<TCPHandler>(server.address()));
    const std::string registers = layer.SendCommand("g");
    EXPECT_EQ(registers, oracle[0]);
    // MIPS o32: 32 general registers, sr, lo, hi, bad, cause, pc, big-endian.
    ASSERT_GE(registers.size(), 38u * 8);
    EXPECT_EQ(std::stoull(registers.substr(37 * 8, 8), nullptr, 16), entry);
    const std::string memory = layer.SendCommand(packets[1]);
    EXPECT_EQ(memory, oracle[1]);
    EXPECT_EQ(CGdbPacketLayer::HexDecode(memory), objdump_bytes(program, entry, 256));
}

} // namespace
