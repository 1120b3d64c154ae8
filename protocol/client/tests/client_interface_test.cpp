#include "protocol/client/client_interface.h"

#include <gtest/gtest.h>

#include "foundation/ipc/service_discovery.h"
#include "foundation/os/pipe.h"
#include "foundation/os/process.h"
#include "foundation/tests/support/isolated_child.h"
#include "foundation/tests/support/scoped_environment.h"
#include "foundation/tests/support/scratch_directory.h"
#include "protocol/client/external_transport.h"
#include "protocol/client/tamsel_device.h"
#include "protocol/client/transaction_log.h"
#include "protocol/client/udp_transport.h"
#include "protocol/client/xq_device.h"
#include "protocol/errors/error.h"
#include "protocol/messages/xq_device_support.h"
#include "targets/abi.h"

#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Nail::TargetSelector;

void ExpectSelector(const TargetSelector& s, std::uint32_t soc, std::uint32_t core,
                    std::uint16_t thread, std::int16_t tc) {
    EXPECT_EQ(s.soc, soc);
    EXPECT_EQ(s.core, core);
    EXPECT_EQ(s.thread, thread);
    EXPECT_EQ(s.tc, tc);
}

TEST(ParseThreadId, ReadsEveryForm) {
    ExpectSelector(Nail::ParseThreadId("s1c2t3"), 1, 2, 3, -1);
    ExpectSelector(Nail::ParseThreadId("s1c2v3tc4"), 1, 2, 3, 4);
    ExpectSelector(Nail::ParseThreadId("s0c0v1tc3"), 0, 0, 1, 3);
    ExpectSelector(Nail::ParseThreadId("s65535c7t0"), 65535, 7, 0, -1);
}

TEST(ParseThreadId, RefusesMalformedText) {
    for (const std::string text :
         {"s1c2", "s1c2t3x", "", "xs1c2t3", "s1c2t", "S1c2t3", "s1c2t3tc", "s-1c2t3", "s1 c2t3"}) {
        try {
            Nail::ParseThreadId(text);
            ADD_FAILURE() << text;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Badly formatted thread id: " + text);
        }
    }
}

TEST(ParseThreadId, NumbersBeyondSixteenBitsFail) {
    EXPECT_THROW(Nail::ParseThreadId("s1c2t70000"), std::out_of_range);
    EXPECT_THROW(Nail::ParseThreadId("s99999999999999999999c0t0"), std::out_of_range);
}

TEST(ParseThreadIdList, ParsesEachPieceInOrder) {
    const auto list = Nail::ParseThreadIdList("s0c1t2,s3c4v5tc6");
    ASSERT_EQ(list.size(), 2u);
    ExpectSelector(list[0], 0, 1, 2, -1);
    ExpectSelector(list[1], 3, 4, 5, 6);
    EXPECT_THROW(Nail::ParseThreadIdList("s0c1t2,"), std::runtime_error);
}

TEST(SelectorsForThreadMask, OneSelectorPerSetBitAscending) {
    const auto selectors = Nail::SelectorsForThreadMask(0, 1, 0x05);
    ASSERT_EQ(selectors.size(), 2u);
    ExpectSelector(selectors[0], 0, 1, 0, -1);
    ExpectSelector(selectors[1], 0, 1, 2, -1);
    EXPECT_TRUE(Nail::SelectorsForThreadMask(0, 1, 0).empty());
    EXPECT_EQ(Nail::SelectorsForThreadMask(2, 3, 0xFF).size(), 8u);
}

TEST(GroupThreadsByCore, MasksPerCoreIgnoringContexts) {
    const auto groups = Nail::GroupThreadsByCore(
        {TargetSelector(0, 1, 2), TargetSelector(0, 1, 5, 3), TargetSelector(0, 2, 0)});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups.at(TargetSelector(0, 1, 0, -1)), 0x24);
    EXPECT_EQ(groups.at(TargetSelector(0, 2, 0, -1)), 0x01);
    // A thread no mask can name is refused rather than dropped.
    EXPECT_THROW(Nail::GroupThreadsByCore({TargetSelector(0, 2, 9)}), Nail::Error::any);
}

// --- The interface ---------------------------------------------------------------------------

template <class Call>
std::pair<uint32_t, std::string> Raised(Call call) {
    try {
        call();
    } catch (const Nail::Error::any& error) {
        return {error.Number(), error.what()};
    }
    return {0, std::string()};
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class RecordingLogger : public zel::logger {
public:
    int level() const override { return zel::log_level::debug; }
    bool Has(const std::string& text) const {
        for (const std::string& line : lines) {
            if (line == text) {
                return true;
            }
        }
        return false;
    }
    std::vector<std::string> lines;

protected:
    void do_log(int, const std::string&, const std::string& text) override {
        lines.push_back(text);
    }
};

// Every interface of these tests reads its settings from a scratch configuration.
class InterfaceTest : public ::testing::Test {
protected:
    test_support::scratch_directory scratch;
    test_support::scoped_environment config{"ZELKIN_USER_CONFIG", scratch.path().c_str()};
    std::shared_ptr<Nail::NailImplementation> nail{
        static_cast<Nail::NailImplementation*>(Nail::CreateInterface())};
};

TEST_F(InterfaceTest, KindPicksTheFirstTransportThatServesIt) {
    struct Case {
        VrellSerialNum::VrellType kind;
        char transport;
    };
    const std::vector<Case> cases = {
        {VrellSerialNum::Vrell, 'u'},      {VrellSerialNum::ZaZez, 'u'},
        {VrellSerialNum::ZaRedad, 'u'},    {VrellSerialNum::Quillbox, 't'},
        {VrellSerialNum::XqExt, 'e'},      {VrellSerialNum::Simulator, 'e'},
        {VrellSerialNum::BusBlaster, 'e'}, {VrellSerialNum::DarododOro, 'e'},
    };
    for (const Case& c : cases) {
        Nail::Transport& transport = nail->FindTransport(c.kind, "x");
        const char got = dynamic_cast<Nail::UDPTransport*>(&transport)            ? 'u'
                         : dynamic_cast<Nail::TCPTransport*>(&transport)          ? 't'
                         : dynamic_cast<External::ExternalTransport*>(&transport) ? 'e'
                                                                                  : '?';
        EXPECT_EQ(got, c.transport) << c.kind;
    }
    EXPECT_EQ(nail->GetDefaultOptions("Quillbox 00042"), Nail::GetOptionHelpTable(13));
}

TEST_F(InterfaceTest, KindWithoutTransportRaises70003) {
    const std::string text = "No transport was found which supports ";
    const VrellSerialNum identifier(VrellSerialNum::RaDod, "00042");
    for (const auto& [number, what] : {
             Raised([&] { nail->DiscoverProbes(VrellSerialNum::RaDod, {}); }),
             Raised([&] { nail->OpenDevice(identifier, {}); }),
             Raised([&] { nail->ConnectDevice(nullptr, identifier, {}); }),
         }) {
        EXPECT_EQ(number, 0x70003u);
        EXPECT_TRUE(Contains(what, text)) << what;
    }
    const auto [number, what] = Raised([&] { nail->DiscoverProbes(VrellSerialNum::RaDod, {}); });
    EXPECT_TRUE(Contains(what, text + VrellSerialNum::TypeName(VrellSerialNum::RaDod))) << what;
    const auto opened = Raised([&] { nail->OpenDevice(identifier, {}); });
    EXPECT_TRUE(Contains(opened.second, text + identifier.Print())) << opened.second;
    EXPECT_EQ(nail->GetConnectionInfo(identifier), "");
}

// A test peer program in its own process, which prints "ready <port>" once it serves; it ends
// when its standard input closes.
class PeerProcess {
public:
    explicit PeerProcess(const ipc::process::argument_list& command,
                         const ipc::environment& environment = ipc::environment())
        : process_(ipc::process::start(command, std::string(), environment, &input_, &output_,
                                       nullptr, false)) {
        input_.close_other();
        output_.close_other();
        output_.set_timeout(20000000);
        const std::string ready = ReadLine();
        if (std::sscanf(ready.c_str(), "ready %u", &port_) != 1) {
            throw std::runtime_error("peer did not start: '" + ready + "'");
        }
    }
    ~PeerProcess() {
        input_.close();
        process_.kill();
    }
    std::string ReadLine() {
        std::string line;
        char c = 0;
        while (output_.read_some(&c, 1) == 1 && c != '\n') {
            line += c;
        }
        return line;
    }
    unsigned port() const { return port_; }

private:
    ipc::write_pipe input_;
    ipc::read_pipe output_;
    ipc::process process_;
    unsigned port_ = 0;
};

// The fake Tamsel probe on a port of the system's choice.
class FakeTamselProbe : public PeerProcess {
public:
    FakeTamselProbe() : PeerProcess({XQ_FAKE_TAMSEL_PROBE}) {}
};

TEST_F(InterfaceTest, ConnectionsCarryAPreviousDevicesOptionsAndLogIntoAddedLoggers) {
    FakeTamselProbe probe;
    const Nail::OptionMap options{{"tcp-port", std::to_string(probe.port())},
                                  {"fake-ownership", "Tester@Lab.Example"},
                                  {"command-timeout", "5000"}};
    const VrellSerialNum identifier(VrellSerialNum::Quillbox, "127.0.0.1");
    RecordingLogger logger;
    nail->AddLogger(logger);
    std::shared_ptr<Nail::IDevice> first = nail->ConnectDevice(nullptr, identifier, options);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(logger.Has("Found probe at 127.0.0.1, connecting using TCP"));
    first->GetOptionsMutable()["verbose-transactions"] = "1";

    nail->RemoveLogger(logger);
    logger.lines.clear();
    // The probe serves one connection: the new one takes it over.
    Nail::OptionMap takeover = options;
    takeover["force-disconnect"] = "true";
    const std::unique_ptr<Nail::IDevice> second = nail->ConnectDevice(first, identifier, takeover);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetOptions().at("verbose-transactions"), "1");
    EXPECT_TRUE(logger.lines.empty());
}

// --- Registers, run control and memory through each transport ------------------------------

std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

// Drives a connected device through registers, run control and memory and tells what it saw,
// one line per step. Register values come back in the caller's order; registers never written
// read as zero.
std::string Exercise(Nail::IDevice& device, const TargetSelector& core, std::uint64_t address) {
    std::ostringstream out;
    const std::vector<std::uint32_t> ids = {7, 5, 6};
    device.WriteRegistersByIndex(
        core, ids, {std::uint32_t{0x70707070}, std::uint32_t{0x50}, std::uint32_t{0x6}},
        targets::abi::korva);
    out << "registers";
    for (const integer_variant& value :
         device.ReadRegistersByIndex(core, {5, 9, 7, 6}, targets::abi::korva)) {
        out << ' ' << Hex(value.to_uint64());
    }
    out << '\n';
    auto status = [&](const char* step) {
        const Nail::TamselStatus now = device.InquiryTarget(core, 0);
        out << step << " state=" << now.state << " pc=" << Hex(now.pc) << '\n';
    };
    status("start");
    device.Suspend({core});
    status("suspend");
    device.Resume({core}, 1);
    status("step");
    device.Resume({core}, 2);
    status("step2");
    device.RunTargets({core});
    status("run");

    const std::vector<std::uint8_t> written = {0xDE, 0xAD, 0xBE, 0xEF};
    std::uint32_t done = 0;
    device.WriteMemory(core, 0, TargetAddress(address, 0), 1, 4, written.data(), done, std::nullopt,
                       nullptr, std::nullopt);
    std::vector<std::uint8_t> read(6, 0x55);
    device.ReadMemory(core, 0, TargetAddress(address - 1, 0), 1, 6, read.data(), done, std::nullopt,
                      nullptr, std::nullopt);
    out << "memory";
    for (std::uint8_t byte : read) {
        out << ' ' << Hex(byte);
    }
    out << '\n';
    return out.str();
}

// The kind of the device ("xq", "tamsel"), then what Exercise saw.
std::string KindAndExercise(Nail::IDevice& device, std::uint64_t address) {
    const std::string kind = dynamic_cast<Nail::XQDevice*>(&device)       ? "xq\n"
                             : dynamic_cast<Nail::TamselDevice*>(&device) ? "tamsel\n"
                                                                          : "other\n";
    return kind + Exercise(device, TargetSelector(0, 0, 0, -1), address);
}

// What Exercise sees of the fake Tamsel probe (as such, and behind the stand-in probe server)
// at 0x80000010, where its memory starts as the low byte of each offset from 0x80000000.
const char* const fake_tamsel_transcript = "tamsel\n"
                                           "registers 50 0 70707070 6\n"
                                           "start state=1 pc=80001234\n"
                                           "suspend state=1 pc=80001234\n"
                                           "step state=3 pc=80001238\n"
                                           "step2 state=3 pc=80001240\n"
                                           "run state=0 pc=80001240\n"
                                           "memory f de ad be ef 14\n";

// Runs the body in a child with its own network and mount namespaces, with fresh /var/tmp and
// /dev/shm: the host-wide locks, tables and registry of the interface it makes are its own, and
// a probe can listen on its fixed port.
void ExpectIsolated(const std::function<std::string()>& body, const std::string& expected) {
    const auto result = xq_test::run_isolated(CLONE_NEWNET | CLONE_NEWNS, [&] {
        xq_test::run_shell("ip link set lo up\n"
                           "mount -t tmpfs tmpfs /var/tmp\n"
                           "mount -t tmpfs tmpfs /dev/shm\n");
        return body();
    });
    if (!result.permitted) {
        GTEST_SKIP() << "needs network and mount namespaces (" << result.reason << ")";
    }
    ASSERT_TRUE(result.completed) << result.output;
    EXPECT_EQ(result.output, expected);
}

TEST(InterfaceEndToEnd, UdpProbeThroughTheXqDevice) {
    test_support::scratch_directory scratch;
    test_support::scoped_environment config("ZELKIN_USER_CONFIG", scratch.path().c_str());
    ExpectIsolated(
        [] {
            const VrellSerialNum identifier("ZA-zez 42");
            const auto mac = identifier.MacAddress();
            char mac_text[18];
            std::snprintf(mac_text, sizeof mac_text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0],
                          mac[1], mac[2], mac[3], mac[4], mac[5]);
            // The probe's management port is the real one, 59, inside the namespace.
            PeerProcess probe({XQ_FAKE_UDP_PROBE, "--address", "127.0.0.1", "--port", "59", "--mac",
                               mac_text, "--session"});
            const std::unique_ptr<Nail::Interface> nail(Nail::CreateInterface());
            const Nail::OptionMap options{{"search-location", "127.0.0.1"},
                                          {"command-timeout", "20000"},
                                          {"udp-retry-time", "200"}};
            return KindAndExercise(*nail->ConnectDevice(nullptr, identifier, options), 0x100);
        },
        "xq\n"
        "registers 50 0 70707070 6\n"
        "start state=0 pc=0\n"
        "suspend state=1 pc=0\n"
        "step state=1 pc=4\n"
        "step2 state=1 pc=c\n"
        "run state=0 pc=c\n"
        "memory 0 de ad be ef 0\n");
}

TEST_F(InterfaceTest, QuillboxIdentifierConnectsATamselDeviceOverTcp) {
    FakeTamselProbe probe;
    const Nail::OptionMap options{{"tcp-port", std::to_string(probe.port())},
                                  {"fake-ownership", "Tester@Lab.Example"},
                                  {"command-timeout", "5000"}};
    std::unique_ptr<Nail::IDevice> device = nail->ConnectDevice(
        nullptr, VrellSerialNum(VrellSerialNum::Quillbox, "127.0.0.1"), options);
    ASSERT_NE(device, nullptr);
    // The caller's options are kept.
    EXPECT_EQ(device->GetOptions().at("tcp-port"), std::to_string(probe.port()));
    EXPECT_EQ(KindAndExercise(*device, 0x80000010), fake_tamsel_transcript);
}

TEST(InterfaceEndToEnd, ProbeServerPublishedInTheRegistryIsFoundAndDriven) {
    test_support::scratch_directory scratch;
    test_support::scoped_environment config("ZELKIN_USER_CONFIG", scratch.path().c_str());
    const std::string stop = scratch.path() + "serving";
    ExpectIsolated(
        [&] {
            std::ofstream(stop) << "serve\n";
            const std::string name = "BusBlaster ftdi 7";
            // The stand-in publishes itself in this host's registry, as a running probe
            // server does.
            ipc::process server = ipc::process::start(
                {XQ_FAKE_PROBE_SERVER, "-name=" + name}, std::string(),
                test_support::environment_from({"FAKE_SERVER_PREFIX=" + zel::ipc::name_prefix(),
                                                "FAKE_SERVER_LOCKS=/var/tmp/",
                                                "FAKE_SERVER_STOP=" + stop}),
                nullptr, nullptr, nullptr, false);
            struct Ender {
                ipc::process& server;
                std::string stop;
                ~Ender() {
                    ::unlink(stop.c_str());
                    server.kill();
                }
            } ender{server, stop};
            sd::local registry;
            bool published = false;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            while (!(published = registry.lookup(sd::probe_service_type, name, 0).has_value()) &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (!published) {
                return std::string("the server did not publish itself");
            }
            const std::unique_ptr<Nail::Interface> nail(Nail::CreateInterface());
            std::string text;
            for (const FoundProbe& found : nail->DiscoverProbes(VrellSerialNum::BusBlaster, {})) {
                text += "found " + found.identifier.ToString() + " " +
                        zel::to_string(found.address) + "\n";
            }
            return text + KindAndExercise(*nail->ConnectDevice(nullptr, VrellSerialNum(name),
                                                               {{"command-timeout", "5000"}}),
                                          0x80000010);
        },
        "found BusBlaster ftdi 7 127.0.0.1\n" + std::string(fake_tamsel_transcript));
}

TEST(InterfaceSettings, StoredUserOptionsFillOnlyMissingOptions) {
    test_support::scratch_directory scratch;
    test_support::scoped_environment config("ZELKIN_USER_CONFIG", scratch.path().c_str());
    {
        zel::persistence::iosection settings = Nail::OpenSettingsSection();
        zel::persistence::iosection user = settings / Nail::UserOptionsSectionName;
        user.set_uint32("MaxUDPPacketSize", 1234);
        user.set_uint32("VerboseTransactions", 1);
        Nail::SaveSettingsSection(settings);
    }
    const std::shared_ptr<Nail::NailImplementation> nail(
        static_cast<Nail::NailImplementation*>(Nail::CreateInterface()));
    const Nail::OptionMap merged = nail->MergedOptions({{"udp-max-packet-size", "99"}});
    EXPECT_EQ(merged.at("udp-max-packet-size"), "99");
    EXPECT_EQ(merged.at("verbose-transactions"), "1");
    EXPECT_EQ(nail->MergedOptions({}).at("udp-max-packet-size"), "1234");
}

// --- The diagnostic log ----------------------------------------------------------------------

TEST(DiagnosticLogText, DropsTheFirstLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"abc\ndef\n", "def\n"},
        {"no line feed", "no line feed"},
        {"", ""},
        {"\n", ""},
        {"cut\n", ""},
        {"a\nb\nc", "b\nc"},
    };
    for (const auto& [ring, log] : cases) {
        EXPECT_EQ(Nail::DiagnosticLogText(ring), log) << ring;
    }
}

TEST(ReadDiagnosticLog, ReadsWhatTheRingHolds) {
    test_support::scratch_directory scratch;
    test_support::scoped_environment config("ZELKIN_USER_CONFIG", scratch.path().c_str());
    const std::shared_ptr<Nail::SharedRingBuffer> ring =
        Nail::CreateDiagnosticsRing(Nail::TransactionRingLock(), Nail::TransactionsSize());
    ASSERT_NE(ring, nullptr);
    const std::string marker = "marker of process " + std::to_string(::getpid()) + "\n";
    ring->Append("first\n" + marker);
    // The ring is this user's, shared by every process on the host: other clients (tests
    // running beside this one) may append after the marker.
    const std::string log = Nail::ReadDiagnosticLog();
    EXPECT_TRUE(Contains(log, marker));
    EXPECT_TRUE(Contains(Nail::DiagnosticLogText(ring->ReadAll()), marker));
}

} // namespace
