// The data requests of the GDB client against a scripted server: the packets of memory,
// register, breakpoint and file requests, and what the client makes of replies that a faulty
// or unusual server gives (too much data, a write it does not confirm, a short file write).

#include "debug/gdb/gdb_client.h"
#include "debug/tests/support/scripted_gdb_server.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using test_support::reply_table;
using test_support::scripted_client;
using test_support::scripted_gdb_server;
using Table = test_support::reply_list;

// Runs the client against canned answers and checks both what it returns and the exact packet
// texts it sent. A test scripts the server with a prefix-to-reply table, or with a function where
// the reply depends on the request or has to change midway. Calls on the client then leave a
// record that the script object gives back by packet prefix. Binary values are compared as hex
// text, so a mismatch stays readable. The upload test swaps the table for a small file server that
// keeps what was written to it.
std::string hex(const std::string& bytes) {
    return CGdbPacketLayer::HexEncode(bytes);
}

TEST(GdbClientMemory, ReadsInChunksAndCutsALongerReplyToTheChunk) {
    // Each "m" answered with its length's worth of bytes, counting up, or twice as many.
    for (bool padded : {false, true}) {
        SCOPED_TRACE(padded ? "padded replies" : "exact replies");
        scripted_client s([&](const std::string& p) {
            if (p[0] != 'm')
                return reply_table({})(p);
            // The length follows the comma in hex: "m80003000,710" asks for 0x710 = 1808 bytes,
            // which is what 10000 leaves after two chunks of 4096.
            const std::size_t length = std::stoul(p.substr(p.find(',') + 1), nullptr, 16);
            std::string bytes;
            for (std::size_t i = 0; i < length * (padded ? 2 : 1); ++i)
                bytes += static_cast<char>(i);
            return hex(bytes);
        });
        // The 64 extra bytes are a guard zone. In the padded round the last reply carries 3616
        // bytes for a request of 1808, so a client that copied the whole reply would overwrite the
        // 0xee marks checked at the end.
        std::vector<std::uint8_t> buffer(10000 + 64, 0xee);
        std::uint32_t read = 0;
        EXPECT_TRUE(s.client->ReadMemory(TargetAddress(0x80001000, 1), 10000, buffer.data(), read));
        EXPECT_EQ(read, 10000u);
        EXPECT_EQ(s.sent("m"),
                  (std::vector<std::string>{"m80001000,1000", "m80002000,1000", "m80003000,710"}));
        // Index 0x123 of the second chunk. The server counts from zero in each reply and a byte
        // keeps the low eight bits, hence 0x23.
        EXPECT_EQ(buffer[0x1000 + 0x123], 0x23);
        for (std::size_t i = 10000; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0xee) << i;
    }
}

TEST(GdbClientMemory, ChunksFitThePacketSizeTheServerGave) {
    // qemu's stub: 4096 characters a packet, so at most 2016 bytes a read or a write.
    scripted_client s(Table{{"qSupported", "PacketSize=1000"}, {"M", "OK"}});
    std::vector<std::uint8_t> buffer(5000, 1);
    std::uint32_t done = 0;
    // The table has no entry for "m", so this call is made for the size of its request and its
    // result is left unchecked. The 5000 bytes wanted are cut to 0x7e0 = 2016, whose 4032 hex
    // digits fit in 4096 characters.
    s.client->ReadMemory(TargetAddress(0x1000, 1), 5000, buffer.data(), done);
    EXPECT_EQ(s.sent("m"), std::vector<std::string>{"m00001000,7e0"});
    EXPECT_TRUE(s.client->WriteMemory(TargetAddress(0x1000, 1), 3000, buffer.data(), done));
    const std::vector<std::string> writes = s.sent("M");
    // Three packets agree with the 1024-byte write piece that the confirmed write below shows:
    // 1024 + 1024 + 952 = 3000.
    ASSERT_EQ(writes.size(), 3u);
    // The recorded text lacks the framing; the 4 added characters are "$", "#" and the two
    // checksum digits, which count towards the packet size here.
    for (const std::string& w : writes)
        EXPECT_LE(w.size() + 4, 0x1000u);
}

// A read that stops early still returns true, so callers must look at the count. The first reply
// brings 4 of 16 bytes, the client asks for the remaining 0xc at the address plus 4, and the error
// ends the read with a count of 4. The second argument of the address sets its width in packets: 1
// gives 8 hex digits, 2 gives 16.
TEST(GdbClientMemory, AShortfallShowsInTheCountAndAddressesFollowTheirSize) {
    scripted_client s(Table{{"m0000000000401000", "01020304"}, {"m", "E14"}});
    std::uint8_t buffer[16] = {};
    std::uint32_t read = 99;
    EXPECT_TRUE(s.client->ReadMemory(TargetAddress(0x401000, 2), 16, buffer, read));
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(s.sent("m"),
              (std::vector<std::string>{"m0000000000401000,10", "m0000000000401004,c"}));
    EXPECT_EQ(hex(std::string(buffer, buffer + 4)), "01020304");
}

TEST(GdbClientMemory, AWriteSucceedsOnlyWhenEveryChunkIsConfirmed) {
    struct write_case {
        const char* name;
        std::string reply;
        bool ok;
        std::uint32_t written;
    } cases[] = {
        {"confirmed", "OK", true, 1500},
        {"not supported", "", false, 0},
        {"error", "E01", false, 0},
    };
    for (const write_case& c : cases) {
        SCOPED_TRACE(c.name);
        scripted_client s(Table{{"M", c.reply}});
        const std::string data(1500, 'x');
        // Starts at a value that no case expects, so a count the client failed to set would show.
        std::uint32_t written = 7;
        EXPECT_EQ(s.client->WriteMemory(TargetAddress(0x1000, 1), 1500, data.data(), written),
                  c.ok);
        EXPECT_EQ(written, c.written);
        const std::vector<std::string> sent = s.sent("M");
        // An unconfirmed first chunk ends the write, so the second packet is never sent. When
        // confirmed, 1500 bytes go as 1024 (0x400) and 476 (0x1dc), the second at 0x1000 + 0x400.
        ASSERT_EQ(sent.size(), c.ok ? 2u : 1u);
        EXPECT_EQ(sent[0], "M00001000,400:" + hex(std::string(1024, 'x')));
        if (c.ok)
            EXPECT_EQ(sent[1], "M00001400,1dc:" + hex(std::string(476, 'x')));
    }
}

TEST(GdbClientRegisters, AreCachedAndAWrittenValueIsCachedOnlyWhenConfirmed) {
    std::string write_reply = "OK";
    // The reply variable is captured by reference, so assigning to it later changes how the same
    // server answers writes. The literals are wrapped in std::string because a lambda without a
    // declared return type must return one type throughout.
    scripted_client s([&](const std::string& p) {
        if (p == "g")
            return std::string("00112233");
        if (p[0] == 'p')
            return std::string("aabbccdd");
        if (p[0] == 'P' || p[0] == 'G')
            return write_reply;
        return reply_table({})(p);
    });
    CGDBClient& client = *s.client;
    client.SetThread("1f");
    EXPECT_EQ(hex(client.ReadRegister(5)), "aabbccdd");
    EXPECT_EQ(hex(client.ReadRegister(5)), "aabbccdd");
    EXPECT_EQ(hex(client.ReadRegister(0x45)), "aabbccdd");
    // Three reads but two packets: the second read of register 5 came from the cache. Register
    // numbers travel as at least two hex digits.
    EXPECT_EQ(s.sent("p"), (std::vector<std::string>{"p05", "p45"}));
    EXPECT_EQ(hex(client.ReadAllRegisters()), "00112233");
    // The number 0xffffffff is the cache key for the whole block that "g" returns, kept per thread
    // like a single register.
    EXPECT_TRUE(client.IsRegisterCached("1f", 0xffffffff));

    EXPECT_TRUE(client.WriteRegister(37, std::string("\x01\x02", 2)));
    EXPECT_EQ(s.sent("P"), std::vector<std::string>{"P25=0102"});
    // The cache was emptied, and holds the written value only.
    EXPECT_FALSE(client.IsRegisterCached("1f", 5));
    // The cache holds hex text, while ReadRegister gives the raw bytes.
    EXPECT_EQ(client.GetCachedRegister("1f", 37), "0102");
    EXPECT_EQ(hex(client.ReadRegister(37)), "0102");
    client.ReadAllRegisters();
    // The confirmed single write also dropped the cached block, so the read before this line had
    // to ask the server again.
    EXPECT_EQ(s.sent("g").size(), 2u);

    // A write the server does not confirm: false, and nothing of it is cached.
    write_reply = "";
    EXPECT_FALSE(client.WriteRegister(37, std::string("\x03", 1)));
    EXPECT_FALSE(client.IsRegisterCached("1f", 37));
    // The value comes from the server and not from the refused write, which would have given "03".
    EXPECT_EQ(hex(client.ReadRegister(37)), "aabbccdd");
    EXPECT_FALSE(client.WriteAllRegisters(std::string("\x04\x05", 2)));
    EXPECT_EQ(s.sent("G"), std::vector<std::string>{"G0405"});
    EXPECT_EQ(hex(client.ReadAllRegisters()), "00112233");
    write_reply = "E05";
    // An error reply to a block write throws, unlike the empty reply above, which returns false.
    // Callers have to handle both.
    EXPECT_THROW(client.WriteAllRegisters(std::string("\x04", 1)), CGDBClient::ClientError);
    write_reply = "OK";
    EXPECT_TRUE(client.WriteAllRegisters(std::string("\x04\x05", 2)));
    EXPECT_EQ(hex(client.ReadAllRegisters()), "0405");
    // The third "g" followed the unconfirmed block write. The last read sent none, because the
    // confirmed block had been cached as written.
    EXPECT_EQ(s.sent("g").size(), 3u);
}

// An empty reply to "z0" means the request is not supported, and the client then falls back to "B"
// with the address and "C" to clear. "z1" is answered OK, so just one "B" packet appears. With the
// last argument true, the insert packet carries seven zero fields after the address, and the size
// of 2 passed in is not sent.
TEST(GdbClientBreakpoints, PacketsAndTheOldClearForm) {
    scripted_client s(
        Table{{"Z0,", "OK"}, {"Z1,", "E01"}, {"z0,", ""}, {"B0x", "OK"}, {"z1,", "OK"}});
    CGDBClient& client = *s.client;
    EXPECT_TRUE(client.InsertBreakpoint(0, TargetAddress(0x400120, 1), 4, false));
    EXPECT_FALSE(client.InsertBreakpoint(1, TargetAddress(0x400120, 1), 4, false));
    EXPECT_TRUE(client.InsertBreakpoint(0, TargetAddress(0x7fff0000ab, 2), 2, true));
    EXPECT_TRUE(client.RemoveBreakpoint(0, TargetAddress(0x400120, 1), 4, false));
    EXPECT_TRUE(client.RemoveBreakpoint(1, TargetAddress(0x400120, 1), 4, false));
    EXPECT_EQ(s.sent("Z"), (std::vector<std::string>{"Z0,00400120,4", "Z1,00400120,4",
                                                     "Z0,0000007fff0000ab,0,0,0,0,0,0,0"}));
    EXPECT_EQ(s.sent("z"), (std::vector<std::string>{"z0,00400120,4", "z1,00400120,4"}));
    EXPECT_EQ(s.sent("B"), std::vector<std::string>{"B0x00400120,C"});
}

// The reply gives the number of bytes written, in hex, and it must equal the data's length before
// escaping: F5 matches the 5 bytes here, although 8 characters were sent for them.
TEST(GdbClientFiles, WritesEscapeTheirDataAndSucceedOnlyWhenEveryByteWasWritten) {
    struct pwrite_case {
        const char* name;
        std::string reply;
        bool ok;
    } cases[] = {
        {"all written", "F5", true},
        {"short write", "F3", false},
        {"refused", "F-1,1c", false},
        {"not supported", "", false},
    };
    const std::string data("\x7d\x2a#$a", 5);
    for (const pwrite_case& c : cases) {
        SCOPED_TRACE(c.name);
        scripted_client s(Table{{"vFile:pwrite:", c.reply}});
        EXPECT_EQ(s.client->FilePWrite("3", 0x800, data.data(), data.size()), c.ok);
        // An escaped byte becomes "}" and the byte xor 0x20: 0x7d gives "]", "#" (0x23) gives 0x03
        // and "$" (0x24) gives 0x04, while "*" goes as it is. The literal is split before "a"
        // because "\x04a" would be read as one longer hex escape.
        EXPECT_EQ(s.sent("vFile:pwrite:"),
                  std::vector<std::string>{"vFile:pwrite:3,800,}]*}\x03}\x04"
                                           "a"});
    }
}

// The name sent is what follows the last slash, backslash or colon, in hex, and 1ed is octal 0755.
// A failed or unsupported open gives an empty descriptor.
TEST(GdbClientFiles, FilesAreOpenedByNameWithMode0755) {
    struct open_case {
        const char* path;
        std::string reply;
        std::string name;
        std::string descriptor;
    } cases[] = {
        {"/tmp/build/prog.elf", "F5", "prog.elf", "5"},
        {"C:\\work\\prog.elf", "F6", "prog.elf", "6"},
        {"host:prog", "F7", "prog", "7"},
        {"prog", "F-1,d", "prog", ""},
        {"prog", "", "prog", ""},
    };
    for (const open_case& c : cases) {
        SCOPED_TRACE(c.path);
        scripted_client s(Table{{"vFile:open:", c.reply}});
        EXPECT_EQ(s.client->FileOpen(c.path), c.descriptor);
        EXPECT_EQ(s.sent("vFile:open:"),
                  std::vector<std::string>{"vFile:open:" + hex(c.name) + ",601,1ed"});
    }
}

// A server's files: "vFile" requests on one file, its bytes kept as they were written.
struct file_server {
    // The returned function holds a pointer to this object, so the object must outlive the client
    // that uses it. It must be declared before the scripted client.
    scripted_gdb_server::answer answer(const std::string& packet_size) {
        return [this, packet_size](const std::string& p) {
            if (p.compare(0, 11, "vFile:open:") == 0)
                return std::string("F9");
            if (p.compare(0, 12, "vFile:close:") == 0)
                return std::string(p == "vFile:close:9" ? "F0" : "F-1,9");
            if (p.compare(0, 13, "vFile:pwrite:") == 0) {
                longest = std::max(longest, p.size() + 4);
                const std::size_t comma = p.find(',', 13);
                // The data starts after the second comma and is found by position, since it may
                // contain commas itself. For "vFile:pwrite:9,0,abc" the commas are at 14 and 16,
                // the data starts at 17, and the offset text is 17 - 14 - 2 = 1 character long.
                const std::size_t data = p.find(',', comma + 1) + 1;
                std::size_t offset = std::stoul(p.substr(comma + 1, data - comma - 2), nullptr, 16);
                std::size_t n = 0;
                // The index runs over packet characters and n over decoded bytes. An escape
                // advances the index twice but n once, so the reply states the unescaped count
                // that the client compares.
                for (std::size_t i = data; i < p.size(); ++i, ++n) {
                    char c = p[i];
                    if (c == '}')
                        c = static_cast<char>(p[++i] ^ 0x20);
                    // Grows the file up to the offset, filling any gap with zeros, so a piece sent
                    // to a wrong offset shows in the final comparison.
                    if (bytes.size() <= offset)
                        bytes.resize(offset + 1);
                    bytes[offset++] = c;
                }
                return "F" + CGDBClient::HexNumber(n);
            }
            if (p.compare(0, 10, "qSupported") == 0)
                return "QStartNoAckMode+;PacketSize=" + packet_size;
            return reply_table({})(p);
        };
    }
    std::string bytes;
    std::size_t longest = 0;
};

TEST(GdbClientFiles, UploadsInPiecesWithinThePacketSize) {
    // The sizes are hex: 256 characters force many pieces, 16384 leave far more room for each.
    for (const char* size : {"100", "4000"}) {
        SCOPED_TRACE(size);
        file_server files;
        scripted_client s(files.answer(size));
        std::string data;
        // Since 7 is odd, the products run through all 256 byte values, including those that need
        // escaping and so lengthen a packet.
        for (int i = 0; i < 5000; ++i)
            data += static_cast<char>(i * 7);
        EXPECT_TRUE(s.client->UploadFile("/host/dir/upload.bin", data.data(), data.size()));
        EXPECT_EQ(hex(files.bytes), hex(data));
        EXPECT_LE(files.longest, std::stoul(size, nullptr, 16));
        EXPECT_EQ(s.sent("vFile:close:"), std::vector<std::string>{"vFile:close:9"});
    }
}

// Arguments are split at runs of whitespace and produce no empty words, and each word is sent in
// hex after a semicolon. Without arguments the semicolon after the program name remains. A stop
// reply counts as started, an error as false.
TEST(GdbClientPrograms, StartSendsTheFileNameAndEachWord) {
    struct run_case {
        const char* arguments;
        std::string packet;
    } cases[] = {
        {"one  two", "vRun;" + hex("prog") + ";" + hex("one") + ";" + hex("two")},
        {" \t\r\n\vlone\t", "vRun;" + hex("prog") + ";" + hex("lone")},
        {"", "vRun;" + hex("prog") + ";"},
    };
    for (const run_case& c : cases) {
        SCOPED_TRACE(c.arguments);
        scripted_client s(Table{{"vRun;", "T05"}});
        EXPECT_TRUE(s.client->StartProgram("/some/where/prog", c.arguments));
        EXPECT_EQ(s.sent("vRun;"), std::vector<std::string>{c.packet});
    }
    scripted_client s(Table{{"vRun;", "E01"}});
    EXPECT_FALSE(s.client->StartProgram("prog", "a"));
}

} // namespace
