// The ELF linkage symbol table on a large program made when the benchmark runs: generated
// assembly of 200,000 sized functions and 100,000 sized objects, assembled and linked with the
// MIPS cross binutils. Measured once each, against the Debian tools in the same run:
//   - opening the file, reading and indexing its symbols, against `nm -n` listing them sorted;
//   - opening the file and 100,000 function lookups, against gdb-multiarch answering
//     `info symbol` for the same addresses from one batch script.
// Run by hand: build/release/bench/elf_symbols_bench

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/large_symbol_program.h"
#include "bench/scratch_directory.h"
#include "objfile/elf/elf_obj.h"
#include "objfile/elf/elf_section_table.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/raw_file.h"
#include "symbols/elf_lo_symbol_table.h"
#include "symbols/symbol_table_maker.h"

namespace {

using xq_bench::seconds_since;
using xq_bench::timed_shell;

constexpr int lookups = 100000;

// Opens the program and reads its static table; the lookups, when asked, run on it.
double ours(const std::string& path, const std::vector<std::uint64_t>& addresses,
            std::uint64_t& found) {
    const auto start = std::chrono::steady_clock::now();
    CObjFileManagerImpl manager{symbols::TableMaker()};
    std::unique_ptr<CObjFileMux> mux = CObjFileMux::Create(&manager, 0, 0);
    const std::uint32_t owner =
        mux->LoadRawFile(
               std::make_shared<CRawFileOnDisk>(path, std::filesystem::file_size(path), 1), 0)
            .second;
    if (owner == 0)
        throw std::runtime_error("the program does not load: " + mux->ErrorText());
    CObjFileMuxContext context(*mux, "bench");
    CELFObj* elf = mux->FileOfOwner(owner)->AsELFObj();
    auto* sections = dynamic_cast<CELFSectionTable*>(elf->SectionTable());
    auto table = symbols::CELFLoSymbolTable::ForSection(
        *elf, static_cast<std::uint32_t>(sections->SymbolTableIndex()), false);
    if (!table)
        throw std::runtime_error("no symbol table");
    found = 0;
    for (const std::uint64_t a : addresses) {
        std::uint64_t end = 0;
        found += !table->IsABadHandle(table->FunctionAt(a, end, -2, false));
    }
    return seconds_since(start);
}

} // namespace

int main() {
    try {
        xq_bench::scratch_directory dir("elf_symbols_bench");
        const std::string program = xq_bench::make_large_symbol_program(dir.path());
        // The lookups: a start, a middle and an end of functions spread over the code.
        std::vector<std::uint64_t> addresses;
        const std::vector<std::uint64_t> starts =
            xq_bench::large_program_functions(dir.path(), program);
        for (int k = 0; k < int(starts.size()) && int(addresses.size()) < lookups; ++k)
            addresses.push_back(starts[k] + (k % 3) * 4 + (k % 7 == 0 ? 12 : 0));
        const std::string script = dir.path() + "/lookups.gdb";
        xq_bench::write_gdb_script(script, "info symbol", addresses);
        std::uint64_t found = 0;
        const double nm = timed_shell("nm -n " + program + " > /dev/null");
        const double read = ours(program, {}, found);
        const double gdb =
            timed_shell("gdb-multiarch -nx -batch -x " + script + " " + program + " > /dev/null");
        const double lookup = ours(program, addresses, found);
        std::printf("symbols: %d functions, %d objects; %zu lookups, %llu found\n",
                    xq_bench::kLargeProgramFunctions, xq_bench::kLargeProgramObjects,
                    addresses.size(), static_cast<unsigned long long>(found));
        std::printf("read and index: %.3f s, nm -n: %.3f s, ratio %.2f\n", read, nm, read / nm);
        std::printf("open and look up: %.3f s, gdb info symbol: %.3f s, ratio %.2f\n", lookup, gdb,
                    lookup / gdb);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "elf_symbols_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
