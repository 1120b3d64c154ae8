// The symbol processor's operations for functions, variables, labels, base types, unspecified
// types and overlay branches, over records written as the DIE decoder fills them: the codes of
// base types by name, encoding, size and the DSP setting, the address records of functions, the
// values, addresses and links of variables and labels, the overlay warning, and entries that
// stand at the root of the walk.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "symbols/dwarf/processor/symbol_processor.h"
#include "symbols/dwarf/tests/support/symbol_walk_support.h"

namespace {

using dwarf_testing::ParseWalk;
using dwarf_testing::RunWalk;
using dwarf_testing::TestSymbolContext;
using dwarf_testing::WalkStep;
using symbols::CBaseType;
using symbols::CDWARFEntry;
using symbols::CFunction;
using symbols::CLabel;
using symbols::COverlayBranch;
using symbols::CUnspecifiedType;
using symbols::CVariable;
using symbols::kNoEntry;

// All ones stands for a missing address: the value of an entry that has none, the low end of the
// record of a function without code, and a label whose address is absent. Zero could not play that
// part, since it is a possible address.
constexpr std::uint64_t kNone = ~std::uint64_t(0);

// A context whose DSP setting answers from a list, one answer a question (the last one again
// once the list is used up).
struct ScriptedDSPContext : TestSymbolContext {
    // The question counter goes on rising after the list is used up, so a test can compare it with
    // the length of the list and notice a question too many. The list must hold at least one
    // answer: with none, the index size() - 1 wraps around and at() throws.
    bool DSPQualifiersEnabled() override {
        const bool answer = answers.at(asked < answers.size() ? asked : answers.size() - 1);
        ++asked;
        return answer;
    }
    std::vector<bool> answers{true};
    std::size_t asked = 0;
};

// A context and its processor, with the walks that made the parents.
struct OpsWalk {
    // Opens a unit and, when given, a parent DIE inside it; the next records are their children.
    void Parents(const std::string& parent_die) {
        // The unit becomes entry 0 and the parent DIE, when there is one, entry 1; tests that
        // compare a record with its parent look it up by that number.
        std::string text = "D unit 0x08 0 name=u.c\nO\n";
        if (!parent_die.empty())
            text += parent_die + "\nO\n";
        // The parsed walk is stored before it is run, so RunWalk works on the steps that stay for
        // the rest of the test and not on a temporary. When the outer vector grows, the inner
        // vectors are moved and their steps stay where they are, so pointers into earlier walks
        // remain valid.
        kept.push_back(ParseWalk(text));
        RunWalk(context, kept.back());
    }
    // The depth is 1 even below a parent DIE that itself stands at depth 1, and the tests still
    // expect the scope of a child of that DIE. What a record hangs from is therefore settled by
    // the walk left open by Parents, and without that call the record is a root entry. Records
    // that need another depth set it afterwards.
    template <class Record>
    Record Make(std::uint32_t offset) {
        Record r;
        r.Reset(offset);
        r.SetDepth(1);
        r.processor = &context.Symbols();
        return r;
    }
    // The second element of what process() returns is the number of the new entry. The reference
    // points into the entry store, and some tests go on using it after processing further records,
    // so the store must not move its entries as it grows.
    const CDWARFEntry& Process(symbols::CSymbolInfo& record) {
        return *context.entries.At(std::get<1>(context.Symbols().process(record)));
    }

    TestSymbolContext context;
    std::vector<std::vector<WalkStep>> kept;
};

// As a base class, OpsWalk lets a test call Parents, Make and Process directly on one shared
// context. The table tests make an OpsWalk of their own for each row instead, so that entry
// numbers, registered addresses and links of one row cannot show up in the next.
struct EntryOps : ::testing::Test, OpsWalk {};

// --- Base types.

struct BaseTypeRow {
    // The name, encoding, sizes and DSP setting are the input. The code is the expected type_kind,
    // with 0 for void, the entry name is what the entry keeps, and completion is the expected
    // pending value.
    const char* name; // null for none
    std::uint32_t encoding;
    std::int32_t byte_size, bit_size;
    bool dsp;
    int code;
    const char* entry_name;
    int completion;
    // The size code given to the symbol table; -1 for no SetSize.
    int size_code;
};

// A known name outranks the encoding: "long int" of 4 bytes gives 9, where a nameless type of
// encoding 5 and 8 bytes gives 18. "Int" misses the name list, falls through to encoding 5 with
// size 4, gets 7 and so keeps its name. Among the fixed-point names the encoding outranks the word
// "unsigned": "unsigned _Fract" with 0x80 and 2 bytes gives 23, just as "_Fract" does. The size
// code equals the type code except for encoding 1 (35 against 24) and the fixed-point codes, which
// are 10 higher, such as 21 against 31.
const BaseTypeRow kBaseTypeRows[] = {
    // The name decides and the entry keeps no name.
    {"int", 5, 4, -1, false, 7, "", 0, 7},
    {"long int", 5, 4, -1, false, 9, "", 0, 9},
    {"long unsigned int", 7, 8, -1, false, 10, "", 0, 10},
    {"short unsigned int", 7, 2, -1, false, 6, "", 0, 6},
    {"long long signed int", 5, 8, -1, false, 18, "", 0, 18},
    {"char", 8, 1, -1, false, 2, "", 0, 2},
    {"_Bool", 2, 1, -1, false, 11, "", 0, 11},
    {"long double", 4, 16, -1, false, 14, "", 0, 14},
    {"complex long double", 3, 32, -1, false, 17, "", 0, 17},
    {"_Complex float", 3, 8, -1, false, 15, "", 0, 15},
    {"void", 0, -1, -1, false, 0, "", 0, -1},
    // A bit size asks for completion.
    {"unsigned int", 7, 4, 3, false, 8, "", 2, 8},
    // Names are compared exactly.
    {"Int", 5, 4, -1, false, 7, "Int", 0, 7},
    {"int ", 5, 4, -1, false, 7, "int ", 0, 7},
    {"int32", 5, 4, -1, false, 7, "int32", 0, 7},
    // wchar_t takes its code from the encoding, without a name and without SetSize.
    {"wchar_t", 5, 4, -1, false, 7, "", 0, -1},
    {"wchar_t", 7, 2, -1, false, 6, "", 0, -1},
    // The encoding decides: the rows of the table and what fits none of them.
    {nullptr, 1, 4, -1, false, 35, "", 0, 24},
    {nullptr, 1, 8, -1, false, 35, "", 0, 24},
    {nullptr, 2, 4, -1, false, 11, "", 0, 11},
    {nullptr, 3, 8, -1, false, 15, "", 0, 15},
    {nullptr, 3, 16, -1, false, 16, "", 0, 16},
    {nullptr, 3, 32, -1, false, 17, "", 0, 17},
    {nullptr, 4, 4, -1, false, 12, "", 0, 12},
    {nullptr, 4, 8, -1, false, 13, "", 0, 13},
    {nullptr, 4, 16, -1, false, 0, "", 0, -1},
    {nullptr, 5, 1, -1, false, 3, "", 0, 3},
    {nullptr, 5, 2, -1, false, 5, "", 0, 5},
    {nullptr, 5, 8, -1, false, 18, "", 0, 18},
    {nullptr, 5, 3, 7, false, 0, "", 0, -1},
    {nullptr, 6, 4, -1, false, 3, "", 0, 3},
    {nullptr, 7, 1, -1, false, 4, "", 0, 4},
    {nullptr, 7, 4, -1, false, 8, "", 0, 8},
    {nullptr, 7, 8, -1, false, 19, "", 0, 19},
    {nullptr, 8, 2, -1, false, 4, "", 0, 4},
    {"char16_t", 0x10, 2, -1, false, 0, "char16_t", 0, -1},
    {nullptr, 0x80, 1, -1, true, 21, "", 0, 31},
    {nullptr, 0x80, 2, -1, true, 23, "", 0, 33},
    {nullptr, 0x81, 4, -1, true, 26, "", 0, 36},
    {nullptr, 0x80, 8, -1, true, 0, "", 0, -1},
    {nullptr, 0x80, 2, 16, false, 0, "", 0, -1},
    {nullptr, 0x81, 1, -1, false, 0, "", 0, -1},
    // A fixed-point name is fitted to the encoding and the size, or is void without DSP types.
    {"unsigned _Fract", 0x80, 2, -1, true, 23, "", 0, 33},
    {"unsigned _Fract", 0x80, 2, -1, false, 0, "", 0, -1},
    {"_Fract", 0x81, 1, -1, true, 22, "", 0, 32},
    {"_Fract", 0x81, 4, -1, true, 26, "", 0, 36},
    {"signed _Fract", 0x80, 2, -1, true, 23, "", 0, 33},
    {"_Accum", 0x80, 2, -1, true, 27, "", 0, 37},
    {"unsigned _Accum", 0x81, 5, -1, true, 32, "", 0, 42},
    {"_Accum", 0x81, 4, -1, true, 30, "", 0, 40},
    {"long _Accum", 0x0d, 8, -1, true, 31, "", 0, 41},
    {"unsigned long _Fract", 0x80, 4, 32, true, 25, "", 2, 35},
    {"short _Fract", 0x80, 1, 8, false, 0, "", 0, -1},
};

TEST_F(EntryOps, BaseTypeCodesByNameEncodingSizeAndDSPSetting) {
    for (const BaseTypeRow& row : kBaseTypeRows) {
        SCOPED_TRACE(std::string(row.name == nullptr ? "(none)" : row.name) + " enc " +
                     std::to_string(row.encoding) + " size " + std::to_string(row.byte_size) +
                     (row.dsp ? " dsp" : ""));
        // Each row needs a new context, because the mark for DSP types stays on the processor and
        // the size calls pile up in the context; a shared one would carry both from row to row.
        TestSymbolContext c;
        c.dsp_qualifiers = row.dsp;
        CBaseType record;
        record.Reset(0x40);
        record.processor = &c.Symbols();
        record.name = row.name;
        record.encoding = row.encoding;
        record.byte_size = row.byte_size;
        record.bit_size = row.bit_size;
        // The scale has no influence on the expected code. It is a recognisable value that must
        // come out unchanged as the fourth number of the size call.
        record.bit_scale = 5;
        const CDWARFEntry& e = *c.entries.At(std::get<1>(c.Symbols().process(record)));
        EXPECT_EQ(int(e.type_kind), row.code);
        EXPECT_STREQ(e.name, row.entry_name);
        EXPECT_EQ(int(e.pending), row.completion);
        EXPECT_EQ(int(e.symbol_kind), int(CDWARFEntry::ek_typedef));
        EXPECT_EQ(e.address_space, -1);
        EXPECT_EQ(e.value, kNone);
        EXPECT_EQ(e.value2, 0u);
        EXPECT_EQ(e.value_kind, CDWARFEntry::vk_nv);
        // The entry counts as complete even in the rows where a bit size leaves pending at 2, so
        // the two fields must not be taken for opposites here.
        EXPECT_TRUE(e.complete);
        // A negative size code demands that no size call was made at all, not a call with some
        // default. Otherwise there must be exactly one, carrying the size code, the byte size, the
        // bit size and the scale: the nameless row with encoding 0x80 and 1 byte has type code 21
        // but expects {31, 1, -1, 5}.
        if (row.size_code < 0) {
            EXPECT_TRUE(c.sizes.empty());
        } else {
            ASSERT_EQ(c.sizes.size(), 1u);
            EXPECT_EQ(c.sizes[0],
                      (std::array<int, 4>{row.size_code, row.byte_size, row.bit_size, 5}));
        }
        // Only a fixed-point name met while DSP types are on marks the processor.
        const std::string name = row.name == nullptr ? "" : row.name;
        // The condition looks at the name and not at the resulting code. A nameless type with
        // encoding 0x80 and 1 byte gets the fixed-point code 21 while DSP types are on, yet leaves
        // the processor unmarked.
        const bool fixed_name =
            name.find("_Fract") != std::string::npos || name.find("_Accum") != std::string::npos;
        EXPECT_EQ(c.Symbols().HasDSPTypes(), fixed_name && row.dsp);
    }
}

TEST_F(EntryOps, AFixedPointNameAsksTheDSPSettingAgainAfterMarkingTheProcessor) {
    // The first answer decides whether the processor is marked, the second whether the type gets
    // its code. With true then false the mark stays although the type ends as void without a size
    // call; with a first false there is no second question and no mark.
    struct Row {
        std::vector<bool> answers;
        int code, size_calls;
        bool marked;
    } rows[] = {{{true, true}, 23, 1, true}, {{true, false}, 0, 0, true}, {{false}, 0, 0, false}};
    for (const Row& row : rows) {
        ScriptedDSPContext c;
        c.answers = row.answers;
        CBaseType record;
        record.Reset(0x40);
        record.processor = &c.Symbols();
        record.name = "_Fract";
        record.encoding = 0x80;
        record.byte_size = 2;
        record.bit_size = 16;
        const CDWARFEntry& e = *c.entries.At(std::get<1>(c.Symbols().process(record)));
        EXPECT_EQ(int(e.type_kind), row.code);
        EXPECT_EQ(int(c.sizes.size()), row.size_calls);
        EXPECT_EQ(c.Symbols().HasDSPTypes(), row.marked);
        // Void clears the bit-size completion.
        EXPECT_EQ(int(e.pending), row.code == 0 ? 0 : 2);
        // Because the counter runs past the end of the list, this proves the exact number of
        // questions: two after a first yes, one after a first no.
        EXPECT_EQ(c.asked, row.answers.size());
    }
}

TEST_F(EntryOps, BaseAndUnspecifiedTypesCopyTheirParentsScopeAndUnspecifiedOnesKeepNoName) {
    Parents("D func 0x20 1 name=f value=0x100 end=0x120");
    CBaseType base = Make<CBaseType>(0x40);
    base.name = "my_int";
    base.encoding = 5;
    base.byte_size = 4;
    const CDWARFEntry& b = Process(base);
    // The expected scope is the function's own, copied as it is, and not sk_func, which a variable
    // or a label below the same function would get.
    EXPECT_EQ(b.scope_kind, context.entries.At(1)->scope_kind);
    EXPECT_STREQ(b.name, "my_int");
    CUnspecifiedType unspecified = Make<CUnspecifiedType>(0x48);
    unspecified.name = "decltype(nullptr)";
    const CDWARFEntry& u = Process(unspecified);
    EXPECT_STREQ(u.name, "");
    // The name must be missing from the name index as well as from the entry, so a lookup of
    // "decltype(nullptr)" finds nothing.
    EXPECT_TRUE(context.names.Find("decltype(nullptr)").empty());
    EXPECT_EQ(u.scope_kind, context.entries.At(1)->scope_kind);
    EXPECT_EQ(int(u.type_kind), 0);
    EXPECT_EQ(int(u.symbol_kind), int(CDWARFEntry::ek_typedef));
    EXPECT_EQ(u.address_space, -1);
    EXPECT_TRUE(u.complete);
}

// --- Functions.

TEST_F(EntryOps, FunctionsRecordTheirAddressesOrTheirRangesWithCopiesOfTheEntry) {
    Parents("");
    // The tests below count on this list growing through the whole test: 1 record after the
    // declaration, 2 after the plain function, 5 after the one with three ranges, 7 after the one
    // with two, then 8 and 9 for the two with empty ranges.
    auto& records = context.temp->funcs_blocks;

    // Without an address and without ranges: no code, and never inline.
    CFunction declaration = Make<CFunction>(0x20);
    declaration.name = "declared";
    declaration.inlined = true;
    // The origin leaves two traces: the entry waits with pk_spec, and the address record carries
    // the origin's DIE offset as its specification, even though there is no address to record.
    declaration.origin = 0x10;
    const CDWARFEntry& d = Process(declaration);
    EXPECT_TRUE(d.declaration);
    EXPECT_FALSE(d.inlined);
    EXPECT_EQ(d.value_kind, CDWARFEntry::vk_nv);
    EXPECT_EQ(d.address_space, 0);
    EXPECT_EQ(d.pending, CDWARFEntry::pk_spec);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].entry, d.index);
    EXPECT_EQ(records[0].specification, 0x10u);
    EXPECT_EQ(records[0].low, kNone);
    EXPECT_EQ(records[0].high, 0u);

    // With an address.
    CFunction plain = Make<CFunction>(0x30);
    plain.name = "plain";
    plain.inlined = true;
    plain.low_pc = 0x1000;
    plain.high_pc = 0x1040;
    plain.external = true;
    const CDWARFEntry& p = Process(plain);
    EXPECT_FALSE(p.declaration);
    EXPECT_TRUE(p.inlined);
    EXPECT_EQ(p.value, 0x1000u);
    EXPECT_EQ(p.value2, 0x1040u);
    EXPECT_EQ(p.value_kind, CDWARFEntry::vk_av);
    EXPECT_EQ(p.FlagBytes()[0], 0x80); // bit 7 alone: address class 0
    EXPECT_EQ(p.scope_kind, CDWARFEntry::sk_global);
    // With no type given a function returns void, and with no origin either nothing is left to
    // resolve, so the entry is complete at once.
    EXPECT_EQ(p.type_kind, CDWARFEntry::tk_void);
    EXPECT_TRUE(p.complete);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].entry, p.index);
    EXPECT_EQ(records[1].low, 0x1000u);
    EXPECT_EQ(records[1].high, 0x1040u);
    // The function passes enter the addresses, not the processor.
    EXPECT_TRUE(context.addresses.empty());

    // With ranges: the first for the entry, one copy for each further one.
    CFunction split = Make<CFunction>(0x40);
    split.name = "split";
    split.inlined = true;
    split.type = 0x18;
    // The ranges are deliberately out of order. They are sorted by start before being handed out,
    // so the entry itself takes 0x1100 to 0x1140, the first copy 0x2000 to 0x2004 and the second
    // 0x3000 to 0x3010. A function's own record thus has its lowest range, whatever the order in
    // the input.
    split.address_ranges = {{0x3000, 0x3010}, {0x1100, 0x1140}, {0x2000, 0x2004}};
    const CDWARFEntry& s = Process(split);
    EXPECT_TRUE(s.inlined);
    EXPECT_EQ(s.pending, CDWARFEntry::pk_type);
    ASSERT_EQ(records.size(), 5u);
    const std::uint64_t starts[] = {0x1100, 0x2000, 0x3000};
    const std::uint64_t ends[] = {0x1140, 0x2004, 0x3010};
    const std::uint32_t numbers[] = {s.index, 0xA0000000u, 0xA0000001u};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[2 + i].entry, numbers[i]);
        EXPECT_EQ(records[2 + i].low, starts[i]);
        EXPECT_EQ(records[2 + i].high, ends[i]);
        EXPECT_EQ(records[2 + i].specification, 0u);
    }
    // The copies of one function form a run that is filed under the number of its first copy; the
    // second copy, 0xA0000001, is found inside the run and has no key of its own.
    const auto run = context.temp->synthetic[3].find(0xA0000000u);
    ASSERT_NE(run, context.temp->synthetic[3].end());
    ASSERT_EQ(run->second.size(), 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        const CDWARFEntry& copy = *run->second.At(i);
        EXPECT_EQ(copy.offset, 0xA0000000u + i);
        // A copy is not in the entry store and so has no index. Its target leads back to the
        // function it was made from, which is how a record that bears a copy's number is traced to
        // a real entry. The child links are cleared, so the function's children hang from the
        // original alone.
        EXPECT_EQ(copy.index, kNoEntry);
        EXPECT_EQ(copy.target, s.index);
        EXPECT_EQ(copy.first_child, kNoEntry);
        EXPECT_EQ(copy.last_child, kNoEntry);
        EXPECT_STREQ(copy.name, "split");
        EXPECT_EQ(copy.parent, s.parent);
        EXPECT_EQ(copy.pending, CDWARFEntry::pk_type);
        // Copied before the inline flag was set.
        EXPECT_FALSE(copy.inlined);
    }
    // The counter moves on by the number of copies, here two, and gives the number under which the
    // next run will be filed.
    EXPECT_EQ(context.temp->next_instance_offset, 0xA0000002u);

    // The next registration starts a run of its own.
    CFunction again = Make<CFunction>(0x50);
    // Two ranges need one copy, which takes 0xA0000002 and moves the counter to 0xA0000003. The
    // earlier run must keep its two copies.
    again.address_ranges = {{0x5000, 0x5010}, {0x6000, 0x6010}};
    Process(again);
    ASSERT_EQ(context.temp->synthetic[3].count(0xA0000002u), 1u);
    EXPECT_EQ(context.temp->synthetic[3].at(0xA0000002u).size(), 1u);
    EXPECT_EQ(context.temp->synthetic[3].at(0xA0000000u).size(), 2u);

    // An empty range covers nothing: it makes neither a copy nor a record, and ranges that are
    // all empty leave a function without code.
    CFunction hollow = Make<CFunction>(0x60);
    // The empty ranges are dropped before the first one is chosen. Although 0x7000 is the lowest
    // start, the entry gets 0x7010 to 0x7020, and as one range is left no copy is made and the
    // counter stays at 0xA0000003.
    hollow.address_ranges = {{0x7000, 0x7000}, {0x7010, 0x7020}, {0x7040, 0x7040}};
    const CDWARFEntry& h = Process(hollow);
    ASSERT_EQ(records.size(), 8u);
    EXPECT_EQ(records[7].entry, h.index);
    EXPECT_EQ(records[7].low, 0x7010u);
    EXPECT_EQ(records[7].high, 0x7020u);
    EXPECT_EQ(context.temp->next_instance_offset, 0xA0000003u);
    EXPECT_EQ(context.temp->synthetic[3].count(0xA0000003u), 0u);
    CFunction empty = Make<CFunction>(0x70);
    // The outcome is the same as for a function with neither address nor ranges: a declaration
    // whose record has the low end all ones and the high end 0.
    empty.address_ranges = {{0x7100, 0x7100}};
    const CDWARFEntry& e = Process(empty);
    EXPECT_TRUE(e.declaration);
    ASSERT_EQ(records.size(), 9u);
    EXPECT_EQ(records[8].low, kNone);
    EXPECT_EQ(records[8].high, 0u);
}

TEST_F(EntryOps, AFunctionsScopeAndCompletionComeFromItsParentOriginAndType) {
    // The external flag matters directly below the unit, where it turns file scope into global
    // scope; below a struct, a function or an array it changes nothing. A type that is still to be
    // resolved shows as type_kind 40 and a missing one as 0. Pending is 3 with a type alone and 5
    // with both an origin and a type, and the entry is complete exactly when pending is 0.
    struct Row {
        const char* parent;
        bool external;
        std::uint32_t origin, type;
        int scope, pending, type_kind;
        bool member, resolved;
    } rows[] = {
        {"", false, 0, 0, CDWARFEntry::sk_file, 0, 0, false, true},
        {"", true, 0, 0, CDWARFEntry::sk_global, 0, 0, false, true},
        {"D struct 0x20 1 name=S size=4", true, 0, 0, CDWARFEntry::sk_class, 0, 0, true, true},
        {"D namespace 0x20 1 name=N", false, 0, 0x18, CDWARFEntry::sk_class, 3, 40, true, false},
        {"D func 0x20 1 name=f value=0x10 end=0x20", true, 0x18, 0x18, CDWARFEntry::sk_func, 5, 40,
         false, false},
        {"D block 0x20 1 value=0x10 end=0x20", false, 0, 0, CDWARFEntry::sk_block, 0, 0, false,
         true},
        // Any other parent leaves the scope the entry was made with.
        {"D array 0x20 1", true, 0, 0, CDWARFEntry::sk_unknown, 0, 0, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.parent) + (row.external ? " external" : ""));
        OpsWalk t;
        t.Parents(row.parent);
        CFunction f = t.Make<CFunction>(0x40);
        f.name = "f";
        f.linkage_name = "_Z1fv";
        f.external = row.external;
        f.origin = row.origin;
        f.type = row.type;
        const CDWARFEntry& e = t.Process(f);
        EXPECT_EQ(int(e.scope_kind), row.scope);
        EXPECT_EQ(int(e.pending), row.pending);
        EXPECT_EQ(int(e.type_kind), row.type_kind);
        EXPECT_EQ(bool(e.class_member), row.member);
        EXPECT_EQ(bool(e.complete), row.resolved);
        EXPECT_STREQ(e.name, "f");
        // The linkage name goes into a table of the context under the entry's index, and the entry
        // keeps the plain name.
        EXPECT_STREQ(t.context.linkage_names.at(e.index), "_Z1fv");
    }
}

// --- Variables.

TEST_F(EntryOps, VariablesByValueKindRegisterAddressesKeepConstantsAndListTheValueless) {
    Parents("");
    CVariable none = Make<CVariable>(0x20);
    none.name = "none";
    const CDWARFEntry& n = Process(none);
    EXPECT_EQ(n.value_kind, CDWARFEntry::vk_nv);
    // A variable without a type reads as tk_ulong, where a function without one reads as tk_void.
    // Nothing is pending, so the entry is complete.
    EXPECT_EQ(n.type_kind, CDWARFEntry::tk_ulong);
    EXPECT_TRUE(n.complete);

    CVariable constant = Make<CVariable>(0x28);
    // The record's value kinds map to the entry's as 0 to vk_nv, 1 to vk_cv, 2 to vk_av and 3 to
    // vk_lv. Kind 2 is the one that enters the value in the address map.
    constant.value_kind = 1;
    constant.value = 0x1234;
    constant.type = 0x18;
    const CDWARFEntry& c = Process(constant);
    EXPECT_EQ(c.value_kind, CDWARFEntry::vk_cv);
    EXPECT_EQ(c.value, 0x1234u);
    EXPECT_EQ(c.pending, CDWARFEntry::pk_type);

    // An address without an address class gets class 0, in the entry and in the record.
    CVariable address = Make<CVariable>(0x30);
    address.name = "global";
    address.external = true;
    address.value_kind = 2;
    address.value = 0x410000;
    address.address_class = -1;
    const CDWARFEntry& a = Process(address);
    EXPECT_EQ(address.address_class, 0);
    EXPECT_EQ(a.value_kind, CDWARFEntry::vk_av);
    EXPECT_EQ(a.address_space, 0);
    EXPECT_EQ(a.value, 0x410000u);
    EXPECT_EQ(a.scope_kind, CDWARFEntry::sk_global);
    ASSERT_EQ(context.addresses[0][0x410000].size(), 1u);
    EXPECT_EQ(context.addresses[0][0x410000][0], a.index);

    CVariable spaced = Make<CVariable>(0x38);
    spaced.value_kind = 2;
    spaced.value = 0x500;
    spaced.address_class = 5;
    const CDWARFEntry& s = Process(spaced);
    EXPECT_EQ(s.address_space, 5);
    EXPECT_EQ(context.addresses[5][0x500].size(), 1u);

    CVariable located = Make<CVariable>(0x40);
    located.value_kind = 3;
    const CDWARFEntry& l = Process(located);
    EXPECT_EQ(l.value_kind, CDWARFEntry::vk_lv);

    const auto& valueless = context.temp->variables_without_value;
    // A constant, an address and a location all count as having a value, so the first variable is
    // alone in the list.
    ASSERT_EQ(valueless.size(), 1u);
    EXPECT_EQ(valueless[0], n.index);
    EXPECT_TRUE(context.temp->refs_to_specs.empty());
    // The type 0x18 of the constant has not been read, but that is noted by pk_type on the entry
    // and makes no forward reference.
    EXPECT_TRUE(context.temp->forward_typerefs.empty());
}

TEST_F(EntryOps, VariablesLinkTheirOriginOnlyOutsideFunctionsAndBlocks) {
    // A link needs two things: a scope other than function or block, and a value that is an
    // address or a constant. An address passes its value and address class on to the link, 0x700
    // and 0 here. A constant has no address to pass on, so its link holds all ones in both fields.
    // In the rows without a link the last two numbers are not looked at.
    struct Row {
        const char* parent;
        int value_kind;
        int scope;
        bool links;
        std::uint64_t lpc;
        std::uint32_t space;
    } rows[] = {
        {"", 2, CDWARFEntry::sk_file, true, 0x700, 0},
        {"", 1, CDWARFEntry::sk_file, true, kNone, 0xFFFFFFFFu},
        {"", 3, CDWARFEntry::sk_file, false, 0, 0},
        {"", 0, CDWARFEntry::sk_file, false, 0, 0},
        {"D struct 0x20 1 name=S size=4", 2, CDWARFEntry::sk_class, true, 0x700, 0},
        {"D func 0x20 1 name=f value=0x10 end=0x20", 2, CDWARFEntry::sk_func, false, 0, 0},
        {"D block 0x20 1 value=0x10 end=0x20", 1, CDWARFEntry::sk_block, false, 0, 0},
        {"D functype 0x20 1", 2, CDWARFEntry::sk_func, false, 0, 0},
        {"D typedef 0x20 1 name=T", 2, CDWARFEntry::sk_file, true, 0x700, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.parent) + " vk " + std::to_string(row.value_kind));
        OpsWalk t;
        t.Parents(row.parent);
        // The origin: a declaration read before.
        t.kept.push_back(ParseWalk("D var 0x30 1 name=d\n"));
        // The origin has to be read first, so that offset 0x30 already belongs to an entry when
        // the variable is processed. It is then the entry just before the variable's, whatever the
        // parent, which is why the link's target is expected at the index less one.
        RunWalk(t.context, t.kept.back());
        CVariable v = t.Make<CVariable>(0x40);
        v.origin = 0x30;
        v.value_kind = row.value_kind;
        v.value = 0x700;
        const CDWARFEntry& e = t.Process(v);
        EXPECT_EQ(int(e.scope_kind), row.scope);
        // The entry waits for its specification in all rows, whether or not a link was made, so
        // pk_spec alone does not tell that there is one.
        EXPECT_EQ(e.pending, CDWARFEntry::pk_spec);
        const auto& refs = t.context.temp->refs_to_specs;
        if (!row.links) {
            EXPECT_TRUE(refs.empty());
            continue;
        }
        ASSERT_EQ(refs.size(), 1u);
        EXPECT_EQ(refs[0].ix, e.index);
        EXPECT_EQ(refs[0].target, e.index - 1);
        EXPECT_EQ(refs[0].lpc, row.lpc);
        EXPECT_EQ(refs[0].address_space, row.space);
    }
}

TEST_F(EntryOps, AVariablesScopeAndAddressClassComeFromItsParent) {
    // The record always carries address class 4, and the expected -1 below a function type,
    // pointer, array or ignored DIE means that the class was dropped. The unit, struct, function
    // and block rows pass it through.
    struct Row {
        const char* parent;
        bool external;
        int scope;
        int address_space;
        bool member;
    } rows[] = {
        {"", false, CDWARFEntry::sk_file, 4, false},
        {"", true, CDWARFEntry::sk_global, 4, false},
        {"D struct 0x20 1 name=S size=4", false, CDWARFEntry::sk_class, 4, true},
        {"D func 0x20 1 name=f value=0x10 end=0x20", false, CDWARFEntry::sk_func, 4, false},
        {"D block 0x20 1 value=0x10 end=0x20", false, CDWARFEntry::sk_block, 4, false},
        // A function type gives scope 4, another type its own scope; neither an address class.
        {"D functype 0x20 1", false, CDWARFEntry::sk_func, -1, false},
        {"D pointer 0x20 1", false, CDWARFEntry::sk_file, -1, false},
        {"D array 0x20 1", false, CDWARFEntry::sk_file, -1, false},
        // A parent of no class leaves the scope the entry was made with.
        {"D ignore 0x20 1", true, CDWARFEntry::sk_unknown, -1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.parent);
        OpsWalk t;
        t.Parents(row.parent);
        CVariable v = t.Make<CVariable>(0x40);
        v.external = row.external;
        v.address_class = 4;
        v.value_kind = 3;
        v.linkage_name = "_ZL1v";
        const CDWARFEntry& e = t.Process(v);
        EXPECT_EQ(int(e.scope_kind), row.scope);
        EXPECT_EQ(int(e.address_space), row.address_space);
        EXPECT_EQ(bool(e.class_member), row.member);
        EXPECT_STREQ(t.context.linkage_names.at(e.index), "_ZL1v");
    }
}

// --- Labels.

TEST_F(EntryOps, LabelsStandForThemselvesAtAnAddressOrLinkTheirOrigin) {
    // Registering and linking exclude each other. A label without an origin enters its address in
    // the map when both the address and its class are present; one with an origin passes the
    // address to a link and loses its name. Class -1 blocks the first but not the second: with
    // origin 0x30 and address 0x1004 the link is made with class 0. Without an address neither
    // happens and the name is dropped, origin or not.
    struct Row {
        std::uint32_t origin;
        std::uint64_t address;
        std::int32_t address_class;
        const char* name;
        bool registered, links;
        std::uint32_t link_space;
    } rows[] = {
        {0, 0x1004, 0, "l", true, false, 0},
        {0, 0x1004, 3, "l", true, false, 0},
        {0, kNone, 0, "", false, false, 0},
        // An address class of -1 stores no address.
        {0, 0x1004, -1, "l", false, false, 0},
        {0x30, 0x1004, -1, "", false, true, 0},
        {0x30, 0x1004, 2, "", false, true, 2},
        {0x30, kNone, 0, "", false, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.origin) + " " + std::to_string(row.address) + " " +
                     std::to_string(row.address_class));
        OpsWalk t;
        t.Parents("D func 0x20 1 name=f value=0x1000 end=0x1100");
        t.kept.push_back(ParseWalk("D label 0x30 2 name=abstract\n"));
        RunWalk(t.context, t.kept.back());
        CLabel label = t.Make<CLabel>(0x40);
        label.name = "l";
        label.origin = row.origin;
        label.address = row.address;
        label.address_class = row.address_class;
        const CDWARFEntry& e = t.Process(label);
        EXPECT_EQ(int(e.symbol_kind), int(CDWARFEntry::ek_const));
        EXPECT_EQ(int(e.type_kind), int(CDWARFEntry::tk_label));
        // The value kind is an address in all rows, even where none was stored. What tells the two
        // apart is the address space, which stays at -1 when nothing was registered.
        EXPECT_EQ(e.value_kind, CDWARFEntry::vk_av);
        EXPECT_EQ(e.scope_kind, CDWARFEntry::sk_func);
        EXPECT_STREQ(e.name, row.name);
        // The lookup uses find because operator[] would insert an empty map for the class, and the
        // check further down that the address map is empty would then fail.
        const auto space = t.context.addresses.find(row.address_class);
        if (row.registered) {
            ASSERT_NE(space, t.context.addresses.end());
            EXPECT_EQ(space->second.at(row.address).size(), 1u);
            EXPECT_EQ(e.value, row.address);
            EXPECT_EQ(int(e.address_space), row.address_class);
        } else {
            EXPECT_TRUE(t.context.addresses.empty());
            EXPECT_EQ(e.address_space, -1);
        }
        const auto& refs = t.context.temp->refs_to_specs;
        ASSERT_EQ(refs.size(), row.links ? 1u : 0u);
        if (row.links) {
            EXPECT_EQ(refs[0].lpc, row.address);
            EXPECT_EQ(refs[0].address_space, row.link_space);
            // The abstract label at 0x30 was the last entry made before this one, so it has the
            // preceding index.
            EXPECT_EQ(refs[0].target, e.index - 1);
        }
    }
}

TEST_F(EntryOps, ALabelsScopeComesFromItsParent) {
    // Below a struct a label keeps the unknown scope it was made with, unlike functions and
    // variables, which become class members there.
    struct Row {
        const char* parent;
        int scope;
    } rows[] = {{"", CDWARFEntry::sk_file},
                {"D func 0x20 1 name=f value=0x10 end=0x20", CDWARFEntry::sk_func},
                {"D block 0x20 1 value=0x10 end=0x20", CDWARFEntry::sk_block},
                {"D struct 0x20 1 name=S", CDWARFEntry::sk_unknown}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.parent);
        OpsWalk t;
        t.Parents(row.parent);
        CLabel label = t.Make<CLabel>(0x40);
        label.address = 0x14;
        EXPECT_EQ(int(t.Process(label).scope_kind), row.scope);
    }
}

// --- Overlay branches.

TEST_F(EntryOps, OverlayBranchesSetTheOverlayAndWarnOnceOfAnIdThatMatchesNone) {
    // Overlays are found by name and id together, and the pair gives the overlay and its area. A
    // branch must match both parts to select it.
    context.overlays[{"ovl_a", 3}] = {0x11, 0x22};
    // This is a reference to the live state, so the checks in the loop see what the branch just
    // processed has set.
    const auto& state = *context.temp;
    // The warning counts are running totals. The branch with neither name nor id selects no
    // overlay, shown by 0x80000000 in both fields, and is not a mismatch. The last row shows that
    // a match still takes effect after mismatches.
    struct Row {
        const char* name;
        std::int32_t id;
        std::uint64_t overlay, area;
        std::size_t warnings;
    } rows[] = {
        {"ovl_a", 3, 0x11, 0x22, 0},
        {nullptr, -1, 0x80000000u, 0x80000000u, 0},
        {"ovl_b", 7, 0x80000000u, 0x80000000u, 1},
        {nullptr, 9, 0x80000000u, 0x80000000u, 1}, // a second mismatch is not told again
        {"ovl_a", 3, 0x11, 0x22, 1},
    };
    std::uint32_t offset = 0x10;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        COverlayBranch branch = Make<COverlayBranch>(offset);
        offset += 0x10;
        // Make sets depth 1; these branches stand at the top of the walk instead, and no unit is
        // opened for them.
        branch.SetDepth(0);
        branch.name = row.name;
        branch.overlay_id = row.id;
        branch.low_pc = 0x8000;
        branch.high_pc = 0x8100;
        const CDWARFEntry& e = Process(branch);
        // A branch does get an entry and an index, but one of invalid kind and type; its real
        // effect is on the current overlay.
        EXPECT_EQ(e.symbol_kind, CDWARFEntry::ek_invalid);
        EXPECT_EQ(e.type_kind, CDWARFEntry::tk_invalid);
        EXPECT_EQ(e.parent, kNoEntry);
        EXPECT_EQ(state.current_overlay, row.overlay);
        EXPECT_EQ(state.current_overlay_area, row.area);
        EXPECT_EQ(context.warnings.size(), row.warnings);
    }
    ASSERT_EQ(context.warnings.size(), 1u);
    EXPECT_EQ(context.warnings[0].first, 47625);
    // The message gives the offset of the first mismatch, the third branch: offsets start at 0x10
    // and step by 0x10, so it stands at 0x30, padded to eight digits.
    EXPECT_EQ(context.warnings[0].second, ".debug_info[0x00000030] ovl_b id = 7");

    // The warning is told once for a context, so the wording for a nameless branch needs a second
    // one. No overlay is registered there, so id 4 matches nothing, and a placeholder takes the
    // place of the name.
    TestSymbolContext unnamed;
    COverlayBranch branch;
    branch.Reset(0x1234);
    branch.processor = &unnamed.Symbols();
    branch.overlay_id = 4;
    unnamed.Symbols().process(branch);
    ASSERT_EQ(unnamed.warnings.size(), 1u);
    EXPECT_EQ(unnamed.warnings[0].second, ".debug_info[0x00001234] <overlay branch> id = 4");
}

// --- Entries at the root of the walk: no parent is read, the scope stays as made.

TEST_F(EntryOps, RootEntriesKeepTheScopeTheyWereMadeWith) {
    // Parents is not called, so no unit is open. That is why the external function and variable do
    // not become global here, as they would directly below a unit.
    CFunction f = Make<CFunction>(0x10);
    f.external = true;
    f.low_pc = 0x100;
    f.high_pc = 0x110;
    CVariable v = Make<CVariable>(0x20);
    v.external = true;
    v.value_kind = 2;
    v.value = 0x400;
    CLabel l = Make<CLabel>(0x30);
    l.address = 0x104;
    CBaseType b = Make<CBaseType>(0x40);
    b.name = "int";
    b.encoding = 5;
    b.byte_size = 4;
    CUnspecifiedType u = Make<CUnspecifiedType>(0x50);
    // The records go in through their common base class, so process() has to tell the kinds apart
    // by itself. The order fixes the entry numbers, with the base type as entry 3.
    symbols::CSymbolInfo* records[] = {&f, &v, &l, &b, &u};
    for (symbols::CSymbolInfo* record : records) {
        SCOPED_TRACE(record->ClassName());
        const CDWARFEntry& e = Process(*record);
        EXPECT_EQ(e.parent, kNoEntry);
        EXPECT_EQ(e.scope_kind, CDWARFEntry::sk_unknown);
        EXPECT_FALSE(e.class_member);
    }
    EXPECT_EQ(context.entries.size(), 5u);
    // What does not depend on the parent is still done.
    EXPECT_EQ(context.temp->funcs_blocks.size(), 1u);
    // The variable's and the label's addresses are both entered under class 0. The function's
    // address is found in its record instead.
    EXPECT_EQ(context.addresses[0][0x400].size(), 1u);
    EXPECT_EQ(context.addresses[0][0x104].size(), 1u);
    // The code of "int" is 7 here too, as in the base type table, so it does not hang on a parent
    // being open.
    EXPECT_EQ(context.entries.At(3)->type_kind, 7);
}

} // namespace
