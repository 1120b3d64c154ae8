#include "scripting/xqtiny/xqtiny_impl.h"

#include "foundation/tests/support/isolated_child.h"
#include "foundation/tests/support/peer_program.h"
#include "foundation/tests/support/scoped_environment.h"
#include "foundation/tests/support/scratch_directory.h"
#include "scripting/values/script_error.h"
#include "scripting/xqtiny/tests/support/recording_logger.h"
#include "testing/fake_tamsel_probe/fake_tamsel_probe.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Scripting::Any;
using Scripting::XQtiny;

#ifdef XQ_FAKE_UDP_PROBE
const char* const fake_probe_program = XQ_FAKE_UDP_PROBE;
#else
const char* const fake_probe_program = nullptr;
#endif

// A hardware probe of the older generation: found by its MAC address over UDP, it speaks the
// xq dialect, whose requests carry one core byte and a mask of eight threads.
const char* const probe_identifier = "ZA-zez 42";

// The xq command that reads the detection table.
constexpr int probe_tdd_code = 62;

using xqtiny_test::RecordingLogger;

// The fake UDP probe on the real management port of a namespace of its own, steered by control
// lines; what it records of each request comes back on its standard output.
class UdpProbe {
public:
    explicit UdpProbe(const std::vector<std::string>& arguments) : program_(CommandOf(arguments)) {
        program_.wait_for("ready ");
    }

    // Sends a control line; returns the lines the probe gave for it before its "ok".
    std::vector<std::string> Control(const std::string& line) {
        program_.send(line + "\n");
        std::vector<std::string> told;
        for (std::string l = program_.wait_for(""); l != "ok " + line; l = program_.wait_for("")) {
            if (l.empty() || l == "error " + line) {
                throw std::runtime_error("control line '" + line + "': '" + l + "'");
            }
            if (l.rfind("request ", 0) == 0) {
                told.push_back(l);
            }
        }
        return told;
    }

    // The session requests since the last call, one "<code> core <core> mask <mask>" each.
    std::vector<std::string> Requests() {
        std::vector<std::string> requests;
        for (const std::string& line : Control("requests")) {
            requests.push_back(line.substr(std::string("request ").size()));
        }
        return requests;
    }

    // The command codes alone.
    std::vector<int> Codes() {
        std::vector<int> codes;
        for (const std::string& request : Requests()) {
            codes.push_back(std::stoi(request));
        }
        return codes;
    }

private:
    static ipc::process::argument_list CommandOf(const std::vector<std::string>& arguments) {
        const auto mac = VrellSerialNum(probe_identifier).MacAddress();
        char mac_text[18];
        std::snprintf(mac_text, sizeof mac_text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1],
                      mac[2], mac[3], mac[4], mac[5]);
        ipc::process::argument_list command{fake_probe_program, "--address", "127.0.0.1",
                                            "--port",           "59",        "--mac",
                                            mac_text,           "--session"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return command;
    }

    test_support::peer_program program_;
};

// Retries only after a long wait, so that every request reaches the probe once.
Any ConnectionOptions() {
    return Any(std::map<std::string, std::string>{{"search-location", "127.0.0.1"},
                                                  {"command-timeout", "60000"},
                                                  {"udp-retry-time", "2000"}});
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

std::string CodesText(const std::vector<int>& codes) {
    std::string text;
    for (const int code : codes) {
        text += (text.empty() ? "" : " ") + std::to_string(code);
    }
    return text;
}

// What a call gives: its value, or the text of the script error it raises.
std::string Outcome(const std::function<std::string()>& call) {
    try {
        return call();
    } catch (const Scripting::InvalidArgError& e) {
        return std::string("invalid ") + e.argument_name() + ": " + e.what();
    } catch (const Scripting::Error& e) {
        return std::string("error: ") + e.what();
    }
}

// Runs the body in a child with its own network and mount namespaces (and fresh /var/tmp and
// /dev/shm, where the probe connection keeps its host-wide state), with the fake probe started
// with the arguments and an XQtiny connected to it; the body's text is compared.
class XQDialectProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (fake_probe_program == nullptr) {
            GTEST_FAIL() << "the fake UDP probe is not built here";
        }
    }

    void Expect(const std::vector<std::string>& arguments,
                const std::function<std::string(XQtiny&, UdpProbe&)>& body,
                const std::string& expected) {
        const auto result = xq_test::run_isolated(CLONE_NEWNET | CLONE_NEWNS, [&] {
            xq_test::run_shell("ip link set lo up\n"
                               "mount -t tmpfs tmpfs /var/tmp\n"
                               "mount -t tmpfs tmpfs /dev/shm\n");
            UdpProbe probe(arguments);
            XQtiny tiny(probe_identifier, ConnectionOptions());
            probe.Requests();
            try {
                return body(tiny, probe);
            } catch (const std::exception& e) {
                throw std::runtime_error(std::string(e.what()) +
                                         "\nrequests since the last look:\n" +
                                         Joined(probe.Requests()));
            }
        });
        if (!result.permitted) {
            GTEST_SKIP() << "needs network and mount namespaces (" << result.reason << ")";
        }
        ASSERT_TRUE(result.completed) << result.output;
        EXPECT_EQ(result.output, expected);
    }

private:
    test_support::scratch_directory scratch_;
    test_support::scoped_environment config_{"ZELKIN_USER_CONFIG", scratch_.path().c_str()};
};

// The configuration counts decide whether the detection table is worth reading: not for no
// target, nor for one target without threads.
TEST_F(XQDialectProbeTest, TheTableIsReadOnlyWhenTheConfigurationCountsAskForIt) {
    struct Case {
        std::vector<std::string> arguments;
        // The SoC and core counts, then the codes of the requests that gave them.
        const char* expected;
    };
    const Case cases[] = {
        // The board of two SoCs and three cores, counted from its configuration.
        {{"--xq-mode", "1"}, "2 3\n69 76 76 15 62\n"},
        {{"--xq-mode", "1", "--targets", "2"}, "2 3\n69 76 76 15 62\n"},
        {{"--xq-mode", "1", "--targets", "1", "--threads", "1"}, "2 3\n69 76 76 15 62\n"},
        {{"--xq-mode", "1", "--targets", "1"}, "0 0\n69 76 76 15\n"},
        {{"--xq-mode", "1", "--targets", "0", "--threads", "4"}, "0 0\n69 76 76 15\n"},
        // An uncommitted probe detects its board when the table is wanted: reading its
        // configuration makes it look, then the mode is read again.
        {{"--xq-mode", "0"}, "2 3\n69 15 69 76 76 15 62\n"},
        // A table loaded by the user is read as well.
        {{"--xq-mode", "2"}, "2 3\n69 76 76 15 62\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.arguments));
        Expect(
            c.arguments,
            [](XQtiny& tiny, UdpProbe& probe) {
                const int socs = tiny.GetSoCCount();
                const int cores = tiny.GetCoreCount();
                return std::to_string(socs) + " " + std::to_string(cores) + "\n" +
                       CodesText(probe.Codes()) + "\n";
            },
            c.expected);
    }
}

// A table loaded into the probe is the one it keeps and hands back: the probe is then in table
// mode, and its board is the loaded one.
TEST_F(XQDialectProbeTest, ALoadedTableIsTheOneReadBack) {
    Expect(
        {"--xq-mode", "0"},
        [](XQtiny& tiny, UdpProbe&) {
            std::vector<xq_testing::FakeTamselSoc> board = xq_testing::FakeTamselBoard();
            board.resize(1);
            board[0].jtag_id = 0x0BADC0DE;
            std::string text = tiny.GetXQMode() + "\n";
            tiny.GetImpl()->GetDevice(false)->LoadTDD(xq_testing::FakeTamselTable(board));
            text += tiny.GetXQMode() + "\n";
            text += std::to_string(tiny.GetSoCCount()) + " " + std::to_string(tiny.GetCoreCount()) +
                    "\n";
            char id[16];
            std::snprintf(id, sizeof id, "%08x\n", tiny.GetJTAGId());
            return text + id;
        },
        "uncommitted\n"
        "table\n"
        "1 2\n"
        "0badc0de\n");
}

// A damaged table is logged at level 40 and leaves the board empty; nothing is raised.
TEST_F(XQDialectProbeTest, ADamagedTableIsLoggedNotRaised) {
    Expect(
        {"--xq-mode", "1"},
        [](XQtiny& tiny, UdpProbe& probe) {
            probe.Control("table-cut 5");
            const auto logger = boost::make_shared<RecordingLogger>();
            tiny.GetImpl()->logger = logger;
            std::string text = Outcome([&] { return std::to_string(tiny.GetSoCCount()); }) + "\n";
            text += tiny.GetXQMode() + "\n";
            tiny.GetImpl()->logger.reset();
            for (const auto& [level, line] : logger->lines) {
                text += std::to_string(level) + " " + line.substr(0, line.find(':')) + "\n";
            }
            const std::vector<int> codes = probe.Codes();
            text += std::to_string(std::count(codes.begin(), codes.end(), probe_tdd_code)) +
                    " table read\n";
            return text;
        },
        // Each look at the probe while its board is unknown reads the table again.
        "0\n"
        "failed-autodetection\n"
        "40 Failed to parse target detection data table\n"
        "40 Failed to parse target detection data table\n"
        "2 table read\n");
}

// Selections reach the wire as flat core numbers (SoC by SoC, core by core) with the thread as
// a mask bit; the older header carries cores 0 to 255 and threads 0 to 7, and a selection
// beyond them is refused before anything is sent.
TEST_F(XQDialectProbeTest, CoresGoOnTheWireByTheirFlatNumbers) {
    struct Selection {
        int soc, core, thread;
    };
    // SoC 0 with two MIPS cores; SoC 1 with 253 cores of a kind nobody knows (flat 2 to 254)
    // and two MIPS cores (flat 255 and 256); SoC 2 with a little-endian MIPS core (flat 257).
    const std::vector<Selection> selections = {
        {0, 0, 0}, {0, 1, 3}, {1, 253, 7}, {1, 254, 0}, {2, 0, 0}, {0, 1, 8}, {1, 0, 0},
    };
    const std::string refused = " is outside what this probe's requests carry ";
    // The console configuration is read per core (thread 0), the registers per thread.
    const std::string expected = Joined({
        "3 SoCs",
        "0/0/0: read, 25 core 0 mask 1, 74 core 0 mask 1",
        "0/1/3: read, 25 core 1 mask 1, 74 core 1 mask 8",
        "1/253/7: read, 25 core 255 mask 1, 74 core 255 mask 128",
        "1/254/0: invalid Core: Core 256" + refused + "(0 to 255) in parameter 'Core'",
        "2/0/0: invalid Core: Core 257" + refused + "(0 to 255) in parameter 'Core'",
        "0/1/8: invalid Thread: Thread 8" + refused + "(0 to 7) in parameter 'Thread'",
        "1/0/0: error: Cannot get cpu info for target type ignore",
    });
    Expect(
        {"--xq-mode", "1", "--board", "0x100f:bb/0x2000:253i2b/0x3000:l"},
        [&selections](XQtiny& tiny, UdpProbe& probe) {
            const boost::shared_ptr<Scripting::XQtinyImpl> impl = tiny.GetImpl();
            std::string text = std::to_string(tiny.GetSoCCount()) + " SoCs\n";
            probe.Requests();
            for (const Selection& s : selections) {
                tiny.SetSoC(s.soc);
                tiny.SetCore(s.core);
                tiny.SetThread(s.thread);
                text += std::to_string(s.soc) + "/" + std::to_string(s.core) + "/" +
                        std::to_string(s.thread) + ": ";
                text += Outcome([&] {
                    impl->ReadRegister(tiny.Selection(), 2);
                    return std::string("read");
                });
                const std::vector<std::string> requests = probe.Requests();
                for (const std::string& request : requests) {
                    text += ", " + request;
                }
                text += "\n";
            }
            return text;
        },
        expected);
}

// Each core has registers of its own, reached by its flat number: a write to one leaves the
// others as they were.
TEST_F(XQDialectProbeTest, EachCoreKeepsItsOwnRegisters) {
    Expect(
        {"--xq-mode", "1"},
        [](XQtiny& tiny, UdpProbe&) {
            const boost::shared_ptr<Scripting::XQtinyImpl> impl = tiny.GetImpl();
            impl->GetDevice(true);
            Scripting::TargetSelection big;
            Scripting::TargetSelection little = big;
            little.core = 1;
            impl->WriteRegister(big, 2, integer_variant(std::uint32_t{0x11223344}));
            impl->WriteRegister(little, 2, integer_variant(std::uint32_t{0x55667788}));
            std::string text;
            for (const auto& [selection, id] :
                 std::vector<std::pair<Scripting::TargetSelection, std::uint32_t>>{
                     {big, 2}, {little, 2}, {little, 3}}) {
                char line[32];
                std::snprintf(
                    line, sizeof line, "%d/%d %u: %08llx\n", selection.soc, selection.core, id,
                    static_cast<unsigned long long>(impl->ReadRegister(selection, id).to_uint64()));
                text += line;
            }
            return text;
        },
        "0/0 2: 11223344\n"
        "0/1 2: 55667788\n"
        "0/1 3: 00000000\n");
}

// The trigger registers move only through firmware that handles them; older firmware is
// refused before anything is sent.
TEST_F(XQDialectProbeTest, TriggerRegistersNeedTheFirmwareFloor) {
    struct Case {
        const char* firmware;
        const char* expected;
    };
    const char* const read = "read, 25 core 1 mask 1, 74 core 1 mask 1\n";
    // The version as the probe reports it: numbers, then the name its build is read from.
    const Case cases[] = {
        {"5.6.0.0", "error: Please upgrade your ZA-zez to version 5.7.0.0 or above (current "
                    "version is 5.6.0.0 0) to use hardware breakpoints\n"},
        {"5.6.99.9", "error: Please upgrade your ZA-zez to version 5.7.0.0 or above (current "
                     "version is 5.6.99.9 99) to use hardware breakpoints\n"},
        {"5.7.0.0", read},
        {"6.0.0.0", read},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firmware);
        Expect(
            {"--xq-mode", "1", "--firmware", c.firmware},
            [](XQtiny& tiny, UdpProbe& probe) {
                const boost::shared_ptr<Scripting::XQtinyImpl> impl = tiny.GetImpl();
                impl->GetDevice(true);
                tiny.SetCore(1);
                probe.Requests();
                std::string text = Outcome([&] {
                    impl->ReadRegistersChecked(tiny.Selection(), {2});
                    return std::string("read");
                });
                for (const std::string& request : probe.Requests()) {
                    text += ", " + request;
                }
                return text + "\n";
            },
            c.expected);
    }
}

} // namespace
