// The namespace tables over one entry store built entry by entry: a namespace opened in four
// units (twice in one, once without children), namespaces nested in two different namespaces
// under one name, anonymous namespaces in two units (one opened twice) and a named namespace
// inside an anonymous one, filed as the reader files them while it reads; then the walk of each
// namespace's list from part to part and the list handles that start them.

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "objfile/obj_file_mux_context.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"

namespace {

using symbols::CDWARFEntry;
using Entry = CDWARFEntry;
using SymH = handles::HiSymHandle;
constexpr std::uint64_t kNone = ~std::uint64_t(0);

enum : std::uint32_t {
    kUnitA = 0,
    kOuterA1,
    kX1,
    kOuterA2,
    kX2,
    kOuterBA,
    kB1,
    kCA,
    kCBA,
    kCB1,
    kAnonA1,
    kAn1,
    kInner,
    kIn1,
    kAnonA2,
    kAn2,
    kUnitB,
    kOuterB,
    kX3,
    kOuterBB,
    kB2,
    kAnonB,
    kAnB,
    kCB,
    kCBB,
    kCB2,
    kUnitC,
    kOuterC,
    kLonely,
    kUnitD,
    kOuterD,
    kX4,
    kAnonD,
    kEntryTotal
};

// The store's entries in number order: a unit, a named namespace ('n'), an anonymous one ('a')
// or a variable ('v'), with its parent.
struct NamespaceRow {
    char sort;
    std::uint32_t parent;
    const char* name;
};
constexpr std::uint32_t kRoot = symbols::kNoEntry;
const NamespaceRow kNamespaceRows[] = {
    {'u', kRoot, "a.cpp"},   {'n', kUnitA, "outer"}, {'v', kOuterA1, "x1"},  {'n', kUnitA, "outer"},
    {'v', kOuterA2, "x2"},   {'n', kOuterA2, "b"},   {'v', kOuterBA, "b1"},  {'n', kUnitA, "c"},
    {'n', kCA, "b"},         {'v', kCBA, "cb1"},     {'a', kUnitA, nullptr}, {'v', kAnonA1, "an1"},
    {'n', kAnonA1, "inner"}, {'v', kInner, "in1"},   {'a', kUnitA, nullptr}, {'v', kAnonA2, "an2"},
    {'u', kRoot, "b.cpp"},   {'n', kUnitB, "outer"}, {'v', kOuterB, "x3"},   {'n', kOuterB, "b"},
    {'v', kOuterBB, "b2"},   {'a', kUnitB, nullptr}, {'v', kAnonB, "anB"},   {'n', kUnitB, "c"},
    {'n', kCB, "b"},         {'v', kCBB, "cb2"},     {'u', kRoot, "c.cpp"},  {'n', kUnitC, "outer"},
    {'n', kUnitC, "lonely"}, {'u', kRoot, "d.cpp"},  {'n', kUnitD, "outer"}, {'v', kOuterD, "x4"},
    {'a', kUnitD, nullptr},
};

struct NamespaceStore : dwarf_testing::ReaderFixture {
    const CObjFileMuxContext context{*mux, "NamespaceStore"};

    NamespaceStore() {
        std::uint32_t offset = 0x10;
        for (const NamespaceRow& row : kNamespaceRows) {
            const int kind = row.sort == 'u'   ? Entry::ek_src_file
                             : row.sort == 'v' ? Entry::ek_var
                                               : Entry::ek_tag;
            Entry& e =
                Add(offset += 0x10, kind, row.parent, row.name == nullptr ? "<unnamed>" : row.name);
            e.type_kind = row.sort == 'v' ? Entry::tk_int : Entry::tk_sc;
            if (row.sort == 'n' || row.sort == 'a')
                e.namespace_kind = row.sort == 'n' ? Entry::nk_named : Entry::nk_anonymous;
        }
        EXPECT_EQ(reader->Entries().size(), std::size_t(kEntryTotal));
        // Filed in reading order, as the symbol processor files them.
        for (Entry& e : reader->Entries())
            if (e.namespace_kind != Entry::nk_none)
                reader->RegisterNamespace(e);
    }

    SymH Sym(std::uint32_t n) { return reader->MakeHiSymHandle(*mux, reader->Entries().At(n)); }
    std::string NameOf(std::uint64_t index) {
        const Entry* e = reader->Entries().At(symbols::CDWARF::EntryNumberOf(index));
        return e == nullptr ? "?" : e->name;
    }
    // The names of the children of every part that the namespace's walk visits: its first part
    // (from the start), then part after part as the list step asks for them, until a part ends
    // the list. Bounded by the store's size.
    std::vector<std::string> Walk(std::uint32_t from) {
        std::vector<std::string> names;
        std::uint64_t cursor = kNone;
        if (reader->NextNamespacePart(At(from), cursor, true) || cursor == kNone)
            return names;
        for (std::size_t steps = 0; steps < kEntryTotal; ++steps) {
            Entry* child = reader->Entries().At(symbols::CDWARF::EntryNumberOf(cursor));
            Entry& part = At(child->parent);
            for (const Entry* e = child; e != nullptr; e = reader->Entries().At(e->next_sibling))
                names.push_back(e->name);
            const std::uint64_t before = cursor;
            if (reader->NextNamespacePart(part, cursor, false)) {
                names.push_back("|");
                break;
            }
            EXPECT_NE(cursor, before) << "a list that goes on moves";
        }
        return names;
    }
};

TEST(DWARFNamespaceTables, FiledWhileReading) {
    NamespaceStore s;
    const auto& named = s.reader->NamespaceParts();
    const struct {
        const char* name;
        std::uint32_t depth;
        std::vector<std::uint32_t> parts;
    } rows[] = {
        {"outer", 1, {kOuterA1, kOuterA2, kOuterB, kOuterC, kOuterD}},
        {"b", 2, {kOuterBA, kCBA, kOuterBB, kCBB}},
        {"c", 1, {kCA, kCB}},
        {"lonely", 1, {kLonely}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(named.count(row.name), 1u);
        ASSERT_EQ(named.at(row.name).size(), 1u);
        ASSERT_EQ(named.at(row.name).count(row.depth), 1u);
        EXPECT_EQ(named.at(row.name).at(row.depth).items, row.parts);
    }
    // A named namespace inside an anonymous one is no part of a namespace of that name.
    EXPECT_EQ(named.count("inner"), 0u);
    EXPECT_EQ(named.size(), std::size(rows));

    // The anonymous ones, by depth and unit.
    const auto& groups = s.reader->AnonymousNamespaceParts();
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups.count(1), 1u);
    const std::map<std::uint32_t, std::vector<std::uint32_t>> units = {
        {kUnitA, {kAnonA1, kAnonA2}}, {kUnitB, {kAnonB}}, {kUnitD, {kAnonD}}};
    ASSERT_EQ(groups.at(1).size(), units.size());
    for (const auto& [unit, parts] : units)
        EXPECT_EQ(groups.at(1).at(unit).items, parts) << unit;

    // The enclosing names of the nested named ones, innermost first.
    const auto& lists = s.reader->NamespaceNames();
    const std::map<std::uint32_t, std::vector<std::string>> enclosing = {
        {kOuterBA, {"outer"}}, {kCBA, {"c"}}, {kOuterBB, {"outer"}}, {kCBB, {"c"}}};
    ASSERT_EQ(lists.size(), enclosing.size());
    for (const auto& [number, names] : enclosing)
        EXPECT_EQ(std::vector<std::string>(lists.at(number).begin(), lists.at(number).end()), names)
            << number;

    // Filing a part again changes nothing.
    s.reader->RegisterNamespace(s.At(kOuterB));
    EXPECT_EQ(named.at("outer").at(1).size(), 5u);
}

TEST(DWARFNamespaceTables, WalksFromPartToPart) {
    NamespaceStore s;
    using Names = std::vector<std::string>;
    const struct {
        const char* what;
        std::uint32_t from;
        Names names;
    } rows[] = {
        // Three units in ascending order; the part in c.cpp has no children and ends the list.
        {"outer", kOuterA1, {"x1", "x2", "b", "x3", "b", "|"}},
        {"outer from a later part", kOuterB, {"x1", "x2", "b", "x3", "b", "|"}},
        // outer::b passes over the parts of c::b, and c::b over those of outer::b.
        {"outer::b", kOuterBA, {"b1", "b2", "|"}},
        {"outer::b from b.cpp", kOuterBB, {"b1", "b2", "|"}},
        {"c::b", kCBB, {"cb1", "cb2", "|"}},
        {"c", kCA, {"b", "b", "|"}},
        // A namespace whose only part has no children lists nothing.
        {"lonely", kLonely, {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(s.Walk(row.from), row.names) << row.what;
}

TEST(DWARFNamespaceTables, AnonymousPartsOfOneUnit) {
    NamespaceStore s;
    const struct {
        const char* what;
        std::uint32_t part;
        bool end;
        std::uint64_t cursor;
    } rows[] = {
        // The unit's second anonymous part follows its first, and the list goes on there.
        {"first part in a.cpp", kAnonA1, false, s.reader->SymbolIndexOfEntry(s.At(kAn2))},
        {"last part in a.cpp", kAnonA2, true, kNone},
        // Another unit's anonymous namespace is another namespace.
        {"only part in b.cpp", kAnonB, true, kNone},
        // A part without children after it ends the list without moving.
        {"part without children", kAnonD, true, kNone},
        // A named namespace inside an anonymous one has no further parts.
        {"named inside anonymous", kInner, true, kNone},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        for (const bool from_start : {false, true}) {
            std::uint64_t cursor = kNone;
            EXPECT_EQ(s.reader->NextNamespacePart(s.At(row.part), cursor, from_start), row.end);
            EXPECT_EQ(cursor, row.cursor);
        }
    }
}

TEST(DWARFNamespaceTables, ListStartAndHandles) {
    NamespaceStore s;
    const std::uint64_t uncounted = 31u << 3 | 5u;
    const auto list = [&](std::uint32_t child) { return std::uint64_t(child) << 8 | uncounted; };
    // Before the load has finished no list index is given.
    std::uint64_t index = 0;
    bool plain = false;
    EXPECT_TRUE(s.reader->NamespaceListStart(kIn1, index, plain));
    EXPECT_EQ(index, kNone);
    EXPECT_FALSE(plain);
    s.reader->SetLoadFinished(true);
    const struct {
        const char* what;
        std::uint32_t entry;
        bool anonymous;
        bool plain;
        std::uint64_t index;
    } starts[] = {
        {"named at unit level", kOuterA1, false, false, list(kX1)},
        {"nested named", kOuterBA, false, false, list(kB1)},
        {"anonymous", kAnonA1, true, true, list(kAn1)},
        {"variable in an anonymous one", kAn1, true, true, kNone},
        {"named inside anonymous", kInner, true, false, list(kIn1)},
        {"without children", kOuterC, false, false, kNone},
        {"unit", kUnitA, false, true, list(kOuterA1)},
        {"no such entry", kEntryTotal + 5, false, true, kNone},
    };
    for (const auto& row : starts) {
        SCOPED_TRACE(row.what);
        index = 0;
        plain = !row.plain;
        EXPECT_EQ(s.reader->NamespaceListStart(row.entry, index, plain), row.anonymous);
        EXPECT_EQ(plain, row.plain);
        EXPECT_EQ(index, row.index);
    }

    const struct {
        const char* what;
        std::uint32_t entry;
        std::uint64_t index;
    } handles[] = {
        // A named namespace's list starts in its first part, whichever part is asked.
        {"first part", kOuterA1, list(kX1)},
        {"part without children", kOuterC, list(kX1)},
        {"nested part in b.cpp", kOuterBB, list(kB1)},
        {"c::b", kCBB, list(kCB1)},
        // Inside an anonymous namespace the list is the part's own children.
        {"anonymous", kAnonA2, list(kAn2)},
        {"named inside anonymous", kInner, list(kIn1)},
        {"anonymous without children", kAnonD, kNone},
        {"only part without children", kLonely, kNone},
        {"not a namespace", kX1, kNone},
    };
    for (const auto& row : handles) {
        SCOPED_TRACE(row.what);
        const handles::HiSymListHandle got = s.reader->NamespaceSymsHandle(s.Sym(row.entry));
        if (row.index == kNone) {
            EXPECT_EQ(got, handles::NullHiSymListHandle());
            continue;
        }
        EXPECT_EQ(got.Owner(), s.owner);
        EXPECT_EQ(got.Index(), row.index) << s.NameOf(got.Index());
    }
    EXPECT_EQ(s.reader->NamespaceSymsHandle(handles::NullHiSymHandle()),
              handles::NullHiSymListHandle());
}

} // namespace
