// The symbol text of 100,000 addresses of the large symbol program (bench/large_symbol_program.h)
// from a thread's program-file context, against gdb-multiarch answering `info symbol` for the
// same addresses from one batch script, in the same run (the addresses of
// large_program_lookups: function starts, inside functions, in no section). Each side is measured
// whole: loading the program's symbols, then the lookups. Goal: at most a twentieth of gdb's
// time. Run by hand: build/<tree>/bench/address_to_symbol_bench

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/large_symbol_program.h"
#include "bench/scratch_directory.h"
#include "debug/download/download_request.h"
#include "debug/download/progress.h"
#include "debug/tests/support/download_target.h"
#include "debug/threads/program_file_context.h"
#include "objfile/obj_file_manager.h"
#include "symbols/symbol_table_maker.h"

namespace {

constexpr int kLookups = 100000;
constexpr double kGoal = 1.0 / 20;

// The program's symbols loaded onto the download bench's thread, then every lookup; answers the
// whole time, sets the load's part of it and counts the addresses that got a text.
double ours(const std::string& program, const std::vector<std::uint64_t>& addresses, double& load,
            std::uint64_t& named) {
    const auto start = std::chrono::steady_clock::now();
    xq_test::download_bench bench;
    ProgramFileContext context(bench.thread, CObjFileManager::Create(symbols::TableMaker()));
    CDownLoadRequest request;
    request.path = program;
    request.flags = download_request::kSymbols;
    DummyProgressNoGUI progress;
    std::string error;
    const std::string result = context.LoadProgramFile(request, error, progress);
    if (!error.empty())
        throw std::runtime_error("the program does not load: " + error + " " + result);
    load = xq_bench::seconds_since(start);
    named = 0;
    for (const std::uint64_t a : addresses) {
        TargetAddress looked_up;
        named +=
            !context.AddressToSymbol(TargetAddress(a, TargetAddress::kind_32), looked_up, 0, -2)
                 .empty();
    }
    return xq_bench::seconds_since(start);
}

} // namespace

int main() {
    try {
        xq_bench::scratch_directory dir("address_to_symbol_bench");
        const std::string program = xq_bench::make_large_symbol_program(dir.path());
        const std::vector<std::uint64_t> starts =
            xq_bench::large_program_functions(dir.path(), program);
        const std::vector<std::uint64_t> addresses =
            xq_bench::large_program_lookups(starts, kLookups);
        const std::string script = dir.path() + "/lookups.gdb";
        xq_bench::write_gdb_script(script, "info symbol", addresses);

        const double gdb = xq_bench::timed_shell("gdb-multiarch -nx -batch -x " + script + " " +
                                                 program + " > /dev/null");
        std::uint64_t named = 0;
        double load = 0;
        const double lookup = ours(program, addresses, load, named);
        std::printf("%zu addresses, %llu with a symbol text (%d function starts)\n",
                    addresses.size(), static_cast<unsigned long long>(named), (kLookups + 2) / 3);
        std::printf("loading the symbols %.3f s, the lookups %.3f s\n", load, lookup - load);
        std::printf(
            "AddressToSymbol: %.3f s, gdb info symbol: %.3f s, ratio %.3f (goal %.3f): %s\n",
            lookup, gdb, lookup / gdb, kGoal, lookup / gdb <= kGoal ? "met" : "missed");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "address_to_symbol_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
