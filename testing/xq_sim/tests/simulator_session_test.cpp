// A simulator session end to end: the real XQ-sim program started with "sim=tiny:<probe>" and a
// "search-path" to the folder of the XQtiny stand-in, which it loads with dlopen. The host is the
// protocol client, or a plain socket where a test needs the bytes of a frame; socat and strace
// are the peers of the robustness and library search checks.
//
// Behind the stand-in's probe the tests put, in the shape of its default, two cores of families
// without a processor and a family-255 device; the server serves the device alone, as a custom
// register block at s0c0 (64 words from 0x10000000).

#include "foundation/tests/support/peer_program.h"
#include "foundation/tests/support/python_script.h"
#include "foundation/tests/support/scoped_environment.h"
#include "foundation/tests/support/scratch_directory.h"
#include "probe_server/tests/support/loopback_host.h"
#include "protocol/client/client_interface.h"
#include "protocol/errors/error.h"
#include "testing/xq_sim/simulator_raw_host.h"
#include "testing/xq_sim/xq_sim_programs.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using loopback_test::bytes;
using loopback_test::put16;
using loopback_test::put32;
using test_support::peer_program;
using xq_sim_programs::xq_sim_file;

#ifdef XQ_FAKE_XQTINY
const char* const fake_xqtiny_file = XQ_FAKE_XQTINY;
#else
const char* const fake_xqtiny_file = nullptr;
#endif

const char* const server_user = "probe-tester";
using simulator_raw_host::host_identity;
const char* const probe_name = "probe1";
// Two cores without a processor (families 7 and 8) and the device, in the stand-in's default
// shape.
const char* const unserved_cores_and_device = "7:2,8:1;device";

// The host command numbers the tests send by hand.
namespace number {
constexpr std::uint16_t no_operation = 0;
constexpr std::uint16_t xq_reset = 2;
constexpr std::uint16_t probe_tdd = 4;
constexpr std::uint16_t read_probe_info = 6;
constexpr std::uint16_t get_xq_mode = 12;
constexpr std::uint16_t read_diagnostic_file_list = 14;
constexpr std::uint16_t read_diagnostic_file = 15;
constexpr std::uint16_t reset = 32;
constexpr std::uint16_t read_memory = 36;
} // namespace number

// The failure texts of a session, as the host reads them.
const char* const no_targets_text = "Could not communicate with target";
const char* const not_enough_data_text = "Not enough parameter data";

// The files of a session whose server log is the only log.
const char* const diagnostic_list =
    "Target Comms Statistics\nXQ Boot Log\nXQ Errors Log\nXQ Trace Log\nXQ Warnings Log";

std::string folder_of(const char* file) {
    return fs::path(file).parent_path().string();
}

using simulator_raw_host::raw_session;
using simulator_raw_host::read_memory_payload;
using simulator_raw_host::reply;
using simulator_raw_host::selector;
using simulator_raw_host::triple;

// An XQ-sim serving one simulator session over the stand-in.
class served_simulator {
public:
    // Starts the server; `search_path` empty: none given. `prefix` runs in front of the server
    // (strace); extra environment entries are NAME=VALUE.
    served_simulator(const std::string& configuration, const std::string& search_path,
                     const std::vector<std::string>& extra_environment = {},
                     const std::vector<std::string>& prefix = {})
        : name_(configuration) {
        ipc::process::argument_list arguments(prefix.begin(), prefix.end());
        arguments.push_back(xq_sim_file());
        arguments.push_back("-name=" + name_);
        arguments.push_back(std::string("-sim=tiny:") + probe_name);
        if (!search_path.empty()) {
            arguments.push_back("-search-path=" + search_path);
        }
        arguments.push_back("-disconnect-latency=infinite");
        // The given entries first: of two entries of one name the first counts.
        std::vector<std::string> given = extra_environment;
        const auto is_given = [&](const std::string& variable) {
            for (const std::string& entry : extra_environment) {
                if (entry.compare(0, variable.size() + 1, variable + "=") == 0) {
                    return true;
                }
            }
            return false;
        };
        for (const std::string variable : {"HOME", "ZELKIN_USER_CONFIG"}) {
            if (!is_given(variable)) {
                given.push_back(variable + "=" + home());
            }
        }
        given.push_back(std::string("USER=") + server_user);
        // Unless a test says otherwise, two cores of families no processor factory knows
        // stand where the stand-in's default puts its Korva and Quv cores, so that the device
        // is the one target served.
        if (!is_given("FAKE_XQTINY_SOCS")) {
            given.push_back(std::string("FAKE_XQTINY_SOCS=") + unserved_cores_and_device);
        }
        // The stand-in's settings are the test's alone.
        std::vector<std::string> dropped{"LOGNAME"};
        for (const std::string variable : {"FAKE_XQTINY_FAIL", "FAKE_XQTINY_PROBES"}) {
            if (!is_given(variable)) {
                dropped.push_back(variable);
            }
        }
        server_ = std::make_unique<peer_program>(
            arguments, scratch_.path(),
            test_support::environment_from(test_support::environment_with(given, dropped)));
        const std::string port = server_->wait_for("Listening on port ");
        port_ = zel::sockets::port_number(
            static_cast<std::uint16_t>(port.empty() ? 0 : std::stoul(port)));
    }

    std::string home() const { return scratch_.path(); }
    zel::sockets::port_number port() const { return port_; }
    const std::string& name() const { return name_; }

    std::unique_ptr<raw_session> raw() {
        auto session = std::make_unique<raw_session>(port_);
        EXPECT_TRUE(session->connected());
        return session;
    }

    // A device of the protocol client connected to the server.
    std::unique_ptr<Nail::IDevice> client() {
        nail_.reset(Nail::CreateInterface());
        const Nail::OptionMap options =
            xq_sim_programs::loopback_client_options(std::to_string(port_.get()), host_identity);
        return nail_->ConnectDevice(nullptr, VrellSerialNum(VrellSerialNum::Quillbox, "127.0.0.1"),
                                    options);
    }

    // The rest of the first line of the server's output from here on that holds the marker.
    std::string wait_for(const std::string& marker) { return server_->wait_for(marker); }

private:
    test_support::scratch_directory scratch_;
    std::string name_;
    std::unique_ptr<peer_program> server_;
    zel::sockets::port_number port_;
    std::unique_ptr<Nail::Interface> nail_;
};

class SimulatorSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (xq_sim_file() == nullptr || fake_xqtiny_file == nullptr) {
            GTEST_FAIL() << "XQ-sim or the XQtiny stand-in is not built here";
        }
    }

    // A server over the stand-in's default probe.
    std::unique_ptr<served_simulator> Serve(const std::vector<std::string>& environment = {}) {
        return std::make_unique<served_simulator>(name_, folder_of(fake_xqtiny_file), environment);
    }

    const std::string name_ = "simulator session " + std::to_string(::getpid());
};

TEST_F(SimulatorSessionTest, ProbeInfoNamesTheVirtualProbeAndItsConfiguration) {
    auto server = Serve();
    auto host = server->raw();
    const reply info = host->command(number::read_probe_info);
    ASSERT_EQ(info.status(), triple(0, 0, ""));
    ASSERT_EQ(info.data.size(), 201u);
    EXPECT_EQ(info.text(16, 16), "Virtual Probe");
    EXPECT_EQ(info.text(48, 96), server->name());
    EXPECT_EQ(info.u32(192), 33u);
    EXPECT_EQ(info.data[196], '^');

    // The client reads the same identity when it connects.
    const std::unique_ptr<Nail::IDevice> device = server->client();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->ReadProductId().product, "Virtual Probe");
}

TEST_F(SimulatorSessionTest, DiagnosticFilesListTheServerLogsAndTheCommsStatistics) {
    auto server = Serve();
    const std::unique_ptr<Nail::IDevice> device = server->client();
    ASSERT_NE(device, nullptr);
    const Nail::TargetSelector probe(0, 0);
    // The session's files, and those of the target at s0c0 (the stand-in's device).
    EXPECT_EQ(device->ReadDiagnosticFileList(probe),
              "Target Comms Statistics\nTarget Memory Configuration\nTarget Register "
              "Configuration\nXQ Boot Log\nXQ Errors Log\nXQ Trace Log\nXQ Warnings Log");
    // Every target the server refused left its reason in the boot and error logs.
    const std::string boot = device->ReadDiagnosticFile(probe, "XQ Boot Log");
    EXPECT_NE(boot.find("occurred building target"), std::string::npos) << boot;
    const std::string errors = device->ReadDiagnosticFile(probe, "XQ Errors Log");
    EXPECT_NE(errors.find("occurred building target"), std::string::npos) << errors;
    for (const char* file : {"XQ Trace Log", "XQ Warnings Log", "Target Comms Statistics",
                             "Target Memory Configuration", "Target Register Configuration"}) {
        EXPECT_NO_THROW(device->ReadDiagnosticFile(probe, file)) << file;
    }
    EXPECT_EQ(device->ReadDiagnosticFile(probe, "No Such File"), "");
}

TEST_F(SimulatorSessionTest, CommandNumbersOutsideTheTableAreRefusedAndServingGoesOn) {
    auto server = Serve();
    auto host = server->raw();
    for (const std::uint16_t unknown : {7, 17, 62, 72, 83, 65535}) {
        EXPECT_EQ(host->command(unknown).status(),
                  triple(2, 9, "Unknown Command : " + std::to_string(unknown)))
            << unknown;
    }
    EXPECT_EQ(host->command(number::read_probe_info).status(), triple(0, 0, ""));
}

TEST_F(SimulatorSessionTest, XqResetRebuildsTheSession) {
    auto server = Serve();
    auto host = server->raw();
    // Each build of the session's handler tries the targets behind the stand-in's probe: the
    // two cores without a processor are refused, the device is placed.
    const auto handler_built = [&] {
        for (int refused = 0; refused < 2; ++refused) {
            EXPECT_FALSE(server->wait_for("occurred building target").empty()) << refused;
        }
        EXPECT_EQ(server->wait_for("Assigning core #0 to position "), "s0c0");
    };
    handler_built();
    EXPECT_EQ(host->command(number::xq_reset).status(), triple(0, 0, ""));
    handler_built();
    // The host's connection stayed, and the rebuilt session serves the device.
    EXPECT_EQ(host->command(number::read_probe_info).status(), triple(0, 0, ""));
    EXPECT_EQ(host->command(number::read_memory, read_memory_payload(0x10000000, 4, 1)).status(),
              triple(0, 0, ""));
}

TEST_F(SimulatorSessionTest, SessionsWithoutTargetsStillAnswerAsTheVirtualProbe) {
    test_support::scratch_directory empty;
    // The stand-in's connect never returns once this file exists.
    const std::string hang_file = empty.path() + "hang";
    std::ofstream(hang_file) << "hang\n";
    const struct {
        const char* what;
        std::string search_path;
        std::vector<std::string> environment;
        // What XQ-sim's output shows of the failure, when the case looks at it.
        const char* logged;
        // A link that was never made has no statistics of its own.
        std::string files;
    } cases[] = {
        {"library missing", empty.path(), {}, nullptr, diagnostic_list},
        {"probe refused",
         folder_of(fake_xqtiny_file),
         {"FAKE_XQTINY_FAIL=XQtiny_ConnectProbe"},
         nullptr,
         diagnostic_list},
        {"probe not known",
         folder_of(fake_xqtiny_file),
         {"FAKE_XQTINY_PROBES=another"},
         nullptr,
         diagnostic_list},
        {"probe never answers",
         folder_of(fake_xqtiny_file),
         {"FAKE_XQTINY_HANG_CONNECT_WHEN=" + hang_file, "ZEL_SIM_LIBRARY_TIMEOUT=2"},
         "Simulator did not reply after",
         std::string(diagnostic_list).substr(std::string("Target Comms Statistics\n").size())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        served_simulator server(name_, c.search_path, c.environment);
        auto host = server.raw();
        if (c.logged != nullptr) {
            EXPECT_FALSE(server.wait_for(c.logged).empty());
        }
        const reply info = host->command(number::read_probe_info);
        EXPECT_EQ(info.status(), triple(0, 0, ""));
        EXPECT_EQ(info.text(16, 16), "Virtual Probe");
        EXPECT_EQ(host->command(number::read_diagnostic_file_list).text(16), c.files);
        const reply mode = host->command(number::get_xq_mode);
        EXPECT_EQ(mode.status(), triple(0, 0, ""));
        EXPECT_EQ(mode.data.size(), 20u);
        EXPECT_EQ(mode.u32(16), 0u);
        EXPECT_EQ(host->command(number::probe_tdd).status(), triple(2, 9, no_targets_text));
        EXPECT_EQ(
            host->command(number::read_memory, read_memory_payload(0x10000000, 4, 1)).status(),
            triple(2, 9, no_targets_text));
        EXPECT_EQ(host->command(number::no_operation).status(), triple(2, 9, no_targets_text));
    }
}

// The error model's (category, code, text) on the wire: one row per kind of failure, each
// raised through the real server on the stand-in's device at s0c0 (64 words from 0x10000000).
TEST_F(SimulatorSessionTest, FailuresReachTheHostAsTheErrorModelsTriples) {
    const struct {
        const char* exception_class;
        std::string environment; // empty: none
        bytes frame;
        triple expected;
    } rows[] = {
        // A category error of code bad_parameter (2, 3), raised by the command handler.
        {"category error, bad parameter: short payload",
         "",
         raw_session::frame(number::read_memory, bytes(31, 0)),
         {2, 3, not_enough_data_text}},
        {"category error, bad parameter: no such core",
         "",
         raw_session::frame(number::read_memory, read_memory_payload(0x10000000, 4, 1),
                            selector{0, 5, 0}),
         {2, 3, "Invalid thread_id :s0c5t0"}},
        // ... raised by the XQtiny link: fewer words than asked for.
        {"category error, bad parameter: short read",
         "",
         raw_session::frame(number::read_memory, read_memory_payload(0x10000000, 4, 256)),
         {2, 3, "XQtiny read 256 bytes of the requested 1024 bytes from address 0x10000000"}},
        // A category error of code not_available (2, 9).
        {"category error, not available: no such command",
         "",
         raw_session::frame(7, {}),
         {2, 9, "Unknown Command : 7"}},
        {"category error, not available: thread beyond the count",
         "",
         raw_session::frame(number::read_memory, read_memory_payload(0x10000000, 4, 1),
                            selector{0, 0, 1}),
         {2, 9, "No target available"}},
        // simulator_error (category 255): the host reads category 2, code 1.
        {"simulator_error: failed library call",
         "FAKE_XQTINY_FAIL=XQtiny_ReadMemoryBlock",
         raw_session::frame(number::read_memory, read_memory_payload(0x10000000, 4, 4)),
         {2, 1, "XQtiny_ReadMemoryBlock failed (injected fault)"}},
        {"simulator_error: failed hard reset",
         "FAKE_XQTINY_FAIL=XQtiny_HardReset",
         raw_session::frame(number::reset, {0, 0, 0, 3}),
         {2, 1, "XQtiny_HardReset failed (injected fault)"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.exception_class);
        auto server = Serve(row.environment.empty() ? std::vector<std::string>{}
                                                    : std::vector<std::string>{row.environment});
        auto host = server->raw();
        EXPECT_EQ(host->exchange(row.frame).status(), row.expected);
        // The server serves on.
        EXPECT_EQ(host->command(number::read_probe_info).status(), triple(0, 0, ""));
    }
}

// Malformed frames from socat as the host: each is answered, and the server serves on.
TEST_F(SimulatorSessionTest, MalformedFramesFromSocatAreAnsweredAndServingGoesOn) {
    auto server = Serve();
    const std::string script = R"(
import struct, subprocess, sys
port = sys.argv[1]; identity = sys.argv[2].encode()
class host:
    def __init__(self):
        self.p = subprocess.Popen(['socat', '-', 'TCP:127.0.0.1:' + port],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.send(struct.pack('>HHI8x256sQ256sI', 540, 1, 1, identity, 1, b'socat', 0))
        print('connect', self.take(536)[10])
    def send(self, b): self.p.stdin.write(b); self.p.stdin.flush()
    def take(self, n):
        b = b''
        while len(b) < n:
            c = self.p.stdout.read(n - len(b))
            if not c: return None
            b += c
        return b
    def reply(self):
        h = self.take(2); total = struct.unpack('>H', h)[0]; r = h + self.take(total - 2)
        if r[10]:
            return '%d %d %d %s' % (r[10], r[11], total, r[16:16 + 512].split(b'\0')[0].decode())
        return '%d %d %d' % (r[10], r[11], total)
    # A read_diagnostic_file reply: status, length, file size, and the data as runs of one byte.
    def file_reply(self):
        h = self.take(2); total = struct.unpack('>H', h)[0]; r = h + self.take(total - 2)
        runs = []
        for b in r[20:]:
            if runs and runs[-1][0] == b: runs[-1][1] += 1
            else: runs.append([b, 1])
        return '%d %d %d %d %s' % (r[10], r[11], total, struct.unpack('>I', r[16:20])[0],
                                   ','.join('%02x*%d' % (b, n) for b, n in runs))
    def end(self):
        self.p.stdin.close(); self.p.wait()
tags = iter(range(1, 1000))
# Each frame has a tag of its own: a repeated request (same command and tag) gets the previous
# reply again.
def frame(command, payload=b'', total=None):
    return struct.pack('>HHIHHHH', 16 + len(payload) if total is None else total, command,
                       next(tags), 0, 0, 0, 0) + payload
# A length below the header loses the framing: the frame is answered and its connection closed.
h = host()
h.send(frame(6, total=15)); print('short', h.reply())
print('closed', h.take(1) is None)
h.end()
h = host()
h.send(frame(36, bytes(31))); print('payload31', h.reply())
name = lambda maximum: struct.pack('>II', 0, maximum) + b'\0'
h.send(frame(15, name(0))); print('empty0', h.file_reply())
h.send(frame(15, name(0xFFFFFFFF))); print('emptyall', h.file_reply())
h.send(frame(6)); print('after', h.reply())
h.end()
)";
    const std::string printed =
        test_support::run_python(script, {std::to_string(server->port().get()), host_identity});
    std::istringstream lines(printed);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) {
        got.push_back(line);
    }
    ASSERT_EQ(got.size(), 8u) << printed;
    EXPECT_EQ(got[0], "connect 0");
    EXPECT_EQ(got[1], "short 2 3 528 Tamsel header comms: received total length (15 bytes) "
                      "shorter than the header (16 bytes) command:6.");
    EXPECT_EQ(got[2], "closed True");
    EXPECT_EQ(got[3], "connect 0");
    EXPECT_EQ(got[4], std::string("payload31 2 3 528 ") + not_enough_data_text);
    // An empty name with a maximum of 0: an empty text, its NUL not sent.
    EXPECT_EQ(got[5], "empty0 0 0 20 1 ");
    // With the largest maximum: a text of dashes cut to what the reply and its 16-bit length
    // hold, with its NUL.
    const std::regex whole_reply("emptyall 0 0 ([0-9]+) ([0-9]+) 2d\\*([0-9]+),00\\*1");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(got[6], match, whole_reply)) << got[6];
    const unsigned long dashes = std::stoul(match[3]);
    EXPECT_LE(std::stoul(match[1]), 0xFFFFu);
    EXPECT_EQ(std::stoul(match[1]), 20 + dashes + 1);
    EXPECT_EQ(std::stoul(match[2]), dashes + 1);
    EXPECT_EQ(got[7], "after 0 0 201");
}

// The files named XQtinyscript.so that the server opens, in order, as strace records them, for
// a server started with the search path (empty: none) and the per-user tool configuration.
std::vector<std::string> library_files_opened(const std::string& configuration,
                                              const std::string& search_path,
                                              const std::string& tool_configuration,
                                              const std::string& home) {
    fs::create_directories(fs::path(home) / ".com.zelkin");
    std::ofstream(fs::path(home) / ".com.zelkin" / "xq-tools_config") << tool_configuration;
    fs::create_directories(fs::path(home) / ".local/bin/zelkin/XQ-tools/c");
    test_support::scratch_directory trace_folder;
    const std::string trace = trace_folder.path() + "trace";
    // The leak checker cannot run under strace.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string asan_options =
        (sanitizer != nullptr && *sanitizer != '\0' ? std::string(sanitizer) + ":"
                                                    : std::string()) +
        "detect_leaks=0";
    std::vector<std::string> files;
    {
        served_simulator server(
            configuration, search_path,
            {"HOME=" + home, "ZELKIN_USER_CONFIG=", "ASAN_OPTIONS=" + asan_options},
            {"/usr/bin/strace", "-f", "-e", "trace=openat", "-o", trace});
        // The library is loaded when a host session starts.
        auto host = server.raw();
        EXPECT_EQ(host->command(number::read_probe_info).category(), 0u);
        std::ifstream lines(trace);
        const std::regex opened("^([0-9]+) +openat\\([^\"]*\"([^\"]*/XQtinyscript\\.so)\"");
        pid_t server_pid = 0;
        for (std::string line; std::getline(lines, line);) {
            std::smatch match;
            if (std::regex_search(line, match, opened)) {
                server_pid = static_cast<pid_t>(std::stol(match[1]));
                files.push_back(match[2]);
            }
        }
        // strace ends once the server it started has ended.
        if (server_pid > 0) {
            ::kill(server_pid, SIGTERM);
        }
    }
    return files;
}

TEST_F(SimulatorSessionTest, TheServerSearchesTheLibraryInTheSearchPathOrElseTheDefaults) {
    if (::access("/usr/bin/strace", X_OK) != 0) {
        GTEST_FAIL() << "strace is not installed";
    }
    test_support::scratch_directory home_folder;
    const std::string home = home_folder.path().substr(0, home_folder.path().size() - 1);
    const std::string tools = home + "/tools";
    fs::create_directories(tools + "/c");
    const std::string configured = "[Current]\nlocation=" + tools + "\n";
    const std::string home_file = home + "/.local/bin/zelkin/XQ-tools/c/XQtinyscript.so";

    // The search path replaces the defaults, its folders tried in order.
    EXPECT_EQ(
        library_files_opened(name_, "/nowhere/a:" + tools + "/c", configured, home),
        (std::vector<std::string>{"/nowhere/a/XQtinyscript.so", tools + "/c/XQtinyscript.so"}));

    // Without it: the tool configuration's location, the installed tools, then the user's.
    std::vector<std::string> defaults{tools + "/c/XQtinyscript.so"};
    if (fs::is_directory("/opt/zelkin/XQ-tools/c")) {
        defaults.push_back("/opt/zelkin/XQ-tools/c/XQtinyscript.so");
    }
    defaults.push_back(home_file);
    EXPECT_EQ(library_files_opened(name_, "", configured, home), defaults);
}

// The description's words are little-endian: a header (its size, then the SoC count at word
// 2), then per SoC a record (its size, the core count at word 6) followed by its cores' records
// (each its size, then the family).
TEST_F(SimulatorSessionTest, ProbeTddCarriesTheLayoutsRecords) {
    auto server = Serve();
    auto host = server->raw();
    const reply tdd = host->command(number::probe_tdd);
    ASSERT_EQ(tdd.status(), triple(0, 0, ""));
    const auto word = [&](std::size_t index) -> std::uint32_t {
        const std::size_t at = 16 + 4 * index;
        if (at + 4 > tdd.data.size()) {
            ADD_FAILURE() << "word " << index << " lies beyond the reply";
            return 0;
        }
        return tdd.data[at] | (tdd.data[at + 1] << 8) | (tdd.data[at + 2] << 16) |
               (std::uint32_t{tdd.data[at + 3]} << 24);
    };
    ASSERT_GE(word(0), 12u);
    const std::uint32_t socs = word(2);
    std::size_t at = word(0) / 4;
    std::vector<std::uint32_t> families;
    for (std::uint32_t soc = 0; soc < socs; ++soc) {
        ASSERT_GE(word(at), 40u) << "SoC " << soc;
        const std::uint32_t cores = word(at + 6);
        at += word(at) / 4;
        for (std::uint32_t core = 0; core < cores; ++core) {
            ASSERT_GE(word(at), 8u) << "core " << core << " of SoC " << soc;
            families.push_back(word(at + 1));
            at += word(at) / 4;
        }
    }
    // The records fill the reply exactly.
    EXPECT_EQ(16 + 4 * at, tdd.data.size());
    // One SoC with the device (family 255): the two other cores have no processor.
    EXPECT_EQ(socs, 1u);
    EXPECT_EQ(families, std::vector<std::uint32_t>{255});
}

TEST_F(SimulatorSessionTest, MemoryOfTheStandInsDeviceIsReadAndWritten) {
    auto server = Serve();
    { auto host = server->raw(); }
    const std::unique_ptr<Nail::IDevice> device = server->client();
    ASSERT_NE(device, nullptr);
    const Nail::TargetSelector target(0, 0);
    const bytes pattern{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                        0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    std::uint32_t done = 0;
    device->WriteMemory(target, 0, TargetAddress(0x10000010, 0), 4, 4, pattern.data(), done,
                        std::nullopt, nullptr, std::nullopt);
    EXPECT_EQ(done, 4u);
    bytes back(16, 0x55);
    device->ReadMemory(target, 0, TargetAddress(0x10000010, 0), 4, 4, back.data(), done,
                       std::nullopt, nullptr, std::nullopt);
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(back, pattern);
    // Lengths that are not whole words: the tail moves through the word that holds it, the
    // word's other bytes kept.
    const bytes tail{0xA1, 0xA2, 0xA3};
    device->WriteMemory(target, 0, TargetAddress(0x10000010, 0), 1, 3, tail.data(), done,
                        std::nullopt, nullptr, std::nullopt);
    EXPECT_EQ(done, 3u);
    bytes merged(7, 0x55);
    device->ReadMemory(target, 0, TargetAddress(0x10000010, 0), 1, 7, merged.data(), done,
                       std::nullopt, nullptr, std::nullopt);
    EXPECT_EQ(done, 7u);
    EXPECT_EQ(merged, (bytes{0xA1, 0xA2, 0xA3, 0x76, 0x98, 0xBA, 0xDC}));
    // Outside the device's window nothing exists.
    EXPECT_THROW(device->ReadMemory(target, 0, TargetAddress(0x20000000, 0), 4, 1, back.data(),
                                    done, std::nullopt, nullptr, std::nullopt),
                 Nail::Error::any);
}

// With bit 0 of the flags clear, read_memory stops the thread it reads first; with bit 0 set
// it leaves the thread as it is. The device's thread never stops, and each attempt leaves its
// line in the error log.
TEST_F(SimulatorSessionTest, StopRuleFollowsFlagBitZero) {
    auto server = Serve();
    auto host = server->raw();
    const auto stop_attempts = [&] {
        bytes request(8, 0);
        put32(request, 4, 0xFFFF);
        const std::string name = "XQ Errors Log";
        request.insert(request.end(), name.begin(), name.end());
        request.push_back(0);
        const std::string log = host->command(number::read_diagnostic_file, request).text(20);
        std::size_t count = 0;
        for (std::size_t at = 0;
             (at = log.find("Thread 0 did not not stop on request", at)) != std::string::npos;
             ++at) {
            ++count;
        }
        return count;
    };
    const std::size_t before = stop_attempts();
    const bytes read = read_memory_payload(0x10000000, 4, 1);
    EXPECT_EQ(host->command(number::read_memory, read, selector{}, 1).status(), triple(0, 0, ""));
    EXPECT_EQ(stop_attempts(), before);
    EXPECT_EQ(host->command(number::read_memory, read, selector{}, 0).status(), triple(0, 0, ""));
    EXPECT_EQ(stop_attempts(), before + 1);
}

} // namespace
