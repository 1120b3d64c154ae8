// What the facade costs on the way to a board: reading 64 KiB of board memory and reading all 32
// GPRs of a halted core, through the facade, its probe comms and XQ-sim, beside the protocol
// client making the same requests of the same XQ-sim directly, in the same run. Prints the time
// of each and the ratio facade / direct (the goal is at most 1.2).
//
//   facade_board_bench [--xq_sim=PATH] [--mips_board=PATH] [--rounds=N]

#include "bench/xq_sim_board_peer.h"
#include "testing/facade_peer/facade_board_session.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t kRamStart = 0x80000000;
constexpr std::uint32_t kBytes = 64 * 1024;
constexpr std::uint32_t kAbiO32 = 6;

// The median times of two calls, in microseconds, over rounds rounds; the calls alternate, so
// that a busy machine slows both alike.
std::pair<double, double> median_microseconds(const std::function<void()>& first,
                                              const std::function<void()>& second, int rounds) {
    std::vector<double> times[2];
    for (int i = 0; i < rounds; ++i) {
        int which = 0;
        for (const std::function<void()>* call : {&first, &second}) {
            const auto start = std::chrono::steady_clock::now();
            (*call)();
            times[which++].push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                    .count());
        }
    }
    for (std::vector<double>& list : times) {
        std::sort(list.begin(), list.end());
    }
    return {times[0][times[0].size() / 2], times[1][times[1].size() / 2]};
}

void report(const char* what, double facade, double direct) {
    std::printf("%-28s facade %10.1f us   direct %10.1f us   ratio %.2f\n", what, facade, direct,
                facade / direct);
}

} // namespace

int main(int argc, char** argv) {
    std::string xq_sim = xq_bench::built_xq_sim();
    std::string board = xq_bench::built_mips_board();
    int rounds = 40;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--xq_sim=", 0) == 0) {
            xq_sim = argument.substr(9);
        } else if (argument.rfind("--mips_board=", 0) == 0) {
            board = argument.substr(13);
        } else if (argument.rfind("--rounds=", 0) == 0) {
            rounds = std::max(1, std::stoi(argument.substr(9)));
        } else {
            std::fprintf(stderr, "usage: facade_board_bench [--xq_sim=PATH] [--mips_board=PATH] "
                                 "[--rounds=N]\n");
            return 2;
        }
    }
    if (xq_sim.empty() || board.empty()) {
        std::fprintf(stderr, "facade_board_bench: XQ-sim and mips_board are needed\n");
        return 2;
    }

    try {
        const std::string name = "facade bench " + std::to_string(::getpid());
        xq_bench::xq_sim_board_peer peer(xq_sim, board, "mips32,endian=big", name, "facade-bench");
        Nail::IDevice& device = peer.device();
        const Nail::TargetSelector core(0, 0);

        // The facade's way to the same XQ-sim: its own probe comms and client.
        facade_board::mips_models models;
        CVORN facade;
        facade.registry().SetLockDirectory(std::string("/tmp/"));
        facade_board::scan_answers ui(1);
        const VrellSerialNum probe(VrellSerialNum::Quillbox, "127.0.0.1");
        // XQ-sim's probe is hardware: RAM is read once all its memory is enabled.
        facade.EnableAllMemory(probe);
        const std::vector<STPIDCore> targets =
            facade_board::connect_probe(facade, probe,
                                        {{"tcp-port", peer.port()},
                                         {"fake-ownership", peer.owner()},
                                         {"command-timeout", "20000"}},
                                        ui);
        const STPID thread = facade_board::first_thread(targets.at(0));

        // Both measure a halted core, so that every round reads the same.
        device.Suspend({core});
        bool newlyConnected = false;
        if (!facade.threadView.ConnectThread(thread, newlyConnected)) {
            std::fprintf(stderr, "facade_board_bench: the thread did not connect\n");
            return 1;
        }

        std::vector<std::uint8_t> buffer(kBytes);
        const MemoryAccessOptions request;
        const std::pair<double, double> memory = median_microseconds(
            [&] {
                const MemoryAccessResults results = facade.threadView.ReadMemory(
                    thread, TargetAddress(kRamStart, 1), kBytes, buffer.data(), request);
                if (results.AnyFailed()) {
                    throw std::runtime_error("facade read failed: " + results.FailureText());
                }
            },
            [&] {
                std::uint32_t done = 0;
                device.ReadMemory(core, 0, TargetAddress(kRamStart, 0), 4, kBytes / 4,
                                  buffer.data(), done, 0, nullptr, std::nullopt);
                if (done != kBytes / 4) {
                    throw std::runtime_error("direct read was short");
                }
            },
            rounds);

        std::vector<std::string> names;
        std::vector<std::uint32_t> numbers;
        for (std::uint32_t n = 0; n < 32; ++n) {
            names.push_back(facade_board::gpr_name(n));
            numbers.push_back(n);
        }
        const std::pair<double, double> registers = median_microseconds(
            [&] {
                if (facade.threadView.ReadRegisters(thread, names).size() != 32) {
                    throw std::runtime_error("facade register read was short");
                }
            },
            [&] {
                if (device.ReadRegistersByIndex(core, numbers, kAbiO32).size() != 32) {
                    throw std::runtime_error("direct register read was short");
                }
            },
            rounds);

        // How many memory requests one facade read makes of XQ-sim, from the protocol log.
        facade_board::scan_answers requests;
        facade.AddLogger(requests);
        facade.threadView.ReadMemory(thread, TargetAddress(kRamStart, 1), kBytes, buffer.data(),
                                     request);
        facade.RemoveLogger(requests);
        std::size_t memory_requests = 0;
        const std::string log = requests.text();
        for (std::size_t at = log.find("read_memory ->"); at != std::string::npos;
             at = log.find("read_memory ->", at + 1)) {
            ++memory_requests;
        }
        facade.threadView.DisconnectThread(thread);

        std::printf("median of %d rounds, board core halted\n", rounds);
        std::printf("memory requests logged for one facade read of 64 KiB: %zu\n", memory_requests);
        report("read 64 KiB of memory", memory.first, memory.second);
        report("read all 32 GPRs", registers.first, registers.second);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "facade_board_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
