// The scope tree of the symbol fixture programs as the program-file context reaches it: loaded
// onto a thread with the DWARF readers, the context's high-level table walks from the global
// scope to each function, and each function's scope reports nm's address and size, its symbol
// and label address, and the context names the function at its start as the enclosing-function
// query does.

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/threads/program_file_context.h"
#include "fixture_tables.h"
#include "foundation/tests/support/program_output.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/hi_symbol_table.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using symbols_fixture::SymbolFixture;
using ScopeList = std::vector<handles::HiScopeHandle>;

// nm's code symbols with a size: name to (address, size), static functions of one name in
// several units each; with `global_starts` also the addresses of the global ones (type T).
std::multimap<std::string, std::pair<std::uint64_t, std::uint64_t>>
SizedFunctions(const SymbolFixture& fixture, std::set<std::uint64_t>* global_starts = nullptr) {
    std::multimap<std::string, std::pair<std::uint64_t, std::uint64_t>> functions;
    std::istringstream in(test_support::shell_output(fixture.tool_prefix + "nm -S " + fixture.elf));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string address;
        std::string size;
        char type = 0;
        std::string name;
        if (fields >> address >> size >> type >> name && (type == 'T' || type == 't')) {
            std::uint64_t value = std::stoull(address, nullptr, 16);
            if (fixture.address_bytes == 4) {
                value &= 0xFFFFFFFFu;
            }
            functions.emplace(name, std::make_pair(value, std::stoull(size, nullptr, 16)));
            if (global_starts != nullptr && type == 'T') {
                global_starts->insert(value);
            }
        }
    }
    return functions;
}

// The last component of the file that addr2line names for the address; empty when it names
// none.
std::string FileAt(const SymbolFixture& fixture, std::uint64_t address) {
    std::ostringstream command;
    command << fixture.tool_prefix << "addr2line -e " << fixture.elf << " 0x" << std::hex << address
            << " 2>/dev/null";
    std::string path = test_support::shell_output(command.str());
    path = path.substr(0, path.find(':'));
    return path.rfind("??", 0) == 0 ? std::string() : path.substr(path.rfind('/') + 1);
}

struct DwarfOnThread {
    explicit DwarfOnThread(const SymbolFixture& f)
        : comms(boost::make_shared<xq_test::model_comms>()),
          thread(comms, xq_test::model_thread::DefaultId(), ProcessorEntry(),
                 f.address_bytes == 8 ? TargetAddress::kind_64 : TargetAddress::kind_32),
          context(thread, CObjFileManager::Create(symbols::DwarfTableMaker())) {
        loaded =
            context.ProgramFile()->LoadProgram(f.elf, false, false, false, nullptr).second != 0;
        context.useFrame = false;
    }

    boost::shared_ptr<xq_test::model_comms> comms;
    xq_test::model_thread thread;
    ProgramFileContext context;
    bool loaded = false;
};

// Every test walks the symbol fixtures that were built.
class ProgramFileContextScopesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (symbols_fixture::SymbolFixtures().empty()) {
            GTEST_FAIL() << "no MIPS cross compiler built the symbol fixtures";
        }
    }
};

TEST_F(ProgramFileContextScopesTest, FunctionScopesUnderTheGlobalScopeSpanNmsSymbols) {
    for (const SymbolFixture& fixture : symbols_fixture::SymbolFixtures()) {
        SCOPED_TRACE(fixture.name);
        DwarfOnThread on(fixture);
        ASSERT_TRUE(on.loaded);
        symbols::CHiSymbolTable* table = on.context.HiSymbolTable();
        ASSERT_NE(table, nullptr);
        std::set<std::uint64_t> global_starts;
        const auto nm = SizedFunctions(fixture, &global_starts);
        ScopeList top;
        ASSERT_GT(table->EnclosedScopes(handles::GlobalScopeHandle(), top), 0);
        // Every function of the units, global or static, once.
        std::vector<std::pair<std::string, handles::HiScopeHandle>> functions;
        for (const handles::HiScopeHandle& unit : top) {
            if (table->Kind(unit) != symbols::CHiSymbolTable::sc_file) {
                continue;
            }
            EXPECT_NE(table->FileName(unit), nullptr);
            ScopeList inside;
            table->EnclosedScopes(unit, inside);
            for (const handles::HiScopeHandle& scope : inside) {
                if (table->Kind(scope) == symbols::CHiSymbolTable::sc_func) {
                    functions.emplace_back(table->Name(table->SymHandle(scope)), scope);
                }
            }
        }
        int compared = 0;
        for (const auto& [name, scope] : functions) {
            const auto [first, last] = nm.equal_range(name);
            if (first == last) {
                continue;
            }
            SCOPED_TRACE(name);
            ++compared;
            const TargetAddress start = table->StartAddr(scope);
            auto found = first;
            while (found != last && found->second.first != start.value) {
                ++found;
            }
            ASSERT_NE(found, last) << "no symbol at " << start.ToString();
            const auto [address, size] = found->second;
            EXPECT_EQ(table->EndAddr(scope).value - start.value, size);
            EXPECT_EQ(table->FuncScope(scope), scope);
            const handles::HiSymHandle symbol = table->SymHandle(scope);
            EXPECT_EQ(table->LabelAddr(symbol).value, address);
            EXPECT_EQ(table->ScopeHandle(symbol), scope);
            const auto ranges = table->AddressRanges(scope);
            ASSERT_EQ(ranges.size(), 1u);
            // The name the enclosing-function query gives for the function's start. A name
            // that several functions share is qualified as gdb tells them apart: a file-static
            // function by its file ('first.c'::tally in gdb; the file addr2line names for its
            // start), the global one by the global scope.
            TargetAddress lookedUp;
            const bool shared = std::next(first) != last;
            std::string expected = name;
            if (shared) {
                const std::string file =
                    global_starts.count(address) != 0 ? "" : FileAt(fixture, address);
                EXPECT_TRUE(global_starts.count(address) != 0 || !file.empty());
                expected = "\"" + file + "\"::" + name;
            }
            EXPECT_EQ(on.context.AddressToSymbol(start, lookedUp, 0x47, 0), expected);
        }
        EXPECT_GE(compared, 3);
    }
}

// The context's function range and scope at an address come from the DWARF reader's scope at
// that address: every function of nm's, at its first instruction and in its middle, lies in a
// function scope spanning nm's range.
TEST_F(ProgramFileContextScopesTest, TheFunctionRangeAtAFunctionsStartAndMiddleIsNmsRange) {
    for (const SymbolFixture& fixture : symbols_fixture::SymbolFixtures()) {
        SCOPED_TRACE(fixture.name);
        DwarfOnThread on(fixture);
        ASSERT_TRUE(on.loaded);
        const std::uint32_t kind =
            fixture.address_bytes == 8 ? TargetAddress::kind_64 : TargetAddress::kind_32;
        int compared = 0;
        for (const auto& [name, range] : SizedFunctions(fixture)) {
            const auto [address, size] = range;
            if (size < 8) {
                continue;
            }
            SCOPED_TRACE(name);
            for (const std::uint64_t at : {address, address + (size / 2 & ~std::uint64_t(3))}) {
                TargetAddress start;
                TargetAddress end;
                ASSERT_TRUE(on.context.FindFunctionRange(TargetAddress(at, kind), start, end))
                    << std::hex << at;
                EXPECT_EQ(start.value, address);
                EXPECT_EQ(end.value, address + size);
                TargetAddress lookedUp;
                const CGenericScopeHandle scope =
                    on.context.ScopeAtAddress(TargetAddress(at, kind), lookedUp);
                symbols::CHiSymbolTable* table = scope.Table();
                ASSERT_NE(table, nullptr);
                EXPECT_EQ(table->StartAddr(table->FuncScope(scope.high)).value, address);
            }
            ++compared;
        }
        EXPECT_GE(compared, 3);
    }
}

} // namespace
