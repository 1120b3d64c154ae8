// A host session end to end: this project's protocol client (CreateInterface, the Tamsel device
// over TCP) drives the real XQ-sim program, which serves a simulated JTAG chain: the
// jtag_chain_server program reached over the socket TAP, or the FTDI probe of the stand-in
// libusb. What the client reports is checked against the chain the peers were told to build,
// with the expected bytes worked out by Python.

#include "foundation/tests/support/peer_program.h"
#include "foundation/tests/support/python_script.h"
#include "foundation/tests/support/scoped_environment.h"
#include "foundation/tests/support/scratch_directory.h"
#include "protocol/client/client_interface.h"
#include "protocol/errors/error.h"
#include "testing/xq_sim/xq_sim_programs.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using xq_sim_programs::xq_sim_file;
#ifdef XQ_JTAG_CHAIN_SERVER
const char* const chain_server_file = XQ_JTAG_CHAIN_SERVER;
#else
const char* const chain_server_file = nullptr;
#endif
#ifdef XQ_FAKE_LIBUSB
const char* const fake_libusb_file = XQ_FAKE_LIBUSB;
#else
const char* const fake_libusb_file = nullptr;
#endif

using Nail::TargetSelector;
using bytes = std::vector<std::uint8_t>;
using words = std::vector<std::uint32_t>;

// The user the server admits (its own, from USER) and the identity the client gives.
const char* const server_user = "probe-tester";
const char* const host_identity = "probe-tester@localhost";

using test_support::peer_program;

// The error number ((code << 16) | category) and detail text that the call raises.
std::pair<std::uint32_t, std::string> raised(const std::function<void()>& call) {
    try {
        call();
    } catch (const Nail::Error::any& e) {
        return {e.Number(), e.detail};
    }
    return {0, "nothing raised"};
}

std::pair<std::uint32_t, std::string> server_error(std::uint32_t category, std::uint32_t code,
                                                   const std::string& text) {
    return {(code << 16) | category, text};
}

bytes from_hex(const std::string& text) {
    bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// The words of Python's little-endian 32-bit packing of the list `v` that the script builds.
words python_words(const std::string& script) {
    const bytes packed = from_hex(test_support::run_python(
        "import struct\n" + script + "\nprint(struct.pack('<%dI'%len(v),*v).hex())"));
    words out(packed.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::uint32_t>(packed[4 * i] | (packed[4 * i + 1] << 8) |
                                            (packed[4 * i + 2] << 16) |
                                            (static_cast<std::uint32_t>(packed[4 * i + 3]) << 24));
    }
    return out;
}

// Python's value of the expression as `count` bytes, most significant first: the order in
// which raw scans carry their bits.
bytes python_scan_bytes(const std::string& expression, std::size_t count) {
    return from_hex(test_support::run_python(
        "import sys\nprint(eval(sys.argv[1]).to_bytes(int(sys.argv[2]),'big').hex())",
        {expression, std::to_string(count)}));
}

// The simulated chain: a TAP with an IDCODE nearest TDO, one without (BYPASS after reset),
// and another with an IDCODE.
struct chain_tap {
    unsigned ir_length;
    std::uint32_t idcode; // 0: none
};
const std::vector<chain_tap> served_chain = {{4, 0x1000a001}, {3, 0}, {7, 0xb000c003}};

const TargetSelector probe_target(0, 0);

// A served probe and a client device connected to it.
class ClientSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (xq_sim_file() == nullptr || chain_server_file == nullptr) {
            GTEST_FAIL() << "XQ-sim or the chain server is not built here";
        }
        ipc::process::argument_list arguments = {chain_server_file, "--port", "0"};
        for (const chain_tap& t : served_chain) {
            arguments.push_back("--tap");
            char idcode[16];
            std::snprintf(idcode, sizeof idcode, "0x%08x", static_cast<unsigned>(t.idcode));
            arguments.push_back("irlen=" + std::to_string(t.ir_length) +
                                ",idcode=" + (t.idcode != 0 ? std::string(idcode) : "none"));
        }
        chain_ = std::make_unique<peer_program>(arguments, scratch_.path(), ipc::environment());
        const std::string port = chain_->wait_for("ready ");
        ASSERT_FALSE(port.empty());
        Serve("sockettap:127.0.0.1:" + port, {});
    }

    void TearDown() override {
        device_.reset();
        nail_.reset();
        server_.reset();
        chain_.reset();
    }

    // Starts XQ-sim on a scratch configuration whose "sim" is the given text, with these extra
    // environment entries, and connects a device to it through the client.
    void Serve(const std::string& sim, const std::vector<std::string>& extra_environment) {
        const std::string ini = scratch_.path() + "xq.ini";
        std::ofstream(ini) << "[" << name_ << "]\nsim=" << sim << "\n";
        std::vector<std::string> given = extra_environment;
        given.push_back(std::string("USER=") + server_user);
        given.push_back("HOME=" + scratch_.path());
        given.push_back("ZELKIN_USER_CONFIG=" + scratch_.path());
        // Without LOGNAME, so that the server's user can only come from USER.
        server_ = std::make_unique<peer_program>(
            ipc::process::argument_list{xq_sim_file(), "-ini=" + ini, "-name=" + name_},
            scratch_.path(),
            test_support::environment_from(test_support::environment_with(given, {"LOGNAME"})));
        const std::string port = server_->wait_for("Listening on port ");
        ASSERT_FALSE(port.empty());

        nail_.reset(Nail::CreateInterface());
        device_ =
            nail_->ConnectDevice(nullptr, VrellSerialNum(VrellSerialNum::Quillbox, "127.0.0.1"),
                                 xq_sim_programs::loopback_client_options(port, host_identity));
        ASSERT_NE(device_, nullptr);
    }

    Nail::IDevice& device() { return *device_; }

    // Stops the idle monitoring of the cores, which would otherwise look at the chain every
    // second and, finding a target it does not know, discover it again (forgetting the teams)
    // in the middle of a test.
    void StopMonitoring() {
        device().WriteSetting(probe_target, "polling", integer_variant(std::uint32_t{0}),
                              Nail::kSettingTypeUnsigned32, Nail::SettingScope::probe);
    }

    bool InfoLogHas(const std::string& line) {
        return device().ReadDiagnosticFile(probe_target, "XQ Info Log").find(line) !=
               std::string::npos;
    }

    // The description table the server reports, and its header and rows read from it.
    struct table_row {
        std::uint32_t ir_length;
        std::uint32_t jtag_id;
        std::uint32_t taps_per_soc;
    };
    std::vector<table_row> ReportedRows() {
        const words table = device().ProbeTDD();
        std::vector<table_row> rows;
        if (table.size() < 3) {
            ADD_FAILURE() << "table of " << table.size() << " words";
            return rows;
        }
        // Every record starts with its size in bytes; the header's is at least 12.
        std::size_t at = std::max<std::uint32_t>(table[0], 12) / 4;
        for (std::uint32_t r = 0; r < table[2]; ++r) {
            if (at + 10 > table.size() || table[at] < 40) {
                ADD_FAILURE() << "row " << r << " is cut short at word " << at;
                return rows;
            }
            rows.push_back({table[at + 2], table[at + 3], table[at + 9]});
            const std::uint32_t cores = table[at + 6];
            at += table[at] / 4;
            for (std::uint32_t c = 0; c < cores; ++c) {
                if (at >= table.size() || table[at] < 8) {
                    ADD_FAILURE() << "core " << c << " of row " << r << " is cut short";
                    return rows;
                }
                at += table[at] / 4;
            }
        }
        EXPECT_EQ(at, table.size());
        return rows;
    }

    test_support::scratch_directory scratch_;
    test_support::scoped_environment client_config_{"ZELKIN_USER_CONFIG", scratch_.path().c_str()};
    const std::string name_ = "client session " + std::to_string(::getpid());
    std::unique_ptr<peer_program> chain_;
    std::unique_ptr<peer_program> server_;
    std::unique_ptr<Nail::Interface> nail_;
    std::unique_ptr<Nail::IDevice> device_;
};

TEST_F(ClientSessionTest, ClientSeesTheProbesIdentitySettingsAndLogs) {
    // What the probe told the client when it connected.
    const Nail::ProductId id = device().ReadProductId();
    EXPECT_EQ(id.product, "Virtual Probe");
    EXPECT_EQ(id.model, "Virtual Probe");
    EXPECT_EQ(id.serial, name_);
    const Nail::CapabilityMap& capabilities = device().GetCapabilities();
    const std::vector<std::pair<std::string, std::string>> expected_capabilities = {
        {"has_iflowtrace_connector", "0"},
        {"has_pdtrace_connector", "0"},
        {"trace_locally", "0"},
        {"asid", "1"},
        {"flash", "0"},
        {"get_tc_status", "1"},
        {"tapology", "1"},
        {"tcbdataregs", "1"},
        {"teams", "1"}};
    EXPECT_EQ(capabilities.size(), expected_capabilities.size());
    for (const auto& [key, value] : expected_capabilities) {
        ASSERT_EQ(capabilities.count(key), 1u) << key;
        EXPECT_EQ(capabilities.at(key), value) << key;
    }
    // Commands big-endian, every kind of data little-endian (the probe's 0x5E).
    const Nail::AccessOptions orders = device().DefaultAccessOptions();
    EXPECT_EQ(orders.command_order, 1u);
    EXPECT_NE(orders.memory_data_order, 1u);
    EXPECT_NE(orders.register_data_order, 1u);
    EXPECT_NE(orders.variable_params_order, 1u);
    EXPECT_EQ(device().GetProbeTypeCode(), 0u);
    EXPECT_EQ(device().GetXQMode(), 0u);

    // Settings: read, write and read back; the list carries the written value.
    EXPECT_EQ(device().ReadSetting(probe_target, "reset duration").to_uint64(), 500u);
    device().WriteSetting(probe_target, "reset duration", integer_variant(std::uint32_t{750}),
                          Nail::kSettingTypeUnsigned32, Nail::SettingScope::probe);
    EXPECT_EQ(device().ReadSetting(probe_target, "reset duration").to_uint64(), 750u);
    const Nail::SettingMap list = device().GetSettingList();
    EXPECT_EQ(list.size(), 80u);
    ASSERT_EQ(list.count("reset duration"), 1u);
    EXPECT_EQ(list.at("reset duration").to_uint64(), 750u);
    ASSERT_EQ(list.count("lazy freeze"), 1u);
    EXPECT_EQ(list.at("lazy freeze").to_uint64(), 1u);

    // Refused settings keep their values.
    struct refused_setting {
        std::string name;
        std::uint32_t value;
        Nail::SettingScope scope;
        std::string text;
    };
    const std::vector<refused_setting> refusals = {
        {"no such setting", 1, Nail::SettingScope::probe, "Unknown setting 'no such setting'"},
        {"lazy freeze", 7, Nail::SettingScope::probe,
         "Bad value for setting Lazy Freeze, must be one of {0, 1, 2}"},
        {"tap protocol", 1, Nail::SettingScope::core,
         "Setting 'tap protocol' is a probe option and must not be used with core scope"},
    };
    for (const refused_setting& r : refusals) {
        EXPECT_EQ(raised([&] {
                      device().WriteSetting(probe_target, r.name, integer_variant(r.value),
                                            Nail::kSettingTypeUnsigned32, r.scope);
                  }),
                  server_error(2, 3, r.text))
            << r.name;
    }
    EXPECT_EQ(raised([&] { device().ReadSetting(probe_target, "no such setting"); }),
              server_error(2, 3, "Unknown setting 'no such setting'"));
    EXPECT_EQ(device().ReadSetting(probe_target, "lazy freeze").to_uint64(), 1u);

    // The server's logs, by name.
    EXPECT_EQ(device().ReadDiagnosticFileList(probe_target),
              "XQ Info Log\nXQ Error Log\nXQ Verbose Log\nXQ JTAG Log\nXQ Mem Log");
    const std::string info = device().ReadDiagnosticFile(probe_target, "XQ Info Log");
    EXPECT_NE(info.find("Configuration Name: " + name_), std::string::npos) << info;
    EXPECT_EQ(device().ReadDiagnosticFile(probe_target, "No Such Log"), "");
}

TEST_F(ClientSessionTest, RawScansReadTheChainAndSetTheProbesMode) {
    // After a TAP reset every TAP holds IDCODE, or BYPASS (a single 0 captured) without one.
    const unsigned ir_bits = 4 + 3 + 7;
    device().Reset(probe_target, Nail::ResetType::tap_both, false);
    const Nail::JtagScanResult ids = device().JtagScan(0, {}, 65, bytes(9, 0));
    EXPECT_TRUE(ids.ir.empty());
    EXPECT_EQ(ids.dr, python_scan_bytes("0x1000a001 | (0 << 32) | (0xb000c003 << 33)", 9));
    EXPECT_EQ(device().GetXQMode(), 3u);

    // All ones selects BYPASS everywhere: the IR scan captures ...0001 from each TAP, and the
    // DR scan sees three bypass bits in front of the pattern.
    const Nail::JtagScanResult bypass = device().JtagScan(
        ir_bits, python_scan_bytes("(1 << 14) - 1", 2), 11, python_scan_bytes("0x0a5", 2));
    EXPECT_EQ(bypass.ir, python_scan_bytes("1 | (1 << 4) | (1 << 7)", 2));
    EXPECT_EQ(bypass.dr, python_scan_bytes("(0x0a5 << 3) & 0x7ff", 2));

    // The TAP reset brings the IDCODEs back.
    device().Reset(probe_target, Nail::ResetType::tap_sync, false);
    EXPECT_EQ(device().JtagScan(0, {}, 65, bytes(9, 0)).dr, ids.dr);

    // Raw scans committed the probe: autodetection needs the probe reset first.
    EXPECT_EQ(raised([&] { device().AutoDetect({}); }),
              server_error(2, 9, "Reset the XQ before issuing autodetect"));
    EXPECT_EQ(raised([&] { device().ProbeTDD(); }),
              server_error(2, 9, "Cannot read target data in scan-only mode"));
    device().Reset(probe_target, Nail::ResetType::probe, false);
    EXPECT_EQ(device().GetXQMode(), 0u);
    device().AutoDetect({});
    EXPECT_EQ(device().GetXQMode(), 1u);
}

TEST_F(ClientSessionTest, AutodetectFindsTheChainsTapsAndTeamsFormOverItsCores) {
    StopMonitoring();
    EXPECT_EQ(raised([&] { device().ProbeTDD(); }),
              server_error(2, 9,
                           "Cannot read target data in uncommited mode, please autodetect() "
                           "first."));
    EXPECT_TRUE(device().ListTeams().empty());
    EXPECT_EQ(raised([&] { device().CreateTeam({TargetSelector(0, 0)}); }),
              server_error(2, 9, "Command not allowed yet"));

    // One SoC row per TAP found by scanning the chain.
    device().AutoDetect({});
    EXPECT_EQ(device().GetXQMode(), 1u);
    EXPECT_TRUE(InfoLogHas("JTAG Chain has 3 TAP(s)"));
    const words table = device().ProbeTDD();
    ASSERT_GE(table.size(), 3u);
    EXPECT_EQ(table[1], served_chain.size());
    const std::vector<table_row> rows = ReportedRows();
    ASSERT_EQ(rows.size(), served_chain.size());
    for (const table_row& row : rows) {
        EXPECT_EQ(row.taps_per_soc, 1u);
    }

    // A second autodetection is refused until the probe is reset; IR lengths given with it are
    // taken as told, without a scan.
    EXPECT_EQ(raised([&] { device().AutoDetect({}); }),
              server_error(2, 9, "Reset the XQ before issuing autodetect"));
    device().Reset(probe_target, Nail::ResetType::probe, false);
    EXPECT_EQ(device().GetXQMode(), 0u);
    device().AutoDetect({4, 3});
    EXPECT_EQ(ReportedRows().size(), 2u);
    device().Reset(probe_target, Nail::ResetType::probe, false);
    device().AutoDetect({4, 3, 7});
    EXPECT_EQ(ReportedRows().size(), 3u);

    // Teams: numbered from the lowest free number, listed with their members in order.
    const std::vector<TargetSelector> first = {TargetSelector(2, 0), TargetSelector(0, 0)};
    const std::vector<TargetSelector> second = {TargetSelector(1, 0, 0)};
    EXPECT_EQ(device().CreateTeam(first), 0u);
    EXPECT_EQ(device().CreateTeam(second), 1u);
    Nail::TeamMap teams = device().ListTeams();
    ASSERT_EQ(teams.size(), 2u);
    EXPECT_EQ(teams.at(0), first);
    EXPECT_EQ(teams.at(1), second);
    device().DeleteTeam(0);
    teams = device().ListTeams();
    ASSERT_EQ(teams.size(), 1u);
    EXPECT_EQ(teams.count(1), 1u);
    EXPECT_EQ(device().CreateTeam(second), 0u);
    // A number never given out changes nothing; all of them (-1) clears the list.
    device().DeleteTeam(5);
    EXPECT_EQ(device().ListTeams().size(), 2u);
    device().DeleteTeam(0xFFFFFFFFu);
    EXPECT_TRUE(device().ListTeams().empty());

    // A team naming a SoC the chain lacks is refused and leaves nothing behind: its number is
    // given to the next team.
    EXPECT_EQ(raised([&] {
                  device().CreateTeam({TargetSelector(0, 0), TargetSelector(7, 0)});
              }),
              server_error(2, 3, "Invalid SoC Number"));
    EXPECT_TRUE(device().ListTeams().empty());
    EXPECT_EQ(device().CreateTeam(second), 0u);

    // The probe reset forgets the chain and the teams.
    device().Reset(probe_target, Nail::ResetType::probe, false);
    EXPECT_TRUE(device().ListTeams().empty());
    EXPECT_EQ(device().GetXQMode(), 0u);
}

// Each SoC handler records in its row the identity it read at its TAP (0 where the TAP answers
// with BYPASS). The IR length is written into a row only by the plug-and-play discovery; the
// rows of the TAPs found otherwise keep the table's default of 4, whatever the chain declares.
TEST_F(ClientSessionTest, AutodetectedRowsCarryTheIdcodesOfTheChainAndTheDefaultIrLength) {
    StopMonitoring();
    device().AutoDetect({});
    const std::vector<table_row> rows = ReportedRows();
    ASSERT_EQ(rows.size(), served_chain.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].ir_length, 4u) << i;
        EXPECT_EQ(rows[i].jtag_id, served_chain[i].idcode) << i;
    }
}

// The description table of the served chain as Python packs it: a header, then per TAP a row
// and one core descriptor (MIPS form for the TAPs with an IDCODE, the Korva form of an ignored
// core for the other), every field given.
const char* const served_table =
    "h=[12,3,3]\n"
    "def row(ir,jid):\n"
    "  return [40,1,ir,jid,0,0,1,0,0,1]\n"
    "def mips(kind):\n"
    "  return [216,kind]+[0x100+i for i in range(26)]+[0]*26\n"
    "korva=[216,99,1]+[0]*17+[0x1000,0x2000]+[0]*6+[0x800]+[0]*7+[0,0,153,153]+[0]*14\n"
    "v=h+row(4,0x1000a001)+mips(32)+row(3,0)+korva+row(7,0xb000c003)+mips(37)";
// XQ-sim has no MIPS core models: a core it cannot make becomes a placeholder, and its
// descriptor is read back as that of an ignored core (kind 99), every other word unchanged.
const char* const served_table_read_back =
    "\nv=h+row(4,0x1000a001)+mips(99)+row(3,0)+korva+row(7,0xb000c003)+mips(99)";

TEST_F(ClientSessionTest, LoadedTableIsReadBackAndDrivesTheSession) {
    StopMonitoring();
    const words table = python_words(served_table);
    ASSERT_EQ(table.size(), 3u + 3 * (10 + 54));
    device().LoadTDD(table);
    EXPECT_EQ(device().GetXQMode(), 2u);
    EXPECT_EQ(device().ProbeTDD(),
              python_words(std::string(served_table) + served_table_read_back));

    // Loading again rebuilds the SoCs and forgets the teams; autodetection stays refused.
    EXPECT_EQ(device().CreateTeam({TargetSelector(0, 0), TargetSelector(2, 0)}), 0u);
    EXPECT_EQ(device().ListTeams().size(), 1u);
    device().LoadTDD(table);
    EXPECT_TRUE(device().ListTeams().empty());
    EXPECT_EQ(raised([&] { device().AutoDetect({}); }),
              server_error(2, 9, "Reset the XQ before issuing autodetect"));

    // After autodetection a table is refused and the discovered chain stays.
    device().Reset(probe_target, Nail::ResetType::probe, false);
    device().AutoDetect({});
    EXPECT_EQ(raised([&] { device().LoadTDD(table); }),
              server_error(2, 9, "Cannot load table in this mode"));
    EXPECT_EQ(device().GetXQMode(), 1u);
    EXPECT_EQ(ReportedRows().size(), 3u);
}

TEST_F(ClientSessionTest, CommandsForCoresThatDoNotExistGetTheServersErrors) {
    StopMonitoring();
    bytes buffer(16, 0x55);
    std::uint32_t done = 7;
    auto read_memory = [&](const TargetSelector& core) {
        return raised([&] {
            device().ReadMemory(core, 0, TargetAddress(0x80000000, 0), 4, 4, buffer.data(), done,
                                std::nullopt, nullptr, std::nullopt);
        });
    };
    auto write_memory = [&](const TargetSelector& core) {
        const bytes data(16, 0xAA);
        return raised([&] {
            device().WriteMemory(core, 0, TargetAddress(0x80000000, 0), 4, 4, data.data(), done,
                                 std::nullopt, nullptr, std::nullopt);
        });
    };
    using outcome = std::pair<std::uint32_t, std::string>;
    const outcome not_yet = server_error(2, 9, "Command not allowed yet");
    const outcome nothing = {0, "nothing raised"};
    struct missing_core {
        TargetSelector core;
        outcome read_after;
        outcome write_after;
    };
    // After autodetection SoC 0 has one core, a placeholder: it has no memory to read (nothing
    // comes back) and refuses writes.
    const std::vector<missing_core> cases = {
        {TargetSelector(0, 0), nothing, server_error(2, 1, "Write Memory Failed")},
        {TargetSelector(0, 4), server_error(2, 3, "Invalid Core Number"),
         server_error(2, 3, "Invalid Core Number")},
        {TargetSelector(3, 0), server_error(2, 3, "Invalid SoC Number"),
         server_error(2, 3, "Invalid SoC Number")},
    };
    for (const missing_core& c : cases) {
        EXPECT_EQ(read_memory(c.core), not_yet) << c.core.soc << "," << c.core.core;
        EXPECT_EQ(write_memory(c.core), not_yet) << c.core.soc << "," << c.core.core;
    }
    EXPECT_EQ(raised([&] { device().Inquiry(TargetSelector(0, 0), 0); }), not_yet);

    device().AutoDetect({});
    for (const missing_core& c : cases) {
        done = 7;
        EXPECT_EQ(read_memory(c.core), c.read_after) << c.core.soc << "," << c.core.core;
        EXPECT_EQ(done, 0u);
        EXPECT_EQ(buffer, bytes(16, 0x55));
        EXPECT_EQ(write_memory(c.core), c.write_after) << c.core.soc << "," << c.core.core;
        EXPECT_EQ(done, 0u);
    }
}

// One session over the FTDI probe of the stand-in libusb: XQ-sim finds the stand-in by its
// library name through LD_LIBRARY_PATH, and the stand-in's chain is described to it by
// environment.
class FtdiSessionTest : public ClientSessionTest {
protected:
    void SetUp() override {
        if (xq_sim_file() == nullptr || fake_libusb_file == nullptr) {
            GTEST_FAIL() << "XQ-sim or the stand-in libusb is not built here";
        }
        const std::string folder = std::filesystem::path(fake_libusb_file).parent_path().string();
        Serve("busblaster:Dual RS232-HS-FT000042",
              {"LD_LIBRARY_PATH=" + folder, "FAKE_LIBUSB_SERIAL=FT000042",
               "FAKE_LIBUSB_CHAIN=6:0x2000b00f,5:none,2:0x0300c001"});
    }
};

TEST_F(FtdiSessionTest, ClientReadsTheIdcodesAndAutodetectsTheChain) {
    StopMonitoring();
    device().Reset(probe_target, Nail::ResetType::tap_both, false);
    EXPECT_EQ(device().JtagScan(0, {}, 65, bytes(9, 0)).dr,
              python_scan_bytes("0x2000b00f | (0 << 32) | (0x0300c001 << 33)", 9));
    device().Reset(probe_target, Nail::ResetType::probe, false);

    device().AutoDetect({});
    EXPECT_EQ(device().GetXQMode(), 1u);
    EXPECT_TRUE(InfoLogHas("JTAG Chain has 3 TAP(s)"));
    EXPECT_EQ(ReportedRows().size(), 3u);
}

// A chain of a plain TAP, a MIPS Debug Hub and a Korva debug port. The hub's APB bus holds a
// memory-mapped register block, an unpowered block and a challenge interface; discovery gives
// the hub's first device the hub's SoC and each further device a SoC of its own, so the chain
// makes SoCs 0 (plain TAP), 1 to 3 (the hub's devices) and 4 (the Korva port).
constexpr std::uint32_t hub_idcode = 0x4d444801;
constexpr std::uint32_t korva_idcode = 0x0000b0c3;
const std::vector<std::string> hub_chain = {
    "irlen=4,idcode=0x1000a001",
    "mdh,idcode=0x4d444801,apb=mmio:0x10=0x55:0x14=0xa5a5a5a5,apb=mmio:off,apb=challenge",
    "korva,idcode=0x0000b0c3"};

class HubSessionTest : public ClientSessionTest {
protected:
    void SetUp() override {
        if (xq_sim_file() == nullptr || chain_server_file == nullptr) {
            GTEST_FAIL() << "XQ-sim or the chain server is not built here";
        }
        ipc::process::argument_list arguments = {chain_server_file, "--port", "0"};
        for (const std::string& tap : hub_chain) {
            arguments.push_back("--tap");
            arguments.push_back(tap);
        }
        chain_ = std::make_unique<peer_program>(arguments, scratch_.path(), ipc::environment());
        const std::string port = chain_->wait_for("ready ");
        ASSERT_FALSE(port.empty());
        Serve("sockettap:127.0.0.1:" + port, {});
    }

    // count words of memory type 0 from the core; the words and the number the server moved.
    std::pair<words, std::uint32_t> ReadWords(const TargetSelector& core, std::uint32_t address,
                                              std::uint32_t count) {
        words out(count, 0xEEEEEEEEu);
        std::uint32_t done = 0;
        device().ReadMemory(core, 0, TargetAddress(address, 0), 4, count, out.data(), done,
                            std::nullopt, nullptr, std::nullopt);
        return {out, done};
    }
};

TEST_F(HubSessionTest, AutodetectGivesEachHubDeviceASocAndTheChainsOthersTheirOwn) {
    StopMonitoring();
    device().AutoDetect({});
    EXPECT_TRUE(InfoLogHas("JTAG Chain has 3 TAP(s)"));
    const std::vector<table_row> rows = ReportedRows();
    ASSERT_EQ(rows.size(), 5u);
    // The hub's TAP is counted once, on the last of its SoCs.
    const std::vector<std::uint32_t> taps = {1, 0, 0, 1, 1};
    const std::vector<std::uint32_t> ids = {0x1000a001, hub_idcode, hub_idcode, hub_idcode,
                                            korva_idcode};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].taps_per_soc, taps[i]) << i;
        EXPECT_EQ(rows[i].jtag_id, ids[i]) << i;
    }

    // Register blocks answer "available" (0) on a powered target; placeholders stand where
    // nothing usable was found (11 on a powered target), the unpowered device among them.
    const std::vector<std::pair<std::uint32_t, std::uint64_t>> states = {
        {0, 11}, {1, 0}, {2, 11}, {3, 0}, {4, 11}};
    for (const auto& [soc, state] : states) {
        EXPECT_EQ(device().InquiryTarget(TargetSelector(soc, 0), 0).state & 0xFFFFFFFFu, state)
            << soc;
    }
    // Every SoC here has one core; numbers beyond are the server's errors.
    for (const std::uint32_t soc : {1u, 2u, 3u}) {
        EXPECT_EQ(raised([&] { device().InquiryTarget(TargetSelector(soc, 1), 0); }),
                  server_error(2, 3, "Invalid Core Number"))
            << soc;
    }
    EXPECT_EQ(raised([&] { device().InquiryTarget(TargetSelector(5, 0), 0); }),
              server_error(2, 3, "Invalid SoC Number"));
}

TEST_F(HubSessionTest, RegisterBlockOnTheHubIsReadAndWrittenThroughItsApbSlot) {
    StopMonitoring();
    device().AutoDetect({});
    const TargetSelector block(1, 0);
    const TargetSelector challenge(3, 0);

    // The words the chain server was told to hold.
    EXPECT_EQ(ReadWords(block, 0x10, 2), std::make_pair(words{0x55, 0xa5a5a5a5}, 2u));

    const words written = {0xcafef00d, 0x12345678, 0x0};
    std::uint32_t done = 0;
    device().WriteMemory(block, 0, TargetAddress(0x20, 0), 4, 3, written.data(), done, std::nullopt,
                         nullptr, std::nullopt);
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(ReadWords(block, 0x20, 3), std::make_pair(written, 3u));
    // The challenge interface is another slot: its window does not hold them.
    EXPECT_EQ(ReadWords(challenge, 0x20, 2), std::make_pair(words{0, 0}, 2u));
    device().WriteMemory(challenge, 0, TargetAddress(0x20, 0), 4, 1, written.data() + 1, done,
                         std::nullopt, nullptr, std::nullopt);
    EXPECT_EQ(ReadWords(block, 0x20, 1), std::make_pair(words{0xcafef00d}, 1u));
    EXPECT_EQ(ReadWords(challenge, 0x20, 1), std::make_pair(words{0x12345678}, 1u));

    // Only words of memory type 0: the block's refusal reaches the host as the server's error.
    std::uint16_t halves[2] = {};
    EXPECT_EQ(
        raised([&] {
            device().ReadMemory(block, 0, TargetAddress(0x10, 0), 2, 2, halves, done, std::nullopt,
                                nullptr, std::nullopt);
        }),
        server_error(2, 1, " Only 32 bit word accesses on memory type 0 (default) supported."));
    // The unpowered device's placeholder has no memory: nothing is read, writes are refused.
    EXPECT_EQ(ReadWords(TargetSelector(2, 0), 0x10, 1).second, 0u);
    EXPECT_EQ(raised([&] {
                  device().WriteMemory(TargetSelector(2, 0), 0, TargetAddress(0x10, 0), 4, 1,
                                       written.data(), done, std::nullopt, nullptr, std::nullopt);
              }),
              server_error(2, 1, "Write Memory Failed"));
    EXPECT_EQ(raised([&] { ReadWords(TargetSelector(1, 1), 0x10, 1); }),
              server_error(2, 3, "Invalid Core Number"));
}

} // namespace
