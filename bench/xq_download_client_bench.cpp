// The C++ side of the download rows of bench/target_questions_compare.py: the protocol client
// writing a program's bytes to the board and reading them back at the largest transfer the probe
// reports, on the XQ-sim the script started, with the board's core already halted by the script.
//
//   xq_download_client_bench IDENTIFIER REPETITIONS ADDRESS FILE [ADDRESS FILE ...]
//     each FILE holds the bytes that belong at ADDRESS (hexadecimal, a word's; above 32 bits a
//     64-bit address), as the program's sections hold them. Each range is one WriteMemory (and
//     one ReadMemory) of words in the core's byte order (the bytes as they lie in memory, the
//     client's default order), which the client splits at the largest chunk the probe's transfer
//     size allows, and one of bytes for the bytes after its last whole word.
//   prints "max_transfer_size N", "write_chunk N", "read_chunk N" (bytes of one request's data)
//   and one line per figure, "NAME BEST MEDIAN" in seconds: write (every range written),
//   read (every range read back and compared) and write_read (the two in turn).

#include "bench/client_timing.h"
#include "foundation/numbers/target_address.h"
#include "protocol/client/client_interface.h"
#include "protocol/client/tamsel_device.h"
#include "protocol/messages/memory_transfer.h"
#include "protocol/messages/target_selector.h"

#include <algorithm>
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
#include <utility>
#include <vector>

namespace {

const Nail::TargetSelector board_core(0, 0);
constexpr std::uint32_t word_bytes = 4;

// A range of the program: its bytes as they lie in memory, the whole words first.
struct range {
    TargetAddress address;
    std::vector<unsigned char> bytes;
    // The address of the bytes after the last whole word.
    TargetAddress tail;

    std::uint32_t words() const { return static_cast<std::uint32_t>(bytes.size() / word_bytes); }
    std::uint32_t tail_size() const {
        return static_cast<std::uint32_t>(bytes.size() % word_bytes);
    }
    std::size_t tail_offset() const { return bytes.size() - tail_size(); }
};

range read_range(const std::string& address_text, const std::string& path) {
    const std::uint64_t address = std::strtoull(address_text.c_str(), nullptr, 16);
    std::ifstream in(path, std::ios::binary);
    if (!in || address % word_bytes != 0) {
        throw std::runtime_error("cannot read " + path + " or it lies at no word address");
    }
    std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    const std::uint32_t kind =
        address > 0xFFFFFFFFu ? TargetAddress::kind_64 : TargetAddress::kind_32;
    const std::uint64_t tail = address + bytes.size() / word_bytes * word_bytes;
    return {TargetAddress(address, kind), std::move(bytes), TargetAddress(tail, kind)};
}

int run(int argc, char** argv) {
    const std::string identifier = argv[1];
    const int repetitions = std::atoi(argv[2]);
    if (repetitions < 1 || (argc - 3) % 2 != 0) {
        std::fprintf(stderr, "usage: %s IDENTIFIER REPETITIONS ADDRESS FILE [ADDRESS FILE ...]\n",
                     argv[0]);
        return 2;
    }
    std::vector<range> ranges;
    for (int i = 3; i + 1 < argc; i += 2) {
        ranges.push_back(read_range(argv[i], argv[i + 1]));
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

    // Elements of the size at the address, written from the buffer or read into it, in the
    // client's default order: the core's, so the buffer holds the bytes as memory does.
    const auto transfer = [&](bool writing, const TargetAddress& address, std::uint32_t size,
                              std::uint32_t count, unsigned char* data) {
        std::uint32_t done = 0;
        if (count != 0 && writing) {
            device->WriteMemory(board_core, 0, address, size, count, data, done, std::nullopt,
                                nullptr, std::nullopt);
        } else if (count != 0) {
            device->ReadMemory(board_core, 0, address, size, count, data, done, std::nullopt,
                               nullptr, std::nullopt);
        }
        if (done != count) {
            throw std::runtime_error(writing ? "short write" : "short read");
        }
    };
    const auto read_elements = [&](const TargetAddress& address, std::uint32_t size,
                                   std::uint32_t count, unsigned char* data) {
        transfer(false, address, size, count, data);
    };
    const auto write = [&] {
        for (range& r : ranges) {
            transfer(true, r.address, word_bytes, r.words(), r.bytes.data());
            transfer(true, r.tail, 1, r.tail_size(), r.bytes.data() + r.tail_offset());
        }
    };
    std::vector<unsigned char> back;
    const auto read = [&] {
        for (const range& r : ranges) {
            back.assign(r.bytes.size(), 0);
            read_elements(r.address, word_bytes, r.words(), back.data());
            read_elements(r.tail, 1, r.tail_size(), back.data() + r.tail_offset());
            if (back != r.bytes) {
                throw std::runtime_error("the bytes read back differ from those written");
            }
        }
    };
    // The words landed as the file's bytes: the first bytes of each range read back one by one.
    write();
    for (const range& r : ranges) {
        std::vector<unsigned char> first(std::min<std::size_t>(r.bytes.size(), 64));
        read_elements(r.address, 1, static_cast<std::uint32_t>(first.size()), first.data());
        if (!std::equal(first.begin(), first.end(), r.bytes.begin())) {
            throw std::runtime_error("the words written are not the file's bytes");
        }
    }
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
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s IDENTIFIER REPETITIONS ADDRESS FILE [ADDRESS FILE ...]\n",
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
