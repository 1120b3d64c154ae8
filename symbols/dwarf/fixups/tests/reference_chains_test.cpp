// The reference chains over hand-made reference lists: chains of one and two steps, a cycle, an
// entry that refers to itself, a reference to no entry and several chains in one list, walked
// from the list's end as the fix-ups walk it; the definitions that take their declaration's
// name; and the label-map edits of the fix-ups.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "objfile/obj_file_mux_context.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"

namespace {

using symbols::CDWARF;
using symbols::CDWARFEntry;
using symbols::kNoEntry;

struct ChainRecord {
    std::uint32_t ix;
    std::uint32_t target;
    bool sub_chain;
};
// One chain as the resolver answers it.
struct ResolvedChain {
    std::uint32_t definition;
    std::uint32_t declaration;
    std::uint32_t space;
};

struct ChainStore : dwarf_testing::ReaderFixture {
    const CObjFileMuxContext context{*mux, "ChainStore"};

    ChainStore() {
        Add(0x10, CDWARFEntry::ek_src_file, kNoEntry, "u.cpp");
        // Entries 1-7: nameless definitions, then named declarations.
        for (std::uint32_t n = 1; n <= 7; ++n)
            Add(0x10 + 0x10 * n, CDWARFEntry::ek_var, 0, n <= 3 ? nullptr : names[n - 4]);
    }
    // The chains of the list, from its end to its start, and the position after each.
    std::vector<ResolvedChain> Resolve(const std::vector<ChainRecord>& records,
                                       std::vector<std::size_t>* positions = nullptr) {
        CDWARF::RefsToSpecs list{"refs_to_specs", true};
        for (const ChainRecord& r : records) {
            CDWARF::RefToSpec ref;
            ref.ix = r.ix;
            ref.target = r.target;
            ref.target_is_index = 1;
            ref.is_sub_chain = r.sub_chain;
            ref.address_space = r.ix;
            list.Insert(ref);
        }
        std::vector<ResolvedChain> chains;
        for (std::size_t position = list.size(), turns = 0; position != 0 && turns <= list.size();
             ++turns) {
            CDWARFEntry* definition = nullptr;
            CDWARFEntry* declaration = nullptr;
            std::uint32_t space = 0;
            reader->ResolveReferenceChain(list, position, definition, declaration, space);
            chains.push_back({definition == nullptr ? kNoEntry : definition->index,
                              declaration == nullptr ? kNoEntry : declaration->index, space});
            if (positions != nullptr)
                positions->push_back(position);
        }
        return chains;
    }
    const char* names[4] = {"first", "second", "third", "fourth"};
};

bool operator==(const ResolvedChain& a, const ResolvedChain& b) {
    return a.definition == b.definition && a.declaration == b.declaration && a.space == b.space;
}

void PrintTo(const ResolvedChain& c, std::ostream* out) {
    *out << "{" << c.definition << " -> " << c.declaration << " in " << c.space << "}";
}

TEST(DWARFReferenceChains, ResolvedFromTheListsEnd) {
    const struct {
        const char* what;
        std::vector<ChainRecord> records;
        std::vector<ResolvedChain> chains;
        std::vector<std::uint32_t> removed;
    } rows[] = {
        {"one step", {{1, 4, false}}, {{1, 4, 1}}, {}},
        // 1 -> 2 -> 5: one chain; its middle entry is a removed duplicate.
        {"two steps", {{1, 2, false}, {2, 5, true}}, {{1, 5, 1}}, {2}},
        {"three steps", {{1, 2, false}, {2, 3, true}, {3, 6, true}}, {{1, 6, 1}}, {2, 3}},
        // 1 -> 2 -> 1: the chain ends where it would come back; it leads to its own start.
        {"cycle", {{1, 2, false}, {2, 1, true}}, {{1, 1, 1}}, {2}},
        {"cycle of three", {{1, 2, true}, {2, 3, true}, {3, 1, true}}, {{1, 1, 1}}, {2, 3}},
        {"self reference", {{1, 1, false}}, {{1, 1, 1}}, {}},
        {"self reference in a chain", {{1, 2, false}, {2, 2, true}}, {{1, 2, 1}}, {2}},
        {"to no entry", {{1, kNoEntry, false}}, {{1, kNoEntry, 1}}, {}},
        // Chains that end at one declaration, and one of its own, each resolved once.
        {"three chains",
         {{1, 4, false}, {2, 4, false}, {3, 7, false}},
         {{3, 7, 3}, {2, 4, 2}, {1, 4, 1}},
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ChainStore s;
        EXPECT_EQ(s.Resolve(row.records), row.chains);
        EXPECT_EQ(s.reader->RemovedDuplicates().items, row.removed);
    }
}

TEST(DWARFReferenceChains, EachTurnMovesBackToTheNextChain) {
    ChainStore s;
    std::vector<std::size_t> positions;
    // Records 0 and 2 start chains; 1 and 3 continue them.
    const auto chains =
        s.Resolve({{1, 2, false}, {2, 4, true}, {3, 5, false}, {5, 6, true}}, &positions);
    EXPECT_EQ(chains, (std::vector<ResolvedChain>{{3, 6, 3}, {1, 4, 1}}));
    EXPECT_EQ(positions, (std::vector<std::size_t>{2, 0}));
    EXPECT_EQ(s.reader->RemovedDuplicates().items, (std::vector<std::uint32_t>{2, 5}));
}

TEST(DWARFReferenceChains, ANamelessDefinitionTakesTheDeclarationsName) {
    ChainStore s;
    s.Resolve({{1, 4, false}, {5, 2, false}});
    EXPECT_STREQ(s.At(1).name, "first");
    // A named definition keeps its name; a nameless declaration gives none.
    EXPECT_STREQ(s.At(5).name, "second");
    EXPECT_STREQ(s.At(2).name, "");
    // The name is registered for the definition's offset.
    EXPECT_EQ(s.reader->Names().Find("first").items, std::vector<std::uint32_t>{s.At(1).offset});
}

TEST(DWARFReferenceChains, LabelMapEdits) {
    ChainStore s;
    CDWARF& r = *s.reader;
    auto& labels = r.ProcessingTables().addresses;
    CDWARFEntry& named = s.At(4);
    CDWARFEntry& other = s.At(5);
    CDWARFEntry& nameless = s.At(1);
    // Only named entries, real addresses and spaces go in.
    r.InsertLabel(nameless, 0, 0x100, true);
    r.InsertLabel(named, -1, 0x100, true);
    r.InsertLabel(named, 0, ~std::uint64_t(0), true);
    EXPECT_TRUE(labels.empty());
    EXPECT_EQ(named.value_kind, CDWARFEntry::vk_nv);
    r.InsertLabel(named, 0, 0x100, true);
    r.InsertLabel(other, 0, 0x100, false);
    EXPECT_EQ(named.value, 0x100u);
    EXPECT_EQ(named.value_kind, CDWARFEntry::vk_av);
    EXPECT_EQ(other.value_kind, CDWARFEntry::vk_nv);
    ASSERT_EQ(labels.count(0), 1u);
    EXPECT_EQ(labels[0][0x100].items, (std::vector<std::uint32_t>{4, 5}));
    named.address_space = 0;
    r.RemoveLabel(named);
    EXPECT_EQ(labels[0][0x100].items, (std::vector<std::uint32_t>{5}));
    other.address_space = 0;
    other.value = 0x100;
    r.RemoveLabel(other);
    // The address and the space go when nothing is left at them.
    EXPECT_TRUE(labels.empty());
    r.RemoveLabel(other);
    EXPECT_TRUE(labels.empty());
}

} // namespace
