// The C++ side of bench/korva_thread_bench.py: the protocol client making the requests that the
// script's Korva thread needs, on the XQ-sim the script started (named by its identifier) over
// the chain server's Korva 2.1 core: the thread's registers as its contexts (the general, control
// and trace control registers, in the probe's own layout), and 64 KiB of the core's local
// memory read as 16384 words. Prints the best and the median time of each, in seconds, one line
// per operation ("registers BEST MEDIAN", "read_block BEST MEDIAN").
//
// Repetitions 0: the program reads operation names ("registers", "read_block") from its standard
// input, one a line, does each once and answers "NAME SECONDS" on a line of its own. Further
// arguments KEY=VALUE are connection options (a counting proxy's "tcp-port").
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
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const Nail::TargetSelector korva_thread(0, 0, 0, -1);
// The register naming scheme of the Korva family.
constexpr std::uint32_t korva_abi = 3;
// The probe's contexts of a Korva 2 thread without DSP or FPU, with the sizes its register
// context gives them: general (32 data registers and 16 address registers per unit, PC and PCX,
// 392 bytes), control (160 bytes) and trace control (20 bytes).
struct context {
    std::uint32_t number;
    std::uint32_t bytes;
};
constexpr context register_contexts[] = {{0, 392}, {8, 160}, {12, 20}};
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
    std::vector<std::uint32_t> words(block_words);
    const std::map<std::string, std::function<void()>> operations = {
        {"registers",
         [&] {
             for (const context& wanted : register_contexts) {
                 const Nail::MessageBuffer data =
                     device->ReadContext(korva_thread, wanted.number, wanted.bytes, korva_abi);
                 if (data.size() != static_cast<int>(wanted.bytes)) {
                     throw std::runtime_error("short context");
                 }
             }
         }},
        {"read_block", [&] {
             std::uint32_t done = 0;
             device->ReadMemory(korva_thread, 0, TargetAddress(korva_local, TargetAddress::kind_32),
                                4, block_words, words.data(), done, std::nullopt, nullptr,
                                std::nullopt);
             if (done != block_words) {
                 throw std::runtime_error("short read");
             }
         }}};
    if (repetitions == 0) {
        // One operation per line of the standard input, its time on a line of its own, so that
        // the script's calls and these take turns call by call.
        char line[64];
        while (std::fgets(line, sizeof line, stdin) != nullptr) {
            std::string name(line);
            name.erase(name.find_last_not_of("\r\n") + 1);
            const auto found = operations.find(name);
            if (found == operations.end()) {
                std::fprintf(stderr, "no operation %s\n", name.c_str());
                return 2;
            }
            std::printf("%s %.9f\n", name.c_str(), client_timing::measure(1, found->second).best);
            std::fflush(stdout);
        }
        return 0;
    }
    for (const char* name : {"registers", "read_block"}) {
        const client_timing::timing timing =
            client_timing::measure(repetitions, operations.at(name));
        std::printf("%s %.9f %.9f\n", name, timing.best, timing.median);
    }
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
    // Repetitions 0 asks for turns, which the shared command line refuses as a count.
    const bool turns = argc >= 3 && std::string(argv[2]) == "0";
    char one[] = "1";
    if (turns) {
        argv[2] = one;
    }
    return client_timing::run_main(std::min(argc, 3), argv, 10,
                                   [&](const std::string& identifier, int repetitions) {
                                       return run(identifier, turns ? 0 : repetitions, options);
                                   });
}
