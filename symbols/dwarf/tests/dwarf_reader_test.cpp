// The reader object over entry stores that the tests build: its state when new, the conversion
// of its offset maps, the handle indices of its entries, lookup by offset on the main and the
// synthetic paths, the reference chains, the member sets, the entry edits of the load passes
// and the staged line build. The stores carry damaged links and references too: every call
// ends and answers as if the link were missing.

#include "symbols/dwarf/dwarf_reader.h"

#include <gtest/gtest.h>

#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>

#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "objfile/obj_file.h"
#include "objfile/obj_file_progress.h"
#include "objfile/support/debug_output.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"

namespace {

using dwarf_testing::ReaderFixture;
using symbols::CDWARF;
using symbols::CDWARFEntry;
using symbols::kNoEntry;
using Operand = CObjFileExpr::Operand;

// The 64-bit all-ones index that stands for "no handle". Entry numbers have their own 32-bit
// marker, kNoEntry, so the two must not be swapped in comparisons.
constexpr std::uint64_t kNone = ~std::uint64_t(0);

// --- The reader object.

TEST(DWARFReader, NewReader) {
    ReaderFixture f;
    CDWARF& r = *f.reader;
    // -1 cannot be a count, so the cache is told apart from the true count of 0 that AllElements
    // gives for an empty store.
    EXPECT_EQ(r.ElementCountCache(), -1);
    EXPECT_EQ(r.LineState(), 0);
    EXPECT_EQ(r.Producer(), 4);
    EXPECT_FALSE(r.ProducerSet());
    EXPECT_FALSE(r.LoadStarted());
    EXPECT_FALSE(r.LoadFinished());
    EXPECT_TRUE(r.Entries().empty());
    EXPECT_EQ(r.AllElements(), 0);
    EXPECT_TRUE(r.IsExecutableFile());
    EXPECT_EQ(r.OwningObjFile(), f.file);
    EXPECT_EQ(r.TempState(), nullptr);
    // Every hash table starts at the hashed containers' own size, at most one entry a bucket.
    const std::size_t by_name =
        boost::unordered_set<const char*, symbols::NameHash, symbols::NameEqual>().bucket_count();
    const std::size_t by_number =
        boost::unordered_map<std::uint32_t, std::string, symbols::OffsetKeyHash>().bucket_count();
    // The name index asks for 17 buckets (boost gives at least that many).
    const std::size_t seventeen =
        boost::unordered_set<const char*, symbols::NameHash, symbols::NameEqual>(17).bucket_count();
    // The expected sizes come from containers built here with the same hash types, so the test
    // does not depend on the bucket numbers that one boost release picks.
    EXPECT_GE(by_name, 1u);
    EXPECT_EQ(r.Names().NameBucketCount(), seventeen);
    EXPECT_EQ(r.Names().NumberBucketCount(), seventeen);
    EXPECT_EQ(r.CompileDirectoryBuckets(), by_number);
    EXPECT_EQ(r.LinkageNameBuckets(), by_number);
    EXPECT_EQ(r.Names().MaxLoadFactor(), 1.0f);
    // The common reader is neither version; the version reader answers itself.
    EXPECT_NE(r.AsDWARF2(), nullptr);
    // The fixture's reader answers as the DWARF 2 reader, so the other conversion has to give
    // null.
    EXPECT_EQ(r.AsDWARF1(), nullptr);
    EXPECT_STREQ(r.DebugInfoSectionName(), ".debug_info");
}

TEST(DWARFReader, PooledNamesAndDefaults) {
    ReaderFixture f;
    CDWARF& r = *f.reader;
    CDWARFEntry& a = f.Add(0x10, CDWARFEntry::ek_var);
    CDWARFEntry& b = f.Add(0x20, CDWARFEntry::ek_func);
    // A std::string gives the text a buffer of its own. The name that comes back has equal text
    // but another address, which shows that the entry points into the pool and not at the caller's
    // memory.
    std::string first = "alpha";
    const char* kept = r.InternEntryName(a, first.c_str());
    EXPECT_STREQ(kept, "alpha");
    EXPECT_NE(kept, first.c_str());
    // An entry that already has a name keeps it: the second text is ignored and the first pointer
    // comes back.
    EXPECT_EQ(r.InternEntryName(a, "beta"), kept);
    // The text comes from a temporary and the entry is another one, yet the pointer is the same.
    // Equal texts share one pooled copy, so pooled names can be compared by address.
    EXPECT_EQ(r.InternEntryName(b, std::string("alpha").c_str()), kept);
    EXPECT_EQ(r.InternEntryName(b, nullptr), nullptr);
    // A linkage name answers each pooled copy given; the entry keeps the first.
    const char* l1 = r.InternLinkageName(b, "_Z1fv");
    const char* l2 = r.InternLinkageName(b, "_Z1gv");
    EXPECT_STREQ(l1, "_Z1fv");
    EXPECT_STREQ(l2, "_Z1gv");
    // Linkage names are looked up by entry number, and an entry that was given none answers null.
    EXPECT_EQ(r.LinkageNameOf(b.index), l1);
    EXPECT_EQ(r.LinkageNameOf(a.index), nullptr);
    EXPECT_EQ(r.InternLinkageName(a, nullptr), nullptr);
    EXPECT_EQ(r.RawElements(), 0);
    EXPECT_TRUE(r.AddressHoleList().empty());
    EXPECT_STREQ(r.ObjfileSimpleName(), f.file->SimpleName());
    // A bad symbol has no location.
    EXPECT_EQ(r.Location(handles::NullHiSymHandle(), nullptr, false), nullptr);
}

TEST(DWARFReader, QueriesFromSeveralThreadsAreSerialised) {
    // The offset resolver's position is shared: unserialised, one thread's answer would come
    // from another's lookup.
    ReaderFixture f;
    // The store is filled before any thread starts; the threads run lookups only. Entry i sits at
    // offset 0x10 * (i + 1), so the right answer can be computed from the offset alone.
    for (std::uint32_t i = 0; i < 2000; ++i)
        f.Add(0x10 * (i + 1), CDWARFEntry::ek_var);
    std::vector<std::thread> threads;
    // Each thread counts its errors in an element of its own, so the counters need no lock.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Every thread walks a different sequence, so the lookups of one keep moving the
            // shared position away from the others. Thread 0 visits 0, 3, 24, 171; thread 1 starts
            // at 499 and goes on to 499 * 7 + 4 = 3497, modulo 2000 = 1497.
            std::uint32_t i = static_cast<std::uint32_t>(t) * 499;
            for (int n = 0; n < 20000; ++n) {
                i = (i * 7 + 3 + static_cast<std::uint32_t>(t)) % 2000;
                const CDWARFEntry* e = f.reader->FindDIE(0x10 * (i + 1), false);
                if (e == nullptr || e->index != i)
                    ++wrong[t];
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong, (std::vector<int>{0, 0, 0, 0}));
}

TEST(DWARFReader, StartReaderLoad) {
    ReaderFixture f;
    EXPECT_EQ(f.reader->StartReaderLoad(), 0);
    EXPECT_TRUE(f.reader->LoadStarted());
    // The workspace of the load exists from StartReaderLoad until ReleaseTempState, after which
    // the pointer is null again. ASSERT stops the test here if there is none.
    ASSERT_NE(f.reader->TempState(), nullptr);
    EXPECT_EQ(f.reader->Producer(), 4);
    f.reader->ReleaseTempState();
    EXPECT_EQ(f.reader->TempState(), nullptr);
}

TEST(DWARFReader, ConvertOffsetMapsKeepsEqualTranslatedKeys) {
    ReaderFixture f;
    f.Add(0x10, CDWARFEntry::ek_var);
    f.Add(0x20, CDWARFEntry::ek_var);
    f.Add(0x30, CDWARFEntry::ek_var);
    // Conversion replaces entry offsets by entry numbers. In this map the offsets are the keys,
    // and it must allow equal keys because several offsets can miss.
    auto& first = f.reader->FirstOffsetMap();
    // 0x11 and 0x12 match no entry: both become all ones, kept in their former order.
    first.emplace(0x30, 300);
    first.emplace(0x12, 120);
    first.emplace(0x10, 100);
    first.emplace(0x11, 110);
    // In the second map the offsets are the values and the keys 7 and 8 stay: 0x20 becomes entry
    // 1, and 0x99, which no entry has, becomes kNoEntry.
    f.reader->SecondOffsets()[7] = 0x20;
    f.reader->SecondOffsets()[8] = 0x99;
    f.reader->ConvertOffsetMaps();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> got(first.begin(), first.end());
    // The result is in the order of the new keys: 0x10 is entry 0 and 0x30 is entry 2. Of the two
    // misses 0x11 came before 0x12 as an offset, so 110 stays ahead of 120 although it was
    // inserted later.
    EXPECT_EQ(got, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                       {0, 100}, {2, 300}, {kNoEntry, 110}, {kNoEntry, 120}}));
    EXPECT_EQ(f.reader->SecondOffsets()[7], 1u);
    EXPECT_EQ(f.reader->SecondOffsets()[8], kNoEntry);
    // Each failed translation is noted once: 0x11, 0x12 and 0x99.
    EXPECT_EQ(f.reader->BadOffsets().size(), 3u);
}

// --- Handle indices.

TEST(DWARFHandleIndices, KindCodesAndSymbolClasses) {
    // The position in the array is the entry kind and the value is the symbol class, a number from
    // 0 to 7. It has to fit the low three bits of a symbol index.
    const int classes[] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 7, 7, 7, 5, 0, 7, 7, 7};
    for (int kind = 0; kind < 17; ++kind)
        EXPECT_EQ(CDWARF::SymbolClassOf(kind), classes[kind]) << kind;
    // The samples from 32 to 39 give the class less 11, so 38 gives 27. From 40 upwards they give
    // 30, except 47, which shares 27 with 38. 20 and 21 stand for themselves, so 21 and 32 meet in
    // one code.
    struct Case {
        int type_class, code;
    } codes[] = {{0, 0},   {20, 20}, {21, 21}, {32, 21}, {33, 22}, {34, 23}, {38, 27},
                 {39, 28}, {40, 30}, {41, 30}, {46, 30}, {47, 27}, {48, 30}, {255, 30}};
    for (const Case& c : codes)
        EXPECT_EQ(CDWARF::KindCodeOf(c.type_class), c.code) << c.type_class;
}

TEST(DWARFHandleIndices, BadHandles) {
    ReaderFixture f;
    for (int i = 0; i < 3; ++i)
        f.Add(0x10 * (i + 1), CDWARFEntry::ek_var);
    // Source handles are checked against this table and not against the entries: with two
    // elements, 0 and 1 are good and 2 is bad.
    f.reader->FileLineIndex().resize(2);
    CDWARF& r = *f.reader;
    using H = handles::HiSymHandle;
    const std::uint32_t o = f.owner;
    const std::uint64_t count = 3;
    // An index carries the entry number above its low eight bits. With three entries 3 << 8 is the
    // first bad index, while 2 << 8 | 7 is good whatever its low byte holds.
    EXPECT_TRUE(r.IsABadHandle(H(o, count << 8)));
    EXPECT_FALSE(r.IsABadHandle(H(o, (count - 1) << 8 | 7)));
    EXPECT_TRUE(r.IsABadHandle(H(o, kNone)));
    EXPECT_TRUE(r.IsABadHandle(handles::NullHiSymHandle()));
    EXPECT_TRUE(r.IsABadHandle(handles::HiSymListHandle(o, count << 8)));
    EXPECT_FALSE(r.IsABadHandle(handles::HiSymListHandle(o, 2 << 8)));
    // Type numbers past the store up to 0x3FFFFFFF name types other tables made.
    using T = handles::HiTypeHandle;
    EXPECT_FALSE(r.IsABadHandle(T(o, std::uint64_t(0x3FFFFFFF) << 8)));
    EXPECT_TRUE(r.IsABadHandle(T(o, std::uint64_t(0x40000000) << 8)));
    EXPECT_FALSE(r.IsABadHandle(T(o, 1 << 8 | 0x3d)));
    EXPECT_TRUE(r.IsABadHandle(handles::NullHiTypeHandle()));
    // The global scope is a good handle though it names no entry here; the null scope is a bad
    // one.
    EXPECT_FALSE(r.IsABadHandle(handles::GlobalScopeHandle()));
    EXPECT_TRUE(r.IsABadHandle(handles::NullHiScopeHandle()));
    EXPECT_FALSE(r.IsABadHandle(handles::HiScopeHandle(o, 2 << 8 | 4)));
    EXPECT_TRUE(r.IsABadHandle(handles::HiScopeHandle(o, 3 << 8 | 4)));
    EXPECT_FALSE(r.IsABadHandle(handles::HiSourceHandle(o, 1)));
    EXPECT_TRUE(r.IsABadHandle(handles::HiSourceHandle(o, 2)));
    EXPECT_TRUE(r.IsABadHandle(handles::HiSourceHandle(o, kNone)));
    // Only the low 32 bits of a source index count: this value is tested as 1. The all-ones index
    // is still bad, as its low half is far past the table.
    EXPECT_FALSE(r.IsABadHandle(handles::HiSourceHandle(o, 0xFFFFFFFF00000001ull)));
    // Entries added later make their handles good.
    f.Add(0x40, CDWARFEntry::ek_var);
    // The check goes by the store's size at the time of the call, so the handle that was bad above
    // is good now that entry 3 exists.
    EXPECT_FALSE(r.IsABadHandle(H(o, count << 8)));
    // The low three bits give the kind: 0x1f ends in 7, a typedef, and as a scope 0x14 ends in 4,
    // a function. Both name entry 0.
    EXPECT_EQ(r.Kind(H(o, 0x1f)), CHiSymbolTableTypes::sk_typedef);
    EXPECT_EQ(r.Kind(handles::HiScopeHandle(o, 0x14)), CHiSymbolTableTypes::sc_func);
    EXPECT_TRUE(r.IsEntryIndex(3 << 8));
    EXPECT_FALSE(r.IsEntryIndex(4 << 8));
    EXPECT_FALSE(r.IsEntryIndex(kNone));
}

TEST(DWARFHandleIndices, SymbolAndTypeIndices) {
    ReaderFixture f;
    CDWARF& r = *f.reader;
    // The references that Add returns are used after further calls of Add, so the store must not
    // move its entries as it grows.
    CDWARFEntry& point = f.Add(0x10, CDWARFEntry::ek_tag, kNoEntry, "point");
    point.type_kind = CDWARFEntry::tk_sc;
    CDWARFEntry& u = f.Add(0x20, CDWARFEntry::ek_tag, kNoEntry, "u");
    u.type_kind = CDWARFEntry::tk_union;
    CDWARFEntry& fx = f.Add(0x30, CDWARFEntry::ek_typedef);
    fx.type_kind = 25; // a fixed-point class
    CDWARFEntry& fn = f.Add(0x40, CDWARFEntry::ek_func, kNoEntry, "main");
    fn.type_kind = CDWARFEntry::tk_func;
    // A symbol index is entry number << 8 | kind code << 3 | symbol class. The structure and the
    // union share code 27 and class 0. For "main" it is 3 << 8 | 28 << 3 | 6 = 0x3e6.
    EXPECT_EQ(r.SymbolIndexOfEntry(point), 0u << 8 | 27 << 3 | 0);
    EXPECT_EQ(r.SymbolIndexOfEntry(u), 1u << 8 | 27 << 3 | 0);
    EXPECT_EQ(r.SymbolIndexOfEntry(fx), 2u << 8 | 21 << 3 | 7);
    EXPECT_EQ(r.SymbolIndexOfEntry(fn), 3u << 8 | 28 << 3 | 6);
    // A type index puts the kind code one bit up and leaves bit 0 free for a flag, so the same
    // entry has different symbol and type indices.
    EXPECT_EQ(r.TypeIndexOfEntry(point), 0u << 8 | 27 << 1);
    // Code 30 asks for the entry's own code, here 21, and any other code, such as the 5 below, is
    // taken as given. The last argument becomes bit 0: 2 << 8 | 21 << 1 | 1 = 0x22b.
    EXPECT_EQ(r.MakeTypeIndex(&fx, 30, 1), 2u << 8 | 21 << 1 | 1);
    EXPECT_EQ(r.MakeTypeIndex(&fx, 5, 0), 2u << 8 | 5 << 1);
    // A made instance stands for its origin; without one it stands for itself.
    CDWARFEntry& inst = f.Add(0xA0000000, CDWARFEntry::ek_func);
    inst.type_kind = CDWARFEntry::tk_func;
    // The target is the number of the origin entry, so the index names entry 3. A number past the
    // store, such as 1000, or kNoEntry falls back to the instance's own number, 4.
    inst.target = 3;
    EXPECT_EQ(r.MakeTypeIndex(&inst, 30, 0), 3u << 8 | 28 << 1);
    inst.target = 1000;
    EXPECT_EQ(r.MakeTypeIndex(&inst, 30, 0), 4u << 8 | 28 << 1);
    inst.target = kNoEntry;
    EXPECT_EQ(r.MakeTypeIndex(&inst, 30, 0), 4u << 8 | 28 << 1);
    // Once the load has finished, types not typed by themselves go through the version.
    r.SetLoadFinished(true);
    // The test reader's table supplies the answer of the version for index 0x36, so 0x4242 can
    // appear only if that way was taken.
    f.reader->canonical[0u << 8 | 27 << 1] = 0x4242;
    EXPECT_EQ(r.TypeIndexOfEntry(point), 0x4242u);
    // A complete entry is typed by itself. The table still holds 0x4242, but it is not asked any
    // more.
    point.complete = 1;
    EXPECT_EQ(r.TypeIndexOfEntry(point), 0u << 8 | 27 << 1);
}

TEST(DWARFHandleIndices, TypeOfSymbol) {
    ReaderFixture f;
    CDWARF& r = *f.reader;
    CDWARFEntry& e = f.Add(0x10, CDWARFEntry::ek_tag, kNoEntry, "colour");
    e.type_kind = CDWARFEntry::tk_enum;
    CDWARFEntry& red = f.Add(0x20, CDWARFEntry::ek_enum_memb, 0, "red");
    red.type_kind = CDWARFEntry::tk_enum;
    // This enumerator has the same parent as "red" but is not of the enumeration class, so the
    // parent alone must not decide its type.
    CDWARFEntry& other = f.Add(0x30, CDWARFEntry::ek_enum_memb, 0, "other");
    other.type_kind = 7;
    CDWARFEntry& orphan = f.Add(0x40, CDWARFEntry::ek_enum_memb);
    orphan.type_kind = CDWARFEntry::tk_enum;
    CDWARFEntry& v = f.Add(0x50, CDWARFEntry::ek_var, kNoEntry, "v");
    v.type_kind = 7;
    // An enumerator of an enumeration is typed by it; one of another class by itself.
    EXPECT_EQ(r.TypeIndexOfSymbol(r.SymbolIndexOfEntry(red)), 0u << 8 | 60);
    EXPECT_EQ(r.TypeIndexOfSymbol(r.SymbolIndexOfEntry(other)), 2u << 8 | 60);
    // Its enumeration missing, it stands for itself.
    EXPECT_EQ(r.TypeIndexOfSymbol(r.SymbolIndexOfEntry(orphan)), 3u << 8 | 60);
    // The one-entry cache answers the same symbol again without the version.
    const int before = f.reader->canonicalisations;
    EXPECT_EQ(r.TypeIndexOfSymbol(r.SymbolIndexOfEntry(orphan)), 3u << 8 | 60);
    EXPECT_EQ(f.reader->canonicalisations, before);
    // The resolver's last offset is that of the orphan, the entry the cached answer belongs to.
    EXPECT_EQ(r.OffsetResolver().LastOffset(), 0x40u);
    // Past the store: all ones, and the cache keeps what it held.
    EXPECT_EQ(r.TypeIndexOfSymbol(std::uint64_t(99) << 8), kNone);
    EXPECT_EQ(r.TypeIndexOfSymbol(r.SymbolIndexOfEntry(orphan)), 3u << 8 | 60);
    EXPECT_EQ(f.reader->canonicalisations, before);
    // After a reset the next query has to be worked out anew, which shows as exactly one more call
    // of the version.
    r.ResetSymbolTypeCache();
    EXPECT_EQ(r.TypeIndexOfSymbol(r.SymbolIndexOfEntry(v)), 4u << 8 | 60);
    EXPECT_EQ(f.reader->canonicalisations, before + 1);
}

TEST(DWARFHandleIndices, ScopeIndices) {
    ReaderFixture f;
    CDWARF& r = *f.reader;
    // The trailing numbers are the entry numbers; the expected scope indices below are built from
    // them, so an entry put in between would shift them all.
    f.Add(0x10, CDWARFEntry::ek_src_file, kNoEntry, "a.c"); // 0
    f.Add(0x20, CDWARFEntry::ek_src_file, kNoEntry, "a.c"); // 1
    f.Add(0x30, CDWARFEntry::ek_var, 0);                    // 2
    f.Add(0x40, CDWARFEntry::ek_var, 1);                    // 3
    f.Add(0x50, CDWARFEntry::ek_func, 0);                   // 4
    f.Add(0x60, CDWARFEntry::ek_var, 4);                    // 5
    f.Add(0x70, CDWARFEntry::ek_typedef);                   // 6
    // A function type makes this typedef a scope of class 4, like a function. Entry 8 is a typedef
    // without it and gives its child no scope.
    f.At(6).type_kind = CDWARFEntry::tk_func;
    f.Add(0x80, CDWARFEntry::ek_parm, 6); // 7
    f.Add(0x90, CDWARFEntry::ek_typedef); // 8
    f.Add(0xA0, CDWARFEntry::ek_var, 8);  // 9
    f.Add(0xB0, CDWARFEntry::ek_tag);     // 10
    f.Add(0xC0, CDWARFEntry::ek_var, 10); // 11
    f.Add(0xD0, CDWARFEntry::ek_lexblk);  // 12
    f.Add(0xE0, CDWARFEntry::ek_var, 12); // 13
    // Two source files of one name are one file scope: the first.
    EXPECT_EQ(r.ParentScopeIndex(&f.At(2)), 0u << 8 | 2);
    EXPECT_EQ(r.ParentScopeIndex(&f.At(3)), 0u << 8 | 2);
    EXPECT_EQ(r.ParentScopeIndex(&f.At(5)), 4u << 8 | 4);
    EXPECT_EQ(r.ParentScopeIndex(&f.At(7)), 6u << 8 | 4);
    EXPECT_EQ(r.ParentScopeIndex(&f.At(9)), kNone);
    EXPECT_EQ(r.ParentScopeIndex(&f.At(11)), 10u << 8 | 3);
    EXPECT_EQ(r.ParentScopeIndex(&f.At(13)), 12u << 8 | 5);
    EXPECT_EQ(r.ParentScopeIndex(&f.At(0)), kNone);
    EXPECT_EQ(r.ParentScopeIndex(nullptr), kNone);
    // A parent number past the store is treated as no parent, so a damaged link ends in the
    // all-ones index and not in a read outside the store.
    f.At(13).parent = 5000;
    EXPECT_EQ(r.ParentScopeIndex(&f.At(13)), kNone);

    // Address records: inside the record's answer only; a made instance by its origin, or by
    // itself.
    CDWARFEntry& fn = f.At(4);
    fn.value = 0x1000;
    fn.value2 = 0x1100;
    CDWARFEntry& inst = f.Add(0xA0000000, CDWARFEntry::ek_func); // 14
    inst.target = 4;
    inst.value = 0x2000;
    inst.value2 = 0x2100;
    // A record holds its start, its entry and its end. The end is exclusive: 0x10ff still belongs
    // to the function and 0x1100 does not.
    const CDWARF::AddressScopeRecord on_fn{0x1000, &fn, 0x1100};
    const CDWARF::AddressScopeRecord on_inst{0x1000, &inst, 0x2100};
    EXPECT_EQ(r.ScopeIndexOfAddressRecord(0x1000, on_fn), 4u << 8 | 4);
    EXPECT_EQ(r.ScopeIndexOfAddressRecord(0x10ff, on_fn), 4u << 8 | 4);
    EXPECT_EQ(r.ScopeIndexOfAddressRecord(0x1100, on_fn), kNone);
    EXPECT_EQ(r.ScopeIndexOfAddressRecord(0xfff, on_fn), kNone);
    // A record cut where an enclosing scope ends answers no further, whatever its entry's end.
    const CDWARF::AddressScopeRecord cut{0x1000, &fn, 0x1080};
    EXPECT_EQ(r.ScopeIndexOfAddressRecord(0x107f, cut), 4u << 8 | 4);
    EXPECT_EQ(r.ScopeIndexOfAddressRecord(0x1080, cut), kNone);
    // The record's range decides, not the entry's: 0x1050 lies below the instance's own start of
    // 0x2000 and is still answered, by the number of its origin, 4.
    EXPECT_EQ(r.ScopeIndexOfAddressRecord(0x1050, on_inst), 4u << 8 | 4);
    inst.target = kNoEntry;
    // The record points at the entry, so the change of target is seen at once. Without an origin
    // the instance answers by its own number, 14.
    EXPECT_EQ(r.ScopeIndexOfAddressRecord(0x2050, on_inst), 14u << 8 | 4);
    // A record without an entry answers nothing, though the address lies in its range.
    EXPECT_EQ(r.ScopeIndexOfAddressRecord(0x2050, {0x1000, nullptr, 0x3000}), kNone);
    f.At(12).value2 = 0x3000;
    EXPECT_EQ(r.ScopeIndexOfAddressRecord(0x2000, {0x1000, &f.At(12), 0x3000}), 12u << 8 | 5);
    f.At(0).value2 = 0x3000;
    EXPECT_EQ(r.ScopeIndexOfAddressRecord(0x2000, {0x1000, &f.At(0), 0x3000}), 0u << 8 | 2);
    // A variable is no scope, so the address gets no answer even from a record that covers it.
    f.At(2).value2 = 0x3000;
    EXPECT_EQ(r.ScopeIndexOfAddressRecord(0x2000, {0x1000, &f.At(2), 0x3000}), kNone);
}

TEST(DWARFHandleIndices, HandleMakers) {
    ReaderFixture f;
    CDWARF& r = *f.reader;
    CDWARFEntry& v = f.Add(0x10, CDWARFEntry::ek_var, kNoEntry, "v");
    v.type_kind = 7;
    // The tests below need an owner other than 0, for which SymbolTypeHandle gives the null
    // handle.
    ASSERT_NE(f.owner, 0u);
    const handles::HiSymHandle s = r.MakeHiSymHandle(*f.mux, &v);
    EXPECT_EQ(s.Owner(), f.owner);
    // Entry 0 with code 7 and class 3 gives 7 << 3 | 3 = 0x3b.
    EXPECT_EQ(s.Index(), 0u << 8 | 7 << 3 | 3);
    EXPECT_EQ(r.MakeHiSymHandle(*f.mux, nullptr), handles::NullHiSymHandle());
    // The three makers shape the index differently: the type handle is worked out from the entry,
    // while the scope handle takes the index 5 as given. A null entry gives the null handle
    // whatever the other arguments are.
    EXPECT_EQ(r.MakeHiTypeHandle(*f.mux, &v).Index(), 7u << 1);
    EXPECT_EQ(r.MakeHiScopeHandle(*f.mux, &v, 5).Index(), 5u);
    EXPECT_EQ(r.MakeHiScopeHandle(*f.mux, nullptr, 5), handles::NullHiScopeHandle());
    // The code is cut to five bits so that it cannot run into the entry number: 33 becomes 1, and
    // the index is 1 << 3 | 6 = 0x0e.
    EXPECT_EQ(r.MakeHiSymListHandle(*f.mux, &v, 33, 6).Index(), 1u << 3 | 6);
    EXPECT_EQ(r.MakeHiSymListHandle(*f.mux, nullptr, 3, 6), handles::NullHiSymListHandle());
    EXPECT_EQ(r.MakeSourceHandle(*f.mux, 9).Index(), 9u);
    // The type handle of a symbol: index + 1, once; an index with bit 0 set is one already.
    const handles::HiTypeHandle t = r.SymbolTypeHandle(handles::HiSymHandle(f.owner, 0x136));
    EXPECT_EQ(t.Index(), 0x137u);
    EXPECT_EQ(r.SymbolTypeHandle(t), t);
    // The index 0x3b is odd, so it passes for a type index already and comes back unchanged.
    EXPECT_EQ(r.SymbolTypeHandle(s).Index(), s.Index());
    EXPECT_EQ(r.SymbolTypeHandle(handles::HiSymHandle(0, 8)), handles::NullHiTypeHandle());
    const handles::HiScopeHandle a(f.owner, 0x100), b(f.owner, 0x200);
    // The pair maps its first scope to its second. Any other scope passes through, the second
    // itself and the global scope included.
    EXPECT_EQ(CDWARF::SubstituteScope({a, b}, a), b);
    EXPECT_EQ(CDWARF::SubstituteScope({a, b}, b), b);
    EXPECT_EQ(CDWARF::SubstituteScope({a, b}, handles::GlobalScopeHandle()),
              handles::GlobalScopeHandle());
    // An all-ones answer from the version must become the null handle and not a handle with an
    // all-ones index. 0x78 has no entry in the table and keeps its index.
    f.reader->canonical[0x77] = kNone;
    EXPECT_EQ(r.CanonicalTypeHandle(*f.mux, handles::HiTypeHandle(f.owner, 0x77)),
              handles::NullHiTypeHandle());
    EXPECT_EQ(r.CanonicalTypeHandle(*f.mux, handles::HiTypeHandle(f.owner, 0x78)).Index(), 0x78u);

    // A reader whose file the multiplexer does not hold makes handles of the owner -3, which
    // no member file answers to.
    dwarf_testing::TestReader stranger(nullptr);
    // This is -3 as an unsigned 32-bit number. It differs from the owner 0, so these handles do
    // not compare equal to null ones.
    const std::uint32_t not_held = 0xFFFFFFFDu;
    EXPECT_EQ(stranger.MakeSymbolHandle(*f.mux, 0x100), handles::HiSymHandle(not_held, 0x100));
    EXPECT_EQ(stranger.MakeTypeHandle(*f.mux, 0x100).Owner(), not_held);
    EXPECT_EQ(stranger.MakeScopeHandle(*f.mux, 0x100).Owner(), not_held);
    EXPECT_EQ(stranger.MakeSourceHandle(*f.mux, 1).Owner(), not_held);
    // With no object file behind the reader, the size of a symbol is reported as -1.
    EXPECT_EQ(stranger.SymbolSizeOfEntry(&v), -1);
}

// --- Entry lookup and reference chains.

TEST(DWARFFindDIE, MainPathAndEdges) {
    ReaderFixture f;
    CDWARF& r = *f.reader;
    for (std::uint32_t o : {0x0bu, 0x20u, 0x31u, 0x80000000u})
        f.Add(o, CDWARFEntry::ek_var);
    // The attribute table stands in for the file's contents: it gives the entry reader an entry
    // without attributes at 0x20.
    f.reader->DIE().attributes[0x20] = {};
    EXPECT_EQ(r.FindDIE(0x0b, false), &f.At(0));
    EXPECT_EQ(r.FindDIE(0x31, false), &f.At(2));
    EXPECT_EQ(r.FindDIE(0x32, false), nullptr);
    EXPECT_EQ(r.FindDIE(0, false), nullptr);
    // The failed lookups of 0x32 and 0 are both recorded; the hits before them add nothing.
    EXPECT_EQ(r.BadOffsets().size(), 2u);
    // Positioning the entry reader: only when asked, and only for entries read from the file.
    const int before = f.reader->DIE().positions;
    EXPECT_EQ(r.FindDIE(0x20, true), &f.At(1));
    EXPECT_EQ(f.reader->DIE().positioned, 0x20u);
    EXPECT_EQ(f.reader->DIE().positions, before + 1);
    // Before the load ends a synthetic offset is looked for in the workspace only.
    EXPECT_EQ(r.FindDIE(0x80000000, true), nullptr);
    // The flag changes where synthetic offsets are searched: the same lookup that gave null now
    // finds entry 3 in the main store. The position count stays, since such an entry has no place
    // in the file to read from.
    r.SetLoadFinished(true);
    EXPECT_EQ(r.FindDIE(0x80000000, true), &f.At(3));
    EXPECT_EQ(f.reader->DIE().positions, before + 1);
    EXPECT_EQ(r.FindDIE(0xFFFFFFFF, false), nullptr);
}

TEST(DWARFFindDIE, SyntheticStores) {
    ReaderFixture f;
    CDWARF& r = *f.reader;
    f.Add(0x10, CDWARFEntry::ek_var);
    // The stores searched below belong to the workspace. The load is not marked as finished, so
    // lookups of synthetic offsets go there.
    auto& ws = r.ResetTempState();
    // The top hexadecimal digit selects the store: 8 gives 1, 9 gives 2, A gives 3, and B up to F
    // give 4. The cases take both ends of the ranges 1 and 4, where a wrong bound would show.
    struct Case {
        std::uint32_t offset;
        int store;
    } cases[] = {{0x80000000u, 1}, {0x8FFFFFFFu, 1}, {0x90000000u, 2},
                 {0xAFFFFFFFu, 3}, {0xB0000000u, 4}, {0xFFFFFFFFu, 4}};
    for (const Case& c : cases) {
        CDWARFEntry e;
        e.offset = c.offset;
        e.value = c.store;
        // Two keyed stores per range: the entry sits in the second, after a lower offset.
        CDWARFEntry low;
        low.offset = c.offset - 1;
        // The cases are listed by rising offset, so each list stays sorted as entries are
        // appended. For 0x8FFFFFFF the first list gets 0x8FFFFFFE and the second gets the entry
        // itself, which makes the search go on past the first list.
        ws.synthetic[c.store][1].push_back(low);
        ws.synthetic[c.store][2].push_back(e);
        // Store 0 is never searched: an entry there with the same offset is not found.
        ws.synthetic[0][1].push_back(e);
    }
    for (const Case& c : cases) {
        const CDWARFEntry* found = r.FindDIE(c.offset, true);
        ASSERT_NE(found, nullptr) << std::hex << c.offset;
        EXPECT_EQ(found->value, std::uint64_t(c.store));
        EXPECT_EQ(found->offset, c.offset);
    }
    // The offset falls in the range of store 2 but no entry has it. Such a miss gives null and,
    // unlike a miss in the main store, leaves no trace among the bad offsets.
    EXPECT_EQ(r.FindDIE(0x90000001u, false), nullptr);
    // The lookups above asked for positioning, but entries of the workspace were not read from the
    // file, so the entry reader has not moved.
    EXPECT_EQ(f.reader->DIE().positions, 0);
    EXPECT_TRUE(r.BadOffsets().empty());
    // Lookups in the main store still work after the synthetic ones.
    EXPECT_EQ(r.FindDIE(0x10, false), &f.At(0));
}

TEST(DWARFChains, SpecificationChains) {
    ReaderFixture f;
    CDWARF& r = *f.reader;
    auto& die = f.reader->DIE().attributes;
    for (std::uint32_t i = 0; i < 8; ++i)
        f.Add(0x10 * (i + 1), CDWARFEntry::ek_func);
    // 0 -> 1 -> 2 by two references; 3 has neither attribute; 4 <-> 5 a cycle; 6 dangles.
    die[0x10] = {{0x3a, 1}, {symbols::at_specification, 0x20}, {symbols::at_abstract_origin, 0x70}};
    die[0x20] = {{symbols::at_abstract_origin, 0x30}};
    die[0x30] = {{0x03, 0}};
    die[0x40] = {};
    die[0x50] = {{symbols::at_specification, 0x60}};
    die[0x60] = {{symbols::at_specification, 0x50}};
    die[0x70] = {{symbols::at_specification, 0x75}};
    EXPECT_EQ(r.FollowSpecificationChain(&f.At(0)), &f.At(2));
    EXPECT_EQ(r.FollowSpecificationChain(&f.At(1)), &f.At(2));
    // An entry that refers to nothing answers null and not itself, so a caller can tell that there
    // was no chain.
    EXPECT_EQ(r.FollowSpecificationChain(&f.At(3)), nullptr);
    // In a cycle the walk stops before it comes back to its start and answers the last entry
    // reached: from 4 that is 5, and from 5 it is 4.
    EXPECT_EQ(r.FollowSpecificationChain(&f.At(4)), &f.At(5));
    EXPECT_EQ(r.FollowSpecificationChain(&f.At(5)), &f.At(4));
    // 0x75 lies between the entries and matches none, so the first step already fails and the
    // answer is null.
    EXPECT_EQ(r.FollowSpecificationChain(&f.At(6)), nullptr);
    EXPECT_EQ(r.FollowSpecificationChain(nullptr), nullptr);
    // A made entry follows its origin's chain; without an origin there is none.
    CDWARFEntry& made = f.Add(0xA0000000, CDWARFEntry::ek_func);
    // The target is an entry number and not an offset. Entry 1 refers on to entry 2, which becomes
    // the answer; 77 is past the store and leaves nothing to follow.
    made.target = 1;
    EXPECT_EQ(r.FollowSpecificationChain(&made), &f.At(2));
    made.target = 77;
    EXPECT_EQ(r.FollowSpecificationChain(&made), nullptr);
}

TEST(DWARFChains, NamespacePath) {
    ReaderFixture f;
    CDWARF& r = *f.reader;
    f.Add(0x10, CDWARFEntry::ek_src_file, kNoEntry, "a.cpp"); // 0
    f.Add(0x20, CDWARFEntry::ek_tag, 0, "outer");             // 1
    f.Add(0x30, CDWARFEntry::ek_tag, 1, "inner");             // 2
    f.Add(0x40, CDWARFEntry::ek_var, 2, "v");                 // 3
    // A namespace kind other than 0 marks the two tags as namespaces. The source file above them
    // has 0 and is left out of the path.
    f.At(1).namespace_kind = 2;
    f.At(2).namespace_kind = 1;
    std::vector<const char*> names;
    r.CollectNamespacePath(f.At(3), names);
    ASSERT_EQ(names.size(), 2u);
    // The path runs from the innermost namespace outwards, so a full name has to be put together
    // from the back.
    EXPECT_STREQ(names[0], "inner");
    EXPECT_STREQ(names[1], "outer");
    // A cycle of namespaces names each once.
    f.At(1).parent = 2;
    names.clear();
    r.CollectNamespacePath(f.At(3), names);
    EXPECT_EQ(names.size(), 2u);
    names.clear();
    r.CollectNamespacePath(f.At(0), names);
    EXPECT_TRUE(names.empty());
}

// --- Member sets and comparisons.

// A data member named x of a class: kind suc_memb, value form 3, a location of one operation.
CDWARFEntry& Member(ReaderFixture& f, std::uint32_t offset, const char* name,
                    std::vector<Operand> location, int form = CDWARFEntry::vk_lv) {
    CDWARFEntry& m = f.Add(offset, CDWARFEntry::ek_suc_memb, kNoEntry, name);
    // The mask keeps the form within two bits.
    m.value_kind = form & 3;
    // The test reader hands out locations by entry offset. A member built with an empty list gets
    // no record at all, which the comparisons must treat as "no location".
    if (!location.empty())
        f.reader->locations[offset] = std::move(location);
    return m;
}

// The operation that adds a member's offset.
Operand Add(std::uint64_t n) {
    return Operand(CObjFileExpr::ok_SUC_offset, n);
}
Operand Lit(std::uint64_t n) {
    return Operand(CObjFileExpr::ok_literal64u, n);
}

TEST(DWARFMemberSets, MembersOfSeveralDefinitions) {
    ReaderFixture f;
    CDWARF::MembersHalf half;
    CDWARF::MakeMemberSet(half, false, *f.reader);
    ASSERT_TRUE(half.set);
    CDWARFEntry& x1 = Member(f, 0x10, "x", {Add(4)});
    CDWARFEntry& x2 = Member(f, 0x20, "x", {Add(4)});
    CDWARFEntry& x8 = Member(f, 0x30, "x", {Add(8)});
    CDWARFEntry& c1 = Member(f, 0x40, "y", {}, CDWARFEntry::vk_cv);
    CDWARFEntry& c2 = Member(f, 0x50, "y", {}, CDWARFEntry::vk_av);
    // Both constants have the value 5, so just the value form sets them apart.
    c1.value = c2.value = 5;
    // Insert answers whether the set took the entry. x2 has the name and the location of x1 and is
    // refused, while x8 differs in its location and is a member of its own.
    EXPECT_TRUE(half.set->Insert(&x1));
    EXPECT_FALSE(half.set->Insert(&x2));
    EXPECT_TRUE(half.set->Insert(&x8));
    EXPECT_TRUE(half.set->Insert(&c2));
    EXPECT_TRUE(half.set->Insert(&c1));
    // A null entry is refused and does not end up in the set.
    EXPECT_FALSE(half.set->Insert(nullptr));
    const std::vector<CDWARFEntry*> members = half.set->Members();
    // The order is by name, then by location, then by value form, and not by insertion: c2 went in
    // before c1 but comes after it.
    EXPECT_EQ(members, (std::vector<CDWARFEntry*>{&x1, &x8, &c1, &c2}));
}

TEST(DWARFMemberSets, BaseMembers) {
    ReaderFixture f;
    CDWARF::MembersHalf half;
    // The flag selects the rule for base members. A named base is known by its name alone, so the
    // second "Base" is refused although its offset is 4 and not 0.
    CDWARF::MakeMemberSet(half, true, *f.reader);
    CDWARFEntry& b1 = Member(f, 0x10, "Base", {Add(0)});
    CDWARFEntry& b2 = Member(f, 0x20, "Base", {Add(4)});
    EXPECT_TRUE(half.set->Insert(&b1));
    EXPECT_FALSE(half.set->Insert(&b2));
    // Unnamed ones with equal locations are one unless their origins' names differ.
    CDWARFEntry& oa = f.Add(0x30, CDWARFEntry::ek_tag, kNoEntry, "A");
    CDWARFEntry& ob = f.Add(0x40, CDWARFEntry::ek_tag, kNoEntry, "B");
    CDWARFEntry& u1 = Member(f, 0x50, nullptr, {Add(0)});
    CDWARFEntry& u2 = Member(f, 0x60, nullptr, {Add(0)});
    CDWARFEntry& u3 = Member(f, 0x70, nullptr, {Add(0)});
    // The targets give the unnamed members their origins: u1 and u3 share "A" and u2 has "B". All
    // three have the same location, so only the origin's name can separate them.
    u1.target = oa.index;
    u2.target = ob.index;
    u3.target = oa.index;
    EXPECT_TRUE(half.set->Insert(&u2));
    EXPECT_TRUE(half.set->Insert(&u1));
    EXPECT_FALSE(half.set->Insert(&u3));
    // Unnamed members come before named ones and are ordered by the origin's name, so u1 with "A"
    // precedes u2 although u2 went in first.
    EXPECT_EQ(half.set->Members(), (std::vector<CDWARFEntry*>{&u1, &u2, &b1}));
}

TEST(DWARFMemberSets, LocationOrderIsAStrictWeakOrder) {
    ReaderFixture f;
    CDWARF& r = *f.reader;
    // Locations whose pairwise test in the plain rule is not transitive, and entries without
    // one: every triple must order consistently and every insertion end.
    std::vector<std::vector<Operand>> locations = {
        {},
        {Add(1)},
        {Add(2)},
        {Lit(1), Add(3)},
        {Lit(2), Add(1)},
        {Lit(1), Add(1)},
        {Lit(1)},
        {Lit(1), Add(1), Add(1)},
    };
    std::vector<CDWARFEntry*> entries;
    // The offset rises before each use, so every member has its own location record.
    std::uint32_t offset = 0x10;
    for (const auto& l : locations)
        entries.push_back(&Member(f, offset += 0x10, "m", l));
    // A second entry without a location, to show that two such entries compare as equal.
    entries.push_back(&Member(f, offset += 0x10, "m", {}));
    for (CDWARFEntry* a : entries) {
        EXPECT_EQ(r.CompareLocations(*a, *a), 0);
        for (CDWARFEntry* b : entries) {
            // The two directions must give exactly opposite numbers; if both said "less", a sorted
            // set could hold the same member twice or lose it.
            EXPECT_EQ(r.CompareLocations(*a, *b), -r.CompareLocations(*b, *a));
            for (CDWARFEntry* c : entries) {
                // With nine entries this tries all 729 triples. Where a comes before b and b
                // before c, a must come before c, or the place of an entry would depend on the
                // order of insertion.
                if (r.CompareLocations(*a, *b) < 0 && r.CompareLocations(*b, *c) < 0) {
                    EXPECT_LT(r.CompareLocations(*a, *c), 0);
                }
            }
        }
    }
    // Single operations order as the operations do; no location comes first.
    EXPECT_LT(r.CompareLocations(*entries[1], *entries[2]), 0);
    EXPECT_LT(r.CompareLocations(*entries[0], *entries[1]), 0);
    EXPECT_EQ(r.CompareLocations(*entries[0], *entries.back()), 0);
    CDWARF::MembersHalf half;
    CDWARF::MakeMemberSet(half, false, r);
    for (CDWARFEntry* e : entries)
        half.set->Insert(e);
    // The two entries without a location are one to the set and all others differ, so eight of the
    // nine stay.
    EXPECT_EQ(half.set->Members().size(), entries.size() - 1);
}

TEST(DWARFComparisons, NamespaceMarkersAndClasses) {
    ReaderFixture f;
    CDWARFEntry& a = f.Add(0x10, CDWARFEntry::ek_tag, kNoEntry, "n");
    CDWARFEntry& b = f.Add(0x20, CDWARFEntry::ek_tag, kNoEntry, "n");
    CDWARFEntry& c = f.Add(0x30, CDWARFEntry::ek_tag, kNoEntry, "m");
    // The fields ma, mb and mc are the namespace kinds of the three entries; ab0 and ab1 are the
    // answers for a and b with the last argument 0 and 1, and ac1 is that for a and c, whose names
    // differ.
    struct Case {
        int ma, mb, mc;
        bool ab0, ab1, ac1;
    } cases[] = {
        {0, 0, 0, true, true, true},    {0, 1, 1, false, false, false},
        {1, 0, 0, false, false, false}, {1, 1, 3, false, true, true},
        {2, 2, 2, true, true, false},   {3, 1, 2, false, true, false},
    };
    for (const Case& k : cases) {
        // The mask keeps the kinds within two bits.
        a.namespace_kind = k.ma & 3;
        b.namespace_kind = k.mb & 3;
        c.namespace_kind = k.mc & 3;
        EXPECT_EQ(CDWARF::NamespaceMarkersMatch(a, b, 0), k.ab0) << k.ma << k.mb;
        EXPECT_EQ(CDWARF::NamespaceMarkersMatch(a, b, 1), k.ab1) << k.ma << k.mb;
        EXPECT_EQ(CDWARF::NamespaceMarkersMatch(a, c, 1), k.ac1) << k.ma << k.mc;
    }
    a.namespace_kind = b.namespace_kind = 0;
    a.type_kind = b.type_kind = CDWARFEntry::tk_sc;
    EXPECT_TRUE(CDWARF::ClassKindsMatch(a, b));
    b.type_kind = CDWARFEntry::tk_union;
    EXPECT_FALSE(CDWARF::ClassKindsMatch(a, b));
    // The flag tells a caller why the answer was false: it is set here because the class kinds, a
    // structure and a union, disagree.
    bool mismatch = false;
    EXPECT_FALSE(CDWARF::NamespaceAndClassMatch(a, b, mismatch));
    EXPECT_TRUE(mismatch);
    b.type_kind = CDWARFEntry::tk_sc;
    // The class kinds agree again, but an entry that is not a tag does not match one that is.
    b.symbol_kind = CDWARFEntry::ek_var;
    EXPECT_FALSE(CDWARF::ClassKindsMatch(a, b));
    // Between namespaces the class comparison does not count: b still has the symbol kind of a
    // variable and matches all the same.
    a.namespace_kind = b.namespace_kind = 1;
    EXPECT_TRUE(CDWARF::ClassKindsMatch(a, b));
}

TEST(DWARFComparisons, EnclosingChainsAndNamespacePaths) {
    ReaderFixture f;
    CDWARF& r = *f.reader;
    f.Add(0x10, CDWARFEntry::ek_src_file, kNoEntry, "a.cpp"); // 0
    f.Add(0x20, CDWARFEntry::ek_src_file, kNoEntry, "b.cpp"); // 1
    f.Add(0x30, CDWARFEntry::ek_tag, 0, "ns");                // 2
    f.Add(0x40, CDWARFEntry::ek_tag, 1, "ns");                // 3
    f.Add(0x50, CDWARFEntry::ek_tag, 2, "point");             // 4
    f.Add(0x60, CDWARFEntry::ek_tag, 3, "point");             // 5
    f.Add(0x70, CDWARFEntry::ek_var);                         // 6
    f.Add(0x80, CDWARFEntry::ek_var);                         // 7
    f.Add(0x90, CDWARFEntry::ek_var, 0);                      // 8
    // Two parallel trees stand here: "point" 4 in "ns" 2 in a.cpp, and "point" 5 in "ns" 3 in
    // b.cpp. They differ only from the units up.
    f.At(2).namespace_kind = f.At(3).namespace_kind = 2;
    f.At(4).type_kind = f.At(5).type_kind = CDWARFEntry::tk_sc;
    // The namespaces agree and the first one's parent is the stop entry.
    EXPECT_TRUE(r.SameEnclosingChain(f.At(4), f.At(5), &f.At(0)));
    // The names are still equal, but a namespace of kind 1 does not agree with one of kind 2, so
    // the chains part below the stop entry.
    f.At(3).namespace_kind = 1;
    EXPECT_FALSE(r.SameEnclosingChain(f.At(4), f.At(5), &f.At(0)));
    f.At(3).namespace_kind = 2;
    // Up to the units the chains agree; the units themselves differ in name.
    EXPECT_FALSE(r.SameEnclosingChain(f.At(4), f.At(5), nullptr));
    // Even with one name the two units do not make the chains equal. A null stop entry lets the
    // walk reach them, so the answer stays false.
    f.At(1).name = f.At(0).name;
    EXPECT_FALSE(r.SameEnclosingChain(f.At(4), f.At(5), nullptr));
    bool mismatch = false;
    // The enclosing chains fail without a stop entry. The flag stays false, as the two classes
    // themselves agree. With the unit of the first as the stop entry the same pair is equivalent.
    EXPECT_FALSE(r.EquivalentDefinitions(nullptr, 1, f.At(4), f.At(5), mismatch));
    EXPECT_FALSE(mismatch);
    EXPECT_TRUE(r.EquivalentDefinitions(&f.At(0), 1, f.At(4), f.At(5), mismatch));
    // Namespace paths.
    EXPECT_TRUE(r.SameNamespacePath(&f.At(6), &f.At(7)));
    EXPECT_FALSE(r.SameNamespacePath(&f.At(6), &f.At(8)));
    EXPECT_TRUE(r.SameNamespacePath(nullptr, nullptr));
    EXPECT_FALSE(r.SameNamespacePath(&f.At(6), nullptr));
    // The units above the two namespaces have no part in this comparison; the names of the
    // namespaces do, as the renaming below shows.
    EXPECT_TRUE(r.SameNamespacePath(&f.At(4), &f.At(5)));
    f.At(3).name = r.StringPool().Intern("other");
    EXPECT_FALSE(r.SameNamespacePath(&f.At(4), &f.At(5)));
    // A parent cycle ends.
    f.At(6).parent = 7;
    f.At(7).parent = 6;
    EXPECT_FALSE(r.SameNamespacePath(&f.At(6), &f.At(7)));
    EXPECT_FALSE(r.SameEnclosingChain(f.At(6), f.At(7), nullptr));
}

// --- Entry maintenance.

TEST(DWARFEntryMaintenance, NamesAndHiding) {
    ReaderFixture f;
    CDWARF& r = *f.reader;
    r.ResetTempState();
    // Three levels below the entry hidden, and a child cycle among them.
    for (std::uint32_t i = 0; i < 6; ++i)
        f.Add(0x10 * (i + 1), CDWARFEntry::ek_tag);
    // Link takes the parent and then the child. Entry 0 gets 1 and 2, under 1 hangs 3, and under 3
    // hangs 4; entry 5 stays outside the tree and must come through untouched.
    f.Link(0, 1);
    f.Link(0, 2);
    f.Link(1, 3);
    f.Link(3, 4);
    // Entry 4 names its ancestor 1 as a child. A walk that did not notice entries it had visited
    // would go round 1, 3 and 4 without end.
    f.At(4).first_child = 1;
    const char* names[] = {"a", "b", "c", "d", "e", "f"};
    for (std::uint32_t i = 0; i < 6; ++i)
        r.SetEntryName(f.At(i), names[i]);
    EXPECT_EQ(r.Names().AllNames().size(), 6u);
    // Before the load completes, the index holds entry offsets: "c" belongs to entry 2 at 0x30.
    EXPECT_EQ(r.Names().Find("c").items, (std::vector<std::uint32_t>{0x30}));
    // The name is already pooled, so registering it for another offset returns the pointer that
    // entry 2 holds. The next call takes out 0x99 alone.
    EXPECT_EQ(r.RegisterName("c", 0x99), f.At(2).name);
    r.UnregisterName("c", 0x99);
    const std::int64_t step = 1;
    // Ticks are counted against a running stage, so one is started with ten items and a step of
    // one.
    f.file->Progress().StartStage(47420, 10, &step, nullptr);
    r.HideEntry(f.At(0), true);
    // Hiding a whole subtree counts as one item of progress, not one for each entry hidden.
    EXPECT_EQ(f.file->Progress().ItemsDone(), 1);
    // The names of entries 0 to 4 have left the index as well, so a lookup can no longer reach a
    // hidden entry.
    EXPECT_EQ(r.Names().AllNames().size(), 1u);
    EXPECT_EQ(r.Names().Find("f").size(), 1u);
    for (std::uint32_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(f.At(i).name_removed) << i;
        // A removed name is an empty text and not null, so it can still be read as a string.
        EXPECT_STREQ(f.At(i).name, "");
    }
    EXPECT_FALSE(f.At(5).name_removed);
    // Clearing a function's name clears its children's, one level down.
    r.SetEntryName(f.At(5), "f");
    CDWARFEntry& child = f.Add(0x70, CDWARFEntry::ek_parm, 5);
    r.SetEntryName(child, "g");
    // The function type is what makes the clearing go down to the children, so it must be set
    // before the call.
    f.At(5).type_kind = CDWARFEntry::tk_func;
    r.ClearEntryName(f.At(5));
    EXPECT_TRUE(r.Names().AllNames().empty());
    EXPECT_STREQ(child.name, "");
}

TEST(DWARFEntryMaintenance, HidesADeepSubtreeWithoutRecursion) {
    // Deeper than a stack of one frame a level would hold.
    ReaderFixture f;
    CDWARF& r = *f.reader;
    constexpr std::uint32_t depth = 300000;
    f.Add(0x10, CDWARFEntry::ek_tag);
    // Each entry has the one before it as its parent, which gives a single chain of 300000 levels.
    for (std::uint32_t i = 1; i < depth; ++i)
        f.Add(0x10 * (i + 1), CDWARFEntry::ek_tag, i - 1);
    // Only the last entry gets a name. Its removal from the index proves that the walk went all
    // the way down.
    r.SetEntryName(f.At(depth - 1), "deepest");
    r.HideEntry(f.At(0), false);
    EXPECT_TRUE(f.At(depth - 1).name_removed);
    EXPECT_TRUE(r.Names().Find("deepest").empty());
}

TEST(DWARFEntryMaintenance, UnlinkMarkAndDuplicates) {
    ReaderFixture f;
    CDWARF& r = *f.reader;
    // The offsets fall from 0x100 to 0xC0 as the entry numbers rise, so an order by number and an
    // order by offset can be told apart below.
    for (std::uint32_t i = 0; i < 5; ++i)
        f.Add(0x100 - 0x10 * i, CDWARFEntry::ek_var);
    f.Link(0, 1);
    f.Link(0, 2);
    f.Link(0, 3);
    r.UnlinkEntry(f.At(2));
    // Taking 2 out makes 1 point at 3. The removed entry keeps its own link to 3, so a walk that
    // stands on it can still go on.
    EXPECT_EQ(f.At(1).next_sibling, 3u);
    EXPECT_EQ(f.At(2).next_sibling, 3u);
    r.UnlinkEntry(f.At(1));
    // The first child has no sibling before it, so the parent's link has to move, here to 3.
    EXPECT_EQ(f.At(0).first_child, 3u);
    // Entries without a parent, and next one with a parent number past the store, have nothing to
    // be taken out of; the calls simply return.
    r.UnlinkEntry(f.At(0));
    r.UnlinkEntry(f.At(4));
    f.At(4).parent = 900;
    r.UnlinkEntry(f.At(4));

    CDWARF::EntryNumbers marks;
    // 77 is past the store and has to be skipped.
    for (std::uint32_t n : {1u, 3u, 77u})
        marks.Insert(n);
    r.PropagateMark(marks);
    // No member of the set is marked yet, so nothing changes. Once entry 3 is marked, the mark
    // spreads to the others of the set, and entry 2, which is not in it, stays clear.
    EXPECT_FALSE(f.At(1).mark);
    f.At(3).mark = 1;
    r.PropagateMark(marks);
    EXPECT_TRUE(f.At(1).mark);
    EXPECT_FALSE(f.At(2).mark);

    // The offsets of later entries are lower: the removal gets them sorted.
    for (std::uint32_t i = 0; i < 5; ++i)
        r.RegisterName("dup", f.At(i).offset);
    CDWARF::EntryNumbers dups;
    for (std::uint32_t n : {0u, 1u, 2u, 4u})
        dups.Insert(n);
    // The set goes in as entry numbers and comes out as the offsets removed. The first number
    // stays registered: of 0, 1, 2 and 4 entry 0 keeps its offset 0x100, while 0xF0, 0xE0 and 0xC0
    // go.
    r.UnregisterDuplicates("dup", dups);
    EXPECT_EQ(dups.items, (std::vector<std::uint32_t>{0xC0, 0xE0, 0xF0}));
    EXPECT_EQ(r.Names().Find("dup").items, (std::vector<std::uint32_t>{0xD0, 0x100}));
    CDWARF::EntryNumbers one;
    one.Insert(3);
    r.UnregisterDuplicates("dup", one);
    // A set of one entry has no duplicate. That entry is the one kept, so the set comes out empty
    // and the index does not change.
    EXPECT_TRUE(one.empty());
    EXPECT_EQ(r.Names().Find("dup").size(), 2u);
}

TEST(DWARFEntryMaintenance, ReferencesGroupsAndMemberChains) {
    ReaderFixture f;
    CDWARF& r = *f.reader;
    auto& ws = r.ResetTempState();
    auto& die = f.reader->DIE().attributes;
    // 0 struct outer { 1 unnamed member of type 2; 3 named member }; 2 union { 4 unnamed of 0 }
    f.Add(0x10, CDWARFEntry::ek_tag);
    f.Add(0x20, CDWARFEntry::ek_suc_memb, 0);
    f.Add(0x30, CDWARFEntry::ek_tag);
    f.Add(0x40, CDWARFEntry::ek_suc_memb, 0, "named");
    f.Add(0x50, CDWARFEntry::ek_suc_memb, 2);
    f.Add(0x60, CDWARFEntry::ek_tag);
    f.Add(0x70, CDWARFEntry::ek_suc_memb, 5, "only");
    // All the members refer to one of the two tags by its offset, so the structure and the union
    // contain each other: a cycle the chain has to end.
    die[0x20] = {{symbols::at_type, 0x30}};
    die[0x40] = {{symbols::at_type, 0x30}};
    die[0x50] = {{symbols::at_type, 0x10}};
    die[0x70] = {{symbols::at_type, 0x10}};
    CDWARF::MemberChain chain;
    // The start is given as member and tag and is stored as tag and member: {9, 0} becomes {0, 9}.
    // From tag 0 the unnamed member 1 leads to 2, and from there member 4 leads back to 0. That
    // pair is recorded, but a tag already seen is not entered again.
    r.BuildMemberChain({9, 0}, chain);
    EXPECT_EQ(chain, (CDWARF::MemberChain{{0, 9}, {2, 1}, {0, 4}}));
    EXPECT_EQ(ws.member_chain_pairs, 3u);
    CDWARF::MemberChain named;
    // Tag 5 has only a named member, and named members are not followed, so the start is the whole
    // chain. The workspace's count runs on over the calls: 3 + 1 = 4.
    r.BuildMemberChain({8, 5}, named);
    EXPECT_EQ(named, (CDWARF::MemberChain{{5, 8}}));
    EXPECT_EQ(ws.member_chain_pairs, 4u);
    CDWARF::MemberChain none;
    // A tag number past the store still gives the starting pair and nothing after it.
    r.BuildMemberChain({8, 4000}, none);
    EXPECT_EQ(none.size(), 1u);

    CDWARF::RefsToSpecs refs("refs_to_specs", true);
    refs.Insert({kNone, 1, 0x30, 0, 0, 0});
    refs.Insert({kNone, 2, 0x35, 0, 0, 0});
    // The last field says that the target, 4, is an entry number already, so it must not be looked
    // up as an offset.
    refs.Insert({kNone, 3, 4, 0, 0, 1});
    r.ResolveReferenceTargets(refs);
    // The second call must change nothing. Without the flag set by the first, the number 2 would
    // be looked up as an offset and lost.
    r.ResolveReferenceTargets(refs);
    EXPECT_EQ(refs[0].target, 2u);
    EXPECT_EQ(refs[1].target, kNoEntry);
    EXPECT_EQ(refs[2].target, 4u);
    EXPECT_EQ(refs[0].target_is_index, 1);

    r.RecordTagReference(f.At(2), f.At(0));
    // A repeated pair is kept once, but the direction counts: 2 to 0 and 0 to 2 are two
    // references.
    r.RecordTagReference(f.At(2), f.At(0));
    r.RecordTagReference(f.At(0), f.At(2));
    EXPECT_EQ(ws.suc_references,
              (std::set<std::pair<std::uint32_t, std::uint32_t>>{{0, 2}, {2, 0}}));
    // The keys are synthetic offsets and the first field is the owner. Entry 2 owns two groups,
    // and the one with the lower key is the answer.
    ws.pending_members[0xB0000020] = {2, {}};
    ws.pending_members[0xB0000010] = {5, {}};
    ws.pending_members[0xB0000030] = {2, {}};
    ASSERT_NE(r.FindMemberGroupOfOwner(f.At(2)), nullptr);
    EXPECT_EQ(r.FindMemberGroupOfOwner(f.At(2))->first, 0xB0000020u);
    EXPECT_EQ(r.FindMemberGroupOfOwner(f.At(0)), nullptr);
}

// --- Load stages and work estimates.

TEST(DWARFLoadStages, ListsRunInOrderAndStopAtAFailure) {
    ReaderFixture f;
    CDWARF& r = *f.reader;
    r.StartReaderLoad();
    EXPECT_TRUE(r.InitLines());
    // 47424, the scoping stage, is absent: the estimate found no work for it, so its phase was not
    // started and the list went on.
    EXPECT_EQ(f.reader->stages_run,
              (std::vector<int>{47421, 47422, 47423, 47425, 47426, 47427, 47428, 47429}));
    EXPECT_EQ(f.reader->scopings, 0);
    EXPECT_TRUE(r.LinesRead());
    f.reader->stages_run.clear();
    // The failing stage itself still appears in the record, but 47427 and those after it do not
    // run.
    f.reader->failing_stages = {47426};
    f.reader->scoping_total = 0;
    // The mark has to be cleared before the next call for the lines to be built again.
    r.SetLinesRead(false);
    // A stopped list still finishes the build, without line information.
    EXPECT_TRUE(r.InitLines());
    EXPECT_EQ(f.reader->stages_run, (std::vector<int>{47421, 47422, 47423, 47425, 47426}));
    // The state goes back to 0, the value a new reader has, while the lines still count as read.
    EXPECT_EQ(r.LineState(), 0);
    EXPECT_TRUE(r.LinesRead());
}

TEST(DWARFLoadStages, ScopingStageStartsItsPhaseOnlyWithWork) {
    ReaderFixture f;
    CDWARF& r = *f.reader;
    const CDWARF::StageList& first = CDWARF::LineStageList(1);
    // The scoping stage is the fourth of the first list, after 47421 to 47423.
    const CDWARF::Stage& scoping = first.first[3];
    EXPECT_EQ(scoping.progress_id, 47424);
    // Having no work is a success: a false answer here would stop the whole list.
    EXPECT_TRUE(r.ScopeSourceAddresses(scoping));
    EXPECT_EQ(f.reader->scopings, 0);
    EXPECT_NE(f.file->Progress().StageId(), 47424);
    // With work, the phase starts with the estimate's total; a step of 0 ticks once a unit.
    f.reader->scoping_total = 5;
    f.reader->scoping_step = 0;
    EXPECT_TRUE(r.ScopeSourceAddresses(scoping));
    EXPECT_EQ(f.reader->scopings, 1);
    EXPECT_EQ(f.file->Progress().StageId(), 47424);
    EXPECT_EQ(f.file->Progress().ItemTotal(), 5);
    EXPECT_EQ(r.LineState(), 2);
    r.AdvanceProgress();
    r.AdvanceProgress();
    EXPECT_EQ(f.file->Progress().ItemsDone(), 2);
    EXPECT_EQ(CDWARF::LineStageList(2).end - CDWARF::LineStageList(2).first, 2);
}

TEST(DWARFLoadStages, CompleteLoadRunsOnce) {
    ReaderFixture f;
    CDWARF& r = *f.reader;
    f.Add(0x10, CDWARFEntry::ek_var, kNoEntry, "v");
    r.RegisterName("v", 0x10);
    r.RegisterName("w", 0x18);
    r.CompleteLoad();
    r.CompleteLoad();
    // The second call of CompleteLoad finds the load finished. Running the conversion again would
    // take the entry numbers for offsets.
    EXPECT_EQ(f.reader->label_maps, 1);
    // Both names are converted, although "w" was registered at 0x18, where no entry begins; its
    // item becomes kNoEntry and is not dropped.
    EXPECT_EQ(r.Names().Converted(), 2);
    EXPECT_EQ(r.Names().Find("v").items, (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(r.Names().Find("w").items, (std::vector<std::uint32_t>{kNoEntry}));
    EXPECT_EQ(f.file->Progress().StageId(), symbols::NameIndex::kConversionPhase);
}

TEST(DWARFLoadStages, Estimates) {
    // Up to 1 << 18 items the step is 0. Past that it is 4096, and it doubles whenever the total
    // passes another doubling: (1 << 19) + 1 gives 8192. The factor stops at 512, so a total of 1
    // << 40 has the same step as (512 << 18) + 1.
    struct Case {
        std::int64_t total, step;
    } cases[] = {{0, 0},
                 {1, 0},
                 {1 << 18, 0},
                 {(1 << 18) + 1, 4096},
                 {(1 << 19) + 1, 4096 * 2},
                 {std::int64_t(512) << 18, 4096 * 256},
                 {(std::int64_t(512) << 18) + 1, 4096 * 512},
                 {std::int64_t(1) << 40, 4096 * 512}};
    for (const Case& c : cases)
        EXPECT_EQ(CDWARF::RefsToSpecsStep(c.total), c.step) << c.total;
    ReaderFixture f;
    CDWARF& r = *f.reader;
    std::int64_t step = -1;
    // Before there is a workspace there is nothing to estimate, and the answer is 0.
    EXPECT_EQ(r.RefsToSpecsEstimate(step), 0);
    auto& ws = r.ResetTempState();
    for (int i = 0; i < 10; ++i)
        ws.refs_to_specs.Insert({kNone, std::uint32_t(i), 0, 0, std::uint8_t(i % 3 == 0), 0});
    // The numbers 0, 3, 6 and 9 carry the flag and are left out: 10 - 4 = 6. So small a total
    // gives the step 0.
    EXPECT_EQ(r.RefsToSpecsEstimate(step), 6);
    EXPECT_EQ(step, 0);
    for (int i = 0; i < 250; ++i)
        r.AddressFileLineScopeMap().Insert({std::uint64_t(i), 0, 0});
    // Here the step is a hundredth of the total, rounded down: 250 gives 2. An empty map gives the
    // step 1, not 0.
    EXPECT_EQ(r.AddressFileLineEstimate(step), 250);
    EXPECT_EQ(step, 2);
    r.AddressFileLineScopeMap().clear();
    EXPECT_EQ(r.AddressFileLineEstimate(step), 0);
    EXPECT_EQ(step, 1);
    EXPECT_EQ(r.VersionCountEstimate(CDWARF::vc_classes, step), 0);
    EXPECT_EQ(step, 1);
}

TEST(DWARFLoadStages, MemoryReportOnlyForLargeDebugInformation) {
    ReaderFixture f;
    f.Add(0x10, CDWARFEntry::ek_var);
    f.Add(0x20, CDWARFEntry::ek_var);
    std::ostringstream out;
    // The stream is a local object, so the previous one is kept and put back before the test ends;
    // otherwise later output would go to a destroyed stream.
    std::ostream* previous = ObjFileDebug::SetDebugStream(&out);
    struct Case {
        bool on;
        std::uint64_t size;
        bool written;
    } cases[] = {{true, 0x10000001, true}, {true, 0x10000000, false}, {false, 0x20000000, false}};
    for (const Case& c : cases) {
        out.str("");
        if (c.on)
            f.file->SetDisplayMemoryStats();
        f.reader->DIE().size = c.size;
        f.reader->ReportMemory("after reading");
        if (c.written) {
            // The report gives the number of entries and then a total of 112, which is 56 for each
            // of the two, so this text is tied to the size of an entry.
            EXPECT_EQ(out.str(), "\nafter reading\n" + std::string(31, ' ') +
                                     "m_Symbols.size =          2(           112)\n\n");
        } else {
            EXPECT_EQ(out.str(), "") << c.size;
        }
        // The option is cleared after each case; left on, it would make the last case write a
        // report.
        f.file->Settings()->display_memory_stats = false;
    }
    ObjFileDebug::SetDebugStream(previous);
    // Both load options are on by default.
    EXPECT_TRUE(f.reader->LoadOption0());
    EXPECT_TRUE(f.reader->LoadOption1());
}

} // namespace
