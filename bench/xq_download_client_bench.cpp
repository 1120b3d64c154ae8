// The C++ side of the download rows of bench/target_questions_compare.py: the protocol client
// writing a program's bytes to the board and reading them back at the largest transfer the probe
// reports, on the XQ-sim the script started, with the board's core already halted by the script.
//
//   xq_download_client_bench IDENTIFIER REPETITIONS ORDER ADDRESS FILE [ADDRESS FILE ...]
//     ORDER is the core's byte order (big or little); each FILE holds the bytes that belong at
//     ADDRESS (hexadecimal; above 32 bits a 64-bit address), as the program's sections hold them.
//     Each range is one WriteMemory (and one ReadMemory) of words, which the client splits at the
//     largest chunk the probe's transfer size allows.
//   prints "max_transfer_size N", "write_chunk N", "read_chunk N" (bytes of one request's data)
//   and one line per figure, "NAME BEST MEDIAN" in seconds: write (every range written),
//   read (every range read back and compared) and write_read (the two in turn).

#include "bench/client_timing.h"
#include "foundation/numbers/target_address.h"
#include "protocol/client/client_interface.h"
#include "protocol/client/tamsel_device.h"
#include "protocol/messages/memory_transfer.h"
#include "protocol/messages/target_selector.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const Nail::TargetSelector board_core(0, 0);
constexpr std::uint32_t word_bytes = 4;

struct range {
    TargetAddress address;
    // The range's words as the host holds them (the file's bytes taken in the core's order).
    std::vector<std::uint32_t> words;
};

std::vector<unsigned char> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

range read_range(const std::string& address_text, const std::string& path, bool big_endian) {
    const std::uint64_t address = std::strtoull(address_text.c_str(), nullptr, 16);
    const std::vector<unsigned char> bytes = file_bytes(path);
    if (bytes.size() % word_bytes != 0 || address % word_bytes != 0) {
        throw std::runtime_error(path + " is no whole number of words at a word address");
    }
    range result{TargetAddress(address, address > 0xFFFFFFFFu ? TargetAddress::kind_64
                                                              : TargetAddress::kind_32),
                 std::vector<std::uint32_t>(bytes.size() / word_bytes)};
    for (std::size_t i = 0; i < result.words.size(); ++i) {
        std::uint32_t word = 0;
        for (std::uint32_t b = 0; b < word_bytes; ++b) {
            const std::uint32_t at = big_endian ? b : word_bytes - 1 - b;
            word = word << 8 | bytes[i * word_bytes + at];
        }
        result.words[i] = word;
    }
    return result;
}

int run(int argc, char** argv) {
    const std::string identifier = argv[1];
    const int repetitions = std::atoi(argv[2]);
    const std::string order = argv[3];
    if (repetitions < 1 || (order != "big" && order != "little") || (argc - 4) % 2 != 0) {
        std::fprintf(
            stderr, "usage: %s IDENTIFIER REPETITIONS big|little ADDRESS FILE [ADDRESS FILE ...]\n",
            argv[0]);
        return 2;
    }
    std::vector<range> ranges;
    for (int i = 4; i + 1 < argc; i += 2) {
        ranges.push_back(read_range(argv[i], argv[i + 1], order == "big"));
    }

    const std::unique_ptr<Nail::Interface> nail(Nail::CreateInterface());
    const std::unique_ptr<Nail::IDevice> device = client_timing::open_device(*nail, identifier);
    if (!device) {
        std::fprintf(stderr, "no device for %s\n", identifier.c_str());
        return 1;
    }
    const auto* probe = dynamic_cast<const Nail::TamselDevice*>(device.get());
    if (probe == nullptr || probe->ProbeInfo().max_transfer_size == 0) {
        std::fprintf(stderr, "the probe reported no transfer size\n");
        return 1;
    }
    const std::uint32_t largest = probe->ProbeInfo().max_transfer_size;

    std::vector<std::uint32_t> back;
    const auto write = [&] {
        for (const range& r : ranges) {
            std::uint32_t done = 0;
            const auto count = static_cast<std::uint32_t>(r.words.size());
            device->WriteMemory(board_core, 0, r.address, word_bytes, count, r.words.data(), done,
                                std::nullopt, nullptr, std::nullopt);
            if (done != count) {
                throw std::runtime_error("short write");
            }
        }
    };
    const auto read = [&] {
        for (const range& r : ranges) {
            std::uint32_t done = 0;
            const auto count = static_cast<std::uint32_t>(r.words.size());
            back.resize(r.words.size());
            device->ReadMemory(board_core, 0, r.address, word_bytes, count, back.data(), done,
                               std::nullopt, nullptr, std::nullopt);
            if (done != count || back != r.words) {
                throw std::runtime_error("the bytes read back differ from those written");
            }
        }
    };
    const client_timing::timing written = client_timing::measure(repetitions, write);
    const client_timing::timing checked = client_timing::measure(repetitions, read);
    const client_timing::timing both = client_timing::measure(repetitions, [&] {
        write();
        read();
    });
    std::printf("max_transfer_size %u\nwrite_chunk %llu\nread_chunk %llu\n", largest,
                static_cast<unsigned long long>(
                    Nail::LargestChunk(Nail::MemoryAccess::tsl_write, largest, word_bytes)),
                static_cast<unsigned long long>(
                    Nail::LargestChunk(Nail::MemoryAccess::tsl_read, largest, word_bytes)));
    std::printf("write %.9f %.9f\nread %.9f %.9f\nwrite_read %.9f %.9f\n", written.best,
                written.median, checked.best, checked.median, both.best, both.median);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(
            stderr, "usage: %s IDENTIFIER REPETITIONS big|little ADDRESS FILE [ADDRESS FILE ...]\n",
            argv[0]);
        return 2;
    }
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
