// Round trips per second through the real XQ-sim, each beside a raw loopback TCP ping-pong that
// carries the same request and reply sizes, so the cost of the server and of the client shows
// apart from the cost of the loopback round trip itself.
//
//   read_setting/XQ-sim      the protocol client (a Tamsel device over TCP, made by
//                            CreateInterface) reads the probe setting "JTAG Clock" from XQ-sim
//   read_setting/raw         27-byte requests answered by 32-byte replies from a peer thread
//   read_setting/raw_process the same from a peer in a process of its own, as XQ-sim is: each
//                            round trip then also switches address spaces, which costs much
//                            more on some virtual machines
//   dr_scan_32/XQ-sim        the same client sends a 32-bit DR scan; XQ-sim shifts it through
//                            the simulated chain, whose socket-TAP server runs on a thread here
//   dr_scan_32/raw           32-byte requests answered by 20-byte replies from a peer thread
//   dr_scan_32/raw_relayed   as dr_scan_32/raw, but the peer makes one 12-byte round trip of
//                            its own to a second peer before it answers, as XQ-sim does with the
//                            chain server: the floor for a server that must ask someone else
//
// Every figure is a counter in items per second; the summary after the runs gives each XQ-sim
// rate as a share of the raw one (the goal for the small command is at least 0.5), from the
// medians when the runs are repeated (--benchmark_repetitions=5, best with
// --benchmark_enable_random_interleaving=true on a busy machine).
//
// After them it counts the round trips (waits for the probe's reply, as XQ-sim's transaction log
// gives them per host command) of a user's operations on the VP of a DBU cluster of one core
// running the 64-bit demo loop: over the socket TAP of the mips_board program and over the FTDI
// probe of the stand-in libusb (the count a hardware user waits for), one of each: the halt with
// the 32 GPRs, the first GPR read after a halt, and 64 KiB of ckseg0 written and read back; the
// memory figures also per 64 words (the goal is at most one). --dbu_round_trips=false leaves them
// out; --mips_board=, --fake_libusb= (its folder) and --board_demo64= name other programs.
//
// Run it from a release build made with -DXQ_BENCHMARKS=ON:
//   cmake --build build/release --target xq_sim_round_trip_bench
//   build/release/bench/xq_sim_round_trip_bench
// It finds the XQ-sim of its own build tree; --xq_sim=<path> names another. Google Benchmark's
// own flags work as usual. XQ-sim runs with a scratch home and configuration directory, which
// this program's client uses too.

#include "bench/child_process.h"
#include "bench/loopback_peer.h"
#include "bench/scratch_directory.h"
#include "bench/xq_sim_board_peer.h"
#include "foundation/ipc/service_discovery.h"
#include "foundation/net/connection.h"
#include "foundation/net/socket_error.h"
#include "foundation/net/tcp.h"
#include "protocol/client/client_interface.h"
#include "protocol/client/device_base.h"
#include "testing/jtag_chain/chain_server.h"

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

#ifdef XQ_SIM_PROGRAM
std::string xq_sim_path = XQ_SIM_PROGRAM;
#else
std::string xq_sim_path;
#endif
std::string board_path = xq_bench::built_mips_board();
std::string fake_libusb_path = xq_bench::built_fake_libusb();
std::string board_demo64_path = xq_bench::built_board_demo64();

constexpr auto start_deadline = std::chrono::seconds(30);

// The probe setting that the small command reads.
constexpr const char setting_name[] = "JTAG Clock";
// The simulated chain: one TAP, so that a 32-bit DR scan after a TAP reset reads its IDCODE.
constexpr const char* chain_tap = "irlen=5,idcode=0x00c1056b";
constexpr std::uint32_t chain_idcode = 0x00c1056b;
constexpr std::uint32_t scan_bits = 32;

// Bytes on the wire, headers included. read_setting: the 16-byte header and the name with its
// terminating zero; the reply: header, type, size, scope and a 4-byte value. jtag_scan: header,
// reserved word, IR and DR lengths and the DR bytes; the reply: header and the DR bytes. The
// socket-TAP exchange behind a scan: kind, bit count and the DR bytes, answered likewise.
constexpr std::size_t header_bytes = 16;
constexpr std::size_t setting_request_bytes = header_bytes + sizeof setting_name;
constexpr std::size_t setting_reply_bytes = header_bytes + 16;
constexpr std::size_t scan_data_bytes = scan_bits / 8;
constexpr std::size_t scan_request_bytes = header_bytes + 12 + scan_data_bytes;
constexpr std::size_t scan_reply_bytes = header_bytes + scan_data_bytes;
constexpr std::size_t tap_exchange_bytes = 8 + scan_data_bytes;

using xq_bench::loopback_peer;
using xq_bench::measured_rate;
using xq_bench::rate_keeper;
using xq_bench::take_path_argument;

// --- Raw peers -------------------------------------------------------------------------------

using xq_bench::raw_peer_process;

void raw_round_trips(benchmark::State& state, std::uint16_t port, std::size_t request,
                     std::size_t reply) {
    xq_bench::loopback_round_trips(state, port, request, reply);
    state.counters["request_bytes"] = static_cast<double>(request);
    state.counters["reply_bytes"] = static_cast<double>(reply);
}

void read_setting_raw(benchmark::State& state) {
    loopback_peer peer(setting_request_bytes, setting_reply_bytes);
    raw_round_trips(state, peer.port(), setting_request_bytes, setting_reply_bytes);
}

void read_setting_raw_process(benchmark::State& state) {
    raw_peer_process peer(setting_request_bytes, setting_reply_bytes);
    raw_round_trips(state, peer.port(), setting_request_bytes, setting_reply_bytes);
}

void dr_scan_raw(benchmark::State& state) {
    loopback_peer peer(scan_request_bytes, scan_reply_bytes);
    raw_round_trips(state, peer.port(), scan_request_bytes, scan_reply_bytes);
}

void dr_scan_raw_relayed(benchmark::State& state) {
    loopback_peer chain(tap_exchange_bytes, tap_exchange_bytes);
    loopback_peer relay(scan_request_bytes, scan_reply_bytes, chain.port(), tap_exchange_bytes);
    raw_round_trips(state, relay.port(), scan_request_bytes, scan_reply_bytes);
}

// --- XQ-sim ----------------------------------------------------------------------------------

using xq_bench::scratch_directory;

// The chain server on a thread, XQ-sim driving it, and a client device connected to XQ-sim.
// Made once, for every run of every XQ-sim figure.
class served_probe {
public:
    served_probe()
        : chain_(xq_testing::build_chain({xq_testing::parse_tap_description(chain_tap)}),
                 xq_testing::chain_protocol::socket_tap) {
        chain_.start();
        // This process's client reads its stored options from the scratch configuration too.
        setenv("ZELKIN_USER_CONFIG", scratch_.path().c_str(), 1);
        // XQ-sim's home and configuration directory are the scratch one too.
        server_ = std::make_unique<xq_bench::child_process>(
            std::vector<std::string>{xq_sim_path, "-name=" + name_,
                                     "-sim=sockettap:127.0.0.1:" + std::to_string(chain_.port())},
            std::vector<std::string>{"HOME=" + scratch_.path(),
                                     "ZELKIN_USER_CONFIG=" + scratch_.path()},
            scratch_.path());
        const std::string port = server_->wait_for(std::regex("Listening on port (\\d+)"),
                                                   xq_bench::clock_type::now() + start_deadline);
        server_->stop_keeping();
        interface_.reset(Nail::CreateInterface());
        device_ = interface_->ConnectDevice(nullptr,
                                            VrellSerialNum(VrellSerialNum::Quillbox, "127.0.0.1"),
                                            {{"tcp-port", port}, {"command-timeout", "10000"}});
        if (!device_) {
            throw std::runtime_error("no device for XQ-sim");
        }
        // After a TAP reset the DR of the one TAP is its IDCODE register; the reply carries the
        // scan's bits most significant byte first.
        device_->Reset(Nail::ProbeTarget(), Nail::ResetType::tap_async, false);
        const Nail::JtagScanResult first = scan();
        std::uint32_t read = 0;
        for (std::size_t i = 0; i < first.dr.size() && i < 4; ++i) {
            read = (read << 8) | first.dr[i];
        }
        if (read != chain_idcode) {
            char text[96];
            std::snprintf(text, sizeof text, "the first DR scan read 0x%08x, not the IDCODE 0x%08x",
                          read, chain_idcode);
            throw std::runtime_error(text);
        }
    }
    ~served_probe() {
        device_.reset();
        interface_.reset();
        server_.reset();
        chain_.stop();
        // The killed server leaves its entry behind without a claim; this lookup removes it.
        try {
            sd::local().lookup(sd::probe_service_type, name_, 0);
        } catch (const std::exception&) {
        }
    }
    served_probe(const served_probe&) = delete;
    served_probe& operator=(const served_probe&) = delete;

    std::uint32_t read_setting() {
        return device_->ReadSetting(Nail::ProbeTarget(), setting_name).to_uint32();
    }

    Nail::JtagScanResult scan() { return device_->JtagScan(0, {}, scan_bits, scan_in_); }

private:
    scratch_directory scratch_{"xq-sim-round-trip"};
    const std::string name_ = "xq-sim-round-trip-" + std::to_string(getpid());
    xq_testing::chain_server chain_;
    std::unique_ptr<xq_bench::child_process> server_;
    std::unique_ptr<Nail::Interface> interface_;
    std::unique_ptr<Nail::IDevice> device_;
    const std::vector<std::uint8_t> scan_in_ = std::vector<std::uint8_t>(scan_data_bytes, 0x5a);
};

std::unique_ptr<served_probe> probe;
std::string probe_failure;

// The shared served probe, made on first use; null (with the reason kept) when it cannot be.
served_probe* shared_probe() {
    if (!probe && probe_failure.empty()) {
        try {
            probe = std::make_unique<served_probe>();
        } catch (const std::exception& e) {
            probe_failure = e.what();
        }
    }
    return probe.get();
}

template <class Operation>
void xq_sim_round_trips(benchmark::State& state, Operation operation) {
    served_probe* served = shared_probe();
    if (served == nullptr) {
        state.SkipWithError(probe_failure.c_str());
        return;
    }
    try {
        for (auto _ : state) {
            operation(*served);
        }
        state.SetItemsProcessed(state.iterations());
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void read_setting_xq_sim(benchmark::State& state) {
    xq_sim_round_trips(
        state, [](served_probe& served) { benchmark::DoNotOptimize(served.read_setting()); });
    state.counters["request_bytes"] = static_cast<double>(setting_request_bytes);
    state.counters["reply_bytes"] = static_cast<double>(setting_reply_bytes);
}

void dr_scan_xq_sim(benchmark::State& state) {
    xq_sim_round_trips(state, [](served_probe& served) {
        const Nail::JtagScanResult result = served.scan();
        benchmark::DoNotOptimize(result.dr.data());
    });
    state.counters["request_bytes"] = static_cast<double>(scan_request_bytes);
    state.counters["reply_bytes"] = static_cast<double>(scan_reply_bytes);
}

void print_rate(const std::string& figure) {
    if (const auto rate = measured_rate(figure)) {
        std::printf("%-26s %12.0f\n", figure.c_str(), *rate);
    }
}

void print_ratio(const std::string& what, const std::string& ours, const std::string& theirs,
                 std::optional<double> goal) {
    const auto a = measured_rate(ours);
    const auto b = measured_rate(theirs);
    if (!a || !b || *b <= 0) {
        return;
    }
    const double ratio = *a / *b;
    std::printf("%-44s %6.3f", what.c_str(), ratio);
    if (goal) {
        std::printf("   goal at least %.1f: %s", *goal, ratio >= *goal ? "met" : "NOT met");
    }
    std::printf("\n");
}

// --- Round trips on a DBU cluster -----------------------------------------------------------

// The cluster as the board runs it: one core, one VP, 200 steps of the VP per scan (see
// xq_sim_mips_debug_bench), the demo loop in ckseg0.
constexpr const char dbu_cluster[] = "dbu,cores=1,vps=1,endian=little,budget=200";
const Nail::TargetSelector dbu_core(0, 0);
constexpr std::uint32_t abi_n64 = 9;
constexpr std::uint32_t host_order = 0;
constexpr std::uint32_t block_words = 64 * 1024 / 4;
// Free RAM of the cluster's 1 MiB in ckseg0, above the demo loop and its stack.
constexpr std::uint64_t dbu_scratch = 0xFFFFFFFF80080000u;

bool file_exists(const std::string& path) {
    return !path.empty() && access(path.c_str(), R_OK) == 0;
}

// The running sum of round trips in XQ-sim's last per-command line ("round trips:N total:SUM").
std::uint64_t logged_round_trips(Nail::IDevice& device) {
    const std::string log = device.ReadDiagnosticFile(dbu_core, "XQ Verbose Log");
    const std::size_t line = log.rfind("round trips:");
    const std::size_t total = log.find("total:", line == std::string::npos ? 0 : line);
    if (line == std::string::npos || total == std::string::npos) {
        return 0;
    }
    return std::stoull(log.substr(total + 6));
}

void print_dbu_round_trips(bool ftdi) {
    std::printf("%-18s", ftdi ? "FTDI stand-in" : "socket TAP");
    const std::string tap = std::string(dbu_cluster) + ",elf=" + board_demo64_path;
    const std::string name = "xq-sim-round-trip-dbu-" + std::to_string(getpid());
    try {
        if (!file_exists(xq_sim_path) || !file_exists(board_demo64_path) ||
            (ftdi ? !file_exists(fake_libusb_path + "/libusb-1.0.so.0")
                  : !file_exists(board_path))) {
            throw std::runtime_error("programs not built here (XQ-sim, the 64-bit demo, and the "
                                     "mips_board program or the stand-in libusb)");
        }
        std::unique_ptr<xq_bench::xq_sim_board_peer> peer =
            ftdi ? std::make_unique<xq_bench::xq_sim_board_peer>(
                       xq_sim_path, xq_bench::xq_sim_board_peer::ftdi_stand_in{fake_libusb_path},
                       tap, name, "round-trip-bench")
                 : std::make_unique<xq_bench::xq_sim_board_peer>(xq_sim_path, board_path, tap, name,
                                                                 "round-trip-bench");
        Nail::IDevice& device = peer->device();
        // The per-command round-trip lines are debug lines.
        device.WriteSetting(dbu_core, "log level", integer_variant(std::uint32_t{5}),
                            Nail::kSettingTypeUnsigned32, Nail::SettingScope::probe);
        std::vector<std::uint32_t> ids(32);
        for (std::uint32_t r = 0; r < 32; ++r) {
            ids[r] = r;
        }
        std::vector<std::uint32_t> block(block_words);
        for (std::uint32_t i = 0; i < block_words; ++i) {
            block[i] = 0x7F4A7C15u * (i + 5);
        }
        std::vector<std::uint32_t> back(block_words, 0);
        const TargetAddress at(dbu_scratch, TargetAddress::kind_64);
        const auto gprs = [&] {
            if (device.ReadRegistersByIndex(dbu_core, ids, abi_n64).size() != ids.size()) {
                throw std::runtime_error("XQ-sim read fewer GPRs");
            }
        };
        std::array<std::uint64_t, 4> trips{};
        const auto count = [&](std::size_t k, const std::function<void()>& work) {
            const std::uint64_t before = logged_round_trips(device);
            work();
            trips[k] = logged_round_trips(device) - before;
        };
        count(0, [&] {
            device.Suspend({dbu_core});
            gprs();
        });
        device.Resume({dbu_core}, 0);
        device.Suspend({dbu_core});
        count(1, gprs);
        count(2, [&] {
            std::uint32_t done = 0;
            device.WriteMemory(dbu_core, 0, at, 4, block_words, block.data(), done, host_order,
                               nullptr, std::nullopt);
            if (done != block_words) {
                throw std::runtime_error("XQ-sim wrote less than 64 KiB");
            }
        });
        count(3, [&] {
            std::uint32_t done = 0;
            device.ReadMemory(dbu_core, 0, at, 4, block_words, back.data(), done, host_order,
                              nullptr, std::nullopt);
            if (done != block_words || back != block) {
                throw std::runtime_error("XQ-sim read back other words than it wrote");
            }
        });
        const double units = block_words / 64.0;
        std::printf(" %10llu %10llu %10llu (%4.2f) %10llu (%4.2f)\n",
                    static_cast<unsigned long long>(trips[0]),
                    static_cast<unsigned long long>(trips[1]),
                    static_cast<unsigned long long>(trips[2]), trips[2] / units,
                    static_cast<unsigned long long>(trips[3]), trips[3] / units);
    } catch (const std::exception& e) {
        std::printf(" not counted: %s\n", e.what());
    }
}

} // namespace

int main(int argc, char** argv) {
    // Our own flag first; the rest go to Google Benchmark.
    int kept = 1;
    bool dbu_round_trips = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dbu_round_trips=false") == 0) {
            dbu_round_trips = false;
        } else if (!take_path_argument(argv[i], "--xq_sim=", xq_sim_path) &&
                   !take_path_argument(argv[i], "--mips_board=", board_path) &&
                   !take_path_argument(argv[i], "--fake_libusb=", fake_libusb_path) &&
                   !take_path_argument(argv[i], "--board_demo64=", board_demo64_path)) {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    if (xq_sim_path.empty()) {
        std::fprintf(stderr, "usage: %s --xq_sim=<XQ-sim> [flags]\n", argv[0]);
        return 2;
    }

    benchmark::RegisterBenchmark("read_setting/XQ-sim", read_setting_xq_sim)->UseRealTime();
    benchmark::RegisterBenchmark("read_setting/raw", read_setting_raw)->UseRealTime();
    benchmark::RegisterBenchmark("read_setting/raw_process", read_setting_raw_process)
        ->UseRealTime();
    benchmark::RegisterBenchmark("dr_scan_32/XQ-sim", dr_scan_xq_sim)->UseRealTime();
    benchmark::RegisterBenchmark("dr_scan_32/raw", dr_scan_raw)->UseRealTime();
    benchmark::RegisterBenchmark("dr_scan_32/raw_relayed", dr_scan_raw_relayed)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    rate_keeper reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    probe.reset();

    std::printf("\nRound trips per second:\n");
    for (const char* figure :
         {"read_setting/XQ-sim", "read_setting/raw", "read_setting/raw_process",
          "dr_scan_32/XQ-sim", "dr_scan_32/raw", "dr_scan_32/raw_relayed"}) {
        print_rate(figure);
    }
    std::printf("\nXQ-sim's rate as a share of the raw one:\n");
    print_ratio("read setting", "read_setting/XQ-sim", "read_setting/raw", 0.5);
    print_ratio("read setting vs. the raw peer process", "read_setting/XQ-sim",
                "read_setting/raw_process", std::nullopt);
    print_ratio("32-bit DR scan", "dr_scan_32/XQ-sim", "dr_scan_32/raw", std::nullopt);
    print_ratio("32-bit DR scan vs. the relayed raw one", "dr_scan_32/XQ-sim",
                "dr_scan_32/raw_relayed", std::nullopt);
    if (dbu_round_trips) {
        std::printf("\nRound trips per operation on a DBU cluster's VP (one each, from XQ-sim's "
                    "log; per 64 words in brackets):\n");
        std::printf("%-18s %10s %10s %17s %17s\n", "probe", "halt_gprs", "first_gprs", "write_64k",
                    "read_64k");
        print_dbu_round_trips(false);
        print_dbu_round_trips(true);
        std::printf("goal: at most 1 round trip per 64 words\n");
    }
    return 0;
}
