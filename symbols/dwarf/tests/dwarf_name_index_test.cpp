// The string pool and the name index: pooled texts are one pointer per text and live as long as
// the pool, long ones too; the index keeps sorted number sets per name and converts them once.

#include "symbols/dwarf/dwarf_name_index.h"

#include <gtest/gtest.h>

#include <boost/unordered_set.hpp>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "symbols/dwarf/dwarf_entry_line.h"
#include "symbols/dwarf/dwarf_entry_list.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"

namespace {

using symbols::CDWARFEntryList;
using symbols::CDWARFStringPool;
using symbols::NameIndex;

TEST(DWARFStringPool, EqualTextsAreOnePointer) {
    CDWARFStringPool pool;
    std::string a = "counter", b = "counter";
    const char* pa = pool.Intern(a.c_str());
    EXPECT_EQ(pool.Intern(b.c_str()), pa);
    EXPECT_NE(pa, a.c_str());
    a[0] = 'X';
    EXPECT_STREQ(pa, "counter");
    EXPECT_EQ(pool.Intern(nullptr), nullptr);
    EXPECT_EQ(pool.Count(), 1u);
}

TEST(DWARFStringPool, ManyChunksAndLongTexts) {
    CDWARFStringPool pool;
    std::vector<const char*> kept;
    // Far more than a chunk holds, and texts longer than a chunk's storage.
    for (int i = 0; i < 5000; ++i)
        kept.push_back(pool.Intern(("name_" + std::to_string(i)).c_str()));
    const std::string long_path(5000, 'p');
    const std::string longest(CDWARFStringPool::kChunkText, 'q');
    const char* lp = pool.Intern(long_path.c_str());
    const char* lq = pool.Intern(longest.c_str());
    for (int i = 0; i < 5000; ++i)
        EXPECT_EQ(std::string(kept[i]), "name_" + std::to_string(i));
    EXPECT_EQ(std::string(lp), long_path);
    EXPECT_EQ(std::string(lq), longest);
    EXPECT_EQ(pool.Intern(long_path.c_str()), lp);
    EXPECT_TRUE(pool.IsPooled(lp));
    EXPECT_FALSE(pool.IsPooled(long_path.c_str()));
    pool.Reset();
    EXPECT_EQ(pool.Count(), 0u);
    EXPECT_EQ(pool.Storage().ChunkCount(), 0u);
    EXPECT_STREQ(pool.Intern("again"), "again");
}

// Where each text goes: a chunk holds 4072 bytes; a text that fills it exactly (4071 characters
// and its zero) is packed, one byte more gets storage of its own and leaves the chunk as it was.
TEST(DWARFStringPool, ChunkPlacementAtTheChunkSize) {
    EXPECT_EQ(CDWARFStringPool::kChunkText, 4072);
    struct Case {
        std::vector<std::size_t> lengths;
        std::size_t chunks, own;
        std::ptrdiff_t free;
    } cases[] = {
        {{}, 0, 0, 0},           {{0}, 1, 0, 4071},       {{4071}, 1, 0, 0},
        {{4072}, 0, 1, 0},       {{5000}, 0, 1, 0},       {{10, 4072}, 1, 1, 4061},
        {{4071, 0}, 2, 0, 4071}, {{2000, 2070}, 1, 0, 0}, {{2000, 2071}, 2, 0, 2000},
    };
    for (const Case& c : cases) {
        CDWARFStringPool pool;
        std::vector<std::string> texts;
        std::vector<const char*> pooled;
        for (std::size_t i = 0; i < c.lengths.size(); ++i) {
            texts.push_back(std::string(c.lengths[i], char('a' + i)));
            pooled.push_back(pool.Intern(texts.back().c_str()));
        }
        for (std::size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(pooled[i], texts[i]) << c.lengths.size() << " texts, text " << i;
        EXPECT_EQ(pool.Storage().ChunkCount(), c.chunks) << c.lengths.size();
        EXPECT_EQ(pool.Storage().OwnStorageCount(), c.own) << c.lengths.size();
        EXPECT_EQ(pool.Storage().FreeBytes(), c.free) << c.lengths.size();
    }
}

struct Recorder : symbols::COffsetToIndex {
    void Map(std::uint32_t* n) override { *n = *n / 0x10; }
    void Start(int message, std::int64_t total, std::int64_t* step) override {
        starts.push_back({message, total, *step});
    }
    void Advance() override { ++advances; }
    std::vector<std::vector<std::int64_t>> starts;
    int advances = 0;
};

TEST(NameIndex, AddRemoveFind) {
    CDWARFEntryList store;
    CDWARFStringPool pool;
    NameIndex index(store, pool);
    // Both hash tables are made for 17 buckets, at a maximum load of 1: boost rounds the
    // request up to its own bucket sizes.
    EXPECT_EQ(NameIndex::kInitialBuckets, 17u);
    const std::size_t seventeen =
        boost::unordered_set<const char*, symbols::NameHash, symbols::NameEqual>(17).bucket_count();
    EXPECT_GE(seventeen, 17u);
    EXPECT_EQ(index.NameBucketCount(), seventeen);
    EXPECT_EQ(index.NumberBucketCount(), seventeen);
    EXPECT_EQ(index.MaxLoadFactor(), 1.0f);
    // The index keeps the pool's copy, never the caller's buffer.
    std::string text = "x";
    const char* kept = index.Add(text.c_str(), 7, true);
    EXPECT_NE(kept, text.c_str());
    EXPECT_TRUE(pool.IsPooled(kept));
    text[0] = 'z';
    EXPECT_STREQ(kept, "x");
    EXPECT_EQ(index.Add("x", 3, true), kept);
    EXPECT_EQ(pool.Intern("x"), kept);
    index.Add("x", 7, true);
    index.Add("x", 5, true);
    EXPECT_EQ(index.Find("x").items, (std::vector<std::uint32_t>{3, 5, 7}));
    EXPECT_STREQ(index.Add(nullptr, 1, true), "");
    EXPECT_STREQ(index.Add("", 1, true), "");
    const char* y = index.Add("y", 1, false);
    EXPECT_STREQ(y, "y");
    EXPECT_EQ(index.Add(std::string("y").c_str(), 2, false), y);
    EXPECT_TRUE(index.Find("y").empty());
    EXPECT_TRUE(index.Find(nullptr).empty());
    EXPECT_EQ(index.AllNames().size(), 1u);
    index.Remove("x", 4);
    index.Remove("nothing", 4);
    EXPECT_EQ(index.Find("x").size(), 3u);
    index.RemoveAll("x", {3, 7, 9});
    EXPECT_EQ(index.Find("x").items, (std::vector<std::uint32_t>{5}));
    index.Remove("x", 5);
    EXPECT_TRUE(index.AllNames().empty());
    EXPECT_TRUE(index.Find("x").empty());
    // A name whose set has become empty through RemoveAll stays.
    index.Add("w", 1, true);
    index.RemoveAll("w", {1});
    EXPECT_EQ(index.AllNames().size(), 1u);
    EXPECT_TRUE(index.Find("w").empty());
    index.RemoveAll("absent", {1});
    EXPECT_EQ(index.AllNames().size(), 1u);
    // Growing past the buckets keeps every name.
    for (int i = 0; i < 100; ++i)
        index.Add(("n" + std::to_string(i)).c_str(), std::uint32_t(i), true);
    EXPECT_GT(index.NumberBucketCount(), seventeen);
    EXPECT_EQ(index.Find("n42").items, (std::vector<std::uint32_t>{42}));
    index.Clear();
    EXPECT_TRUE(index.AllNames().empty());
    EXPECT_EQ(index.NumberBucketCount(), seventeen);
    EXPECT_EQ(index.Converted(), -1);
}

// Numbers that land before the end of a long list wait apart and are merged in when read; the
// lists answer as sorted sets whatever the order of additions, removals and reads, and a name
// goes only when its last number does.
TEST(NameIndex, NumbersInAnyOrderAnswerAsSortedSets) {
    CDWARFEntryList store;
    CDWARFStringPool pool;
    NameIndex index(store, pool);
    const char* const names[] = {"i", "x", "count"};
    std::map<std::string, std::set<std::uint32_t>> model;
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    // A long list first, in ascending order as the first pass adds them.
    for (std::uint32_t n = 0; n < 4000; n += 2) {
        index.Add("x", n, true);
        model["x"].insert(n);
    }
    for (int op = 0; op < 30000; ++op) {
        const char* name = names[next(3)];
        const std::uint32_t value = next(5000);
        const std::uint32_t what = next(20);
        if (what < 13) {
            index.Add(name, value, true);
            model[name].insert(value);
        } else if (what < 19) {
            index.Remove(name, value);
            auto& numbers = model[name];
            numbers.erase(value);
        } else {
            const auto& numbers = model[name];
            ASSERT_EQ(index.Find(name).items,
                      std::vector<std::uint32_t>(numbers.begin(), numbers.end()))
                << name << " after " << op << " operations";
        }
    }
    for (const char* name : names) {
        const auto& numbers = model[name];
        EXPECT_EQ(index.Find(name).items,
                  std::vector<std::uint32_t>(numbers.begin(), numbers.end()));
    }

    // A list emptied at its front while later numbers still wait keeps its name and them.
    NameIndex small(store, pool);
    small.Add("b", 100, true);
    small.Add("b", 50, true);
    small.Remove("b", 100);
    ASSERT_EQ(small.AllNames().size(), 1u);
    EXPECT_EQ(small.Find("b").items, (std::vector<std::uint32_t>{50}));
    small.Add("b", 20, true);
    small.Remove("b", 50);
    small.Remove("b", 20);
    EXPECT_TRUE(small.AllNames().empty());
    // A waiting number removed and added again is there once.
    small.Add("c", 0x90, true);
    small.Add("c", 0x30, true);
    small.Remove("c", 0x30);
    small.Add("c", 0x30, true);
    small.Add("c", 0x30, true);
    EXPECT_EQ(small.Find("c").items, (std::vector<std::uint32_t>{0x30, 0x90}));
    // The conversion sees the waiting numbers too (the recorder divides by 0x10).
    small.Add("c", 0x10, true);
    Recorder r;
    small.ConvertOffsets(r);
    EXPECT_EQ(small.Find("c").items, (std::vector<std::uint32_t>{1, 3, 9}));
}

// A text given again at the same address is mostly the same name, but a buffer may hold another
// text by then, and a name erased since must come back whole.
TEST(NameIndex, ATextAtAnAddressSeenBeforeIsReadAgain) {
    CDWARFEntryList store;
    CDWARFStringPool pool;
    NameIndex index(store, pool);
    char buffer[16] = "alpha";
    const char* alpha = index.Add(buffer, 0x10, true);
    EXPECT_EQ(index.Add(buffer, 0x20, true), alpha);
    std::snprintf(buffer, sizeof buffer, "beta");
    const char* beta = index.Add(buffer, 0x30, true);
    EXPECT_STREQ(beta, "beta");
    EXPECT_NE(beta, alpha);
    EXPECT_EQ(index.Find("alpha").items, (std::vector<std::uint32_t>{0x10, 0x20}));
    EXPECT_EQ(index.Find("beta").items, (std::vector<std::uint32_t>{0x30}));
    // The last number of beta goes, and so does the name; the same text at the same address
    // makes it again.
    index.Remove("beta", 0x30);
    EXPECT_EQ(index.AllNames().size(), 1u);
    EXPECT_EQ(index.Add(buffer, 0x40, true), beta);
    EXPECT_EQ(index.AllNames().size(), 2u);
    EXPECT_EQ(index.Find("beta").items, (std::vector<std::uint32_t>{0x40}));
    // A name kept without numbers gets its list when a number comes.
    std::snprintf(buffer, sizeof buffer, "gamma");
    index.Add(buffer, 0x50, false);
    EXPECT_TRUE(index.Find("gamma").empty());
    index.Add(buffer, 0x60, true);
    EXPECT_EQ(index.Find("gamma").items, (std::vector<std::uint32_t>{0x60}));
    index.Clear();
    EXPECT_TRUE(index.AllNames().empty());
    index.Add(buffer, 0x70, true);
    EXPECT_EQ(index.Find("gamma").items, (std::vector<std::uint32_t>{0x70}));
}

TEST(NameIndex, ConvertsOnce) {
    CDWARFEntryList store;
    CDWARFStringPool pool;
    NameIndex empty(store, pool);
    Recorder nothing;
    empty.ConvertOffsets(nothing);
    EXPECT_EQ(empty.Converted(), 0);
    EXPECT_TRUE(nothing.starts.empty());

    NameIndex index(store, pool);
    index.Add("a", 0x20, true);
    index.Add("a", 0x10, true);
    index.Add("b", 0x30, true);
    EXPECT_EQ(index.Converted(), -1);
    Recorder r;
    index.ConvertOffsets(r);
    index.ConvertOffsets(r);
    EXPECT_EQ(index.Converted(), 2);
    ASSERT_EQ(r.starts.size(), 1u);
    EXPECT_EQ(r.starts[0], (std::vector<std::int64_t>{NameIndex::kConversionPhase, 2, 1}));
    EXPECT_EQ(r.advances, 2);
    EXPECT_EQ(index.Find("a").items, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(index.Find("b").items, (std::vector<std::uint32_t>{3}));
}

std::string FullLine(const symbols::CDWARFEntry& e) {
    std::ostringstream out;
    symbols::WriteEntryLine(e, out, symbols::elp_all);
    return out.str();
}

TEST(NameIndex, DumpsOffsetsThenEntries) {
    CDWARFEntryList store;
    for (std::uint32_t i = 0; i < 4; ++i) {
        symbols::CDWARFEntry e;
        e.index = i;
        e.offset = 0x10 * i;
        e.parent = i == 0 ? symbols::kNoEntry : 0;
        e.symbol_kind = symbols::CDWARFEntry::ek_var;
        store.push_back(e);
    }
    CDWARFStringPool pool;
    NameIndex index(store, pool);
    // Thirteen offsets make one full line of twelve and one more.
    for (std::uint32_t offset = 0x10; offset <= 0xd0; offset += 0x10)
        index.Add("b", offset, true);
    index.Add("a", 0x30, true);
    std::ostringstream offsets;
    index.Dump(offsets, nullptr);
    EXPECT_EQ(offsets.str(), "\nSymbol Names and Offsets\n"
                             "    0:    1 a\n"
                             "    0:00000030 \n"
                             "\n"
                             "    1:   13 b\n"
                             "    0:00000010 00000020 00000030 00000040 00000050 00000060 "
                             "00000070 00000080 00000090 000000a0 000000b0 000000c0 \n"
                             "   12:000000d0 \n"
                             "\n"
                             "\n");

    // After the conversion the numbers are entries; those past the store name none.
    Recorder r;
    index.ConvertOffsets(r);
    std::ostringstream entries;
    index.Dump(entries, nullptr);
    std::string expected = "\nSymbol Names and Indices(hex)(Offsets)\n"
                           "    0:    1 a\n"
                           "    0:" +
                           FullLine(*store.At(3)) +
                           "\n"
                           "\n"
                           "    1:   13 b\n";
    for (std::uint32_t n = 1; n <= 13; ++n) {
        char column[8];
        std::snprintf(column, sizeof column, "%5u:", n - 1);
        expected += column + (n < 4 ? FullLine(*store.At(n)) : std::string("<no entry>")) + "\n";
    }
    expected += "\n\n";
    EXPECT_EQ(entries.str(), expected);

    // One name: its entries beside their parents; an entry without a parent names none.
    index.Add("c", 0, true);
    index.Add("c", 2, true);
    std::ostringstream named;
    index.Dump(named, "c");
    EXPECT_EQ(named.str(), "\"c\"\n\"c\"\n" + FullLine(*store.At(0)) + " <no entry>\n" +
                               FullLine(*store.At(2)) + " " + FullLine(*store.At(0)) + "\n\n\n");
    std::ostringstream unknown;
    index.Dump(unknown, "nothing");
    EXPECT_EQ(unknown.str(), "\"nothing\"\n\n");
}

// The reader's pool and the tables that point into it go together: a reset leaves no table
// holding a freed text, and names given afterwards are recorded afresh.
TEST(DWARFStringPool, TheReadersResetEmptiesTheTablesOfPooledTexts) {
    dwarf_testing::ReaderFixture f;
    symbols::CDWARF& r = *f.reader;
    symbols::CDWARFEntry& e = f.Add(0x10, symbols::CDWARFEntry::ek_var);
    EXPECT_STREQ(r.InternEntryName(e, "first"), "first");
    EXPECT_STREQ(r.InternLinkageName(e, "_Z5firstv"), "_Z5firstv");
    r.RegisterName("first", 0x10);
    EXPECT_EQ(r.Names().AllNames().size(), 1u);
    r.ResetStringPool();
    EXPECT_EQ(r.StringPool().Count(), 0u);
    EXPECT_TRUE(r.Names().AllNames().empty());
    EXPECT_EQ(r.Names().Converted(), -1);
    EXPECT_EQ(r.LinkageNameOf(e.index), nullptr);
    EXPECT_STREQ(r.InternEntryName(e, "second"), "second");
    EXPECT_TRUE(r.StringPool().IsPooled(r.InternEntryName(e, "third")));
}

// The dumps' entry lines take a method declaration's text from the reader's linkage names.
TEST(NameIndex, DumpLinesShowLinkageNames) {
    dwarf_testing::ReaderFixture f;
    symbols::CDWARF& r = *f.reader;
    symbols::CDWARFEntry& m = f.Add(0x10, symbols::CDWARFEntry::ek_typedef, symbols::kNoEntry, "f");
    m.class_member = 1;
    m.type_kind = symbols::CDWARFEntry::tk_func;
    m.value = 0;
    r.InternLinkageName(m, "_ZN1A1fEv");
    r.RegisterName("f", 0);
    std::ostringstream out;
    r.Names().Dump(out, "f");
    EXPECT_NE(out.str().find("\"(_ZN1A1fEv)\""), std::string::npos) << out.str();
}

} // namespace
