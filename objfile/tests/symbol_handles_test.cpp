// The generic handles as values: the null handle of a context, the order of the handles by kind
// and entry, and the scope symbol with its duplicate flag.

#include "objfile/symbol_handles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <sstream>
#include <vector>

namespace {

// A context whose tables are never asked for.
class no_tables : public HandleContext {
public:
    symbols::CHiSymbolTable* OwnTable() override { return nullptr; }
    symbols::CHiSymbolTable* HighLevelTable() override { return nullptr; }
    symbols::CLoSymbolTable* FirstLowLevelTable() override { return nullptr; }
    symbols::CLoSymbolTable* SecondLowLevelTable() override { return nullptr; }
};

// The handle of an entry of the first member file's tables.
template <class H>
H Entry(std::uint64_t index) {
    return H(1, index);
}

template <class Handle>
Handle Make(int kind, std::uint64_t high, std::uint64_t low, HandleContext* context = nullptr) {
    Handle handle(context, kind);
    handle.high = Entry<typename Handle::HighHandle>(high);
    handle.low = Entry<handles::LoSymHandle>(low);
    return handle;
}

TEST(GenericHandleValues, TheNullHandleOfAContextKeepsItsKindEvenZero) {
    no_tables context;
    for (int kind : {0, 1, 2, 3, 4}) {
        const CGenericScopeHandle scope(&context, kind);
        EXPECT_EQ(scope.kind, kind);
        EXPECT_EQ(scope.context, &context);
        EXPECT_EQ(scope.high, handles::NullHiScopeHandle());
        EXPECT_EQ(scope.low, handles::NullLoSymHandle());
    }
    // The handle made from an entry still reads kind 0 as the debug information.
    EXPECT_EQ(CGenericScopeHandle(Entry<handles::HiScopeHandle>(3), &context, 0).kind, 1);
    EXPECT_FALSE(CGenericScopeHandle(&context, 0).InHighLevelTable());
    EXPECT_FALSE(CGenericScopeHandle(&context, 0).InLowLevelTable());
}

TEST(GenericHandleValues, SymbolHandlesOrderByKindThenTheEntryOfTheirTable) {
    const struct {
        CGenericSymHandle a;
        CGenericSymHandle b;
        bool less;
        bool greater;
    } rows[] = {
        // The kind decides first, whatever the entries.
        {Make<CGenericSymHandle>(1, 9, 9), Make<CGenericSymHandle>(2, 1, 1), true, false},
        {Make<CGenericSymHandle>(4, 1, 1), Make<CGenericSymHandle>(2, 9, 9), false, true},
        // High-level kinds by the high-level entry; the low-level one takes no part.
        {Make<CGenericSymHandle>(1, 1, 9), Make<CGenericSymHandle>(1, 2, 1), true, false},
        {Make<CGenericSymHandle>(3, 2, 1), Make<CGenericSymHandle>(3, 2, 9), false, false},
        // Low-level kinds by the low-level entry.
        {Make<CGenericSymHandle>(2, 9, 1), Make<CGenericSymHandle>(2, 1, 2), true, false},
        {Make<CGenericSymHandle>(4, 1, 5), Make<CGenericSymHandle>(4, 9, 5), false, false},
        // Other kinds are not ordered.
        {Make<CGenericSymHandle>(0, 1, 1), Make<CGenericSymHandle>(0, 2, 2), false, false},
    };
    int row = 0;
    for (const auto& r : rows) {
        EXPECT_EQ(r.a < r.b, r.less) << row;
        EXPECT_EQ(r.b < r.a, r.greater) << row;
        ++row;
    }
    // A set of the name lookup keeps one handle per kind and entry.
    const std::set<CGenericSymHandle> set = {
        Make<CGenericSymHandle>(2, 1, 5), Make<CGenericSymHandle>(2, 2, 5),
        Make<CGenericSymHandle>(4, 1, 5), Make<CGenericSymHandle>(1, 7, 5)};
    EXPECT_EQ(set.size(), 3u);
}

TEST(GenericHandleValues, AScopeSymbolCarriesBothHandlesAndTheDuplicateFlag) {
    no_tables context;
    const CGenericSymHandle symbol = Make<CGenericSymHandle>(2, 7, 8, &context);
    const CGenericScopeHandle scope = Make<CGenericScopeHandle>(2, 5, 6, &context);
    const CGenericScopeSym pair(symbol, scope, true);
    EXPECT_TRUE(pair.duplicate);
    EXPECT_EQ(pair.kind, 2);
    EXPECT_EQ(pair.context, &context);
    EXPECT_EQ(pair.SymbolHandle().high, Entry<handles::HiSymHandle>(7));
    EXPECT_EQ(pair.SymbolHandle().low, Entry<handles::LoSymHandle>(8));
    EXPECT_EQ(pair.ScopeHandle().high, Entry<handles::HiScopeHandle>(5));
    EXPECT_EQ(pair.ScopeHandle().kind, 2);

    // Copies and assignments carry the flag.
    CGenericScopeSym copy = pair;
    EXPECT_TRUE(copy.duplicate);
    copy = CGenericScopeSym(symbol, scope);
    EXPECT_FALSE(copy.duplicate);
    std::vector<CGenericScopeSym> grown;
    for (int i = 0; i < 100; ++i)
        grown.push_back(pair);
    EXPECT_TRUE(grown.front().duplicate && grown.back().duplicate);

    // The flag takes no part in equality.
    EXPECT_EQ(copy, pair);
}

TEST(GenericHandleValues, AScopeSymbolEqualsTheSymbolOfItsKindAndEntry) {
    const struct {
        CGenericSymHandle pairs;
        CGenericSymHandle symbol;
        bool equal;
    } rows[] = {
        // Low-level kinds compare the low-level entries.
        {Make<CGenericSymHandle>(2, 1, 5), Make<CGenericSymHandle>(2, 9, 5), true},
        {Make<CGenericSymHandle>(2, 1, 5), Make<CGenericSymHandle>(2, 1, 6), false},
        // The same ELF symbol through the first and the second low-level table.
        {Make<CGenericSymHandle>(2, 1, 5), Make<CGenericSymHandle>(4, 1, 5), false},
        // High-level kinds compare the high-level entries.
        {Make<CGenericSymHandle>(1, 3, 5), Make<CGenericSymHandle>(1, 3, 6), true},
        {Make<CGenericSymHandle>(3, 3, 5), Make<CGenericSymHandle>(3, 4, 5), false},
        {Make<CGenericSymHandle>(3, 3, 5), Make<CGenericSymHandle>(1, 3, 5), false},
        // Kind 0 names no table.
        {Make<CGenericSymHandle>(0, 3, 5), Make<CGenericSymHandle>(0, 3, 5), false},
    };
    int row = 0;
    for (const auto& r : rows) {
        const CGenericScopeSym pair(r.pairs, CGenericScopeHandle(nullptr, r.pairs.kind));
        EXPECT_EQ(pair == r.symbol, r.equal) << row;
        ++row;
    }
}

// A generic handle holds the high-level table's own handle: made from any owner (a member file,
// the I/O table, the handles no file made, none), it gives that handle back, equal to it and
// printed as it is, and generic handles of one kind order as their handles do (owners unsigned).
TEST(GenericHandleValues, TheHighHandleIsTheTablesOwnHandleAndOrdersAsIt) {
    const struct {
        std::uint32_t owner;
        std::uint64_t index;
        const char* text;
    } rows[] = {
        // In the order of the handles.
        {0, ~std::uint64_t(0), "00000000ffffffffffffffff"},
        {1, 0x2a, "00000001000000000000002a"},
        {3, 0x29, "000000030000000000000029"},
        {3, 0x2a, "00000003000000000000002a"},
        {handles::io_owner, 5, "fffffffe0000000000000005"},
        {handles::special_owner, static_cast<std::uint64_t>(-255), "ffffffffffffffffffffff01"},
        {handles::special_owner, static_cast<std::uint64_t>(-250), "ffffffffffffffffffffff06"},
    };
    no_tables context;
    std::vector<CGenericScopeHandle> generic;
    for (const auto& r : rows) {
        const handles::HiScopeHandle own(r.owner, r.index);
        const CGenericScopeHandle scope(own, &context, 1);
        EXPECT_EQ(scope.high, own) << r.text;
        EXPECT_EQ(scope.high.Owner(), r.owner) << r.text;
        EXPECT_EQ(scope.high.Index(), r.index) << r.text;
        std::ostringstream printed;
        printed << scope.high;
        EXPECT_EQ(printed.str(), r.text);
        generic.push_back(scope);
    }
    // The shared handles are the same values as those made from their owner and index.
    EXPECT_EQ(generic[0].high, handles::NullHiScopeHandle());
    EXPECT_EQ(generic[5].high, handles::GlobalScopeHandle());
    EXPECT_EQ(generic[6].high, handles::AllScopesHandle());
    for (std::size_t a = 0; a < generic.size(); ++a) {
        for (std::size_t b = 0; b < generic.size(); ++b) {
            EXPECT_EQ(generic[a] < generic[b], a < b) << rows[a].text << " " << rows[b].text;
            EXPECT_EQ(generic[a].high < generic[b].high, a < b) << rows[a].text;
            EXPECT_EQ(SameEntry(generic[a], generic[b]), a == b) << rows[a].text;
        }
    }
    std::vector<CGenericScopeHandle> shuffled(generic.rbegin(), generic.rend());
    std::sort(shuffled.begin(), shuffled.end());
    for (std::size_t i = 0; i < generic.size(); ++i)
        EXPECT_EQ(shuffled[i].high, generic[i].high) << i;
}

// Copies of a generic handle share the table's handle; a handle made afresh with the same owner
// and index is equal to it, and a default generic handle holds the null handles.
TEST(GenericHandleValues, CopiesAndFreshHandlesOfOneEntryAreEqual) {
    const CGenericTypeHandle type(handles::HiTypeHandle(2, 0x700), nullptr, 1);
    const CGenericTypeHandle copy = type;
    EXPECT_EQ(copy.high, type.high);
    EXPECT_EQ(copy.high, handles::HiTypeHandle(2, 0x700));
    EXPECT_EQ(copy.high, type.high.Copy());
    EXPECT_NE(copy.high, handles::HiTypeHandle(2, 0x701));
    EXPECT_NE(copy.high, handles::HiTypeHandle(3, 0x700));
    const CGenericTypeHandle none;
    EXPECT_EQ(none.high, handles::NullHiTypeHandle());
    EXPECT_EQ(none.low, handles::NullLoSymHandle());
    EXPECT_FALSE(none.high < handles::NullHiTypeHandle());
    EXPECT_FALSE(handles::NullHiTypeHandle() < none.high);
}

} // namespace
