// Debugging a running MIPS32 program, this project's way beside gdb's, in the same run and on the
// same program (the board's demo loop, big-endian):
//
//   halt_gprs/XQ-sim  the protocol client asks the real XQ-sim to halt the core (Suspend), then
//                     reads the 32 GPRs and the PC in one ReadRegistersByIndex; XQ-sim reaches
//                     the mips_board program over the socket TAP. The core is resumed before
//                     each halt, outside the timed part, so every halt stops a running core.
//   halt_gprs/gdb     gdb-multiarch, driven over its MI, debugging qemu-mips -g running the same
//                     loop as a Linux program: the halt, then -data-list-register-values for the
//                     32 GPRs and the PC. qemu's user-mode gdb stub does not look at its socket
//                     while the guest runs, so gdb's own interrupt (-exec-interrupt, a 0x03
//                     byte) never stops a loop without system calls; the halt is therefore
//                     SIGINT sent to qemu, which stops the guest and reports the signal to gdb
//                     (gdb passes no SIGINT on to the guest when it goes on).
//   gprs/XQ-sim       the core halted, the 32 GPRs and the PC read again
//   gprs/gdb          the same after "maint flush register-cache", so that gdb asks qemu
//                     again instead of answering from its register cache
//   read_64k/XQ-sim   64 KiB of RAM (0x80000000) read as 16384 words, the core halted
//   read_64k/gdb      -data-read-memory-bytes of 64 KiB of the program's stack area
//
// Every figure is a counter in items per second (operations per second); the summary after the
// runs gives each operation's mean time on both sides and the ratio ours / gdb (the goal for the
// registers is at most 2), once from the medians when the runs are repeated and once from the
// best runs. Our side makes well over a hundred socket-TAP round trips per register read where
// gdb makes one, so on a busy machine its figures swing with the load: repeat the runs
// (--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true) and read both lines.
//
// Run it from a release build made with -DXQ_BENCHMARKS=ON:
//   cmake --build build/release --target xq_sim_mips_debug_bench
//   build/release/bench/xq_sim_mips_debug_bench
// The build tree's XQ-sim, mips_board and Linux demo program are found by themselves; other ones
// are named with --xq_sim=, --mips_board=, --linux_demo=, --qemu= and --gdb=. A side whose
// programs are missing is skipped with the reason. Google Benchmark's own flags work as usual.

#include "bench/loopback_peer.h"
#include "bench/scratch_directory.h"
#include "foundation/ipc/service_discovery.h"
#include "protocol/client/client_interface.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

#ifdef XQ_SIM_PROGRAM
std::string xq_sim_path = XQ_SIM_PROGRAM;
#else
std::string xq_sim_path;
#endif
#ifdef XQ_MIPS_BOARD_PROGRAM
std::string board_path = XQ_MIPS_BOARD_PROGRAM;
#else
std::string board_path;
#endif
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
#ifdef XQ_GDB_MULTIARCH
std::string gdb_path = XQ_GDB_MULTIARCH;
#else
std::string gdb_path;
#endif

using clock_type = std::chrono::steady_clock;
constexpr auto start_deadline = std::chrono::seconds(30);
constexpr auto answer_deadline = std::chrono::seconds(30);

// The board's core: core 0 of SoC 0, registers named the o32 way (GPRs 0 to 31, the PC 66).
const Nail::TargetSelector board_core(0, 0);
constexpr std::uint32_t abi_o32 = 6;
constexpr std::uint32_t board_pc = 66;
// The board's RAM, seen through kseg0: 16 MiB from 0x80000000.
constexpr std::uint32_t ram_first = 0x80000000;
constexpr std::uint32_t ram_end = 0x81000000;

constexpr std::uint32_t block_bytes = 64 * 1024;
constexpr std::uint32_t block_words = block_bytes / 4;
constexpr std::uint32_t host_order = 0;
constexpr std::size_t gpr_count = 32;

const char* const client_user = "debug-bench";
const char* const client_identity = "debug-bench@localhost";

// gdb's names of the registers read: the 32 GPRs of the o32 naming and the PC.
const char* const gdb_gpr_names[gpr_count] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3",
                                              "t0",   "t1", "t2", "t3", "t4", "t5", "t6", "t7",
                                              "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7",
                                              "t8",   "t9", "k0", "k1", "gp", "sp", "s8", "ra"};
const char* const gdb_pc_name = "pc";

using xq_bench::best_rate;
using xq_bench::measured_rate;
using xq_bench::rate_keeper;
using xq_bench::take_path_argument;

// --- Child processes -------------------------------------------------------------------------

using xq_bench::scratch_directory;

// A program in a process of its own: its standard input a pipe this side writes, its standard
// output and error one pipe that a thread reads, so that no amount of output can stall the
// program. The lines are kept for next_line until stop_keeping. Ended with the object: the input
// closed and the given signal sent, then SIGKILL if it has not ended within a few seconds.
class child_process {
public:
    child_process(const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment_changes, const std::string& folder,
                  int stop_signal = SIGKILL)
        : name_(arguments.at(0)), stop_signal_(stop_signal) {
        int input[2];
        int output[2];
        if (pipe2(input, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        if (pipe2(output, O_CLOEXEC) != 0) {
            close(input[0]);
            close(input[1]);
            throw std::runtime_error("pipe failed");
        }
        input_fd_ = input[1];
        output_fd_ = output[0];

        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string key = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const std::string& change : environment_changes) {
                replaced = replaced || change.substr(0, change.find('=')) == key;
            }
            if (!replaced) {
                environment.push_back(entry);
            }
        }
        environment.insert(environment.end(), environment_changes.begin(),
                           environment_changes.end());

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        std::vector<char*> argv;
        for (const std::string& a : arguments) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : environment) {
            envp.push_back(const_cast<char*>(e.c_str()));
        }
        envp.push_back(nullptr);
        const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(output[1]);
        if (failed != 0) {
            close(input_fd_);
            close(output_fd_);
            throw std::runtime_error("cannot start " + name_ + ": " + std::strerror(failed));
        }
        reader_ = std::thread([this] { read_output(); });
    }
    ~child_process() {
        close(input_fd_);
        kill(pid_, stop_signal_);
        // The output ends when the program does.
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!changed_.wait_for(lock, std::chrono::seconds(5), [this] { return ended_; })) {
                kill(pid_, SIGKILL);
            }
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        reader_.join();
        close(output_fd_);
    }
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    pid_t pid() const { return pid_; }

    void send_line(const std::string& line) {
        const std::string text = line + "\n";
        std::size_t sent = 0;
        while (sent < text.size()) {
            const ssize_t n = write(input_fd_, text.data() + sent, text.size() - sent);
            if (n <= 0) {
                throw std::runtime_error(name_ + " no longer reads its input");
            }
            sent += static_cast<std::size_t>(n);
        }
    }

    // The next line of output, without its line end; throws when the output ends or the deadline
    // passes first.
    std::string next_line(clock_type::time_point deadline) {
        std::unique_lock<std::mutex> lock(mutex_);
        const bool seen = changed_.wait_until(
            lock, deadline, [this] { return pending_.find('\n') != std::string::npos || ended_; });
        const std::size_t end = pending_.find('\n');
        if (!seen || end == std::string::npos) {
            throw std::runtime_error(name_ + (ended_ ? " ended" : " did not answer in time") +
                                     "; its last output:\n" + recent() + pending_.substr(0, 2000));
        }
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        recent_.push_back(line.substr(0, 300));
        if (recent_.size() > 20) {
            recent_.pop_front();
        }
        return line;
    }

    // The first line that matches, with the lines before it dropped.
    std::string wait_for(const std::regex& pattern, clock_type::time_point deadline) {
        for (;;) {
            const std::string line = next_line(deadline);
            std::smatch found;
            if (std::regex_search(line, found, pattern)) {
                return found.size() > 1 ? found[1].str() : found[0].str();
            }
        }
    }

    // From now on the output is read and dropped.
    void stop_keeping() {
        std::lock_guard<std::mutex> lock(mutex_);
        keep_ = false;
        pending_.clear();
    }

private:
    void read_output() {
        char chunk[65536];
        for (;;) {
            const ssize_t n = read(output_fd_, chunk, sizeof chunk);
            std::lock_guard<std::mutex> lock(mutex_);
            if (n <= 0) {
                ended_ = true;
                changed_.notify_all();
                return;
            }
            if (keep_) {
                pending_.append(chunk, static_cast<std::size_t>(n));
                changed_.notify_all();
            }
        }
    }

    std::string recent() const {
        std::string text;
        for (const std::string& line : recent_) {
            text += line + "\n";
        }
        return text;
    }

    std::string name_;
    int stop_signal_;
    pid_t pid_ = -1;
    int input_fd_ = -1;
    int output_fd_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string pending_;
    std::deque<std::string> recent_;
    bool keep_ = true;
    bool ended_ = false;
};

// A loopback port nobody listens on just now, for qemu's gdb stub.
std::uint16_t free_port() {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    const bool bound = s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                       getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    if (s >= 0) {
        close(s);
    }
    if (!bound) {
        throw std::runtime_error("no free loopback port");
    }
    return ntohs(address.sin_port);
}

void require_file(const std::string& path, const char* what, const char* flag) {
    if (path.empty() || !std::filesystem::exists(path)) {
        throw std::runtime_error(std::string("no ") + what + " (" +
                                 (path.empty() ? std::string("not built here") : path) +
                                 "); name one with " + flag);
    }
}

// --- Our side: the protocol client, XQ-sim, the board ----------------------------------------

// The mips_board program with one big-endian MIPS32 core running the demo, XQ-sim serving it
// over the socket TAP, and a client device connected to XQ-sim with the chain detected.
class xq_sim_side {
public:
    xq_sim_side() {
        require_file(xq_sim_path, "XQ-sim", "--xq_sim=");
        require_file(board_path, "mips_board program", "--mips_board=");
        const std::vector<std::string> home = {std::string("USER=") + client_user,
                                               "HOME=" + scratch_.path(),
                                               "ZELKIN_USER_CONFIG=" + scratch_.path()};
        // The board ends when its input closes.
        board_ = std::make_unique<child_process>(std::vector<std::string>{board_path, "--tap",
                                                                          "mips32", "--port", "0",
                                                                          "--bitbang-port", "0"},
                                                 home, scratch_.path(), SIGTERM);
        const std::string board_port =
            board_->wait_for(std::regex("^ready (\\d+)"), clock_type::now() + start_deadline);
        board_->stop_keeping();

        const std::string ini = scratch_.path() + "/xq.ini";
        std::ofstream(ini) << "[" << name_ << "]\nsim=sockettap:127.0.0.1:" << board_port << "\n";
        server_ = std::make_unique<child_process>(
            std::vector<std::string>{xq_sim_path, "-ini=" + ini, "-name=" + name_}, home,
            scratch_.path(), SIGTERM);
        const std::string server_port = server_->wait_for(std::regex("Listening on port (\\d+)"),
                                                          clock_type::now() + start_deadline);
        server_->stop_keeping();

        // This process's client reads its stored options from the scratch configuration too.
        setenv("ZELKIN_USER_CONFIG", scratch_.path().c_str(), 1);
        interface_.reset(Nail::CreateInterface());
        device_ = interface_->ConnectDevice(nullptr,
                                            VrellSerialNum(VrellSerialNum::Quillbox, "127.0.0.1"),
                                            {{"tcp-port", server_port},
                                             {"fake-ownership", client_identity},
                                             {"command-timeout", "20000"}});
        if (!device_) {
            throw std::runtime_error("the client did not connect to XQ-sim");
        }
        device_->AutoDetect({});
        for (std::uint32_t i = 0; i < gpr_count; ++i) {
            register_ids_.push_back(i);
        }
        register_ids_.push_back(board_pc);
    }
    ~xq_sim_side() {
        device_.reset();
        interface_.reset();
        server_.reset();
        board_.reset();
        // A server that did not end cleanly leaves its entry behind without a claim; this look-up
        // removes it.
        try {
            sd::local().lookup(sd::probe_service_type, name_, 0);
        } catch (const std::exception&) {
        }
    }
    xq_sim_side(const xq_sim_side&) = delete;
    xq_sim_side& operator=(const xq_sim_side&) = delete;

    void halt() {
        device_->Suspend({board_core});
        halted_ = true;
    }
    void resume() {
        halted_ = false;
        device_->Resume({board_core}, 0);
    }
    // The demo runs from the start.
    void ensure_halted() {
        if (!halted_) {
            halt();
        }
    }

    std::vector<integer_variant> registers() {
        return device_->ReadRegistersByIndex(board_core, register_ids_, abi_o32);
    }

    std::uint32_t read_block(std::vector<std::uint32_t>& words) {
        std::uint32_t done = 0;
        device_->ReadMemory(board_core, 0, TargetAddress(ram_first, 0), 4, block_words,
                            words.data(), done, host_order, nullptr, std::nullopt);
        return done;
    }

private:
    scratch_directory scratch_{"xq-mips-debug-bench"};
    const std::string name_ = "mips-debug-bench-" + std::to_string(getpid());
    std::unique_ptr<child_process> board_;
    std::unique_ptr<child_process> server_;
    std::unique_ptr<Nail::Interface> interface_;
    std::unique_ptr<Nail::IDevice> device_;
    std::vector<std::uint32_t> register_ids_;
    bool halted_ = false;
};

// --- The peer: gdb-multiarch on qemu-mips -g --------------------------------------------------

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

// qemu-mips running the Linux build of the demo loop under its gdb stub, and one gdb-multiarch
// attached to it, kept alive and driven over its MI (each command with a token of its own, so
// that its result record is told apart from everything else gdb prints).
class gdb_side {
public:
    gdb_side() {
        require_file(linux_demo_path, "Linux demo program", "--linux_demo=");
        require_file(qemu_path, "qemu-mips", "--qemu=");
        require_file(gdb_path, "gdb-multiarch", "--gdb=");
        const std::string port = std::to_string(free_port());
        qemu_ = std::make_unique<child_process>(
            std::vector<std::string>{qemu_path, "-g", port, linux_demo_path},
            std::vector<std::string>{}, scratch_.path());
        gdb_ = std::make_unique<child_process>(
            std::vector<std::string>{gdb_path, "-q", "-nx", "--interpreter=mi2", linux_demo_path},
            std::vector<std::string>{"HOME=" + scratch_.path()}, scratch_.path(), SIGTERM);
        gdb_->wait_for(std::regex("^\\(gdb\\)"), clock_type::now() + start_deadline);
        command("-gdb-set mi-async on");
        command("-gdb-set confirm off");
        command("-interpreter-exec console \"handle SIGINT stop print nopass\"");
        // gdb retries a refused connection for a while, so qemu needs no time to listen.
        command("-target-select remote 127.0.0.1:" + port, "^connected");

        const std::vector<std::string> names = mi_strings(command("-data-list-register-names"));
        std::string list;
        for (const char* wanted : gdb_gpr_names) {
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

    // The bytes read, from the hex text of the result.
    std::size_t read_block() {
        const std::string result =
            command("-data-read-memory-bytes " + std::to_string(block_address_) + " " +
                    std::to_string(block_bytes));
        // Searched by hand: std::regex recurses per character and would not survive 128 KiB of
        // hex.
        static const std::string key = "contents=\"";
        std::size_t bytes = 0;
        for (std::size_t at = result.find(key); at != std::string::npos;) {
            const std::size_t first = at + key.size();
            const std::size_t end = result.find('"', first);
            if (end == std::string::npos) {
                break;
            }
            bytes += (end - first) / 2;
            at = result.find(key, end);
        }
        return bytes;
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
                                             result.substr(0, 300));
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
    std::unique_ptr<Side> side;
    std::string failure;

    Side* get() {
        if (!side && failure.empty()) {
            try {
                side = std::make_unique<Side>();
            } catch (const std::exception& e) {
                failure = e.what();
            }
        }
        return side.get();
    }
};

shared_side<xq_sim_side> ours;
shared_side<gdb_side> theirs;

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

void halt_gprs_xq_sim(benchmark::State& state) {
    with_side(state, ours, [&](xq_sim_side& side) {
        side.ensure_halted();
        for (auto _ : state) {
            side.resume();
            const auto start = clock_type::now();
            side.halt();
            const std::vector<integer_variant> values = side.registers();
            state.SetIterationTime(seconds(clock_type::now() - start).count());
            const std::uint64_t pc = values.empty() ? 0 : values.back().to_uint64();
            if (values.size() != gpr_count + 1 || values[0].to_uint64() != 0 || pc < ram_first ||
                pc >= ram_end) {
                throw std::runtime_error("the halted core's registers are not the demo's");
            }
        }
    });
}

void halt_gprs_gdb(benchmark::State& state) {
    with_side(state, theirs, [&](gdb_side& side) {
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

void gprs_xq_sim(benchmark::State& state) {
    with_side(state, ours, [&](xq_sim_side& side) {
        side.ensure_halted();
        for (auto _ : state) {
            const std::vector<integer_variant> values = side.registers();
            if (values.size() != gpr_count + 1) {
                throw std::runtime_error("XQ-sim read fewer registers than asked");
            }
        }
    });
}

void gprs_gdb(benchmark::State& state) {
    with_side(state, theirs, [&](gdb_side& side) {
        side.ensure_halted();
        for (auto _ : state) {
            if (side.registers(true).size() != gpr_count + 1) {
                throw std::runtime_error("gdb read fewer registers than asked");
            }
        }
    });
}

void read_64k_xq_sim(benchmark::State& state) {
    with_side(state, ours, [&](xq_sim_side& side) {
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

void read_64k_gdb(benchmark::State& state) {
    with_side(state, theirs, [&](gdb_side& side) {
        side.ensure_halted();
        for (auto _ : state) {
            if (side.read_block() != block_bytes) {
                throw std::runtime_error("gdb read less than 64 KiB");
            }
        }
        state.SetBytesProcessed(state.iterations() * block_bytes);
    });
}

std::string milliseconds_text(std::optional<double> rate) {
    if (!rate || *rate <= 0) {
        return "-";
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f ms", 1000.0 / *rate);
    return buffer;
}

// One line of the summary: both mean times and the ratio ours / gdb, for the median (or only)
// runs and for the best runs.
void print_comparison(const std::string& operation, std::optional<double> goal) {
    const std::string ours_name = operation + "/XQ-sim";
    const std::string gdb_name = operation + "/gdb";
    for (const bool best : {false, true}) {
        const auto a = best ? best_rate(ours_name) : measured_rate(ours_name);
        const auto b = best ? best_rate(gdb_name) : measured_rate(gdb_name);
        std::printf("%-10s %-7s %14s %14s", operation.c_str(), best ? "best" : "median",
                    milliseconds_text(a).c_str(), milliseconds_text(b).c_str());
        if (a && b && *a > 0 && *b > 0) {
            const double ratio = *b / *a;
            std::printf(" %10.2f", ratio);
            if (goal) {
                std::printf("   goal at most %.1f: %s", *goal, ratio <= *goal ? "met" : "NOT met");
            }
        }
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv) {
    // Our own flags first; the rest go to Google Benchmark.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (!take_path_argument(argv[i], "--xq_sim=", xq_sim_path) &&
            !take_path_argument(argv[i], "--mips_board=", board_path) &&
            !take_path_argument(argv[i], "--linux_demo=", linux_demo_path) &&
            !take_path_argument(argv[i], "--qemu=", qemu_path) &&
            !take_path_argument(argv[i], "--gdb=", gdb_path)) {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    // A peer that goes away must not end this program through a write to its pipe.
    signal(SIGPIPE, SIG_IGN);

    benchmark::RegisterBenchmark("halt_gprs/XQ-sim", halt_gprs_xq_sim)->UseManualTime();
    benchmark::RegisterBenchmark("halt_gprs/gdb", halt_gprs_gdb)->UseManualTime();
    benchmark::RegisterBenchmark("gprs/XQ-sim", gprs_xq_sim)->UseRealTime();
    benchmark::RegisterBenchmark("gprs/gdb", gprs_gdb)->UseRealTime();
    benchmark::RegisterBenchmark("read_64k/XQ-sim", read_64k_xq_sim)->UseRealTime();
    benchmark::RegisterBenchmark("read_64k/gdb", read_64k_gdb)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    rate_keeper reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    ours.side.reset();
    theirs.side.reset();

    std::printf("\nMean time per operation (ratio: ours / gdb):\n");
    std::printf("%-10s %-7s %14s %14s %10s\n", "operation", "runs", "XQ-sim", "gdb", "ratio");
    print_comparison("halt_gprs", 2.0);
    print_comparison("gprs", 2.0);
    print_comparison("read_64k", std::nullopt);
    return 0;
}
