#include "protocol/client/external_transport.h"

#include "foundation/ipc/service_registry.h"
#include "foundation/os/command_line.h"
#include "foundation/os/process.h"
#include "foundation/settings/section_impl.h"
#include "foundation/settings/user_config.h"
#include "foundation/tests/support/registry_sandbox.h"
#include "foundation/tests/support/scoped_environment.h"
#include "foundation/tests/support/scratch_directory.h"
#include "protocol/client/tests/support/recording_progress.h"
#include "protocol/client/tests/support/test_device.h"
#include "protocol/errors/error.h"
#include "protocol/messages/tsl_target_commands.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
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

// Looks of 200 ms each for a started server: two minutes.
constexpr unsigned generous_looks = 600;

class ExternalTransportTest : public ::testing::Test {
protected:
    ExternalTransportTest() {
        ::mkdir((scratch.path() + "first").c_str(), 0700);
        ::mkdir((scratch.path() + "second").c_str(), 0700);
        setup.simulator_directories = {scratch.path() + "first", scratch.path() + "second"};
        setup.registry = sandbox.options();
        setup.connection.counter_name = "external_transport_test_" + test_support::unique_token();
        setup.connection.lock_directory = scratch.path();
        // Shorter than the real pause; the looks are many, so that a started server on a loaded
        // machine has minutes to publish itself or end before they run out.
        setup.sleep = [](std::uint64_t) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        };
        setup.looks = generous_looks;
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
        const bool expected = kind == 4 || kind == 5 || kind == 6 || kind == 10 || kind == 11 ||
                              kind == 12 || kind == 14 || kind == 15;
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

// An installation in a scratch directory, named by the "ZIZ" settings of a scratch
// configuration.
class InstalledSimulatorsTest : public ::testing::Test {
protected:
    InstalledSimulatorsTest() { ::mkdir(config.c_str(), 0700); }

    // Saves the "ZIZ" settings: keys of the "Root" sub-section, then keys of "ZIZ" itself.
    void SaveZiz(const std::vector<std::pair<std::string, std::string>>& root,
                 const std::vector<std::pair<std::string, std::string>>& top) {
        zel::persistence::iosection ziz = zel::persistence::make_section_impl();
        for (const auto& [key, value] : root) {
            (ziz / "Root").set(key, value);
        }
        for (const auto& [key, value] : top) {
            ziz.set(key, value);
        }
        zel::persistence::save_user_config("ZIZ", ziz);
    }
    std::string Simulators(const std::string& installation) const {
        return scratch.path() + installation + "/Hardware Support/Simulators";
    }
    void WriteDescription(const std::string& directory, const std::string& name,
                          const std::string& text) {
        std::filesystem::create_directories(directory);
        WriteFile(directory + "/" + name, text);
    }

    test_support::scratch_directory scratch;
    const std::string config = scratch.path() + "config";
    test_support::scoped_environment environment{"ZELKIN_USER_CONFIG", config.c_str()};
};

TEST_F(InstalledSimulatorsTest, UserDirectoryComesFirstThenEachInstallationOnce) {
    const std::string user = config + "/simulators";
    const std::string one = scratch.path() + "one";
    const std::string two = scratch.path() + "two";
    std::string backslashed_two = two;
    std::replace(backslashed_two.begin(), backslashed_two.end(), '/', '\\');
    struct Case {
        std::vector<std::pair<std::string, std::string>> root;
        std::vector<std::pair<std::string, std::string>> top;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {{}, {}, {user}},
        {{{"Path", one + "/"}, {"Path_64", two}}, {}, {user, Simulators("one"), Simulators("two")}},
        // Without a "Root" sub-section the keys of "ZIZ" itself name the installations.
        // Backslashes separate directories as slashes do.
        {{}, {{"Path_64", backslashed_two}}, {user, Simulators("two")}},
        {{{"Path", one}, {"Path_64", one}}, {}, {user, Simulators("one")}},
    };
    for (const Case& c : cases) {
        SaveZiz(c.root, c.top);
        EXPECT_EQ(External::DefaultSimulatorDirectories(), c.expected) << c.expected.size();
    }
}

TEST_F(InstalledSimulatorsTest, DescriptionFilesOfTheInstallationsAreRead) {
    SaveZiz({{"Path", scratch.path() + "one"}, {"Path_64", scratch.path() + "two"}}, {});
    WriteDescription(config + "/simulators", "user.ini", "[Simulator 11]\nziz=user\n");
    WriteDescription(Simulators("one"), "a.ini",
                     "[Simulator 11]\nziz=one\n[Simulator 13]\nziz=one\n");
    WriteDescription(Simulators("two"), "b.ini",
                     "[Simulator 12]\nziz=two\n[Simulator 13]\nziz=two\n");

    zel::sockets::udp::allocator pool;
    const auto table = External::CreateExternalTransport({}, &pool)->InstalledSimulators(false);
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table.at(V("Simulator 11")).at("ziz"), "user");
    EXPECT_EQ(table.at(V("Simulator 12")).at("ziz"), "two");
    EXPECT_EQ(table.at(V("Simulator 13")).at("ziz"), "one");
    EXPECT_EQ(table.at(V("Simulator 13")).at("ini-path"), Simulators("one") + "/a.ini");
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
    // The published probe keeps its server's port; the one only attached has none.
    EXPECT_EQ(found[0].port, 4000u);
    EXPECT_EQ(found[1].port, 0u);
    for (const FoundProbe& probe : found) {
        EXPECT_EQ(probe.address, zel::ip_address::loopback());
        EXPECT_TRUE(probe.IsTcp());
    }
}

TEST_F(ServerTest, XqSimDiscoveryListsThePublishedServersWithTheirPorts) {
    sd::local registry(setup.registry);
    const auto first =
        registry.publish(sd::exact_name("XQ-sim bench one"), sd::probe_service_type, 4100, {});
    const auto other =
        registry.publish(sd::exact_name("XQ-ext bench"), sd::probe_service_type, 4101, {});
    const auto second =
        registry.publish(sd::exact_name("XQ-sim bench two"), sd::probe_service_type, 4102, {});
    const auto found = Transport()->Discover(V::XqSim, options, logger);
    const std::vector<FoundProbe> expected{
        {V(V::XqSim, "bench one"), zel::ip_address::loopback(), FoundProbe::TcpTransport, 4100},
        {V(V::XqSim, "bench two"), zel::ip_address::loopback(), FoundProbe::TcpTransport, 4102}};
    EXPECT_EQ(found, expected);
    // No server is asked what it has attached, and none is started.
    EXPECT_TRUE(Starts().empty());
}

TEST_F(ServerTest, AnEndedXqSimIsNeitherListedNorStartedAgain) {
    {
        sd::local registry(setup.registry);
        const auto ended =
            registry.publish(sd::exact_name("XQ-sim gone"), sd::probe_service_type, 4200, {});
    }
    const auto transport = Transport();
    EXPECT_TRUE(transport->Discover(V::XqSim, options, logger).empty());
    EXPECT_EQ(RaisedError([&] { transport->ConnectDevice(V(V::XqSim, "gone"), logger, options); }),
              std::make_pair(0x10003u, std::string("No running XQ-sim publishes 'XQ-sim gone'")));
    EXPECT_TRUE(Starts().empty());
}

// --- The real probe server ---------------------------------------------------------------------

// The Tamsel command that a probe server answers with an empty reply.
struct no_operation : tsl::tsl_tag<0, 0, 0, 0> {
    static constexpr const char* name = "no_operation";
};

class NoOperation final : public Nail::TslCommand<no_operation> {
public:
    NoOperation() = default;
};

std::string AccountName() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr ? entry->pw_name : std::string();
}

// XQ-sim as the release builds it, started by the transport itself. The server outlives the
// transport, so the test ends it by its process id.
class RealServerTest : public ::testing::Test {
protected:
    RealServerTest() {
        ::mkdir(config.c_str(), 0700);
        setup.connection.counter_name = "external_transport_test_" + test_support::unique_token();
        setup.connection.lock_directory = scratch.path();
        setup.sleep = [](std::uint64_t) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        };
        setup.looks = generous_looks;
        options["xq-sim-location"] = XQ_SIM_UNDER_TEST;
        options["command-timeout"] = "10000";
        // Handed on to the server: it stays for a minute after a client leaves (rather than
        // ending at once), and is gone by then even if the test could not end it.
        options["disconnect-latency"] = "60s";
    }
    ~RealServerTest() override {
        EndServers();
        ::shm_unlink(
            ("/" + zel::ipc::qualified_name(setup.connection.counter_name + "_sharedmem")).c_str());
    }

    // Kills the servers that serve this test's identifier: no other process carries it.
    void EndServers() {
        const std::string name_argument = "-name=" + identifier.ToString();
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string pid = entry.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            std::ifstream in(entry.path() / "cmdline", std::ios::binary);
            std::vector<std::string> arguments;
            for (std::string argument; std::getline(in, argument, '\0');) {
                arguments.push_back(argument);
            }
            if (!arguments.empty() && arguments.front() == XQ_SIM_UNDER_TEST &&
                std::find(arguments.begin(), arguments.end(), name_argument) != arguments.end()) {
                ::kill(std::stoi(pid), SIGKILL);
            }
        }
    }

    test_support::scratch_directory scratch;
    const std::string config = scratch.path() + "config";
    test_support::scoped_environment home{"HOME", scratch.path().c_str()};
    test_support::scoped_environment user_config{"ZELKIN_USER_CONFIG", config.c_str()};
    // The server admits its own user, whom it knows by USER; the client names the account.
    const std::string account = AccountName();
    test_support::scoped_environment user{"USER", account.c_str()};
    // A serial number of this process, so that concurrent runs never share a service name.
    const std::string text = "XQ-ext " + std::to_string(10000 + ::getpid() % 90000);
    const V identifier{text};
    // What the started server answers every command: the option handed on to it names a comms
    // kind that it does not serve, so its session has no handler.
    static std::string unserved_text() { return "Unable to create comms for : scan:none"; }
    External::ExternalSetup setup;
    // Unknown options reach the server's command line after the target's own "sim" value.
    Nail::OptionMap options{{"sim", "scan:none"}};
    zel::sockets::udp::allocator pool;
    RecordingLogger logger;
};

TEST_F(RealServerTest, ConnectingStartsTheServerAndEndsItWhenTheDeviceFails) {
    const auto transport = External::CreateExternalTransport({}, &pool, setup);
    // The server is started, found through the registry and accepts the connection; its session
    // names a comms kind that it does not serve, so the Tamsel device's first command, the
    // probe's description, is answered with the reason.
    const auto [number, detail] =
        RaisedError([&] { transport->ConnectDevice(identifier, logger, options); });
    EXPECT_EQ(number, 0x10002u);
    EXPECT_EQ(detail, unserved_text());
    const auto started =
        std::count_if(logger.lines.begin(), logger.lines.end(), [](const LogLine& l) {
            return l.text.rfind("Starting virtual probe with arguments: ", 0) == 0;
        });
    EXPECT_EQ(started, 1);
    EXPECT_EQ(std::count_if(logger.lines.begin(), logger.lines.end(),
                            [](const LogLine& l) {
                                return l.text.rfind("Virtual probe found, attempting to connect "
                                                    "to 127.0.0.1:",
                                                    0) == 0;
                            }),
              1);
    // The server that served no device was ended, and its service with it.
    sd::local registry;
    EXPECT_FALSE(registry.lookup(sd::probe_service_type, text, 0).has_value());
}

TEST_F(RealServerTest, StartedServerAnswersTheConnectExchangeAndANoOperation) {
    const auto transport = External::CreateExternalTransport({}, &pool, setup);
    transport->StartServer(transport->ServerArguments(identifier, options), logger, options);
    sd::local registry;
    std::optional<sd::service_description> service;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!(service = registry.lookup(sd::probe_service_type, text, 0)) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(service.has_value()) << "the server did not publish itself";
    EXPECT_EQ(
        RaisedError([&] { transport->ConnectToServer(identifier, *service, logger, options); }),
        std::make_pair(0x10002u, unserved_text()));

    const auto connection = Nail::CreateTCPDevice(
        identifier,
        zel::sockets::ip_address_with_port(zel::ip_address::loopback(),
                                           zel::sockets::port_number(service->port)),
        {}, logger, options, &pool, setup.connection);
    test_support::recording_progress device_log;
    const std::string device_counter = setup.connection.counter_name + "_device";
    test_support::test_device device(
        std::make_shared<test_support::scripted_transport>(device_log, Nail::OptionMap{},
                                                           device_counter, scratch.path()),
        device_log);
    connection->Open(device);
    zel::null_progress quiet;
    std::uint32_t retries = 0;
    NoOperation nop;
    EXPECT_NO_THROW(nop.AcceptReply(connection->Transact(device, nop, retries, logger, quiet)));
    Nail::Command<tsl::inquiry> inquiry(Nail::TargetSelector(0, 0, 0, -1));
    EXPECT_EQ(RaisedError([&] {
                  inquiry.AcceptReply(
                      connection->Transact(device, inquiry, retries, logger, quiet));
              }),
              std::make_pair(0x10002u, unserved_text()));
    ::shm_unlink(("/" + zel::ipc::qualified_name(device_counter + "_sharedmem")).c_str());
}

} // namespace
