// Writes the large symbol program of the symbol benchmarks (bench/large_symbol_program.h) and
// the addresses they look up, for the benchmark scripts:
//   large_symbol_program <directory> <count>
// leaves <directory>/large.elf and <directory>/addresses.txt (one hexadecimal address a line).

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench/large_symbol_program.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: large_symbol_program <directory> <count>\n");
        return 2;
    }
    try {
        const std::string dir = argv[1];
        const std::string program = xq_bench::make_large_symbol_program(dir);
        const xq_bench::scratch_directory work(".large", dir);
        const std::string written = work.path() + "/addresses.txt";
        {
            std::ofstream out(written);
            for (const std::uint64_t a : xq_bench::large_program_lookups(
                     xq_bench::large_program_functions(dir, program), std::stoi(argv[2])))
                out << std::hex << a << "\n";
            out.close();
            if (!out)
                throw std::runtime_error("cannot write " + written);
        }
        xq_bench::put_in_place(written, dir + "/addresses.txt");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "large_symbol_program: %s\n", e.what());
        return 1;
    }
    return 0;
}
