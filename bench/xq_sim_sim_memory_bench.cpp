// One MiB of simulated memory written and read back through XQ-sim's simulator links, beside
// gdb-multiarch restoring and dumping the same bytes of a program under qemu-mips -g, in one run:
//
//   sap_shm   XQ-sim starting the SAP simulator stand-in ("exec", shared memory)
//   sap_tcp   XQ-sim reaching a running SAP simulator stand-in over TCP ("simulator:")
//   mdi       XQ-sim starting the Tulk stand-in through the stand-in MDI library ("mdi_tulk")
//   gdb       gdb-multiarch's restore and dump over qemu-mips's gdb stub
//
// The stand-ins run the board's demo program on the simulated MIPS target; the host is the
// protocol client, which moves the MiB as 262144 words. Each figure is the best of a few rounds
// (write and read, the bytes read checked against those written); the summary gives each link's
// rate as a share of gdb's (goal for sap_shm: at least 1, no slower than gdb).
//
// Run it from a release build made with -DXQ_BENCHMARKS=ON:
//   cmake --build build/release --target xq_sim_sim_memory_bench
//   build/release/bench/xq_sim_sim_memory_bench

#include "bench/child_process.h"
#include "bench/scratch_directory.h"
#include "protocol/client/client_interface.h"
#include "protocol/errors/error.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using xq_bench::child_process;

#ifdef XQ_SIM_PROGRAM
const std::string xq_sim = XQ_SIM_PROGRAM;
const std::string sap_simulator = XQ_SAP_SIMULATOR;
const std::string fake_tulk = XQ_FAKE_TULK;
const std::string fake_mdi = XQ_FAKE_MDI;
const std::string demo = XQ_MIPS_DEMO_LE;
const std::string area_program = XQ_MIPS_AREA_PROGRAM;
const std::string nm = XQ_MIPS_NM;
const std::string qemu = XQ_QEMU_MIPS;
const std::string gdb = XQ_GDB;
#else
const std::string xq_sim, sap_simulator, fake_tulk, fake_mdi, demo, area_program, nm, qemu, gdb;
#endif

constexpr std::uint32_t mib = 1u << 20;
constexpr int rounds = 3;
// The simulated target's RAM, through kseg0: the whole MiB.
constexpr std::uint32_t target_ram = 0x80000000u;

std::vector<std::uint8_t> pattern() {
    std::vector<std::uint8_t> bytes(mib);
    std::mt19937 random(49);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

double seconds_since(xq_bench::clock_type::time_point start) {
    return std::chrono::duration<double>(xq_bench::clock_type::now() - start).count();
}

// The rest of the first line of the child's output that holds the marker (plain text).
std::string wait_line(child_process& child, const std::string& marker) {
    return child.wait_for(std::regex(marker + "(.*)"),
                          xq_bench::clock_type::now() + std::chrono::seconds(30));
}

// XQ-sim serving one simulator session, and the protocol client connected to it.
class served {
public:
    served(const std::string& folder, const std::string& sim, const std::string& settings,
           const std::vector<std::string>& environment) {
        const std::string ini = folder + "/xq.ini";
        std::ofstream(ini) << "[sim bench]\nsim=" << sim << "\ndisconnect-latency=0s\n" << settings;
        std::vector<std::string> env = {"HOME=" + folder, "ZELKIN_USER_CONFIG=" + folder,
                                        "USER=sim-bench"};
        env.insert(env.end(), environment.begin(), environment.end());
        server_ = std::make_unique<child_process>(
            std::vector<std::string>{xq_sim, "-ini=" + ini, "-name=sim bench"}, env, folder,
            SIGTERM);
        const std::string port = wait_line(*server_, "Listening on port ");
        server_->stop_keeping();
        nail_.reset(Nail::CreateInterface());
        const Nail::OptionMap options{{"tcp-port", port},
                                      {"fake-ownership", "sim-bench@localhost"},
                                      {"command-timeout", "60000"}};
        device_ = nail_->ConnectDevice(
            nullptr, VrellSerialNum(VrellSerialNum::Quillbox, "127.0.0.1"), options);
        if (device_ == nullptr) {
            throw std::runtime_error("the client did not connect");
        }
        device_->InquiryTarget(Nail::TargetSelector(0, 0), 0);
    }

    // Seconds of the best round of writing the bytes and reading them back.
    double move(const std::vector<std::uint8_t>& bytes) {
        double best = 1e9;
        const Nail::TargetSelector core(0, 0);
        for (int round = 0; round < rounds; ++round) {
            std::vector<std::uint8_t> back(bytes.size(), 0);
            std::uint32_t done = 0;
            const auto start = xq_bench::clock_type::now();
            device_->WriteMemory(core, 0, TargetAddress(target_ram, 0), 4, mib / 4, bytes.data(),
                                 done, 0, nullptr, std::nullopt);
            device_->ReadMemory(core, 0, TargetAddress(target_ram, 0), 4, mib / 4, back.data(),
                                done, 0, nullptr, std::nullopt);
            const double taken = seconds_since(start);
            if (back != bytes) {
                throw std::runtime_error("the bytes read back differ");
            }
            best = std::min(best, taken);
        }
        return best;
    }

private:
    std::unique_ptr<child_process> server_;
    std::unique_ptr<Nail::Interface> nail_;
    std::unique_ptr<Nail::IDevice> device_;
};

// The address of a symbol, as nm lists it.
std::uint32_t symbol(const std::string& folder, const std::string& elf, const std::string& name) {
    child_process listing({nm, elf}, {}, folder);
    const std::string address =
        listing.wait_for(std::regex("^([0-9a-f]+) [A-Za-z] " + name + "$"),
                         xq_bench::clock_type::now() + std::chrono::seconds(10));
    return static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
}

// gdb's best round of restoring the bytes into the program's area and dumping them again.
double gdb_move(const std::string& folder, const std::vector<std::uint8_t>& bytes) {
    const std::uint32_t area = symbol(folder, area_program, "bench_area");
    const std::string in = folder + "/in.bin";
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    const std::uint16_t port = xq_bench::free_port();
    child_process target({qemu, "-g", std::to_string(port), area_program}, {}, folder);
    const std::string script = folder + "/moves.gdb";
    std::ofstream commands(script);
    commands << "set pagination off\nset confirm off\nfile " << area_program
             << "\ntarget remote 127.0.0.1:" << port
             << "\npython\nimport time\nbest = 1e9\nfor _ in range(" << rounds
             << "):\n    t = time.monotonic()\n    gdb.execute(\"restore " << in << " binary "
             << area << "\")\n    gdb.execute(\"dump binary memory " << folder << "/out.bin "
             << area << " " << area + mib << "\")\n    best = min(best, time.monotonic() - t)\n"
             << "print(\"gdb-seconds %f\" % best)\nend\nkill\n";
    commands.close();
    child_process session({gdb, "-nx", "-batch", "-x", script}, {}, folder);
    const double taken = std::stod(wait_line(session, "gdb-seconds "));
    std::ifstream out(folder + "/out.bin", std::ios::binary);
    const std::vector<std::uint8_t> back((std::istreambuf_iterator<char>(out)),
                                         std::istreambuf_iterator<char>());
    if (back != bytes) {
        throw std::runtime_error("gdb's dump differs from what it restored");
    }
    return taken;
}

} // namespace

int main() {
    if (xq_sim.empty()) {
        std::fprintf(stderr, "built without XQ-sim, the stand-ins or the MIPS tools\n");
        return 1;
    }
    const std::vector<std::uint8_t> bytes = pattern();
    std::map<std::string, double> seconds;
    const auto figure = [&](const std::string& name, const std::function<double()>& run) {
        try {
            seconds[name] = run();
            std::printf("%-8s %8.3f s for 1 MiB written and read (%.2f MiB/s)\n", name.c_str(),
                        seconds[name], 2.0 / seconds[name]);
        } catch (const std::exception& e) {
            std::printf("%-8s left out: %s\n", name.c_str(), e.what());
        }
        std::fflush(stdout);
    };
    figure("sap_shm", [&] {
        xq_bench::scratch_directory folder("sim-memory-bench");
        served s(folder.path(), sap_simulator + " --targets=mips --program=" + demo, "", {});
        return s.move(bytes);
    });
    figure("sap_tcp", [&] {
        xq_bench::scratch_directory folder("sim-memory-bench");
        child_process simulator({sap_simulator, "--tcp=0", "--targets=mips", "--program=" + demo},
                                {}, folder.path());
        const std::string port = wait_line(simulator, "KVSIMINFO: listening on ");
        served s(folder.path(), "simulator:127.0.0.1:" + port, "", {});
        return s.move(bytes);
    });
    figure("mdi", [&] {
        xq_bench::scratch_directory folder("sim-memory-bench");
        const std::string home = folder.path() + "/home";
        fs::create_directories(home + "/bin/Linux32");
        fs::create_symlink(fake_tulk, home + "/bin/Linux32/mips-tulk");
        fs::create_symlink(fake_mdi, home + "/bin/Linux32/libMDI_RSPMIPS.so");
        served s(folder.path(), "mdi_tulk:Default/", "imperas-home=" + home + "\n",
                 {"FAKE_TULK_CORES=mips0:1:32:little", "FAKE_TULK_PROGRAM=" + demo});
        return s.move(bytes);
    });
    figure("gdb", [&] {
        xq_bench::scratch_directory folder("sim-memory-bench");
        return gdb_move(folder.path(), bytes);
    });

    std::printf("\nRate as a share of gdb's (goal for sap_shm: at least 1):\n");
    const auto g = seconds.find("gdb");
    for (const char* name : {"sap_shm", "sap_tcp", "mdi"}) {
        const auto s = seconds.find(name);
        if (s == seconds.end() || g == seconds.end()) {
            std::printf("  %-8s no figure\n", name);
            continue;
        }
        std::printf("  %-8s %.2f\n", name, g->second / s->second);
    }
    return 0;
}
