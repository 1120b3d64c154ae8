// The GDB client's object reads and target description. A scripted server serves descriptions
// made for each rule (included files, register numbers, sizes, types, offsets, the address kind,
// the bounds, objects in chunks); then the descriptions gdbserver serves for a 32-bit x86 and an
// x86-64 program are read as gdb-multiarch reads them on the same server ("maint print
// xml-tdesc", "maint print remote-registers"), and qemu-mips's stub, which serves none, gives no
// description to either.

#include "debug/gdb/gdb_client.h"
#include "debug/gdb/tests/gdb_test_peers.h"
#include "foundation/tests/support/program_output.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#ifndef XQ_GDBSERVER
#define XQ_GDBSERVER ""
#define XQ_GDB_FIXTURES ""
#endif

namespace {

using gdb_test::frame;
using gdb_test::scripted_peer;

// A server of qXfer objects: each object text by annex, sent in chunks as asked (the last with
// "l"); it answers every other packet with the empty reply and records the qXfer requests.
class object_server {
public:
    // The handler runs in the peer and calls back into this object, so the object must stay in
    // place while the peer lives.
    explicit object_server(std::map<std::string, std::string> objects)
        : objects_(std::move(objects)),
          peer_([this](const std::string& received) { return Answer(received); }) {}

    std::shared_ptr<TCPHandler> connect() { return peer_.connect(); }
    // The qXfer requests, once the client has gone.
    const std::vector<std::string>& requests() {
        // Called for its effect, with the result dropped, before requests_ is read. The tests let
        // their client go out of scope first, so that the list is complete.
        peer_.received();
        return requests_;
    }
    // Chunks are at most this long (the server's choice).
    std::size_t chunk = 4096;

private:
    std::string Answer(const std::string& received) {
        // Anything that is not a packet, such as a "+" acknowledgement, gets no reply at all.
        if (received[0] != '$')
            return std::string();
        // Strips the leading "$" and the trailing "#" with its two checksum digits: "$?#3f" has 5
        // characters, so substr(1, 1) leaves "?".
        const std::string payload = received.substr(1, received.size() - 4);
        std::smatch m;
        // The groups are the object, the annex, the offset and the length, the last two in
        // lower-case hex. Static, so the expression is built only once.
        static const std::regex read("^qXfer:([^:]*):read:([^:]*):([0-9a-f]+),([0-9a-f]+)$");
        if (!std::regex_match(payload, m, read))
            return "+" + frame("");
        // Recorded before the lookup, so refused requests appear in the list too.
        requests_.push_back(payload);
        const auto found = objects_.find(m[2]);
        if (m[1] != "features" || found == objects_.end())
            return "+" + frame("E00");
        const std::string& text = found->second;
        const std::size_t offset = std::stoull(m[3], nullptr, 16);
        // The shorter of what the client asks for and what the server allows. chunk is read at
        // each request, so a test can set it after construction.
        const std::size_t length = std::min<std::size_t>(std::stoull(m[4], nullptr, 16), chunk);
        // Covers an empty object as well as a read past the end. It also keeps substr from
        // throwing on an offset beyond the text.
        if (offset >= text.size())
            return "+" + frame("l");
        const std::string part = text.substr(offset, length);
        // The end is judged on the unescaped part, since offsets count the object's own bytes.
        // With 3004 bytes and chunks of 1000, the read at 3000 takes 4 bytes, reaches 3004 and is
        // marked "l".
        return "+" + frame((offset + part.size() == text.size() ? "l" : "m") + Escaped(part));
    }
    static std::string Escaped(const std::string& text) {
        std::string out;
        for (const char c : text) {
            // These characters have a meaning in a reply: packet start, checksum mark, escape and
            // run-length mark. Each is sent as "}" and the character with bit 0x20 flipped, so "#"
            // (0x23) goes out as "}" and 0x03.
            if (c == '$' || c == '#' || c == '}' || c == '*')
                out += {'}', static_cast<char>(c ^ 0x20)};
            else
                out += c;
        }
        return out;
    }

    std::map<std::string, std::string> objects_;
    std::vector<std::string> requests_;
    // Declared last, so it is built after the maps its handler reads and destroyed before them.
    scripted_peer peer_;
};

// The request the client is expected to send for one chunk. Offset and length are both hex: an
// offset of 1000 is written "3e8", and the length "1000" is 4096 bytes.
std::string read_of(const std::string& annex, std::uint64_t offset = 0) {
    std::ostringstream text;
    text << "qXfer:features:read:" << annex << ":" << std::hex << offset << ",1000";
    return text.str();
}

// A register as a test writes it down: number, bits, offset, type.
struct reg {
    std::uint32_t number, size, offset;
    std::string type;
    bool operator==(const reg& o) const {
        return number == o.number && size == o.size && offset == o.offset && type == o.type;
    }
};
// Lets a failed comparison print the register's values instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const reg& r) {
    return out << "{" << r.number << ", " << r.size << ", " << r.offset << ", " << r.type << "}";
}

// A feature the client does not have gives an empty map, so a comparison with expected registers
// fails rather than crashes.
std::map<std::string, reg> registers_of(const CGDBClient& client, const std::string& feature) {
    std::map<std::string, reg> out;
    const auto features = client.GetTargetFeatures();
    const auto found = features.find(feature);
    if (found == features.end())
        return out;
    // The map's key and the name held in the feature must agree.
    EXPECT_EQ(found->second.name, feature);
    for (const auto& r : found->second.registers)
        out[r.first] = {r.second.number, r.second.size, r.second.offset, r.second.type};
    return out;
}

const char* const kHeader =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n";

// Follows a description through its includes to numbered and placed registers. The second include
// has spaces inside its tag and around "=", and must be replaced all the same.
TEST(GdbTargetDescription, IncludedFilesNumbersSizesAndOffsets) {
    object_server server({
        {"target.xml", std::string(kHeader) +
                           "<target version=\"1.0\">\n  <architecture>mips</architecture>\n"
                           "  <osabi>GNU/Linux</osabi>\n"
                           "  <xi:include href=\"core.xml\"/>\n"
                           "  < xi:include  href = \"extra.xml\" />\n</target>\n"},
        {"core.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE feature SYSTEM \"gdb-target.dtd\">\n"
                     "<feature name=\"org.gnu.gdb.mips.cpu\">\n"
                     "  <reg name=\"r0\" bitsize=\"32\"/>\n"
                     "  <reg name=\"r1\" bitsize=\"32\" type=\"int32\"/>\n"
                     "  <reg name=\"pc\" bitsize=\"64\" type=\"code_ptr\"/>\n"
                     "</feature>\n"},
        {"extra.xml", "<feature name=\"extra\"><vector id=\"v\" type=\"int8\" count=\"4\"/>"
                      "<reg name=\"a\" regnum=\"38\"/><reg name=\"b\" bitsize=\"0x10\"/>"
                      "<reg name=\"c\" bitsize=\"010\" type=\"v\"/></feature>"},
    });
    {
        // The inner scope ends the client before the server's requests are compared.
        CGDBClient client(server.connect());
        EXPECT_EQ(client.Architecture(), "mips");
        EXPECT_EQ(client.OsAbi(), "GNU/Linux");
        EXPECT_EQ(client.GetTargetFeatures().size(), 2u);
        // Numbers in document order, sizes as given or 32, types as given or "int"; offsets by
        // number: 0, 4, 8, then 8 + 8 = 16 for 38 and on.
        EXPECT_EQ(registers_of(client, "org.gnu.gdb.mips.cpu"),
                  (std::map<std::string, reg>{{"r0", {0, 32, 0, "int"}},
                                              {"r1", {1, 32, 4, "int32"}},
                                              {"pc", {2, 64, 8, "code_ptr"}}}));
        // "0x10" reads as hex 16 and "010" as octal 8. So b fills the 2 bytes from 20 and c starts
        // at 22. b and c have no regnum and count on from a's 38.
        EXPECT_EQ(registers_of(client, "extra"),
                  (std::map<std::string, reg>{{"a", {38, 32, 16, "int"}},
                                              {"b", {39, 16, 20, "int"}},
                                              {"c", {40, 8, 22, "v"}}}));
        // The core feature's largest register has 64 bits: 64-bit addresses.
        EXPECT_EQ(client.CoreRegisterSize(), 64u);
        EXPECT_EQ(client.AddressKind(), 2);
        // Read again, the held document gives the same without asking the server.
        EXPECT_TRUE(client.ReadTargetDescription());
        EXPECT_EQ(registers_of(client, "extra").size(), 3u);
    }
    // One request for each document, in the order of the includes. A further read of any of them
    // would show up here.
    EXPECT_EQ(server.requests(),
              (std::vector<std::string>{read_of("target.xml"), read_of("core.xml"),
                                        read_of("extra.xml")}));
}

// Only the MIPS cpu feature decides the address kind: 1 for 32-bit registers, 0 when that feature
// is absent. The 64-bit case, kind 2, is covered by the test above.
TEST(GdbTargetDescription, AddressKindFollowsTheCoreFeature) {
    const struct {
        const char* name;
        std::string feature;
        int kind;
        std::uint32_t core;
    } cases[] = {
        {"32-bit core", "org.gnu.gdb.mips.cpu", 1, 32},
        {"other feature", "org.gnu.gdb.i386.core", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        object_server server({{"target.xml", "<target><feature name=\"" + c.feature +
                                                 "\"><reg name=\"r0\" bitsize=\"32\"/>"
                                                 "</feature></target>"}});
        CGDBClient client(server.connect());
        EXPECT_EQ(client.AddressKind(), c.kind);
        EXPECT_EQ(client.CoreRegisterSize(), c.core);
        // The register is there in both cases, so kind 0 comes from the feature's name and not
        // from a description that failed to load.
        EXPECT_EQ(registers_of(client, c.feature).size(), 1u);
    }
}

// Sizes, numbers and includes from the server are bounded; a description past its bound, an
// object past its bound and a refused object leave a client without a description.
TEST(GdbTargetDescription, BoundsOnWhatTheServerDescribes) {
    object_server server({
        {"target.xml", "<target><xi:include href=\"f.xml\"/><xi:include href=\"f.xml\"/>"
                       "<feature name=\"n\">"
                       "<reg name=\"zero\" bitsize=\"0\"/>"
                       "<reg name=\"huge\" bitsize=\"4097\"/>"
                       "<reg name=\"widest\" bitsize=\"4096\"/>"
                       "<reg name=\"negative\" bitsize=\"-8\"/>"
                       "<reg name=\"past\" regnum=\"65536\"/>"
                       "<reg name=\"last\" regnum=\"0xffff\"/>"
                       "<reg name=\"beyond\"/>"
                       "</feature></target>"},
        {"f.xml", "<feature name=\"f\"><reg name=\"once\"/></feature>"},
    });
    {
        CGDBClient client(server.connect());
        // Sizes outside 1 to 4096 are not taken; a number past 0xffff is not taken, and a
        // register numbered past it is left out.
        EXPECT_EQ(registers_of(client, "n"),
                  (std::map<std::string, reg>{{"zero", {1, 32, 4, "int"}},
                                              {"huge", {2, 32, 8, "int"}},
                                              {"widest", {3, 4096, 12, "int"}},
                                              {"negative", {4, 32, 524, "int"}},
                                              {"past", {5, 32, 528, "int"}},
                                              {"last", {0xffff, 32, 532, "int"}}}));
        // A file included twice is read and taken once.
        EXPECT_EQ(registers_of(client, "f"),
                  (std::map<std::string, reg>{{"once", {0, 32, 0, "int"}}}));
    }
    EXPECT_EQ(server.requests(),
              (std::vector<std::string>{read_of("target.xml"), read_of("f.xml")}));

    // In the size cases it is the tags around the padding that go over the bound: kMaxObject
    // spaces plus "<target>", and two halves of kMaxDescription plus the target's own text.
    // Neither half passes the description's bound alone, so the sum has to be checked.
    const struct {
        const char* name;
        std::map<std::string, std::string> objects;
    } refused[] = {
        {"refused object", {}},
        {"longer than an object may be",
         {{"target.xml", "<target>" + std::string(CGDBClient::kMaxObject, ' ') + "</target>"}}},
        {"includes past the description's bound",
         {{"target.xml", "<target><xi:include href=\"a\"/><xi:include href=\"b\"/>"
                         "<feature name=\"x\"><reg name=\"r\"/></feature></target>"},
          {"a", std::string(CGDBClient::kMaxDescription / 2, ' ')},
          {"b", std::string(CGDBClient::kMaxDescription / 2, ' ')}}},
        {"not XML", {{"target.xml", "<target><feature name=\"x\"></target>"}}},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        object_server bounded(r.objects);
        // Large enough that the length the client asks for decides the size of each chunk.
        bounded.chunk = 1 << 20;
        CGDBClient client(bounded.connect());
        // Nothing may be kept in part: the includes case has a well-formed feature "x" that must
        // not appear either.
        EXPECT_TRUE(client.GetTargetFeatures().empty());
        EXPECT_EQ(client.Architecture(), "");
        EXPECT_EQ(client.AddressKind(), 0);
    }
}

// The text is 3000 letters and then 4 characters that travel escaped. Served 1000 bytes at a time,
// it takes reads at 0, 1000, 2000 and 3000, and the escapes must not disturb the count.
TEST(GdbTargetDescription, ObjectsAreReadInChunks) {
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += static_cast<char>('a' + i % 26);
    text += "$#}*";
    object_server server({{"big", text}, {"empty", ""}});
    server.chunk = 1000;
    std::string whole, part, none;
    {
        CGDBClient client(server.connect());
        whole = client.ReadObject("features", "big");
        // The third argument limits the length and the fourth is the offset. The offset needs 33
        // bits: cut to 32 it would become 0 and return the start of the text, where the right
        // answer is nothing.
        part = client.ReadObject("features", "big", 0x1388, 0x100000000ull);
        none = client.ReadObject("features", "empty");
    }
    EXPECT_EQ(whole, text);
    EXPECT_EQ(part, "");
    EXPECT_EQ(none, "");
    // The client asks for target.xml ahead of the objects; this server has none and refuses it.
    // The limit of 0x1388 is still asked for in a piece of 0x1000.
    EXPECT_EQ(server.requests(), (std::vector<std::string>{
                                     read_of("target.xml"), read_of("big"), read_of("big", 1000),
                                     read_of("big", 2000), read_of("big", 3000),
                                     "qXfer:features:read:big:100000000,1000", read_of("empty")}));
}

// A chunk of no data that is not the last ends the read: asking again would never end.
TEST(GdbTargetDescription, AChunkWithoutDataEndsTheRead) {
    // Declared before the peer, whose handler writes to it by reference, so it outlives the peer.
    std::vector<std::string> asked;
    scripted_peer peer([&asked](const std::string& received) {
        if (received[0] != '$')
            return std::string();
        const std::string payload = received.substr(1, received.size() - 4);
        asked.push_back(payload);
        if (payload == "qXfer:features:read:x:0,1000")
            return "+" + frame("mabc");
        if (payload == "qXfer:features:read:x:3,1000")
            return "+" + frame("m");
        // The limit is 0x10 bytes and 10 arrive, so the next request is for the remaining 6 at
        // offset 0xa. That one gets the empty reply, which ends the read and keeps the 10 bytes.
        if (payload == "qXfer:features:read:y:0,10")
            return "+" + frame("m0123456789");
        return "+" + frame("");
    });
    std::string text, limited;
    {
        // The packet layer is used directly, so no target.xml request comes before these reads.
        CGdbPacketLayer layer(peer.connect());
        text = layer.ReadObject("features", "x");
        limited = layer.ReadObject("features", "y", 0x10);
    }
    peer.received();
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(limited, "0123456789");
    EXPECT_EQ(asked, (std::vector<std::string>{
                         "qXfer:features:read:x:0,1000", "qXfer:features:read:x:3,1000",
                         "qXfer:features:read:y:0,10", "qXfer:features:read:y:a,6"}));
}

// A feature element is found by plain search, so a long text of near misses is quick and whole.
TEST(GdbTargetDescription, FeatureDocumentsBeginAtTheFeatureElement) {
    // 20000 copies of 9 characters make 180000 bytes. Each "feature" is followed by "<" or by the
    // end of the text, never by a space or ">", so none of them opens an element.
    std::string misses;
    for (int i = 0; i < 20000; ++i)
        misses += "< feature";
    object_server server({{"a.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE feature SYSTEM \"x\">\n"
                                    "<\n\tfeature\tname=\"a\"/>"},
                          {"none.xml", misses}});
    CGDBClient client(server.connect());
    // The XML declaration and the DOCTYPE are dropped, and a newline or tab inside the tag is
    // accepted.
    EXPECT_EQ(client.ReadFeatureDocument("a.xml"), "<\n\tfeature\tname=\"a\"/>");
    // Without a feature element the document comes back unchanged.
    EXPECT_EQ(client.ReadFeatureDocument("none.xml"), misses);
}

// Only the output is kept, so a tool that fails is noticed by what its output lacks.
std::string tool_output(const std::vector<std::string>& arguments) {
    return test_support::run_program(arguments).output;
}

// What gdb-multiarch makes of the server's description.
struct gdb_view {
    // Set by an architecture or a feature line; stays false when gdb prints neither.
    bool described = false;
    std::string architecture, osabi;
    // Feature name → register name → number, bits, type (offsets from the remote list).
    std::map<std::string, std::map<std::string, reg>> features;
    // Register name → remote number, bytes, offset in the "g" block.
    std::map<std::string, std::vector<std::uint32_t>> remote;
    std::string output;
};

// Runs gdb once against the server and picks its printed lines apart. The setup commands go before
// "target remote", since a stub without a description leaves gdb to rely on the architecture set
// by then.
gdb_view gdb_view_of(const std::string& address, const std::vector<std::string>& setup = {}) {
    std::vector<std::string> arguments{"/usr/bin/gdb-multiarch", "-batch", "-nx"};
    for (const std::string& command : setup)
        arguments.insert(arguments.end(), {"-ex", command});
    // "disconnect" ends the session without killing the program, so the same server can take the
    // test's own client afterwards.
    arguments.insert(arguments.end(),
                     {"-ex", "target remote " + address, "-ex", "maint print xml-tdesc", "-ex",
                      "maint print remote-registers", "-ex", "disconnect"});
    gdb_view view;
    view.output = tool_output(arguments);
    std::istringstream lines(view.output);
    const std::regex architecture("^  <architecture>(.*)</architecture>$");
    const std::regex osabi("^  <osabi>(.*)</osabi>$");
    const std::regex feature("^  <feature name=\"([^\"]*)\">$");
    const std::regex reg("^    <reg (.*)/>$");
    const std::regex attribute("([a-z-]+)=\"([^\"]*)\"");
    // The groups are the name, the size in bytes, the remote number and the offset. A line that
    // lacks the last two columns does not match and is skipped.
    const std::regex remote(
        "^ (\\S+) +[0-9]+ +[0-9]+ +[0-9]+ +([0-9]+) +\\S+ +([0-9]+) +([0-9]+) *$");
    // The feature that the register lines below it belong to.
    std::string current;
    std::smatch m;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_match(line, m, architecture)) {
            view.described = true;
            view.architecture = m[1];
        } else if (std::regex_match(line, m, osabi)) {
            view.osabi = m[1];
        } else if (std::regex_match(line, m, feature)) {
            view.described = true;
            current = m[1];
            // Creates the entry even for a feature without registers, so that it still counts in
            // the comparison.
            view.features[current];
        } else if (std::regex_match(line, m, reg)) {
            std::map<std::string, std::string> attributes;
            const std::string text = m[1];
            // Collects the attributes by name, so their order in the line does not matter.
            for (auto it = std::sregex_iterator(text.begin(), text.end(), attribute);
                 it != std::sregex_iterator(); ++it)
                attributes[(*it)[1]] = (*it)[2];
            // The offset is 0 because the XML states none. A line without regnum or bitsize would
            // make stoul throw and fail the test.
            view.features[current][attributes["name"]] = {
                static_cast<std::uint32_t>(std::stoul(attributes["regnum"])),
                static_cast<std::uint32_t>(std::stoul(attributes["bitsize"])), 0,
                attributes["type"]};
        } else if (std::regex_match(line, m, remote)) {
            // Stored as number, bytes, offset, so the second and third groups change places.
            view.remote[m[1]] = {static_cast<std::uint32_t>(std::stoul(m[3])),
                                 static_cast<std::uint32_t>(std::stoul(m[2])),
                                 static_cast<std::uint32_t>(std::stoul(m[4]))};
        }
    }
    return view;
}

// Takes gdb's reading of the description as the expected result and compares the client's with it,
// on the same running server.
TEST(GdbTargetDescription, AsGdbReadsGdbserversDescriptions) {
    ASSERT_STRNE(XQ_GDBSERVER, "") << "no gdbserver (scripts/setup installs it)";
    for (const char* name : {"i386_spin", "x86_64_spin"}) {
        SCOPED_TRACE(name);
        auto server =
            gdb_test::server::gdbserver(XQ_GDBSERVER, std::string(XQ_GDB_FIXTURES) + "/" + name);
        const gdb_view gdb = gdb_view_of(server->address());
        // Stops here if gdb gave nothing; otherwise two empty readings would count as agreement.
        ASSERT_TRUE(gdb.described) << gdb.output;
        ASSERT_FALSE(gdb.remote.empty()) << gdb.output;

        CGDBClient client(server->connect());
        EXPECT_EQ(client.Architecture(), gdb.architecture);
        EXPECT_EQ(client.OsAbi(), gdb.osabi);
        std::map<std::string, std::map<std::string, reg>> ours;
        std::map<std::string, std::vector<std::uint32_t>> placed;
        for (const auto& feature : client.GetTargetFeatures()) {
            // Taking the reference creates the feature's entry even when it has no registers, as
            // gdb_view_of does.
            auto& regs = ours[feature.first];
            for (const auto& r : feature.second.registers) {
                // Offset 0 matches what gdb_view holds here; the real offsets are compared through
                // placed.
                regs[r.first] = {r.second.number, r.second.size, 0, r.second.type};
                // gdb lists sizes in bytes, so the client's bits are divided by 8: a 32-bit
                // register compares as 4.
                placed[r.first] = {r.second.number, r.second.size / 8, r.second.offset};
            }
        }
        EXPECT_EQ(ours, gdb.features);
        EXPECT_EQ(placed, gdb.remote);
        // Not a MIPS core: the address kind stays unknown.
        EXPECT_EQ(client.AddressKind(), 0);
    }
}

// Without a description gdb has to be told the architecture and byte order, and the client must
// come out empty but still able to talk to the stub.
TEST(GdbTargetDescription, QemuMipsServesNone) {
    const std::string program = std::string(XQ_GDB_FIXTURES) + "/mips_static";
    gdb_view gdb;
    {
        // The first qemu goes away with this scope; the client below gets one of its own.
        auto other = gdb_test::server::qemu("/usr/bin/qemu-mips", program);
        gdb = gdb_view_of(other->address(), {"set architecture mips", "set endian big"});
    }
    // gdb connected (it lists the remote registers) but printed no description.
    EXPECT_NE(gdb.output.find("Rmt Nr"), std::string::npos) << gdb.output;
    EXPECT_FALSE(gdb.described) << gdb.output;
    EXPECT_TRUE(gdb.features.empty());
    auto server = gdb_test::server::qemu("/usr/bin/qemu-mips", program);
    CGDBClient client(server->connect());
    EXPECT_TRUE(client.GetTargetFeatures().empty());
    EXPECT_EQ(client.Architecture(), "");
    EXPECT_EQ(client.AddressKind(), 0);
    // The stub still answers.
    EXPECT_EQ(client.SendCommand("?").substr(0, 3), "T05");
}

} // namespace
