// The process side of the GDB client against a scripted server: feature negotiation, thread
// listings, the qSymbol exchange, the auxiliary vector, shared-library lists, the link map in
// target memory, strings and the shader objects. Each walk over what a server or target memory
// gives is shown to end on input that would otherwise keep it going.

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

std::string hex(const std::string& bytes) {
    return CGdbPacketLayer::HexEncode(bytes);
}

// Target memory for "m" requests: bytes at their addresses, nothing elsewhere (an "E01").
class target_memory {
public:
    // A later put over the same addresses replaces the earlier bytes. No space is filled in
    // between two puts, so the gaps stay unreadable, and several tests rely on such a gap to end a
    // read.
    void put(std::uint64_t address, const std::string& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes_[address + i] = bytes[i];
    }
    void put_word(std::uint64_t address, std::uint64_t value, int size, bool big) {
        std::string bytes;
        for (int i = 0; i < size; ++i) {
            // The shift picks the byte that belongs at position i in the chosen order. For 0x1000
            // in four big-endian bytes the shifts are 24, 16, 8, 0 and the bytes 00 00 10 00;
            // little-endian runs the shifts upwards and gives 00 10 00 00.
            const int shift = 8 * (big ? size - 1 - i : i);
            bytes += static_cast<char>(value >> shift);
        }
        put(address, bytes);
    }
    // The reply to "mADDRESS,LENGTH", or empty when the packet is no memory read.
    std::string read(const std::string& packet) const {
        // The packet must have the form "m1000,20", both numbers hexadecimal. The address is the
        // comma - 1 characters after the 'm', and the length is what follows the comma.
        // memory_client hands over only packets that start with 'm' and have more than that one
        // character.
        const std::size_t comma = packet.find(',');
        std::uint64_t at = std::stoull(packet.substr(1, comma - 1), nullptr, 16);
        const std::uint64_t length = std::stoull(packet.substr(comma + 1), nullptr, 16);
        std::string out;
        // The read ends at the first address without a byte, so a request that runs into a gap
        // gets a short reply and not an error. With "cut" at 0x200, a read of 32 bytes there
        // answers 637574, while one that starts at 0x203 answers E01. A length of 0 also answers
        // E01.
        for (std::uint64_t i = 0; i < length; ++i, ++at) {
            const auto b = bytes_.find(at);
            if (b == bytes_.end())
                break;
            out += b->second;
        }
        return out.empty() ? "E01" : hex(out);
    }

private:
    std::map<std::uint64_t, char> bytes_;
};

// A client over a server that answers from the table first, then from the memory.
test_support::scripted_client memory_client(Table table, const target_memory* memory) {
    auto from_table = reply_table(std::move(table));
    // The lambda copies the table's function but holds the memory as a bare pointer, so the
    // target_memory must outlive the client. Each caller declares it first for that reason.
    return test_support::scripted_client([=](const std::string& packet) {
        // With a memory given, a packet starting with 'm' goes to it without a look at the table,
        // so a table entry for such a packet would have no effect. With a null memory the table
        // answers everything.
        if (memory && packet.size() > 1 && packet[0] == 'm')
            return memory->read(packet);
        return from_table(packet);
    });
}

TEST(GdbClientNegotiation, TakesTheServersFeaturesAndAsksForExtendedMode) {
    const char* const passed = "QPassSignals:e;10;14;17;1a;1b;1c;21;24;25;2c;4c;";
    // A case gives the server's answer to qSupported, then the ring size, the acknowledgement
    // state and the packets it must lead to. The ring only grows from 1024: 0x3fff raises it to
    // 16383, while 0x200, which is 512, leaves it alone. A first sent entry of plain "qSupported"
    // means that the case does not compare that packet's arguments.
    struct feature_case {
        const char* name;
        std::string features;
        std::size_t ring;
        bool no_ack;
        std::vector<std::string> sent;
    } cases[] = {
        {"nothing",
         "",
         1024,
         false,
         {"qSupported:Qzel.shaders+;ConditionalBreakpoints+;xmlRegisters=i386;", "!"}},
        {"no-ack and a larger packet",
         "PacketSize=3fff;QStartNoAckMode+",
         0x3fff,
         true,
         {"qSupported:Qzel.shaders+;ConditionalBreakpoints+;xmlRegisters=i386;", "QStartNoAckMode",
          "!"}},
        {"smaller packet", "PacketSize=200", 1024, false, {"qSupported", "!"}},
        // A size the ring could not hold stops at the ring's bound.
        {"huge packet",
         "PacketSize=7fffffffffffffff",
         CGdbPacketLayer::kMaxReceiveRing,
         false,
         {"qSupported", "!"}},
        {"not hexadecimal", "PacketSize=zz", 1024, false, {"qSupported", "!"}},
        {"non-stop and signals",
         "QNonStop+;QPassSignals+;QNonStop-",
         1024,
         false,
         {"qSupported", "QNonStop:0", passed, "!"}},
    };
    for (const feature_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Entries match by the start of a packet, so "qSupported" also catches the request with
        // its argument list, and "qXfer" answers each object read with an empty reply, which
        // leaves the client without a target description.
        scripted_client s(Table{{"qSupported", c.features}, {"qXfer", ""}});
        EXPECT_EQ(s.client->ReceiveRingCapacity(), c.ring);
        EXPECT_EQ(s.client->NoAcknowledgement(), c.no_ack);
        std::vector<std::string> sent;
        // The object reads are left out, since they are not part of the negotiation. The
        // qSupported packet is cut to its name when the case uses the short form; otherwise it is
        // compared in full.
        for (const std::string& p : s.server->packets())
            if (p.compare(0, 5, "qXfer") != 0)
                sent.push_back(p.compare(0, 10, "qSupported") == 0 && c.sent[0] == "qSupported"
                                   ? "qSupported"
                                   : p);
        // Then the constructor selects any thread before it asks for the description.
        std::vector<std::string> expected = c.sent;
        expected.insert(expected.end(), {"Hc0", "Hg0"});
        // Comparing the whole list also fixes the order and rules out extra packets. In the last
        // case QNonStop:0 must go out once and before the signal list, although the server names
        // QNonStop a second time with a minus.
        EXPECT_EQ(sent, expected);
    }
}

TEST(GdbClientThreads, ListingsFollowTheServerAndEndOnALoopingOne) {
    struct list_case {
        const char* name;
        std::vector<std::string> replies;
        std::vector<std::string> threads;
    } cases[] = {
        {"none listed", {"l"}, {"0"}},
        {"empty reply", {""}, {"0"}},
        {"two replies", {"m1f,20", "m21", "l"}, {"1f", "20", "21"}},
        {"other replies skipped", {"m1", "x", "m2", "l"}, {"1", "2"}},
    };
    for (const list_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t next = 0;
        auto table = reply_table({{"qXfer", ""}});
        // The replies are handed out in turn, whichever of the two listing requests arrives, and
        // "l" follows once they are used up. The lambda refers to next, table and c, so these must
        // live as long as the client of this round.
        auto server = std::make_shared<scripted_gdb_server>([&](const std::string& p) {
            if (p == "qfThreadInfo" || p == "qsThreadInfo")
                return next < c.replies.size() ? c.replies[next++] : std::string("l");
            return table(p);
        });
        CGDBClient client(server);
        // The constructor has already sent Hc0, so the cases whose thread is "0" do not start from
        // a count of zero. Taking the count before the listing lets the check below ask for
        // exactly one more.
        const std::size_t selected = server->count("Hc" + c.threads[0]);
        EXPECT_EQ(client.UpdateThreadList(), c.threads);
        EXPECT_EQ(client.Threads(), c.threads);
        // The first listing selects the first thread and sets the process up.
        EXPECT_EQ(client.CurrentThread(), c.threads[0]);
        EXPECT_EQ(server->count("Hc" + c.threads[0]), selected + 1);
        EXPECT_EQ(server->count("qXfer:auxv:read::"), 1u);
        // One qSupported comes from the constructor and the second from the process set-up that
        // the first listing triggers.
        EXPECT_EQ(server->count("qSupported"), 2u);
        // A second listing does not.
        next = 0;
        client.UpdateThreadList();
        EXPECT_EQ(server->count("qSupported"), 2u);
    }

    // A server that never ends its list: the listing stops, and keeps the list it had.
    int replies = 0;
    bool looping = false;
    auto table = reply_table({{"qXfer", ""}});
    // Until looping is set, the first request gets "m7" and the follow-up "l", a normal list.
    // After that each request gets "m7" and is counted. Past 100000 replies the normal answers
    // return, so a client without a bound of its own fails the count check below instead of
    // hanging the test.
    auto server = std::make_shared<scripted_gdb_server>([&](const std::string& p) {
        if (p == "qfThreadInfo" || p == "qsThreadInfo")
            return !looping || ++replies > 100000 ? std::string(p[1] == 'f' ? "m7" : "l")
                                                  : std::string("m7");
        return table(p);
    });
    CGDBClient client(server);
    EXPECT_EQ(client.UpdateThreadList(), std::vector<std::string>{"7"});
    looping = true;
    EXPECT_EQ(client.UpdateThreadList(), std::vector<std::string>{"7"});
    EXPECT_LT(replies, 10000);
}

TEST(GdbClientThreads, KillingSendsVKillAndListsAgain) {
    bool killed = false;
    auto table = reply_table({{"qXfer", ""}});
    // The first vKill of either id empties the server's list, even though only 2a is answered with
    // OK. A listing made after that gets "l".
    auto server = std::make_shared<scripted_gdb_server>([&](const std::string& p) {
        if (p == "qfThreadInfo")
            return std::string(killed ? "l" : "m2a,2b");
        if (p == "qsThreadInfo")
            return std::string("l");
        if (p.compare(0, 6, "vKill;") == 0) {
            killed = true;
            return std::string(p == "vKill;2a" ? "OK" : "E03");
        }
        return table(p);
    });
    CGDBClient client(server);
    EXPECT_EQ(client.UpdateThreadList(), (std::vector<std::string>{"2a", "2b"}));
    // Both ids must be sent, although the server has no threads to list once the first kill is
    // done. The walk over the threads therefore must not be cut short by the list changing under
    // it.
    client.KillAll();
    EXPECT_EQ(server->count("vKill;2a"), 1u);
    // The second kill is refused: no list from it.
    EXPECT_EQ(server->count("vKill;2b"), 1u);
    // This call sends vKill;2b once more, so it has to come after the count of that packet. The
    // refusal shows as an empty optional.
    EXPECT_FALSE(client.KillProcess("2b").has_value());
    // As in the listing test, the single thread "0" is what the client holds when the server lists
    // none.
    EXPECT_EQ(client.Threads(), std::vector<std::string>{"0"});
}

TEST(GdbClientSymbols, TheExchangeEndsOnOkOnANonRequestAndAfterABound) {
    struct symbol_case {
        const char* name;
        std::vector<std::string> replies;
        std::vector<std::string> sent;
        bool fails;
    } cases[] = {
        {"server done", {"OK"}, {"qSymbol::"}, false},
        {"unknown symbol",
         {"qSymbol:" + hex("main"), "OK"},
         {"qSymbol::", "qSymbol::" + hex("main")},
         false},
        // qemu answers the empty reply: no request, so the exchange is over.
        {"no support", {""}, {"qSymbol::"}, false},
        {"something else", {"no", "OK"}, {"qSymbol::"}, false},
    };
    for (const symbol_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t next = 0;
        auto table = reply_table({{"qXfer", ""}});
        // The script counts only the qSymbol packets, so next tells how far the exchange has come.
        // In the last case the "OK" behind "no" must stay unused, which the list of sent packets
        // shows.
        auto server = std::make_shared<scripted_gdb_server>([&](const std::string& p) {
            if (p.compare(0, 8, "qSymbol:") == 0)
                return next < c.replies.size() ? c.replies[next++] : std::string("OK");
            return table(p);
        });
        CGDBClient client(server);
        // With no lookup given, each symbol is unknown: the client answers with an empty value
        // before the name, "qSymbol::" and the name in hexadecimal.
        client.ServeSymbolLookups(nullptr);
        std::vector<std::string> sent;
        for (const std::string& p : server->packets())
            if (p.compare(0, 8, "qSymbol:") == 0)
                sent.push_back(p);
        EXPECT_EQ(sent, c.sent);
    }

    // A server that asks for the same symbol for ever.
    auto table = reply_table({{"qSymbol:", "qSymbol:" + hex("again")}, {"qXfer", ""}});
    std::size_t asked = 0;
    auto server = std::make_shared<scripted_gdb_server>([&](const std::string& p) {
        // This way out is for the test alone: a client that never gave up would get "OK" after
        // 100000 requests and then fail the checks for the exception and the count.
        if (p.compare(0, 8, "qSymbol:") == 0 && ++asked > 100000)
            return std::string("OK");
        return table(p);
    });
    CGDBClient client(server);
    EXPECT_THROW(client.ServeSymbolLookups(nullptr), CGDBClient::ClientError);
    EXPECT_LT(server->count("qSymbol:"), 10000u);
}

// Byte order works as in target_memory::put_word, but the result is a string for replies and
// expected blocks. words({23}, 4, true) is 00 00 00 17.
std::string words(const std::vector<std::uint64_t>& values, int size, bool big) {
    std::string out;
    for (std::uint64_t v : values)
        for (int i = 0; i < size; ++i)
            out += static_cast<char>(v >> (8 * (big ? size - 1 - i : i)));
    return out;
}

// qXfer replies of an object: "l" and the whole of it, escaped where the protocol says.
std::string whole_object(const std::string& data) {
    std::string reply = "l";
    for (char c : data) {
        // These four characters have a meaning in a packet, so each is sent as '}' and the
        // character with bit 0x20 flipped. The first auxv case needs it: 0x2aaa8000 starts with
        // 0x2a, which is '*', and travels as 7d 0a.
        if (c == '}' || c == '#' || c == '$' || c == '*') {
            reply += '}';
            reply += static_cast<char>(c ^ 0x20);
        } else {
            reply += c;
        }
    }
    return reply;
}

// Serving this description switches the client to 8-byte target words. The tests that give an
// empty description instead expect 4-byte words.
const char* const kX86_64Description =
    "l<?xml version=\"1.0\"?><target><architecture>i386:x86-64</architecture></target>";

TEST(GdbClientAuxv, IsReadInTheTargetsByteOrderWithWordsOfItsAddressSize) {
    // The first case lists type 7 twice and expects the first value to stay. Twelve bytes are one
    // and a half pairs of 4-byte words, and such data gives no entries at all, not even the whole
    // pair. A pair of type 0 ends the vector, so the 7 behind it is not taken.
    struct auxv_case {
        const char* name;
        std::string description;
        bool big;
        std::string data;
        std::map<std::uint32_t, std::uint64_t> entries;
    } cases[] = {
        {"32-bit big-endian",
         "",
         true,
         words({6, 0x1000, 7, 0x2aaa8000, 7, 0x1234, 0, 0}, 4, true),
         {{6, 0x1000}, {7, 0x2aaa8000}}},
        {"32-bit little-endian",
         "",
         false,
         words({7, 0x7f000000, 9, 0x400130, 0, 0}, 4, false),
         {{7, 0x7f000000}, {9, 0x400130}}},
        {"64-bit words",
         kX86_64Description,
         false,
         words({7, 0x7ffff7fc3000, 33, 0x7ffff7fc1000, 0, 0}, 8, false),
         {{7, 0x7ffff7fc3000}, {33, 0x7ffff7fc1000}}},
        {"not whole pairs", "", true, std::string(12, '\1'), {}},
        {"ends at type 0", "", true, words({0, 0, 7, 1}, 4, true), {}},
    };
    for (const auxv_case& c : cases) {
        SCOPED_TRACE(c.name);
        scripted_client s(Table{{"qXfer:features:read:target.xml:", c.description},
                                {"qXfer:auxv:read::", whole_object(c.data)}});
        // The order has to be set before ReadAuxv, which decodes the words by it.
        s.client->SetTargetBigEndian(c.big);
        EXPECT_EQ(s.client->ReadAuxv(), c.entries);
    }
}

TEST(GdbClientLibraries, Svr4RecordsArePaddedAndMustFitTheBuffer) {
    const std::string list = "l<library-list-svr4 version=\"1.0\">"
                             "<library name=\"/lib/ninechars\" lm=\"0x1\" l_addr=\"0x10\"/>"
                             "<library name=\"five5\" lm=\"0x2\" l_addr=\"7f001000\"/>"
                             "<library name=\"thirteen13131\" lm=\"0x3\" l_addr=\"0\"/>"
                             "</library-list-svr4>";
    scripted_client s(Table{{"qXfer:libraries-svr4:read::", list}, {"qXfer", ""}});
    // The size is 92 bytes, exactly what is needed: 4 bytes ahead of the records and 88 bytes of
    // records. An exact fit must succeed. The 0xee filling shows which bytes the call leaves
    // alone.
    std::vector<std::uint8_t> buffer(4 + 24 + 24 + 32 + 8, 0xee);
    std::size_t length = 0;
    ASSERT_TRUE(s.client->ReadLibrariesSvr4(buffer.data(), buffer.size(), length));
    // "/lib/ninechars" has 14 characters: (14 + 19) & ~7 = 32.
    EXPECT_EQ(length, 32u + 24u + 32u);
    // The first four bytes of the buffer stay untouched, and the returned length does not count
    // them.
    std::string expected = std::string(4, '\xee');
    // A record is its own size and the load offset as big-endian 32-bit words, then the name,
    // filled up with NULs. For "five5" the size is (5 + 19) & ~7 = 24, which leaves 11 NULs after
    // the name. The rounding leaves at least four for a name of any length.
    auto record = [&](std::uint32_t size, std::uint32_t offset, const std::string& name) {
        std::string r = words({size, offset}, 4, true) + name;
        r.resize(size, '\0');
        expected += r;
    };
    record(32, 0x10, "/lib/ninechars");
    record(24, 0x7f001000, "five5");
    record(32, 0, "thirteen13131");
    expected += std::string(buffer.size() - expected.size(), '\xee');
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), expected);

    // One byte short of the last record: the list does not fit, and nothing past the buffer's
    // length is written.
    std::vector<std::uint8_t> small(4 + 32 + 24 + 31 + 16, 0xee);
    // The call is told of 91 bytes, one fewer than the list needs. The 16 bytes behind them are
    // really allocated, so a write past the stated length would show up as a changed 0xee.
    EXPECT_FALSE(s.client->ReadLibrariesSvr4(small.data(), small.size() - 16, length));
    for (std::size_t i = small.size() - 16; i < small.size(); ++i)
        EXPECT_EQ(small[i], 0xee) << i;

    scripted_client none(Table{{"qXfer", ""}});
    EXPECT_FALSE(none.client->ReadLibrariesSvr4(buffer.data(), buffer.size(), length));
    // The list element is never closed. XML that does not parse must give false, just like a
    // server without the object.
    scripted_client broken(
        Table{{"qXfer:libraries-svr4:read::", "l<library-list-svr4>"}, {"qXfer", ""}});
    EXPECT_FALSE(broken.client->ReadLibrariesSvr4(buffer.data(), buffer.size(), length));
}

// A dynamic linker's debug structure and link map in big-endian 32-bit memory, the linker found
// through a stand-in: the debug structure's address is where the walk starts.
struct link_map_memory {
    link_map_memory(bool big, int word = 4) : big(big), word(word) {}
    void debug_structure(std::uint64_t at, std::uint64_t first, std::uint32_t state) {
        // These are the five fields of the linker's r_debug: version, first map entry, breakpoint
        // address, state and linker base. Each takes one target word, so with 4-byte words the
        // state lies at offset 12.
        for (std::uint64_t w : {std::uint64_t(1), first, std::uint64_t(0x400), std::uint64_t(state),
                                std::uint64_t(0x77000000)})
            memory.put_word(at, w, word, big), at += static_cast<std::uint64_t>(word);
    }
    void entry(std::uint64_t at, std::uint64_t offset, std::uint64_t name, std::uint64_t next) {
        // The fields follow link_map: load offset, address of the name, dynamic section, next
        // entry and previous entry. The dynamic section and the back link are left at 0.
        for (std::uint64_t w : {offset, name, std::uint64_t(0), next, std::uint64_t(0)})
            memory.put_word(at, w, word, big), at += static_cast<std::uint64_t>(word);
    }
    bool big;
    int word;
    target_memory memory;
};

TEST(GdbClientLibraries, TheLinkMapIsWalkedInTargetOrderAndEndsAtAnEntrySeenBefore) {
    struct order_case {
        const char* name;
        bool big;
        int word;
        std::string description;
    } orders[] = {
        {"32-bit big-endian", true, 4, ""},
        {"32-bit little-endian", false, 4, ""},
        {"64-bit little-endian", false, 8, kX86_64Description},
    };
    for (const order_case& o : orders) {
        SCOPED_TRACE(o.name);
        const bool big = o.big;
        link_map_memory m(big, o.word);
        m.debug_structure(0x1000, 0x2000, 0);
        m.entry(0x2000, 0, 0x3000, 0x2100); // the program: no name
        m.entry(0x2100, 0x77100000, 0x3010, 0x2200);
        m.entry(0x2200, 0x77200000, 0x3020, 0x2100); // back to an entry seen before
        m.memory.put(0x3000, std::string(1, '\0'));
        // The explicit length keeps the NUL in the string: 14 characters and the NUL make 15.
        // Without it the name would run into the gap at 0x301e and not end at a terminator.
        m.memory.put(0x3010, std::string("/lib/libc.so.6\0", 15));
        m.memory.put(0x3020, std::string("/lib/ld.so.1\0", 13));
        // The linker structure's address comes from the linker search; here it is the walk's
        // start, found through the symbols the stand-in image gives.
        scripted_client s = memory_client(
            Table{{"qXfer:features:read:target.xml:", o.description}, {"qXfer", ""}}, &m.memory);
        s.client->SetTargetBigEndian(big);
        // The first address is the linker's breakpoint, the same 0x400 that debug_structure
        // stores; the second is the debug structure itself. Setting both directly spares the test
        // a search for the linker.
        s.client->SetLinkerAddresses(TargetAddress(0x400, 1), TargetAddress(0x1000, 1));
        const std::string block = s.client->ReadLinkMap();
        // The block is a zero word followed by one record for each named entry, here without
        // padding: 8 bytes of header and 15 of name make 23, and 8 and 13 make 21. Its words are
        // 32-bit big-endian in all three cases, whatever the target's order and word size. The
        // unnamed program entry is left out.
        const std::string expected = words({0}, 4, true) + words({23, 0x77100000}, 4, true) +
                                     std::string("/lib/libc.so.6\0", 15) +
                                     words({21, 0x77200000}, 4, true) +
                                     std::string("/lib/ld.so.1\0", 13);
        EXPECT_EQ(hex(block), hex(expected));
    }
    // An inconsistent map (state not 0) and an unreadable one give the header alone.
    link_map_memory m(true);
    m.debug_structure(0x1000, 0x2000, 1);
    scripted_client s = memory_client(Table{{"qXfer", ""}}, &m.memory);
    s.client->SetTargetBigEndian(true);
    s.client->SetLinkerAddresses(TargetAddress(0x400, 1), TargetAddress(0x1000, 1));
    EXPECT_EQ(hex(s.client->ReadLinkMap()), "ffffffff");
    // Nothing is stored at 0x9000, so reading the debug structure itself fails with E01.
    s.client->SetLinkerAddresses(TargetAddress(0x400, 1), TargetAddress(0x9000, 1));
    EXPECT_EQ(hex(s.client->ReadLinkMap()), "ffffffff");
}

TEST(GdbClientStrings, EndAtTheNulAtUnreadableMemoryAndAfterTheirBound) {
    target_memory memory;
    // The text has 49 characters, so its NUL lies at 0x131, beyond the first 32 bytes. The string
    // has to be joined from more than one read.
    memory.put(0x100, std::string("a text that spans two windows of thirty-two bytes") +
                          std::string(1, '\0'));
    memory.put(0x200, "cut");
    // There is no NUL here, and the memory stays readable well past the bound, so only the bound
    // can end this string.
    memory.put(0x10000, std::string(3 * CGDBClient::kMaxCString, 'a'));
    scripted_client s = memory_client(Table{{"qXfer", ""}}, &memory);
    EXPECT_EQ(s.client->ReadCString(TargetAddress(0x100, 1)),
              "a text that spans two windows of thirty-two bytes");
    EXPECT_EQ(s.client->ReadCString(TargetAddress(0x200, 1)), "cut");
    EXPECT_EQ(s.client->ReadCString(TargetAddress(0x10000, 1)),
              std::string(CGDBClient::kMaxCString, 'a'));
}

TEST(GdbClientShader, DisassemblyChecksItsLengthsIn64Bits) {
    // A reply holds the instruction size, the text length n, the text and a NUL, so it needs n + 9
    // bytes. With n = 3 that is 12, and the case without the NUL has 11. For n = 0xfffffff8 a
    // 32-bit sum would be 1 and would pass for the 16 bytes present.
    struct shader_case {
        const char* name;
        std::uint64_t address;
        std::string reply;
        bool little;
        bool ok;
        std::string text;
        std::uint32_t size;
    } cases[] = {
        {"little-endian", 0x40, "l" + words({8, 3}, 4, false) + std::string("nop\0", 4), true, true,
         "nop", 8},
        {"big-endian", 0x40, "l" + words({4, 3}, 4, true) + std::string("add\0", 4), false, true,
         "add", 4},
        {"no room for the NUL", 0x40, "l" + words({8, 3}, 4, false) + "nop", true, false, "", 0},
        {"size too large", 0x40, "l" + words({256, 3}, 4, false) + std::string("nop\0", 4), true,
         false, "", 0},
        // n + 9 wraps to 1 in 32 bits.
        {"length near 2^32", 0x40, "l" + words({8, 0xfffffff8}, 4, false) + std::string(8, 'x'),
         true, false, "", 0},
        {"short", 0x40, "l1234567", true, false, "", 0},
        {"odd address", 0x41, "l" + words({8, 3}, 4, false) + std::string("nop\0", 4), true, false,
         "", 0},
    };
    for (const shader_case& c : cases) {
        SCOPED_TRACE(c.name);
        scripted_client s(
            Table{{"qXfer:Drevan:read:disassemble-simple:", whole_object(c.reply.substr(1))},
                  {"qXfer", ""}});
        std::string text;
        std::uint32_t size = 0;
        EXPECT_EQ(s.client->ShaderDisassemble(TargetAddress(c.address, 1), text, size, c.little),
                  c.ok);
        // A refused reply must leave the text empty and the size 0, even where the reply's own
        // size field was readable.
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(size, c.size);
        // An odd address has to be refused before a request is sent. The others are read once,
        // with a length of 200 in hexadecimal.
        if (c.address & 1)
            EXPECT_EQ(s.server->count("qXfer:Drevan"), 0u);
        else
            EXPECT_EQ(s.server->count("qXfer:Drevan:read:disassemble-simple:" +
                                      CGDBClient::HexNumber(c.address) + ",200"),
                      1u);
    }
    scripted_client s(
        Table{{"qXfer:Drevan:read:instances_valid:", "l" + words({5}, 4, true)}, {"qXfer", ""}});
    // Starting from 1 shows that the call really stores the value. Reading the word in the wrong
    // order would give 0x05000000 instead of 5.
    std::uint32_t value = 1;
    EXPECT_TRUE(s.client->ReadInstancesValid(value, false));
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(s.client->GetNotificationAddress(), TargetAddress(0, 0));
}

} // namespace
