#include "protocol/client/client_interface.h"

#include <gtest/gtest.h>

#include "foundation/os/pipe.h"
#include "foundation/os/process.h"
#include "foundation/tests/support/scoped_environment.h"
#include "foundation/tests/support/scratch_directory.h"
#include "protocol/client/external_transport.h"
#include "protocol/client/tamsel_device.h"
#include "protocol/client/transaction_log.h"
#include "protocol/client/udp_transport.h"
#include "protocol/errors/error.h"
#include "protocol/messages/xq_device_support.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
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

// The fake Tamsel probe in its own process; it ends when its standard input closes.
class FakeTamselProbe {
public:
    FakeTamselProbe()
        : process_(ipc::process::start({XQ_FAKE_TAMSEL_PROBE}, std::string(), ipc::environment(),
                                       &input_, &output_, nullptr, false)) {
        input_.close_other();
        output_.close_other();
        output_.set_timeout(20000000);
        const std::string ready = ReadLine();
        if (std::sscanf(ready.c_str(), "ready %u", &port_) != 1) {
            throw std::runtime_error("probe did not start: '" + ready + "'");
        }
    }
    ~FakeTamselProbe() {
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

TEST_F(InterfaceTest, QuillboxIdentifierConnectsATamselDeviceOverTcp) {
    FakeTamselProbe probe;
    const Nail::OptionMap options{{"tcp-port", std::to_string(probe.port())},
                                  {"fake-ownership", "Tester@Lab.Example"},
                                  {"command-timeout", "5000"}};
    std::unique_ptr<Nail::IDevice> device = nail->ConnectDevice(
        nullptr, VrellSerialNum(VrellSerialNum::Quillbox, "127.0.0.1"), options);
    ASSERT_NE(device, nullptr);
    EXPECT_NE(dynamic_cast<Nail::TamselDevice*>(device.get()), nullptr);
    // The caller's options are kept.
    EXPECT_EQ(device->GetOptions().at("tcp-port"), std::to_string(probe.port()));
}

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
    const std::string log = Nail::ReadDiagnosticLog();
    ASSERT_GE(log.size(), marker.size());
    EXPECT_EQ(log.substr(log.size() - marker.size()), marker);
    EXPECT_TRUE(Contains(Nail::DiagnosticLogText(ring->ReadAll()), marker));
}

} // namespace
