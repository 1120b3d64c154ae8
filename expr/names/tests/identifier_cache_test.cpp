// Plain identifiers looked up through the program-file context's name cache over a DWARF
// fixture: a name is searched in the tables once while its entry lives, found or not; the cache
// keeps the 1024 most recently used names.

#include "debug/download/program_file_state.h"
#include "expr/names/name_lookup.h"
#include "expr/values/tests/support_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace expr_names;

struct CachedLookup : expr_test::FixtureThread {
    CachedLookup()
        : FixtureThread(expr_test::FixtureProgram("c_be_dwarf2_O0"), TargetAddress::kind_32),
          lookup(&thread, *context, false) {}
    bool Find(const std::string& name) {
        CGenericSymHandle symbol(context, ProgramFileContext::kHiTableKind);
        return lookup.LookUpIdentifier(name, symbol);
    }
    NameLookup lookup;
};

TEST(IdentifierCache, EachNameIsSearchedOnceWhileItsEntryLives) {
    CachedLookup f;
    ASSERT_TRUE(f.loaded);
    symbols::CHiSymbolTable& table = *f.Table();

    // The typedef of the header (gdb: whatis cell is word), and an enumerator, whose type is the
    // enumeration (gdb: whatis RED is enum colour).
    CGenericSymHandle symbol(f.context, ProgramFileContext::kHiTableKind);
    ASSERT_TRUE(f.lookup.LookUpIdentifier("cell", symbol));
    EXPECT_EQ(table.Kind(symbol.high), symbols::CHiSymbolTable::sk_typedef);
    EXPECT_STREQ(table.Name(symbol.high), "cell");
    ASSERT_TRUE(f.lookup.LookUpIdentifier("RED", symbol));
    EXPECT_EQ(table.Type(table.TypeHandle(symbol.high)), symbols::CHiSymbolTable::bt_enum);
    EXPECT_STREQ(table.TagName(table.TypeHandle(symbol.high)), "colour");
    // A variable is not this lookup's: the scoped lookup finds it.
    EXPECT_FALSE(f.lookup.LookUpIdentifier("counter", symbol));
    EXPECT_EQ(f.lookup.TableSearches(), 3u);

    // An unknown name: searched once, and its failure is remembered.
    EXPECT_FALSE(f.Find("no_such_symbol"));
    EXPECT_FALSE(f.Find("no_such_symbol"));
    EXPECT_EQ(f.lookup.TableSearches(), 4u);
    ASSERT_TRUE(f.lookup.LookUpIdentifier("cell", symbol)) << "still found from the cache";
    EXPECT_EQ(f.lookup.TableSearches(), 4u);
    EXPECT_EQ(f.context->NameCache()->RecencyOrder().front(), "cell");
}

TEST(IdentifierCache, TheLeastRecentlyUsedNameGoesFirst) {
    CachedLookup f;
    ASSERT_TRUE(f.loaded);
    ProgramFileNameCache& cache = *f.context->NameCache();
    EXPECT_FALSE(f.Find("first_name"));
    EXPECT_TRUE(f.Find("cell"));
    for (int i = 0; i < 1022; ++i)
        f.Find("name_" + std::to_string(i));
    EXPECT_EQ(cache.Size(), 1024u);
    const std::size_t searches = f.lookup.TableSearches();
    // Used again, cell moves to the front; first_name is now the least recently used.
    EXPECT_TRUE(f.Find("cell"));
    EXPECT_EQ(cache.RecencyOrder().back(), "first_name");
    f.Find("name_1022");
    EXPECT_EQ(cache.Size(), 1024u);
    EXPECT_EQ(f.lookup.TableSearches(), searches + 1);
    EXPECT_TRUE(f.Find("cell"));
    EXPECT_EQ(f.lookup.TableSearches(), searches + 1) << "cell stayed";
    EXPECT_FALSE(f.Find("first_name"));
    EXPECT_EQ(f.lookup.TableSearches(), searches + 2) << "first_name was evicted";
    EXPECT_EQ(cache.RecencyOrder().size(), 1024u);

    // A reload of the program empties the cache with the other per-program lists.
    f.context->State()->ClearLists();
    EXPECT_EQ(cache.Size(), 0u);
    EXPECT_TRUE(f.Find("cell"));
    EXPECT_EQ(f.lookup.TableSearches(), searches + 3);
}

} // namespace
