// Debugging a running program, this project's way beside gdb's, in the same run and on the same
// program (the board's demo loop), on the board's MIPS32 core in both byte orders and on its
// MIPS64 release 6 cores:
//
//   mips32      the board's big-endian MIPS32 core on its EJTAG TAP, running the demo; the peer
//               is gdb on qemu-mips running the demo loop built as a Linux program
//   mips32-le   the same core little-endian; the peer is gdb on qemu-mipsel running the
//               little-endian Linux build
//   mips64      the board's little-endian MIPS64r6 core on its EJTAG TAP, running the same loop
//               built for it in ckseg0; the peer is gdb on qemu-mips64el running the loop built
//               as a 64-bit Linux program
//   mips64-dbu  the VP of a DBU cluster of one core and one VP, on the DBU's TAP, running the
//               same 64-bit loop; the same peer as mips64
//
// Operations, each on every target:
//   halt_gprs/<target>/XQ-sim  the protocol client asks the real XQ-sim to halt the core
//                     (Suspend), then reads the 32 GPRs and the PC in one ReadRegistersByIndex
//                     (o32 naming on MIPS32, n64 on MIPS64); XQ-sim reaches the mips_board
//                     program over the socket TAP. The core is resumed before each halt, outside
//                     the timed part, so every halt stops a running core.
//   halt_gprs/<isa>/gdb  gdb-multiarch, driven over its MI, debugging qemu -g running the same
//                     loop as a Linux program: the halt, then -data-list-register-values for the
//                     32 GPRs and the PC. qemu's user-mode gdb stub does not look at its socket
//                     while the guest runs, so gdb's own interrupt (-exec-interrupt, a 0x03
//                     byte) never stops a loop without system calls; the halt is therefore
//                     SIGINT sent to qemu, which stops the guest and reports the signal to gdb
//                     (gdb passes no SIGINT on to the guest when it goes on).
//   first_gprs/...    the first read after a halt: the core is resumed and halted outside the
//                     timed part, then the 32 GPRs and the PC are read; gdb's after "maint flush
//                     register-cache", so that gdb asks qemu instead of answering from its
//                     register cache
//   repeat_gprs/...   the same registers read again within one halt: ours are answered from
//                     what the core model kept of the first read (no scan), gdb's from its
//                     register cache
//   read_64k/...      64 KiB of RAM from the start of kseg0 (ckseg0 on MIPS64) read as 16384
//                     words, the core halted, as a user's read goes by default: through the fast
//                     monitor, loaded by the first transfer of a halt and kept until the core
//                     runs. The timed figure is of reads within one halt (the first iteration
//                     loads the monitor); the round-trip summary gives the first read after a
//                     halt apart. gdb's is -data-read-memory-bytes of 64 KiB of the program's
//                     stack area
//   write_64k/...     the same 64 KiB written back with what they held (so the program runs on
//                     unchanged); gdb's -data-write-memory-bytes of the stack area's own bytes
//
// Every figure is a counter in items per second (operations per second); the summary after the
// runs gives each operation's mean time on both sides and the ratio ours / gdb of the same ISA
// and byte order (the goals are the MIPS32 ones; the 64-bit targets' ratios are to be no worse
// than the big-endian MIPS32 one), once from the medians when the runs are repeated and once
// from the best runs. Our side makes many round trips to its probe per operation where gdb makes
// one, so on a busy machine its figures swing with the load: repeat the runs
// (--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true) and read both lines.
// With --round_trips the summary also counts the round trips (waits for the probe's reply) of
// one of each of our operations, as XQ-sim's transaction log gives them per host command, on
// boards of their own: over the socket TAP, and over the FTDI probe of the stand-in libusb (the
// count a hardware user waits for), where that is built.
//
// Run it from a release build made with -DXQ_BENCHMARKS=ON:
//   cmake --build build/release --target xq_sim_mips_debug_bench
//   build/release/bench/xq_sim_mips_debug_bench
// The build tree's XQ-sim, mips_board, stand-in libusb and programs are found by themselves;
// other ones are named with --xq_sim=, --mips_board=, --fake_libusb= (its folder),
// --board_demo=, --board_demo_le= (the MIPS32 demos the stand-in runs), --linux_demo=, --qemu=,
// --linux_demo_le=, --qemu_le=, --board_demo64=, --linux_demo64=, --qemu64= and --gdb=. A figure
// whose programs are missing is skipped with the reason. Google Benchmark's own flags work as
// usual.

#include "bench/child_process.h"
#include "bench/rate_report.h"
#include "bench/scratch_directory.h"
#include "bench/xq_sim_board_peer.h"
#include "foundation/ipc/service_discovery.h"
#include "protocol/client/client_interface.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::string xq_sim_path = xq_bench::built_xq_sim();
std::string board_path = xq_bench::built_mips_board();
#ifdef XQ_MIPS_LINUX_DEMO
std::string linux_demo_path = XQ_MIPS_LINUX_DEMO;
#else
std::string linux_demo_path;
#endif
#ifdef XQ_QEMU_MIPS
std::string qemu_path = XQ_QEMU_MIPS;
#else
std::string qemu_path;
#endif
#ifdef XQ_MIPS_LINUX_DEMO_LE
std::string linux_demo_le_path = XQ_MIPS_LINUX_DEMO_LE;
#else
std::string linux_demo_le_path;
#endif
#ifdef XQ_QEMU_MIPSEL
std::string qemu_le_path = XQ_QEMU_MIPSEL;
#else
std::string qemu_le_path;
#endif
#ifdef XQ_MIPS_BOARD_DEMO_BE
std::string board_demo_be_path = XQ_MIPS_BOARD_DEMO_BE;
#else
std::string board_demo_be_path;
#endif
#ifdef XQ_MIPS_BOARD_DEMO_LE
std::string board_demo_le_path = XQ_MIPS_BOARD_DEMO_LE;
#else
std::string board_demo_le_path;
#endif
std::string fake_libusb_path = xq_bench::built_fake_libusb();
std::string board_demo64_path = xq_bench::built_board_demo64();
#ifdef XQ_MIPS64_LINUX_DEMO
std::string linux_demo64_path = XQ_MIPS64_LINUX_DEMO;
#else
std::string linux_demo64_path;
#endif
#ifdef XQ_QEMU_MIPS64EL
std::string qemu64_path = XQ_QEMU_MIPS64EL;
#else
std::string qemu64_path;
#endif
#ifdef XQ_GDB_MULTIARCH
std::string gdb_path = XQ_GDB_MULTIARCH;
#else
std::string gdb_path;
#endif

using xq_bench::best_rate;
using xq_bench::child_process;
using xq_bench::clock_type;
using xq_bench::free_port;
using xq_bench::measured_rate;
using xq_bench::rate_keeper;
using xq_bench::require_file;
using xq_bench::scratch_directory;
using xq_bench::take_path_argument;

constexpr auto start_deadline = std::chrono::seconds(30);
constexpr auto answer_deadline = std::chrono::seconds(30);

// The board's core: core 0 of SoC 0 (the only core, or the cluster's only VP); the PC is register
// 66 of the MIPS naming, after the GPRs 0 to 31.
const Nail::TargetSelector board_core(0, 0);
constexpr std::uint32_t abi_o32 = 6;
constexpr std::uint32_t abi_n64 = 9;
constexpr std::uint32_t board_pc = 66;

constexpr std::uint32_t block_bytes = 64 * 1024;
constexpr std::uint32_t block_words = block_bytes / 4;
constexpr std::uint32_t host_order = 0;
constexpr std::size_t gpr_count = 32;

const char* const client_user = "debug-bench";

// gdb's names of the GPRs read, in the o32 and the n64 naming (a4 to a7 where o32 has t0 to t3);
// the PC follows them.
using gpr_name_table = const char* const[gpr_count];
gpr_name_table o32_gpr_names = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "s8", "ra"};
gpr_name_table n64_gpr_names = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "a4", "a5", "a6",
                                "a7",   "t0", "t1", "t2", "t3", "s0", "s1", "s2", "s3", "s4", "s5",
                                "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "s8", "ra"};
const char* const gdb_pc_name = "pc";

// A core of the board that XQ-sim debugs: how the board program makes it and how the host
// addresses it.
struct board_target {
    const char* name;
    // The gdb peer of the same ISA and byte order.
    const char* peer;
    // Whether the goals apply to its ratios; the other targets' are compared with the first's.
    bool goal_target;
    // The --tap description; the 64-bit demo is added as its program when program64 is set.
    const char* tap;
    bool program64;
    std::uint32_t abi;
    // The RAM the block is read from (its first 64 KiB) and the PC of the loop lies in.
    std::uint64_t ram_first;
    std::uint64_t ram_end;
    std::uint32_t address_kind;
    // The demo a MIPS32 core runs on the FTDI stand-in, which runs no program by itself, and the
    // flag that names another; none for the 64-bit targets, whose program the description names.
    const std::string* ftdi_program;
    const char* ftdi_program_flag;
};

// The MIPS32 core's RAM is 16 MiB through kseg0; the 64-bit loop runs in the first MiB of ckseg0
// (all of a DBU cluster's RAM). The board lets a DBU cluster's VPs run a step budget before each
// register capture, one after the other on the board's own thread, where the hardware runs them
// beside the scans: with the default budget of 20000 steps the VP's debug monitor loop costs the
// board about 0.4 ms per scan, which would be measured as ours. 200 steps keep the round trips
// within a few percent of those with the default (--round_trips shows them).
const board_target board_targets[] = {
    {"mips32", "mips32", true, "mips32", false, abi_o32, 0x80000000, 0x81000000,
     TargetAddress::kind_unset, &board_demo_be_path, "--board_demo="},
    {"mips32-le", "mips32-le", true, "mips32,endian=little", false, abi_o32, 0x80000000, 0x81000000,
     TargetAddress::kind_unset, &board_demo_le_path, "--board_demo_le="},
    {"mips64", "mips64", false, "mips64,endian=little", true, abi_n64, 0xFFFFFFFF80000000,
     0xFFFFFFFF80100000, TargetAddress::kind_64, nullptr, nullptr},
    {"mips64-dbu", "mips64", false, "dbu,cores=1,vps=1,endian=little,budget=200", true, abi_n64,
     0xFFFFFFFF80000000, 0xFFFFFFFF80100000, TargetAddress::kind_64, nullptr, nullptr},
};

// A Linux build of the loop under qemu's gdb stub, debugged by gdb.
struct gdb_peer {
    const char* name;
    const std::string* qemu;
    const char* qemu_flag;
    const std::string* program;
    const char* program_flag;
    const gpr_name_table* gprs;
};

const gdb_peer gdb_peers[] = {
    {"mips32", &qemu_path, "--qemu=", &linux_demo_path, "--linux_demo=", &o32_gpr_names},
    {"mips32-le", &qemu_le_path, "--qemu_le=", &linux_demo_le_path,
     "--linux_demo_le=", &o32_gpr_names},
    {"mips64", &qemu64_path, "--qemu64=", &linux_demo64_path, "--linux_demo64=", &n64_gpr_names},
};

// --- Our side: the protocol client, XQ-sim, the board ----------------------------------------

// How XQ-sim reaches the board's core: over the socket TAP of the mips_board program, or over
// the stand-in libusb's FTDI probe with the core inside XQ-sim.
enum class probe_kind { socket_tap, ftdi };

// The mips_board program with the target's core running its program and XQ-sim serving it over
// the socket TAP (or XQ-sim running the core on the FTDI stand-in), and a client device
// connected to XQ-sim with the chain detected. A counted side has XQ-sim log each host
// command's round trips (the verbose log slows the timed figures, which are never counted).
class xq_sim_side {
public:
    xq_sim_side(const board_target& target, probe_kind probe, bool counted) : target_(target) {
        require_file(xq_sim_path, "XQ-sim", "--xq_sim=");
        std::string tap = target.tap;
        if (target.program64) {
            require_file(board_demo64_path, "64-bit board demo program", "--board_demo64=");
            tap += ",elf=" + board_demo64_path;
        }
        if (probe == probe_kind::socket_tap) {
            require_file(board_path, "mips_board program", "--mips_board=");
            peer_ = std::make_unique<xq_bench::xq_sim_board_peer>(xq_sim_path, board_path, tap,
                                                                  name_, client_user);
        } else {
            require_file(fake_libusb_path + "/libusb-1.0.so.0", "stand-in libusb",
                         "--fake_libusb=");
            // A 64-bit target's description names its program already.
            if (!target.program64) {
                require_file(*target.ftdi_program, "board demo program", target.ftdi_program_flag);
                tap += ",elf=" + *target.ftdi_program;
            }
            peer_ = std::make_unique<xq_bench::xq_sim_board_peer>(
                xq_sim_path, xq_bench::xq_sim_board_peer::ftdi_stand_in{fake_libusb_path}, tap,
                name_, client_user);
        }
        device_ = &peer_->device();
        if (counted) {
            // The per-command round-trip lines are debug lines.
            device_->WriteSetting(board_core, "log level", integer_variant(std::uint32_t{5}),
                                  Nail::kSettingTypeUnsigned32, Nail::SettingScope::probe);
        }
        for (std::uint32_t i = 0; i < gpr_count; ++i) {
            register_ids_.push_back(i);
        }
        register_ids_.push_back(board_pc);
    }
    ~xq_sim_side() { peer_.reset(); }
    xq_sim_side(const xq_sim_side&) = delete;
    xq_sim_side& operator=(const xq_sim_side&) = delete;

    const board_target& target() const { return target_; }

    void halt() {
        device_->Suspend({board_core});
        halted_ = true;
    }
    void resume() {
        halted_ = false;
        device_->Resume({board_core}, 0);
    }
    // The program runs from the start.
    void ensure_halted() {
        if (!halted_) {
            halt();
        }
    }

    std::vector<integer_variant> registers() {
        return device_->ReadRegistersByIndex(board_core, register_ids_, target_.abi);
    }

    std::uint32_t read_block(std::vector<std::uint32_t>& words) {
        std::uint32_t done = 0;
        device_->ReadMemory(board_core, 0, TargetAddress(target_.ram_first, target_.address_kind),
                            4, block_words, words.data(), done, host_order, nullptr, std::nullopt);
        return done;
    }
    std::uint32_t write_block(const std::vector<std::uint32_t>& words) {
        std::uint32_t done = 0;
        device_->WriteMemory(board_core, 0, TargetAddress(target_.ram_first, target_.address_kind),
                             4, block_words, words.data(), done, host_order, nullptr, std::nullopt);
        return done;
    }

    // The round trips of every host command so far, as a counted side's XQ-sim logs them: the
    // running sum in its last per-command line ("round trips:N total:SUM"); 0 before the first.
    std::uint64_t round_trips() {
        const std::string log = device_->ReadDiagnosticFile(board_core, "XQ Verbose Log");
        const std::size_t line = log.rfind("round trips:");
        const std::size_t total = log.find("total:", line == std::string::npos ? 0 : line);
        if (line == std::string::npos || total == std::string::npos) {
            return 0;
        }
        return std::stoull(log.substr(total + 6));
    }

private:
    const board_target& target_;
    const std::string name_ = "mips-debug-bench-" + std::to_string(getpid()) + "-" + target_.name;
    std::unique_ptr<xq_bench::xq_sim_board_peer> peer_;
    Nail::IDevice* device_ = nullptr;
    std::vector<std::uint32_t> register_ids_;
    bool halted_ = false;
};

// --- The peer: gdb-multiarch on qemu -g ------------------------------------------------------

// The values of a register list in an MI result, e.g.
// ^done,register-values=[{number="72",value="0x0"},...].
std::vector<std::uint64_t> mi_register_values(const std::string& result) {
    static const std::regex value("value=\"(0x[0-9a-fA-F]+)\"");
    std::vector<std::uint64_t> values;
    for (std::sregex_iterator i(result.begin(), result.end(), value), end; i != end; ++i) {
        values.push_back(std::stoull((*i)[1].str(), nullptr, 16));
    }
    return values;
}

// The strings of an MI list, e.g. register-names=["","zero",...].
std::vector<std::string> mi_strings(const std::string& result) {
    const std::size_t open = result.find('[');
    std::vector<std::string> strings;
    if (open == std::string::npos) {
        return strings;
    }
    static const std::regex quoted("\"([^\"]*)\"");
    for (std::sregex_iterator
             i(result.begin() + static_cast<std::ptrdiff_t>(open), result.end(), quoted),
         end;
         i != end; ++i) {
        strings.push_back((*i)[1].str());
    }
    return strings;
}

// qemu running the Linux build of the demo loop under its gdb stub, and one gdb-multiarch
// attached to it, kept alive and driven over its MI (each command with a token of its own, so
// that its result record is told apart from everything else gdb prints).
class gdb_side {
public:
    explicit gdb_side(const gdb_peer& peer) {
        const std::string& program = *peer.program;
        require_file(program, "Linux demo program", peer.program_flag);
        require_file(*peer.qemu, "qemu", peer.qemu_flag);
        require_file(gdb_path, "gdb-multiarch", "--gdb=");
        const std::string port = std::to_string(free_port());
        qemu_ = std::make_unique<child_process>(
            std::vector<std::string>{*peer.qemu, "-g", port, program}, std::vector<std::string>{},
            scratch_.path());
        gdb_ = std::make_unique<child_process>(
            std::vector<std::string>{gdb_path, "-q", "-nx", "--interpreter=mi2", program},
            std::vector<std::string>{"HOME=" + scratch_.path()}, scratch_.path(), SIGTERM);
        gdb_->wait_for(std::regex("^\\(gdb\\)"), clock_type::now() + start_deadline);
        command("-gdb-set mi-async on");
        command("-gdb-set confirm off");
        command("-interpreter-exec console \"handle SIGINT stop print nopass\"");
        // gdb retries a refused connection for a while, so qemu needs no time to listen.
        command("-target-select remote 127.0.0.1:" + port, "^connected");

        const std::vector<std::string> names = mi_strings(command("-data-list-register-names"));
        std::string list;
        for (const char* wanted : *peer.gprs) {
            list += " " + register_number(names, wanted);
        }
        list += " " + register_number(names, gdb_pc_name);
        registers_command_ = "-data-list-register-values x" + list;

        // 64 KiB of the stack area, below the page of the stack pointer.
        const std::string sp = command("-data-evaluate-expression $sp");
        static const std::regex number("value=\"(\\d+)\"");
        std::smatch found;
        if (!std::regex_search(sp, found, number)) {
            throw std::runtime_error("gdb gave no stack pointer: " + sp);
        }
        const std::uint64_t stack = std::stoull(found[1].str());
        block_address_ = (stack & ~std::uint64_t{0xFFF}) - block_bytes;
        // The program stands at its entry since gdb attached; that stop is reported already.
        async_.clear();
        // A SIGINT that reaches qemu-user just as the guest first runs can end qemu instead of
        // stopping the guest; the first run therefore lasts a moment before its halt.
        resume();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        halt();
    }
    ~gdb_side() {
        // gdb first, so that it leaves qemu's stub behind before qemu goes.
        gdb_.reset();
        qemu_.reset();
    }
    gdb_side(const gdb_side&) = delete;
    gdb_side& operator=(const gdb_side&) = delete;

    std::uint64_t block_address() const { return block_address_; }

    // Stops the running guest (see the top of the file for why this is a signal) and waits for
    // gdb to report the stop.
    void halt() {
        if (kill(qemu_->pid(), SIGINT) != 0) {
            throw std::runtime_error("cannot signal qemu");
        }
        wait_async("*stopped");
        halted_ = true;
    }
    void resume() {
        halted_ = false;
        command("-exec-continue", "^running");
        wait_async("*running");
    }
    void ensure_halted() {
        if (!halted_) {
            halt();
        }
    }

    std::vector<std::uint64_t> registers(bool fresh) {
        if (fresh) {
            command("maint flush register-cache");
        }
        return mi_register_values(command(registers_command_));
    }

    // The bytes read, as the hex text of the result's contents.
    std::string read_block() {
        const std::string result =
            command("-data-read-memory-bytes " + std::to_string(block_address_) + " " +
                    std::to_string(block_bytes));
        // Searched by hand: std::regex recurses per character and would not survive 128 KiB of
        // hex.
        static const std::string key = "contents=\"";
        std::string hex;
        for (std::size_t at = result.find(key); at != std::string::npos;) {
            const std::size_t first = at + key.size();
            const std::size_t end = result.find('"', first);
            if (end == std::string::npos) {
                break;
            }
            hex.append(result, first, end - first);
            at = result.find(key, end);
        }
        return hex;
    }
    // Writes the bytes given as hex text at the block's address.
    void write_block(const std::string& hex) {
        command("-data-write-memory-bytes " + std::to_string(block_address_) + " " + hex);
    }

    // Sends an MI command and returns its result record; throws on ^error or on any other result
    // class than the one expected.
    std::string command(const std::string& text, const std::string& expected = "^done") {
        const std::string token = std::to_string(++token_);
        gdb_->send_line(token + text);
        const auto deadline = clock_type::now() + answer_deadline;
        for (;;) {
            std::string line = gdb_->next_line(deadline);
            if (line.compare(0, token.size(), token) == 0 && line.size() > token.size() &&
                line[token.size()] == '^') {
                const std::string result = line.substr(token.size());
                if (result.compare(0, expected.size(), expected) != 0) {
                    throw std::runtime_error("gdb answered \"" + text + "\" with " +
                                             result.substr(0, 300) + qemu_output());
                }
                return result;
            }
            keep_async(line);
        }
    }

private:
    static std::string register_number(const std::vector<std::string>& names,
                                       const std::string& wanted) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == wanted) {
                return std::to_string(i);
            }
        }
        throw std::runtime_error("gdb names no register " + wanted);
    }

    // What qemu printed, for a failure's text: its lines so far, taken without waiting.
    std::string qemu_output() {
        std::string text = "; qemu's output:";
        try {
            for (int i = 0; i < 20; ++i) {
                text += "\n" + qemu_->next_line(clock_type::now());
            }
        } catch (const std::exception& e) {
            text += "\n" + std::string(e.what());
        }
        return text;
    }

    void keep_async(const std::string& line) {
        if (!line.empty() && line[0] == '*') {
            async_.push_back(line);
        }
    }

    // Waits for an asynchronous record that starts with prefix; records seen while waiting for a
    // command's result count too.
    void wait_async(const std::string& prefix) {
        const auto deadline = clock_type::now() + answer_deadline;
        for (;;) {
            while (!async_.empty()) {
                const std::string line = async_.front();
                async_.pop_front();
                if (line.compare(0, prefix.size(), prefix) == 0) {
                    return;
                }
            }
            keep_async(gdb_->next_line(deadline));
        }
    }

    scratch_directory scratch_{"xq-mips-debug-bench"};
    std::unique_ptr<child_process> qemu_;
    std::unique_ptr<child_process> gdb_;
    std::string registers_command_;
    std::uint64_t block_address_ = 0;
    std::uint64_t token_ = 0;
    std::deque<std::string> async_;
    bool halted_ = true;
};

// --- The benchmarks --------------------------------------------------------------------------

// Each side is made on first use and kept for every figure; null (with the reason kept) when it
// cannot be made.
template <class Side>
struct shared_side {
    explicit shared_side(std::function<std::unique_ptr<Side>()> maker) : make(std::move(maker)) {}

    std::function<std::unique_ptr<Side>()> make;
    std::unique_ptr<Side> side;
    std::string failure;

    Side* get() {
        if (!side && failure.empty()) {
            try {
                side = make();
            } catch (const std::exception& e) {
                failure = e.what();
            }
        }
        return side.get();
    }
};

// Ours by target and gdb's by peer, in the order of the tables above.
std::deque<shared_side<xq_sim_side>> ours;
std::deque<shared_side<gdb_side>> theirs;

// Runs the figure's body with the side; an exception skips the figure with its text.
template <class Side, class Body>
void with_side(benchmark::State& state, shared_side<Side>& shared, Body body) {
    Side* side = shared.get();
    if (side == nullptr) {
        state.SkipWithError(shared.failure.c_str());
        return;
    }
    try {
        body(*side);
        state.SetItemsProcessed(state.iterations());
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

using seconds = std::chrono::duration<double>;

// Whether registers read from the halted board core are its program's: all of them, $zero 0 and
// the PC in the RAM the loop runs in.
void check_board_registers(const std::vector<integer_variant>& values, const board_target& target) {
    const std::uint64_t pc = values.empty() ? 0 : values.back().to_uint64();
    if (values.size() != gpr_count + 1 || values[0].to_uint64() != 0 || pc < target.ram_first ||
        pc >= target.ram_end) {
        throw std::runtime_error("the halted core's registers are not the demo's");
    }
}

// A running core halted, then its GPRs and PC read: the halt timed as well, or only the read.
void gprs_after_halt_xq_sim(benchmark::State& state, shared_side<xq_sim_side>& shared,
                            bool halt_timed) {
    with_side(state, shared, [&](xq_sim_side& side) {
        side.ensure_halted();
        for (auto _ : state) {
            side.resume();
            if (!halt_timed) {
                side.halt();
            }
            const auto start = clock_type::now();
            if (halt_timed) {
                side.halt();
            }
            const std::vector<integer_variant> values = side.registers();
            state.SetIterationTime(seconds(clock_type::now() - start).count());
            check_board_registers(values, side.target());
        }
    });
}

void halt_gprs_xq_sim(benchmark::State& state, shared_side<xq_sim_side>& shared) {
    gprs_after_halt_xq_sim(state, shared, true);
}

void halt_gprs_gdb(benchmark::State& state, shared_side<gdb_side>& shared) {
    with_side(state, shared, [&](gdb_side& side) {
        side.ensure_halted();
        for (auto _ : state) {
            side.resume();
            const auto start = clock_type::now();
            side.halt();
            const std::vector<std::uint64_t> values = side.registers(false);
            state.SetIterationTime(seconds(clock_type::now() - start).count());
            if (values.size() != gpr_count + 1 || values[0] != 0 || values.back() == 0) {
                throw std::runtime_error("gdb's registers of the stopped program are not whole");
            }
        }
    });
}

void first_gprs_xq_sim(benchmark::State& state, shared_side<xq_sim_side>& shared) {
    gprs_after_halt_xq_sim(state, shared, false);
}

void first_gprs_gdb(benchmark::State& state, shared_side<gdb_side>& shared) {
    with_side(state, shared, [&](gdb_side& side) {
        side.ensure_halted();
        for (auto _ : state) {
            // The flushed cache makes gdb ask qemu as it does after a stop.
            const auto start = clock_type::now();
            const std::size_t count = side.registers(true).size();
            state.SetIterationTime(seconds(clock_type::now() - start).count());
            if (count != gpr_count + 1) {
                throw std::runtime_error("gdb read fewer registers than asked");
            }
        }
    });
}

void repeat_gprs_xq_sim(benchmark::State& state, shared_side<xq_sim_side>& shared) {
    with_side(state, shared, [&](xq_sim_side& side) {
        side.ensure_halted();
        for (auto _ : state) {
            if (side.registers().size() != gpr_count + 1) {
                throw std::runtime_error("XQ-sim read fewer registers than asked");
            }
        }
    });
}

void repeat_gprs_gdb(benchmark::State& state, shared_side<gdb_side>& shared) {
    with_side(state, shared, [&](gdb_side& side) {
        side.ensure_halted();
        for (auto _ : state) {
            if (side.registers(false).size() != gpr_count + 1) {
                throw std::runtime_error("gdb read fewer registers than asked");
            }
        }
    });
}

void read_64k_xq_sim(benchmark::State& state, shared_side<xq_sim_side>& shared) {
    with_side(state, shared, [&](xq_sim_side& side) {
        side.ensure_halted();
        std::vector<std::uint32_t> words(block_words);
        for (auto _ : state) {
            if (side.read_block(words) != block_words) {
                throw std::runtime_error("XQ-sim read less than 64 KiB");
            }
            benchmark::DoNotOptimize(words.data());
        }
        state.SetBytesProcessed(state.iterations() * block_bytes);
    });
}

void read_64k_gdb(benchmark::State& state, shared_side<gdb_side>& shared) {
    with_side(state, shared, [&](gdb_side& side) {
        side.ensure_halted();
        for (auto _ : state) {
            if (side.read_block().size() != 2 * block_bytes) {
                throw std::runtime_error("gdb read less than 64 KiB");
            }
        }
        state.SetBytesProcessed(state.iterations() * block_bytes);
    });
}

void write_64k_xq_sim(benchmark::State& state, shared_side<xq_sim_side>& shared) {
    with_side(state, shared, [&](xq_sim_side& side) {
        side.ensure_halted();
        std::vector<std::uint32_t> words(block_words);
        if (side.read_block(words) != block_words) {
            throw std::runtime_error("XQ-sim read less than 64 KiB");
        }
        for (auto _ : state) {
            if (side.write_block(words) != block_words) {
                throw std::runtime_error("XQ-sim wrote less than 64 KiB");
            }
        }
        state.SetBytesProcessed(state.iterations() * block_bytes);
    });
}

void write_64k_gdb(benchmark::State& state, shared_side<gdb_side>& shared) {
    with_side(state, shared, [&](gdb_side& side) {
        side.ensure_halted();
        const std::string bytes = side.read_block();
        if (bytes.size() != 2 * block_bytes) {
            throw std::runtime_error("gdb read less than 64 KiB");
        }
        for (auto _ : state) {
            side.write_block(bytes);
        }
        state.SetBytesProcessed(state.iterations() * block_bytes);
    });
}

// The operations, with their figures on both sides and the goal of the MIPS32 ratios (the other
// targets' goal is the big-endian MIPS32 ratio).
struct operation {
    const char* name;
    void (*ours)(benchmark::State&, shared_side<xq_sim_side>&);
    void (*theirs)(benchmark::State&, shared_side<gdb_side>&);
    bool manual_time;
    std::optional<double> goal;
};

const operation operations[] = {
    {"halt_gprs", halt_gprs_xq_sim, halt_gprs_gdb, true, 1.5},
    {"first_gprs", first_gprs_xq_sim, first_gprs_gdb, true, 1.0},
    {"repeat_gprs", repeat_gprs_xq_sim, repeat_gprs_gdb, false, std::nullopt},
    {"read_64k", read_64k_xq_sim, read_64k_gdb, false, 3.0},
    {"write_64k", write_64k_xq_sim, write_64k_gdb, false, 3.0},
};

std::string ours_figure(const operation& op, const board_target& target) {
    return std::string(op.name) + "/" + target.name + "/XQ-sim";
}
std::string theirs_figure(const operation& op, const gdb_peer& peer) {
    return std::string(op.name) + "/" + peer.name + "/gdb";
}

void register_figures() {
    for (const board_target& target : board_targets) {
        ours.emplace_back([&target] {
            return std::make_unique<xq_sim_side>(target, probe_kind::socket_tap, false);
        });
    }
    for (const gdb_peer& peer : gdb_peers) {
        theirs.emplace_back([&peer] { return std::make_unique<gdb_side>(peer); });
    }
    // Operation by operation, so that the figures compared run close in time.
    for (const operation& op : operations) {
        const auto timed = [&op](benchmark::internal::Benchmark* figure) {
            if (op.manual_time) {
                figure->UseManualTime();
            } else {
                figure->UseRealTime();
            }
        };
        for (std::size_t i = 0; i < std::size(board_targets); ++i) {
            shared_side<xq_sim_side>& side = ours[i];
            timed(benchmark::RegisterBenchmark(
                ours_figure(op, board_targets[i]).c_str(),
                [&op, &side](benchmark::State& state) { op.ours(state, side); }));
        }
        for (std::size_t i = 0; i < std::size(gdb_peers); ++i) {
            shared_side<gdb_side>& side = theirs[i];
            timed(benchmark::RegisterBenchmark(
                theirs_figure(op, gdb_peers[i]).c_str(),
                [&op, &side](benchmark::State& state) { op.theirs(state, side); }));
        }
    }
}

// --- The summary -----------------------------------------------------------------------------

std::string milliseconds_text(std::optional<double> rate) {
    if (!rate || *rate <= 0) {
        return "-";
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f ms", 1000.0 / *rate);
    return buffer;
}

const gdb_peer& peer_of(const board_target& target) {
    for (const gdb_peer& peer : gdb_peers) {
        if (std::strcmp(peer.name, target.peer) == 0) {
            return peer;
        }
    }
    throw std::logic_error(std::string("no gdb peer ") + target.peer);
}

// A target's rates of an operation, ours and gdb's, from the medians or the best runs.
struct rate_pair {
    std::optional<double> ours;
    std::optional<double> theirs;

    // The ratio of the mean times, ours / gdb.
    std::optional<double> ratio() const {
        if (!ours || !theirs || *ours <= 0 || *theirs <= 0) {
            return std::nullopt;
        }
        return *theirs / *ours;
    }
};

rate_pair rates_of(const operation& op, const board_target& target, bool best) {
    const std::string ours_name = ours_figure(op, target);
    const std::string gdb_name = theirs_figure(op, peer_of(target));
    return {best ? best_rate(ours_name) : measured_rate(ours_name),
            best ? best_rate(gdb_name) : measured_rate(gdb_name)};
}

// One operation's lines: per target, both mean times and the ratio, for the median (or only) runs
// and for the best runs; the MIPS32 line against the goal, the 64-bit ones against the MIPS32
// ratio.
void print_comparison(const operation& op) {
    const board_target& reference = board_targets[0];
    for (const board_target& target : board_targets) {
        for (const bool best : {false, true}) {
            const rate_pair rates = rates_of(op, target, best);
            std::printf("%-10s %-11s %-7s %14s %14s", op.name, target.name,
                        best ? "best" : "median", milliseconds_text(rates.ours).c_str(),
                        milliseconds_text(rates.theirs).c_str());
            if (const std::optional<double> ratio = rates.ratio()) {
                std::printf(" %10.2f", *ratio);
                if (target.goal_target) {
                    if (op.goal) {
                        std::printf("   goal at most %.1f: %s", *op.goal,
                                    *ratio <= *op.goal ? "met" : "NOT met");
                    }
                } else if (const auto mips32 = rates_of(op, reference, best).ratio()) {
                    std::printf("   goal no worse than %s's %.2f: %s", reference.name, *mips32,
                                *ratio <= *mips32 ? "met" : "NOT met");
                }
            }
            std::printf("\n");
        }
    }
}

// Round-trip goals of the MIPS32 operations: halt and GPRs at most 8, a first GPR read at most
// 3, 64 KiB in at most one per 64 words.
const char* const round_trip_goals =
    "goals: halt_gprs <= 8, first_gprs <= 3, 64 KiB <= 256 (one per 64 words)";

// One of each of our operations on a board of its own reached one way, with the round trips each
// took: the halt and GPRs, the first GPR read after a halt and the same read again, the first
// 64 KiB read after a halt (which loads the fast monitor), the same read again and the 64 KiB
// written back.
void print_round_trips(probe_kind probe) {
    std::printf("\nRound trips per operation over %s (one each, from XQ-sim's log):\n",
                probe == probe_kind::socket_tap ? "the socket TAP" : "the FTDI stand-in");
    std::printf("%-11s %10s %10s %11s %10s %10s %10s\n", "target", "halt_gprs", "first_gprs",
                "repeat_gprs", "read_first", "read_again", "write_64k");
    for (const board_target& target : board_targets) {
        std::printf("%-11s", target.name);
        try {
            xq_sim_side side(target, probe, true);
            std::uint64_t before = 0;
            const auto count = [&](int width, const std::function<void()>& work) {
                before = side.round_trips();
                work();
                std::printf(" %*llu", width,
                            static_cast<unsigned long long>(side.round_trips() - before));
            };
            const auto gprs = [&] { check_board_registers(side.registers(), target); };
            std::vector<std::uint32_t> words(block_words);
            const auto read = [&] {
                if (side.read_block(words) != block_words) {
                    throw std::runtime_error("XQ-sim read less than 64 KiB");
                }
            };
            side.ensure_halted();
            side.resume();
            count(10, [&] {
                side.halt();
                gprs();
            });
            side.resume();
            side.halt();
            count(10, gprs);
            count(11, gprs);
            count(10, read);
            count(10, read);
            count(10, [&] {
                if (side.write_block(words) != block_words) {
                    throw std::runtime_error("XQ-sim wrote less than 64 KiB");
                }
            });
            std::printf("\n");
        } catch (const std::exception& e) {
            std::printf("   not counted: %s\n", e.what());
        }
    }
    std::printf("%s\n", round_trip_goals);
}

} // namespace

int main(int argc, char** argv) {
    // Our own flags first; the rest go to Google Benchmark.
    bool count_round_trips = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--round_trips") == 0) {
            count_round_trips = true;
        } else if (!take_path_argument(argv[i], "--xq_sim=", xq_sim_path) &&
                   !take_path_argument(argv[i], "--mips_board=", board_path) &&
                   !take_path_argument(argv[i], "--linux_demo=", linux_demo_path) &&
                   !take_path_argument(argv[i], "--qemu=", qemu_path) &&
                   !take_path_argument(argv[i], "--linux_demo_le=", linux_demo_le_path) &&
                   !take_path_argument(argv[i], "--qemu_le=", qemu_le_path) &&
                   !take_path_argument(argv[i], "--fake_libusb=", fake_libusb_path) &&
                   !take_path_argument(argv[i], "--board_demo=", board_demo_be_path) &&
                   !take_path_argument(argv[i], "--board_demo_le=", board_demo_le_path) &&
                   !take_path_argument(argv[i], "--board_demo64=", board_demo64_path) &&
                   !take_path_argument(argv[i], "--linux_demo64=", linux_demo64_path) &&
                   !take_path_argument(argv[i], "--qemu64=", qemu64_path) &&
                   !take_path_argument(argv[i], "--gdb=", gdb_path)) {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    // A peer that goes away must not end this program through a write to its pipe.
    signal(SIGPIPE, SIG_IGN);

    register_figures();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    rate_keeper reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    ours.clear();
    theirs.clear();

    std::printf("\nMean time per operation (ratio: ours / gdb on qemu of the same ISA):\n");
    std::printf("%-10s %-11s %-7s %14s %14s %10s\n", "operation", "target", "runs", "XQ-sim", "gdb",
                "ratio");
    for (const operation& op : operations) {
        print_comparison(op);
    }
    if (count_round_trips) {
        print_round_trips(probe_kind::socket_tap);
        print_round_trips(probe_kind::ftdi);
    }
    return 0;
}
