// The scoping of the version 2-5 readers' rows: a row enters its innermost scope, and where the
// code leaves an inner scope or enters one that ends early, a record at that scope's end carries
// the enclosing scope's line on once a later row lies beyond it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "symbols/dwarf/reader/build_state_records.h"
#include "symbols/dwarf/scopes/scope_source_stages.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"

namespace {

using symbols::CDWARFEntry;

// f [0x100, 0x200) holding the block b [0x120, 0x140), flattened into their source map.
struct ScopedRows {
    ScopedRows() {
        CDWARFEntry& fn = f.Add(0x10, CDWARFEntry::ek_func, symbols::kNoEntry, "f");
        fn.value = 0x100;
        fn.value2 = 0x200;
        CDWARFEntry& b = f.Add(0x20, CDWARFEntry::ek_lexblk, 0, "b");
        b.value = 0x120;
        b.value2 = 0x140;
        map.Insert({0x100, &f.At(0), {}, 0x200});
        map.Insert({0x120, &f.At(1), {}, 0x140});
        map.Insert({0x140, &f.At(0), {}, 0x200});
    }
    bool Row(std::uint64_t address, std::uint32_t line, std::uint64_t end, bool last = false) {
        symbols::ScopedLineRow row;
        row.address = address;
        row.file = 1;
        row.line = line;
        row.end_address = end;
        row.end_of_sequence = last;
        return symbols::InsertScopedRow(f.reader->Entries(), row, map, out, pending, out, hints);
    }
    // "address line scope" of each record, "*" marking those made at a scope's end.
    std::vector<std::string> Records() const {
        std::vector<std::string> texts;
        for (const auto& r : out)
            texts.push_back(std::to_string(r.start) + " " + std::to_string(r.line) + " " +
                            std::to_string(r.scope) + (r.derived ? "*" : ""));
        return texts;
    }
    dwarf_testing::ReaderFixture f;
    symbols::ScopeSourceMap map{"addr_scope_source_map"};
    symbols::ScopedLineMap out{"Addr_FileLineScopeMap"};
    symbols::ScopedLineMap pending{""};
    // Kept from row to row, as the reader keeps them.
    symbols::ScopeHints hints;
};

struct ScopedRowInput {
    std::uint64_t address;
    std::uint32_t line;
    std::uint64_t end;
    bool last;
};

// Where the code leaves the block, the function's line from before it carries on at the block's
// end once a later row (here the sequence's end) lies beyond it; where a row runs past the
// block's end, its own line does; a row at the block's end keeps its place.
TEST(DWARFScopedRows, ScopeEndsCarryTheEnclosingLineOn) {
    const struct {
        const char* name;
        std::vector<ScopedRowInput> rows;
        std::vector<std::string> records;
    } cases[] = {
        {"leaving the block",
         {{0x100, 1, 0x120, false},
          {0x120, 5, 0x130, false},
          {0x130, 6, 0x160, false},
          {0x160, 9, 0x200, false},
          {0x1fc, 10, 0x200, true}},
         {"256 1 0", "288 5 1", "304 6 1", "320 1 0*", "352 9 0", "508 10 0"}},
        {"a row running past the block",
         {{0x100, 1, 0x120, false}, {0x120, 5, 0x150, false}, {0x150, 9, 0x200, false}},
         {"256 1 0", "288 5 1", "320 5 0*", "336 9 0"}},
        {"a row at the block's end",
         {{0x100, 1, 0x120, false},
          {0x120, 5, 0x130, false},
          {0x130, 6, 0x140, false},
          {0x140, 7, 0x160, false},
          {0x160, 8, 0x170, false}},
         {"256 1 0", "288 5 1", "304 6 1", "320 7 0", "352 8 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedRows s;
        for (const ScopedRowInput& r : c.rows)
            EXPECT_TRUE(s.Row(r.address, r.line, r.end, r.last));
        EXPECT_EQ(s.Records(), c.records);
        EXPECT_TRUE(s.pending.empty());
    }
}

TEST(DWARFScopedRows, ARecordAtAScopesEndWaitsForARowBeyondIt) {
    ScopedRows s;
    EXPECT_TRUE(s.Row(0x100, 1, 0x120));
    EXPECT_TRUE(s.Row(0x120, 5, 0x130));
    EXPECT_TRUE(s.Row(0x130, 6, 0x160));
    EXPECT_TRUE(s.Row(0x160, 9, 0x200));
    ASSERT_EQ(s.pending.size(), 1u);
    EXPECT_EQ(s.pending[0].start, 0x140u);
    EXPECT_EQ(s.out.size(), 4u);
}

TEST(DWARFScopedRows, ARowWithoutAScopeAnswersItsSequenceEnd) {
    ScopedRows s;
    EXPECT_TRUE(s.Row(0x100, 1, 0x120));
    EXPECT_FALSE(s.Row(0x300, 2, 0x310));
    EXPECT_TRUE(s.Row(0x300, 2, 0x310, true));
    EXPECT_EQ(s.out.size(), 1u);
}

TEST(DWARFScopedRows, TheNextParentlessFunctionSkipsNestedScopesAndBlocks) {
    dwarf_testing::ReaderFixture f;
    symbols::ScopeAndLineGroup group(&f.reader->Entries());
    const struct {
        int kind;
        std::uint32_t parent;
        std::uint64_t start;
    } scopes[] = {{CDWARFEntry::ek_func, symbols::kNoEntry, 0x100},
                  {CDWARFEntry::ek_lexblk, 0, 0x110},
                  {CDWARFEntry::ek_func, 0, 0x120},
                  {CDWARFEntry::ek_lexblk, symbols::kNoEntry, 0x200},
                  {CDWARFEntry::ek_func, symbols::kNoEntry, 0x300}};
    for (const auto& s : scopes) {
        CDWARFEntry& e = f.Add(static_cast<std::uint32_t>(s.start), s.kind, s.parent, "s");
        e.value = s.start;
        e.value2 = s.start + 8;
        group.AddScope(e, symbols::LinePayload());
    }
    const auto first = group.scopes.cbegin();
    const auto next = symbols::NextParentlessFunctionRecord(group.scopes, first);
    ASSERT_NE(next, group.scopes.cend());
    EXPECT_EQ((*next)->entry->value, 0x300u);
    EXPECT_EQ(symbols::NextParentlessFunctionRecord(group.scopes, next), group.scopes.cend());
    EXPECT_EQ(symbols::NextParentlessFunctionRecord(group.scopes, group.scopes.cend()),
              group.scopes.cend());
}

} // namespace
