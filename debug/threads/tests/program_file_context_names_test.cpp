// The name lookups of the program-file context over the symbol fixture programs, loaded into a
// thread's program file: first with only their ELF symbol tables, then with their debug
// information read by the DWARF readers. nm's symbols are the oracle of both. A table
// whose scope and type chains loop shows that every walk ends.

#include "debug/download/program_file_state.h"
#include "debug/targets/symbol_name_matching.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/threads/program_file_context.h"
#include "fixture_tables.h"
#include "forwarding_table_maker.h"
#include "foundation/tests/support/program_output.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "symbols/default_hi_symbol_table.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/hi_symbol_table.h"
#include "symbols/lo_symbol_table.h"
#include "symbols/symbol_table_maker.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using symbols_fixture::SymbolFixture;

// While it lives, programs loaded are read by the DWARF readers, as the debugger's own are.
struct DwarfReaders {
    DwarfReaders() : previous(symbols::ReplaceTableMaker(symbols::DwarfTableMaker())) {}
    ~DwarfReaders() { symbols::ReplaceTableMaker(previous); }
    DwarfReaders(const DwarfReaders&) = delete;
    DwarfReaders& operator=(const DwarfReaders&) = delete;
    const std::shared_ptr<const CSymbolTableMaker> previous;
};
using Results = std::vector<CGenericScopeSym>;

// The names of the fixture that several symbols share, and names only one symbol has.
const char* const kDuplicatedNames[] = {"counter", "tally"};
const char* const kSingleNames[] = {"main", "first_step", "main_colour"};

struct NmSymbol {
    std::uint64_t address = 0;
    char type = 0;
};

// nm's defined symbols by name.
std::map<std::string, std::vector<NmSymbol>> NmSymbols(const SymbolFixture& fixture) {
    std::map<std::string, std::vector<NmSymbol>> symbols;
    std::istringstream in(test_support::shell_output(fixture.tool_prefix + "nm " + fixture.elf));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string address;
        char type = 0;
        std::string name;
        if (fields >> address >> type >> name) {
            // nm writes the addresses of the 32-bit fixtures sign-extended to 64 bits.
            std::uint64_t value = std::stoull(address, nullptr, 16);
            if (fixture.address_bytes == 4) {
                value &= 0xFFFFFFFFu;
            }
            symbols[name].push_back(NmSymbol{value, type});
        }
    }
    return symbols;
}

// A thread of the fixture's address size whose program file holds the fixture program.
struct LoadedOnThread {
    explicit LoadedOnThread(const SymbolFixture& f)
        : fixture(f), comms(boost::make_shared<xq_test::model_comms>()),
          thread(comms, xq_test::model_thread::DefaultId(), ProcessorEntry(),
                 f.address_bytes == 8 ? TargetAddress::kind_64 : TargetAddress::kind_32),
          context(thread, CObjFileManager::Create(symbols::TableMaker())) {
        loaded =
            context.ProgramFile()->LoadProgram(f.elf, false, false, false, nullptr).second != 0;
        // The lookups of these tests do not follow the thread's frames.
        context.useFrame = false;
    }

    std::string AddressText(std::uint64_t address) const {
        return TargetAddress(address, fixture.address_bytes == 8 ? TargetAddress::kind_64
                                                                 : TargetAddress::kind_32)
            .ToString();
    }
    // The address of a result in its table.
    std::uint64_t AddressOf(const CGenericScopeSym& symbol) {
        if (symbol.InHighLevelTable()) {
            return context.HiSymbolTable()->LabelAddr(symbol.symbol).value;
        }
        symbols::CLoSymbolTable* table =
            symbol.kind == 2 ? context.LoSymbolTable() : context.SecondLoSymbolTable();
        return table->LabelAddr(symbol.low).value;
    }
    std::multiset<std::uint64_t> AddressesOf(const Results& results) {
        std::multiset<std::uint64_t> addresses;
        for (const CGenericScopeSym& symbol : results) {
            addresses.insert(AddressOf(symbol));
        }
        return addresses;
    }

    const SymbolFixture& fixture;
    boost::shared_ptr<xq_test::model_comms> comms;
    xq_test::model_thread thread;
    ProgramFileContext context;
    bool loaded = false;
};

// The first hexadecimal number after "0x" in gdb's answer to the command over the fixture.
std::uint64_t GdbAddress(const SymbolFixture& fixture, const std::string& command) {
    const std::string answer =
        test_support::shell_output("gdb-multiarch -batch -ex \"" + command + "\" " + fixture.elf);
    const std::size_t at = answer.find("0x");
    return at == std::string::npos ? 0 : std::stoull(answer.substr(at + 2), nullptr, 16);
}

std::set<std::string> HighLevelNames(const std::vector<const char*>& names) {
    std::set<std::string> set;
    for (const char* name : names) {
        if (name != nullptr) {
            set.insert(name);
        }
    }
    return set;
}

std::multiset<std::uint64_t> NmAddresses(const std::vector<NmSymbol>& symbols) {
    std::multiset<std::uint64_t> addresses;
    for (const NmSymbol& symbol : symbols) {
        addresses.insert(symbol.address);
    }
    return addresses;
}

TEST(ProgramFileContextNamesTest, TheLowLevelTablesGiveNmsSymbolsOfAName) {
    if (symbols_fixture::SymbolFixtures().empty()) {
        GTEST_FAIL() << "no MIPS cross compiler built the symbol fixtures";
    }
    for (const SymbolFixture& fixture : symbols_fixture::SymbolFixtures()) {
        SCOPED_TRACE(fixture.name);
        const auto nm = NmSymbols(fixture);
        LoadedOnThread on(fixture);
        ASSERT_TRUE(on.loaded);
        std::vector<std::string> names(std::begin(kDuplicatedNames), std::end(kDuplicatedNames));
        names.insert(names.end(), std::begin(kSingleNames), std::end(kSingleNames));
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            const std::vector<NmSymbol>& expected = nm.at(name);
            const bool several = expected.size() > 1;
            // The name alone, after a scope, and after a scope that ends the name.
            for (const std::string& asked : {name, "ns::" + name, "a::b::" + name}) {
                Results results;
                bool qualified = false;
                on.context.LookUpSymbols(asked.c_str(), results, qualified, false);
                ASSERT_EQ(results.size(), expected.size());
                EXPECT_EQ(on.AddressesOf(results), NmAddresses(expected));
                EXPECT_TRUE(qualified);
                for (const CGenericScopeSym& symbol : results) {
                    EXPECT_EQ(symbol.kind, ProgramFileContext::kLoTableKind);
                    EXPECT_EQ(symbol.duplicate, several);
                }
            }
            Results none;
            bool qualified = true;
            on.context.LookUpSymbols((name + "::").c_str(), none, qualified, false);
            EXPECT_TRUE(none.empty());
            EXPECT_FALSE(qualified);
            EXPECT_EQ(on.context.SymbolMatchCount(name.c_str()), several ? 2 : 1);
            EXPECT_TRUE(on.context.IsSymbolName(name.c_str()));

            // The choice texts and the qualified texts carry nm's addresses where the name is
            // not unique.
            std::vector<std::string> texts{"kept"};
            EXPECT_EQ(on.context.SymbolChoices(name.c_str(), texts, false, true), expected.size());
            std::multiset<std::string> wantedTexts{"kept"};
            std::multiset<std::string> wantedQualified;
            for (const NmSymbol& symbol : expected) {
                const std::string suffix = several ? "@" + on.AddressText(symbol.address) : "";
                wantedTexts.insert(name + suffix + "    { label }");
                wantedQualified.insert(name + suffix);
            }
            EXPECT_EQ(std::multiset<std::string>(texts.begin(), texts.end()), wantedTexts);
            Results results;
            on.context.LookUpSymbols(name.c_str(), results, qualified, false);
            std::multiset<std::string> qualifiedTexts;
            for (const CGenericScopeSym& symbol : results) {
                qualifiedTexts.insert(on.context.ScopedSymbolText(
                    symbol, true, false, ProgramFileContext::kSymbolQualify));
            }
            EXPECT_EQ(qualifiedTexts, wantedQualified);
            // The same texts as the symbol text at each of nm's addresses under the qualifying
            // option.
            std::multiset<std::string> atAddresses;
            for (const NmSymbol& symbol : expected) {
                TargetAddress lookedUp;
                atAddresses.insert(on.context.AddressToSymbol(
                    TargetAddress(symbol.address, fixture.address_bytes == 8
                                                      ? TargetAddress::kind_64
                                                      : TargetAddress::kind_32),
                    lookedUp, ProgramFileContext::kSymbolQualify, -2));
            }
            EXPECT_EQ(atAddresses, wantedQualified);

            // Only objects and functions come from the low-level tables.
            for (int mode : {0, 1, 2, 3}) {
                SCOPED_TRACE(mode);
                std::vector<ProgramFileContext::SymbolLookupResult> found;
                const bool any = on.context.FindSymbols(
                    name.c_str(), found, CGenericScopeHandle(&on.context, 0), mode, {});
                const std::size_t wanted = mode == 0 || mode == 2 ? expected.size() : 0;
                EXPECT_EQ(any, wanted != 0);
                EXPECT_EQ(found.size(), wanted);
            }
            CGenericSymHandle symbol;
            CGenericScopeHandle scope;
            std::size_t count = 0;
            EXPECT_TRUE(on.context.FindSymbolInScope(name.c_str(), symbol, scope, count, 0));
            EXPECT_EQ(count, expected.size());
            EXPECT_EQ(symbol.kind, ProgramFileContext::kLoTableKind);
        }
        for (const char* unknown : {"no_such_symbol", "counte", ""}) {
            Results results;
            bool qualified = true;
            on.context.LookUpSymbols(unknown, results, qualified, false);
            EXPECT_TRUE(results.empty());
            EXPECT_FALSE(qualified);
            EXPECT_EQ(on.context.SymbolMatchCount(unknown), 0);
            EXPECT_FALSE(on.context.IsSymbolName(unknown));
        }
    }
}

TEST(ProgramFileContextNamesTest, CompletionOfPrefixesOfNmsNames) {
    if (symbols_fixture::SymbolFixtures().empty()) {
        GTEST_FAIL() << "no MIPS cross compiler built the symbol fixtures";
    }
    const SymbolFixture& fixture = symbols_fixture::SymbolFixtures().front();
    const auto nm = NmSymbols(fixture);
    LoadedOnThread on(fixture);
    ASSERT_TRUE(on.loaded);
    struct choice {
        const char* what;
        bool locals;
        bool global;
    };
    // The low-level names with the debug information's (none here), and with the names in
    // scope (the global scope's, none here).
    for (const choice& c : {choice{"global", false, true}, choice{"locals", true, true}}) {
        SCOPED_TRACE(c.what);
        for (const std::string pattern : {"cou", "tal", "first_", "ma", "_step"}) {
            SCOPED_TRACE(pattern);
            std::vector<std::string> texts{"replaced"};
            SymbolMatchingHelpers::SymbolMatchingInfo counts;
            on.context.SymbolComplete(pattern, texts, c.locals, c.global, false, false, &counts);
            std::set<std::string> containing;
            for (const auto& entry : nm) {
                if (entry.first.find(pattern) != std::string::npos) {
                    containing.insert(entry.first);
                }
            }
            ASSERT_GE(texts.size(), counts.exactCount);
            const std::vector<std::string> first(texts.begin(), texts.begin() + counts.exactCount);
            EXPECT_EQ(std::set<std::string>(first.begin(), first.end()), containing);
            EXPECT_EQ(first.size(), containing.size()) << "each name once";
            // By where the pattern starts.
            for (std::size_t i = 1; i < first.size(); ++i) {
                EXPECT_LE(first[i - 1].find(pattern), first[i].find(pattern));
            }
        }
        // An empty pattern gives the whole list, sorted, each name once: nm's names, and
        // without locals the names the program's high-level table knows without debug
        // information (its basic types).
        std::vector<std::string> all;
        on.context.SymbolComplete("", all, c.locals, c.global, false, false, nullptr);
        std::set<std::string> names;
        if (!c.locals) {
            names = HighLevelNames(on.context.HiSymbolTable()->AllNames());
        }
        for (const auto& entry : nm) {
            names.insert(entry.first);
        }
        EXPECT_EQ(all, std::vector<std::string>(names.begin(), names.end()));
    }
    // Without the global flag: the high-level table's names, those of the scopes around the
    // current one (none without debug information) and the type names.
    symbols::CHiSymbolTable& table = *on.context.HiSymbolTable();
    struct list_case {
        const char* what;
        bool locals;
        bool types;
        std::set<std::string> names;
    };
    for (const list_case& c :
         {list_case{"high-level names", false, false, HighLevelNames(table.AllNames())},
          list_case{"names in scope", true, false, {}},
          list_case{"type names", false, true, HighLevelNames(table.AllTypes())}}) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> texts{"replaced"};
        on.context.SymbolComplete("", texts, c.locals, false, c.types, false, nullptr);
        EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()), c.names);
        EXPECT_TRUE(std::is_sorted(texts.begin(), texts.end()));
    }
}

TEST(ProgramFileContextNamesTest, TheDebugInformationTellsTheStaticsApartByTheirFiles) {
    if (symbols_fixture::SymbolFixtures().empty()) {
        GTEST_FAIL() << "no MIPS cross compiler built the symbol fixtures";
    }
    const DwarfReaders readers;
    for (const SymbolFixture& fixture : symbols_fixture::SymbolFixtures()) {
        SCOPED_TRACE(fixture.name);
        const auto nm = NmSymbols(fixture);
        LoadedOnThread on(fixture);
        ASSERT_TRUE(on.loaded);
        for (const std::string name : kDuplicatedNames) {
            SCOPED_TRACE(name);
            const std::vector<NmSymbol>& expected = nm.at(name);
            ASSERT_EQ(expected.size(), 3u);
            Results results;
            bool qualified = false;
            on.context.LookUpSymbols(name.c_str(), results, qualified, false);
            // The two file statics of the all-scopes step, then the global one; the ELF symbols
            // at their addresses are dropped. Different scopes: no duplicates.
            ASSERT_EQ(results.size(), 3u);
            EXPECT_TRUE(qualified);
            EXPECT_EQ(on.AddressesOf(results), NmAddresses(expected));
            std::uint64_t global = 0;
            for (const NmSymbol& symbol : expected) {
                if (symbol.type == 'T' || symbol.type == 'B' || symbol.type == 'D' ||
                    symbol.type == 'C') {
                    global = symbol.address;
                }
            }
            EXPECT_EQ(on.AddressOf(results.back()), global);
            for (const CGenericScopeSym& symbol : results) {
                EXPECT_EQ(symbol.kind, ProgramFileContext::kHiTableKind);
                EXPECT_FALSE(symbol.duplicate);
            }
            EXPECT_EQ(on.context.SymbolMatchCount(name.c_str()), 2);

            // The global one is qualified by the empty file name, each static by its file.
            std::vector<std::string> texts;
            ASSERT_EQ(on.context.SymbolChoices(name.c_str(), texts, false, true), 3u);
            EXPECT_EQ(texts[2].rfind("\"\"::" + name + "    { ", 0), 0u) << texts[2];
            std::set<std::string> files;
            for (std::size_t i = 0; i < 2; ++i) {
                const std::string& text = texts[i];
                const std::size_t end = text.find("\"::" + name + "    { ");
                ASSERT_NE(end, std::string::npos) << text;
                ASSERT_EQ(text[0], '"') << text;
                files.insert(text.substr(1, end - 1));
            }
            ASSERT_EQ(files.size(), 2u);
            EXPECT_NE(files.begin()->find("first.c"), std::string::npos);
            EXPECT_NE(files.rbegin()->find("second.c"), std::string::npos);
            // gdb finds each static at its result's address by the file the text names, and
            // the name alone at the global one.
            for (std::size_t i = 0; i < 2; ++i) {
                const std::string& text = texts[i];
                std::string file = text.substr(1, text.find("\"::") - 1);
                file = file.substr(file.find_last_of('/') + 1);
                EXPECT_EQ(GdbAddress(fixture, "print &'" + file + "'::" + name),
                          on.AddressOf(results[i]))
                    << text;
            }
            EXPECT_EQ(GdbAddress(fixture, "info address " + name), global);

            // The symbol text at each of nm's addresses under the qualifying option is the same
            // qualified name.
            for (std::size_t i = 0; i < results.size(); ++i) {
                std::string text = name;
                TargetAddress lookedUp;
                bool found = false;
                const TargetAddress at(on.AddressOf(results[i]), fixture.address_bytes == 8
                                                                     ? TargetAddress::kind_64
                                                                     : TargetAddress::kind_32);
                on.context.ComposeSymbolText(text, results[i].SymbolHandle(), at,
                                             ProgramFileContext::kSymbolQualify, lookedUp, found);
                EXPECT_TRUE(found);
                EXPECT_EQ(lookedUp.value, at.value);
                EXPECT_EQ(text + "    { ", texts[i].substr(0, text.size() + 6));
            }

            // From the global scope only the global symbol is seen; the ELF symbols that the
            // debug information labels with the name are left out.
            std::vector<ProgramFileContext::SymbolLookupResult> found;
            ASSERT_TRUE(on.context.FindSymbols(name.c_str(), found,
                                               CGenericScopeHandle(&on.context, 0), 0, {}));
            ASSERT_FALSE(found.empty());
            EXPECT_EQ(found.front().symbol.kind, ProgramFileContext::kHiTableKind);
            EXPECT_EQ(on.AddressOf(found.front().symbol), global);
            for (const auto& result : found) {
                EXPECT_NE(result.symbol.kind, ProgramFileContext::kIOTableKind)
                    << "no I/O registers on this thread";
            }
            // No typedef and no tag of the name.
            for (int mode : {1, 3}) {
                EXPECT_FALSE(on.context.FindSymbols(name.c_str(), found,
                                                    CGenericScopeHandle(&on.context, 0), mode, {}));
                EXPECT_TRUE(found.empty());
            }
        }
        // The debug information's names, and its type names, complete.
        std::vector<std::string> texts;
        SymbolMatchingHelpers::SymbolMatchingInfo counts;
        on.context.SymbolComplete("first_", texts, false, false, false, false, &counts);
        EXPECT_NE(std::find(texts.begin(), texts.begin() + counts.exactCount, "first_step"),
                  texts.begin() + counts.exactCount);
    }
}

TEST(ProgramFileContextNamesTest, CallsMatchTheParametersOfTheFunctions) {
    if (symbols_fixture::SymbolFixtures().empty()) {
        GTEST_FAIL() << "no MIPS cross compiler built the symbol fixtures";
    }
    const DwarfReaders readers;
    const SymbolFixture& fixture = symbols_fixture::SymbolFixtures().front();
    LoadedOnThread on(fixture);
    ASSERT_TRUE(on.loaded);
    symbols::CHiSymbolTable& table = *on.context.HiSymbolTable();
    const auto function = [&](const char* name) {
        std::vector<handles::HiSymHandle> hits;
        table.LookUp(handles::GlobalScopeHandle(), name, hits, -2);
        EXPECT_EQ(hits.size(), 1u) << name;
        return CGenericSymHandle(hits.at(0), &on.context, 1);
    };
    // first_step takes one int, main none.
    const CGenericSymHandle step = function("first_step");
    const CGenericSymHandle main = function("main");
    const auto parameters = table.ParameterTypes(table.TypeHandle(step.high));
    ASSERT_EQ(parameters.size(), 1u);
    const CGenericTypeHandle integer(parameters[0], &on.context, 1);
    using Arguments = ProgramFileContext::CallArguments;
    const ProgramFileContext::CallArgument called{"f", CGenericTypeHandle(), 0, {}};
    const ProgramFileContext::CallArgument one{"1", integer, 0, {}};
    struct call_case {
        const char* what;
        CGenericSymHandle function;
        Arguments arguments;
        bool matches;
    };
    for (const call_case& c :
         {call_case{"no call", step, {}, true},
          call_case{"one argument of one parameter", step, {called, one}, true},
          call_case{"two arguments of one parameter", step, {called, one, one}, false},
          call_case{"no argument of one parameter", step, {called}, false},
          call_case{"no argument of none", main, {called}, true},
          call_case{"an argument of none", main, {called, one}, false}}) {
        SCOPED_TRACE(c.what);
        Arguments arguments = c.arguments;
        EXPECT_EQ(on.context.MatchCallArguments(c.function, arguments, 0x2, true), c.matches);
        ASSERT_EQ(arguments.size(), c.arguments.size()) << "no argument added or lost";
        if (c.matches && arguments.size() == 2) {
            EXPECT_EQ(arguments[1].boundType.high, integer.high);
        } else if (arguments.size() > 1) {
            EXPECT_EQ(arguments[1].boundType.high, handles::NullHiTypeHandle()) << "left unchanged";
        }
    }
    // The evaluator's lookup of a call: the function whose parameters match, at the strictest
    // level, with the matched arguments; no variable or type of the name is taken for a call.
    on.context.useFrame = false;
    std::vector<ProgramFileContext::SymbolLookupResult> found;
    ASSERT_TRUE(on.context.FindSymbols("first_step", found, CGenericScopeHandle(&on.context, 0), 0,
                                       {called, one}));
    ASSERT_EQ(found.front().symbol.kind, ProgramFileContext::kHiTableKind);
    EXPECT_EQ(found.front().symbol.symbol, step.high);
    ASSERT_EQ(found.front().arguments.size(), 2u);
    EXPECT_EQ(found.front().arguments[1].boundType.high, integer.high);
    found.clear();
    on.context.FindSymbols("first_step", found, CGenericScopeHandle(&on.context, 0), 0,
                           {called, one, one});
    for (const auto& result : found) {
        EXPECT_NE(result.symbol.kind, ProgramFileContext::kHiTableKind) << "no match of two";
    }
    CGenericSymHandle symbol;
    CGenericScopeHandle scope;
    std::size_t count = 0;
    std::uint8_t member = 1;
    Arguments arguments{called, one};
    ASSERT_TRUE(on.context.FindSymbol("first_step", symbol, scope,
                                      CGenericScopeHandle(&on.context, 0), count, member, 2,
                                      arguments));
    EXPECT_EQ(symbol.high, step.high);
    EXPECT_EQ(member, 0);
    EXPECT_EQ(arguments[1].boundType.high, integer.high);
}

// A table whose scopes and types lead back to themselves: scope 1 lies in function scope 2,
// whose enclosing scope is 3 and 3's is 2 again; class scope 10 lies in 11 and 11 in 10; type 5
// points to itself. Symbol 7 is a function of scope 10 whose type is 5.
class looping_table : public symbols::CDefaultHiSymbolTable {
public:
    using symbols::CDefaultHiSymbolTable::CDefaultHiSymbolTable;
    using symbols::CDefaultHiSymbolTable::EnclosingScope;
    using symbols::CDefaultHiSymbolTable::Kind;
    using symbols::CDefaultHiSymbolTable::ScopeHandle;
    using symbols::CDefaultHiSymbolTable::Type;
    using symbols::CDefaultHiSymbolTable::TypeHandle;

    bool IsABadHandle(const SymH& s) override { return s.Index() != 7; }
    bool IsABadHandle(const ScopeH& s) override { return s.Index() > 20; }
    bool IsABadHandle(const TypeH& t) override { return t.Index() != 5; }
    ScopeH ScopeHandleImpl(std::uint64_t) override { return ScopeH(1, 1); }
    ScopeH FuncScope(const ScopeH&) override { return ScopeH(1, 2); }
    ScopeH EnclosingScope(const ScopeH& s, bool) override {
        const std::uint64_t next[] = {0, 2, 3, 2, 0, 0, 0, 0, 0, 0, 11, 10};
        return s.Index() < 12 ? ScopeH(1, next[s.Index()]) : ScopeH();
    }
    ScopeKind Kind(const ScopeH& s) override { return s.Index() >= 10 ? sc_class : sc_func; }
    SymbolKind Kind(const SymH&) override { return sk_func; }
    const char* Name(const SymH&) override { return "method"; }
    SymH SymHandle(const ScopeH& s) override { return s.Index() == 10 ? SymH(1, 7) : SymH(); }
    ScopeH ScopeHandle(const SymH&) override { return ScopeH(1, 10); }
    TypeH TypeHandle(const SymH&) override { return TypeH(1, 5); }
    TypeH TypeHandle(const ScopeH&) override { return TypeH(); }
    BasicType Type(const TypeH&) override { return bt_ptr; }
    TypeH PointedToHandle(const TypeH& t) override { return t; }
};

// The real maker's tables, but the looping table as the multiplexer's high-level table.
using looping_maker = symbols_fixture::MuxHiTableMaker<looping_table>;

TEST(ProgramFileContextNamesTest, WalksOverLoopingScopesAndTypesEnd) {
    const auto comms = boost::make_shared<xq_test::model_comms>();
    xq_test::model_thread thread(comms);
    ProgramFileContext context(
        thread, CObjFileManager::Create(std::make_shared<looping_maker>(symbols::TableMaker())));
    ASSERT_NE(dynamic_cast<looping_table*>(context.HiSymbolTable()), nullptr);
    const CGenericSymHandle method(handles::HiSymHandle(1, 7), &context, 1);
    const CGenericScopeHandle classScope(handles::HiScopeHandle(1, 10), &context, 1);
    // The outward walk from the code's function scope never meets the method's scope.
    TargetAddress start;
    TargetAddress end;
    CGenericScopeHandle around;
    EXPECT_FALSE(context.InlinedScopeAt(TargetAddress(0x1000, 1), start, end, method, around));
    // The nested-scope prefix stops at the bound.
    const std::string text =
        context.ScopedSymbolText(CGenericScopeSym(method, classScope), true, false, 0);
    EXPECT_NE(text.find("method"), std::string::npos);
    // The pointer chain of the method's type never reaches a function.
    ProgramFileContext::CallArguments call(2);
    EXPECT_FALSE(context.MatchCallArguments(method, call, 0x2, true));
    EXPECT_EQ(call.size(), 2u);
}

// A table with two global variables named "twin" at 0x100 and 0x200 (symbols 1 and 2) and a
// global typedef "twin_t" (symbol 3).
class twins_table : public symbols::CDefaultHiSymbolTable {
public:
    using symbols::CDefaultHiSymbolTable::CDefaultHiSymbolTable;
    using symbols::CDefaultHiSymbolTable::EnclosingScope;
    using symbols::CDefaultHiSymbolTable::IsABadHandle;
    using symbols::CDefaultHiSymbolTable::Kind;
    using symbols::CDefaultHiSymbolTable::LookUp;
    using symbols::CDefaultHiSymbolTable::ScopeHandle;

    bool IsABadHandle(const SymH& s) override { return s.Index() < 1 || s.Index() > 3; }
    bool IsABadHandle(const ScopeH& s) override { return s != handles::GlobalScopeHandle(); }
    int LookUp(const ScopeH&, const char* name, std::vector<SymH>& out, int) override {
        if (std::string(name) == "twin") {
            out = {SymH(1, 1), SymH(1, 2)};
        } else if (std::string(name) == "twin_t") {
            out = {SymH(1, 3)};
        }
        return static_cast<int>(out.size());
    }
    int LookUp(const ScopeH& scope, const ScopeH&, const char* name, std::vector<SymH>& out,
               int space) override {
        return LookUp(scope, name, out, space);
    }
    SymbolKind Kind(const SymH& s) override { return s.Index() == 3 ? sk_typedef : sk_var; }
    ScopeKind Kind(const ScopeH&) override { return sc_global; }
    const char* Name(const SymH& s) override { return s.Index() == 3 ? "twin_t" : "twin"; }
    ScopeH ScopeHandle(const SymH&) override { return handles::GlobalScopeHandle(); }
    // Both variables and the typedef are declared in the global scope.
    ScopeH EnclosingScope(const SymH&) override { return handles::GlobalScopeHandle(); }
    bool IsAValidLabelSymbol(const SymH& s) override { return s.Index() != 3; }
    std::uint64_t LabelAddrImpl(const SymH& s) override { return s.Index() * 0x100; }
};

using twins_maker = symbols_fixture::MuxHiTableMaker<twins_table>;

TEST(ProgramFileContextNamesTest, TwoGlobalsOfOneNameAreBothDuplicates) {
    const auto comms = boost::make_shared<xq_test::model_comms>();
    xq_test::model_thread thread(comms);
    ProgramFileContext context(
        thread, CObjFileManager::Create(std::make_shared<twins_maker>(symbols::TableMaker())));
    context.useFrame = false;
    Results results;
    bool qualified = true;
    context.LookUpSymbols("twin", results, qualified, false);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(qualified) << "both in the global scope";
    std::vector<std::string> texts;
    for (const CGenericScopeSym& symbol : results) {
        EXPECT_TRUE(symbol.duplicate);
        texts.push_back(context.ScopedSymbolText(symbol, false, false, 0));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"::twin@0x00000100", "::twin@0x00000200"}));
    EXPECT_EQ(context.SymbolMatchCount("twin"), 2);
    // A typedef is a result of the all-scopes step and of the global one, not a duplicate.
    results.clear();
    context.LookUpSymbols("twin_t", results, qualified, false);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(qualified);
    EXPECT_FALSE(results[0].duplicate || results[1].duplicate);
    // Typedefs are found in modes 0 and 1 only, variables in modes 0 and 2.
    for (int mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        std::vector<ProgramFileContext::SymbolLookupResult> found;
        context.FindSymbols("twin_t", found, CGenericScopeHandle(&context, 0), mode, {});
        EXPECT_EQ(found.size(), mode <= 1 ? 1u : 0u);
        context.FindSymbols("twin", found, CGenericScopeHandle(&context, 0), mode, {});
        EXPECT_EQ(found.size(), mode == 0 || mode == 2 ? 2u : 0u);
    }
}

} // namespace
