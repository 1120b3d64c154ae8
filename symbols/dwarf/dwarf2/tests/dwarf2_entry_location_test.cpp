// Where the locals, parameters and globals of the C fixture programs built without optimisation
// live, as the version 2 to 5 reader translates their DWARF locations after the program's load,
// against gdb-multiarch's static view of each function's scope (`info scope`) and nm's addresses
// of the globals.

#include "symbols/dwarf/dwarf2/dwarf2_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/dwarf/scopes/scope_source_stages.h"
#include "symbols/dwarf/tests/support/located_program.h"
#include "symbols/dwarf/tests/support/symbol_walk_support.h"

namespace {

using symbols::CDWARFEntry;

using dwarf_testing::LocatedProgram;

// The C programs built without optimisation (clang's too).
std::vector<dwarf_testing::DWARFFixture> UnoptimisedC() {
    std::vector<dwarf_testing::DWARFFixture> chosen;
    for (const auto& fixture : dwarf_testing::ReadFixtureManifest(XQ_DWARF_FIXTURES_MANIFEST))
        if ((fixture.name.rfind("c_", 0) == 0 && fixture.name.find("_O0") != std::string::npos) ||
            fixture.name.rfind("clang_", 0) == 0)
            chosen.push_back(fixture);
    return chosen;
}

// The DWARF numbers of the MIPS registers under the names gdb gives them in each ABI.
int RegisterNumber(const std::string& name, bool n64) {
    static const char* const o32[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3",
                                        "t0",   "t1", "t2", "t3", "t4", "t5", "t6", "t7",
                                        "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7",
                                        "t8",   "t9", "k0", "k1", "gp", "sp", "s8", "ra"};
    static const char* const wide[8] = {"a4", "a5", "a6", "a7", "t0", "t1", "t2", "t3"};
    for (int r = 0; r < 32; ++r) {
        const char* own = n64 && r >= 8 && r < 16 ? wide[r - 8] : o32[r];
        if (name == own)
            return r;
    }
    return -1;
}

// A location in one common text form: "sp+N" and "fp+N" (offsets from the stack and frame
// pointers), "fb N" (an offset from a frame base that names neither), "in rR" (in a register),
// "rR+N" (register plus offset), "at 0xA" (static address), then " deref" for each
// dereference; anything else is named by its operation kind.
std::string OurForm(const ObjFileExprPtr& location) {
    if (location == nullptr)
        return "none";
    std::ostringstream text;
    location->Rewind();
    CObjFileExpr::Operand op;
    const char* gap = "";
    for (int steps = 0; steps < 64; ++steps) {
        const std::int32_t kind = location->Next(op);
        if (kind == CObjFileExpr::ok_end || kind == CObjFileExpr::ok_invalid)
            break;
        text << gap;
        gap = " ";
        if (kind == CObjFileExpr::ok_stack_offset || kind == CObjFileExpr::ok_frame_offset) {
            text << (kind == CObjFileExpr::ok_stack_offset ? "sp" : "fp") << "+"
                 << static_cast<std::int64_t>(op.Value());
        } else if (kind == CObjFileExpr::ok_register) {
            CObjFileExpr::Operand offset;
            if (location->PeekKind() == CObjFileExpr::ok_register_offset &&
                location->Next(offset) == CObjFileExpr::ok_register_offset)
                text << "r" << op.Value() << "+" << static_cast<std::int64_t>(offset.Value());
            else
                text << "in r" << op.Value();
        } else if (kind == CObjFileExpr::ok_abs_address) {
            text << "at 0x" << std::hex << op.Value() << std::dec;
        } else if (kind == CObjFileExpr::ok_stk_deref) {
            text << "deref";
        } else {
            text << "op" << kind << ":" << op.Value();
        }
    }
    location->Rewind();
    return text.str();
}

// The form above of a register plus an offset.
std::string RegisterPlus(int reg, std::int64_t offset) {
    const std::string base = reg == 29 ? "sp" : reg == 30 ? "fp" : "r" + std::to_string(reg);
    return base + "+" + std::to_string(offset);
}

// The canonical frame address of every row of the frame tables readelf shows: the register and
// the offset from the row's address on.
using CfaRows = std::map<std::uint64_t, std::pair<int, std::int64_t>>;

CfaRows FrameTableRows(const std::string& elf) {
    static const std::regex row(R"(^([0-9a-f]+) +r(\d+)\+(-?\d+))");
    CfaRows rows;
    std::smatch m;
    for (const std::string& l : test_support::output_lines(
             test_support::shell_output(std::string(XQ_READELF) + " -wF '" + elf + "'")))
        if (std::regex_search(l, m, row))
            rows[std::stoull(m[1], nullptr, 16)] = {std::stoi(m[2]), std::stoll(m[3])};
    return rows;
}

// The row in effect at the address, when a row starts at the function's start or after it.
const std::pair<int, std::int64_t>* CfaAt(const CfaRows& rows, std::uint64_t function,
                                          std::uint64_t address) {
    auto at = rows.upper_bound(address);
    if (at == rows.begin())
        return nullptr;
    --at;
    return at->first >= function ? &at->second : nullptr;
}

// gdb's account of one symbol of a scope, in the form above; for a frame-base offset also the
// frame base gdb found ("rR+B"), empty where it does not say.
// For a symbol whose location changes in the function, the first of gdb's ranges: its start,
// where the reader is asked, and the location there.
struct GdbSymbol {
    std::string location;
    std::string frame_base;
    std::uint64_t at = 0;
};

std::string GdbDescription(std::string text, bool n64, std::string& frame_base, std::uint64_t& at) {
    static const std::regex first_range(R"(multi-location:\s*Range 0x([0-9a-f]+)-0x[0-9a-f]+:)");
    static const std::regex breg(R"(^b?reg(\d+)$)");
    static const std::regex at_frame(
        R"(a variable at frame base reg \$(\w+) offset (-?\d+)\+(-?\d+))");
    static const std::regex in_reg(R"(a variable in \$(\w+))");
    static const std::regex from_reg(R"(a variable at offset (-?\d+) from base reg \$(\w+))");
    static const std::regex stat(R"(static storage at address 0x([0-9a-f]+))");
    static const std::regex complex_op(R"(\d+: DW_OP_(\w+)(?: (-?\d+|0x[0-9a-f]+))?)");
    std::smatch m;
    if (std::regex_search(text, m, first_range)) {
        at = std::stoull(m[1], nullptr, 16);
        text = m.suffix().str();
        const std::size_t next = text.find("Range 0x");
        if (next != std::string::npos)
            text.erase(next);
    }
    if (std::regex_search(text, m, at_frame)) {
        // The reader folds the offset into the frame base's register.
        const int base = RegisterNumber(m[1], n64);
        frame_base = RegisterPlus(base, std::stoll(m[2]));
        return RegisterPlus(base, std::stoll(m[2]) + std::stoll(m[3]));
    }
    if (std::regex_search(text, m, in_reg))
        return "in r" + std::to_string(RegisterNumber(m[1], n64));
    if (std::regex_search(text, m, from_reg))
        return RegisterPlus(RegisterNumber(m[2], n64), std::stoll(m[1]));
    if (std::regex_search(text, m, stat))
        return "at 0x" + m[1].str();
    if (text.find("complex DWARF expression") == std::string::npos)
        return "unknown: " + text;
    std::string form;
    for (auto op = std::sregex_iterator(text.begin(), text.end(), complex_op);
         op != std::sregex_iterator(); ++op) {
        const std::string name = (*op)[1];
        const std::string operand = (*op)[2];
        if (!form.empty())
            form += " ";
        if (name == "fbreg")
            form += "fb " + operand;
        else if (name == "deref")
            form += "deref";
        else if (name == "addr")
            form += "at " + operand;
        else if (std::regex_match(name, m, breg) && name[0] == 'b')
            form += RegisterPlus(std::stoi(m[1]), std::stoll(operand));
        else if (std::regex_match(name, m, breg))
            form += "in r" + m[1].str();
        else
            form += "DW_OP_" + name + (operand.empty() ? "" : " " + operand);
    }
    return form;
}

// Each function's symbols by name as `info scope` lists them; a scope may also be an address
// ("*0x...").
std::map<std::string, std::map<std::string, GdbSymbol>>
GdbScopes(const std::string& elf, const std::vector<std::string>& functions, bool n64) {
    std::vector<std::string> arguments{XQ_GDB, "-nx", "-batch"};
    for (const std::string& f : functions) {
        arguments.push_back("-ex");
        arguments.push_back("info scope " + f);
    }
    arguments.push_back(elf);
    const test_support::program_result result = test_support::run_program(arguments);
    std::map<std::string, std::map<std::string, GdbSymbol>> scopes;
    if (!result.succeeded())
        return scopes;
    static const std::regex scope(R"(^Scope for (\*?\w+):?)");
    static const std::regex symbol(R"(^Symbol (\w+) is (.*)$)");
    std::string function, name, text;
    const auto finish = [&] {
        if (!function.empty() && !name.empty()) {
            GdbSymbol& s = scopes[function][name];
            s.location = GdbDescription(text, n64, s.frame_base, s.at);
        }
        name.clear();
        text.clear();
    };
    std::smatch m;
    for (const std::string& l : test_support::output_lines(result.output)) {
        if (std::regex_search(l, m, scope)) {
            finish();
            function = m[1];
            scopes[function];
        } else if (std::regex_match(l, m, symbol)) {
            finish();
            name = m[1];
            text = m[2];
        } else if (!name.empty()) {
            text += "\n" + l;
        }
    }
    finish();
    return scopes;
}

// The functions with code, by name, and their parameters and locals of the outermost scope.
struct FunctionSymbols {
    CDWARFEntry* function;
    std::vector<CDWARFEntry*> symbols;
};

std::map<std::string, FunctionSymbols> FunctionsWithCode(symbols::CDWARF2& reader) {
    std::map<std::string, FunctionSymbols> functions;
    for (CDWARFEntry& e : reader.Entries()) {
        if (e.symbol_kind != CDWARFEntry::ek_func || e.inlined ||
            e.value_kind != CDWARFEntry::vk_av || e.value >= e.value2 || *e.name == '\0')
            continue;
        FunctionSymbols& f = functions[e.name];
        f.function = &e;
        reader.Entries().ForEachChild(e, [&](CDWARFEntry& c) {
            if ((c.symbol_kind == CDWARFEntry::ek_parm || c.symbol_kind == CDWARFEntry::ek_var) &&
                *c.name != '\0')
                f.symbols.push_back(&c);
            return true;
        });
    }
    return functions;
}

// What the comparisons of one symbol counted: symbols, frame bases gdb named, and offsets from a
// frame base gdb left to the frame table.
struct ComparedCounts {
    std::size_t symbols = 0, frame_bases = 0, cfa_offsets = 0;
};

// One symbol of a scope of `function` against gdb's description of it. gdb evaluates the frame
// base where the scope that declares the symbol starts (`scope_start`), and an offset from a
// frame base it cannot resolve statically (the canonical frame address) is taken from the frame
// table's row in effect there; the reader is asked at that start, or at the first of gdb's
// ranges of a symbol whose location changes.
void ExpectWhereGdbSays(symbols::CDWARF2& reader, CDWARFEntry& function, CDWARFEntry& symbol,
                        std::uint64_t scope_start, const std::map<std::string, GdbSymbol>& scope,
                        const CfaRows& cfas, ComparedCounts& counts) {
    const auto theirs = scope.find(symbol.name);
    if (theirs == scope.end()) {
        ADD_FAILURE() << symbol.name << " is not in gdb's scope";
        return;
    }
    ++counts.symbols;
    std::string wanted = theirs->second.location;
    // Where gdb names the frame base for another symbol, that one.
    if (wanted.rfind("fb ", 0) == 0) {
        std::pair<int, std::int64_t> base{-1, 0};
        const std::regex named(R"(^(sp|fp|r(\d+))\+(-?\d+)$)");
        std::smatch m;
        for (const auto& [other, description] : scope)
            if (std::regex_match(description.frame_base, m, named))
                base = {m[1] == "sp" ? 29 : m[1] == "fp" ? 30 : std::stoi(m[2]), std::stoll(m[3])};
        if (base.first < 0) {
            const auto* cfa = CfaAt(cfas, function.value, scope_start);
            ASSERT_NE(cfa, nullptr) << "no frame table row at 0x" << std::hex << scope_start;
            base = *cfa;
            ++counts.cfa_offsets;
        }
        const std::size_t end = wanted.find(' ', 3);
        wanted = RegisterPlus(base.first, base.second + std::stoll(wanted.substr(3, end))) +
                 (end == std::string::npos ? "" : wanted.substr(end));
    }
    const std::uint64_t at = theirs->second.at != 0 ? theirs->second.at : scope_start;
    EXPECT_EQ(OurForm(reader.EntryLocation(symbol, nullptr, at)), wanted)
        << symbol.name << " (gdb: " << theirs->second.location << ")";
    if (theirs->second.frame_base.empty())
        return;
    ++counts.frame_bases;
    EXPECT_EQ(OurForm(reader.EntryLocation(function, nullptr, scope_start, true)),
              theirs->second.frame_base)
        << "frame base for " << symbol.name;
}

// Each C program built without optimisation, loaded, with its reader and whether its ABI is
// n64.
void ForEachUnoptimisedProgram(
    const std::function<void(const dwarf_testing::DWARFFixture&, bool, symbols::CDWARF2&)>& check) {
    const auto fixtures = UnoptimisedC();
    ASSERT_GE(fixtures.size(), 4u) << "the DWARF fixtures were not all built";
    for (const dwarf_testing::DWARFFixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        LocatedProgram program(fixture.elf);
        ASSERT_NE(program.reader, nullptr);
        check(fixture, fixture.name.find("r6") != std::string::npos, *program.reader);
    }
}

// Every symbol of gdb's scope is one of ours.
void ExpectGdbScopeIsOurs(const std::map<std::string, GdbSymbol>& scope,
                          const std::set<std::string>& ours) {
    for (const auto& [symbol, description] : scope)
        EXPECT_EQ(ours.count(symbol), 1u) << symbol << " of gdb's scope is not ours";
}

TEST(DWARF2EntryLocation, LocalsAndParametersAreWhereGdbSaysTheyAre) {
    ForEachUnoptimisedProgram(
        [](const dwarf_testing::DWARFFixture& fixture, bool n64, symbols::CDWARF2& reader) {
            auto functions = FunctionsWithCode(reader);
            std::vector<std::string> names;
            for (const auto& f : functions)
                names.push_back(f.first);
            ASSERT_GE(names.size(), 5u);
            const auto scopes = GdbScopes(fixture.elf, names, n64);
            const auto cfas = FrameTableRows(fixture.elf);
            ComparedCounts counts;
            for (auto& [name, f] : functions) {
                SCOPED_TRACE(name);
                const auto scope = scopes.find(name);
                ASSERT_NE(scope, scopes.end());
                std::set<std::string> ours;
                for (CDWARFEntry* s : f.symbols) {
                    ours.insert(s->name);
                    ExpectWhereGdbSays(reader, *f.function, *s, f.function->value, scope->second,
                                       cfas, counts);
                }
                ExpectGdbScopeIsOurs(scope->second, ours);
            }
            EXPECT_GE(counts.symbols, 10u);
            // GCC places most of them from the frame base: a register and offset (DWARF 2) or the
            // canonical frame address (from DWARF 3); clang from the stack pointer.
            if (fixture.name.rfind("clang_", 0) != 0)
                EXPECT_GT(counts.frame_bases + counts.cfa_offsets, counts.symbols / 2);
        });
}

// Inside each lexical block with code, at its start and in its middle: the locals and
// parameters that gdb's `info scope *ADDR` lists (those of the block, of the blocks around it
// and of the function) are those of the reader's scope at the address (its address-to-scope
// map) and of the scopes around it up to the function, each where gdb says it is (see
// ExpectWhereGdbSays: a symbol is compared at the start of the scope that declares it).
TEST(DWARF2EntryLocation, NestedBlockLocalsAreThoseGdbListsAtAnAddress) {
    ForEachUnoptimisedProgram([](const dwarf_testing::DWARFFixture& fixture, bool n64,
                                 symbols::CDWARF2& reader) {
        std::vector<std::uint64_t> addresses;
        for (const CDWARFEntry& e : reader.Entries())
            if (e.symbol_kind == CDWARFEntry::ek_lexblk && !e.IsSynthetic() && e.value < e.value2) {
                addresses.push_back(e.value);
                addresses.push_back(e.value + (e.value2 - e.value) / 2 / 4 * 4);
            }
        ASSERT_GE(addresses.size(), 4u) << "no lexical blocks with code";
        std::vector<std::string> names;
        for (const std::uint64_t a : addresses) {
            char text[32];
            std::snprintf(text, sizeof text, "*0x%llx", static_cast<unsigned long long>(a));
            names.push_back(text);
        }
        const auto scopes = GdbScopes(fixture.elf, names, n64);
        const auto cfas = FrameTableRows(fixture.elf);
        ComparedCounts counts;
        std::size_t in_blocks = 0;
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            SCOPED_TRACE(names[i]);
            const auto scope = scopes.find(names[i]);
            ASSERT_NE(scope, scopes.end());
            auto& map = reader.AddressScopeMap();
            const auto at = symbols::FindScope(addresses[i], map);
            ASSERT_NE(at, map.end());
            std::set<std::string> ours;
            int depth = 0;
            CDWARFEntry* function = nullptr;
            std::vector<std::pair<CDWARFEntry*, std::uint64_t>> declared;
            for (CDWARFEntry* s = at->entry; s != nullptr && depth < 64;
                 s = reader.Entries().At(s->parent), ++depth) {
                if (s->symbol_kind != CDWARFEntry::ek_lexblk &&
                    s->symbol_kind != CDWARFEntry::ek_func)
                    break;
                reader.Entries().ForEachChild(*s, [&](CDWARFEntry& c) {
                    if ((c.symbol_kind == CDWARFEntry::ek_parm ||
                         c.symbol_kind == CDWARFEntry::ek_var) &&
                        *c.name != '\0' && ours.insert(c.name).second)
                        declared.emplace_back(&c, s->value);
                    return true;
                });
                if (s->symbol_kind == CDWARFEntry::ek_func) {
                    function = s;
                    break;
                }
            }
            ASSERT_NE(function, nullptr) << "the scope at the address is in no function";
            EXPECT_NE(at->entry, function) << "the block's address is in no block of the reader";
            for (const auto& [symbol, start] : declared) {
                ExpectWhereGdbSays(reader, *function, *symbol, start, scope->second, cfas, counts);
                in_blocks += reader.Entries().At(symbol->parent) != function;
            }
            ExpectGdbScopeIsOurs(scope->second, ours);
        }
        EXPECT_GE(in_blocks, addresses.size() / 2);
    });
}

// The first operation of a location in the form above (OurForm), with a constant as "lit N"
// and a value on entry to the function as "entry": what tells the entries of one location list
// apart.
std::string FirstOperation(const ObjFileExprPtr& location) {
    const std::string form = OurForm(location);
    const std::string first = form.substr(0, form.find(' ', form.rfind("in ", 0) == 0 ? 3 : 0));
    static const std::regex literal(R"(^op(7|8|9|10):(\d+)$)");
    std::smatch m;
    if (std::regex_match(first, m, literal))
        return "lit " + m[2].str();
    if (first.rfind("op" + std::to_string(CObjFileExpr::ok_entry_value) + ":", 0) == 0)
        return "entry";
    return first;
}

// One entry of a location list as llvm-dwarfdump shows it in the entry's DW_AT_location: its
// addresses, and its first operation in the form of FirstOperation ("dwarf OP" for an
// operation that form does not name).
struct ListedLocation {
    std::uint64_t low = 0, high = 0;
    std::string first;
};

std::string DumpedFirstOperation(const std::string& operations) {
    static const std::regex reg(R"(^DW_OP_reg(\d+)\b)");
    static const std::regex regx(R"(^DW_OP_regx (?:0x)?([0-9a-f]+)\b)");
    static const std::regex breg(R"(^DW_OP_breg(\d+) \S*?([+-]\d+)\b)");
    static const std::regex lit(R"(^DW_OP_lit(\d+)\b)");
    static const std::regex constant(R"(^DW_OP_const(?:\d[us]|u|s) (0x[0-9a-f]+|\d+)\b)");
    static const std::regex entry(R"(^DW_OP_(GNU_)?entry_value\()");
    static const std::regex other(R"(^DW_OP_(\w+))");
    std::smatch m;
    if (std::regex_search(operations, m, reg))
        return "in r" + m[1].str();
    if (std::regex_search(operations, m, regx))
        return "in r" + std::to_string(std::stoul(m[1], nullptr, 16));
    if (std::regex_search(operations, m, breg))
        return RegisterPlus(std::stoi(m[1]), std::stoll(m[2]));
    if (std::regex_search(operations, m, lit))
        return "lit " + m[1].str();
    if (std::regex_search(operations, m, constant))
        return "lit " + std::to_string(std::stoull(m[1], nullptr, 0));
    if (std::regex_search(operations, m, entry))
        return "entry";
    if (std::regex_search(operations, m, other))
        return "dwarf " + m[1].str();
    return "dwarf";
}

// The location lists of the program's entries by .debug_info offset, as llvm-dwarfdump-14
// resolves them to addresses under each entry's DW_AT_location. (Its --debug-loc and
// --debug-loclists dumps of the same lists stop at GCC's location views, which it does not
// decode in DWARF 3 and 4.)
std::map<std::uint32_t, std::vector<ListedLocation>> DumpedLocationLists(const std::string& elf) {
    static const std::regex die(R"(^(0x[0-9a-f]+):\s+DW_TAG_)");
    static const std::regex range(R"(^\s+\[0x([0-9a-f]+), 0x([0-9a-f]+)\): (.*)$)");
    std::map<std::uint32_t, std::vector<ListedLocation>> lists;
    std::uint32_t current = 0;
    bool in_list = false;
    std::smatch m;
    for (const std::string& l : test_support::output_lines(test_support::shell_output(
             std::string(XQ_LLVM_DWARFDUMP) + " --debug-info '" + elf + "'"))) {
        if (std::regex_search(l, m, die)) {
            current = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
            in_list = false;
        } else if (l.find("DW_AT_location\t(0x") != std::string::npos) {
            in_list = true;
        } else if (in_list && std::regex_match(l, m, range)) {
            lists[current].push_back({std::stoull(m[1], nullptr, 16),
                                      std::stoull(m[2], nullptr, 16), DumpedFirstOperation(m[3])});
        } else {
            in_list = false;
        }
    }
    return lists;
}

// At each entry's start, in its middle and one past its end, the variables and parameters of
// the optimised programs (DWARF 3, 4 and 5) whose locations are lists are where the list entry
// that llvm-dwarfdump shows for the address puts them: the first entry holding the address, or
// none. An entry is known by its first operation (FirstOperation: registers and register
// offsets, constants, values on entry); addresses whose entry starts with another operation are
// left out.
TEST(DWARF2EntryLocation, OptimisedLocationListsPickTheEntryLlvmDwarfdumpShows) {
    std::size_t programs = 0;
    for (const auto& fixture : dwarf_testing::ReadFixtureManifest(XQ_DWARF_FIXTURES_MANIFEST)) {
        if (fixture.name.rfind("c_", 0) != 0 || fixture.name.find("_O2") == std::string::npos)
            continue;
        SCOPED_TRACE(fixture.name);
        ++programs;
        LocatedProgram program(fixture.elf);
        ASSERT_NE(program.reader, nullptr);
        symbols::CDWARF2& reader = *program.reader;
        const auto lists = DumpedLocationLists(fixture.elf);
        ASSERT_FALSE(lists.empty());
        std::size_t compared = 0, outside = 0, variables = 0;
        for (const auto& [offset, list] : lists) {
            const CDWARFEntry* found = reader.FindDIE(offset, false);
            if (found == nullptr)
                continue;
            CDWARFEntry& entry = *reader.Entries().At(found->index);
            if (entry.symbol_kind != CDWARFEntry::ek_parm &&
                entry.symbol_kind != CDWARFEntry::ek_var)
                continue;
            ++variables;
            for (const ListedLocation& l : list) {
                if (l.low >= l.high)
                    continue;
                for (const std::uint64_t at : {l.low, l.low + (l.high - l.low) / 2, l.high}) {
                    std::string wanted = "none";
                    for (const ListedLocation& holder : list)
                        if (holder.low <= at && at < holder.high) {
                            wanted = holder.first;
                            break;
                        }
                    if (wanted.rfind("dwarf", 0) == 0)
                        continue;
                    ++compared;
                    outside += wanted == "none";
                    EXPECT_EQ(FirstOperation(reader.EntryLocation(entry, nullptr, at)), wanted)
                        << "0x" << std::hex << offset << " " << entry.name << " at 0x" << at;
                }
            }
        }
        EXPECT_GE(variables, 5u);
        EXPECT_GE(compared, 3 * variables);
        EXPECT_GE(outside, 1u);
    }
    EXPECT_GE(programs, 3u);
}

// Every global with a static address is at nm's address of its name.
TEST(DWARF2EntryLocation, GlobalsAreAtNmsAddresses) {
    static const std::regex line(R"(^([0-9a-f]+) ([bBdDrRgGsS]) (\S+)$)");
    for (const dwarf_testing::DWARFFixture& fixture : UnoptimisedC()) {
        SCOPED_TRACE(fixture.name);
        LocatedProgram program(fixture.elf);
        ASSERT_NE(program.reader, nullptr);
        symbols::CDWARF2& reader = *program.reader;
        std::multimap<std::string, std::uint64_t> nm;
        std::smatch m;
        for (const std::string& l : test_support::output_lines(
                 test_support::shell_output(std::string(XQ_NM) + " '" + fixture.elf + "'")))
            if (std::regex_match(l, m, line))
                nm.emplace(m[3], std::stoull(m[1], nullptr, 16));
        ASSERT_FALSE(nm.empty());
        std::set<std::string> found;
        for (CDWARFEntry& e : reader.Entries()) {
            const CDWARFEntry* parent = reader.Entries().At(e.parent);
            if (e.symbol_kind != CDWARFEntry::ek_var || *e.name == '\0' || parent == nullptr ||
                parent->symbol_kind == CDWARFEntry::ek_func ||
                parent->symbol_kind == CDWARFEntry::ek_lexblk)
                continue;
            const std::string ours = OurForm(reader.EntryLocation(e));
            if (ours.rfind("at 0x", 0) != 0)
                continue;
            std::set<std::string> theirs;
            const auto named = nm.equal_range(e.name);
            for (auto it = named.first; it != named.second; ++it) {
                char text[32];
                std::snprintf(text, sizeof text, "at 0x%llx",
                              static_cast<unsigned long long>(it->second));
                theirs.insert(text);
            }
            EXPECT_EQ(theirs.count(ours), 1u) << e.name << " " << ours;
            found.insert(e.name);
        }
        EXPECT_GE(found.size(), 3u);
        // Every data symbol nm lists of a C name is a global of ours.
        for (const auto& [name, address] : nm)
            if (name.find('.') == std::string::npos && name.rfind("_", 0) != 0)
                EXPECT_EQ(found.count(name), 1u) << name << " at " << std::hex << address;
    }
}

} // namespace
