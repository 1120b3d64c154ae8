// A host debugs the Jov core of a Quv system end to end: the protocol client drives the real
// XQ-sim program, which autodetects the jtag_chain_server program's Korva debug port over the
// socket TAP by its plug-and-play register (a Quv core) and serves it through the Quv core model.
// The chain server's Jov holds a small program: code words that count in DP3 and a software
// breakpoint; what the host reads is checked against that program and the chain server's words.

#include "foundation/tests/support/peer_program.h"
#include "foundation/tests/support/scoped_environment.h"
#include "foundation/tests/support/scratch_directory.h"
#include "protocol/client/client_interface.h"
#include "protocol/errors/error.h"
#include "targets/register_descriptor_tables.h"
#include "testing/xq_sim/xq_sim_programs.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using xq_sim_programs::xq_sim_file;
#ifdef XQ_JTAG_CHAIN_SERVER
const char* const chain_server_file = XQ_JTAG_CHAIN_SERVER;
#else
const char* const chain_server_file = nullptr;
#endif

using Nail::TargetSelector;
using words = std::vector<std::uint32_t>;
using test_support::peer_program;

const char* const server_user = "probe-tester";
const char* const host_identity = "probe-tester@localhost";

// A Quv 310 behind a port that names a Quv core in its plug-and-play register, clocked, on line
// and out of reset. Code words 4 to 7 add 1 to DP3, code word 8 is a breakpoint; the Jov starts
// at code word 4.
constexpr std::uint32_t data_memory = 0x00010000u;
const std::string quv_tap = "quv,generation=3,pnp=3,corestatus=3,pc=4,"
                            "code=4:0xA1:3:1,code=5:0xA1:3:1,code=6:0xA1:3:1,code=7:0xA1:3:1,"
                            "code=8:0xFFFFFFE6:0xFFFFFFFF:0xFFFFFFFF,"
                            "code=20:0x30:0x20:0x10,"
                            "mem=0x10000:0x11111111,mem=0x10004:0x22222222";

const TargetSelector core_target(0, 0);
constexpr std::uint32_t jov_abi = 12;
constexpr std::uint32_t breaks_at = 8;

// The first register of the Jov table with the descriptor kind (and offset, when given).
std::uint32_t register_of_kind(std::int32_t kind, std::int64_t offset = -1) {
    for (const registers::descriptor& d : jov_register_descriptors) {
        if (static_cast<std::int32_t>(d.unit) == kind &&
            (offset < 0 || d.address.value == static_cast<std::uint64_t>(offset))) {
            return d.idx;
        }
    }
    ADD_FAILURE() << "no Jov register of kind " << kind;
    return 0;
}

class QuvSessionTest : public ::testing::Test {
protected:
    void SetUp() override { start(quv_tap, false); }

    // The chain server with the TAP, XQ-sim on it and the client connected; with polling off
    // only the test's commands clock the chain.
    void start(const std::string& tap, bool polling) {
        if (xq_sim_file() == nullptr || chain_server_file == nullptr) {
            GTEST_FAIL() << "XQ-sim or the chain server is not built here";
        }
        chain_ = std::make_unique<peer_program>(
            ipc::process::argument_list{chain_server_file, "--port", "0", "--tap", tap},
            scratch_.path(), ipc::environment());
        const std::string chain_port = chain_->wait_for("ready ");
        ASSERT_FALSE(chain_port.empty());

        const std::string ini = scratch_.path() + "xq.ini";
        std::ofstream(ini) << "[" << name_ << "]\nsim=sockettap:127.0.0.1:" << chain_port << "\n";
        server_ = std::make_unique<peer_program>(
            ipc::process::argument_list{xq_sim_file(), "-ini=" + ini, "-name=" + name_},
            scratch_.path(),
            test_support::environment_from(test_support::environment_with(
                {std::string("USER=") + server_user, "HOME=" + scratch_.path(),
                 "ZELKIN_USER_CONFIG=" + scratch_.path()},
                {"LOGNAME"})));
        const std::string port = server_->wait_for("Listening on port ");
        ASSERT_FALSE(port.empty());
        nail_.reset(Nail::CreateInterface());
        // A stalled port's request fails once the engine has given up polling it, which on a
        // loaded machine took XQ-sim more than the shared 20 s: the client waits two minutes.
        auto options = xq_sim_programs::loopback_client_options(port, host_identity);
        options["command-timeout"] = "120000";
        device_ = nail_->ConnectDevice(
            nullptr, VrellSerialNum(VrellSerialNum::Quillbox, "127.0.0.1"), options);
        ASSERT_NE(device_, nullptr);
        device_->AutoDetect({});
        if (polling) {
            return;
        }
        device_->WriteSetting(core_target, "polling", integer_variant(std::uint32_t{0}),
                              Nail::kSettingTypeUnsigned32, Nail::SettingScope::probe);
    }

    void TearDown() override {
        device_.reset();
        nail_.reset();
        server_.reset();
        chain_.reset();
    }

    Nail::IDevice& device() { return *device_; }

    std::uint32_t read_register(std::uint32_t id) {
        const std::vector<integer_variant> values =
            device().ReadRegistersByIndex(core_target, {id}, jov_abi);
        return values.empty() ? 0xEEEEEEEEu : static_cast<std::uint32_t>(values[0].to_uint64());
    }

    void write_register(std::uint32_t id, std::uint32_t value) {
        device().WriteRegistersByIndex(core_target, {id}, {integer_variant(value)}, jov_abi);
    }

    words read_words(std::uint32_t type, std::uint32_t address, std::uint32_t count) {
        words out(count, 0xEEEEEEEEu);
        std::uint32_t done = 0;
        device().ReadMemory(core_target, type, TargetAddress(address, 0), 4, count, out.data(),
                            done, std::nullopt, nullptr, std::nullopt);
        return out;
    }

    void write_words(std::uint32_t type, std::uint32_t address, const words& values) {
        std::uint32_t done = 0;
        device().WriteMemory(core_target, type, TargetAddress(address, 0), 4,
                             static_cast<std::uint32_t>(values.size()), values.data(), done,
                             std::nullopt, nullptr, std::nullopt);
        EXPECT_EQ(done, values.size());
    }

    std::string info_log() { return device().ReadDiagnosticFile(core_target, "XQ Info Log"); }

    std::uint32_t pc() { return read_register(register_of_kind(16, 32)); }

    test_support::scratch_directory scratch_;
    test_support::scoped_environment client_config_{"ZELKIN_USER_CONFIG", scratch_.path().c_str()};
    const std::string name_ = "quv session " + std::to_string(::getpid());
    std::unique_ptr<peer_program> chain_;
    std::unique_ptr<peer_program> server_;
    std::unique_ptr<Nail::Interface> nail_;
    std::unique_ptr<Nail::IDevice> device_;
};

TEST_F(QuvSessionTest, AutodetectMakesAQuvCoreOfTheVersionItsIdSays) {
    const std::string log = info_log();
    EXPECT_NE(log.find("Creating Quv-Jov Processor Object"), std::string::npos) << log;
    EXPECT_NE(log.find("JOV SYS Core ID 0x0f010003"), std::string::npos) << log;
    EXPECT_NE(log.find("QUV Version 310"), std::string::npos) << log;
    device().Reset(core_target, Nail::ResetType::hard_halt, true);
    EXPECT_NE(info_log().find("Debug support enabled."), std::string::npos);
    // After the reset of the Jov it stands at code word 0, stopped by the reset.
    const Nail::TamselStatus status = device().InquiryTarget(core_target, 0);
    EXPECT_EQ(status.state & 0xFFu, 8u);
    EXPECT_EQ(status.pc, 0u);
}

TEST_F(QuvSessionTest, StepsRunAndHaltFollowTheProgram) {
    device().Reset(core_target, Nail::ResetType::hard_halt, true);
    const std::uint32_t dp3 = register_of_kind(32, 3);
    write_register(register_of_kind(16, 32), 4);
    write_register(dp3, 0);
    for (const std::uint32_t expected : {5u, 6u, 7u}) {
        device().Resume({core_target}, 1);
        EXPECT_EQ(pc(), expected);
        const Nail::TamselStatus status = device().InquiryTarget(core_target, 0);
        EXPECT_EQ(status.state & 0xFFu, 3u);
        EXPECT_EQ(status.pc, expected);
    }
    EXPECT_EQ(read_register(dp3), 3u);

    // Running, the Jov reaches the breakpoint word; the inquiry reports it there.
    device().Resume({core_target}, 0);
    Nail::TamselStatus status;
    for (int i = 0; i < 50; ++i) {
        status = device().InquiryTarget(core_target, 0);
        if ((status.state & 0xFFu) != 0) {
            break;
        }
    }
    EXPECT_EQ(status.state & 0xFFu, 6u);
    EXPECT_EQ(status.pc, breaks_at);
    EXPECT_EQ(read_register(dp3), 4u);

    // Past the program the Jov runs on until it is halted.
    write_register(register_of_kind(16, 32), 100);
    device().Resume({core_target}, 0);
    EXPECT_EQ(device().InquiryTarget(core_target, 0).state & 0xFFu, 0u);
    device().Suspend({core_target});
    status = device().InquiryTarget(core_target, 0);
    EXPECT_EQ(status.state & 0xFFu, 1u);
    EXPECT_GT(status.pc, 100u);
}

TEST_F(QuvSessionTest, RegistersOfEachKindAreWrittenAndRead) {
    device().Reset(core_target, Nail::ResetType::hard_halt, true);
    const std::uint32_t numbers[] = {register_of_kind(32, 3), register_of_kind(16, 0),
                                     register_of_kind(48, 0), register_of_kind(-1, 0x010),
                                     register_of_kind(-4)};
    std::uint32_t value = 0x100;
    for (const std::uint32_t n : numbers) {
        SCOPED_TRACE(n);
        write_register(n, ++value);
        EXPECT_EQ(read_register(n), value);
    }
}

TEST_F(QuvSessionTest, CodeAndDataMemoryAreReadAndWritten) {
    device().Reset(core_target, Nail::ResetType::hard_halt, true);
    // Code word 20 in host order.
    EXPECT_EQ(read_words(0, 12 * 20, 3), (words{0x10, 0x20, 0x30}));
    write_words(0, 12 * 21, {0xA, 0xB, 0xC});
    EXPECT_EQ(read_words(0, 12 * 21, 3), (words{0xA, 0xB, 0xC}));
    // Past the code region.
    EXPECT_EQ(read_words(0, 12 * 1680, 1), (words{0xDEADC0DEu}));

    EXPECT_EQ(read_words(8, data_memory, 2), (words{0x11111111u, 0x22222222u}));
    write_words(9, data_memory + 0x100, {1, 2, 3});
    EXPECT_EQ(read_words(12, data_memory + 0x100, 3), (words{1, 2, 3}));
}

// A port that stops answering (the chain server's stall line): a data read moves nothing once
// the port's bounded polls give up, XQ-sim goes on serving, and the port answers as before once it
// flows.
TEST_F(QuvSessionTest, AStalledPortFailsRequestsAndServingGoesOn) {
    device().Reset(core_target, Nail::ResetType::hard_halt, true);
    chain_->send("stall\n");
    chain_->wait_for("done stall");
    const auto started = std::chrono::steady_clock::now();
    // Refused, or answered with nothing moved (XQ-sim's answer for a read that failed).
    std::uint32_t done = 2;
    try {
        words out(2, 0xEEEEEEEEu);
        device().ReadMemory(core_target, 8, TargetAddress(data_memory, 0), 4, 2, out.data(), done,
                            std::nullopt, nullptr, std::nullopt);
    } catch (const Nail::Error::any&) {
        done = 0;
    }
    EXPECT_EQ(done, 0u) << "a stalled port's read moved words";
    // Far more than the port's bound; the test asserts the failure, not its speed.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(120));
    chain_->send("flow\n");
    chain_->wait_for("done flow");
    EXPECT_EQ(read_words(8, data_memory, 2), (words{0x11111111u, 0x22222222u}));
}

// The same Quv system, its clock gated until the status register was captured a number of
// times: XQ-sim makes the core while it is off line, and its monitor, polling the status, finds
// it ready later.
class QuvLateReadyTest : public QuvSessionTest {
protected:
    static constexpr std::uint8_t offline_state = 13;

    void SetUp() override { start(quv_tap + ",readyafter=" + std::to_string(ready_after), true); }

    // The inquiry state, asked until it leaves the off-line state or the deadline passes. The
    // monitor's first poll waits 10 s, and it polls an off-line core every 3 s at most.
    std::uint32_t state_once_online() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::uint32_t state = offline_state;
        while (state == offline_state && std::chrono::steady_clock::now() < deadline) {
            state = device().InquiryTarget(core_target, 0).state & 0xFFu;
        }
        return state;
    }

    static constexpr unsigned ready_after = 12;
};

TEST_F(QuvLateReadyTest, ACoreOfflineAtStartIsDebuggedOnceReady) {
    // Made while off line: the host sees the off-line state and its register reads refused.
    EXPECT_EQ(device().InquiryTarget(core_target, 0).state & 0xFFu, offline_state);
    try {
        device().ReadRegistersByIndex(core_target, {register_of_kind(16, 32)}, jov_abi);
        ADD_FAILURE() << "a register read of an off-line core succeeded";
    } catch (const Nail::Error::any& e) {
        EXPECT_NE((std::string(e.what()) + e.detail).find("Core offline"), std::string::npos)
            << e.what() << e.detail;
    }

    ASSERT_NE(state_once_online(), offline_state) << info_log();
    EXPECT_NE(info_log().find("Core is Ready"), std::string::npos);
    // Ready, the core is debugged as one that was ready from the start: run past the program
    // and halted, its PC read, a step along the program.
    write_register(register_of_kind(16, 32), 100);
    device().Resume({core_target}, 0);
    EXPECT_EQ(device().InquiryTarget(core_target, 0).state & 0xFFu, 0u);
    device().Suspend({core_target});
    Nail::TamselStatus status = device().InquiryTarget(core_target, 0);
    EXPECT_EQ(status.state & 0xFFu, 1u);
    EXPECT_GT(status.pc, 100u);
    EXPECT_EQ(pc(), status.pc);
    write_register(register_of_kind(16, 32), 4);
    EXPECT_EQ(pc(), 4u);
    const std::uint32_t dp3 = register_of_kind(32, 3);
    write_register(dp3, 0);
    device().Resume({core_target}, 1);
    status = device().InquiryTarget(core_target, 0);
    EXPECT_EQ(status.state & 0xFFu, 3u);
    EXPECT_EQ(status.pc, 5u);
    EXPECT_EQ(read_register(dp3), 1u);
}

} // namespace
