// The entry reader's main pass alone over the .debug_info of a large optimised program, beside
// llvm-dwarfdump-14 --debug-info printing the same section to /dev/null, in the same run. The
// program is generated when the benchmark runs: 24 units of 120 functions each, with structures,
// unions, enumerations, typedefs and arrays, locals in nested blocks and inlined helpers, built
// with gcc -O2 -gdwarf-4 and linked. The pass reads every entry into its record and hands it to a
// processor that only numbers the entries (what the processor's operations make of the records is
// measured elsewhere). The goal is at most a third of llvm-dwarfdump's time. Run by hand:
// build/release/bench/dwarf_main_pass_bench

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "bench/large_symbol_program.h"
#include "bench/scratch_directory.h"
#include "objfile/raw_reporter.h"
#include "symbols/dwarf/entries/dwarf2_die.h"
#include "symbols/dwarf/processor/symbol_processor.h"

namespace {

// Writes C sources to a scratch directory, has them compiled and linked, and dumps four debug
// sections of the result into memory. It then times a reader over those bytes against a shell
// command run on the same linked program. The section vectors are filled once and shared by all
// rounds, while the processor and reader are built anew in each one. The processor keeps the only
// state of a pass: a running count and a map of the offsets already numbered. The generated
// program is never executed, only read.
constexpr int kPassUnits = 24;
constexpr int kPassFunctions = 120;
// Both sides get this many rounds: the loop in main takes the minimum of its own, and the same
// count is passed for the dumper.
constexpr int kPassRounds = 5;
constexpr double kPassGoal = 1.0 / 3.0;

// The unit number is put into every file-level name but _start, so the external ones (shapes,
// sink, measure) do not clash when all units are linked together. Unit 3, function 7 becomes
// measure3_7, which clamps once to -7..14 and once to 0..10.
void write_pass_unit(const std::string& path, int unit) {
    std::ofstream out(path);
    const std::string u = std::to_string(unit);
    out << "typedef unsigned int word" << u << ";\n"
        << "enum mode" << u << " { off" << u << ", on" << u << ", auto" << u << " };\n"
        << "struct point" << u << " { int x, y; word" << u << " tag : 5; enum mode" << u
        << " m; };\n"
        << "union cell" << u << " { int i; float f; unsigned char b[4]; };\n"
        << "struct shape" << u << " { struct point" << u << " corner[4]; union cell" << u
        << " extra; const char *name; };\n"
        << "volatile int sink" << u << ";\nstruct shape" << u << " shapes" << u << "[16];\n"
        << "static inline int clamp" << u
        << "(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }\n";
    for (int f = 0; f < kPassFunctions; ++f) {
        const std::string n = u + "_" + std::to_string(f);
        // The noinline attribute keeps each measure function a subprogram with its own body, while
        // the clamp calls inside stay free to be inlined. The masks 15 and 3 match the 16 shapes
        // and 4 corners, and the store to the volatile sink keeps the optimiser from dropping the
        // loop's total.
        out << "__attribute__((noinline)) int measure" << n << "(struct shape" << u
            << " *s, int count) {\n  int total = 0;\n  for (int i = 0; i < count; ++i) {\n"
            << "    struct point" << u << " p = s[i & 15].corner[i & 3];\n"
            << "    if (p.m == on" << u << ") {\n      int d = clamp" << u << "(p.x - p.y, -" << f
            << ", " << f + 7 << ");\n      total += d * (int)p.tag;\n"
            << "    } else {\n      union cell" << u << " c = s[i & 15].extra;\n"
            << "      total -= clamp" << u << "(c.i, 0, " << f + 3 << ");\n    }\n  }\n"
            << "  sink" << u << " = total;\n  return total;\n}\n";
    }
    // One unit alone may define the entry point, as a second _start would be a duplicate symbol at
    // the link.
    if (unit == 0)
        out << "void _start(void) { for (;;) sink0 = measure0_0(shapes0, sink0); }\n";
}

std::string make_pass_program(const std::string& dir) {
    std::string objects;
    for (int u = 0; u < kPassUnits; ++u) {
        const std::string source = dir + "/pass" + std::to_string(u) + ".c";
        write_pass_unit(source, u);
        const std::string object = source + ".o";
        xq_bench::timed_shell("mips-linux-gnu-gcc -O2 -gdwarf-4 -fno-pic -mno-abicalls -c -o " +
                              object + " " + source);
        // Each object is added with a leading space, which is why the link command can append the
        // list straight after the output path.
        objects += " " + object;
    }
    const std::string program = dir + "/pass.elf";
    xq_bench::timed_shell("mips-linux-gnu-gcc -nostdlib -static -Wl,-e,_start -o " + program +
                          objects);
    return program;
}

std::vector<std::uint8_t> pass_section(const std::string& dir, const std::string& program,
                                       const char* name) {
    // Skipping the first character drops the section name's dot, so ".debug_info" lands in the
    // file "debug_info". The name must therefore hold at least one character.
    const std::string file = dir + "/" + (name + 1);
    // An output file is named because objcopy without one rewrites its input. The program has to
    // stay as linked for the later sections and for the dumper.
    xq_bench::timed_shell("mips-linux-gnu-objcopy --dump-section " + std::string(name) + "=" +
                          file + " " + program + " " + dir + "/stripped.elf");
    std::ifstream in(file, std::ios::binary);
    // Stream buffer iterators copy raw bytes; formatted extraction would skip those that look like
    // white space.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Numbers the entries; knows which offsets hold one, for the checks of references.
class NumberingProcessor : public symbols::CSymbolProcessor {
public:
    // One flag for each offset from 0 to size inclusive, all clear until Number sets them.
    explicit NumberingProcessor(std::size_t size) : made_(size + 1, false) {}
    std::uint32_t entries = 0;

    std::uint32_t ProcessorFamily() const override { return symbols::PROCFAMILY_MIPS; }
    bool HasDSPTypes() const override { return false; }
    // An offset resolves to itself, not to the entry's number, and only once Number has seen an
    // entry there. A reference to an entry further on, or past the section, gives kNoEntry.
    std::uint32_t ResolveOffset(std::uint32_t offset) override {
        return offset < made_.size() && made_[offset] ? offset : symbols::kNoEntry;
    }
    bool IsInOverlay(std::uint32_t) override { return false; }
    std::tuple<CSymbolProcessor*, std::uint32_t, bool>
    process(symbols::CSymbolInfo& info) override {
        // Returning this same processor keeps the count and the offset map in one object for the
        // whole pass.
        return {this, info.Process(), false};
    }
// Each use defines one override that forwards its record to Number. Because of override, a name or
// record class that matches no virtual of the base fails to compile.
#define XQ_NUMBERING_OPERATION(operation, cls)                                                     \
    std::uint32_t operation(symbols::cls& info) override {                                         \
        return Number(info);                                                                       \
    }
    XQ_NUMBERING_OPERATION(ArrayType, CArrayType)
    XQ_NUMBERING_OPERATION(StructureUnionClass, CStructureUnionClass)
    XQ_NUMBERING_OPERATION(CompileUnit, CCompileUnit)
    XQ_NUMBERING_OPERATION(EnumerationType, CEnumerationType)
    XQ_NUMBERING_OPERATION(FormalParm, CFormalParm)
    XQ_NUMBERING_OPERATION(Function, CFunction)
    XQ_NUMBERING_OPERATION(Variable, CVariable)
    XQ_NUMBERING_OPERATION(Label, CLabel)
    XQ_NUMBERING_OPERATION(ProcessLexicalBlock, CLexicalBlock)
    XQ_NUMBERING_OPERATION(Member, CMember)
    XQ_NUMBERING_OPERATION(PointerReference, CPointerReference)
    XQ_NUMBERING_OPERATION(FunctionType, CFunctionType)
    XQ_NUMBERING_OPERATION(Typedef, CTypedef)
    XQ_NUMBERING_OPERATION(UnspecifiedParms, CUnspecifiedParms)
    XQ_NUMBERING_OPERATION(Inheritance, CInheritance)
    XQ_NUMBERING_OPERATION(ProcessInlinedFunction, CInlinedFunction)
    XQ_NUMBERING_OPERATION(Namespace, CNamespace)
    XQ_NUMBERING_OPERATION(Subrange, CSubrange)
    XQ_NUMBERING_OPERATION(PointerToMember, CPointerToMember)
    XQ_NUMBERING_OPERATION(BaseType, CBaseType)
    XQ_NUMBERING_OPERATION(UnspecifiedType, CUnspecifiedType)
    XQ_NUMBERING_OPERATION(Constant, CConstant)
    XQ_NUMBERING_OPERATION(Enumerator, CEnumerator)
    XQ_NUMBERING_OPERATION(OverlayBranch, COverlayBranch)
    XQ_NUMBERING_OPERATION(CallSite, CCallSite)
    XQ_NUMBERING_OPERATION(CallSiteParm, CCallSiteParm)
    XQ_NUMBERING_OPERATION(Ignorable, CIgnorable)
    XQ_NUMBERING_OPERATION(ModifierType, CModifierType)
    XQ_NUMBERING_OPERATION(TypeUnit, CTypeUnit)
#undef XQ_NUMBERING_OPERATION
    void ResolvePendingReferences() override {}
    void OpenEntry(std::uint32_t) override {}
    void CloseEntry(std::uint32_t) override {}
    // No entry records are kept here, so there is never one to hand back.
    symbols::CDWARFEntry* link_sibling(std::uint32_t, bool) override {
        return nullptr;
    }

private:
    // Numbers run from 0 in order of arrival: the third entry gets 2 and leaves the count at 3. An
    // offset outside the map is still counted, but not marked.
    std::uint32_t Number(const symbols::CSymbolInfo& info) {
        if (info.Offset() < made_.size())
            made_[info.Offset()] = true;
        return entries++;
    }
    std::vector<bool> made_;
};

// Tells what ended a pass.
class PassReporter : public CSilentRawReporter {
public:
    // Prints before passing on to the base, since control does not come back here. The noreturn
    // promise rests on the base's Abort not returning either.
    [[noreturn]] void Abort(int id, const std::string& text, bool fatal) override {
        std::fprintf(stderr, "dwarf_main_pass_bench: report %d: %s\n", id, text.c_str());
        CSilentRawReporter::Abort(id, text, fatal);
    }
};

} // namespace

int main() {
    try {
        xq_bench::scratch_directory dir("dwarf_main_pass_bench");
        const std::string program = make_pass_program(dir.path());
        const std::vector<std::uint8_t> info = pass_section(dir.path(), program, ".debug_info");
        const std::vector<std::uint8_t> abbrev = pass_section(dir.path(), program, ".debug_abbrev");
        const std::vector<std::uint8_t> str = pass_section(dir.path(), program, ".debug_str");
        const std::vector<std::uint8_t> ranges = pass_section(dir.path(), program, ".debug_ranges");
        symbols::DIESections s;
        // The sections are described by pointers into the vectors above, which must stay alive and
        // unresized through every round. Sizes are narrowed to 32 bits, so a section has to be
        // smaller than 4 GiB.
        s.info = {".debug_info", info.data(), std::uint32_t(info.size())};
        s.abbrev = {".debug_abbrev", abbrev.data(), std::uint32_t(abbrev.size())};
        s.str = {".debug_str", str.data(), std::uint32_t(str.size())};
        s.ranges = {".debug_ranges", ranges.data(), std::uint32_t(ranges.size())};
        // The mips-linux-gnu toolchain targets big-endian MIPS, so multi-byte fields in the dumped
        // sections are in that order.
        s.big_endian = true;
        PassReporter reporter;
        std::uint32_t entries = 0;
        double ours = 1e30;
        for (int round = 0; round < kPassRounds; ++round) {
            const auto start = std::chrono::steady_clock::now();
            // Built after the clock starts, so allocating the offset map counts towards the time.
            // A fresh processor also starts again at 0 with no offsets marked.
            NumberingProcessor processor(info.size());
            symbols::CDWARF2DIE die(s, &processor, symbols::DWARFGenericDefs::e_PRODUCER_UNKNOWN,
                                    &reporter, symbols::PROCFAMILY_MIPS);
            die.ReadAllEntries();
            // The time is taken before the reader and processor are destroyed at the end of the
            // round, so their teardown is left out.
            ours = std::min(ours, xq_bench::seconds_since(start));
            entries = processor.entries;
        }
        const double dumper = xq_bench::best_timed_shell(
            "llvm-dwarfdump-14 --debug-info " + program + " > /dev/null 2>&1", kPassRounds);
        std::printf(".debug_info: %zu bytes, %u entries\n", info.size(), entries);
        // For example, 0.02 s against 0.08 s prints ratio 0.250 and "met", while 0.04 s against
        // 0.08 s prints 0.500 and "missed". A missed goal still exits with 0; only an exception
        // caught below gives 1.
        std::printf("main pass: %.4f s, llvm-dwarfdump --debug-info: %.4f s, ratio %.3f "
                    "(goal %.3f): %s\n",
                    ours, dumper, ours / dumper, kPassGoal,
                    ours / dumper <= kPassGoal ? "met" : "missed");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dwarf_main_pass_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
