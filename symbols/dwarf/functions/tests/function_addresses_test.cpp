// The function-address pass on entry lists built here: good ranges become address values and
// scopes, bad ones are reported once per unit and demoted, range pieces are found by segment,
// and records and specification chains from outside data end where their entries do.

#include "symbols/dwarf/functions/function_addresses.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "symbols/dwarf/functions/tests/function_pass_tables.h"

namespace {

using function_pass_testing::FunctionPassTables;
using symbols::CDWARFEntry;
using symbols::CFunctionAddressAnalysis;
using symbols::kNoEntry;
using AddressRecord = symbols::CDWARFBaseTypes::FuncBlockRange;

// All ones as a low pc means the entry has none. It is also what the pass writes into the low
// field of a record it rejects, together with a high of 0.
constexpr std::uint64_t kNone = ~std::uint64_t(0);
// The overlay value for code that lies in no overlay. The tables answer the same number when an
// address or offset has no overlay, so a section marked with it matches ordinary code.
constexpr std::uint64_t kOutside = 0x80000000u;

// Builds one input record of the pass. The specification is the offset of another entry, not its
// index, and 0 stands for none. The linkage name is left as the record type sets it, for the pass
// to fill in.
AddressRecord MakeRecord(std::uint32_t entry, std::uint64_t low, std::uint64_t high,
                         std::uint32_t specification = 0) {
    AddressRecord r;
    r.entry = entry;
    r.low = low;
    r.high = high;
    r.specification = specification;
    return r;
}

// A unit prog.c with one entry of a kind under it, and a code section 0x1000-0x2000.
struct OneEntry : FunctionPassTables {
    std::uint32_t unit, entry;
    OneEntry(int kind, const char* name, std::uint32_t offset = 0x2d) {
        unit = Add(0xb, CDWARFEntry::ek_src_file, "prog.c");
        entry = Add(offset, kind, name, unit);
        // The end is exclusive: 0x1fff is in the section and 0x2000 is not. Tests that need a bad
        // range use addresses from 0x3000 up.
        sections.push_back({0x1000, 0x2000, kOutside, false});
    }
    // The pass object lives only for this call. Its results stay in the tables it was handed,
    // where the tests read them.
    void Run() { CFunctionAddressAnalysis(*this).AnalyseFunctionAddresses(); }
};

// Runs one record per case and checks every trace it leaves: the entry's kinds and value, the
// scope list, the bad list, the warnings and the record itself.
TEST(FunctionAddresses, RangesOfFunctionsAndBlocks) {
    struct Case {
        const char* what;
        int kind;
        std::uint64_t low, high;
        // A function with good code keeps symbol kind 6 and type kind 40, while a rejected one
        // becomes 7 and 39. A block stays 8 and 40 either way, so for blocks only the value kind
        // and the lists tell good from bad.
        int symbol_kind, type_kind;
        int value_kind;
        std::uint64_t value, value2;
        // The three flags are separate. An empty range is good but opens no scope, and a range
        // with a missing pc is bad without a warning; only a range that lies outside the sections
        // is both bad and warned of.
        bool scope, bad, warned;
    };
    // One end inside a section is enough for a function: 0x800 lies below the section, but 0x1004
    // is in 0x1000-0x2000, so the range 0x800-0x1004 is accepted whole and not clipped.
    const Case cases[] = {
        {"function with code", CDWARFEntry::ek_func, 0x1000, 0x1040, 6, 40, 2, 0x1000, 0x1040, true,
         false, false},
        {"empty function", CDWARFEntry::ek_func, 0x1000, 0x1000, 6, 40, 2, 0x1000, 0x1000, false,
         false, false},
        {"only the end in a section", CDWARFEntry::ek_func, 0x800, 0x1004, 6, 40, 2, 0x800, 0x1004,
         true, false, false},
        {"no low pc", CDWARFEntry::ek_func, kNone, 0x1040, 7, 39, 0, 0, 0, false, true, false},
        {"no high pc", CDWARFEntry::ek_func, 0x1000, 0, 7, 39, 0, 0, 0, false, true, false},
        {"one and one", CDWARFEntry::ek_func, 1, 1, 7, 39, 0, 0, 0, false, true, false},
        {"function outside the sections", CDWARFEntry::ek_func, 0x3000, 0x3040, 7, 39, 0, 0, 0,
         false, true, true},
        {"block", CDWARFEntry::ek_lexblk, 0x1010, 0x1020, 8, 40, 2, 0x1010, 0x1020, true, false,
         false},
        {"empty block", CDWARFEntry::ek_lexblk, 0x1010, 0x1010, 8, 40, 2, 0x1010, 0x1010, false,
         false, false},
        {"block outside the sections", CDWARFEntry::ek_lexblk, 0x3000, 0x3010, 8, 40, 0, 0, 0,
         false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OneEntry t(c.kind, "main");
        t.temp.funcs_blocks.push_back(MakeRecord(t.entry, c.low, c.high));
        t.Run();
        const CDWARFEntry& e = t[t.entry];
        EXPECT_EQ(int(e.symbol_kind), c.symbol_kind);
        EXPECT_EQ(int(e.type_kind), c.type_kind);
        EXPECT_EQ(int(e.value_kind), c.value_kind);
        if (c.value_kind == 2) {
            EXPECT_EQ(e.value, c.value);
            EXPECT_EQ(e.value2, c.value2);
            EXPECT_EQ(int(e.address_space), 0);
        }
        EXPECT_EQ(t.scopes.Find(t.entry) != t.scopes.end(), c.scope);
        EXPECT_EQ(t.temp.bad_scopes.Find(t.entry) != t.temp.bad_scopes.end(), c.bad);
        EXPECT_EQ(t.warnings.size(), c.warned ? 1u : 0u);
        // A rejected record stays in the list but is reset to the form of one without code, so
        // code that reads the list later does not see the bad addresses.
        if (c.bad) {
            EXPECT_EQ(t.temp.funcs_blocks[0].low, kNone);
            EXPECT_EQ(t.temp.funcs_blocks[0].high, 0u);
        }
        ASSERT_EQ(t.stages.size(), 1u);
        EXPECT_EQ(t.stages[0].stage, 47413);
        // One record gives one tick, whether its range was good or bad.
        EXPECT_EQ(t.ticks, 1);
        EXPECT_EQ(t.phases, std::vector<std::string>{"AnalyseFunctionAddresses"});
    }
}

TEST(FunctionAddresses, InvalidRangeWarningOncePerUnitWhenSuppressed) {
    struct Case {
        bool suppress;
        std::size_t warnings;
    };
    for (const Case c : {Case{true, 1}, Case{false, 2}}) {
        SCOPED_TRACE(c.suppress);
        OneEntry t(CDWARFEntry::ek_func, "main");
        const std::uint32_t second = t.Add(0x60, CDWARFEntry::ek_func, "helper", t.unit);
        const std::uint32_t block = t.Add(0x80, CDWARFEntry::ek_lexblk, "", t.unit);
        t.suppress = c.suppress;
        t.temp.funcs_blocks = {MakeRecord(t.entry, 0x3000, 0x3040),
                               MakeRecord(second, 0x4000, 0x4040),
                               MakeRecord(block, 0x5000, 0x5010)};
        t.Run();
        // All three ranges start at 0x3000 or above, past the section's end, so each is bad. With
        // suppression the unit's first warning stands for all of them; without it there is one per
        // record.
        ASSERT_EQ(t.warnings.size(), c.suppress ? 1u : 3u);
        EXPECT_EQ(t.warnings[0].first, 47622);
        // The detail gives the section name, the entry's offset as eight hex digits, its name and
        // the name of its unit. An entry without a name, like the block below, is shown by its
        // kind in angle brackets.
        EXPECT_EQ(t.warnings[0].second, ".debug_info[0x0000002d, main] in prog.c.");
        if (!c.suppress) {
            EXPECT_EQ(t.warnings[1].second, ".debug_info[0x00000060, helper] in prog.c.");
            EXPECT_EQ(t.warnings[2].second, ".debug_info[0x00000080, <lexblk>] in prog.c.");
        }
        // Demoted all the same.
        EXPECT_EQ(int(t[second].symbol_kind), 7);
        EXPECT_EQ(int(t[block].symbol_kind), 8);
        EXPECT_EQ(t.temp.bad_scopes.size(), 3u);
    }
}

TEST(FunctionAddresses, NamelessDefinitionIsNamedByItsSpecification) {
    OneEntry t(CDWARFEntry::ek_func, "");
    const std::uint32_t declaration = t.Add(0x100, CDWARFEntry::ek_func, "declared", t.unit);
    (void)declaration;
    // The range is outside the section on purpose, since the warning text is where the borrowed
    // name shows. 0x100 is the declaration's offset.
    t.temp.funcs_blocks.push_back(MakeRecord(t.entry, 0x3000, 0x3010, 0x100));
    t.Run();
    ASSERT_EQ(t.warnings.size(), 1u);
    EXPECT_EQ(t.warnings[0].second, ".debug_info[0x0000002d, declared] in prog.c.");
}

TEST(FunctionAddresses, RangePiecesAreLookedUpBySegment) {
    OneEntry t(CDWARFEntry::ek_src_file, "");
    // The unit itself, then one of its pieces in a part of a segment outside every section.
    const std::uint32_t piece = t.Add(0x90000000u, CDWARFEntry::ek_alexblk, "", t.unit);
    t.sections.push_back({0x6000, 0x7000, kOutside, true});
    // This record carries an offset in its entry field where the others carry an index. The pass
    // replaces it with the index: unit 0, entry 1, so the piece at 0x90000000 becomes 2.
    t.temp.funcs_blocks.push_back(MakeRecord(0x90000000u, 0x6000, 0x6100));
    t.Run();
    EXPECT_EQ(t.temp.funcs_blocks[0].entry, piece);
    EXPECT_TRUE(t.warnings.empty());
    EXPECT_EQ(t.scopes.Find(piece) != t.scopes.end(), true);
    ASSERT_FALSE(t.lookups.empty());
    // The second half of a look-up is the by-segment flag. The section is marked segment-only, so
    // without the flag the piece would be rejected like the block below.
    EXPECT_TRUE(t.lookups[0].second);
    // A block in the same place is looked up by section, and is bad.
    OneEntry b(CDWARFEntry::ek_lexblk, "");
    b.sections.push_back({0x6000, 0x7000, kOutside, true});
    b.temp.funcs_blocks.push_back(MakeRecord(b.entry, 0x6000, 0x6100));
    b.Run();
    EXPECT_EQ(b.warnings.size(), 1u);
    EXPECT_FALSE(b.lookups[0].second);
}

TEST(FunctionAddresses, LinkageNamesFromTheMapAndAlongTheSpecificationChain) {
    OneEntry t(CDWARFEntry::ek_func, "f");
    // definition (0x2d) -> 0x100 (pending spec) -> 0x200 (the first declaration).
    const std::uint32_t middle = t.Add(0x100, CDWARFEntry::ek_func, "f", t.unit);
    const std::uint32_t first = t.Add(0x200, CDWARFEntry::ek_func, "f", t.unit);
    // The pending mark says that this entry has a specification of its own, so the walk goes on
    // from 0x100 to 0x200 and does not stop at the first step.
    t[middle].pending = CDWARFEntry::pk_spec;
    t.specifications[0x100] = 0x200;
    // Only the last entry of the chain has a linkage name, so the record can get one only if both
    // links are followed. This map goes by index, the specifications map above by offset.
    t.linkage_names[first] = "_Z1fv";
    t.temp.funcs_blocks.push_back(MakeRecord(t.entry, 0x1000, 0x1010, 0x100));
    t.Run();
    EXPECT_STREQ(t.temp.funcs_blocks[0].linkage_name, "_Z1fv");
    // The definition with code is recorded under its own index.
    EXPECT_STREQ(t.linkage_names.at(t.entry), "_Z1fv");
}

// Records and chains from outside data: a record whose entry is not there is skipped, and a
// specification chain that comes back to an entry ends there.
TEST(FunctionAddresses, MissingEntriesAndCyclicChainsEnd) {
    OneEntry t(CDWARFEntry::ek_func, "f");
    const std::uint32_t a = t.Add(0x100, CDWARFEntry::ek_func, "a", t.unit);
    const std::uint32_t b = t.Add(0x200, CDWARFEntry::ek_func, "b", t.unit);
    t[a].pending = CDWARFEntry::pk_spec;
    t[b].pending = CDWARFEntry::pk_spec;
    t.specifications[0x100] = 0x200;
    t.specifications[0x200] = 0x100;
    // Four kinds of record: an index beyond the list, a piece offset that no entry has, a
    // specification that leads into the cycle 0x100 -> 0x200 -> 0x100, and a specification offset
    // that names nothing.
    t.temp.funcs_blocks = {MakeRecord(999, 0x1000, 0x1010), MakeRecord(0x90000005u, 0x1000, 0x1010),
                           MakeRecord(t.entry, 0x1000, 0x1010, 0x100),
                           MakeRecord(t.entry, 0x1000, 0x1010, 0x4444)};
    t.Run();
    // Skipped records count as progress too, so the ticks add up to the number of records.
    EXPECT_EQ(t.ticks, 4);
    EXPECT_EQ(t.temp.funcs_blocks[1].entry, kNoEntry);
    EXPECT_EQ(t.temp.funcs_blocks[2].linkage_name, nullptr);
    EXPECT_EQ(t.temp.funcs_blocks[3].linkage_name, nullptr);
    // A chain that leads nowhere costs the record only its linkage name. The range 0x1000-0x1010
    // is good, so the function is not demoted.
    EXPECT_EQ(int(t[t.entry].symbol_kind), 6);
    symbols::CFunctionAddressAnalysis pass(t);
    const CDWARFEntry* reached = pass.FollowSpecifications(0x100);
    ASSERT_NE(reached, nullptr);
    // Which entry of the cycle the walk stops on is left open; it has to stop, and on one of the
    // two.
    EXPECT_TRUE(reached->index == a || reached->index == b);
    EXPECT_EQ(pass.FollowSpecifications(0x4444), nullptr);
}

TEST(FunctionAddresses, OverlayChecksOfUnplacedCode) {
    struct Case {
        const char* what;
        bool in_overlay_section;
        int message;
    };
    const Case cases[] = {
        {"in an overlay's section", true, 47604},
        {"in an overlay, in no section", false, 47603},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Blocks: a function's end is looked up in every overlay as well.
        OneEntry t(CDWARFEntry::ek_lexblk, "");
        const std::uint32_t second = t.Add(0x60, CDWARFEntry::ek_lexblk, "", t.unit);
        // A section of overlay 3 makes both overlay queries of the tables succeed. A bare overlay
        // range is seen by OverlayAtAddress alone, and that difference selects message 47603 over
        // 47604.
        if (c.in_overlay_section)
            t.sections.push_back({0x8000, 0x9000, 3, false});
        else
            t.overlay_ranges.emplace_back(0x8000, 0x9000);
        t.temp.funcs_blocks = {MakeRecord(t.entry, 0x8000, 0x8010),
                               MakeRecord(second, 0x8020, 0x8030)};
        // Suppression is off so that both records are warned of. The overlay message still comes
        // once, directly after the first of them.
        t.suppress = false;
        t.Run();
        // Each function is warned of; the overlay message comes once for the unit.
        ASSERT_EQ(t.warnings.size(), 3u);
        EXPECT_EQ(t.warnings[0].first, 47622);
        EXPECT_EQ(t.warnings[1].first, c.message);
        EXPECT_EQ(t.warnings[2].first, 47622);
    }
}

// With an empty record list the pass leaves before it starts a progress stage or reports memory.
TEST(FunctionAddresses, NothingToDoWithoutRecords) {
    OneEntry t(CDWARFEntry::ek_func, "f");
    t.Run();
    EXPECT_TRUE(t.stages.empty());
    EXPECT_TRUE(t.phases.empty());
}

TEST(FunctionAddresses, TempStateCapacitiesAndCounters) {
    struct Case {
        std::uint64_t size;
        std::size_t refs, noise_symbols, bad, noise_functions;
    };
    // The expected room follows the size in whole numbers: 1000000 / 56 gives 17857, 1000000 / 560
    // gives 1785 and 1000000 / 55 gives 18181. The checks use at least, because a vector may
    // reserve more than it is asked for.
    const Case cases[] = {{1000000, 17857, 1785, 18181, 17857}, {0, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        symbols::CDWARFBaseTypes::temp_s state;
        symbols::PrepareTempState(state, c.size);
        EXPECT_GE(state.refs_to_specs.items.capacity(), c.refs);
        EXPECT_GE(state.possible_noise_symbols.items.capacity(), c.noise_symbols);
        EXPECT_GE(state.bad_scopes.items.capacity(), c.bad);
        EXPECT_GE(state.possible_noise_functions.items.capacity(), c.noise_functions);
        if (c.size == 0)
            EXPECT_EQ(state.bad_scopes.items.capacity(), 0u);
        // The starting offsets do not depend on the size. The one for pieces is the offset used
        // for the piece in the segment test above.
        EXPECT_EQ(state.next_piece_offset, 0x90000000u);
        EXPECT_EQ(state.next_type_offset, 0xB0000000u);
        EXPECT_EQ(state.next_instance_offset, 0xA0000000u);
        EXPECT_EQ(state.current_overlay_area, 0x80000000u);
        EXPECT_EQ(state.current_unit, kNoEntry);
    }
    symbols::CDWARFBaseTypes::temp_s state;
    std::int64_t step = 0;
    state.funcs_blocks.resize(2048);
    // The count is the result and the progress step comes back through the second argument. 2048
    // records give a step of 4, while 3 records give 1, so a short list does not end up with a
    // step of 0.
    EXPECT_EQ(symbols::FunctionRecordCount(state, step), 2048);
    EXPECT_EQ(step, 4);
    state.funcs_blocks.resize(3);
    EXPECT_EQ(symbols::FunctionRecordCount(state, step), 3);
    EXPECT_EQ(step, 1);
}

} // namespace
