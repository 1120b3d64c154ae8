// Round trips per second of the same host commands through XQ-sim's two kinds of session, in one
// run: a simulator session (sim=tiny:<probe> over the XQtiny stand-in, which XQ-sim loads from
// its folder) and the probe command handler on the simulated MIPS board (the mips_board program
// over the socket TAP). The host is a plain socket that sends the same frames to both, so only
// the servers differ.
//
//   no_operation/simulator   command 0 of a simulator session
//   no_operation/board       command 0 of the probe session on the board
//   read_memory_1k/simulator 256 words from the stand-in's family-255 device
//   read_memory_1k/board     256 words of the board's RAM from its halted MIPS32 core
//
// The summary gives each simulator rate as a share of the board's (goal: at least 1, the
// simulator session not slower per command). A figure whose command does not succeed on its
// server is left out with the server's answer as the reason.
//
// Run it from a release build made with -DXQ_BENCHMARKS=ON:
//   cmake --build build/release --target xq_sim_simulator_session_bench
//   build/release/bench/xq_sim_simulator_session_bench
// --xq_sim=, --mips_board= and --fake_xqtiny= (the stand-in's folder) name other programs.

#include "bench/child_process.h"
#include "bench/loopback_peer.h"
#include "bench/rate_report.h"
#include "bench/scratch_directory.h"
#include "bench/xq_sim_board_peer.h"
#include "foundation/ipc/service_discovery.h"
#include "foundation/net/connection.h"
#include "foundation/net/tcp.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string xq_sim_path = xq_bench::built_xq_sim();
std::string board_path = xq_bench::built_mips_board();
#ifdef XQ_FAKE_XQTINY_DIR
std::string fake_xqtiny_folder = XQ_FAKE_XQTINY_DIR;
#else
std::string fake_xqtiny_folder;
#endif

using bytes = std::vector<std::uint8_t>;

const char* const user = "session-bench";
constexpr std::size_t header_bytes = 16;
constexpr std::size_t connect_request_bytes = 540;
constexpr std::size_t connect_reply_bytes = 536;
constexpr std::uint16_t no_operation = 0;
constexpr std::uint16_t read_memory = 36;
constexpr std::uint32_t words_read = 256;
// The stand-in's probe: one SoC holding only its family-255 device, 256 words from 0x10000000,
// served as a custom register block at s0c0.
const char* const simulator_socs = "device:1:0x100f:256:0x10000000";
constexpr std::uint64_t device_address = 0x10000000;
// Free RAM of the board's MIPS32 core in kseg0.
constexpr std::uint64_t board_address = 0x80800000u;

void put16(bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}
void put32(bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, static_cast<std::uint16_t>(v >> 16));
    put16(b, at + 2, static_cast<std::uint16_t>(v));
}

bytes frame(std::uint16_t command, const bytes& payload, std::uint16_t soc) {
    bytes data(header_bytes + payload.size(), 0);
    put16(data, 0, static_cast<std::uint16_t>(data.size()));
    put16(data, 2, command);
    put16(data, 10, soc);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        data[header_bytes + i] = payload[i];
    }
    return data;
}

// read_memory of count words at the address: guest, operation count, memory type, ASID,
// element size and count, 64-bit address.
bytes read_memory_payload(std::uint64_t address, std::uint32_t count) {
    bytes payload(32, 0);
    put32(payload, 16, 4);
    put32(payload, 20, count);
    put32(payload, 24, static_cast<std::uint32_t>(address >> 32));
    put32(payload, 28, static_cast<std::uint32_t>(address));
    return payload;
}

// A host on a plain socket, connected as the given owner.
class raw_host {
public:
    raw_host(std::uint16_t port, const std::string& owner)
        : socket_(zel::sockets::tcp::connect(xq_bench::loopback(port), 3000000)) {
        socket_.set_no_delay(true);
        bytes request(connect_request_bytes, 0);
        put16(request, 0, static_cast<std::uint16_t>(connect_request_bytes));
        put16(request, 2, 1);
        std::memcpy(request.data() + 16, owner.data(), std::min<std::size_t>(owner.size(), 255));
        std::memcpy(request.data() + 16 + 256 + 8, "bench", 5);
        socket_.send_all(request.data(), request.size());
        bytes answer(connect_reply_bytes);
        xq_bench::receive_exact(socket_, answer.data(), answer.size());
        if (answer[10] != 0 || answer[11] != 0) {
            throw std::runtime_error("XQ-sim refused the host");
        }
    }

    // One round trip; the reply stays in reply(). Every request gets a tag of its own: the
    // server answers a repeated request (same command and tag) with its previous reply, without
    // running the command again.
    void exchange(bytes& frame) {
        put32(frame, 4, ++tag_);
        socket_.send_all(frame.data(), frame.size());
        reply_.resize(2);
        xq_bench::receive_exact(socket_, reply_.data(), 2);
        const std::size_t total = (reply_[0] << 8) | reply_[1];
        reply_.resize(std::max<std::size_t>(total, 2));
        xq_bench::receive_exact(socket_, reply_.data() + 2, reply_.size() - 2);
    }

    // Empty when the last reply was a success; else its status and text.
    std::string failure() const {
        if (reply_.size() < header_bytes || (reply_[10] == 0 && reply_[11] == 0)) {
            return reply_.size() < header_bytes ? "a reply shorter than its header" : "";
        }
        std::string text;
        for (std::size_t i = header_bytes; i < reply_.size() && reply_[i] != 0; ++i) {
            text += static_cast<char>(reply_[i]);
        }
        return "answered " + std::to_string(reply_[10]) + "/" + std::to_string(reply_[11]) + " \"" +
               text + "\"";
    }

private:
    zel::sockets::tcp::socket socket_;
    bytes reply_;
    std::uint32_t tag_ = 0;
};

// XQ-sim serving a simulator session over the stand-in, and a host connected to it.
class simulator_server {
public:
    simulator_server() {
        server_ = std::make_unique<xq_bench::child_process>(
            std::vector<std::string>{xq_sim_path, "-name=" + name_, "-sim=tiny:bench",
                                     "-search-path=" + fake_xqtiny_folder},
            std::vector<std::string>{"USER=" + std::string(user), "HOME=" + scratch_.path(),
                                     "ZELKIN_USER_CONFIG=" + scratch_.path(),
                                     std::string("FAKE_XQTINY_SOCS=") + simulator_socs},
            scratch_.path(), SIGTERM);
        const std::string port =
            server_->wait_for(std::regex("Listening on port (\\d+)"),
                              xq_bench::clock_type::now() + std::chrono::seconds(30));
        server_->stop_keeping();
        host_ = std::make_unique<raw_host>(static_cast<std::uint16_t>(std::stoul(port)),
                                           std::string(user) + "@localhost");
    }
    ~simulator_server() {
        host_.reset();
        server_.reset();
        try {
            sd::local().lookup(sd::probe_service_type, name_, 0);
        } catch (const std::exception&) {
        }
    }
    raw_host& host() { return *host_; }

private:
    xq_bench::scratch_directory scratch_{"xq-sim-simulator-session"};
    const std::string name_ = "xq-sim-simulator-session-" + std::to_string(getpid());
    std::unique_ptr<xq_bench::child_process> server_;
    std::unique_ptr<raw_host> host_;
};

// XQ-sim on the board's MIPS32 core, halted, with a host of the same owner as the client.
class board_server {
public:
    board_server()
        : peer_(xq_sim_path, board_path, "mips32",
                "xq-sim-session-board-" + std::to_string(getpid()), user) {
        peer_.device().Suspend({Nail::TargetSelector(0, 0)});
        host_ = std::make_unique<raw_host>(static_cast<std::uint16_t>(std::stoul(peer_.port())),
                                           peer_.owner());
    }
    raw_host& host() { return *host_; }

private:
    xq_bench::xq_sim_board_peer peer_;
    std::unique_ptr<raw_host> host_;
};

template <class Server>
struct shared_server {
    std::unique_ptr<Server> server;
    std::string failure;

    Server* get() {
        if (!server && failure.empty()) {
            try {
                server = std::make_unique<Server>();
            } catch (const std::exception& e) {
                failure = e.what();
            }
        }
        return server.get();
    }
};
shared_server<simulator_server> simulator;
shared_server<board_server> board;

template <class Server>
void round_trips(benchmark::State& state, shared_server<Server>& shared, bytes request) {
    Server* server = shared.get();
    if (server == nullptr) {
        state.SkipWithError(shared.failure.c_str());
        return;
    }
    raw_host& host = server->host();
    try {
        // A command that fails is not the command being measured.
        host.exchange(request);
        const std::string failure = host.failure();
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            return;
        }
        for (auto _ : state) {
            host.exchange(request);
        }
        state.SetItemsProcessed(state.iterations());
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void no_operation_simulator(benchmark::State& state) {
    round_trips(state, simulator, frame(no_operation, {}, 0));
}
void no_operation_board(benchmark::State& state) {
    round_trips(state, board, frame(no_operation, {}, 0));
}
void read_memory_simulator(benchmark::State& state) {
    round_trips(state, simulator,
                frame(read_memory, read_memory_payload(device_address, words_read), 0));
}
void read_memory_board(benchmark::State& state) {
    round_trips(state, board,
                frame(read_memory, read_memory_payload(board_address, words_read), 0));
}

void print_ratio(const std::string& what, const std::string& ours, const std::string& theirs) {
    const auto a = xq_bench::measured_rate(ours);
    const auto b = xq_bench::measured_rate(theirs);
    if (!a || !b || *b <= 0) {
        std::printf("%-34s not measured\n", what.c_str());
        return;
    }
    const double ratio = *a / *b;
    std::printf("%-34s %6.3f   goal at least 1.0: %s\n", what.c_str(), ratio,
                ratio >= 1.0 ? "met" : "NOT met");
}

} // namespace

int main(int argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (!xq_bench::take_path_argument(argv[i], "--xq_sim=", xq_sim_path) &&
            !xq_bench::take_path_argument(argv[i], "--mips_board=", board_path) &&
            !xq_bench::take_path_argument(argv[i], "--fake_xqtiny=", fake_xqtiny_folder)) {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    if (xq_sim_path.empty() || board_path.empty() || fake_xqtiny_folder.empty()) {
        std::fprintf(stderr,
                     "usage: %s --xq_sim=<XQ-sim> --mips_board=<mips_board> "
                     "--fake_xqtiny=<folder> [flags]\n",
                     argv[0]);
        return 2;
    }
    benchmark::RegisterBenchmark("no_operation/simulator", no_operation_simulator)->UseRealTime();
    benchmark::RegisterBenchmark("no_operation/board", no_operation_board)->UseRealTime();
    benchmark::RegisterBenchmark("read_memory_1k/simulator", read_memory_simulator)->UseRealTime();
    benchmark::RegisterBenchmark("read_memory_1k/board", read_memory_board)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    xq_bench::rate_keeper reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    simulator.server.reset();
    board.server.reset();

    std::printf("\nThe simulator session's rate as a share of the board's probe session:\n");
    print_ratio("no_operation", "no_operation/simulator", "no_operation/board");
    print_ratio("read_memory of 1 KiB", "read_memory_1k/simulator", "read_memory_1k/board");
    return 0;
}
