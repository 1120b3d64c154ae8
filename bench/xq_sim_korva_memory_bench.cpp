// 64 KiB of a Korva core's local memory read through the real XQ-sim, beside 64 KiB of the MIPS
// board's core read through the same kind of link, in the same run:
//
//   read_64k/korva/XQ-sim   the protocol client reads 16384 words at 0x08000000 of a Korva 2.1
//                           core; XQ-sim reaches the chain server's Korva debug port (its
//                           plug-and-play register names a fast access select) over the socket
//                           TAP
//   read_64k/mips32/XQ-sim  the same client reads 16384 words at 0x80000000 of the board's
//                           halted big-endian MIPS32 core, over its EJTAG TAP on the socket TAP
//   read_64k/korva/comms    the Korva comms itself over the socket TAP (no XQ-sim), fast form
//   read_64k/korva/polled   the same, polled form: the floor that the fast form must beat
//
// The chain servers run on threads of this program, so each figure also counts the scans the
// chain server answered: scans_per_word. Rates are words per second (items_per_second). The
// summary gives the Korva rate as a share of the MIPS one and compares each Korva figure's scans
// per word with what the debug port's transfers need: a word read is a register-select command,
// the poll that arms it and the data scan (3 scans), and the polled form adds a status poll before
// the command (4, as a debug-port read transfer with its extra read poll takes). The goal for
// reads through XQ-sim is no more than the transfers need, whichever form the core's memory
// takes; the fast form's figure shows what is left to gain.
//
// Run it from a release build made with -DXQ_BENCHMARKS=ON:
//   cmake --build build/release --target xq_sim_korva_memory_bench
//   build/release/bench/xq_sim_korva_memory_bench
// It finds the XQ-sim of its own build tree; --xq_sim=<path> names another. Google Benchmark's
// own flags work as usual.

#include "bench/child_process.h"
#include "bench/rate_report.h"
#include "bench/scratch_directory.h"
#include "cores/access/target_comms_korva.h"
#include "foundation/ipc/service_discovery.h"
#include "jtag/chain/chain_table.h"
#include "jtag/tap/socket_tap.h"
#include "jtag/tap/tap_adaptor.h"
#include "protocol/client/client_interface.h"
#include "testing/jtag_chain/chain_server.h"
#include "testing/mips_board/mips_core.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

constexpr auto start_deadline = std::chrono::seconds(30);
constexpr std::uint32_t block_bytes = 64 * 1024;
constexpr std::uint32_t block_words = block_bytes / 4;
constexpr std::uint32_t korva_local = 0x08000000u;
constexpr std::uint32_t mips_ram = 0x80000000u;
// Scans a word read of the debug port needs: select, arming poll, data; the polled form also
// polls the status before the select. Each block of up to 1024 words also sets its address (a
// select and a data scan, and the polled form's poll), and a command may select the port: at
// most 4 scans per 1024 words.
constexpr double setup_scans_per_word = 4.0 / 1024;
constexpr double fast_word_scans = 3 + setup_scans_per_word;
constexpr double polled_word_scans = 4 + setup_scans_per_word;

// A Korva 2 debug port that describes itself (fast select included), its core clocked, on line
// and out of reset, its thread stopped at a loop.
const char* const korva_tap = "korva,pnp=4,corestatus=3,mem=0x0:0xA1000001,mem=0x4:0xA300FFFF";
const char* const mips_tap = "mips32,endian=big";
const char* const user = "korva-bench";

const Nail::TargetSelector core(0, 0);

std::shared_ptr<xq_testing::chain_model> korva_chain() {
    return xq_testing::build_chain({xq_testing::parse_tap_description(korva_tap)});
}

std::shared_ptr<xq_testing::chain_model> mips_chain() {
    const xq_testing::mips_core_config config = xq_testing::parse_mips32_description(mips_tap);
    return std::make_shared<xq_testing::chain_model>(
        std::vector<std::shared_ptr<xq_testing::device>>{xq_testing::mips_core::make_tap(config)});
}

// A chain server on a thread, XQ-sim on its socket TAP and the client connected with the chain
// detected.
class served_chain {
public:
    served_chain(std::shared_ptr<xq_testing::chain_model> chain, const std::string& label)
        : scratch_("korva-bench"),
          server_(std::move(chain), xq_testing::chain_protocol::socket_tap),
          name_("korva bench " + label + " " + std::to_string(::getpid())) {
        server_.start();
        const std::string ini = scratch_.path() + "/xq.ini";
        std::FILE* f = std::fopen(ini.c_str(), "w");
        if (f == nullptr) {
            throw std::runtime_error("cannot write " + ini);
        }
        std::fprintf(f, "[%s]\nsim=sockettap:127.0.0.1:%u\n", name_.c_str(),
                     static_cast<unsigned>(server_.port()));
        std::fclose(f);
        xq_sim_ = std::make_unique<xq_bench::child_process>(
            std::vector<std::string>{xq_sim_path, "-ini=" + ini, "-name=" + name_},
            std::vector<std::string>{std::string("USER=") + user, "HOME=" + scratch_.path(),
                                     "ZELKIN_USER_CONFIG=" + scratch_.path()},
            scratch_.path(), SIGTERM);
        const std::string port = xq_sim_->wait_for(std::regex("Listening on port (\\d+)"),
                                                   xq_bench::clock_type::now() + start_deadline);
        xq_sim_->stop_keeping();
        setenv("ZELKIN_USER_CONFIG", scratch_.path().c_str(), 1);
        interface_.reset(Nail::CreateInterface());
        device_ = interface_->ConnectDevice(nullptr,
                                            VrellSerialNum(VrellSerialNum::Quillbox, "127.0.0.1"),
                                            {{"tcp-port", port},
                                             {"fake-ownership", std::string(user) + "@localhost"},
                                             {"command-timeout", "60000"}});
        if (!device_) {
            throw std::runtime_error("the client did not connect to XQ-sim");
        }
        device_->AutoDetect({});
    }

    ~served_chain() {
        device_.reset();
        interface_.reset();
        xq_sim_.reset();
        server_.stop();
        try {
            sd::local().lookup(sd::probe_service_type, name_, 0);
        } catch (const std::exception&) {
        }
    }

    Nail::IDevice& device() { return *device_; }
    std::uint64_t scans() const { return server_.requests(); }

private:
    xq_bench::scratch_directory scratch_;
    xq_testing::chain_server server_;
    std::string name_;
    std::unique_ptr<xq_bench::child_process> xq_sim_;
    std::unique_ptr<Nail::Interface> interface_;
    std::unique_ptr<Nail::IDevice> device_;
};

std::unique_ptr<served_chain> korva_served;
std::unique_ptr<served_chain> mips_served;

// Scans per word of each figure, for the summary.
std::map<std::string, double> scans_per_word;

void finish(benchmark::State& state, std::uint64_t scans, const char* figure) {
    const double words = static_cast<double>(state.iterations()) * block_words;
    state.SetItemsProcessed(static_cast<std::int64_t>(words));
    state.counters["scans_per_word"] = static_cast<double>(scans) / words;
    scans_per_word[figure] = static_cast<double>(scans) / words;
}

void read_through_xq_sim(benchmark::State& state, served_chain& served, std::uint32_t address,
                         const char* figure) {
    std::vector<std::uint32_t> words(block_words);
    const std::uint64_t before = served.scans();
    for (auto _ : state) {
        std::uint32_t done = 0;
        served.device().ReadMemory(core, 0, TargetAddress(address, 0), 4, block_words, words.data(),
                                   done, std::nullopt, nullptr, std::nullopt);
        if (done != block_words) {
            state.SkipWithError("the read was short");
            return;
        }
        benchmark::DoNotOptimize(words.data());
    }
    finish(state, served.scans() - before, figure);
}

void korva_xq_sim(benchmark::State& state) {
    if (!korva_served) {
        korva_served = std::make_unique<served_chain>(korva_chain(), "korva");
        // Only the benchmark's reads clock the chain.
        korva_served->device().WriteSetting(core, "polling", integer_variant(std::uint32_t{0}),
                                            Nail::kSettingTypeUnsigned32,
                                            Nail::SettingScope::probe);
        korva_served->device().Reset(core, Nail::ResetType::hard_halt, true);
    }
    read_through_xq_sim(state, *korva_served, korva_local, "read_64k/korva/XQ-sim");
}

void mips_xq_sim(benchmark::State& state) {
    if (!mips_served) {
        mips_served = std::make_unique<served_chain>(mips_chain(), "mips32");
        // A halted core reads the same every round.
        mips_served->device().Suspend({core});
    }
    read_through_xq_sim(state, *mips_served, mips_ram, "read_64k/mips32/XQ-sim");
}

// The Korva comms on the socket TAP stack that XQ-sim builds, against a chain server here.
class comms_rig {
public:
    comms_rig() : server_(korva_chain(), xq_testing::chain_protocol::socket_tap) {
        server_.start();
        auto raw = std::make_shared<socket_tap>("127.0.0.1:" + std::to_string(server_.port()));
        raw->set_ir_lengths({4});
        jtag_ = std::make_shared<zel_slow_tap_adaptor>(std::make_shared<repeatable_scan_adaptor>(
            std::make_shared<ir_caching_tap_adaptor>(std::move(raw))));
        tdd::soc row;
        row.ir_length = 4;
        row.tap_type = tdd::tap_types::zel;
        row.core_count = 1;
        row.j_zel_status = 5;
        auto entry = std::make_shared<tdd::korva_core>(tdd::core_kinds::korva_zov);
        entry->j_zel = 2;
        entry->j_zel_f = 3;
        entry->j_zel_m = 4;
        row.cores.push_back(entry);
        table_.rows.push_back(row);
        comms_ = std::make_unique<target_comms_korva>(0, 0, nullptr, jtag_, &table_);
    }
    ~comms_rig() {
        comms_.reset();
        jtag_.reset();
        server_.stop();
    }

    target_comms_korva& comms() { return *comms_; }
    std::uint64_t scans() const { return server_.requests(); }

private:
    xq_testing::chain_server server_;
    std::shared_ptr<tap> jtag_;
    tdd::chain_table table_;
    std::unique_ptr<target_comms_korva> comms_;
};

void korva_comms(benchmark::State& state, bool fast, const char* figure) {
    comms_rig rig;
    std::vector<std::uint8_t> bytes(block_bytes);
    const std::uint64_t before = rig.scans();
    for (auto _ : state) {
        const bool read = fast ? rig.comms().read_fast(korva_local, block_bytes, bytes.data())
                               : rig.comms().read_slow(korva_local, block_bytes, bytes.data());
        if (!read) {
            state.SkipWithError("the comms read failed");
            return;
        }
        benchmark::DoNotOptimize(bytes.data());
    }
    finish(state, rig.scans() - before, figure);
}

void korva_comms_fast(benchmark::State& state) {
    korva_comms(state, true, "read_64k/korva/comms");
}

void korva_comms_polled(benchmark::State& state) {
    korva_comms(state, false, "read_64k/korva/polled");
}

void print_figure(const std::string& figure, std::optional<double> need) {
    const auto rate = xq_bench::measured_rate(figure);
    const auto scans = scans_per_word.find(figure);
    if (!rate || scans == scans_per_word.end()) {
        std::printf("%-26s (no figure)\n", figure.c_str());
        return;
    }
    std::printf("%-26s %12.0f words/s %8.3f scans/word", figure.c_str(), *rate, scans->second);
    if (need) {
        std::printf("   goal at most %.3f: %s", *need, scans->second <= *need ? "met" : "NOT met");
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (!xq_bench::take_path_argument(argv[i], "--xq_sim=", xq_sim_path)) {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    if (xq_sim_path.empty()) {
        std::fprintf(stderr, "usage: %s --xq_sim=<XQ-sim> [flags]\n", argv[0]);
        return 2;
    }
    benchmark::RegisterBenchmark("read_64k/korva/XQ-sim", korva_xq_sim)->UseRealTime();
    benchmark::RegisterBenchmark("read_64k/mips32/XQ-sim", mips_xq_sim)->UseRealTime();
    benchmark::RegisterBenchmark("read_64k/korva/comms", korva_comms_fast)->UseRealTime();
    benchmark::RegisterBenchmark("read_64k/korva/polled", korva_comms_polled)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    xq_bench::rate_keeper reporter;
    try {
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "xq_sim_korva_memory_bench: %s\n", e.what());
        return 1;
    }
    benchmark::Shutdown();
    korva_served.reset();
    mips_served.reset();

    std::printf("\n64 KiB reads (words per second, chain scans per word):\n");
    print_figure("read_64k/korva/XQ-sim", polled_word_scans);
    print_figure("read_64k/mips32/XQ-sim", std::nullopt);
    print_figure("read_64k/korva/comms", fast_word_scans);
    print_figure("read_64k/korva/polled", polled_word_scans);
    const auto korva = xq_bench::measured_rate("read_64k/korva/XQ-sim");
    const auto mips = xq_bench::measured_rate("read_64k/mips32/XQ-sim");
    if (korva && mips && *mips > 0) {
        std::printf("Korva through XQ-sim as a share of the MIPS core: %.3f\n", *korva / *mips);
    }
    const auto fast = xq_bench::measured_rate("read_64k/korva/comms");
    const auto polled = xq_bench::measured_rate("read_64k/korva/polled");
    if (fast && polled && *polled > 0) {
        std::printf("Korva comms, fast form as a multiple of the polled one: %.2f\n",
                    *fast / *polled);
    }
    return 0;
}
