// Function records: their ranges, texts and groups as tables of cases, and their names over the
// 32-bit symbol fixture programs (gcc-built, with DWARF), loaded with the DWARF readers: nm's
// symbols name the records made from the low-level table, and gdb's `info functions` gives the
// declarations of those made from the debug information.

#include "debug/profilers/trace_profile/profiler_function_record.h"

#include "debug/tests/support/bench_program.h"
#include "debug/tests/support/symbol_fixture_programs.h"
#include "debug/threads/program_file_context.h"
#include "fixture_tables.h"
#include "foundation/tests/support/program_output.h"
#include "objfile/handles.h"
#include "symbols/default_hi_symbol_table.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/hi_symbol_table.h"
#include "symbols/lo_symbol_table.h"
#include "symbols/symbol_table_maker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using symbols_fixture::SymbolFixture;
using xq_test::GdbDeclarations;
using xq_test::NmFunctions;

// A start that marks a record as no ordinary function: it prints no address, and together with an
// end of all ones it makes the system total.
constexpr std::uint64_t kSpecial = CProfilerFunctionRecord::kSpecialStart;

TEST(ProfilerFunctionRecordTest, RangesAreNormalisedAndSized) {
    // end is what InitNamed receives, storedEnd what the record keeps after normalising it.
    struct Case {
        const char* what;
        std::uint64_t start, end;
        std::uint64_t storedEnd;
        std::uint32_t size;
    };
    // The size is the distance from start to end plus 2, or 0 when both are equal: 0x1000 to
    // 0x1002 gives 4. An end below the start, or one mebibyte or more past it, is replaced by
    // start + 4, which gives size 6. One byte less than a mebibyte is kept, with size 0x100001.
    const Case cases[] = {
        {"a point", 0x1000, 0x1000, 0x1000, 0},
        {"two bytes on", 0x1000, 0x1002, 0x1002, 4},
        {"an end below the start", 0x1000, 0xFFF, 0x1004, 6},
        {"one mebibyte", 0x1000, 0x101000, 0x1004, 6},
        {"one byte less", 0x1000, 0x100FFF, 0x100FFF, 0xFFFFF + 2},
        {"sized on the low 32 bits", 0x1'0000'1000, 0x1'0000'1010, 0x1'0000'1010, 0x12},
    };
    for (const Case& c : cases) {
        CProfilerFunctionRecord record;
        record.InitNamed("f", c.start, c.end);
        EXPECT_EQ(record.start, c.start) << c.what;
        EXPECT_EQ(record.end, c.storedEnd) << c.what;
        EXPECT_EQ(record.Size(), c.size) << c.what;
        // Without a group the placement size is the record's own size.
        EXPECT_EQ(record.PlacementSize(), c.size) << c.what;
        EXPECT_EQ(record.flags, 0u) << c.what;
        // -1 says that no region has been assigned.
        EXPECT_EQ(record.region, -1) << c.what;
        EXPECT_EQ(record.overlayTag, GetDefaultOverlayTag()) << c.what;
    }
    EXPECT_EQ(GetDefaultOverlayTag(), 0xFFFFFFFFu);
}

TEST(ProfilerFunctionRecordTest, AddressTextsAndDescriptions) {
    // name, start, end and qualifier are the input; address and description are the two texts
    // expected from them.
    struct Case {
        const char* what;
        std::string name;
        std::uint64_t start, end;
        std::string qualifier;
        std::string address;
        std::string description;
    };
    // A point prints its whole address, padded to at least eight digits, while a range prints the
    // low 32 bits of both ends. The description leaves the address out for a start of 0, though
    // AddressText still gives one there, and for reserved starts, which begin at
    // 0xFFFFFFFFFFFFFFF6. The colon appears only between a name and an address, and the qualifier
    // comes last in angle brackets.
    const Case cases[] = {
        {"a range", "main", 0x80001094, 0x80001130, "app", "0x80001094 to 0x80001130",
         "main : 0x80001094 to 0x80001130 < app >"},
        {"a point", "f", 0x400, 0x400, "", "0x00000400", "f : 0x00000400"},
        {"a point above 32 bits prints all of it", "f", 0x1234'5678'9ABC, 0x1234'5678'9ABC, "",
         "0x123456789abc", "f : 0x123456789abc"},
        {"a range above 32 bits prints the low halves", "f", 0x1'0000'0010, 0x1'0000'0020, "",
         "0x00000010 to 0x00000020", "f : 0x00000010 to 0x00000020"},
        {"no name: no separator", "", 0x1000, 0x1010, "", "0x00001000 to 0x00001010",
         "0x00001000 to 0x00001010"},
        {"start 0 prints no address", "reset", 0, 0x10, "", "0x00000000 to 0x00000010", "reset"},
        {"the last ordinary start", "f", 0xFFFFFFFFFFFFFFF5, 0xFFFFFFFFFFFFFFF5, "",
         "0xfffffffffffffff5", "f : 0xfffffffffffffff5"},
        {"a reserved start", "OTHER FUNCTIONS", kSpecial, kSpecial, "", "", "OTHER FUNCTIONS"},
        {"the first reserved start", "x", 0xFFFFFFFFFFFFFFF6, 0xFFFFFFFFFFFFFFF6, "q", "",
         "x < q >"},
    };
    for (const Case& c : cases) {
        CProfilerFunctionRecord record;
        record.InitEmpty(false);
        // The fields are assigned directly, so the texts are checked on exactly these values, with
        // no normalising of the end in between.
        record.name = c.name;
        record.start = c.start;
        record.end = c.end;
        record.qualifier = c.qualifier;
        EXPECT_EQ(record.AddressText(), c.address) << c.what;
        EXPECT_EQ(record.Description(), c.description) << c.what;
    }
}

TEST(ProfilerFunctionRecordTest, ParseDisplayNameSplitsQualifierAndName) {
    // name is what the record is called before the parse, which decides whether a text without a
    // colon may rename it.
    struct Case {
        const char* what;
        std::string name; // before
        std::string text;
        std::string afterName;
        std::string afterQualifier;
    };
    // What follows the < is the qualifier: its last character, normally the >, is dropped unless
    // it is the only one, and then blanks are trimmed. That is why "<abc" gives "ab" while "<y"
    // keeps "y". The last colon in the rest ends the name, so "ns::f : file.c" gives "ns::f". When
    // the name is still empty afterwards the whole rest becomes the name, as with ": x".
    const Case cases[] = {
        {"name, location and qualifier", "", "worker : lib.c <libfoo>", "worker", "libfoo"},
        {"a one-character qualifier keeps its character", "", "x<y", "x", "y"},
        {"no colon keeps a name already set", "kept", "plain", "kept", ""},
        {"no colon names an unnamed record", "", "plain", "plain", ""},
        {"empty text changes nothing", "kept", "", "kept", ""},
        {"the last colon splits", "", "ns::f : file.c", "ns::f", ""},
        {"a qualifier trimmed on both sides; the rest kept as it stands", "", "g < \tq \r>", "g ",
         "q"},
        {"a colon first gives an empty name, then the text", "", ": x", ": x", ""},
        {"an unclosed qualifier loses its last character", "", "h <abc", "h ", "ab"},
    };
    for (const Case& c : cases) {
        CProfilerFunctionRecord record;
        record.InitNamed(c.name, 0x10, 0x20);
        record.ParseDisplayName(c.text);
        EXPECT_EQ(record.name, c.afterName) << c.what;
        EXPECT_EQ(record.qualifier, c.afterQualifier) << c.what;
        // The display form puts the qualifier between spaced brackets, and an empty one gives no
        // brackets at all.
        EXPECT_EQ(record.QualifierText(),
                  c.afterQualifier.empty() ? "" : " < " + c.afterQualifier + " >")
            << c.what;
    }
}

TEST(ProfilerFunctionRecordTest, InitialisationsAndPredicates) {
    CProfilerFunctionRecord root;
    root.InitEmpty(true);
    // Passing true adds 0x80 to the 0x20 that both forms of an empty record carry.
    EXPECT_EQ(root.flags, 0xA0u);
    CProfilerFunctionRecord empty;
    empty.InitEmpty(false);
    EXPECT_EQ(empty.flags, 0x20u);
    EXPECT_EQ(empty.kind, 1u);
    EXPECT_EQ(empty.groupId, -1);

    ProfilerTaskContext task;
    // The owner key becomes the name's number and both ends of the range, so a task record is a
    // point with no size.
    task.ownerKey = 3;
    CProfilerFunctionRecord taskRecord;
    taskRecord.InitTask(&task);
    EXPECT_EQ(taskRecord.name, "TASK 3");
    EXPECT_EQ(taskRecord.start, 3u);
    EXPECT_EQ(taskRecord.end, 3u);
    EXPECT_EQ(taskRecord.flags, 0x20u);
    // Must print as an unsigned number; a signed 32-bit reading would give -2.
    task.ownerKey = 0xFFFFFFFE;
    taskRecord.InitTask(&task);
    EXPECT_EQ(taskRecord.name, "TASK 4294967294");
    // A null task also wipes what the earlier initialisation left in the same record.
    taskRecord.InitTask(nullptr);
    EXPECT_EQ(taskRecord.name, "");
    EXPECT_EQ(taskRecord.start, 0u);

    struct Case {
        std::uint64_t start, end;
        bool systemTotal, special, real;
    };
    // The system total needs both the special start and an end of all ones. Being special and
    // having a real address are not opposites: 0xFFFFFFFFFFFFFFF6 is neither, being reserved
    // without being the special start.
    const Case cases[] = {
        {kSpecial, 0xFFFFFFFFFFFFFFFF, true, true, false},
        {kSpecial, kSpecial, false, true, false},
        {0xFFFFFFFFFFFFFFF6, 0xFFFFFFFFFFFFFFF6, false, false, false},
        {0xFFFFFFFFFFFFFFF5, 0xFFFFFFFFFFFFFFF5, false, false, true},
        {0x1000, 0x1100, false, false, true},
    };
    for (const Case& c : cases) {
        CProfilerFunctionRecord record;
        record.start = c.start;
        record.end = c.end;
        EXPECT_EQ(record.IsSystemTotal(), c.systemTotal) << std::hex << c.start;
        EXPECT_EQ(record.IsSpecial(), c.special) << std::hex << c.start;
        // The free functions take only a start and must agree with the members, so the end plays
        // no part in either answer.
        EXPECT_EQ(IsSpecial(c.start), c.special) << std::hex << c.start;
        EXPECT_EQ(record.HasRealAddress(), c.real) << std::hex << c.start;
        EXPECT_EQ(HasRealAddress(c.start), c.real) << std::hex << c.start;
    }
}

TEST(ProfilerFunctionRecordTest, ResetForgetsTheRunButKeepsTheFunction) {
    CProfilerFunctionRecord record;
    record.InitNamed("f", 0x100, 0x140);
    record.region = 7;
    record.state = 5;
    // All eight low bits are set, so the check after Reset shows which ones it clears: 0x02, 0x08
    // and 0x40, leaving 0xB5.
    record.flags = 0xFF;
    record.work = 9;
    record.counters.Add(0, 2, false);
    record.calleeTotals.Add(1, 30);
    ProfilerCallStack stack;
    record.activeCalls[&stack] = true;
    CallPathEntry entry;
    entry.Init({0x10}, nullptr, &record);
    // Add returns the node stored in the record, so the timer goes into that node and not into the
    // local entry.
    record.callNodes.Add(entry).timers.Add(1, 40, false);

    record.Reset();
    EXPECT_TRUE(record.counters.Empty());
    EXPECT_TRUE(record.calleeTotals.Empty());
    EXPECT_TRUE(record.activeCalls.empty());
    // The node itself survives with its path, and only its timers are emptied. The size is
    // asserted first because begin() is dereferenced next.
    ASSERT_EQ(record.callNodes.size(), 1u);
    EXPECT_TRUE(record.callNodes.begin()->second.timers.Empty());
    EXPECT_EQ(record.flags, 0xFF & ~0x02 & ~0x08 & ~0x40);
    EXPECT_EQ(record.work, 0u);
    EXPECT_EQ(record.name, "f");
    EXPECT_EQ(record.start, 0x100u);
    EXPECT_EQ(record.end, 0x140u);
    // Region and state belong to the function's placement, so they outlive the run's figures.
    EXPECT_EQ(record.region, 7);
    EXPECT_EQ(record.state, 5u);
}

TEST(ProfilerFunctionRecordTest, FigursOverCountersAndCalleeTotals) {
    CProfilerFunctionRecord record;
    record.InitNamed("f", 0x100, 0x140);
    // Counter 0 holds the calls and divides the others: 100 / 4 is 25, 100 - 20 is 80 and 80 / 4
    // is 20. Counter 3 has a callee total of 1 and no total of its own, so its exclusive figure
    // wraps to all ones.
    record.counters.Add(0, 4, false);
    record.counters.Add(2, 100, false);
    record.calleeTotals.Add(2, 20);
    record.calleeTotals.Add(3, 1);
    EXPECT_EQ(record.CallCount(), 4u);
    EXPECT_EQ(record.AverageCounter(2), 25u);
    EXPECT_EQ(record.ExclusiveCounter(2), 80u);
    EXPECT_EQ(record.AverageExclusiveCounter(2), 20u);
    EXPECT_EQ(record.ExclusiveCounter(3), ~std::uint64_t{0});
}

TEST(ProfilerFunctionGroupTest, MembersBySizeAndStart) {
    // Groups belong to their members, which free them when the last one leaves.
    auto* group = new CProfilerFunctionGroup;
    group->Init(4);
    CProfilerFunctionRecord a;
    a.InitNamed("a", 0x1000, 0x1010);
    // Shares its start with a, which is enough for the group to turn it away, although its end and
    // size differ.
    CProfilerFunctionRecord sameStart;
    sameStart.InitNamed("a2", 0x1000, 0x1100);
    CProfilerFunctionRecord b;
    b.InitNamed("b", 0x2000, 0x2002);

    group->Add(&a);
    group->Add(nullptr);
    group->Add(&sameStart);
    group->Add(&b);
    // The null and the second record at 0x1000 were ignored, so just a and b count towards the
    // size: 0x12 + 4.
    EXPECT_EQ(group->members.size(), 2u);
    EXPECT_EQ(group->totalSize, 0x12u + 4u);
    EXPECT_EQ(a.group, group);
    EXPECT_EQ(sameStart.group, nullptr);
    EXPECT_EQ(a.GroupId(), 4);
    EXPECT_EQ(sameStart.GroupId(), -1);
    // A member reports the size of the whole group, 0x16, and a record left outside reports its
    // own.
    EXPECT_EQ(a.PlacementSize(), 0x16u);
    EXPECT_EQ(sameStart.PlacementSize(), sameStart.Size());
    EXPECT_TRUE(group->Contains(&a));
    // Membership goes by the record itself, not by its start address.
    EXPECT_FALSE(group->Contains(&sameStart));
    EXPECT_FALSE(group->Contains(nullptr));
    EXPECT_FALSE(group->AnyCalled());
    // One called member is enough to make the whole group count as called.
    b.counters.Add(0, 1, false);
    EXPECT_TRUE(group->AnyCalled());

    // A record that only shares a member's start does not take the member out: the member
    // would keep a group that no longer holds it.
    EXPECT_FALSE(group->Remove(&sameStart));
    EXPECT_EQ(group->members.size(), 2u);
    EXPECT_FALSE(group->Remove(nullptr));

    // False here does not mean refused: b is out and the size falls to that of a, while the group
    // lives on with its remaining member.
    EXPECT_FALSE(group->Remove(&b));
    EXPECT_EQ(group->totalSize, 0x12u);
    // Cleared by hand, as the next step frees the group and b must not be left pointing at it.
    b.group = nullptr;
    // The last member leaving frees the group (AddressSanitizer sees a leak otherwise).
    a.Destroy();
    EXPECT_EQ(a.group, nullptr);
    EXPECT_EQ(a.name, "");
}

TEST(ProfilerFunctionGroupTest, DestroyingTheGroupReleasesItsMembers) {
    // A local variable this time, so its members are released through Destroy, which leaves the
    // object itself in place; a last member leaving would try to free it.
    CProfilerFunctionGroup group;
    group.Init(1);
    CProfilerFunctionRecord a;
    a.InitNamed("a", 0x10, 0x20);
    group.Add(&a);
    group.Destroy();
    EXPECT_EQ(a.group, nullptr);
    EXPECT_TRUE(group.members.empty());
}

// A table whose block scopes enclose each other: symbol 7 lies in block 2, whose enclosing
// scope is block 3, and 3's is 2 again.
class LoopingBlocks : public symbols::CDefaultHiSymbolTable {
public:
    // The using lines that follow keep the base's other overloads visible, since overriding one
    // overload hides the rest of that name.
    LoopingBlocks() : symbols::CDefaultHiSymbolTable(nullptr) {}
    using symbols::CDefaultHiSymbolTable::EnclosingScope;
    using symbols::CDefaultHiSymbolTable::IsABadHandle;
    using symbols::CDefaultHiSymbolTable::Kind;

    // Only symbol 7 and scopes 2 and 3 are good handles, so no bad handle can end the climb from
    // block to block.
    bool IsABadHandle(const SymH& s) override { return s.Index() != 7; }
    bool IsABadHandle(const ScopeH& s) override { return s.Index() != 2 && s.Index() != 3; }
    ScopeH EnclosingScope(const SymH&) override { return ScopeH(1, 2); }
    ScopeH EnclosingScope(const ScopeH& s, bool) override {
        // Counts the steps from scope to scope; the first step, from the symbol to block 2, uses
        // the other overload and is not counted.
        ++climbed;
        return ScopeH(1, s.Index() == 2 ? 3 : 2);
    }
    // Every scope is a block, so the climb never meets a function to stop at.
    ScopeKind Kind(const ScopeH&) override { return sc_block; }
    const char* Name(const SymH&) override { return "looped"; }
    const char* MangledName(const SymH&) override { return "_looped"; }

    int climbed = 0;
};

TEST(ProfilerFunctionRecordTest, TheClimbOutOfNestedBlocksEndsOnLoopingScopes) {
    LoopingBlocks table;
    CProfilerFunctionRecord record;
    record.InitFromFunctionSymbol(&table, nullptr, handles::HiSymHandle(1, 7), 0x100, 0x140,
                                  nullptr, 0);
    // The step limit is the one thing that ends this climb; without it the two blocks would lead
    // to each other forever.
    EXPECT_EQ(table.climbed, symbols::kMaxScopeSteps);
    // The symbol keeps its own name: no function scope owns it.
    EXPECT_EQ(record.shortName, "_looped");
    EXPECT_EQ(record.end, 0x140u);
}

// ---- Names from the symbol fixtures. ----

// nm's functions by address: (name, size).
using NmFunctionMap = std::map<std::uint64_t, std::pair<std::string, std::uint64_t>>;

// The location is the symbol at the start; a name several functions share is qualified by its
// unit.
void ExpectLocation(const CProfilerFunctionRecord& record, const std::string& name,
                    const NmFunctionMap& nm) {
    // Counts how many of nm's functions bear this name, as static functions of different units may
    // share one.
    std::size_t sharing = 0;
    for (const auto& function : nm)
        sharing += function.second.first == name ? 1 : 0;
    // A unique name must be the location as it stands. For a shared one only the ending "::name"
    // is checked, and the unit before it is left open.
    if (sharing == 1)
        EXPECT_EQ(record.location, name);
    else
        EXPECT_EQ(record.location.substr(record.location.size() - name.size() - 2), "::" + name)
            << record.location;
}

// Adds nothing to its base and gives these tests a suite name of their own; the programs come from
// the inherited fixtures.
class ProfilerFunctionRecordNamesTest : public xq_test::SymbolFixtureProgramsTest {};

TEST_F(ProfilerFunctionRecordNamesTest, LowLevelSymbolsNameRecordsAsNmDoes) {
    for (const SymbolFixture* f : fixtures) {
        SCOPED_TRACE(f->name);
        xq_test::bench_program loaded(f->elf);
        // An empty result means that the program loaded, which the symbol tables read below depend
        // on.
        ASSERT_EQ(loaded.result, "");
        const auto oracle = NmFunctions(*f);
        ASSERT_EQ(oracle.size(), 6u);
        symbols::CLoSymbolTable* lo = loaded.context.LoSymbolTable();
        ASSERT_NE(lo, nullptr);
        std::map<std::uint64_t, std::string> named;
        for (auto r = lo->begin(); r != lo->end(); r.current = lo->iterate(r.next)) {
            const handles::LoSymHandle& symbol = r.current;
            if (lo->IsABadHandle(symbol) || (lo->Type(symbol) & 1) == 0)
                continue;
            const std::uint64_t start = lo->LabelAddr(symbol).value;
            // nm decides what counts as a function here: symbols at other addresses are passed
            // over, and the comparison of counts after the loop makes sure that none of nm's was
            // missed.
            const auto expected = oracle.find(start);
            if (expected == oracle.end())
                continue;
            CProfilerFunctionRecord record;
            // Size() adds 2 to the distance, so 2 is taken off the end to get nm's size back: 0x20
            // bytes end at start + 0x1E.
            record.InitFromSymbol(lo, symbol, start, start + expected->second.second - 2,
                                  &loaded.context, 7);
            EXPECT_EQ(record.name, expected->second.first);
            EXPECT_EQ(record.shortName, expected->second.first);
            ExpectLocation(record, expected->second.first, oracle);
            EXPECT_EQ(record.overlayTag, 7u);
            EXPECT_EQ(record.Size(), expected->second.second);
            // Keyed by start, so two symbols at one address count once.
            named[start] = record.name;
        }
        EXPECT_EQ(named.size(), oracle.size());

        // A bad handle leaves the names empty.
        CProfilerFunctionRecord record;
        record.InitFromSymbol(lo, handles::NullLoSymHandle(), 0x10, 0x20, &loaded.context, 0);
        EXPECT_EQ(record.name, "");
        EXPECT_EQ(record.location, "");
        // With no table and no context there is nothing to look names up in, yet the range is
        // still stored.
        record.InitFromSymbol(nullptr, handles::NullLoSymHandle(), 0x10, 0x20, nullptr, 0);
        EXPECT_EQ(record.end, 0x20u);
    }
}

TEST_F(ProfilerFunctionRecordNamesTest, DebugInformationNamesRecordsByTheirDeclarations) {
    for (const SymbolFixture* f : fixtures) {
        SCOPED_TRACE(f->name);
        xq_test::bench_program loaded(f->elf);
        ASSERT_EQ(loaded.result, "");
        symbols::CHiSymbolTable* hi = loaded.context.HiSymbolTable();
        symbols::CLoSymbolTable* lo = loaded.context.LoSymbolTable();
        ASSERT_NE(hi, nullptr);
        const auto nm = NmFunctions(*f);
        // gdb is asked about exactly the addresses nm lists, so both maps share their keys and the
        // at() calls below find an entry.
        std::vector<std::uint64_t> starts;
        for (const auto& [start, function] : nm)
            starts.push_back(start);
        const auto declarations = GdbDeclarations(*f, starts);
        ASSERT_EQ(declarations.size(), nm.size());

        // The function scopes of every unit, and the blocks nested in them.
        const std::vector<handles::HiScopeHandle> functions = xq_test::FunctionScopes(*hi);
        // Each block is kept with its function, because the symbols in it are expected to take
        // that function's name.
        std::vector<std::pair<handles::HiScopeHandle, handles::HiScopeHandle>> blocks;
        for (const auto& function : functions) {
            std::vector<handles::HiScopeHandle> nested;
            hi->EnclosedScopes(function, nested);
            for (const auto& block : nested)
                blocks.emplace_back(function, block);
        }
        std::map<std::uint64_t, std::string> named;
        for (const auto& scope : functions) {
            const std::uint64_t start = hi->StartAddr(scope).value;
            // Function scopes at addresses unknown to nm have no expected name and are left out.
            if (nm.count(start) == 0)
                continue;
            CProfilerFunctionRecord record;
            // The full name comes from the debug information, while the short name and the
            // location are compared with nm's symbol for the same address.
            record.InitFromFunctionSymbol(hi, lo, hi->SymHandle(scope), start,
                                          hi->EndAddr(scope).value, &loaded.context, 0);
            EXPECT_EQ(record.name, declarations.at(start)) << std::hex << start;
            EXPECT_EQ(record.shortName, nm.at(start).first);
            ExpectLocation(record, nm.at(start).first, nm);
            named[start] = record.name;
        }
        EXPECT_EQ(named.size(), nm.size());

        // A symbol of the block of first_step is named after first_step.
        ASSERT_FALSE(blocks.empty());
        std::size_t locals = 0;
        for (const auto& [function, block] : blocks) {
            auto list = hi->ScopeSymsHandle(block);
            // The list has no length to test: a bad handle marks its end.
            for (auto symbol = hi->NextSymHandle(list); !hi->IsABadHandle(symbol);
                 symbol = hi->NextSymHandle(list)) {
                const std::uint64_t start = hi->StartAddr(function).value;
                CProfilerFunctionRecord record;
                // No low-level table is given, so the location stays empty. The end is arbitrary,
                // as only names are checked.
                record.InitFromFunctionSymbol(hi, nullptr, symbol, start, start + 8, nullptr, 0);
                // The record is named after the function around the block, not after the local
                // variable whose handle was passed.
                EXPECT_EQ(record.name, declarations.at(start)) << hi->Name(symbol);
                EXPECT_EQ(record.shortName, nm.at(start).first);
                EXPECT_EQ(record.location, "");
                ++locals;
            }
        }
        // Exactly one local is expected in each program, which also proves that the inner loop
        // ran.
        EXPECT_EQ(locals, 1u);
    }
}

} // namespace
