#pragma once

// The large program of the symbol benchmarks, made when a benchmark runs: generated assembly of
// 200,000 sized functions f0... (12 bytes each) and 100,000 sized objects d0... (4 bytes each),
// assembled and linked with the MIPS cross binutils, and the addresses the benchmarks look up,
// taken from nm's listing of it.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/scratch_directory.h"

namespace xq_bench {

constexpr int kLargeProgramFunctions = 200000;
constexpr int kLargeProgramObjects = 100000;

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs the command through the shell and answers how long it took; throws when it fails.
inline double timed_shell(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
    return seconds_since(start);
}

// The shortest of a few runs of the command.
inline double best_timed_shell(const std::string& command, int rounds) {
    double best = 1e30;
    for (int round = 0; round < rounds; ++round) {
        const double seconds = timed_shell(command);
        best = seconds < best ? seconds : best;
    }
    return best;
}

// The shortest of a few runs of a function, which answers a check sum of its work; a run whose
// sum is 0 did nothing and fails the measurement.
template <typename Work>
double best_timed_run(Work work, int rounds) {
    double best = 1e30;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const std::uint64_t sum = work();
        const double seconds = seconds_since(start);
        if (sum == 0)
            throw std::runtime_error("the measured work did nothing");
        best = seconds < best ? seconds : best;
    }
    return best;
}

// Moves a finished file to its place at once (one directory, one file system), so that a reader
// sees the old file or the whole new one.
inline void put_in_place(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0)
        throw std::runtime_error("cannot move " + from + " to " + to);
}

// Writes and links the program in `dir`; answers its path.
inline std::string make_large_symbol_program(const std::string& dir) {
    // A directory of this process's own: two builds that make the program into one directory at
    // once must not write each other's files.
    const scratch_directory work(".large", dir);
    const std::string source = work.path() + "/large.S";
    const std::string linked = work.path() + "/large.elf";
    const std::string program = dir + "/large.elf";
    {
        std::ofstream out(source);
        out << "\t.text\n\t.set noreorder\n";
        for (int i = 0; i < kLargeProgramFunctions; ++i)
            out << "\t.globl f" << i << "\n\t.type f" << i << ",@function\nf" << i
                << ":\n\tjr $31\n\tnop\n\tnop\n\t.size f" << i << ",12\n";
        out << "\t.globl _start\n_start:\n\tnop\n\t.data\n";
        for (int i = 0; i < kLargeProgramObjects; ++i)
            out << "\t.globl d" << i << "\n\t.type d" << i << ",@object\nd" << i << ":\n\t.word "
                << i << "\n\t.size d" << i << ",4\n";
        // A source cut short (a full disk) would still assemble, into a program without them.
        out.close();
        if (!out)
            throw std::runtime_error("cannot write " + source);
    }
    timed_shell("mips-linux-gnu-gcc -nostdlib -static -Wl,-e,_start -o " + linked + " " + source);
    put_in_place(linked, program);
    return program;
}

// The addresses of the functions in address order, as nm lists them. nm's listing is read whole
// from a file rather than through a filter, so that nm's own status is the one checked.
inline std::vector<std::uint64_t> large_program_functions(const std::string& dir,
                                                          const std::string& program) {
    const scratch_directory work(".large", dir);
    const std::string listing = work.path() + "/nm.txt";
    timed_shell("mips-linux-gnu-nm -n " + program + " > " + listing);
    std::vector<std::uint64_t> starts;
    std::ifstream in(listing);
    for (std::string line; std::getline(in, line);) {
        const std::size_t type = line.find(' ');
        if (type != std::string::npos && line.compare(type, 4, " T f") == 0)
            starts.push_back(std::stoull(line.substr(0, type), nullptr, 16));
    }
    if (starts.size() != static_cast<std::size_t>(kLargeProgramFunctions))
        throw std::runtime_error("nm lists " + std::to_string(starts.size()) +
                                 " functions f<n> of " + program + ", not " +
                                 std::to_string(kLargeProgramFunctions));
    return starts;
}

// The addresses that the address-to-symbol benchmarks look up: in turn a function's start, an
// address inside a function and one in no section (below the first function's MiB), the
// functions taken in a stride over the whole code.
inline std::vector<std::uint64_t> large_program_lookups(const std::vector<std::uint64_t>& starts,
                                                        int count) {
    if (starts.empty())
        throw std::runtime_error("the program has no function");
    const std::uint64_t gaps = (starts.front() & ~std::uint64_t(0xfffff)) - 0x100000;
    std::vector<std::uint64_t> addresses;
    for (int k = 0; k < count; ++k) {
        const std::uint64_t function = starts[(std::uint64_t(k) * 7) % starts.size()];
        addresses.push_back(k % 3 == 0   ? function
                            : k % 3 == 1 ? function + 4
                                         : gaps + 4 * std::uint64_t(k));
    }
    return addresses;
}

// Writes one gdb command per address, "<command> 0x<address>", to `path`.
inline void write_gdb_script(const std::string& path, const std::string& command,
                             const std::vector<std::uint64_t>& addresses) {
    std::ofstream out(path);
    for (const std::uint64_t a : addresses)
        out << command << " 0x" << std::hex << a << "\n";
}

} // namespace xq_bench
