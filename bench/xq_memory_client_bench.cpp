// The C++ side of bench/xq_memory_bench.py: the protocol client doing what the script does
// through XQ, on the XQ-sim the script started (named by its identifier): a 64 KiB block of words
// read from the start of kseg0, and 1 MiB of RAM filled with a sequence of words and checked
// against it, both in chunks of 32 KiB as XQ moves them. Prints the best and the median time of
// each, in seconds, one line per operation ("read_block BEST MEDIAN", "init_memory ...",
// "check_memory ...").
//
// Run by bench/xq_memory_bench.py; by hand:
//   build/<tree>/bench/xq_memory_client_bench '<XQ-sim identifier>' [repetitions]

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

const Nail::TargetSelector board_core(0, 0);
constexpr std::uint64_t kseg0 = 0x80000000;
// Above the board program's image, as the script's fill.
constexpr std::uint64_t fill_start = 0x80100000;
constexpr std::uint32_t block_words = 16384;
constexpr std::uint32_t fill_words = 262144;
constexpr std::uint32_t chunk_words = 8192;
constexpr std::uint32_t first_value = 0x10000000;
constexpr std::uint32_t increment = 3;

int run(const std::string& identifier, int repetitions) {
    const std::unique_ptr<Nail::Interface> nail(Nail::CreateInterface());
    const std::unique_ptr<Nail::IDevice> device = client_timing::open_device(*nail, identifier);
    if (!device) {
        std::fprintf(stderr, "no device for %s\n", identifier.c_str());
        return 1;
    }
    const auto read = [&](std::uint64_t address, std::uint32_t count, std::uint32_t* words) {
        std::uint32_t done = 0;
        device->ReadMemory(board_core, 0, TargetAddress(address, TargetAddress::kind_32), 4, count,
                           words, done, std::nullopt, nullptr, std::nullopt);
        if (done != count) {
            throw std::runtime_error("short read");
        }
    };

    std::vector<std::uint32_t> words(block_words);
    const client_timing::timing block =
        client_timing::measure(repetitions, [&] { read(kseg0, block_words, words.data()); });

    std::vector<std::uint32_t> chunk(chunk_words);
    const client_timing::timing fill = client_timing::measure(repetitions, [&] {
        std::uint32_t value = first_value;
        for (std::uint32_t at = 0; at < fill_words; at += chunk_words) {
            for (std::uint32_t& word : chunk) {
                word = value;
                value += increment;
            }
            std::uint32_t done = 0;
            device->WriteMemory(
                board_core, 0,
                TargetAddress(fill_start + std::uint64_t{at} * 4, TargetAddress::kind_32), 4,
                chunk_words, chunk.data(), done, std::nullopt, nullptr, std::nullopt);
            if (done != chunk_words) {
                throw std::runtime_error("short write");
            }
        }
    });
    const client_timing::timing check = client_timing::measure(repetitions, [&] {
        std::uint32_t value = first_value;
        for (std::uint32_t at = 0; at < fill_words; at += chunk_words) {
            read(fill_start + std::uint64_t{at} * 4, chunk_words, chunk.data());
            for (const std::uint32_t word : chunk) {
                if (word != value) {
                    throw std::runtime_error("the fill did not hold");
                }
                value += increment;
            }
        }
    });
    std::printf("read_block %.9f %.9f\ninit_memory %.9f %.9f\ncheck_memory %.9f %.9f\n", block.best,
                block.median, fill.best, fill.median, check.best, check.median);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return client_timing::run_main(argc, argv, 10, run);
}
