// XQ-sim's start-up and its connect round trip, each beside the same figure for the smallest
// loopback TCP server there is (minimal_loopback_server, built beside this program).
//
//   start_to_published/XQ-sim       from spawning XQ-sim until another process (this one)
//                                   finds its publication through sd::local::lookup
//   start_to_listening/XQ-sim       from spawning XQ-sim until its "Listening on port" line
//                                   arrives (taken in the same runs; in the summary only)
//   start_to_listening/minimal      from spawning the minimal server until its marker line
//   connect_round_trip/XQ-sim       a fresh TCP connection to a running XQ-sim: connect, send
//   connect_round_trip/minimal      the 540-byte connect request, receive the 536-byte reply
//
// Each iteration is one whole run, timed by hand; the summary after the runs gives medians,
// the 90th percentile, XQ-sim's figure as a multiple of the minimal server's, and whether
// start to published stays within 50 ms.
//
// Run it from a release build made with -DXQ_BENCHMARKS=ON (scripts/test makes one):
//   cmake --build build/release --target xq_sim_startup_bench
//   build/release/bench/xq_sim_startup_bench
// It finds the XQ-sim and minimal server of its own build tree; --xq_sim=<path> and
// --minimal_server=<path> name others. Google Benchmark's own flags work as usual.
// The registry is polled every 200 microseconds, which bounds the resolution of the
// publication figure; the listening figures wake on the line itself.

#include "bench/child_process.h"
#include "bench/rate_report.h"
#include "foundation/ipc/service_discovery.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

using xq_bench::take_path_argument;

#ifdef XQ_SIM_PROGRAM
std::string xq_sim_path = XQ_SIM_PROGRAM;
#else
std::string xq_sim_path;
#endif
#ifdef XQ_MINIMAL_SERVER
std::string minimal_server_path = XQ_MINIMAL_SERVER;
#else
std::string minimal_server_path;
#endif

using clock_type = std::chrono::steady_clock;
constexpr auto deadline = std::chrono::seconds(10);
constexpr int registry_poll_microseconds = 200;
constexpr const char* bench_user = "xq-bench";

constexpr std::size_t request_size = 540;
constexpr std::size_t reply_size = 536;

// Seconds of every timed run, by figure.
std::map<std::string, std::vector<double>> samples;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// A scratch home for the servers, so that no per-user configuration of whoever runs the bench
// changes what XQ-sim does.
class scratch_home {
public:
    scratch_home() {
        char pattern[] = "/tmp/xq-sim-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            throw std::runtime_error("cannot make a scratch directory");
        }
        path_ = pattern;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string key = entry.substr(0, entry.find('='));
            if (key != "HOME" && key != "ZELKIN_USER_CONFIG" && key != "USER" && key != "LOGNAME") {
                environment_.push_back(entry);
            }
        }
        environment_.push_back("HOME=" + path_);
        environment_.push_back("ZELKIN_USER_CONFIG=" + path_);
        environment_.push_back(std::string("USER=") + bench_user);
        environment_.push_back(std::string("LOGNAME=") + bench_user);
    }
    ~scratch_home() { rmdir(path_.c_str()); }
    scratch_home(const scratch_home&) = delete;
    scratch_home& operator=(const scratch_home&) = delete;

    const std::string& path() const { return path_; }
    const std::vector<std::string>& environment() const { return environment_; }

private:
    std::string path_;
    std::vector<std::string> environment_;
};

// One child process whose standard output arrives through a pipe; killed on destruction.
class child {
public:
    child(const std::vector<std::string>& arguments, const scratch_home& home) {
        int pipe_ends[2];
        if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        output_fd_ = pipe_ends[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addchdir_np(&actions, home.path().c_str());
        std::vector<char*> argv;
        for (const auto& a : arguments) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& e : home.environment()) {
            envp.push_back(const_cast<char*>(e.c_str()));
        }
        envp.push_back(nullptr);
        const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(pipe_ends[1]);
        if (failed != 0) {
            close(output_fd_);
            throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(failed));
        }
    }
    ~child() {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        close(output_fd_);
    }
    child(const child&) = delete;
    child& operator=(const child&) = delete;

    // Waits up to timeout_ms for output and keeps what arrives; false once the output ended.
    bool read_output(int timeout_ms) {
        pollfd p{output_fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) {
            return true;
        }
        char chunk[4096];
        const ssize_t n = read(output_fd_, chunk, sizeof chunk);
        if (n <= 0) {
            return false;
        }
        output_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    // Throws away whatever output is waiting, without waiting for more.
    void drain() {
        char chunk[4096];
        pollfd p{output_fd_, POLLIN, 0};
        while (poll(&p, 1, 0) > 0 && read(output_fd_, chunk, sizeof chunk) > 0) {
        }
    }

    // The port of the "Listening on port" line, once it has arrived.
    std::optional<int> listening_port() const {
        static const std::regex line("Listening on port (\\d+)\n");
        std::smatch found;
        if (!std::regex_search(output_, found, line)) {
            return std::nullopt;
        }
        return std::stoi(found[1].str());
    }

    const std::string& output() const { return output_; }

private:
    pid_t pid_ = -1;
    int output_fd_ = -1;
    std::string output_;
};

// Reads output until the listening line arrives; the seconds from start to then, and the port.
std::pair<double, int> wait_for_listening(child& server, clock_type::time_point start) {
    for (;;) {
        if (const auto port = server.listening_port()) {
            return {seconds_since(start), *port};
        }
        if (clock_type::now() - start > deadline || !server.read_output(100)) {
            throw std::runtime_error("no listening line; output: " + server.output());
        }
    }
}

std::string unique_name() {
    static unsigned runs = 0;
    return "xq-sim-bench-" + std::to_string(getpid()) + "-" + std::to_string(++runs);
}

void record(benchmark::State& state, const std::string& figure, double seconds) {
    samples[figure].push_back(seconds);
    state.SetIterationTime(seconds);
}

void start_to_published_xq_sim(benchmark::State& state) {
    scratch_home home;
    sd::local registry;
    for (auto _ : state) {
        const std::string name = unique_name();
        std::optional<double> listening;
        std::optional<double> published;
        int port = 0;
        try {
            const auto start = clock_type::now();
            child server({xq_sim_path, "-name=" + name}, home);
            while (!published) {
                // The wait for output doubles as the pause between registry polls.
                if (!server.read_output(0) || clock_type::now() - start > deadline) {
                    throw std::runtime_error("not published; output: " + server.output());
                }
                if (!listening) {
                    if (const auto seen = server.listening_port()) {
                        listening = seconds_since(start);
                        port = *seen;
                    }
                }
                const auto found = registry.lookup(sd::probe_service_type, name, 0);
                if (found) {
                    published = seconds_since(start);
                    if (found->port != port && port != 0) {
                        throw std::runtime_error("published port differs from the listener's");
                    }
                    break;
                }
                usleep(registry_poll_microseconds);
            }
            if (!listening) {
                listening = wait_for_listening(server, start).first;
            }
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
        // The killed server leaves its entry behind without a claim; this lookup removes it.
        registry.lookup(sd::probe_service_type, name, 0);
        samples["start_to_listening/XQ-sim"].push_back(*listening);
        record(state, "start_to_published/XQ-sim", *published);
    }
}

void start_to_listening_minimal(benchmark::State& state) {
    scratch_home home;
    for (auto _ : state) {
        try {
            const auto start = clock_type::now();
            child server({minimal_server_path}, home);
            record(state, "start_to_listening/minimal", wait_for_listening(server, start).first);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
}

void put_be(unsigned char* at, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        at[i] = static_cast<unsigned char>(value & 0xff);
        value >>= 8;
    }
}

// The connect request: length 540, command 1, a tag, 8 zero bytes, the host identifier in 256
// bytes, the process identifier in 8, a description in 256 and 4 bytes of flags.
std::vector<unsigned char> connect_request(std::uint32_t tag) {
    std::vector<unsigned char> request(request_size, 0);
    put_be(&request[0], request_size, 2);
    put_be(&request[2], 1, 2);
    put_be(&request[4], tag, 4);
    const std::string identifier = std::string(bench_user) + "@localhost";
    std::memcpy(&request[16], identifier.data(), identifier.size());
    put_be(&request[272], static_cast<std::uint64_t>(getpid()), 8);
    const std::string description = "xq_sim_startup_bench";
    std::memcpy(&request[280], description.data(), description.size());
    return request;
}

// One connect exchange on a fresh connection; the seconds from connect to the whole reply.
double connect_once(int port, std::uint32_t tag, bool check_status) {
    const std::vector<unsigned char> request = connect_request(tag);
    unsigned char reply[reply_size];
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));

    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        throw std::runtime_error("socket failed");
    }
    const auto start = clock_type::now();
    const bool done = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                      xq_bench::send_whole(fd, request.data(), request.size()) &&
                      xq_bench::receive_whole(fd, reply, sizeof reply);
    const double seconds = seconds_since(start);
    close(fd);
    if (!done) {
        throw std::runtime_error("connect exchange failed");
    }
    const unsigned length = (reply[0] << 8) | reply[1];
    if (length != reply_size || (check_status && (reply[10] != 0 || reply[11] != 0))) {
        throw std::runtime_error("connect refused: category " + std::to_string(reply[10]) +
                                 " code " + std::to_string(reply[11]));
    }
    return seconds;
}

void connect_round_trip(benchmark::State& state, const std::vector<std::string>& arguments,
                        const std::string& figure, bool check_status) {
    scratch_home home;
    try {
        child server(arguments, home);
        const int port = wait_for_listening(server, clock_type::now()).second;
        // One exchange before timing, so that neither server is measured on its first.
        connect_once(port, 0, check_status);
        std::uint32_t tag = 1;
        for (auto _ : state) {
            record(state, figure, connect_once(port, tag++, check_status));
            // Keeps the pipe from filling with the server's connect lines.
            server.drain();
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void connect_round_trip_xq_sim(benchmark::State& state) {
    // A server that outlives its hosts, so that every iteration meets the same one.
    const std::string name = unique_name();
    connect_round_trip(state, {xq_sim_path, "-name=" + name, "-disconnect-latency=infinite"},
                       "connect_round_trip/XQ-sim", true);
    // The killed server leaves its entry behind without a claim; this lookup removes it.
    sd::local().lookup(sd::probe_service_type, name, 0);
}

void connect_round_trip_minimal(benchmark::State& state) {
    connect_round_trip(state, {minimal_server_path}, "connect_round_trip/minimal", false);
}

struct summary {
    double median;
    double p90;
    double minimum;
    std::size_t runs;
};

std::optional<summary> summarise(const std::string& figure) {
    const auto found = samples.find(figure);
    if (found == samples.end() || found->second.empty()) {
        return std::nullopt;
    }
    std::vector<double> v = found->second;
    std::sort(v.begin(), v.end());
    const auto at = [&](double share) {
        return v[std::min(v.size() - 1, static_cast<std::size_t>(share * (v.size() - 1) + 0.5))];
    };
    return summary{at(0.5), at(0.9), v.front(), v.size()};
}

void print_row(const std::string& figure) {
    if (const auto s = summarise(figure)) {
        std::printf("%-28s %6zu %12.3f %12.3f %12.3f\n", figure.c_str(), s->runs, s->median * 1e3,
                    s->p90 * 1e3, s->minimum * 1e3);
    }
}

void print_ratio(const std::string& what, const std::string& ours, const std::string& theirs) {
    const auto a = summarise(ours);
    const auto b = summarise(theirs);
    if (a && b && b->median > 0) {
        std::printf("%-44s %8.1fx\n", what.c_str(), a->median / b->median);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Our own flags first; the rest go to Google Benchmark.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (!take_path_argument(argv[i], "--xq_sim=", xq_sim_path) &&
            !take_path_argument(argv[i], "--minimal_server=", minimal_server_path)) {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    if (xq_sim_path.empty() || minimal_server_path.empty()) {
        std::fprintf(stderr, "usage: %s --xq_sim=<XQ-sim> --minimal_server=<server> [flags]\n",
                     argv[0]);
        return 2;
    }

    benchmark::RegisterBenchmark("start_to_published/XQ-sim", start_to_published_xq_sim)
        ->UseManualTime()
        ->Iterations(50)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("start_to_listening/minimal", start_to_listening_minimal)
        ->UseManualTime()
        ->Iterations(50)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("connect_round_trip/XQ-sim", connect_round_trip_xq_sim)
        ->UseManualTime()
        ->Iterations(500)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("connect_round_trip/minimal", connect_round_trip_minimal)
        ->UseManualTime()
        ->Iterations(500)
        ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nMilliseconds per run:\n%-28s %6s %12s %12s %12s\n", "figure", "runs", "median",
                "p90", "min");
    for (const char* figure :
         {"start_to_listening/XQ-sim", "start_to_published/XQ-sim", "start_to_listening/minimal",
          "connect_round_trip/XQ-sim", "connect_round_trip/minimal"}) {
        print_row(figure);
    }
    std::printf("\nXQ-sim as a multiple of the minimal server (medians):\n");
    print_ratio("start to listening", "start_to_listening/XQ-sim", "start_to_listening/minimal");
    print_ratio("start to published vs. minimal listening", "start_to_published/XQ-sim",
                "start_to_listening/minimal");
    print_ratio("connect round trip", "connect_round_trip/XQ-sim", "connect_round_trip/minimal");
    if (const auto s = summarise("start_to_published/XQ-sim")) {
        constexpr double goal = 0.050;
        std::printf("\nStart to published, goal at most 50 ms: median %.3f ms, p90 %.3f ms: %s\n",
                    s->median * 1e3, s->p90 * 1e3,
                    s->p90 <= goal      ? "met"
                    : s->median <= goal ? "met at the median, not at p90"
                                        : "NOT met");
    }
    return 0;
}
