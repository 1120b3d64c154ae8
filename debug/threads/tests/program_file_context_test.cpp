// The program-file context of a thread of a real target, over the board's demo program as the
// MIPS cross compiler built it: what its accessors answer, checked against the binutils' view of
// the same file.

#include "debug/threads/program_file_context.h"

#include "debug/download/prog_file_sync_addresses.h"
#include "debug/download/program_file_state.h"
#include "debug/download/progress.h"
#include "debug/targets/generic_handles.h"
#include "debug/targets/register_symbol_table.h"
#include "debug/tests/support/download_target.h"
#include "foundation/tests/support/program_output.h"
#include "objfile/obj_file_mux.h"
#include "symbols/hi_symbol_table.h"
#include "symbols/lo_symbol_table.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using xq_test::download_bench;

#if defined(XQ_MIPS_BOARD_PROGRAMS) && defined(XQ_MIPS_NM)
#define XQ_CONTEXT_HAS_BOARD_PROGRAMS 1
#endif

std::string DemoProgram(bool big) {
#ifdef XQ_CONTEXT_HAS_BOARD_PROGRAMS
    return std::string(XQ_MIPS_BOARD_PROGRAMS) + "/mips_board_demo_" + (big ? "be" : "le") + ".elf";
#else
    static_cast<void>(big);
    return std::string();
#endif
}

// The defined symbols nm lists: name to addresses (nm sign-extends the addresses of a 32-bit
// program to 64 bits; the board's programs are 32-bit).
std::map<std::string, std::set<std::uint64_t>> NmSymbols(const std::string& path) {
    std::map<std::string, std::set<std::uint64_t>> out;
#ifdef XQ_CONTEXT_HAS_BOARD_PROGRAMS
    for (const std::string& line : test_support::output_lines(
             test_support::shell_output(std::string(XQ_MIPS_NM) + " --defined-only " + path))) {
        std::istringstream words(line);
        std::string address, type, name;
        if (words >> address >> type >> name)
            out[name].insert(std::stoull(address, nullptr, 16) & 0xFFFFFFFFu);
    }
#else
    static_cast<void>(path);
#endif
    return out;
}

ProgramFileContext& ContextOf(download_bench& bench) {
    ProgramFileContext* context = bench.thread.GetProgramFileContext();
    if (context == nullptr)
        throw std::logic_error("the target made its thread without a program-file context");
    return *context;
}

// Puts the program into the context's program file and reads its tables.
void LoadInto(ProgramFileContext& context, const std::string& path) {
    CObjFileMux* file = context.ProgramFile();
    ASSERT_NE(file->LoadProgram(path, false, false, false, nullptr).second, 0u)
        << file->ErrorText();
    DummyProgress quiet;
    context.LoadSymbols(0, quiet);
}

TEST(ProgramFileContextAccessors, AFreshContextHoldsAnEmptyProgramFileAndTheDefaults) {
    download_bench bench;
    ProgramFileContext& context = ContextOf(bench);
    EXPECT_EQ(context.OwningThread(), &bench.thread);
    EXPECT_EQ(context.TargetID(), bench.thread.id());
    ASSERT_NE(context.ProgramFile(), nullptr);
    EXPECT_TRUE(context.ProgramFile()->Members().empty());
    EXPECT_FALSE(context.HasProgramFile());
    EXPECT_EQ(context.ProgramFileName(), "");
    EXPECT_EQ(context.ProgramFileDirectory(), "");
    // The program file's own (empty) tables, and the target's register table.
    EXPECT_EQ(context.HiSymbolTable(), context.ProgramFile()->HiSymbolTable());
    EXPECT_EQ(context.LoSymbolTable(), context.ProgramFile()->LoSymbolTable());
    EXPECT_EQ(context.SecondLoSymbolTable(), context.ProgramFile()->DynamicLoSymbolTable());
    EXPECT_NE(context.LoSymbolTable(), context.SecondLoSymbolTable());
    EXPECT_EQ(context.IOSymbolTable(), &bench.target.GetSymbolTable().Table());
    EXPECT_EQ(context.SyncAddresses(), &context.State()->SyncAddresses());
    EXPECT_EQ(context.NameCache(), &context.State()->NameCache());
    // The generic handles' tables are the context's.
    HandleContext& handles = context;
    EXPECT_EQ(handles.HighLevelTable(), context.HiSymbolTable());
    EXPECT_EQ(handles.OwnTable(), context.IOSymbolTable());
    EXPECT_EQ(handles.FirstLowLevelTable(), context.LoSymbolTable());
    EXPECT_EQ(handles.SecondLowLevelTable(), context.SecondLoSymbolTable());

    EXPECT_EQ(context.requestFlags, 0u);
    EXPECT_EQ(context.debugInfoOption, 1);
    EXPECT_EQ(context.overlaySupport, 1);
    EXPECT_EQ(context.loadAddresses, 0);
    EXPECT_EQ(context.loadSink, nullptr);
    EXPECT_TRUE(context.overlaySelectionCurrent);
    EXPECT_TRUE(context.useFrame);
    EXPECT_TRUE(context.overlayManagerBreakpoint.IsEmpty());
    EXPECT_TRUE(context.featureRecords.empty());
    EXPECT_EQ(context.overlayHandlingMode, 0u);
}

TEST(ProgramFileContextAccessors, ALoadedDemoProgramGivesItsNameDirectoryAndNmsSymbols) {
#ifndef XQ_CONTEXT_HAS_BOARD_PROGRAMS
    GTEST_SKIP() << "the board's programs were not built (no MIPS cross compiler)";
#endif
    for (const bool big : {true, false}) {
        const std::string path = DemoProgram(big);
        SCOPED_TRACE(path);
        download_bench bench;
        ProgramFileContext& context = ContextOf(bench);
        LoadInto(context, path);
        EXPECT_TRUE(context.HasProgramFile());
        EXPECT_EQ(context.ProgramFileName(), path);
        EXPECT_EQ(context.ProgramFileDirectory(), XQ_MIPS_BOARD_PROGRAMS);

        symbols::CLoSymbolTable* first = context.LoSymbolTable();
        ASSERT_NE(first, nullptr);
        const auto nm = NmSymbols(path);
        ASSERT_GT(nm.size(), 5u);
        ASSERT_EQ(nm.count("demo_tick"), 1u) << "the demo's breakpoint function";
        for (const auto& [name, addresses] : nm) {
            std::deque<handles::LoSymHandle> found;
            ASSERT_GT(first->LookUp(name.c_str(), found, -2), 0) << name;
            std::set<std::uint64_t> at;
            for (const handles::LoSymHandle& h : found) {
                EXPECT_EQ(first->Name(h), name);
                at.insert(first->LabelAddr(h).value);
            }
            for (std::uint64_t address : addresses)
                EXPECT_EQ(at.count(address), 1u) << name << " at " << std::hex << address;
        }
        // A statically linked board program has no dynamic symbols.
        std::deque<handles::LoSymHandle> dynamic;
        EXPECT_EQ(context.SecondLoSymbolTable()->LookUp("demo_tick", dynamic, -2), 0);
        ASSERT_NE(context.HiSymbolTable(), nullptr);
    }
}

TEST(ProgramFileContextAccessors, TheNameListsEmptyByGroupAndKeepTheirStorage) {
    download_bench bench;
    ProgramFileContext& context = ContextOf(bench);
    ProgramFileState& state = *context.State();
    auto fill = [&] {
        for (std::size_t i = 0; i < ProgramFileState::kListCount; ++i)
            state.ListAt(i).assign(3, nullptr);
    };
    auto sizes = [&] {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < ProgramFileState::kListCount; ++i)
            out.push_back(state.ListAt(i).size());
        return out;
    };
    fill();
    context.ClearSyncAddresses();
    EXPECT_EQ(sizes(), (std::vector<std::size_t>{3, 3, 3, 0, 0, 3, 0}));
    EXPECT_GE(state.ListAt(3).capacity(), 3u) << "the storage stays";
    fill();
    context.ClearFirstAddressList();
    EXPECT_EQ(sizes(), (std::vector<std::size_t>{0, 3, 3, 3, 3, 3, 3}));
    EXPECT_GE(state.ListAt(0).capacity(), 3u);
}

TEST(ProgramFileContextAccessors, TheFrameIndependentLookupClearsTheUseFrameFlagForItsLife) {
    download_bench bench;
    ProgramFileContext& context = ContextOf(bench);
    {
        FrameIndependentLookup outer(context);
        EXPECT_FALSE(context.useFrame);
        {
            FrameIndependentLookup inner(context);
            EXPECT_FALSE(context.useFrame);
        }
        EXPECT_FALSE(context.useFrame) << "the inner guard restores what it found";
    }
    EXPECT_TRUE(context.useFrame);
}

TEST(ProgramFileContextHandles, ScopeSymbolsOfTheDemoReachTheContextsTables) {
#ifndef XQ_CONTEXT_HAS_BOARD_PROGRAMS
    GTEST_SKIP() << "the board's programs were not built (no MIPS cross compiler)";
#endif
    download_bench bench;
    ProgramFileContext& context = ContextOf(bench);
    LoadInto(context, DemoProgram(true));

    // The null scope handle of every kind is bad; kind 0 names no table at all.
    for (int kind : {0, 1, 2, 3, 4})
        EXPECT_TRUE(generic_handles::IsBad(CGenericScopeHandle(&context, kind))) << kind;
    EXPECT_TRUE(generic_handles::IsBad(CGenericScopeSym()));

    std::deque<handles::LoSymHandle> found;
    ASSERT_EQ(context.LoSymbolTable()->LookUp("demo_tick", found, -2), 1);
    auto symbolOf = [&](int kind) {
        CGenericSymHandle symbol(&context, kind);
        symbol.low = SymbolTableHandle{nullptr, found.front().Index(), found.front().Owner()};
        return symbol;
    };
    const CGenericScopeSym first(symbolOf(2), CGenericScopeHandle(&context, 2));
    const CGenericScopeSym second(symbolOf(4), CGenericScopeHandle(&context, 4));
    // Through the first table the ELF symbol is good; the low-level kinds have no scope to test.
    EXPECT_FALSE(generic_handles::IsBad(symbolOf(2)));
    EXPECT_FALSE(generic_handles::IsBad(first));
    // The same ELF symbol through the first and the second low-level table: two symbols.
    EXPECT_FALSE(first == second);
    EXPECT_TRUE(first < second);
    EXPECT_TRUE(first == symbolOf(2));
    EXPECT_FALSE(first == symbolOf(4));
    // A high-level scope symbol with a null scope is bad (the demo has no debug information
    // table here, so its symbol is too).
    EXPECT_TRUE(generic_handles::IsBad(
        CGenericScopeSym(CGenericSymHandle(&context, 1), CGenericScopeHandle(&context, 1))));
}

} // namespace
