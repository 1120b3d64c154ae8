// Microseconds per EvaluateExpression call over the texts of the expression table
// (testing/expr_fixtures/expression_table.txt) on a stopped program's image: an ELF core file of
// the expression fixture's board program (its memory and the registers of a stop, written by the
// fixtures' core writer) as the memory and registers of a thread on the demonstration comms, with
// the program's symbols loaded (fuzz/expression_fuzz_thread.h), the thread halted and the core's
// memory cacheable as a board's memory sections declare RAM. Beside it, in the same run,
// gdb-multiarch -batch on the same program and core file, timing gdb.parse_and_eval (with the
// value fetched) inside its Python over the same texts, its start-up and loading left out. Only
// the texts that both evaluate are timed. Goal: at most half of gdb's time per call.
//
// The core holds the program's loadable segments and a stack below the stop's $sp. The program
// is the big-endian DWARF 4 -O0 build unless another fixture is named (--fixture=NAME of the
// fixtures' manifest) or a program given (--program=); another core file may be given (--core=,
// an o32 Linux core of the program).
//
// Run by hand: build/<tree>/bench/expression_bench [--fixture=] [--program=] [--core=] [--gdb=]
//                                                   [--rounds=]

#include "bench/large_symbol_program.h"
#include "bench/scratch_directory.h"
#include "debug/interfaces/memory_map.h"
#include "expr/context/expression_context.h"
#include "fuzz/expression_fuzz_thread.h"
#include "testing/expr_fixtures/elf_core_writer.h"
#include "testing/expr_fixtures/expression_table.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr double kGoal = 0.5;
// Every text is evaluated this many times on each side (--rounds= for more, as for a profile).
constexpr int kRounds = 200;

// The stack the core holds below the stop's $sp, and above it.
constexpr std::uint32_t kStackBelow = 0x1000;
constexpr std::uint32_t kStackAbove = 0x100;

std::string option(int argc, char** argv, const std::string& name, const std::string& fallback) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.compare(0, name.size() + 3, "--" + name + "=") == 0)
            return argument.substr(name.size() + 3);
    }
    return fallback;
}

// The texts of the table's rows that have one (every kind but line).
std::vector<std::string> table_texts(const std::string& table) {
    std::vector<std::string> texts;
    for (const expr_table::row& row : expr_table::read_rows(table))
        if (row.kind != "line" && !row.text.empty())
            texts.push_back(row.text);
    return texts;
}

// The board program of the fixture named in the manifest.
std::string fixture_program(const std::string& name) {
    std::ifstream manifest(XQ_EXPR_FIXTURES_MANIFEST);
    std::string row, order, dwarf, opt, board, linux;
    while (manifest >> row >> order >> dwarf >> opt >> board >> linux)
        if (row == name)
            return board;
    throw std::runtime_error("no fixture " + name + " in " XQ_EXPR_FIXTURES_MANIFEST);
}

// A core of the program stopped at its entry: its loadable segments, and a stack around $sp
// just above the last of them.
void write_stop_core(const std::string& program, const std::string& core) {
    const std::vector<std::uint8_t> bytes = expression_fuzz::file_bytes(program);
    const expression_fuzz::elf_fields elf(bytes);
    std::vector<elf_core::memory_block> blocks;
    std::uint64_t end = 0;
    for (expression_fuzz::elf_segment& segment : expression_fuzz::loadable_segments(bytes)) {
        if (segment.bytes.empty())
            continue;
        end = std::max<std::uint64_t>(end, segment.address + segment.bytes.size());
        elf_core::memory_block block;
        block.address = static_cast<std::uint32_t>(segment.address);
        block.bytes = std::move(segment.bytes);
        blocks.push_back(std::move(block));
    }
    const std::uint32_t sp = static_cast<std::uint32_t>((end + kStackBelow + 0xfff) & ~0xfffull);
    elf_core::memory_block stack;
    stack.address = sp - kStackBelow;
    stack.bytes.resize(kStackBelow + kStackAbove);
    for (std::size_t i = 0; i < stack.bytes.size(); ++i)
        stack.bytes[i] = static_cast<std::uint8_t>(i * 7);
    blocks.push_back(std::move(stack));
    elf_core::o32_registers registers;
    const std::uint32_t entry = static_cast<std::uint32_t>(elf.word(24, 24));
    registers.gpr[2] = 0x7fffffff;
    registers.gpr[4] = 7;
    registers.gpr[5] = sp - 16;
    registers.gpr[29] = sp;
    registers.gpr[30] = sp;
    registers.gpr[31] = entry + 8;
    registers.lo = 1;
    registers.hi = 2;
    registers.pc = entry;
    const elf_core::program_header_facts facts = elf_core::read_program_facts(program);
    elf_core::write_o32_core(core, facts.bigEndian, facts.flags, registers, blocks);
}

// gdb's lines that start with the tag, the tag cut off.
std::vector<std::string> tagged(const std::string& output, const std::string& tag) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, tag.size(), tag) == 0)
            lines.push_back(line.substr(tag.size()));
    return lines;
}

// Runs gdb's Python over the texts on the program and core: the texts it evaluates ("OK ")
// and, with rounds, the seconds per call over them ("PERCALL ").
std::string run_gdb(const std::string& gdb, const std::string& dir, const std::string& program,
                    const std::string& core, const std::vector<std::string>& texts, int rounds) {
    const std::string list = dir + "/texts.txt";
    {
        std::ofstream out(list);
        for (const std::string& text : texts)
            out << text << '\n';
    }
    const std::string script = dir + "/evaluate.py";
    {
        std::ofstream out(script);
        out << "import gdb, time\n"
               "texts = [l.rstrip('\\n') for l in open('"
            << list
            << "')]\n"
               "def once(t):\n"
               "    try:\n"
               "        v = gdb.parse_and_eval(t)\n"
               "        v.fetch_lazy()\n"
               "        return True\n"
               "    except gdb.error:\n"
               "        return False\n"
               "good = [t for t in texts if once(t)]\n"
               "for t in good:\n"
               "    print('OK ' + t)\n"
               "rounds = "
            << rounds
            << "\n"
               "if rounds and good:\n"
               "    start = time.perf_counter()\n"
               "    for r in range(rounds):\n"
               "        for t in good:\n"
               "            once(t)\n"
               "    print('PERCALL %.9f' % ((time.perf_counter() - start) / (rounds * "
               "len(good))))\n";
    }
    const std::string output = dir + "/gdb.out";
    const std::string command = gdb + " -nx -batch -ex 'set osabi GNU/Linux' -ex 'file " + program +
                                "' -ex 'core-file " + core + "' -x " + script + " > " + output +
                                " 2>&1";
    xq_bench::timed_shell(command);
    std::ifstream in(output);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::string program =
            option(argc, argv, "program",
                   fixture_program(option(argc, argv, "fixture", "expr_fixture_be_dwarf4_O0")));
        const std::string gdb = option(argc, argv, "gdb", "gdb-multiarch");
        const int rounds = std::stoi(option(argc, argv, "rounds", std::to_string(kRounds)));
        const std::vector<std::string> texts = table_texts(XQ_EXPR_TABLE);
        xq_bench::scratch_directory dir("expression_bench");

        const std::vector<std::uint8_t> programBytes = expression_fuzz::file_bytes(program);
        const expression_fuzz::elf_fields elf(programBytes);
        if (!elf.valid())
            throw std::runtime_error("no ELF program at '" + program + "' (--program=)");
        std::string core = option(argc, argv, "core", "");
        if (core.empty()) {
            core = dir.path() + "/program.core";
            write_stop_core(program, core);
        }
        const std::vector<std::uint8_t> coreBytes = expression_fuzz::file_bytes(core);
        const std::vector<std::uint32_t> registers = expression_fuzz::core_registers(coreBytes);
        if (registers.size() < 35)
            throw std::runtime_error("the core file " + core + " has no o32 registers");

        expression_fuzz::fuzz_thread on(program, elf.big_endian());
        if (!on.loaded)
            throw std::runtime_error("the program does not load: " + program);
        on.Load(expression_fuzz::loadable_segments(coreBytes));
        std::map<std::string, std::uint32_t> values;
        for (const expression_fuzz::register_layout& reg : expression_fuzz::thread_registers())
            if (reg.number < 32)
                values[reg.name] = registers[reg.number];
        values["lo"] = registers[32];
        values["hi"] = registers[33];
        values["pc"] = registers[34];
        on.SetRegisters(values);
        // The thread halted as a session records a stop (the halt's analysis sets the run state),
        // on a board whose memory sections call the program's memory and its stack cacheable:
        // the evaluations read through the stop cache, as gdb reads a core file's memory.
        for (const expression_fuzz::elf_segment& segment :
             expression_fuzz::loadable_segments(coreBytes))
            if (!segment.bytes.empty())
                on.thread.GetMemoryMap(0)->AddCacheableRange(
                    TargetAddress(segment.address, TargetAddress::kind_32),
                    TargetAddress(segment.address + segment.bytes.size() - 1,
                                  TargetAddress::kind_32));
        on.thread.SetRunState(2);

        // The texts both sides evaluate.
        const std::vector<std::string> gdbGood =
            tagged(run_gdb(gdb, dir.path(), program, core, texts, 0), "OK ");
        std::vector<std::string> common;
        for (const std::string& text : gdbGood)
            if (EvaluateExpression(&on.thread, text, ExpressionOptions()).HasValue())
                common.push_back(text);
        if (common.empty())
            throw std::runtime_error("no text that both gdb and the evaluator evaluate");

        const std::string timed = run_gdb(gdb, dir.path(), program, core, common, rounds);
        const std::vector<std::string> perCall = tagged(timed, "PERCALL ");
        if (perCall.empty())
            throw std::runtime_error("gdb gave no time:\n" + timed);
        const double gdbCall = std::stod(perCall.front());

        const auto start = std::chrono::steady_clock::now();
        std::uint64_t answered = 0;
        for (int round = 0; round < rounds; ++round)
            for (const std::string& text : common)
                answered += EvaluateExpression(&on.thread, text, ExpressionOptions()).HasValue();
        const double ours = xq_bench::seconds_since(start) /
                            (static_cast<double>(rounds) * static_cast<double>(common.size()));

        std::printf("%zu texts, %zu evaluated by gdb, %zu by both (%llu answers in %d rounds)\n",
                    texts.size(), gdbGood.size(), common.size(),
                    static_cast<unsigned long long>(answered), rounds);
        std::printf("EvaluateExpression: %.2f us per call, gdb parse_and_eval: %.2f us per call, "
                    "ratio %.3f (goal %.1f): %s\n",
                    ours * 1e6, gdbCall * 1e6, ours / gdbCall, kGoal,
                    ours / gdbCall <= kGoal ? "met" : "missed");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "expression_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
