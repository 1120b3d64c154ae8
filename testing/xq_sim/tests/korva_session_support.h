#pragma once

// What the end-to-end tests of a Korva core share: the jtag_chain_server program with a Korva
// debug port on its socket TAP, the real XQ-sim program serving it, and the protocol client
// connected to that server. Memory, registers, runs and Ruv requests are driven through the
// client and checked against the words the chain server was told to hold.

#include "foundation/tests/support/peer_program.h"
#include "foundation/tests/support/scoped_environment.h"
#include "foundation/tests/support/scratch_directory.h"
#include "protocol/client/client_interface.h"
#include "protocol/errors/error.h"
#include "testing/xq_sim/xq_sim_programs.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace korva_session_support {

using xq_sim_programs::xq_sim_file;
#ifdef XQ_JTAG_CHAIN_SERVER
inline const char* const chain_server_file = XQ_JTAG_CHAIN_SERVER;
#else
inline const char* const chain_server_file = nullptr;
#endif

using Nail::TargetSelector;
using words = std::vector<std::uint32_t>;
using test_support::peer_program;

inline const char* const server_user = "probe-tester";
inline const char* const host_identity = "probe-tester@localhost";

// A Korva debug port that describes its core in its plug-and-play register, with the chain
// server's default instructions. Its core starts clocked, on line and out of reset, with its
// thread stopped at the counting loop. The default instructions include the fast access select,
// so the memory model moves plain memory in fast blocks through the socket TAP.
constexpr std::uint32_t local_memory = 0x08000000u;
inline const std::string korva_program =
    "corestatus=3,"
    // D0.0 += 1; branch back one word.
    "mem=0x0:0xA1000001,mem=0x4:0xA300FFFF,"
    // D0.1 += 5 twice, then a breakpoint.
    "mem=0x100:0xA1010005,mem=0x104:0xA1010005,mem=0x108:0xA4000000,"
    "mem=0x08000000:0x11111111,mem=0x08000004:0x22222222,"
    // Core code memory (unit 16) and data memory (unit 24).
    "unit=16:0x0:0xC0DE0001,unit=16:0x4:0xC0DE0002,"
    "unit=24:0x0:0xDA7A0001";

// The members of the family where they differ: the core named in the plug-and-play register and
// the processor object the server makes for it.
struct variant_case {
    const char* name;
    unsigned pnp_id;
    const char* created;
    // Its programs' Ruv requests are plain SWITCH words (a Pyrn reads them as Vantle code, which
    // the chain's core does not run).
    bool switch_words;
};
inline const variant_case variants[] = {
    {"korva_2_1", 4, "Creating Korva 2.1 Processor Object", true},
    {"zib", 5, "Creating Zib Processor Object", true},
    {"pyrn", 2, "Creating Pyrn 1.2 Processor Object", false},
};

inline const TargetSelector core_target(0, 0);
// Register numbers of the Korva register table: the PC and D0.0.
constexpr std::uint32_t pc_register = 43;
constexpr std::uint32_t a0_register = 48;
constexpr std::uint32_t d0_register = 80;
constexpr std::uint32_t core_code_memory = 0x80000000u;
constexpr std::uint32_t core_data_memory = 0x82000000u;
// Where a program's Ruv requests are read from ordinary memory (the words below 0x00200000 are
// no memory to the core's memory model).
constexpr std::uint32_t logf_at = local_memory + 0x3000;
constexpr std::uint32_t logf_word = 0xAF010020u;
constexpr std::uint32_t breakpoint_word = 0xA4000000u;
constexpr std::uint32_t breaks_at = 0x108;
constexpr std::uint32_t korva_abi = 3;

// Words of a zero-terminated text as the target keeps it (first character in the low byte).
inline words text_words(const std::string& text) {
    words out((text.size() + 4) / 4, 0);
    for (std::size_t k = 0; k < text.size(); ++k) {
        out[k / 4] |= std::uint32_t{static_cast<unsigned char>(text[k])} << (8 * (k % 4));
    }
    return out;
}

// python3's %-formatting of the format with the arguments (python expressions).
inline std::string python_format(const std::string& format, const std::string& arguments) {
    const std::string command =
        "python3 -c \"import sys; sys.stdout.write('" + format + "' % (" + arguments + ",))\"";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[256];
    std::size_t n = 0;
    while (pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        text.append(buffer, n);
    }
    EXPECT_EQ(pipe == nullptr ? -1 : ::pclose(pipe), 0);
    return text;
}

// The chain server, XQ-sim and the client's device, started by `start` and ended in reverse order
// by `stop` (or the destructor).
class korva_chain_session {
public:
    korva_chain_session() = default;
    // A session beside others of the same process: its XQ-sim's name holds the label too.
    explicit korva_chain_session(const std::string& label)
        : name_("korva session " + label + " " + std::to_string(::getpid())) {}
    korva_chain_session(const korva_chain_session&) = delete;
    korva_chain_session& operator=(const korva_chain_session&) = delete;
    virtual ~korva_chain_session() { stop(); }

    // Whether both programs are built in this tree (the tests skip otherwise).
    static bool available() { return xq_sim_file() != nullptr && chain_server_file != nullptr; }

    // Starts the chain server with the TAP description (its `--tap` argument), then XQ-sim on
    // it, connects and autodetects. Fails the current test fatally when a program does not come
    // up.
    void start(const std::string& tap) {
        chain_ = std::make_unique<peer_program>(
            ipc::process::argument_list{chain_server_file, "--port", "0", "--tap", tap},
            scratch_.path(), ipc::environment());
        const std::string chain_port = chain_->wait_for("ready ");
        ASSERT_FALSE(chain_port.empty());
        serve(chain_port);
    }

    // Starts XQ-sim on a chain served elsewhere over the socket TAP (a chain model of the test's
    // own process, say) on this port, connects and autodetects.
    void serve(const std::string& chain_port) {
        const std::string ini = scratch_.path() + "xq.ini";
        std::ofstream(ini) << "[" << name_ << "]\nsim=sockettap:127.0.0.1:" << chain_port << "\n"
                           << xq_sim_programs::settled_chain;
        server_ = std::make_unique<peer_program>(
            ipc::process::argument_list{xq_sim_file(), "-ini=" + ini, "-name=" + name_},
            scratch_.path(),
            test_support::environment_from(test_support::environment_with(
                {std::string("USER=") + server_user, "HOME=" + scratch_.path(),
                 "ZELKIN_USER_CONFIG=" + scratch_.path()},
                {"LOGNAME"})));
        connect_client();
    }

    void stop() {
        device_.reset();
        nail_.reset();
        server_.reset();
        chain_.reset();
    }

    Nail::IDevice& device() { return *device_; }
    // The probe no longer polls its targets while the host is idle.
    void stop_polling();
    // The chain server's program, steered by lines on its input.
    peer_program& chain() { return *chain_; }

    std::uint32_t read_register(std::uint32_t id) {
        const std::vector<integer_variant> values =
            device().ReadRegistersByIndex(core_target, {id}, korva_abi);
        return values.empty() ? 0xEEEEEEEEu : static_cast<std::uint32_t>(values[0].to_uint64());
    }

    words read_words(std::uint32_t address, std::uint32_t count) {
        words out(count, 0xEEEEEEEEu);
        std::uint32_t done = 0;
        device().ReadMemory(core_target, 0, TargetAddress(address, 0), 4, count, out.data(), done,
                            std::nullopt, nullptr, std::nullopt);
        return out;
    }

    void write_words(std::uint32_t address, const words& values) {
        std::uint32_t done = 0;
        device().WriteMemory(core_target, 0, TargetAddress(address, 0), 4,
                             static_cast<std::uint32_t>(values.size()), values.data(), done,
                             std::nullopt, nullptr, std::nullopt);
        EXPECT_EQ(done, values.size());
    }

    // Polls the thread until it stops (or a bound of looks is reached).
    Nail::TamselStatus wait_for_stop() {
        Nail::TamselStatus status;
        for (int i = 0; i < 400; ++i) {
            status = device().InquiryTarget(core_target, 0);
            if ((status.state & 0xFFFFFFFFu) != 0) {
                break;
            }
        }
        return status;
    }

    // Runs a program's LogF request with the format and argument words (the first argument
    // nearest the format, below the stack pointer) up to the breakpoint after it.
    Nail::TamselStatus run_logf(const std::string& format, const words& arguments) {
        constexpr std::uint32_t stack = local_memory + 0x1000;
        constexpr std::uint32_t format_at = local_memory + 0x2000;
        write_words(logf_at, {logf_word, breakpoint_word});
        write_words(format_at, text_words(format));
        words slots(arguments.rbegin(), arguments.rend());
        slots.push_back(format_at);
        write_words(stack - 4 * static_cast<std::uint32_t>(slots.size()), slots);
        device().WriteRegistersByIndex(core_target, {pc_register, a0_register},
                                       {integer_variant(logf_at), integer_variant(stack)},
                                       korva_abi);
        device().Resume({core_target}, 0);
        return wait_for_stop();
    }

    // Connects the protocol client to the XQ-sim started as server_ once it listens, and
    // autodetects the targets. Fails the current test fatally when it does not come up.
    void connect_client() {
        const std::string port = server_->wait_for("Listening on port ");
        ASSERT_FALSE(port.empty());
        nail_.reset(Nail::CreateInterface());
        device_ =
            nail_->ConnectDevice(nullptr, VrellSerialNum(VrellSerialNum::Quillbox, "127.0.0.1"),
                                 xq_sim_programs::loopback_client_options(port, host_identity));
        ASSERT_NE(device_, nullptr);
        device_->AutoDetect({});
        // The chain server's core takes its reset line at once: a pulse of the default 500 ms
        // would only make every reset of a case wait (as the core's settling time after it
        // would, which the configuration switches off).
        device_->WriteSetting(core_target, "reset duration", integer_variant(std::uint32_t{0}),
                              Nail::kSettingTypeUnsigned32, Nail::SettingScope::probe);
    }

    bool info_log_has(const std::string& line) {
        return device().ReadDiagnosticFile(core_target, "XQ Info Log").find(line) !=
               std::string::npos;
    }

    test_support::scratch_directory scratch_;
    test_support::scoped_environment client_config_{"ZELKIN_USER_CONFIG", scratch_.path().c_str()};
    const std::string name_ = "korva session " + std::to_string(::getpid());
    std::unique_ptr<peer_program> chain_;
    std::unique_ptr<peer_program> server_;
    std::unique_ptr<Nail::Interface> nail_;
    std::unique_ptr<Nail::IDevice> device_;
};

// Stops the idle monitoring of the core (its look at the threads), so that only the test's
// commands clock the chain.
inline void stop_monitoring(Nail::IDevice& device) {
    device.WriteSetting(core_target, "polling", integer_variant(std::uint32_t{0}),
                        Nail::kSettingTypeUnsigned32, Nail::SettingScope::probe);
}

inline void korva_chain_session::stop_polling() {
    stop_monitoring(device());
}

} // namespace korva_session_support
