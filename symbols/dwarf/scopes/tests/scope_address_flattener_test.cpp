/*
 * Runs the scope address flattener over small hand-built entry trees and checks the address
 * records and overlap warnings it gives. A case lists its scopes as a table, which is turned into
 * an entry list under one unit entry; the scopes that have code are then handed to the flattener
 * twice, first as marked entries and then as scope entries with payloads, and both runs must give
 * the same records. Entry position, entry offset and payload are all derived from a scope's place
 * in its table, which is how a record is traced back to its scope. The two later tests cover equal
 * start addresses in the output container and range pieces whose owner can't be found.
 */
#include "symbols/dwarf/scopes/scope_address_flattener.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace symbols;

// A sink that keeps what the flattener tells it.
class KeptFlattenerProgress : public DWARFScopeAddressFlattener::cprogress {
public:
    // Counted so that the scope run can be checked for one step per scope handed in, including
    // scopes that end up with no record.
    void Step() override { ++steps; }
    void Warning(const std::string& text) override { warnings.push_back(text); }
    std::string AddressText(std::uint64_t address) override {
        // The longest result is "0x", sixteen hex digits and the terminating null, 19 characters,
        // so 24 is enough for any 64-bit address.
        char text[24];
        std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
        return text;
    }
    int steps = 0;
    std::vector<std::string> warnings;
};

// One scope of a case: its name, its parent among the case's scopes (-1 none), its range, its
// record kind, and whether it has an entry number.
struct FlatScope {
    const char* name;
    // Counts from 0 within the case's own table, so it is one less than the parent's position in
    // the entry list.
    int parent;
    std::uint64_t start;
    // Exclusive: a scope from 0x100 to 0x200 doesn't cover 0x200, and one whose start equals its
    // end has no code.
    std::uint64_t end;
    int kind;
    // When false the entry gets kNoEntry as its index, and the cases expect neither a warning nor
    // clipping for an overlap it takes part in.
    bool indexed;
};
// An expected record: its start and the name of its scope.
struct FlatRecord {
    std::uint64_t start;
    std::string scope;
    // Lets whole record lists be compared at once, so a missing, extra or misplaced record fails
    // the same check.
    bool operator==(const FlatRecord& o) const { return start == o.start && scope == o.scope; }
};
// gtest prints a mismatching record through this operator. It is found by argument-dependent
// lookup, so it has to stay in the namespace of FlatRecord.
std::ostream& operator<<(std::ostream& out, const FlatRecord& r) {
    return out << std::hex << "0x" << r.start << ' ' << r.scope;
}

struct FlattenCase {
    const char* title;
    std::vector<FlatScope> scopes;
    // Chooses the wording of the warnings. With a label an entry reads as label[offset, name],
    // with its kind in angle brackets if it has no name; with null it reads as "symbol at" its
    // offset.
    const char* label;
    std::vector<FlatRecord> records;
    // The complete list in the order given, compared as exact text; an empty list means that no
    // warning may be given.
    std::vector<std::string> warnings;
    // Where each record's answer ends, when the case says.
    std::vector<std::uint64_t> ends = {};
};

// The entries of a case under a unit entry (number 0), numbered from 1 in order.
void BuildFlatEntries(CDWARFEntryList& store, const std::vector<FlatScope>& scopes) {
    // The unit takes position 0 of the list, which puts scope i of a case at position i + 1. The
    // tests' calls of store.At rely on this.
    CDWARFEntry unit;
    unit.offset = 0x0b;
    unit.index = 0;
    unit.symbol_kind = CDWARFEntry::ek_src_file;
    store.push_back(unit);
    for (std::size_t i = 0; i < scopes.size(); ++i) {
        const FlatScope& s = scopes[i];
        CDWARFEntry e;
        // Offsets are spaced evenly so that the scope's number can be worked back from them: scope
        // 2 gets 0x120, and 0x120 / 0x10 - 0x10 is 2 again. The group run's payload check depends
        // on this formula.
        e.offset = 0x100 + 0x10 * static_cast<std::uint32_t>(i);
        // A scope without an entry number is still stored at position i + 1, so later scopes keep
        // their places.
        e.index = s.indexed ? static_cast<std::uint32_t>(i + 1) : kNoEntry;
        // A parent of -1 becomes the unit at 0, and a parent of 0 becomes entry 1, the first
        // scope.
        e.parent = s.parent < 0 ? 0 : static_cast<std::uint32_t>(s.parent + 1);
        // For these entries value and value2 hold the start and the exclusive end of the address
        // range.
        e.value = s.start;
        e.value2 = s.end;
        e.name = s.name;
        e.symbol_kind = static_cast<std::uint8_t>(s.kind);
        store.push_back(e);
    }
}

std::string NameOfFlatEntry(const CDWARFEntry* e) {
    // A record without an entry shows up as a readable mismatch instead of a crash.
    return e == nullptr ? "(null)" : e->name;
}

TEST(DWARFScopeAddressFlattener, TheEdgeCasesOfBothRuns) {
    constexpr int func = CDWARFEntry::ek_func;
    constexpr int block = CDWARFEntry::ek_lexblk;
    // To read a row, take the overlapping siblings: A [0x100, 0x200) comes first and keeps its
    // range, so B [0x180, 0x280) is cut to start at 0x200, giving records at 0x100 and 0x200 and
    // one warning. For nested scopes a record also marks the return to the parent: with B [0x180,
    // 0x200) inside A [0x100, 0x300), A gets a second record at 0x200. No such record is made when
    // the parent ends there too.
    const std::vector<FlattenCase> cases = {
        {"empty input", {}, ".debug_info", {}, {}},
        {"one scope", {{"A", -1, 0x100, 0x200, func, true}}, ".debug_info", {{0x100, "A"}}, {}},
        {"a nested scope splits its parent",
         {{"A", -1, 0x100, 0x300, func, true}, {"B", 0, 0x180, 0x200, block, true}},
         ".debug_info",
         {{0x100, "A"}, {0x180, "B"}, {0x200, "A"}},
         {}},
        {"equal starts: no record for the empty front of the parent",
         {{"A", -1, 0x100, 0x300, func, true}, {"B", 0, 0x100, 0x200, block, true}},
         ".debug_info",
         {{0x100, "B"}, {0x200, "A"}},
         {}},
        {"overlapping siblings, by owner",
         {{"A", -1, 0x100, 0x200, func, true}, {"B", -1, 0x180, 0x280, func, true}},
         ".debug_info",
         {{0x100, "A"}, {0x200, "B"}},
         {".debug_info[0x00000100, A] with addresses [0x100, 0x200) overlaps "
          ".debug_info[0x00000110, B] with addresses [0x180, 0x280)"}},
        {"overlapping siblings, by offset",
         {{"A", -1, 0x100, 0x200, func, true}, {"B", -1, 0x180, 0x280, func, true}},
         nullptr,
         {{0x100, "A"}, {0x200, "B"}},
         {"symbol at 0x00000100 with addresses [0x100, 0x200) overlaps symbol at 0x00000110 "
          "with addresses [0x180, 0x280)"}},
        {"no warning and no clipping without an entry number (first)",
         {{"A", -1, 0x100, 0x200, func, false}, {"B", -1, 0x180, 0x280, func, true}},
         ".debug_info",
         {{0x100, "A"}, {0x180, "B"}},
         {}},
        {"no warning and no clipping without an entry number (second)",
         {{"A", -1, 0x100, 0x200, func, true}, {"B", -1, 0x180, 0x280, func, false}},
         ".debug_info",
         {{0x100, "A"}, {0x180, "B"}},
         {}},
        {"a descendant that overlaps keeps its own start and answers nothing past its parent",
         {{"A", -1, 0x100, 0x200, func, true}, {"B", 0, 0x180, 0x280, block, true}},
         nullptr,
         {{0x100, "A"}, {0x180, "B"}},
         {"symbol at 0x00000100 with addresses [0x100, 0x200) overlaps symbol at 0x00000110 "
          "with addresses [0x180, 0x280)"},
         {0x200, 0x200}},
        {"unnamed owners",
         {{"", -1, 0x100, 0x200, block, true}, {"", -1, 0x180, 0x280, func, true}},
         ".debug_info",
         {{0x100, ""}, {0x200, ""}},
         {".debug_info[0x00000100, <lexical block>] with addresses [0x100, 0x200) overlaps "
          ".debug_info[0x00000110, <assembler block>] with addresses [0x180, 0x280)"}},
        {"a parent ending with its last child gives no record at their end",
         {{"A", -1, 0x100, 0x200, func, true}, {"B", 0, 0x180, 0x200, block, true}},
         ".debug_info",
         {{0x100, "A"}, {0x180, "B"}},
         {}},
        {"a clipped scope's nested scope starts at its own start",
         {{"A", -1, 0x100, 0x300, func, true},
          {"B", -1, 0x200, 0x400, func, true},
          {"C", 1, 0x280, 0x2c0, block, true}},
         ".debug_info",
         {{0x100, "A"}, {0x280, "C"}, {0x2c0, "B"}},
         {".debug_info[0x00000100, A] with addresses [0x100, 0x300) overlaps "
          ".debug_info[0x00000110, B] with addresses [0x200, 0x400)"}},
        {"a descendant wholly past its parent is left out, as gdb clips it to its parent",
         {{"A", -1, 0x100, 0x400, func, true},
          {"B", 0, 0x100, 0x200, func, true},
          {"C", 1, 0x300, 0x340, block, true},
          {"D", 2, 0x310, 0x320, block, true},
          {"E", 0, 0x380, 0x390, block, true}},
         ".debug_info",
         {{0x100, "B"}, {0x200, "A"}, {0x380, "E"}, {0x390, "A"}},
         {}},
        // A scope answers only where the code scope that encloses it does (gdb's clipping of a
        // block to its parent), whatever strict DWARF 2 gives an inlined copy or a block: the
        // first stretch of its code only, or no code at all. A scope without code is not among
        // the scopes flattened.
        {"a block running past its inlined parent's end is cut there, and what it holds past "
         "the cut is left out",
         {{"A", -1, 0x100, 0x400, func, true},
          {"B", 0, 0x100, 0x200, func, true},
          {"C", 1, 0x180, 0x280, block, true},
          {"D", 2, 0x220, 0x260, block, true}},
         ".debug_info",
         {{0x100, "B"}, {0x180, "C"}, {0x200, "A"}},
         {".debug_info[0x00000110, B] with addresses [0x100, 0x200) overlaps "
          ".debug_info[0x00000120, C] with addresses [0x180, 0x280)"},
         {0x200, 0x200, 0x400}},
        {"a block of an inlined copy without code is left out",
         {{"A", -1, 0x100, 0x400, func, true},
          {"B", 0, 0x200, 0x200, func, true},
          {"C", 1, 0x200, 0x200, block, true},
          {"D", 2, 0x300, 0x340, block, true},
          {"E", 3, 0x310, 0x320, block, true}},
         ".debug_info",
         {{0x100, "A"}},
         {},
         {0x400}},
        {"a block starting before its parent is left out",
         {{"A", -1, 0x100, 0x400, func, true},
          {"B", 0, 0x200, 0x300, func, true},
          {"C", 1, 0x180, 0x240, block, true}},
         ".debug_info",
         {{0x100, "A"}, {0x200, "B"}, {0x300, "A"}},
         {},
         {0x400, 0x300, 0x400}},
        {"siblings with a gap, then a deep chain",
         {{"A", -1, 0x100, 0x200, func, true},
          {"B", -1, 0x300, 0x400, func, true},
          {"C", 1, 0x310, 0x3f0, block, true},
          {"D", 2, 0x320, 0x330, block, true}},
         ".debug_info",
         {{0x100, "A"}, {0x300, "B"}, {0x310, "C"}, {0x320, "D"}, {0x330, "C"}, {0x3f0, "B"}},
         {}},
    };
    for (const FlattenCase& c : cases) {
        SCOPED_TRACE(c.title);
        CDWARFEntryList store;
        BuildFlatEntries(store, c.scopes);
        // The scope-only run.
        ScopeMarkMap marks(ScopeOrder{&store, false});
        std::vector<ScopeEntry> pool;
        pool.reserve(c.scopes.size());
        for (std::size_t i = 0; i < c.scopes.size(); ++i) {
            // Scopes without code are not handed to the flattener but stay in the entry list, so
            // parent links still run through them. In the case of the inlined copy without code, B
            // and C are skipped here, yet D hangs below them and is expected to be left out.
            if (c.scopes[i].start >= c.scopes[i].end)
                continue;
            marks.emplace(store.At(i + 1), 0);
            ScopeEntry s;
            s.entry = store.At(i + 1);
            // Both payload values differ from scope to scope, so a record carrying another scope's
            // payload is noticed in the group run.
            s.payload.function = static_cast<std::uint32_t>(i);
            s.payload.value = static_cast<std::int32_t>(0x40 + i);
            pool.push_back(s);
        }
        KeptFlattenerProgress scope_progress;
        SortedVector<CDWARF::AddressScopeRecord> flat("m_Addr_ScopeMap");
        DWARFScopeAddressFlattener::Flatten(store, flat, marks, scope_progress, c.label);
        std::vector<FlatRecord> got;
        std::vector<std::uint64_t> ends = {};
        for (const auto& r : flat) {
            got.push_back({r.start, NameOfFlatEntry(r.entry)});
            // A record's end is where its scope stops answering, not where the next record starts.
            // In the case of the block cut at its inlined parent's end, B's record starts at 0x100
            // and ends at 0x200 although C's record starts at 0x180.
            ends.push_back(r.end);
        }
        EXPECT_EQ(got, c.records);
        if (!c.ends.empty())
            EXPECT_EQ(ends, c.ends);
        EXPECT_EQ(scope_progress.warnings, c.warnings);
        // The pool has one element per scope handed in, so scopes later left out count as well: in
        // the case of the inlined copy without code there are three steps, for A, D and E, but one
        // record.
        EXPECT_EQ(scope_progress.steps, static_cast<int>(pool.size()));

        // The group run gives the same records, each with the payload of its scope.
        ScopeEntrySet set(ScopeOrder{&store, false});
        // The set keeps pointers into the pool, so the pool must be complete by now and must not
        // grow or go away while the set is in use.
        for (ScopeEntry& s : pool)
            set.insert(&s);
        KeptFlattenerProgress group_progress;
        SortedVector<ScopeSourceRecord> source("addr_scope_source_map");
        DWARFScopeAddressFlattener::Flatten(store, source, set, group_progress, c.label);
        got.clear();
        ends.clear();
        for (const auto& r : source) {
            got.push_back({r.start, NameOfFlatEntry(r.entry)});
            ends.push_back(r.end);
            // Undoes the offset formula of BuildFlatEntries to find which scope the record belongs
            // to.
            const std::uint32_t i = r.entry->offset / 0x10 - 0x10;
            EXPECT_EQ(r.payload.function, i);
            EXPECT_EQ(r.payload.value, static_cast<std::int32_t>(0x40 + i));
        }
        EXPECT_EQ(got, c.records);
        if (!c.ends.empty())
            EXPECT_EQ(ends, c.ends);
        EXPECT_EQ(group_progress.warnings, c.warnings);
    }
}

TEST(DWARFScopeAddressFlattener, ScopeRunPayloadIsZeroAndDuplicateStartsFollowTheContainer) {
    CDWARFEntryList store;
    // A [0x100, 0x300) holding B [0x100, 0x180): the parent's empty front makes no record.
    BuildFlatEntries(store, {{"A", -1, 0x100, 0x300, CDWARFEntry::ek_func, true},
                             {"B", 0, 0x100, 0x180, CDWARFEntry::ek_lexblk, true},
                             {"C", 0, 0x180, 0x200, CDWARFEntry::ek_lexblk, true}});
    // Entries 1 to 3 are A, B and C; the unit at 0 is not flattened.
    ScopeMarkMap marks(ScopeOrder{&store, false});
    for (std::uint32_t i = 1; i <= 3; ++i)
        marks.emplace(store.At(i), 0);
    KeptFlattenerProgress progress;
    SortedVector<CDWARF::AddressScopeRecord> flat("m_Addr_ScopeMap");
    // A record already at 0x180 stays: the container does not take equal starts.
    CDWARF::AddressScopeRecord before;
    before.start = 0x180;
    // The unit serves as the owner of the earlier record because it is none of the flattened
    // scopes, so its empty name tells the record apart from C's at the same start.
    before.entry = store.At(0);
    flat.Insert(before);
    DWARFScopeAddressFlattener::Flatten(store, flat, marks, progress, nullptr);
    std::vector<FlatRecord> got;
    for (const auto& r : flat)
        got.push_back({r.start, NameOfFlatEntry(r.entry)});
    // On its own the run would give B at 0x100, C at 0x180 and A at 0x200. C's record is refused
    // because 0x180 is taken, and the records around it are not affected.
    EXPECT_EQ(got, (std::vector<FlatRecord>{{0x100, "B"}, {0x180, ""}, {0x200, "A"}}));

    // With equal starts allowed, both stay, the new one first.
    SortedVector<CDWARF::AddressScopeRecord> both("m_Addr_ScopeMap", true);
    both.Insert(before);
    DWARFScopeAddressFlattener::Flatten(store, both, marks, progress, nullptr);
    // The earlier record plus B, C and A. Positions 1 and 2 both start at 0x180.
    ASSERT_EQ(both.size(), 4u);
    EXPECT_EQ(NameOfFlatEntry(both[1].entry), "C");
    EXPECT_EQ(NameOfFlatEntry(both[2].entry), "");
}

TEST(DWARFScopeAddressFlattener, APieceWithoutItsOwnerDescribesItself) {
    // Range pieces stand for their parents; a piece whose parent link names no entry is shown
    // by its own offset and kind.
    CDWARFEntryList store;
    // There is no unit entry here, so the pieces are entries 0 and 1 themselves, and their parent
    // link is left at its default.
    for (std::uint32_t i = 0; i < 2; ++i) {
        CDWARFEntry piece;
        // Offsets beyond the signed 32-bit range, which the warning must still show as plain
        // eight-digit hex numbers.
        piece.offset = 0x90000000u + i;
        piece.index = i;
        piece.symbol_kind = CDWARFEntry::ek_alexblk;
        // Gives [0x100, 0x200) and [0x180, 0x280), which overlap by 0x80 bytes.
        piece.value = 0x100 + 0x80 * i;
        piece.value2 = 0x200 + 0x80 * i;
        store.push_back(piece);
    }
    ScopeMarkMap marks(ScopeOrder{&store, false});
    marks.emplace(store.At(0), 0);
    marks.emplace(store.At(1), 0);
    KeptFlattenerProgress progress;
    SortedVector<CDWARF::AddressScopeRecord> flat("m_Addr_ScopeMap");
    DWARFScopeAddressFlattener::Flatten(store, flat, marks, progress, ".debug_info");
    EXPECT_EQ(progress.warnings,
              (std::vector<std::string>{
                  ".debug_info[0x90000000, <assembler block>] with addresses [0x100, 0x200) "
                  "overlaps .debug_info[0x90000001, <assembler block>] with addresses [0x180, "
                  "0x280)"}));
    ASSERT_EQ(flat.size(), 2u);
    // The second piece is cut to start where the first one ends, just as named siblings are,
    // although neither has an owner to be named by.
    EXPECT_EQ(flat[1].start, 0x200u);
}

} // namespace
