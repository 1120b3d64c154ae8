#include "protocol/client/external_transport.h"

#include "foundation/ipc/service_registry.h"
#include "foundation/os/command_line.h"
#include "foundation/os/process.h"
#include "foundation/tests/support/registry_sandbox.h"
#include "foundation/tests/support/scoped_environment.h"
#include "foundation/tests/support/scratch_directory.h"
#include "protocol/errors/error.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

namespace {

using External::ExternalTransport;
using V = VrellSerialNum;

struct LogLine {
    int level;
    std::string tag;
    std::string text;
};

class RecordingLogger : public zel::logger {
public:
    int level() const override { return zel::log_level::debug; }
    std::vector<LogLine> lines;

    std::size_t Count(int level, const std::string& text) const {
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(),
                          [&](const LogLine& l) { return l.level == level && l.text == text; }));
    }
    bool Has(int level, const std::string& text) const { return Count(level, text) > 0; }

protected:
    void do_log(int level, const std::string& tag, const std::string& text) override {
        lines.push_back({level, tag, text});
    }
};

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
}

std::vector<std::string> FileLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The error number and message of a protocol error that the call raises.
template <class Call>
std::pair<std::uint32_t, std::string> RaisedError(Call call) {
    try {
        call();
    } catch (const Nail::Error::any& e) {
        return {e.Number(), e.detail};
    }
    return {0, "nothing raised"};
}

class ExternalTransportTest : public ::testing::Test {
protected:
    ExternalTransportTest() {
        ::mkdir((scratch.path() + "first").c_str(), 0700);
        ::mkdir((scratch.path() + "second").c_str(), 0700);
        setup.simulator_directories = {scratch.path() + "first", scratch.path() + "second"};
        setup.registry = sandbox.options();
        setup.connection.counter_name = "external_transport_test_" + test_support::unique_token();
        setup.connection.lock_directory = scratch.path();
        // Shorter than the real pause, yet long enough for a started (sanitized, loaded) server
        // to publish itself or end before the looks run out.
        setup.sleep = [](std::uint64_t) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        };
    }

    std::shared_ptr<ExternalTransport> Transport() {
        return External::CreateExternalTransport({}, &pool, setup);
    }

    test_support::scratch_directory scratch;
    test_support::registry_sandbox sandbox;
    External::ExternalSetup setup;
    zel::sockets::udp::allocator pool;
    RecordingLogger logger;
};

TEST_F(ExternalTransportTest, ServesTheServerDrivenKindsOnly) {
    const auto transport = Transport();
    for (std::int32_t kind = 0; kind <= 17; ++kind) {
        const bool expected = kind == 5 || kind == 6 || kind == 10 || kind == 11 || kind == 12 ||
                              kind == 14 || kind == 15;
        EXPECT_EQ(transport->SupportsKind(static_cast<V::VrellType>(kind)), expected) << kind;
    }
}

TEST_F(ExternalTransportTest, SimulatorTableReadsEveryDescriptionFileAndFirstSectionWins) {
    const std::string first = scratch.path() + "first/a.ini";
    const std::string second = scratch.path() + "second/b.ini";
    WriteFile(first, "; comment\n[Simulator 3]\nziz=one\ncore=a\n[not a probe]\nx=1\n");
    WriteFile(second, "# comment\n[Simulator 3]\nziz=two\n[Simulator 4]\nziz=four\n");
    WriteFile(scratch.path() + "first/c.txt", "[Simulator 5]\n");

    const auto table = Transport()->InstalledSimulators(false);
    ASSERT_EQ(table.size(), 2u);
    const Nail::OptionMap& three = table.at(V("Simulator 3"));
    EXPECT_EQ(three.at("ziz"), "one");
    EXPECT_EQ(three.at("core"), "a");
    EXPECT_EQ(three.at("ini-path"), first);
    EXPECT_EQ(three.at("ini-dir"), scratch.path() + "first");
    EXPECT_EQ(table.at(V("Simulator 4")).at("ini-path"), second);
}

TEST_F(ExternalTransportTest, DiscoverListsSimulatorsOnLoopbackAndRereadsTheFiles) {
    const auto transport = Transport();
    WriteFile(scratch.path() + "first/a.ini", "[Simulator 3]\nziz=x\n");
    EXPECT_EQ(transport->InstalledSimulators(false).size(), 1u);
    WriteFile(scratch.path() + "second/b.ini", "[Simulator 1]\nziz=y\n");

    const auto found = transport->Discover(V::Simulator, {}, logger);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].identifier, V("Simulator 1"));
    EXPECT_EQ(found[1].identifier, V("Simulator 3"));
    for (const FoundProbe& probe : found) {
        EXPECT_EQ(probe.address, zel::ip_address::loopback());
        EXPECT_EQ(probe.transport_kind, FoundProbe::TcpTransport);
    }
    EXPECT_TRUE(transport->Discover(V::ZaZez, {}, logger).empty());
}

TEST_F(ExternalTransportTest, SimulatorOptionsRefusesOtherTypesAndUnknownSimulators) {
    WriteFile(scratch.path() + "first/a.ini", "[Simulator 3]\nziz=file\n");
    const auto transport = Transport();
    EXPECT_EQ(
        RaisedError([&] { transport->SimulatorOptions(V("XQ-ext 7"), {}); }),
        std::make_pair(0x10003u, std::string("'XQ-ext 00007' is not an installed simulator")));
    EXPECT_EQ(RaisedError([&] { transport->SimulatorOptions(V("Simulator 9"), {}); }),
              std::make_pair(0x10003u, std::string("'Simulator 00009' is not installed")));

    const auto options =
        transport->SimulatorOptions(V("Simulator 3"), {{"ziz", "given"}, {"extra", "e"}});
    EXPECT_EQ(options.at("ziz"), "file");
    EXPECT_EQ(options.at("extra"), "e");
}

TEST_F(ExternalTransportTest, ServerArgumentsNameTheTargetAndPassUnknownOptions) {
    WriteFile(scratch.path() + "first/my sims.ini", "[Simulator 3]\nziz=x\n");
    const auto transport = Transport();
    const Nail::OptionMap options{{"keep-alive", "1"}, {"tcp-port", "5000"}, {"a-option", "v w"}};
    struct Case {
        V identifier;
        std::string second;
    };
    const Case cases[] = {
        {V(V::XqExt, "lab"), "-sim=lab"},
        {V(V::Galnor, "g1"), "-sim=galnor:g1"},
        {V(V::RemoteSimulator, "host:1"), "-sim=simulator:host:1"},
        {V(V::RemoteImperas, "r"), "-sim=mdi_remote_tulk:r"},
        {V(V::DarododOro, "d"), "-sim=sockettap:d"},
        {V(V::BusBlaster, "ftdi 0"), "-sim=busblaster:ftdi 0"},
        {V("Simulator 3"), "-ini=" + scratch.path() + "first/my sims.ini"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> expected{"-name=" + c.identifier.ToString(), c.second,
                                                "-a-option=v w", "-keep-alive=1",
                                                "-mdi-proxy=<none>"};
        EXPECT_EQ(transport->ServerArguments(c.identifier, options), expected)
            << c.identifier.ToString();
    }
}

TEST_F(ExternalTransportTest, ServerProgramMustBeGivenAndExist) {
    const auto transport = Transport();
    EXPECT_EQ(RaisedError([&] { transport->ServerProgram({}); }),
              std::make_pair(0x10003u, std::string("Could not find xq_sim, please specify "
                                                   "location using xq-sim-location")));
    const std::string missing = scratch.path() + "nothing";
    EXPECT_EQ(RaisedError([&] {
                  transport->ServerProgram({{"xq-sim-location", missing}});
              }),
              std::make_pair(0x10003u, "Could not find xq_sim, '" + missing + "' does not exist"));
}

TEST_F(ExternalTransportTest, ConnectionInfoExpandsZizFromTheDescriptionFilesPlace) {
    ::mkdir((scratch.path() + "first/deep").c_str(), 0700);
    WriteFile(scratch.path() + "first/deep/a.ini",
              "[Simulator 3]\nziz=$ZEL_ZIZ/bin/ziz ${INI_DIR}/core\n");
    setup.simulator_directories = {scratch.path() + "first/deep"};
    const auto transport = Transport();
    const std::string root = scratch.path().substr(0, scratch.path().size() - 1);
    EXPECT_EQ(transport->GetConnectionInfo(V("Simulator 3")),
              root + "/bin/ziz " + root + "/first/deep/core");
    EXPECT_EQ(transport->GetConnectionInfo(V(V::XqExt, "x")), "");
}

TEST_F(ExternalTransportTest, DefaultOptionsShowTheSimulatorsValueFirst) {
    WriteFile(scratch.path() + "first/a.ini", "[Simulator 3]\nkeep-alive=1\nunknown=2\n");
    const auto transport = Transport();
    const Nail::OptionMap plain = Nail::GetOptionHelpTable(V::Simulator);
    const Nail::OptionMap table = transport->DefaultOptions("Simulator 3");
    ASSERT_EQ(table.size(), plain.size());
    EXPECT_EQ(table.count("unknown"), 0u);
    for (const auto& [name, text] : plain) {
        if (name == "keep-alive") {
            const std::size_t line_break = text.find('\n');
            ASSERT_NE(line_break, std::string::npos);
            EXPECT_EQ(table.at(name), "1\n" + text.substr(line_break + 1));
        } else {
            EXPECT_EQ(table.at(name), text) << name;
        }
    }
}

TEST_F(ExternalTransportTest, AttachedProbesAreTheBusBlastersTheProgramPrints) {
    const std::string program = scratch.path() + "lister";
    WriteFile(program, "#!/bin/sh\n[ \"$1\" = -discover ] || exit 9\n"
                       "echo 'BusBlaster ftdi 1'\necho 'ZA-zez 00042'\necho 'BusBlaster ftdi 0'\n"
                       "echo 'careful' >&2\n");
    ::chmod(program.c_str(), 0700);
    const auto transport = Transport();
    const auto probes = transport->ListAttachedProbes({{"xq-sim-location", program}}, logger);
    EXPECT_EQ(probes, (std::vector<V>{V(V::BusBlaster, "ftdi 1"), V(V::BusBlaster, "ftdi 0")}));
    EXPECT_TRUE(logger.Has(30, "careful"));

    WriteFile(program, "#!/bin/sh\necho 'BusBlaster ftdi 1'\nexit 3\n");
    EXPECT_TRUE(transport->ListAttachedProbes({{"xq-sim-location", program}}, logger).empty());
    EXPECT_TRUE(logger.Has(40, "xq_sim -discover output:\nstdout=BusBlaster ftdi 1\n\nstderr="));
}

// Fixture for tests that run the stand-in probe server.
class ServerTest : public ExternalTransportTest {
protected:
    ServerTest()
        : prefix("FAKE_SERVER_PREFIX", sandbox.prefix().c_str()),
          locks("FAKE_SERVER_LOCKS", setup.registry.lock_directory.c_str()),
          stop("FAKE_SERVER_STOP", (scratch.path() + "running").c_str()),
          record("FAKE_SERVER_RECORD", (scratch.path() + "record").c_str()) {
        WriteFile(scratch.path() + "running", "");
        options = {{"xq-sim-location", XQ_FAKE_PROBE_SERVER},
                   {"command-timeout", "5000"},
                   {"fake-ownership", "Tester@Lab.Example"}};
    }
    ~ServerTest() override {
        // Every stand-in server ends once its stop file is gone.
        std::remove((scratch.path() + "running").c_str());
    }

    // The argument lists of every start of the stand-in, in order.
    std::vector<std::vector<std::string>> Starts() {
        std::vector<std::vector<std::string>> starts(1);
        for (const std::string& line : FileLines(scratch.path() + "record")) {
            if (line == "end") {
                starts.emplace_back();
            } else {
                starts.back().push_back(line);
            }
        }
        starts.pop_back();
        return starts;
    }

    test_support::scoped_environment prefix;
    test_support::scoped_environment locks;
    test_support::scoped_environment stop;
    test_support::scoped_environment record;
    Nail::OptionMap options;
};

TEST_F(ServerTest, StartsAServerKeepingTheCallersMaskAndConnectsToIt) {
    const mode_t old_mask = ::umask(027);
    const auto transport = Transport();
    const V identifier(V::XqExt, "lab one");
    options["keep-alive"] = "1";
    std::unique_ptr<Nail::IDevice> device;
    try {
        device = transport->ConnectDevice(identifier, logger, options);
    } catch (...) {
        ::umask(old_mask);
        throw;
    }
    ::umask(old_mask);
    ASSERT_NE(device, nullptr);

    const auto starts = Starts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0],
              (std::vector<std::string>{"-name=XQ-ext lab one", "-sim=lab one",
                                        "-fake-ownership=Tester@Lab.Example", "-keep-alive=1",
                                        "-mdi-proxy=<none>", "umask 027"}));
    EXPECT_TRUE(logger.Has(
        20, "Starting virtual probe with arguments: " +
                file_ops::join_arguments(std::vector<std::string>{
                    XQ_FAKE_PROBE_SERVER, "-name=XQ-ext lab one", "-sim=lab one",
                    "-fake-ownership=Tester@Lab.Example", "-keep-alive=1", "-mdi-proxy=<none>"})));

    // A later client finds the running server through the registry and starts none.
    device.reset();
    Nail::OptionMap no_program = options;
    no_program["xq-sim-location"] = scratch.path() + "absent";
    const auto second = transport->ConnectDevice(identifier, logger, no_program);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Starts().size(), 1u);
}

TEST_F(ServerTest, AServerThatKeepsEndingIsRestartedThreeTimes) {
    const test_support::scoped_environment exit_code("FAKE_SERVER_EXIT", "7");
    const auto transport = Transport();
    EXPECT_EQ(
        RaisedError([&] { transport->ConnectDevice(V(V::XqExt, "x"), logger, options); }),
        std::make_pair(0x10003u, std::string("Created virtual probe has closed without advertising "
                                             "it's service, all 3 restarts have failed")));
    EXPECT_EQ(Starts().size(), 4u);
    EXPECT_EQ(logger.Count(20, "Virtual probe has closed with return code: 7"), 4u);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        EXPECT_TRUE(logger.Has(30, "Virtual probe has closed without advertising it's service, "
                                   "retrying (attempt " +
                                       std::to_string(attempt) + " of 3)"));
    }
}

TEST_F(ServerTest, AnEntryWhosePublisherIsGoneIsNotUsed) {
    // An entry without a live claim, as a crashed server leaves it.
    {
        sd::container registry(sd::probe_service_type, setup.registry);
        const auto held = registry.lock();
        registry.append(sd::make_slot("host", sd::probe_service_type,
                                      sd::service_key::of("XQ-ext gone"), 1, ""));
    }
    Nail::OptionMap no_program = options;
    no_program["xq-sim-location"] = scratch.path() + "absent";
    const auto transport = Transport();
    EXPECT_EQ(
        RaisedError([&] { transport->ConnectDevice(V(V::XqExt, "gone"), logger, no_program); }),
        std::make_pair(0x10003u, "Could not find xq_sim, '" + scratch.path() + "absent" +
                                     "' does not exist"));
    EXPECT_FALSE(logger.Has(20, "Virtual probe found, attempting to connect to 127.0.0.1:1"));
}

TEST_F(ServerTest, BusBlasterDiscoveryJoinsPublishedAndAttachedProbes) {
    sd::local registry(setup.registry);
    const auto one =
        registry.publish(sd::exact_name("BusBlaster ftdi 1"), sd::probe_service_type, 4000, {});
    const auto other =
        registry.publish(sd::exact_name("ZA-zez 00042"), sd::probe_service_type, 4001, {});
    const std::string program = scratch.path() + "lister";
    WriteFile(program, "#!/bin/sh\necho 'BusBlaster ftdi 1'\necho 'BusBlaster ftdi 2'\n");
    ::chmod(program.c_str(), 0700);
    const auto found = Transport()->Discover(V::BusBlaster, {{"xq-sim-location", program}}, logger);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].identifier, V(V::BusBlaster, "ftdi 1"));
    EXPECT_EQ(found[1].identifier, V(V::BusBlaster, "ftdi 2"));
}

} // namespace
