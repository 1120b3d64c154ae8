// XQ-sim serving a simulated MIPS target (testing/sim_mips_target) that a simulator stand-in runs,
// driven by this project's protocol client: XQ-sim is started with the session's "sim" setting
// (and more settings), starts or reaches the simulator, and the client connects to it over TCP.
// The helpers act on the one core (s0c0) and fail the test on a short transfer. What the tests
// check comes from Debian's tools (nm, objdump, qemu-user), not from the model.
#pragma once

#include "foundation/tests/support/peer_program.h"
#include "foundation/tests/support/scoped_environment.h"
#include "foundation/tests/support/scratch_directory.h"
#include "protocol/client/client_interface.h"
#include "protocol/errors/error.h"
#include "testing/mips_board/tests/xq_sim_board_session.h"
#include "testing/sim_mips_view/program_oracles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim_mips_session {

inline const char* const server_user = "sim-tester";
inline const char* const host_identity = "sim-tester@localhost";
inline const Nail::TargetSelector core0(0, 0);

// Register indices of the MIPS naming (GPRs 0 to 31, HI 64, LO 65, PC 66) and the namings.
constexpr std::uint32_t abi_o32 = 6;
constexpr std::uint32_t abi_n64 = 9;
constexpr std::uint32_t reg_hi = 64;
constexpr std::uint32_t reg_lo = 65;
constexpr std::uint32_t reg_pc = 66;

// Target states of the inquiry.
constexpr std::uint32_t state_running = 0;
constexpr std::uint32_t state_single_stepped = 3;
constexpr std::uint32_t state_sw_break = 6;

constexpr std::uint32_t sdbbp = 0x7000003F;
constexpr std::uint32_t sdbbp_r6 = 0x0000000E;
// Data order of the memory commands: the host's (the tests run on little-endian hosts).
constexpr std::uint32_t host_order = 0;

// The simulated board's memory: 1 MiB of RAM from physical 0 and the 64 KiB boot ROM at
// physical 0x1FC00000, whose first words jump to the program's entry.
constexpr std::uint32_t ram_bytes = 0x100000;
constexpr std::uint32_t boot_rom = 0xBFC00000u;
constexpr std::uint32_t boot_rom_bytes = 0x10000;

// A program's symbols as nm lists them.
using symbol_table = std::map<std::string, xq_sim_board::symbol>;

inline std::string hex(std::uint64_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

class session {
public:
    // sim: the "sim" setting; more_settings: lines added to XQ-sim's configuration.
    // environment: NAME=VALUE entries added to XQ-sim's environment.
    explicit session(const std::string& sim, const std::string& more_settings = "",
                     bool wide = false, const std::vector<std::string>& environment = {})
        : wide_(wide) {
        name_ = "sim mips " + std::to_string(::getpid());
        const std::string ini = scratch_.path() + "xq.ini";
        std::ofstream(ini) << "[" << name_ << "]\nsim=" << sim << "\ndisconnect-latency=0s\n"
                           << more_settings;
        std::vector<std::string> given = {std::string("USER=") + server_user,
                                          "HOME=" + scratch_.path(),
                                          "ZELKIN_USER_CONFIG=" + scratch_.path()};
        given.insert(given.end(), environment.begin(), environment.end());
        server_ = std::make_unique<test_support::peer_program>(
            ipc::process::argument_list{xq_sim_, "-ini=" + ini, "-name=" + name_}, scratch_.path(),
            test_support::environment_from(test_support::environment_with(given, {"LOGNAME"})));
        port_ = server_->wait_for("Listening on port ");
        if (port_.empty()) {
            throw std::runtime_error("XQ-sim did not start");
        }
        nail_.reset(Nail::CreateInterface());
        connect();
    }

    ~session() {
        device_.reset();
        nail_.reset();
        server_.reset();
    }

    // Ends the host's connection (and so, with no disconnect latency, XQ-sim's serving).
    void disconnect() { device_.reset(); }

    // The XQ-sim program these sessions start.
    static void set_program(const char* xq_sim) { xq_sim_ = xq_sim; }

    Nail::IDevice& device() { return *device_; }
    const std::string& folder() const { return scratch_.path(); }
    test_support::peer_program& server() { return *server_; }

    Nail::TamselStatus state() { return device_->InquiryTarget(core0, 0); }
    static std::uint32_t state_of(const Nail::TamselStatus& status) {
        return static_cast<std::uint32_t>(status.state & 0xFFFFFFFFu);
    }
    void halt() { device_->Suspend({core0}); }
    void resume(std::uint32_t steps = 0) { device_->Resume({core0}, steps); }

    // Polls the state until the core no longer runs; fails the test after the deadline.
    Nail::TamselStatus wait_stopped() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        Nail::TamselStatus status = state();
        while (state_of(status) == state_running && std::chrono::steady_clock::now() < deadline) {
            status = state();
        }
        EXPECT_NE(state_of(status), state_running) << "the core did not stop";
        return status;
    }

    std::vector<std::uint64_t> registers(const std::vector<std::uint32_t>& ids) {
        std::vector<std::uint64_t> result;
        for (const integer_variant& value :
             device_->ReadRegistersByIndex(core0, ids, wide_ ? abi_n64 : abi_o32)) {
            result.push_back(value.to_uint64());
        }
        return result;
    }
    std::uint64_t reg(std::uint32_t id) { return registers({id}).at(0); }
    std::uint64_t pc() { return reg(reg_pc); }

    TargetAddress address(std::uint64_t at) const {
        return wide_ ? TargetAddress(at, TargetAddress::kind_64) : TargetAddress(at, 0);
    }
    // Words in the host's order; each moves all or the test fails.
    std::vector<std::uint32_t> read_words(std::uint64_t at, std::uint32_t count) {
        std::vector<std::uint32_t> words(count, 0xDEADBEEF);
        std::uint32_t done = 0;
        device_->ReadMemory(core0, 0, address(at), 4, count, words.data(), done, host_order,
                            nullptr, std::nullopt);
        EXPECT_EQ(done, count) << "read at 0x" << std::hex << at;
        return words;
    }
    std::uint32_t read_word(std::uint64_t at) { return read_words(at, 1).at(0); }
    void write_words(std::uint64_t at, const std::vector<std::uint32_t>& words) {
        std::uint32_t done = 0;
        device_->WriteMemory(core0, 0, address(at), 4, static_cast<std::uint32_t>(words.size()),
                             words.data(), done, host_order, nullptr, std::nullopt);
        EXPECT_EQ(done, words.size()) << "write at 0x" << std::hex << at;
    }
    void write_word(std::uint64_t at, std::uint32_t value) { write_words(at, {value}); }
    // Whether a one-word read there is refused.
    bool read_refused(std::uint64_t at) {
        std::uint32_t word = 0;
        std::uint32_t done = 0;
        try {
            device_->ReadMemory(core0, 0, address(at), 4, 1, &word, done, host_order, nullptr,
                                std::nullopt);
        } catch (const Nail::Error::any&) {
            return true;
        }
        return done == 0;
    }

    // Runs the program to the address by an SDBBP written there, which is taken out again.
    void run_to(std::uint32_t address) {
        const std::uint32_t original = read_word(address);
        write_word(address, sdbbp);
        resume();
        const Nail::TamselStatus stopped = wait_stopped();
        EXPECT_EQ(session::state_of(stopped), state_sw_break);
        ASSERT_EQ(static_cast<std::uint32_t>(stopped.pc), address) << hex(stopped.pc);
        write_word(address, original);
    }

    // A halt may come before the run thread of the simulator has run an instruction: looks
    // that need progress run and halt again, this many times at most.
    static constexpr int attempts = 500;

    static bool inside(const symbol_table& table, const std::vector<std::string>& functions,
                       std::uint32_t pc) {
        return std::any_of(functions.begin(), functions.end(), [&](const auto& f) {
            const xq_sim_board::symbol& s = table.at(f);
            return pc >= s.address && pc < s.address + std::max<std::uint32_t>(s.size, 8);
        });
    }

    // Halts the running core, which must stop inside one of the functions. A program just
    // started may still be in the boot ROM or its start-up code: then it runs on and is halted
    // again (a few times at most).
    std::uint32_t halt_inside(const symbol_table& table,
                              const std::vector<std::string>& functions) {
        std::uint32_t at = 0;
        for (int attempt = 0; attempt < attempts; ++attempt) {
            halt();
            at = static_cast<std::uint32_t>(wait_stopped().pc);
            EXPECT_EQ(static_cast<std::uint32_t>(pc()), at);
            const bool starting =
                inside(table, {"_start"}, at) || (at >= boot_rom && at < boot_rom + 16);
            if (inside(table, functions, at) || !starting) {
                break;
            }
            resume();
        }
        EXPECT_TRUE(inside(table, functions, at)) << "halted at " << hex(at);
        return at;
    }

    // Runs the program until the counter word has passed the value, halting it inside the
    // functions to look (a bounded number of times).
    std::uint32_t run_past(const symbol_table& table, const std::vector<std::string>& functions,
                           std::uint32_t counter, std::uint32_t value) {
        std::uint32_t seen = value;
        for (int attempt = 0; attempt < attempts && seen <= value; ++attempt) {
            resume();
            halt_inside(table, functions);
            seen = read_word(counter);
        }
        EXPECT_GT(seen, value);
        return seen;
    }

    // Runs to the compute function of the steps program (elf) by a breakpoint there and steps
    // it; the PCs seen, and those qemu-user steps through in the program's Linux build, as
    // offsets from the code's start in each build (the same code at other addresses).
    struct step_walk {
        std::vector<std::uint32_t> seen;
        std::vector<std::uint32_t> expected;
        std::uint32_t steps_mix = 0;
    };
    step_walk step_beside_qemu(const std::string& objdump, const std::string& qemu,
                               const std::string& elf, const std::string& linux_program,
                               std::size_t steps) {
        step_walk walk;
        const auto board = xq_testing::symbols_of(objdump, elf);
        const auto other = xq_testing::symbols_of(objdump, linux_program);
        const std::uint32_t board_base = std::min(board.at("compute"), board.at("steps_mix"));
        const std::uint32_t linux_base = std::min(other.at("compute"), other.at("steps_mix"));
        walk.steps_mix = board.at("steps_mix") - board_base;
        const std::vector<std::uint32_t> qemu_pcs =
            xq_testing::qemu_step_pcs(qemu, linux_program, other.at("compute"), steps + 1);
        EXPECT_EQ(qemu_pcs.size(), steps + 1);
        if (qemu_pcs.size() != steps + 1) {
            return walk;
        }
        run_to(board.at("compute"));
        for (std::size_t i = 0; i <= steps; ++i) {
            walk.seen.push_back(static_cast<std::uint32_t>(pc()) - board_base);
            walk.expected.push_back(qemu_pcs[i] - linux_base);
            if (i < steps) {
                resume(1);
                EXPECT_EQ(state_of(wait_stopped()), state_single_stepped) << "step " << i;
            }
        }
        return walk;
    }

private:
    void connect() {
        const Nail::OptionMap options =
            xq_sim_programs::loopback_client_options(port_, host_identity);
        device_ = nail_->ConnectDevice(
            nullptr, VrellSerialNum(VrellSerialNum::Quillbox, "127.0.0.1"), options);
        if (device_ == nullptr) {
            throw std::runtime_error("the client did not connect to XQ-sim");
        }
    }

    inline static const char* xq_sim_ = nullptr;
    bool wide_;
    test_support::scratch_directory scratch_;
    test_support::scoped_environment client_config_{"ZELKIN_USER_CONFIG", scratch_.path().c_str()};
    std::string name_;
    std::string port_;
    std::unique_ptr<test_support::peer_program> server_;
    std::unique_ptr<Nail::Interface> nail_;
    std::unique_ptr<Nail::IDevice> device_;
};

} // namespace sim_mips_session
