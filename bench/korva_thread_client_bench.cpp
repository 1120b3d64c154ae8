// The C++ side of bench/korva_thread_bench.py: the protocol client making the requests that the
// script's Korva thread needs, on the XQ-sim the script started (named by its identifier) over
// the chain server's Korva 2.1 core: the thread's registers as its two contexts (the general
// registers and the control registers, in the probe's own layout), and 64 KiB of the core's local
// memory read as 16384 words. Prints the best and the median time of each, in seconds, one line
// per operation ("registers BEST MEDIAN", "read_block BEST MEDIAN").
//
// Further arguments KEY=VALUE are connection options (a counting proxy's "tcp-port").
//
// Run by bench/korva_thread_bench.py; by hand:
//   build/<tree>/bench/korva_thread_client_bench '<XQ-sim identifier>' [repetitions [KEY=VALUE...]]

#include "bench/client_timing.h"
#include "foundation/numbers/target_address.h"
#include "protocol/client/client_interface.h"
#include "protocol/messages/target_selector.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const Nail::TargetSelector korva_thread(0, 0, 0, -1);
// The register naming scheme of the Korva family.
constexpr std::uint32_t korva_abi = 3;
// The probe's general and control contexts with the sizes a Korva 2.1 thread of the default
// configuration gives them: 32 data registers and 16 address registers per unit, PC and PCX;
// 38 control registers.
struct context {
    std::uint32_t number;
    std::uint32_t bytes;
};
constexpr context register_contexts[] = {{0, 0x188}, {8, 0x98}};
constexpr std::uint64_t korva_local = 0x08000000;
constexpr std::uint32_t block_words = 16384;

int run(const std::string& identifier, int repetitions, const Nail::OptionMap& options) {
    const std::unique_ptr<Nail::Interface> nail(Nail::CreateInterface());
    const std::unique_ptr<Nail::IDevice> device =
        client_timing::open_device(*nail, identifier, options);
    if (!device) {
        std::fprintf(stderr, "no device for %s\n", identifier.c_str());
        return 1;
    }
    const client_timing::timing registers = client_timing::measure(repetitions, [&] {
        for (const context& wanted : register_contexts) {
            const Nail::MessageBuffer data =
                device->ReadContext(korva_thread, wanted.number, wanted.bytes, korva_abi);
            if (data.size() != static_cast<int>(wanted.bytes)) {
                throw std::runtime_error("short context");
            }
        }
    });
    std::vector<std::uint32_t> words(block_words);
    const client_timing::timing block = client_timing::measure(repetitions, [&] {
        std::uint32_t done = 0;
        device->ReadMemory(korva_thread, 0, TargetAddress(korva_local, TargetAddress::kind_32), 4,
                           block_words, words.data(), done, std::nullopt, nullptr, std::nullopt);
        if (done != block_words) {
            throw std::runtime_error("short read");
        }
    });
    std::printf("registers %.9f %.9f\nread_block %.9f %.9f\n", registers.best, registers.median,
                block.best, block.median);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Nail::OptionMap options;
    for (int n = 3; n < argc; ++n) {
        const std::string item = argv[n];
        const std::string::size_type equals = item.find('=');
        if (equals == std::string::npos) {
            std::fprintf(stderr, "not KEY=VALUE: %s\n", item.c_str());
            return 2;
        }
        options[item.substr(0, equals)] = item.substr(equals + 1);
    }
    return client_timing::run_main(std::min(argc, 3), argv, 10,
                                   [&](const std::string& identifier, int repetitions) {
                                       return run(identifier, repetitions, options);
                                   });
}
