// XQ-sim serving the simulated MIPS board, driven by this project's protocol client: the
// mips_board program (its chain from --tap descriptions) and the real XQ-sim run as child
// processes, XQ-sim reaches the board over the socket TAP, and the client connects to XQ-sim over
// TCP. Programs' symbols come from the MIPS binutils' nm, so the addresses the tests check are
// not the model's own idea of the program.
#pragma once

#include "foundation/tests/support/peer_program.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scoped_environment.h"
#include "foundation/tests/support/scratch_directory.h"
#include "protocol/client/client_interface.h"
#include "protocol/errors/error.h"
#include "testing/xq_sim/xq_sim_programs.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace xq_sim_board {

using xq_sim_programs::board_file;
using xq_sim_programs::nm_file;
using xq_sim_programs::programs_folder;
using xq_sim_programs::xq_sim_file;

// Whether everything a session needs is built here; tests skip without it.
inline bool available() {
    const bool programs = xq_sim_programs::available();
    xq_sim_programs::expect_handed(programs_folder(), "XQ_MIPS_BOARD_PROGRAMS");
    xq_sim_programs::expect_handed(nm_file(), "XQ_MIPS_NM");
    return programs && programs_folder() != nullptr && nm_file() != nullptr;
}

// One of the board's programs in one byte order, e.g. program("demo", true).
inline std::string program(const std::string& name, bool big_endian) {
    return std::string(programs_folder()) + "/mips_board_" + name + "_" +
           (big_endian ? "be" : "le") + ".elf";
}

inline const char* const server_user = "board-tester";
inline const char* const host_identity = "board-tester@localhost";
inline const Nail::TargetSelector core0(0, 0);

// Register indices of the MIPS naming: GPRs 0 to 31, HI 64, LO 65, the PC 66, and CP0
// register r select s at 72 + 32 * s + r. Sizes come from the o32 naming.
constexpr std::uint32_t abi_o32 = 6;
constexpr std::uint32_t reg_a0 = 4;
constexpr std::uint32_t reg_sp = 29;
constexpr std::uint32_t reg_hi = 64;
constexpr std::uint32_t reg_lo = 65;
constexpr std::uint32_t reg_pc = 66;
constexpr std::uint32_t cp0_status = 72 + 12;
constexpr std::uint32_t cp0_prid = 72 + 15;
constexpr std::uint32_t cp0_config = 72 + 16;

// Target states of the inquiry.
constexpr std::uint64_t state_running = 0;
constexpr std::uint64_t state_single_stepped = 3;
constexpr std::uint64_t state_sw_break = 6;

// The board's 24Kf: its PRId, Config's BE bit (15) and M bit (31, Config1 present).
constexpr std::uint32_t board_prid = 0x00019300;
constexpr std::uint32_t config_be = 1u << 15;
constexpr std::uint32_t config_m = 1u << 31;

// The board's RAM: 16 MiB from physical 0, seen through kseg0.
constexpr std::uint32_t ram_first = 0x80000000;
constexpr std::uint32_t ram_end = 0x81000000;
// Far above the programs' images.
constexpr std::uint32_t scratch_area = 0x80400000;

constexpr std::uint32_t sdbbp = 0x7000003F;
// Data order of the memory commands: the host's (the tests run on little-endian hosts).
constexpr std::uint32_t host_order = 0;
constexpr std::uint32_t big_order = 1;

// A symbol as nm lists it: its address and, for functions and objects, its size.
struct symbol {
    std::uint32_t address = 0;
    std::uint32_t size = 0;
};

// nm -S prints "address size kind name", or "address kind name" for a symbol without size.
// nm: the nm to list them with (a 64-bit program's, say); addresses keep their low 32 bits.
inline std::map<std::string, symbol> symbols_of(const std::string& elf,
                                                const char* nm = nm_file()) {
    const test_support::program_result listed = test_support::run_program({nm, "-S", elf});
    if (!listed.succeeded()) {
        throw std::runtime_error("nm failed on " + elf);
    }
    std::map<std::string, symbol> symbols;
    std::istringstream lines(listed.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> parts;
        for (std::string part; fields >> part;) {
            parts.push_back(part);
        }
        symbol found;
        if (parts.size() == 4) {
            found.size = static_cast<std::uint32_t>(std::stoul(parts[1], nullptr, 16));
        } else if (parts.size() != 3) {
            continue;
        }
        found.address = static_cast<std::uint32_t>(std::stoull(parts[0], nullptr, 16));
        symbols[parts.back()] = found;
    }
    return symbols;
}

// The board's 64-bit programs and the MIPS64 nm, where the test file that runs is given them
// (null otherwise): not every test file is given them.
inline const char* programs64_folder() {
    return xq_test_file_path("XQ_MIPS64_BOARD_PROGRAMS");
}
inline const char* nm64_file() {
    return xq_test_file_path("XQ_MIPS64_NM");
}

// Whether XQ-sim, the board and the 64-bit programs with their nm are built here; tests of
// 64-bit programs skip without them (and fail where the tree builds them but the file is not
// handed them, as available() does).
static inline bool available64() {
    const bool programs = xq_sim_programs::available();
    xq_sim_programs::expect_handed(programs64_folder(), "XQ_MIPS64_BOARD_PROGRAMS");
    xq_sim_programs::expect_handed(nm64_file(), "XQ_MIPS64_NM");
    return programs && programs64_folder() != nullptr && nm64_file() != nullptr;
}

// One of the board's 64-bit programs in one byte order, e.g. program64("dbu_counter", true).
static inline std::string program64(const std::string& name, bool big_endian) {
    return std::string(programs64_folder()) + "/mips64_" + name + "_" + (big_endian ? "be" : "le") +
           ".elf";
}

// How XQ-sim reaches a 64-bit core: the core on its EJTAG TAP, or a DBU cluster on the DBU's
// TAP or over APB behind the debug hub.
enum class attachment64 { ejtag, dbu_tap, dbu_hub };

// The board's --tap description of the 64-bit program `elf` on an attachment: `cores` is the
// cluster's size, `features` (say "vz,") go into the EJTAG core's description. A DBU cluster's
// VPs run 200 steps per scan instead of the default 20000: the programs still run between
// scans, and a halted VP's debug monitor loop no longer costs most of each scan's time.
inline std::string tap64(attachment64 way, bool big_endian, const std::string& elf, unsigned cores,
                         const std::string& features = "") {
    const std::string endian = big_endian ? "big" : "little";
    switch (way) {
    case attachment64::ejtag:
        return "mips64," + features + "endian=" + endian + ",elf=" + elf;
    case attachment64::dbu_tap:
        return "dbu,cores=" + std::to_string(cores) + ",endian=" + endian +
               ",budget=200,elf=" + elf;
    case attachment64::dbu_hub:
        break;
    }
    return "mdh,apb=dbu:cores=" + std::to_string(cores) + ":endian=" + endian +
           ":budget=200:elf=" + elf;
}

// The address of a symbol of a 64-bit program, as the given nm lists it ("address kind name").
inline std::uint64_t symbol_address64(const char* nm, const std::string& elf,
                                      const std::string& name) {
    const test_support::program_result listed = test_support::run_program({nm, elf});
    if (!listed.succeeded()) {
        throw std::runtime_error("nm failed on " + elf);
    }
    std::istringstream lines(listed.output);
    std::string address;
    std::string kind;
    std::string symbol;
    while (lines >> address >> kind >> symbol) {
        if (symbol == name) {
            return std::stoull(address, nullptr, 16);
        }
    }
    throw std::runtime_error(name + " is not in " + elf);
}

// The board, XQ-sim and a connected client. Fixtures make one in SetUp (after checking
// available()) and drop it in TearDown; the helpers act on `core` (core 0 of SoC 0 unless a test
// changes it) and fail the test on a short transfer.
class session {
public:
    // board_arguments: the mips_board options after the program name, e.g.
    // {"--tap", "mips32,endian=little"} or {"--tap", "mips32", "--elf", program(...)}.
    // more_settings: lines added to XQ-sim's configuration ("key=value\n" each).
    // by_identifier: XQ-sim's name is the identifier text label + "-" + process id (label names
    // the kind, "XQ-ext fdc" say), and the client reaches it through the host's service registry
    // under that identifier instead of as a probe at a known port.
    explicit session(const std::vector<std::string>& board_arguments,
                     const std::string& label = "mips core", const std::string& more_settings = "",
                     bool by_identifier = false)
        : by_identifier_(by_identifier) {
        client_config_.emplace("ZELKIN_USER_CONFIG", scratch_.path().c_str());
        name_ = label + (by_identifier ? "-" : " ") + std::to_string(::getpid());
        ipc::process::argument_list arguments{board_file()};
        for (const std::string& argument : board_arguments) {
            arguments.push_back(argument);
        }
        for (const char* argument : {"--port", "0", "--bitbang-port", "0"}) {
            arguments.push_back(argument);
        }
        board_ = std::make_unique<test_support::peer_program>(arguments, scratch_.path(),
                                                              ipc::environment());
        const std::string port = board_->wait_for("ready ");
        if (port.empty()) {
            throw std::runtime_error("the board did not start");
        }
        serve("sockettap:127.0.0.1:" + port, ipc::process::argument_list{xq_sim_file()}, {},
              with_patient_engine(board_arguments, more_settings));
        device_->AutoDetect({});
    }

    // XQ-sim on a chain served elsewhere over the socket TAP (a board in the test's own process,
    // say), reached on this port.
    // The caller sets ZELKIN_USER_CONFIG before its board's threads start, and keeps it.
    session(std::uint16_t socket_tap_port, const std::string& label) {
        name_ = label + " " + std::to_string(::getpid());
        serve("sockettap:127.0.0.1:" + std::to_string(socket_tap_port));
        device_->AutoDetect({});
    }

    // XQ-sim on the FTDI probe of the stand-in libusb found in fake_libusb_folder, whose chain is
    // `chain` (FAKE_LIBUSB_CHAIN, e.g. "mips32,elf=..."): XQ-sim itself runs the board's core.
    // The probe's pins start with DINT low (the BusBlaster profile starts with it raised, which
    // would take the core into debug mode before XQ-sim first looks at it).
    session(const std::string& fake_libusb_folder, const std::string& chain,
            const std::string& label, const std::string& more_settings = "") {
        client_config_.emplace("ZELKIN_USER_CONFIG", scratch_.path().c_str());
        name_ = label + " " + std::to_string(::getpid());
        serve("busblaster:Dual RS232-HS-FT000001", ipc::process::argument_list{xq_sim_file()},
              {"LD_LIBRARY_PATH=" + fake_libusb_folder, "FAKE_LIBUSB_CHAIN=" + chain},
              "ftdi-layout=init=0x0f48 0x0ffb, ntrst=0x0100 !0x0c00, nsrst=0x0200 !0x0c00, "
              "dint=!0x0040\n" +
                  more_settings);
        device_->AutoDetect({});
    }

    // XQ-sim inside a rig program that holds the chain in its own process: the rig is given
    // rig_arguments, then "--" and XQ-sim's command line; sim is the session's "sim" setting,
    // environment adds NAME=VALUE entries to the rig's environment.
    session(const std::string& rig, const std::vector<std::string>& rig_arguments,
            const std::string& sim, const std::string& label,
            const std::vector<std::string>& environment) {
        client_config_.emplace("ZELKIN_USER_CONFIG", scratch_.path().c_str());
        name_ = label + " " + std::to_string(::getpid());
        ipc::process::argument_list leading{rig};
        for (const std::string& argument : rig_arguments) {
            leading.push_back(argument);
        }
        leading.push_back("--");
        serve(sim, leading, environment);
        device_->AutoDetect({});
    }

    ~session() {
        device_.reset();
        nail_.reset();
        server_.reset();
        board_.reset();
    }

    Nail::IDevice& device() { return *device_; }

    // XQ-sim's own account of what it did, its last part on stderr, for a failure's reader.
    void print_log_tail() {
        try {
            const std::string log = device_->ReadDiagnosticFile(core0, "XQ Info Log");
            std::cerr << "XQ Info Log, last part:\n"
                      << log.substr(log.size() > 8000 ? log.size() - 8000 : 0) << "\n";
        } catch (const Nail::Error::any& e) {
            std::cerr << "no XQ Info Log: " << e.detail << "\n";
        }
    }

    // The client leaves and a new one connects, resets the probe and detects the chain, as the
    // next debugger would; XQ-sim serves on.
    void reconnect() {
        device_.reset();
        nail_.reset();
        connect();
        device_->Reset(core0, Nail::ResetType::probe, false);
        device_->AutoDetect({});
    }
    // The program XQ-sim runs in (XQ-sim itself, or its rig).
    test_support::peer_program& server() { return *server_; }
    // The board's program, for sessions that start one (steered by lines on its input).
    test_support::peer_program& board() { return *board_; }
    // XQ-sim's TCP port, for other hosts beside the client.
    const std::string& port() const { return port_; }
    const std::string& folder() const { return scratch_.path(); }

    Nail::TargetSelector core = core0;

    Nail::TamselStatus state() { return device_->InquiryTarget(core, 0); }
    static std::uint32_t pc_of(const Nail::TamselStatus& status) {
        return static_cast<std::uint32_t>(status.pc);
    }
    static std::uint32_t state_of(const Nail::TamselStatus& status) {
        return static_cast<std::uint32_t>(status.state & 0xFFFFFFFFu);
    }

    void halt() { device_->Suspend({core}); }
    void resume(std::uint32_t steps = 0) { device_->Resume({core}, steps); }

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
        const std::vector<integer_variant> values =
            device_->ReadRegistersByIndex(core, ids, abi_o32);
        std::vector<std::uint64_t> result;
        for (const integer_variant& value : values) {
            result.push_back(value.to_uint64());
        }
        return result;
    }
    std::uint32_t reg(std::uint32_t id) {
        return static_cast<std::uint32_t>(registers({id}).at(0));
    }
    void set_reg(std::uint32_t id, std::uint32_t value) {
        device_->WriteRegistersByIndex(core, {id}, {integer_variant(value)}, abi_o32);
    }

    // Words in the host's order; each moves all or the test fails.
    std::vector<std::uint32_t> read_words(std::uint32_t address, std::uint32_t count,
                                          std::uint32_t memory_type = 0) {
        std::vector<std::uint32_t> words(count, 0xDEADBEEF);
        std::uint32_t done = 0;
        device_->ReadMemory(core, memory_type, TargetAddress(address, 0), 4, count, words.data(),
                            done, host_order, nullptr, std::nullopt);
        EXPECT_EQ(done, count) << "read at 0x" << std::hex << address;
        return words;
    }
    std::uint32_t read_word(std::uint32_t address) { return read_words(address, 1).at(0); }
    // One element of 1 or 2 bytes as a number; a refusal fails the test with its text.
    std::uint32_t read_small(std::uint32_t address, std::uint32_t size) {
        std::uint8_t bytes[2] = {};
        std::uint32_t done = 0;
        try {
            device_->ReadMemory(core, 0, TargetAddress(address, 0), size, 1, bytes, done,
                                host_order, nullptr, std::nullopt);
        } catch (const Nail::Error::any& e) {
            ADD_FAILURE() << size << "-byte read at 0x" << std::hex << address
                          << " refused: " << e.detail;
        }
        EXPECT_EQ(done, 1u);
        return size == 1 ? bytes[0] : std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8;
    }
    void write_words(std::uint32_t address, const std::vector<std::uint32_t>& words,
                     std::uint32_t memory_type = 0) {
        std::uint32_t done = 0;
        device_->WriteMemory(core, memory_type, TargetAddress(address, 0), 4,
                             static_cast<std::uint32_t>(words.size()), words.data(), done,
                             host_order, nullptr, std::nullopt);
        EXPECT_EQ(done, words.size()) << "write at 0x" << std::hex << address;
    }
    void write_word(std::uint32_t address, std::uint32_t value) { write_words(address, {value}); }

private:
    // On a loaded machine the board's cores answer late: a core takes a debug interrupt only when
    // its CPU thread is scheduled, after the engine's default 100 ms had passed (the engine
    // then marks the core offline, and the core enters debug mode later and stays halted), and
    // a DBU VP runs its debug monitor only while the board's chain is scanned, long after the
    // monitor's default wait. A session gives a core 10 s to enter debug mode and, on a DBU
    // cluster (on its own TAP or behind the debug hub), the monitor 20 s, unless the test sets
    // the core settings itself (to meet a time-out, say).
    static std::string with_patient_engine(const std::vector<std::string>& board_arguments,
                                           const std::string& more_settings) {
        if (more_settings.find("core-settings=") != std::string::npos) {
            return more_settings;
        }
        for (const std::string& argument : board_arguments) {
            if (argument.rfind("dbu,", 0) == 0 || argument.rfind("mdh,", 0) == 0) {
                return more_settings + "core-settings=enter debug timeout=10000, monitor command "
                                       "timeout=20000\n";
            }
        }
        return more_settings + "core-settings=enter debug timeout=10000\n";
    }

    void serve(const std::string& sim,
               ipc::process::argument_list program = ipc::process::argument_list{xq_sim_file()},
               const std::vector<std::string>& environment = {},
               const std::string& more_settings = "") {
        const std::string ini = scratch_.path() + "xq.ini";
        std::ofstream(ini) << "[" << name_ << "]\nsim=" << sim << "\n"
                           << xq_sim_programs::settled_chain << more_settings;
        std::vector<std::string> given = {std::string("USER=") + server_user,
                                          "HOME=" + scratch_.path(),
                                          "ZELKIN_USER_CONFIG=" + scratch_.path()};
        given.insert(given.end(), environment.begin(), environment.end());
        program.push_back("-ini=" + ini);
        program.push_back("-name=" + name_);
        server_ = std::make_unique<test_support::peer_program>(
            program, scratch_.path(),
            test_support::environment_from(test_support::environment_with(given, {"LOGNAME"})));
        port_ = server_->wait_for("Listening on port ");
        if (port_.empty()) {
            throw std::runtime_error("XQ-sim did not start");
        }
        connect();
    }

    void connect() {
        nail_.reset(Nail::CreateInterface());
        if (by_identifier_) {
            connect_by_identifier();
            return;
        }
        device_ =
            nail_->ConnectDevice(nullptr, VrellSerialNum(VrellSerialNum::Quillbox, "127.0.0.1"),
                                 xq_sim_programs::loopback_client_options(port_, host_identity));
        if (device_ == nullptr) {
            throw std::runtime_error("the client did not connect to XQ-sim");
        }
        // Polling stays on: the core model notices a core that stopped by itself (at a
        // breakpoint) in XQ-sim's idle step.
    }

    // XQ-sim says it listens just before it publishes its identifier: the look-up is repeated
    // until it finds the server (or XQ-sim's start-up time is over).
    void connect_by_identifier() {
        const VrellSerialNum identifier(name_);
        const Nail::OptionMap options{{"fake-ownership", host_identity},
                                      {"command-timeout", "20000"},
                                      {"tcp-connect-timeout", "20000"}};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (device_ == nullptr) {
            try {
                device_ = nail_->ConnectDevice(nullptr, identifier, options);
            } catch (const Nail::Error::any& e) {
                if (std::chrono::steady_clock::now() > deadline) {
                    throw std::runtime_error("the client did not find " + name_ + ": " + e.detail);
                }
            }
            if (device_ == nullptr && std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error("the client did not find " + name_);
            }
        }
    }

    bool by_identifier_ = false;
    test_support::scratch_directory scratch_;
    // The client's stored options come from the scratch folder, not from the user's own
    // configuration. Set by every constructor but the one over a board in the test's own
    // process: setenv is not safe while that board's threads may read the environment.
    std::optional<test_support::scoped_environment> client_config_;
    std::string name_;
    // XQ-sim's TCP port.
    std::string port_;
    std::unique_ptr<test_support::peer_program> board_;
    std::unique_ptr<test_support::peer_program> server_;
    std::unique_ptr<Nail::Interface> nail_;
    std::unique_ptr<Nail::IDevice> device_;
};

} // namespace xq_sim_board
