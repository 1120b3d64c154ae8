#include "protocol/client/probe_finder.h"

#include "foundation/net/network_interface.h"
#include "foundation/net/udp.h"
#include "foundation/net/wait.h"
#include "foundation/os/process.h"
#include "foundation/tests/support/isolated_child.h"
#include "protocol/errors/error.h"
#include "testing/fake_udp_probe/fake_udp_probe_process.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using zel::ip_address;
using zel::sockets::port_number;
using Bytes = std::vector<std::uint8_t>;

// --- Helpers ---------------------------------------------------------------------------------

class RecordingLogger : public zel::logger {
public:
    explicit RecordingLogger(int threshold = zel::log_level::debug) : threshold_(threshold) {}
    int level() const override { return threshold_; }

    std::vector<std::pair<int, std::string>> lines;

protected:
    void do_log(int level, const std::string&, const std::string& text) override {
        lines.emplace_back(level, text);
    }

private:
    int threshold_;
};

std::string MacText(const VrellSerialNum& identifier) {
    const auto mac = identifier.MacAddress();
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

Bytes MacBytes(const VrellSerialNum& identifier) {
    const auto mac = identifier.MacAddress();
    return Bytes(mac.begin(), mac.end());
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

const Bytes dhcp_field = {'<', 'D', 'H', 'C', 'P', '>'};

std::string Text(const std::optional<FoundProbe>& found) {
    return found ? found->ToString() : "nothing";
}

// The found probes, one a line, sorted so that the order of arrival plays no part.
std::string Lines(std::vector<FoundProbe> found) {
    std::vector<std::string> lines;
    for (const auto& f : found) {
        lines.push_back(f.ToString());
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const auto& l : lines) {
        text += l + "\n";
    }
    return text;
}

// Runs the call and returns the message of the "Failed to find requested device" it raises, or
// a text that says what happened instead.
template <typename Call>
std::string FindFailure(Call call) {
    try {
        call();
    } catch (const Nail::Error::code<3, 1>& e) {
        return e.detail;
    } catch (const std::exception& e) {
        return std::string("other error: ") + e.what();
    }
    return "no error";
}

// The fake probe program: started with its arguments, ready once it has printed its port.
// With own_namespace it runs in a network namespace of its own, without interfaces until the
// test moves some in. It ends when this object goes (its standard input closes).
class FakeProbeProcess : public xq_testing::FakeUdpProbeProcess {
public:
    explicit FakeProbeProcess(const std::vector<std::string>& arguments, bool own_namespace = false)
        : FakeUdpProbeProcess(Command(arguments, own_namespace)) {}

private:
    static ipc::process::argument_list Command(const std::vector<std::string>& arguments,
                                               bool own_namespace) {
        ipc::process::argument_list command;
        if (own_namespace) {
            command = {"/bin/sh", "-c", "exec unshare -n \"$0\" \"$@\"", XQ_FAKE_UDP_PROBE};
        } else {
            command = {XQ_FAKE_UDP_PROBE};
        }
        command.insert(command.end(), arguments.begin(), arguments.end());
        return command;
    }
};

// A finder that answers from tables and writes down what it was asked, in order.
class ScriptedFinder : public Nail::ProbeFinder {
public:
    std::map<std::string, FoundProbe> broadcast;   // identifier text
    std::map<std::string, FoundProbe> identify;    // address text
    std::map<std::string, FoundProbe> identify_at; // identifier text + " @ " + address
    std::map<std::string, ip_address> names;
    std::vector<std::string> calls;

    std::optional<FoundProbe> FindByBroadcast(const VrellSerialNum& identifier) override {
        calls.push_back("broadcast " + identifier.ToString());
        return Find(broadcast, identifier.ToString());
    }
    std::optional<FoundProbe> Identify(ip_address address) override {
        calls.push_back("identify " + zel::to_string(address));
        return Find(identify, zel::to_string(address));
    }
    std::optional<FoundProbe> IdentifyAt(const VrellSerialNum& identifier,
                                         ip_address address) override {
        const std::string key = identifier.ToString() + " @ " + zel::to_string(address);
        calls.push_back("identify " + key);
        return Find(identify_at, key);
    }
    std::optional<ip_address> LookupName(const std::string& name) override {
        calls.push_back("lookup " + name);
        const auto found = names.find(name);
        if (found == names.end()) {
            return std::nullopt;
        }
        return found->second;
    }

private:
    template <typename Table>
    static std::optional<FoundProbe> Find(const Table& table, const std::string& key) {
        const auto found = table.find(key);
        if (found == table.end()) {
            return std::nullopt;
        }
        return found->second;
    }
};

FoundProbe Probe(const std::string& identifier, ip_address address, int kind = 0) {
    return FoundProbe{VrellSerialNum(identifier), address, kind};
}

const ip_address location_address(10, 0, 0, 7);
const ip_address host_name_address(10, 0, 0, 8);
const ip_address broadcast_address(10, 0, 0, 9);

// --- Wire forms ------------------------------------------------------------------------------

TEST(IdentifyRequestTest, AsksForTheMacAddressOrForAnyProbe) {
    const auto any = Nail::BuildIdentifyRequest(VrellSerialNum(std::string()));
    EXPECT_EQ(Bytes(any.begin(), any.end()),
              (Bytes{0xC0, 0xC0, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    const VrellSerialNum probe("ZA-zez 42");
    const auto request = Nail::BuildIdentifyRequest(probe);
    EXPECT_EQ(Bytes(request.begin(), request.end()),
              Concat({{0xC0, 0xC0, 0x00, 0x01}, MacBytes(probe), {0, 0, 0, 0}}));

    EXPECT_THROW(Nail::BuildIdentifyRequest(VrellSerialNum("Simulator 3")), Nail::Error::any);
}

TEST(IdentifyReplyTest, ReadsIdentifierTransportAndAddress) {
    const VrellSerialNum za_zez("ZA-zez 42");
    const VrellSerialNum vrell("Vrell 300");
    const VrellSerialNum any;
    const Bytes zero_mac(6, 0);
    const Bytes ones_mac(6, 0xFF);
    ASSERT_EQ(VrellSerialNum::FromMacAddress({0, 0, 0, 0, 0, 0}).type, VrellSerialNum::Invalid);
    ASSERT_EQ(VrellSerialNum::FromMacAddress({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}).type,
              VrellSerialNum::Invalid);
    const ip_address sender(10, 0, 0, 9);

    struct {
        const char* what;
        Bytes reply;
        VrellSerialNum asked;
        std::string expected;
    } cases[] = {
        {"tcp, address zero", Concat({{0xC0, 0xC0, 0x00, 0x05}, MacBytes(za_zez), {0, 0, 0, 0}}),
         any, "FoundProbe(ZA-zez 00042 10.0.0.9 tcp)"},
        {"udp word", Concat({{0xC0, 0xC0, 0x00, 0x01}, MacBytes(za_zez), {0, 0, 0, 0}}), any,
         "FoundProbe(ZA-zez 00042 10.0.0.9 udp)"},
        {"swapped tcp word", Concat({{0, 0, 0x05, 0x00}, MacBytes(vrell), {0, 0, 0, 0}}), any,
         "FoundProbe(Vrell 00300 10.0.0.9 udp)"},
        {"other word", Concat({{0, 0, 0x01, 0x05}, MacBytes(vrell), {0, 0, 0, 0}}), any,
         "FoundProbe(Vrell 00300 10.0.0.9 udp)"},
        {"own address", Concat({{0, 0, 0x00, 0x05}, MacBytes(vrell), {10, 0, 0, 9}}), any,
         "FoundProbe(Vrell 00300 10.0.0.9 tcp)"},
        {"other address", Concat({{0, 0, 0x00, 0x05}, MacBytes(vrell), {192, 0, 2, 1}}), any,
         "FoundProbe(Vrell 00300 10.0.0.9 tcp)"},
        {"longer reply", Concat({{0, 0, 0, 0}, MacBytes(vrell), {0, 0, 0, 0}, Bytes(30, 0xAA)}),
         any, "FoundProbe(Vrell 00300 10.0.0.9 udp)"},
        {"dhcp for an identifier", Concat({{0, 0, 0, 5}, dhcp_field, {0, 0, 0, 0}}), za_zez,
         "FoundProbe(ZA-zez 00042 10.0.0.9 tcp)"},
        {"dhcp for any probe", Concat({{0, 0, 0, 5}, dhcp_field, {0, 0, 0, 0}}), any, "nothing"},
        {"zero mac", Concat({{0, 0, 0, 0}, zero_mac, {0, 0, 0, 0}}), za_zez, "nothing"},
        {"unknown mac", Concat({{0, 0, 0, 0}, ones_mac, {0, 0, 0, 0}}), za_zez, "nothing"},
        {"13 bytes", Concat({{0xC0, 0xC0, 0x00, 0x05}, MacBytes(za_zez), {0, 0, 0}}), any,
         "nothing"},
        {"4 bytes", {0xC0, 0xC0, 0x00, 0x05}, za_zez, "nothing"},
        {"empty", {}, za_zez, "nothing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An exact copy, so that the sanitizer sees any read past the reply.
        const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[c.reply.size() + 1]);
        std::copy(c.reply.begin(), c.reply.end(), exact.get());
        EXPECT_EQ(Text(Nail::ReadIdentifyReply(exact.get(), c.reply.size(), c.asked, sender)),
                  c.expected);
    }
    EXPECT_EQ(Text(Nail::ReadIdentifyReply(nullptr, 14, za_zez, sender)), "nothing");
}

// --- The search order ------------------------------------------------------------------------

struct SearchCase {
    const char* what;
    std::string identifier;
    std::string location;
    std::function<void(ScriptedFinder&)> script;
    std::vector<std::string> calls;
    // The found probe's text, or the message of the failure.
    std::string outcome;
    std::string location_after;
};

TEST(FindProbeTest, TriesEachMechanismInTurn) {
    const auto none = [](ScriptedFinder&) {};
    const SearchCase cases[] = {
        {"no serial needs a location",
         "ZA-zez 0",
         "",
         none,
         {},
         "When using identifier ZA-zez 00000 a search-location must be specified",
         ""},
        {"no serial, a location that answers",
         "ZA-zez 0",
         "10.0.0.7",
         [](ScriptedFinder& f) { f.identify["10.0.0.7"] = Probe("ZA-redad 5", location_address); },
         {"identify 10.0.0.7"},
         "FoundProbe(ZA-redad 00005 10.0.0.7 udp)",
         "10.0.0.7"},
        {"no serial, a silent location is a probe server",
         "ZA-zez 0",
         "10.0.0.7",
         none,
         {"identify 10.0.0.7"},
         "FoundProbe(Quillbox 00000 10.0.0.7 tcp)",
         "10.0.0.7"},
        {"host-name serial becomes the location",
         "",
         "",
         [](ScriptedFinder& f) {
             f.names["probe.lab"] = location_address;
             f.identify["10.0.0.7"] = Probe("ZA-zez 42", location_address);
         },
         {"lookup probe.lab", "identify 10.0.0.7"},
         "FoundProbe(ZA-zez 00042 10.0.0.7 udp)",
         "probe.lab"},
        {"host-name serial that does not resolve",
         "",
         "",
         none,
         {"lookup probe.lab"},
         "Could not resolve probe.lab",
         "probe.lab"},
        {"unresolved location",
         "ZA-zez 0",
         "nowhere",
         none,
         {"lookup nowhere"},
         "Could not resolve nowhere",
         "nowhere"},
        {"numbered probe at its location",
         "ZA-zez 42",
         "10.0.0.7",
         [](ScriptedFinder& f) {
             f.identify_at["ZA-zez 00042 @ 10.0.0.7"] = Probe("ZA-zez 42", location_address, 1);
         },
         {"identify ZA-zez 00042 @ 10.0.0.7"},
         "FoundProbe(ZA-zez 00042 10.0.0.7 tcp)",
         "10.0.0.7"},
        {"location named by a host name",
         "ZA-zez 42",
         "probehost",
         [](ScriptedFinder& f) {
             f.names["probehost"] = location_address;
             f.identify_at["ZA-zez 00042 @ 10.0.0.7"] = Probe("ZA-zez 42", location_address);
         },
         {"lookup probehost", "identify ZA-zez 00042 @ 10.0.0.7"},
         "FoundProbe(ZA-zez 00042 10.0.0.7 udp)",
         "probehost"},
        {"the probe answers only the question for any probe",
         "ZA-zez 42",
         "10.0.0.7",
         [](ScriptedFinder& f) { f.identify["10.0.0.7"] = Probe("ZA-zez 42", location_address); },
         {"identify ZA-zez 00042 @ 10.0.0.7", "identify 10.0.0.7"},
         "FoundProbe(ZA-zez 00042 10.0.0.7 udp)",
         "10.0.0.7"},
        {"broadcast without any look-up",
         "ZA-zez 42",
         "",
         [](ScriptedFinder& f) {
             f.broadcast["ZA-zez 00042"] = Probe("ZA-zez 42", broadcast_address);
         },
         {"broadcast ZA-zez 00042"},
         "FoundProbe(ZA-zez 00042 10.0.0.9 udp)",
         ""},
        {"broadcast after a silent location",
         "ZA-zez 42",
         "10.0.0.7",
         [](ScriptedFinder& f) {
             f.broadcast["ZA-zez 00042"] = Probe("ZA-zez 42", broadcast_address);
         },
         {"identify ZA-zez 00042 @ 10.0.0.7", "identify 10.0.0.7", "broadcast ZA-zez 00042"},
         "FoundProbe(ZA-zez 00042 10.0.0.9 udp)",
         "10.0.0.7"},
        {"own host name",
         "ZA-zez 42",
         "",
         [](ScriptedFinder& f) {
             f.names["zelxq-eth00042"] = host_name_address;
             f.identify_at["ZA-zez 00042 @ 10.0.0.8"] = Probe("ZA-zez 42", host_name_address);
         },
         {"broadcast ZA-zez 00042", "lookup zelxq-eth00042", "identify ZA-zez 00042 @ 10.0.0.8"},
         "FoundProbe(ZA-zez 00042 10.0.0.8 udp)",
         ""},
        {"another probe at the location",
         "ZA-zez 42",
         "10.0.0.7",
         [](ScriptedFinder& f) { f.identify["10.0.0.7"] = Probe("ZA-redad 5", location_address); },
         {"identify ZA-zez 00042 @ 10.0.0.7", "identify 10.0.0.7", "broadcast ZA-zez 00042",
          "lookup zelxq-eth00042"},
         "The probe at 10.0.0.7 is ZA-redad 00005 but ZA-zez 00042 was requested, all other "
         "search mechanisms failed",
         "10.0.0.7"},
        {"everything silent, with a location",
         "ZA-zez 42",
         "10.0.0.7",
         none,
         {"identify ZA-zez 00042 @ 10.0.0.7", "identify 10.0.0.7", "broadcast ZA-zez 00042",
          "lookup zelxq-eth00042"},
         "All search mechanisms failed for ZA-zez 00042 at 10.0.0.7",
         "10.0.0.7"},
        {"everything silent, no location",
         "ZA-zez 42",
         "",
         none,
         {"broadcast ZA-zez 00042", "lookup zelxq-eth00042"},
         "All search mechanisms failed for ZA-zez 00042",
         ""},
        {"silent Quillbox at its host name is a probe server",
         "Quillbox 42",
         "",
         [](ScriptedFinder& f) { f.names["zel-qb00042"] = host_name_address; },
         {"broadcast Quillbox 00042", "lookup zel-qb00042", "identify Quillbox 00042 @ 10.0.0.8",
          "identify 10.0.0.8"},
         "FoundProbe(Quillbox 00042 10.0.0.8 tcp)",
         ""},
        {"silent Quillbox at its location is a probe server",
         "Quillbox 42",
         "10.0.0.7",
         [](ScriptedFinder& f) { f.names["zel-qb00042"] = host_name_address; },
         {"identify Quillbox 00042 @ 10.0.0.7", "identify 10.0.0.7", "broadcast Quillbox 00042",
          "lookup zel-qb00042", "identify Quillbox 00042 @ 10.0.0.8", "identify 10.0.0.8"},
         "FoundProbe(Quillbox 00042 10.0.0.7 tcp)",
         "10.0.0.7"},
        {"Quillbox whose location holds another probe",
         "Quillbox 42",
         "10.0.0.7",
         [](ScriptedFinder& f) { f.identify["10.0.0.7"] = Probe("ZA-redad 5", location_address); },
         {"identify Quillbox 00042 @ 10.0.0.7", "identify 10.0.0.7", "broadcast Quillbox 00042",
          "lookup zel-qb00042"},
         "The probe at 10.0.0.7 is ZA-redad 00005 but Quillbox 00042 was requested, all other "
         "search mechanisms failed",
         "10.0.0.7"},
        {"silent ZA-zez at its host name is not taken",
         "ZA-zez 42",
         "",
         [](ScriptedFinder& f) { f.names["zelxq-eth00042"] = host_name_address; },
         {"broadcast ZA-zez 00042", "lookup zelxq-eth00042", "identify ZA-zez 00042 @ 10.0.0.8",
          "identify 10.0.0.8"},
         "All search mechanisms failed for ZA-zez 00042",
         ""},
        {"dotted location is not looked up",
         "ZA-zez 0",
         "10.0.0.7",
         none,
         {"identify 10.0.0.7"},
         "FoundProbe(Quillbox 00000 10.0.0.7 tcp)",
         "10.0.0.7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedFinder finder;
        c.script(finder);
        const VrellSerialNum identifier = c.identifier.empty()
                                              ? VrellSerialNum(VrellSerialNum::ZaZez, "probe.lab")
                                              : VrellSerialNum(c.identifier);
        std::string location = c.location;
        std::string outcome;
        try {
            outcome = Nail::FindProbe(identifier, location, finder).ToString();
        } catch (const Nail::Error::code<3, 1>& e) {
            outcome = e.detail;
            EXPECT_EQ(e.Number(), 0x10003u);
        }
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(finder.calls, c.calls);
        EXPECT_EQ(location, c.location_after);
    }
}

TEST(ResolveLocationTest, DottedTextFirstThenLookUp) {
    ScriptedFinder finder;
    finder.names["probehost"] = location_address;
    finder.names["0.0.0.0"] = ip_address::any();
    EXPECT_EQ(Nail::ResolveLocation(finder, "10.0.0.8"), host_name_address);
    EXPECT_EQ(Nail::ResolveLocation(finder, "probehost"), location_address);
    EXPECT_EQ(Nail::ResolveLocation(finder, "0.0.0.0"), ip_address::any());
    EXPECT_EQ(Nail::ResolveLocation(finder, "elsewhere"), std::nullopt);
    EXPECT_EQ(finder.calls,
              (std::vector<std::string>{"lookup probehost", "lookup 0.0.0.0", "lookup elsewhere"}));
}

// --- The exchange on the loopback interface ----------------------------------------------------

class LoopbackFinderTest : public ::testing::Test {
protected:
    // A finder that asks on the fake's port, quickly when nothing is to be expected.
    Nail::RealProbeFinder Finder(const FakeProbeProcess& fake, const char* timeout = "5000",
                                 const char* retries = "5") {
        options_[Nail::Options::UdpIdentifyTimeout.name] = timeout;
        options_[Nail::Options::UdpIdentifyRetries.name] = retries;
        return Nail::RealProbeFinder({}, &options_, &logger_, &pool_, fake.port());
    }

    const VrellSerialNum za_zez_{"ZA-zez 42"};
    const VrellSerialNum za_redad_{"ZA-redad 7"};
    Nail::OptionMap options_;
    RecordingLogger logger_;
    zel::sockets::udp::allocator pool_;
};

TEST_F(LoopbackFinderTest, IdentifyReportsTheProbeThatAnswers) {
    struct {
        std::vector<std::string> fake;
        std::string expected;
    } cases[] = {
        {{"--mac", MacText(za_zez_)}, "FoundProbe(ZA-zez 00042 127.0.0.1 udp)"},
        {{"--mac", MacText(za_redad_), "--tcp"}, "FoundProbe(ZA-redad 00007 127.0.0.1 tcp)"},
        {{"--mac", MacText(za_zez_), "--report-address", "127.0.0.1"},
         "FoundProbe(ZA-zez 00042 127.0.0.1 udp)"},
        // A reply that names another host is not followed there.
        {{"--mac", MacText(za_zez_), "--report-address", "192.0.2.1"},
         "FoundProbe(ZA-zez 00042 127.0.0.1 udp)"},
        {{"--mac", MacText(za_zez_), "--reply-size", "64"},
         "FoundProbe(ZA-zez 00042 127.0.0.1 udp)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        std::vector<std::string> arguments = {"--address", "127.0.0.1", "--port", "0"};
        arguments.insert(arguments.end(), c.fake.begin(), c.fake.end());
        FakeProbeProcess fake(arguments);
        auto finder = Finder(fake);
        EXPECT_EQ(Text(finder.Identify(ip_address::loopback())), c.expected);
    }
}

TEST_F(LoopbackFinderTest, IdentifyAtAsksForOneProbe) {
    FakeProbeProcess fake({"--address", "127.0.0.1", "--port", "0", "--mac", MacText(za_zez_)});
    {
        auto finder = Finder(fake);
        EXPECT_EQ(Text(finder.IdentifyAt(za_zez_, ip_address::loopback())),
                  "FoundProbe(ZA-zez 00042 127.0.0.1 udp)");
    }
    EXPECT_EQ(fake.ReadLine().rfind("answered 127.0.0.1:", 0), 0u);
    // A request for another probe goes unanswered, once per attempt.
    auto finder = Finder(fake, "200", "2");
    EXPECT_EQ(Text(finder.IdentifyAt(za_redad_, ip_address::loopback())), "nothing");
    EXPECT_EQ(fake.ReadLine().rfind("ignored 127.0.0.1:", 0), 0u);
    EXPECT_EQ(fake.ReadLine().rfind("ignored 127.0.0.1:", 0), 0u);
}

TEST_F(LoopbackFinderTest, ProbeWithoutItsMacAddressAnswersForTheIdentifierAskedFor) {
    FakeProbeProcess fake({"--address", "127.0.0.1", "--port", "0", "--dhcp", "--tcp"});
    auto finder = Finder(fake, "300", "2");
    EXPECT_EQ(Text(finder.IdentifyAt(za_redad_, ip_address::loopback())),
              "FoundProbe(ZA-redad 00007 127.0.0.1 tcp)");
    // Asked for any probe, "<DHCP>" names none.
    EXPECT_EQ(Text(finder.Identify(ip_address::loopback())), "nothing");
}

TEST_F(LoopbackFinderTest, ShortRepliesAreIgnored) {
    FakeProbeProcess fake(
        {"--address", "127.0.0.1", "--port", "0", "--mac", MacText(za_zez_), "--reply-size", "13"});
    auto finder = Finder(fake, "300", "2");
    EXPECT_EQ(Text(finder.Identify(ip_address::loopback())), "nothing");
}

TEST_F(LoopbackFinderTest, IdentifierWithoutMacAddressIsNotAskedFor) {
    FakeProbeProcess fake({"--address", "127.0.0.1", "--port", "0", "--dhcp"});
    auto finder = Finder(fake, "300", "2");
    EXPECT_EQ(Text(finder.IdentifyAt(VrellSerialNum("Simulator 3"), ip_address::loopback())),
              "nothing");
    // The probe would have answered anything: it was sent nothing.
    EXPECT_EQ(Text(finder.IdentifyAt(za_zez_, ip_address::loopback())),
              "FoundProbe(ZA-zez 00042 127.0.0.1 udp)");
    EXPECT_EQ(fake.ReadLine().rfind("answered 127.0.0.1:", 0), 0u);
}

TEST_F(LoopbackFinderTest, RepeatedAnswersGiveOneResult) {
    FakeProbeProcess fake(
        {"--address", "127.0.0.1", "--port", "0", "--mac", MacText(za_zez_), "--copies", "3"});
    Nail::IdentifyExchangeSettings settings;
    settings.timeout = 600 * 1000;
    settings.retries = 3;
    settings.port = fake.port();
    const auto found = Nail::IdentifyExchange(pool_, {ip_address::any()}, VrellSerialNum(),
                                              ip_address::loopback(), settings);
    EXPECT_EQ(Lines(found), "FoundProbe(ZA-zez 00042 127.0.0.1 udp)\n");
}

TEST_F(LoopbackFinderTest, AnswersLeftFromAnEarlierExchangeAreNotTaken) {
    // The first probe answers three times; the exchange ends at the first answer and its
    // socket goes back to the pool with the other two queued.
    FakeProbeProcess first(
        {"--address", "127.0.0.1", "--port", "0", "--mac", MacText(za_zez_), "--copies", "3"});
    FakeProbeProcess second({"--address", "127.0.0.1", "--port", "0", "--dhcp"});
    {
        auto finder = Finder(first);
        EXPECT_EQ(Text(finder.Identify(ip_address::loopback())),
                  "FoundProbe(ZA-zez 00042 127.0.0.1 udp)");
    }
    // Printed once all three copies were sent.
    EXPECT_EQ(first.ReadLine().rfind("answered", 0), 0u);
    auto finder = Finder(second);
    EXPECT_EQ(Text(finder.IdentifyAt(za_redad_, ip_address::loopback())),
              "FoundProbe(ZA-redad 00007 127.0.0.1 udp)");
}

TEST_F(LoopbackFinderTest, ExchangeWithoutAttemptsOrAddressesSendsNothing) {
    Nail::IdentifyExchangeSettings settings;
    settings.timeout = 1000;
    settings.retries = 0;
    EXPECT_TRUE(Nail::IdentifyExchange(pool_, {ip_address::any()}, VrellSerialNum(),
                                       ip_address::loopback(), settings)
                    .empty());
    settings.retries = 3;
    settings.timeout = zel::sockets::no_timeout;
    EXPECT_TRUE(
        Nail::IdentifyExchange(pool_, {}, VrellSerialNum(), ip_address::loopback(), settings)
            .empty());
}

TEST(LookupNameTest, ResolvesDottedTextAndKnownNames) {
    RecordingLogger logger;
    zel::sockets::udp::allocator pool;
    Nail::RealProbeFinder finder({}, nullptr, &logger, &pool);
    EXPECT_EQ(finder.LookupName("10.1.2.3"), ip_address(10, 1, 2, 3));
    EXPECT_EQ(finder.LookupName("localhost"), ip_address::loopback());
    EXPECT_TRUE(logger.lines.empty());
}

// --- Broadcasts, in network namespaces ----------------------------------------------------------
//
// The test's namespace has two links, 10.1.0.1/24 and 10.2.0.1/24; the peer end of each is
// moved into the namespace of a fake probe (10.1.0.2, 10.2.0.2) that listens on port 59. Host
// names come from a hosts file of the test's own, and nothing is asked of a name server.

void SetUpLinks() {
    xq_test::run_shell("ip link set lo up\n"
                       "ip link add xqa0 type veth peer name xqp0\n"
                       "ip link add xqa1 type veth peer name xqp1\n"
                       "ip addr add 10.1.0.1/24 dev xqa0\n"
                       "ip addr add 10.2.0.1/24 dev xqa1\n"
                       "ip link set xqa0 up\n"
                       "ip link set xqa1 up\n");
    xq_test::replace_file("/etc/hosts", "127.0.0.1 localhost\n10.2.0.2 probe-two\n");
    xq_test::replace_file("/etc/nsswitch.conf", "hosts: files\n");
    if (::access("/etc/resolv.conf", F_OK) == 0) {
        xq_test::replace_file("/etc/resolv.conf", "nameserver 127.0.0.1\n");
    }
}

// Moves the link's peer end into the probe's namespace and gives it the address.
void AttachProbe(FakeProbeProcess& probe, const std::string& link, const std::string& address) {
    const std::string pid = std::to_string(probe.pid());
    xq_test::run_shell("ip link set " + link + " netns " + pid + "\n" + "nsenter -t " + pid +
                       " -n sh -c 'ip link set lo up && ip addr add " + address + " dev " + link +
                       " && ip link set " + link + " up'\n");
}

Nail::OptionMap SearchOptions(const char* broadcast_timeout, const char* identify_timeout) {
    Nail::OptionMap options;
    options[Nail::Options::UdpBroadcastTimeout.name] = broadcast_timeout;
    options[Nail::Options::UdpBroadcastRetries.name] = "3";
    options[Nail::Options::UdpIdentifyTimeout.name] = identify_timeout;
    options[Nail::Options::UdpIdentifyRetries.name] = "3";
    return options;
}

std::string LogText(const RecordingLogger& logger) {
    std::string text;
    for (const auto& line : logger.lines) {
        text += std::to_string(line.first) + " " + line.second + "\n";
    }
    return text;
}

template <typename Body>
void RunInNamespace(Body body, const std::string& expected) {
    const auto result = xq_test::run_isolated(CLONE_NEWNET | CLONE_NEWNS, body);
    if (!result.permitted) {
        GTEST_SKIP() << "needs network and mount namespaces (" << result.reason << ")";
    }
    ASSERT_TRUE(result.completed) << result.output;
    EXPECT_EQ(result.output, expected);
}

TEST(BroadcastTest, FindsAndDiscoversProbesOnEveryInterface) {
    const VrellSerialNum first_probe("ZA-zez 42");
    const VrellSerialNum second_probe("ZA-redad 7");
    RunInNamespace(
        [&] {
            SetUpLinks();
            FakeProbeProcess first({"--mac", MacText(first_probe)}, true);
            FakeProbeProcess second({"--mac", MacText(second_probe), "--tcp"}, true);
            AttachProbe(first, "xqp0", "10.1.0.2/24");
            AttachProbe(second, "xqp1", "10.2.0.2/24");
            const auto interfaces = zel::sockets::local_interfaces();
            zel::sockets::udp::allocator pool;
            // Answers are awaited generously; absent probes are given up on quickly.
            const Nail::OptionMap patient = SearchOptions("6000", "1500");
            const Nail::OptionMap quick = SearchOptions("300", "300");
            RecordingLogger logger;
            Nail::RealProbeFinder finder(interfaces, &patient, &logger, &pool);
            Nail::RealProbeFinder quick_finder(interfaces, &quick, &logger, &pool);

            std::ostringstream out;
            out << "broadcast: " << Text(finder.FindByBroadcast(first_probe)) << "\n"
                << "broadcast: " << Text(finder.FindByBroadcast(second_probe)) << "\n"
                << "broadcast: " << Text(quick_finder.FindByBroadcast(VrellSerialNum("Vrell 300")))
                << "\n"
                << "discover:\n"
                << Lines(Nail::DiscoverAllProbes(pool, interfaces, 1000 * 1000, 2));

            std::string location;
            out << "find: " << Nail::FindProbe(first_probe, location, finder) << "\n";
            location = "probe-two";
            out << "find at probe-two: " << Nail::FindProbe(first_probe, location, finder) << "\n";
            location.clear();
            out << "find host: "
                << Nail::FindProbe(VrellSerialNum(VrellSerialNum::ZaZez, "probe-two"), location,
                                   finder)
                << " location " << location << "\n";
            out << "find absent: " << FindFailure([&] {
                std::string none;
                Nail::FindProbe(VrellSerialNum("ZA-redad 8"), none, quick_finder);
            }) << "\n";
            out << "find absent host: " << FindFailure([&] {
                std::string none;
                Nail::FindProbe(VrellSerialNum(VrellSerialNum::ZaZez, "probe-nine"), none,
                                quick_finder);
            }) << "\n";
            out << LogText(logger);
            return out.str();
        },
        "broadcast: FoundProbe(ZA-zez 00042 10.1.0.2 udp)\n"
        "broadcast: FoundProbe(ZA-redad 00007 10.2.0.2 tcp)\n"
        "broadcast: nothing\n"
        "discover:\n"
        "FoundProbe(ZA-redad 00007 10.2.0.2 tcp)\n"
        "FoundProbe(ZA-zez 00042 10.1.0.2 udp)\n"
        "find: FoundProbe(ZA-zez 00042 10.1.0.2 udp)\n"
        // The location holds the other probe, but the broadcast finds the one asked for.
        "find at probe-two: FoundProbe(ZA-zez 00042 10.1.0.2 udp)\n"
        "find host: FoundProbe(ZA-redad 00007 10.2.0.2 tcp) location probe-two\n"
        "find absent: All search mechanisms failed for ZA-redad 00008\n"
        "find absent host: Could not resolve probe-nine\n"
        "30 Failed looking up name zelza-redad00008\n"
        "30 Failed looking up name probe-nine\n");
}

TEST(BroadcastTest, ProbeOnTwoInterfacesIsFoundOnce) {
    const VrellSerialNum probe("ZA-zez 42");
    RunInNamespace(
        [&] {
            SetUpLinks();
            FakeProbeProcess fake({"--mac", MacText(probe), "--copies", "2"}, true);
            AttachProbe(fake, "xqp0", "10.1.0.2/24");
            AttachProbe(fake, "xqp1", "10.2.0.2/24");
            zel::sockets::udp::allocator pool;
            const auto found =
                Nail::DiscoverAllProbes(pool, zel::sockets::local_interfaces(), 1000 * 1000, 2);
            std::ostringstream out;
            out << found.size() << " found";
            for (const auto& f : found) {
                out << ": " << f.identifier;
            }
            // Both links carried the question: the probe saw it on each. A slow answer may have
            // had the question sent again on one link first, so lines are read until both
            // links have shown up (or the retries are used up).
            std::set<std::string> seen;
            for (int i = 0; i < 6 && seen.size() < 2; ++i) {
                const std::string line = fake.ReadLine();
                seen.insert(line.substr(0, line.find(':')));
            }
            for (const std::string& line : seen) {
                out << "\n" << line;
            }
            out << "\n";
            return out.str();
        },
        "1 found: ZA-zez 00042\nanswered 10.1.0.1\nanswered 10.2.0.1\n");
}

TEST(LookupNameTest, NameThatDoesNotResolveIsAWarning) {
    RunInNamespace(
        [] {
            SetUpLinks();
            zel::sockets::udp::allocator pool;
            RecordingLogger logger;
            RecordingLogger quiet(zel::log_level::error);
            Nail::RealProbeFinder finder({}, nullptr, &logger, &pool);
            Nail::RealProbeFinder quiet_finder({}, nullptr, &quiet, &pool);
            Nail::RealProbeFinder silent_finder({}, nullptr, nullptr, &pool);
            std::ostringstream out;
            out << zel::to_string(finder.LookupName("probe-two").value_or(ip_address::any()))
                << "\n"
                << finder.LookupName("probe-nine").has_value() << "\n"
                << finder.LookupName("bad\nname").has_value() << "\n"
                << quiet_finder.LookupName("probe-nine").has_value() << "\n"
                << silent_finder.LookupName("probe-nine").has_value() << "\n"
                << LogText(logger) << "quiet: " << quiet.lines.size() << "\n";
            return out.str();
        },
        "10.2.0.2\n0\n0\n0\n0\n"
        "30 Failed looking up name probe-nine\n"
        "30 Failed looking up name bad\\nname\n"
        "quiet: 0\n");
}

} // namespace
