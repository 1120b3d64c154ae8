#include "scripting/xqtiny/xqtiny.h"

#include "foundation/tests/support/peer_program.h"
#include "foundation/tests/support/thrown_message.h"
#include "scripting/values/script_error.h"
#include "scripting/xqtiny/tests/support/recording_logger.h"
#include "scripting/xqtiny/tests/support/register_model_device.h"
#include "scripting/xqtiny/xqtiny_impl.h"
#include "testing/fake_tamsel_probe/fake_tamsel_probe.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Scripting::Any;
using Scripting::XQtiny;
using Scripting::XQtinyImpl;

#ifdef XQ_FAKE_TAMSEL_PROBE
const char* const fake_probe_program = XQ_FAKE_TAMSEL_PROBE;
#else
const char* const fake_probe_program = nullptr;
#endif

const char* const scan_only_text =
    "The probe is in scanonly mode, call autodetect() or targetdata() with a suitable table";

using xqtiny_test::RecordingLogger;

// The fake Tamsel probe in its own process, steered by control lines on its standard input; what
// it tells of each request comes back on its standard output.
class SteeredProbe {
public:
    explicit SteeredProbe(const std::vector<std::string>& arguments = {})
        : program_(CommandOf(arguments)), port_(program_.wait_for("ready ")) {}

    // Sends a control line; returns the lines the probe told before accepting it.
    std::vector<std::string> Control(const std::string& line) {
        program_.send(line + "\n");
        std::vector<std::string> told;
        // Every line holds the empty marker: the waits take the output line by line.
        for (std::string l = program_.wait_for(""); l != "ok " + line; l = program_.wait_for("")) {
            if (l.empty() || l == "error " + line) {
                ADD_FAILURE() << "control line '" << line << "': '" << l << "'";
                break;
            }
            told.push_back(l);
        }
        return told;
    }

    // The command ids of the requests since the last control line.
    std::vector<int> Requests() {
        std::vector<int> ids;
        for (const std::string& line : Control("sync")) {
            int id = 0;
            if (std::sscanf(line.c_str(), "request %d", &id) == 1) {
                ids.push_back(id);
            }
        }
        return ids;
    }

    // The probe answers no UDP identify request: the client goes to its TCP port at once.
    Any Options() const {
        return Any(std::map<std::string, std::string>{{"tcp-port", port_},
                                                      {"fake-ownership", "Tester@Lab.Example"},
                                                      {"command-timeout", "5000"},
                                                      {"udp-identify-retries", "0"}});
    }

private:
    static ipc::process::argument_list CommandOf(const std::vector<std::string>& arguments) {
        ipc::process::argument_list command{fake_probe_program};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return command;
    }

    test_support::peer_program program_;
    std::string port_;
};

// The board the fake probe sits on (SoC 0 with two cores, SoC 1 with one) seen through XQtiny.
class FakeProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (fake_probe_program == nullptr) {
            GTEST_FAIL() << "the fake Tamsel probe is not built here";
        }
    }
};

TEST_F(FakeProbeTest, TheProbeIsAskedOnlyWhatEachCallNeeds) {
    SteeredProbe probe;
    XQtiny tiny("Quillbox 127.0.0.1", probe.Options());
    std::vector<int> requests = probe.Requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), xq_testing::fake_get_xq_mode), 0);

    EXPECT_EQ(tiny.GetXQMode(), "uncommitted");
    EXPECT_EQ(probe.Requests(), std::vector<int>{xq_testing::fake_get_xq_mode});

    // Mode 0 and the board table wanted: detection, the mode again, then the table.
    EXPECT_EQ(tiny.GetSoCCount(), 2);
    EXPECT_EQ(probe.Requests(),
              (std::vector<int>{xq_testing::fake_autodetect, xq_testing::fake_get_xq_mode,
                                xq_testing::fake_probe_tdd}));
    EXPECT_EQ(tiny.GetCoreCount(), 3);
    const std::vector<xq_testing::FakeTamselSoc> board = xq_testing::FakeTamselBoard();
    for (int soc = 0; soc < 2; ++soc) {
        tiny.SetSoC(soc);
        EXPECT_EQ(tiny.GetJTAGId(), board[static_cast<std::size_t>(soc)].jtag_id);
        EXPECT_EQ(tiny.GetCoreCount(), static_cast<int>(board[soc].cores.size()));
    }
    EXPECT_TRUE(probe.Requests().empty());
    EXPECT_EQ(tiny.GetXQMode(), "autodetected");
    EXPECT_EQ(probe.Requests(), std::vector<int>{xq_testing::fake_get_xq_mode});
}

// What each XQ mode gives: its name, and the board table when one is wanted.
TEST_F(FakeProbeTest, EachXQModeGivesItsNameAndItsTable) {
    // The board's table with every core left unidentified by detection.
    std::vector<xq_testing::FakeTamselSoc> unidentified = xq_testing::FakeTamselBoard();
    for (xq_testing::FakeTamselSoc& soc : unidentified) {
        for (xq_testing::FakeTamselCore& core : soc.cores) {
            core.kind = xq_testing::fake_core_ignore;
        }
    }
    std::string unidentifiedTable = "table";
    for (const std::uint32_t word : xq_testing::FakeTamselTable(unidentified)) {
        unidentifiedTable += " " + std::to_string(word);
    }
    struct Case {
        // The probe's mode from the start (its table is the board's in modes 1 and 2), then
        // control lines.
        const char* mode;
        std::vector<std::string> controls;
        const char* name;
        // The SoC count, or the failure of asking for it.
        const char* socs;
        // A line that the script logger is given.
        const char* logged;
    };
    const Case cases[] = {
        {"1", {}, "autodetected", "2", nullptr},
        {"2", {}, "table", "2", nullptr},
        {"3", {}, "scanonly", scan_only_text, nullptr},
        {"4", {}, "failsafe", "0", nullptr},
        {"5", {}, "<unknown value for mode : 0005>", "0", nullptr},
        {"1", {unidentifiedTable}, "failed-autodetection", "2", nullptr},
        // A table cut inside its first SoC record: logged, and no SoC.
        {"1",
         {"table-cut 5"},
         "failed-autodetection",
         "0",
         "Failed to parse target detection data table: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SteeredProbe probe({"--xq-mode", c.mode});
        for (const std::string& control : c.controls) {
            probe.Control(control);
        }
        XQtiny tiny("Quillbox 127.0.0.1", probe.Options());
        const auto logger = boost::make_shared<RecordingLogger>();
        tiny.GetImpl()->logger = logger;
        EXPECT_EQ(tiny.GetXQMode(), c.name);
        std::string socs;
        try {
            socs = std::to_string(tiny.GetSoCCount());
        } catch (const Scripting::Error& e) {
            socs = e.what();
        }
        EXPECT_EQ(socs, c.socs);
        // The scan-only probe still serves what needs no table.
        EXPECT_NO_THROW(tiny.GetChannelDataEndian());
        if (c.logged == nullptr) {
            EXPECT_TRUE(logger->lines.empty());
        } else {
            ASSERT_EQ(logger->lines.size(), 1u);
            EXPECT_EQ(logger->lines[0].first, 40);
            const std::string& line = logger->lines[0].second;
            EXPECT_EQ(line.rfind(c.logged, 0), 0u) << line;
            EXPECT_GT(line.size(), std::string(c.logged).size()) << "the reader's message";
        }
        tiny.GetImpl()->logger.reset();
    }
}

TEST_F(FakeProbeTest, AFailedUseTargetLeavesTheObjectUnconfigured) {
    SteeredProbe probe;
    XQtiny tiny("Quillbox 127.0.0.1", probe.Options());
    EXPECT_EQ(tiny.GetSoCCount(), 2);
    // The new connection's first request goes unanswered: the connection is closed on it.
    probe.Control("drop-next");
    EXPECT_ANY_THROW(tiny.UseTarget("Quillbox 127.0.0.1", probe.Options()));
    EXPECT_EQ(test_support::message_of<Scripting::Error>([&] { tiny.GetSoCCount(); }),
              "No XQ has been configured. Please use UseTarget");
    tiny.UseTarget("Quillbox 127.0.0.1", probe.Options());
    EXPECT_EQ(tiny.GetSoCCount(), 2);
}

TEST_F(FakeProbeTest, ATamselProbeTakesWhatItsHeaderCarries) {
    SteeredProbe probe;
    XQtiny tiny("Quillbox 127.0.0.1", probe.Options());
    const boost::shared_ptr<XQtinyImpl> impl = tiny.GetImpl();
    impl->GetDevice(true);
    EXPECT_EQ(impl->MakeTargetId(1, 0, 127), Nail::TargetSelector(1, 0, 127, -1));
    EXPECT_EQ(impl->MakeTargetId(0xFFFF, 0xFFFF), Nail::TargetSelector(0xFFFF, 0xFFFF, 0, -1));
    EXPECT_THROW(impl->MakeTargetId(0, 0, 128), Scripting::InvalidArgError);
    EXPECT_THROW(impl->MakeTargetId(0x10000, 0, 0), Scripting::InvalidArgError);
    EXPECT_THROW(impl->MakeTargetId(0, 0x10001, 0), Scripting::InvalidArgError);

    // The selection reaches the wire as SoC and core indices and the thread, as they are.
    probe.Control("sync");
    tiny.SetSoC(0);
    tiny.SetCore(1);
    tiny.SetThread(5);
    impl->ReadRegister(tiny.Selection(), 2);
    EXPECT_EQ(probe.Control("sync"), std::vector<std::string>{"request 42 s0c1t5"});
    tiny.SetThread(128);
    EXPECT_THROW(impl->ReadRegister(tiny.Selection(), 2), Scripting::InvalidArgError);
    EXPECT_TRUE(probe.Control("sync").empty());
}

// A probe model of a chosen kind that reports an XQ mode, configuration counts and a
// detection table, and counts what it is asked.
class DetectingDevice : public xqtiny_test::RegisterModelDevice {
public:
    explicit DetectingDevice(VrellSerialNum::VrellType kind) : RegisterModelDevice(kind) {}

    std::uint32_t GetXQMode() override { return mode; }
    void AutoDetect(const std::vector<std::uint8_t>&) override { mode = 1; }
    Nail::ProbeConfig ReadConfig(const Nail::TargetSelector&) override {
        ++configReads;
        return config;
    }
    std::vector<std::uint32_t> ProbeTDD() override {
        ++tableReads;
        return table;
    }
    void UpdateTimeoutScale(zel::progress&) override {}

    std::uint32_t mode = 1;
    Nail::ProbeConfig config;
    std::vector<std::uint32_t> table;
    int configReads = 0;
    int tableReads = 0;
};

// Connections to detecting devices of the identifier's kind, each set up by the test; the last
// device made stays reachable.
struct DetectingProbes {
    std::function<void(DetectingDevice&)> setup;
    DetectingDevice* last = nullptr;
    std::shared_ptr<xqtiny_test::ModelInterface> nail =
        std::make_shared<xqtiny_test::ModelInterface>(
            [this](const VrellSerialNum& identifier,
                   const Nail::OptionMap&) -> std::unique_ptr<Nail::IDevice> {
                auto device = std::make_unique<DetectingDevice>(
                    static_cast<VrellSerialNum::VrellType>(identifier.type));
                if (setup) {
                    setup(*device);
                }
                last = device.get();
                return device;
            });
};

// Two SoCs of two and three MIPS cores.
std::vector<std::uint32_t> TwoSocTable() {
    bsp::LegacyBoardTable table;
    for (const int cores : {2, 3}) {
        bsp::LegacySoC soc;
        soc.soc.num_of_cores = static_cast<std::uint32_t>(cores);
        for (int c = 0; c < cores; ++c) {
            auto core = boost::make_shared<xq::mips_core_table>();
            core->core_zel_id = 32;
            soc.cores.push_back(core);
        }
        table.socs.push_back(soc);
    }
    table.board.num_of_socs = 2;
    return bsp::WriteLegacyBoardTable(table);
}

// A hardware probe reads its board table only when its configuration reports targets that are
// worth it; the table's cores are then numbered flat on the wire.
TEST(HardwareProbeTest, TheTableIsReadOnlyForTargetsWorthIt) {
    struct Case {
        std::uint8_t targets;
        std::uint8_t threads;
        int tableReads;
        int socs;
    };
    const Case cases[] = {{0, 0, 0, 0}, {0, 4, 0, 0}, {1, 0, 0, 0}, {1, 1, 1, 2}, {2, 0, 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.targets) + " targets, " + std::to_string(c.threads) +
                     " threads");
        DetectingProbes probes;
        probes.setup = [&c](DetectingDevice& device) {
            device.config.num_targets = c.targets;
            device.config.num_threads = c.threads;
            device.table = TwoSocTable();
        };
        XQtinyImpl impl(probes.nail, "ZA-zez 00123", Nail::OptionMap(), Any());
        const auto logger = boost::make_shared<RecordingLogger>();
        impl.logger = logger;
        impl.GetDevice(true);
        for (const auto& line : logger->lines) {
            ADD_FAILURE() << line.second;
        }
        impl.logger.reset();
        EXPECT_EQ(probes.last->configReads, 1);
        EXPECT_EQ(probes.last->tableReads, c.tableReads);
        EXPECT_EQ(static_cast<int>(impl.boardTable.socs.size()), c.socs);
    }
}

TEST(HardwareProbeTest, CoresAreAddressedByTheirFlatNumbers) {
    struct Case {
        const char* identifier;
        std::int32_t soc, core, thread;
        Nail::TargetSelector selector;
        const char* refused; // the argument named, or null
    };
    const Case cases[] = {
        {"ZA-zez 00123", 1, 0, 0, {0, 2}, nullptr},
        {"ZA-zez 00123", 1, 2, 7, {0, 4, 7}, nullptr},
        {"ZA-zez 00123", 0, 1, 0, {0, 1}, nullptr},
        // A core the table does not have goes to flat core 0.
        {"ZA-zez 00123", 5, 0, 0, {0, 0}, nullptr},
        {"ZA-zez 00123", 1, 0, 8, {}, "Thread"},
        // Other kinds take SoC and core indices; this model speaks the older header, which has
        // no SoC field.
        {"XQ-ext model", 0, 2, 0, {0, 2}, nullptr},
        {"XQ-ext model", 1, 0, 0, {}, "SoC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.identifier) + " " + std::to_string(c.soc) + "/" +
                     std::to_string(c.core) + "/" + std::to_string(c.thread));
        DetectingProbes probes;
        probes.setup = [](DetectingDevice& device) {
            device.config.num_targets = 5;
            device.table = TwoSocTable();
        };
        XQtinyImpl impl(probes.nail, c.identifier, Nail::OptionMap(), Any());
        impl.GetDevice(true);
        if (c.refused == nullptr) {
            EXPECT_EQ(impl.MakeTargetId(c.soc, c.core, c.thread), c.selector);
            continue;
        }
        try {
            impl.MakeTargetId(c.soc, c.core, c.thread);
            ADD_FAILURE() << "carried";
        } catch (const Scripting::InvalidArgError& e) {
            EXPECT_EQ(e.argument_name(), c.refused);
        }
    }
}

TEST(XQtinyImplTest, HandlesAreNeverZeroOrAllOnes) {
    DetectingProbes probes;
    XQtinyImpl impl(probes.nail, "XQ-ext model", Nail::OptionMap(), Any());
    EXPECT_EQ(impl.NextHandle(), 1u);
    EXPECT_EQ(impl.NextHandle(), 2u);
    impl.nextHandle = std::numeric_limits<std::uint64_t>::max() - 1;
    EXPECT_EQ(impl.NextHandle(), std::numeric_limits<std::uint64_t>::max() - 1);
    EXPECT_EQ(impl.NextHandle(), 1u);
}

TEST(XQtinyImplTest, OptionsComeFromTextsMappingsAndPairs) {
    using Map = Nail::OptionMap;
    const std::vector<Any> pairs{Any(std::vector<std::string>{"a", "1"}),
                                 Any(std::vector<std::string>{"b", "2"}),
                                 Any(std::vector<std::string>{"a", "3"})};
    const std::pair<Any, Map> cases[] = {
        {Any(), {}},
        {Any(std::string("/opt/sims")), {{"search-location", "/opt/sims"}}},
        {Any(std::map<std::string, std::string>{{"x", "y"}}), {{"x", "y"}}},
        {Any(pairs), {{"a", "1"}, {"b", "2"}}},
    };
    for (const auto& [value, options] : cases) {
        EXPECT_EQ(Scripting::OptionsFromAny(value), options);
    }
    const std::vector<Any> triple{Any(std::vector<std::string>{"a", "b", "c"})};
    EXPECT_EQ(test_support::message_of<Scripting::InvalidConversion>(
                  [&] { Scripting::OptionsFromAny(Any(triple)); }),
              "Conversion to pair : Invalid length (expecting 2 got 3)");
}

TEST(XQtinyImplTest, IdentifiersThatNameNoProbeAreRefused) {
    DetectingProbes probes;
    try {
        XQtinyImpl impl(probes.nail, "Nonsense", Nail::OptionMap(), Any());
        ADD_FAILURE() << "accepted";
    } catch (const Scripting::InvalidArgError& e) {
        EXPECT_EQ(e.message(), "Invalid target identifier 'Nonsense'");
        EXPECT_EQ(e.argument_name(), "Identifier");
    }
    EXPECT_EQ(probes.last, nullptr);
}

TEST(XQtinyImplTest, PassingThroughRaisesTheErrorBeingHandledAtOnce) {
    Scripting::PassThroughExceptions policy;
    EXPECT_FALSE(policy.HasDeferredException());
    try {
        throw Scripting::InvalidArgError("bad", "Value");
    } catch (const Scripting::Error& e) {
        EXPECT_THROW(policy.DeferException(e), Scripting::InvalidArgError);
    }
    EXPECT_THROW(policy.DeferException(Scripting::TargetError("gone")), Scripting::TargetError);
    EXPECT_FALSE(policy.HasDeferredException());
}

} // namespace
