// The C++ side of bench/xqtiny_bench.py: the protocol client making the requests that the script
// makes through XQtiny, on the XQ-sim the script started (named by its identifier), with the
// board's core already halted by the script: a 64 KiB block of words read from the start of
// kseg0, and the 32 GPRs read in one request. Prints the best and the median time of each, in
// seconds, one line per operation ("read_block BEST MEDIAN", "read_gprs BEST MEDIAN").
//
// Run by bench/xqtiny_bench.py; by hand:
//   build/<tree>/bench/xqtiny_client_bench '<XQ-sim identifier>' [repetitions]

#include "bench/client_timing.h"
#include "foundation/numbers/target_address.h"
#include "protocol/client/client_interface.h"
#include "protocol/messages/target_selector.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Core 0 of SoC 0, as a script's default selection names it; o32 is the 32-bit core's ABI.
const Nail::TargetSelector board_core(0, 0);
constexpr std::uint32_t abi_o32 = 6;
constexpr std::uint64_t kseg0 = 0x80000000;
constexpr std::uint32_t block_words = 16384;
constexpr std::uint32_t gpr_count = 32;

int run(const std::string& identifier, int repetitions) {
    const std::unique_ptr<Nail::Interface> nail(Nail::CreateInterface());
    const std::unique_ptr<Nail::IDevice> device = client_timing::open_device(*nail, identifier);
    if (!device) {
        std::fprintf(stderr, "no device for %s\n", identifier.c_str());
        return 1;
    }

    std::vector<std::uint32_t> words(block_words);
    const client_timing::timing block = client_timing::measure(repetitions, [&] {
        std::uint32_t done = 0;
        device->ReadMemory(board_core, 0, TargetAddress(kseg0, TargetAddress::kind_unset), 4,
                           block_words, words.data(), done, std::nullopt, nullptr, std::nullopt);
        if (done != block_words) {
            throw std::runtime_error("short block read");
        }
    });
    std::vector<std::uint32_t> ids;
    for (std::uint32_t i = 0; i < gpr_count; ++i) {
        ids.push_back(i);
    }
    const client_timing::timing gprs = client_timing::measure(repetitions, [&] {
        if (device->ReadRegistersByIndex(board_core, ids, abi_o32).size() != gpr_count) {
            throw std::runtime_error("short register read");
        }
    });
    std::printf("read_block %.9f %.9f\nread_gprs %.9f %.9f\n", block.best, block.median, gprs.best,
                gprs.median);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return client_timing::run_main(argc, argv, 20, run);
}
