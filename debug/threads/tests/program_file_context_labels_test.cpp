// The program-file context over the DWARF fixtures, loaded with the DWARF readers: the static and
// global variables of its high-level table, the symbol text of an address (what XQ's
// LookUpSymbol answers), which the labels of the debug information give, and the look-up of a
// name, which finds such a symbol once however many tables describe it. nm is the oracle:
// its data objects (types B, b, D, d, G, g, S, s, R, r) and functions (T, t) whose names start
// with a letter (the others are the linker's and the assembler's), a static local's ".N" suffix
// dropped.

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/threads/program_file_context.h"
#include "foundation/tests/support/program_output.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/hi_symbol_table.h"
#include "symbols/lo_symbol_table.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using AddressedNames = std::set<std::pair<std::uint64_t, std::string>>;

struct LabelNm {
    AddressedNames objects;
    AddressedNames functions;
    // Both.
    AddressedNames all;
};

LabelNm ReadLabelNm(const std::string& elf) {
    LabelNm nm;
    static const std::regex symbol(R"(^([0-9a-f]+) ([TtBbDdGgSsRr]) ([A-Za-z][^.]*)(\.\d+)?$)");
    for (const std::string& line : test_support::output_lines(
             test_support::shell_output("nm --defined-only '" + elf + "' 2>/dev/null"))) {
        std::smatch m;
        if (!std::regex_match(line, m, symbol))
            continue;
        const std::uint64_t address = std::stoull(m[1], nullptr, 16);
        (std::strchr("Tt", m[2].str()[0]) != nullptr ? nm.functions : nm.objects)
            .emplace(address, m[3]);
        nm.all.emplace(address, m[3]);
    }
    return nm;
}

// The C programs of the DWARF fixtures, of both byte orders and address sizes.
std::vector<std::string> LabelContextPrograms() {
    std::vector<std::string> programs;
    std::ifstream manifest(XQ_DWARF_FIXTURES_MANIFEST);
    std::string name, elf, walk;
    while (manifest >> name >> elf >> walk)
        if (name == "c_be_dwarf2_O0" || name == "c_le_dwarf5_O0" || name == "c_r6el_dwarf3_O0")
            programs.push_back(elf);
    return programs;
}

// A thread whose program file holds the program, its debug information read by the DWARF
// readers.
struct DwarfOnThread {
    // The 64-bit program is the one for the MIPS64 release 6 little-endian target.
    explicit DwarfOnThread(const std::string& elf)
        : wide(elf.find("r6el") != std::string::npos),
          comms(boost::make_shared<xq_test::model_comms>()),
          thread(comms, xq_test::model_thread::DefaultId(), ProcessorEntry(),
                 wide ? TargetAddress::kind_64 : TargetAddress::kind_32),
          context(thread, CObjFileManager::Create(symbols::DwarfTableMaker())) {
        loaded = context.ProgramFile()->LoadProgram(elf, false, false, false, nullptr).second != 0;
        // The look-ups of these tests do not follow the thread's frames.
        context.useFrame = false;
    }
    const bool wide;
    boost::shared_ptr<xq_test::model_comms> comms;
    xq_test::model_thread thread;
    ProgramFileContext context;
    bool loaded = false;
};

TEST(ProgramFileContextLabels, TheStaticAndGlobalVariablesAreNmsDataObjects) {
    const std::vector<std::string> programs = LabelContextPrograms();
    ASSERT_EQ(programs.size(), 3u);
    for (const std::string& elf : programs) {
        SCOPED_TRACE(elf);
        DwarfOnThread on(elf);
        ASSERT_TRUE(on.loaded);
        symbols::CHiSymbolTable* table = on.context.HiSymbolTable();
        ASSERT_NE(table, nullptr);
        AddressedNames variables;
        for (const handles::HiSymHandle& h : table->AllStaticGlobalVariables()) {
            EXPECT_EQ(table->Kind(h), symbols::CHiSymbolTable::sk_var);
            variables.emplace(table->LabelAddr(h).value, table->Name(h));
        }
        const LabelNm nm = ReadLabelNm(elf);
        ASSERT_GT(nm.objects.size(), 5u);
        EXPECT_EQ(variables, nm.objects);
    }
}

TEST(ProgramFileContextLabels, TheTextOfAnAddressIsItsLabelsNameAndANameIsFoundOnce) {
    for (const std::string& elf : LabelContextPrograms()) {
        SCOPED_TRACE(elf);
        DwarfOnThread on(elf);
        ASSERT_TRUE(on.loaded);
        symbols::CHiSymbolTable* table = on.context.HiSymbolTable();
        const LabelNm nm = ReadLabelNm(elf);
        std::map<std::uint64_t, std::set<std::string>> names;
        for (const auto& [address, name] : nm.all)
            names[address].insert(name);
        for (const auto& [address, there] : names) {
            SCOPED_TRACE(address);
            const TargetAddress at(address,
                                   on.wide ? TargetAddress::kind_64 : TargetAddress::kind_32);
            TargetAddress lookedUp;
            const std::string text = on.context.AddressToSymbol(at, lookedUp, 0, 0);
            EXPECT_EQ(there.count(text), 1u) << text;
            // The text is the name of the debug information's label there, a function first.
            symbols::CHiSymbolTable::SymDeque labels;
            ASSERT_GT(table->Labels(at, 2, labels, -2), 0);
            EXPECT_EQ(text, table->Name(labels.front()));
            if (nm.functions.count({address, text}) != 0)
                EXPECT_EQ(table->Kind(labels.front()), symbols::CHiSymbolTable::sk_func);
        }
        // The look-up of each name finds each of its addresses once, whichever table answers.
        std::map<std::string, std::set<std::uint64_t>> places;
        for (const auto& [address, name] : nm.all)
            places[name].insert(address);
        ASSERT_GT(places.size(), 10u);
        for (const auto& [name, addresses] : places) {
            SCOPED_TRACE(name);
            std::vector<ProgramFileContext::SymbolLookupResult> found;
            on.context.FindSymbols(name.c_str(), found, CGenericScopeHandle(&on.context, 0),
                                   ProgramFileContext::kFindAny, {});
            std::multiset<std::uint64_t> at;
            for (const auto& result : found) {
                const CGenericScopeSym& s = result.symbol;
                symbols::CLoSymbolTable* low =
                    s.kind == 2 ? on.context.LoSymbolTable() : on.context.SecondLoSymbolTable();
                at.insert(s.InHighLevelTable() ? table->LabelAddr(s.symbol).value
                                               : low->LabelAddr(s.low).value);
            }
            EXPECT_EQ(at, std::multiset<std::uint64_t>(addresses.begin(), addresses.end()));
        }
    }
}

} // namespace
