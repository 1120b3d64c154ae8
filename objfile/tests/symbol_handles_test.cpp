// The generic handles as values: the null handle of a context, the order of the handles by kind
// and entry, and the scope symbol with its duplicate flag.

#include "objfile/symbol_handles.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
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

const std::shared_ptr<const void> kOwner = std::make_shared<int>(0);

SymbolTableHandle Entry(std::uint64_t index) {
    return SymbolTableHandle{kOwner, index, 1};
}

template <class Handle>
Handle Make(int kind, std::uint64_t high, std::uint64_t low, HandleContext* context = nullptr) {
    Handle handle(context, kind);
    handle.high = Entry(high);
    handle.low = Entry(low);
    return handle;
}

TEST(GenericHandleValues, TheNullHandleOfAContextKeepsItsKindEvenZero) {
    no_tables context;
    for (int kind : {0, 1, 2, 3, 4}) {
        const CGenericScopeHandle scope(&context, kind);
        EXPECT_EQ(scope.kind, kind);
        EXPECT_EQ(scope.context, &context);
        EXPECT_EQ(scope.high, SymbolTableHandle());
        EXPECT_EQ(scope.low, SymbolTableHandle());
    }
    // The handle made from an entry still reads kind 0 as the debug information.
    EXPECT_EQ(CGenericScopeHandle(Entry(3), &context, 0).kind, 1);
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
    EXPECT_EQ(pair.SymbolHandle().high, Entry(7));
    EXPECT_EQ(pair.SymbolHandle().low, Entry(8));
    EXPECT_EQ(pair.ScopeHandle().high, Entry(5));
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

} // namespace
