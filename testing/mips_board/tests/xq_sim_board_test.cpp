// XQ-sim recognising the simulated MIPS board: this project's protocol client drives the real
// XQ-sim program, which reaches the mips_board program (one MIPS32 core running the demo, its
// EJTAG TAP with the board's IDCODE; or a MIPS64 core beside it) over the socket TAP, or a board
// core on the FTDI probe of the stand-in libusb, and autodetects the chain.

#include "foundation/tests/support/peer_program.h"
#include "foundation/tests/support/scoped_environment.h"
#include "foundation/tests/support/scratch_directory.h"
#include "protocol/client/client_interface.h"
#include "protocol/errors/error.h"
#include "testing/xq_sim/xq_sim_programs.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using xq_sim_programs::board_file;
using xq_sim_programs::xq_sim_file;
#ifdef XQ_FAKE_LIBUSB
const char* const fake_libusb_file = XQ_FAKE_LIBUSB;
#else
const char* const fake_libusb_file = nullptr;
#endif

using Nail::TargetSelector;
using words = std::vector<std::uint32_t>;
using test_support::peer_program;

const char* const server_user = "board-tester";
const char* const host_identity = "board-tester@localhost";
const TargetSelector probe_target(0, 0);

// The board's EJTAG IDCODE: version 1, part 0x0001, MIPS Technologies' manufacturer code 0x127.
constexpr std::uint32_t board_idcode = 0x1000124F;

class XqSimBoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (xq_sim_file() == nullptr || board_file() == nullptr) {
            GTEST_FAIL() << "XQ-sim or the MIPS board is not built here";
        }
        ipc::process::argument_list arguments{board_file(), "--port", "0", "--bitbang-port", "0"};
        for (const std::string& tap : board_taps()) {
            arguments.push_back("--tap");
            arguments.push_back(tap);
        }
        board_ = std::make_unique<peer_program>(arguments, scratch_.path(), ipc::environment());
        const std::string port = board_->wait_for("ready ");
        ASSERT_FALSE(port.empty());
        Serve("sockettap:127.0.0.1:" + port, {});
    }

    // The board's chain, first nearest TDO (none: the board's one MIPS32 core).
    virtual std::vector<std::string> board_taps() const { return {}; }

    // Starts XQ-sim on a scratch configuration whose "sim" is the given text, with these extra
    // environment entries, and connects a device to it.
    void Serve(const std::string& sim, const std::vector<std::string>& extra_environment) {
        const std::string ini = scratch_.path() + "xq.ini";
        std::ofstream(ini) << "[" << name_ << "]\nsim=" << sim << "\n"
                           << xq_sim_programs::settled_chain;
        std::vector<std::string> given = extra_environment;
        given.push_back(std::string("USER=") + server_user);
        given.push_back("HOME=" + scratch_.path());
        given.push_back("ZELKIN_USER_CONFIG=" + scratch_.path());
        server_ = std::make_unique<peer_program>(
            ipc::process::argument_list{xq_sim_file(), "-ini=" + ini, "-name=" + name_},
            scratch_.path(),
            test_support::environment_from(test_support::environment_with(given, {"LOGNAME"})));
        const std::string listening = server_->wait_for("Listening on port ");
        ASSERT_FALSE(listening.empty());

        nail_.reset(Nail::CreateInterface());
        const Nail::OptionMap options =
            xq_sim_programs::loopback_client_options(listening, host_identity);
        device_ = nail_->ConnectDevice(
            nullptr, VrellSerialNum(VrellSerialNum::Quillbox, "127.0.0.1"), options);
        ASSERT_NE(device_, nullptr);
        // No idle monitoring: it would rediscover the chain in the middle of the test.
        device_->WriteSetting(probe_target, "polling", integer_variant(std::uint32_t{0}),
                              Nail::kSettingTypeUnsigned32, Nail::SettingScope::probe);
    }

    // The row of SoC `soc` in the description table: 10 words after the header (3 words) and
    // the rows and core descriptors (54 words each) before it.
    static words row_of(const words& table, std::size_t soc) {
        const std::size_t at = 3 + soc * (10 + 54);
        if (at + 10 > table.size()) {
            ADD_FAILURE() << "no row " << soc << " in a table of " << table.size() << " words";
            return {};
        }
        return words(table.begin() + static_cast<std::ptrdiff_t>(at),
                     table.begin() + static_cast<std::ptrdiff_t>(at + 10));
    }

    void TearDown() override {
        device_.reset();
        nail_.reset();
        server_.reset();
        board_.reset();
    }

    test_support::scratch_directory scratch_;
    test_support::scoped_environment client_config_{"ZELKIN_USER_CONFIG", scratch_.path().c_str()};
    const std::string name_ = "mips board " + std::to_string(::getpid());
    std::unique_ptr<peer_program> board_;
    std::unique_ptr<peer_program> server_;
    std::unique_ptr<Nail::Interface> nail_;
    std::unique_ptr<Nail::IDevice> device_;
};

TEST_F(XqSimBoardTest, AutodetectRecognisesTheBoardsEjtagCore) {
    device_->AutoDetect({});
    EXPECT_EQ(device_->GetXQMode(), 1u);
    const std::string log = device_->ReadDiagnosticFile(probe_target, "XQ Info Log");
    EXPECT_NE(log.find("JTAG Chain has 1 TAP(s)"), std::string::npos) << log;

    // The table: a header (12 bytes, one SoC, one row), the row of the board's TAP and the
    // descriptor of its one core. The row carries the board's IDCODE, the table's default IR
    // length of 4 (only plug-and-play discovery writes the real one), the SoC kind of a MIPS
    // EJTAG TAP (6), one core and one TAP per SoC.
    const words table = device_->ProbeTDD();
    ASSERT_EQ(table.size(), 3u + 10 + 54);
    EXPECT_EQ(words(table.begin(), table.begin() + 3), (words{12, 1, 1}));
    EXPECT_EQ(row_of(table, 0), (words{40, 1, 4, board_idcode, 0, 6, 1, 0, 0, 1}));
    // A MIPS core descriptor (216 bytes) of the 32-bit MIPS kind.
    EXPECT_EQ(table[13], 216u);
    EXPECT_EQ(table[14], 32u);

    // The core is the MIPS32 core model, connected as it was made: it stops at the host's
    // halt with its pc in the program, moves memory both ways and runs again.
    const TargetSelector core(0, 0);
    ASSERT_NO_THROW(device_->Suspend({core}));
    Nail::TargetStatus status;
    ASSERT_NO_THROW(status = device_->Inquiry(core, 0));
    EXPECT_GE(status.pc, 0x80001000u) << "the pc lies in the demo program";
    const std::vector<std::uint8_t> pattern{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                            0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    std::uint32_t done = 7;
    device_->WriteMemory(core, 0, TargetAddress(0x80800000, 0), 4, 4, pattern.data(), done,
                         std::nullopt, nullptr, std::nullopt);
    EXPECT_EQ(done, 4u);
    std::vector<std::uint8_t> buffer(16, 0x55);
    done = 7;
    device_->ReadMemory(core, 0, TargetAddress(0x80800000, 0), 4, 4, buffer.data(), done,
                        std::nullopt, nullptr, std::nullopt);
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(buffer, pattern);
    ASSERT_NO_THROW(device_->Resume({core}, 0));
    ASSERT_NO_THROW(status = device_->Inquiry(core, 0));
    EXPECT_EQ(status.pc, 0u) << "a running core reports no pc";
}

// A MIPS64 core beside a MIPS32 one on the board's chain: XQ-sim finds both TAPs, makes each
// its core model and keeps debugging the 32-bit core.
class XqSimMixedBoardTest : public XqSimBoardTest {
protected:
    std::vector<std::string> board_taps() const override {
        return {"mips64,endian=little", "mips32"};
    }
};

TEST_F(XqSimMixedBoardTest, FindsBothCoresAndDebugsTheMips32One) {
    device_->AutoDetect({});
    const std::string log = device_->ReadDiagnosticFile(probe_target, "XQ Info Log");
    EXPECT_NE(log.find("JTAG Chain has 2 TAP(s)"), std::string::npos) << log;
    const words table = device_->ProbeTDD();
    ASSERT_EQ(table.size(), 3u + 2 * (10 + 54));
    EXPECT_EQ(row_of(table, 0)[3], board_idcode);
    EXPECT_EQ(row_of(table, 1)[3], board_idcode);
    // The 64-bit core is told apart by its IMPCODE and gets the MIPS64 core model; the 32-bit
    // one the MIPS32 core model.
    EXPECT_NE(log.find("Target looks like mips64!"), std::string::npos) << log;
    EXPECT_NE(log.find("64bit target detected"), std::string::npos) << log;
    EXPECT_EQ(log.find("Creating Dummy Processor Object Instead"), std::string::npos) << log;
    EXPECT_NE(table[3 + 10 + 1], 32u);
    EXPECT_EQ(table[3 + 64 + 10 + 1], 32u);

    const TargetSelector core32(1, 0);
    ASSERT_NO_THROW(device_->Suspend({core32}));
    Nail::TargetStatus status;
    ASSERT_NO_THROW(status = device_->Inquiry(core32, 0));
    EXPECT_GE(status.pc, 0x80001000u) << "the pc lies in the demo program";

    ASSERT_NO_THROW(device_->Resume({core32}, 0));
}

// A release-6 cluster behind its debug unit, on the board's chain or behind its debug hub:
// XQ-sim tells the DBU by its IMPCODE (or the hub slot's identification), builds the DBU comms
// of the cluster and counts the cores from the coherence manager's configuration, read over the
// register ring bus through those comms. The cores themselves have no core model yet and get
// placeholders.
struct dbu_board_case {
    const char* name;
    bool behind_hub;
    bool big_endian;
};

class XqSimDbuBoardTest : public XqSimBoardTest,
                          public ::testing::WithParamInterface<dbu_board_case> {
protected:
    std::vector<std::string> board_taps() const override {
        const std::string endian = GetParam().big_endian ? "big" : "little";
        if (GetParam().behind_hub) {
            return {"mdh,apb=dbu:cores=3:endian=" + endian};
        }
        return {"dbu,cores=3,endian=" + endian};
    }
};

TEST_P(XqSimDbuBoardTest, DetectsTheClusterThroughItsDbuComms) {
    device_->AutoDetect({});
    const std::string log = device_->ReadDiagnosticFile(probe_target, "XQ Info Log");
    EXPECT_NE(log.find("JTAG Chain has 1 TAP(s)"), std::string::npos) << log;
    if (GetParam().behind_hub) {
        EXPECT_NE(log.find("Found DBU at address"), std::string::npos) << log;
    }
    EXPECT_NE(log.find("3 cores connected to the OCI bus (DBU)"), std::string::npos) << log;
    EXPECT_EQ(log.find("Error during RB Access"), std::string::npos) << log;
    const words table = device_->ProbeTDD();
    ASSERT_EQ(table.size(), 3u + 10 + 3 * 54);
    // The SoC kind of a DBU TAP (8), or of a DBU behind the hub (16), with its three cores.
    const words row = row_of(table, 0);
    ASSERT_EQ(row.size(), 10u);
    EXPECT_EQ(row[5], GetParam().behind_hub ? 16u : 8u);
    EXPECT_EQ(row[6], 3u);
}

INSTANTIATE_TEST_SUITE_P(Attachments, XqSimDbuBoardTest,
                         ::testing::Values(dbu_board_case{"TapLittle", false, false},
                                           dbu_board_case{"TapBig", false, true},
                                           dbu_board_case{"HubLittle", true, false},
                                           dbu_board_case{"HubBig", true, true}),
                         [](const ::testing::TestParamInfo<dbu_board_case>& info) {
                             return std::string(info.param.name);
                         });

// The same board core behind the FTDI probe of the stand-in libusb (loaded by XQ-sim through
// LD_LIBRARY_PATH), next to a plain TAP: XQ-sim finds both and recognises the core's TAP.
class XqSimFtdiBoardTest : public XqSimBoardTest {
protected:
    void SetUp() override {
        if (xq_sim_file() == nullptr || fake_libusb_file == nullptr) {
            GTEST_FAIL() << "XQ-sim or the stand-in libusb is not built here";
        }
        const std::string folder = std::filesystem::path(fake_libusb_file).parent_path().string();
        Serve("busblaster:Dual RS232-HS-FT000001",
              {"LD_LIBRARY_PATH=" + folder, "FAKE_LIBUSB_CHAIN=mips32;6:0x2000b00f"});
    }
};

TEST_F(XqSimFtdiBoardTest, AutodetectRecognisesTheCoreBehindTheFtdiProbe) {
    device_->AutoDetect({});
    EXPECT_EQ(device_->GetXQMode(), 1u);
    const std::string log = device_->ReadDiagnosticFile(probe_target, "XQ Info Log");
    EXPECT_NE(log.find("JTAG Chain has 2 TAP(s)"), std::string::npos) << log;
    const words table = device_->ProbeTDD();
    ASSERT_GE(table.size(), 3u);
    EXPECT_EQ(table[1], 2u);
    EXPECT_EQ(row_of(table, 0), (words{40, 1, 4, board_idcode, 0, 6, 1, 0, 0, 1}));
    EXPECT_EQ(row_of(table, 1).at(3), 0x2000b00fu);
}

} // namespace
