// The reader's scope answers over one entry store built entry by entry: two units of one name, a
// unit without functions, global and static functions with blocks, an inlined instance, nested
// classes, structures and unions, and functions split into pieces; the scopes of symbols, the
// symbols, types, files and overlays of scopes, their address ranges, and the enclosed scopes
// from the global scope down to blocks.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "objfile/obj_file_mux_context.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"

namespace {

using symbols::CDWARFEntry;
using Entry = CDWARFEntry;
using Scopes = std::vector<handles::HiScopeHandle>;
using Ranges = symbols::CHiSymbolTable::AddressPairs;
using CodeRanges = std::initializer_list<std::pair<std::uint64_t, std::uint64_t>>;

// Entry numbers of the store below.
enum : std::uint32_t {
    kUnitA = 0,
    kGlobalF,
    kBlock,
    kBlockNoCode,
    kInlined,
    kLocalStruct,
    kStaticF,
    kOuter,
    kInner,
    kNestedStruct,
    kNamedUnion,
    kUnnamedUnion,
    kVariable,
    kNested,
    kNestedPiece1,
    kNestedPiece2,
    kEmptyPiece,
    kUnitB,
    kUnitC,
    kGlobalC,
    kSplit,
    kSplitPiece1,
    kSplitPiece2,
    kUnitA2,
    kStaticA2,
    kEnumScoped,
    kEnumPlain,
    kPointT,
    kNamespace,
    kEntryCount
};

struct ScopeStore : dwarf_testing::ReaderFixture {
    // The reader reaches its file's multiplexer while a forwarding context holds it.
    const CObjFileMuxContext context{*mux, "ScopeStore"};
    ScopeStore() {
        std::uint32_t offset = 0x10;
        std::uint32_t made = symbols::kInstanceOffsetBase;
        const auto add = [&](int kind, std::uint32_t parent, const char* name = nullptr,
                             bool synthetic = false) -> Entry& {
            Entry& e = Add(synthetic ? made++ : (offset += 0x10), kind, parent, name);
            return e;
        };
        const auto code = [](Entry& e, std::uint64_t low, std::uint64_t high) {
            e.value = low;
            e.value2 = high;
            e.value_kind = Entry::vk_av;
        };
        const auto tag = [&](std::uint32_t parent, int type_kind, const char* name) -> Entry& {
            Entry& e = add(Entry::ek_tag, parent, name);
            e.type_kind = static_cast<std::uint8_t>(type_kind);
            e.complete = 1;
            return e;
        };
        add(Entry::ek_src_file, symbols::kNoEntry, "a.c");
        Entry& global = add(Entry::ek_func, kUnitA, "global_f");
        global.scope_kind = Entry::sk_global;
        code(global, 0x1000, 0x1100);
        code(add(Entry::ek_lexblk, kGlobalF), 0x1010, 0x1020);
        add(Entry::ek_lexblk, kGlobalF).value = ~std::uint64_t(0);
        Entry& inlined = add(Entry::ek_func, kGlobalF, "helper");
        inlined.inlined = 1;
        code(inlined, 0x1030, 0x1040);
        tag(kGlobalF, Entry::tk_sc, "local");
        Entry& file_static = add(Entry::ek_func, kUnitA, "static_f");
        file_static.scope_kind = Entry::sk_file;
        code(file_static, 0x1200, 0x1280);
        tag(kUnitA, Entry::tk_sc, "Outer");
        tag(kOuter, Entry::tk_sc, "Inner");
        tag(kOuter, Entry::tk_sc, "Nested");
        tag(kOuter, Entry::tk_union, "U");
        tag(kOuter, Entry::tk_union, nullptr);
        add(Entry::ek_var, kUnitA, "counter");
        // A function nested in global_f whose code is split into two pieces and an empty one.
        Entry& nested = add(Entry::ek_func, kGlobalF, "nested");
        code(nested, 0x1050, 0x1060);
        for (const auto& [low, high] :
             CodeRanges{{0x1080, 0x1090}, {0x0f00, 0x0f10}, {0x100, 0x100}}) {
            Entry& piece = add(Entry::ek_func, kGlobalF, nullptr, true);
            piece.target = kNested;
            code(piece, low, high);
        }
        add(Entry::ek_src_file, symbols::kNoEntry, "b.c");
        add(Entry::ek_src_file, symbols::kNoEntry, "c.c");
        Entry& global_c = add(Entry::ek_func, kUnitC, "main");
        global_c.scope_kind = Entry::sk_global;
        code(global_c, 0x2000, 0x2040);
        // A function directly in its unit split into a main range and two further pieces.
        Entry& split = add(Entry::ek_func, kUnitC, "split");
        split.scope_kind = Entry::sk_global;
        code(split, 0x3000, 0x3040);
        for (const auto& [low, high] : CodeRanges{{0x5000, 0x5010}, {0x2800, 0x2810}}) {
            Entry& piece = add(Entry::ek_func, kUnitC, nullptr, true);
            piece.target = kSplit;
            // The reader's copy keeps the declaration scope of the function it continues.
            piece.scope_kind = Entry::sk_global;
            code(piece, low, high);
        }
        add(Entry::ek_src_file, symbols::kNoEntry, "a.c");
        Entry& static_a2 = add(Entry::ek_func, kUnitA2, "other");
        static_a2.scope_kind = Entry::sk_file;
        code(static_a2, 0x6000, 0x6010);
        tag(kUnitA2, Entry::tk_enum, "scoped").enum_flag = 1;
        tag(kUnitA2, Entry::tk_enum, "plain");
        Entry& alias = add(Entry::ek_typedef, kUnitA2, "point_t");
        alias.type_kind = Entry::tk_sc;
        Entry& ns = add(Entry::ek_namespace, kUnitA2, "space");
        ns.namespace_kind = Entry::nk_named;
        ns.type_kind = Entry::tk_sc;
        ns.complete = 1;
        // The top-level units, the second unit of a name left out until a test links it.
        At(kUnitA).next_sibling = kUnitB;
        At(kUnitB).next_sibling = kUnitC;
        reader->DIE().tags[At(kInner).offset] = symbols::dk_class;
        reader->DIE().tags[At(kNestedStruct).offset] = symbols::dk_structure;
        // The typedef's type is the class Outer.
        reader->canonical[std::uint64_t(kPointT) << 8 | 60] =
            std::uint64_t(kOuter) << 8 | CHiSymbolTableTypes::bt_SUC << 1;
    }
    handles::HiScopeHandle Scope(std::uint32_t n, int kind) {
        return handles::HiScopeHandle(owner, std::uint64_t(n) << 8 | std::uint64_t(kind));
    }
    handles::HiSymHandle Sym(std::uint32_t n) {
        return reader->MakeHiSymHandle(*mux, reader->Entries().At(n));
    }
    Scopes Enclosed(const handles::HiScopeHandle& scope, int expected_count) {
        Scopes out{Scope(kVariable, 7)};
        EXPECT_EQ(reader->EnclosedScopes(scope, out), expected_count);
        out.erase(out.begin());
        return out;
    }
};

TEST(DWARFScopeQueries, EnclosedScopesWalkFromTheGlobalScopeDownToBlocks) {
    ScopeStore f;
    ASSERT_EQ(f.reader->Entries().size(), kEntryCount);
    // Each unit's file scope, the unit without functions included, then its global functions.
    EXPECT_EQ(f.Enclosed(handles::GlobalScopeHandle(), 6),
              (Scopes{f.Scope(kUnitA, 2), f.Scope(kGlobalF, 4), f.Scope(kUnitB, 2),
                      f.Scope(kUnitC, 2), f.Scope(kGlobalC, 4), f.Scope(kSplit, 4)}));
    // The further pieces of a function are not functions of their own, under the global scope
    // nor under their file scope.
    EXPECT_EQ(f.Enclosed(f.Scope(kUnitC, 2), 2),
              (Scopes{f.Scope(kGlobalC, 4), f.Scope(kSplit, 4)}));
    // The second unit of a name is listed as it is, its static function under its file scope.
    f.At(kUnitC).next_sibling = kUnitA2;
    const Scopes all = f.Enclosed(handles::GlobalScopeHandle(), 7);
    ASSERT_EQ(all.size(), 7u);
    EXPECT_EQ(all.back(), f.Scope(kUnitA2, 2));
    // A file scope holds its functions, static or global, and its classes; a variable is none.
    EXPECT_EQ(f.Enclosed(f.Scope(kUnitA, 2), 3),
              (Scopes{f.Scope(kGlobalF, 4), f.Scope(kStaticF, 4), f.Scope(kOuter, 3)}));
    // A scoped enumeration is a class scope, a plain one is not.
    EXPECT_EQ(f.Enclosed(f.Scope(kUnitA2, 2), 2),
              (Scopes{f.Scope(kStaticA2, 4), f.Scope(kEnumScoped, 3)}));
    // A function: its block with code, its inlined and nested functions, its local class; not
    // the block without code nor the reader's pieces.
    EXPECT_EQ(f.Enclosed(f.Scope(kGlobalF, 4), 4),
              (Scopes{f.Scope(kBlock, 5), f.Scope(kInlined, 4), f.Scope(kLocalStruct, 3),
                      f.Scope(kNested, 4)}));
    // A class: a nested class and a named union; not a nested structure nor an unnamed union.
    EXPECT_EQ(f.Enclosed(f.Scope(kOuter, 3), 2),
              (Scopes{f.Scope(kInner, 3), f.Scope(kNamedUnion, 3)}));
    EXPECT_EQ(f.Enclosed(f.Scope(kBlock, 5), 0), Scopes{});
    EXPECT_EQ(f.Enclosed(handles::NullHiScopeHandle(), -1), Scopes{});
    EXPECT_EQ(f.Enclosed(f.Scope(kEntryCount, 4), -1), Scopes{});
    EXPECT_EQ(f.Enclosed(f.Scope(kGlobalF, 6), 0), Scopes{});
}

TEST(DWARFScopeQueries, AScopeIsNeverItsOwnEnclosedScope) {
    ScopeStore f;
    Scopes out;
    // A child that would make the scope asked about is left out.
    f.reader->AppendChildScope({f.Scope(kBlock, 5), handles::NullHiScopeHandle()}, out,
                               f.At(kBlock));
    EXPECT_TRUE(out.empty());
    f.reader->AppendChildScope({f.Scope(kGlobalF, 4), handles::NullHiScopeHandle()}, out,
                               f.At(kBlock));
    f.reader->AppendChildScope({f.Scope(kGlobalF, 4), handles::NullHiScopeHandle()}, out,
                               f.At(kOuter));
    f.reader->AppendChildScope({f.Scope(kGlobalF, 4), handles::NullHiScopeHandle()}, out,
                               f.At(kStaticF));
    EXPECT_EQ(out, (Scopes{f.Scope(kBlock, 5), f.Scope(kOuter, 3), f.Scope(kStaticF, 4)}));
}

TEST(DWARFScopeQueries, AddressesOfAScopeSpanItsPieces) {
    ScopeStore f;
    struct Row {
        std::uint32_t entry;
        int kind;
        std::uint64_t start, end;
        Ranges ranges;
    };
    const Row rows[] = {
        // Directly inside its unit: its own range for start and end, its pieces in the ranges.
        {kSplit, 4, 0x3000, 0x3040, {{0x3000, 0x3040}, {0x5000, 0x5010}, {0x2800, 0x2810}}},
        {kGlobalF, 4, 0x1000, 0x1100, {{0x1000, 0x1100}}},
        // Nested: the extremes over its pieces, an empty one not counted for the start.
        {kNested,
         4,
         0x0f00,
         0x1090,
         {{0x1050, 0x1060}, {0x1080, 0x1090}, {0x0f00, 0x0f10}, {0x100, 0x100}}},
        {kBlock, 5, 0x1010, 0x1020, {{0x1010, 0x1020}}},
        {kUnitA, 2, 0, 0, {}},
        {kVariable, 5, 0x0, 0x0, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.entry);
        const handles::HiScopeHandle scope = f.Scope(r.entry, r.kind);
        EXPECT_EQ(f.reader->StartAddrImpl(scope), r.start);
        EXPECT_EQ(f.reader->EndAddrImpl(scope), r.end);
        EXPECT_EQ(f.reader->AddressRangesImpl(scope), r.ranges);
    }
    // A class starts at 0 and ends at its type's size.
    const handles::HiScopeHandle outer = f.Scope(kOuter, 3);
    EXPECT_EQ(f.reader->StartAddrImpl(outer), 0u);
    EXPECT_EQ(f.reader->EndAddrImpl(outer),
              std::uint64_t(std::int64_t(f.reader->Size(f.reader->TypeHandle(outer)))));
    EXPECT_TRUE(f.reader->AddressRangesImpl(outer).empty());
    for (const handles::HiScopeHandle& none :
         {handles::GlobalScopeHandle(), handles::NullHiScopeHandle(), f.Scope(kEntryCount, 4)}) {
        EXPECT_EQ(f.reader->StartAddrImpl(none), 0u);
        EXPECT_EQ(f.reader->EndAddrImpl(none), 0u);
        EXPECT_TRUE(f.reader->AddressRangesImpl(none).empty());
    }
}

TEST(DWARFScopeQueries, SymbolsGiveTheirScopesAndScopesTheirSymbolsAndTypes) {
    ScopeStore f;
    EXPECT_EQ(f.reader->ScopeHandle(f.Sym(kGlobalF)), f.Scope(kGlobalF, 4));
    EXPECT_EQ(f.reader->ScopeHandle(f.Sym(kOuter)), f.Scope(kOuter, 3));
    EXPECT_EQ(f.reader->ScopeHandle(f.Sym(kNamedUnion)), f.Scope(kNamedUnion, 3));
    EXPECT_EQ(f.reader->ScopeHandle(f.Sym(kEnumScoped)), f.Scope(kEnumScoped, 3));
    EXPECT_EQ(f.reader->ScopeHandle(f.Sym(kEnumPlain)), handles::NullHiScopeHandle());
    // A typedef of a class gives the class's scope.
    EXPECT_EQ(f.reader->ScopeHandle(f.Sym(kPointT)), f.Scope(kOuter, 3));
    EXPECT_EQ(f.reader->ScopeHandle(f.Sym(kVariable)), handles::NullHiScopeHandle());
    EXPECT_EQ(f.reader->ScopeHandle(handles::NullHiSymHandle()), handles::NullHiScopeHandle());

    EXPECT_EQ(f.reader->SymHandle(f.Scope(kGlobalF, 4)), f.Sym(kGlobalF));
    EXPECT_STREQ(f.reader->Name(f.reader->SymHandle(f.Scope(kOuter, 3))), "Outer");
    EXPECT_EQ(f.reader->SymHandle(f.Scope(kBlock, 5)), handles::NullHiSymHandle());
    EXPECT_EQ(f.reader->SymHandle(f.Scope(kUnitA, 2)), handles::NullHiSymHandle());

    const handles::HiTypeHandle outer = f.reader->TypeHandle(f.Scope(kOuter, 3));
    EXPECT_EQ(f.reader->Type(outer), CHiSymbolTableTypes::bt_SUC);
    EXPECT_STREQ(f.reader->TagName(outer), "Outer");
    EXPECT_EQ(outer.Index() >> 8, kOuter);
    EXPECT_EQ(f.reader->TypeHandle(f.Scope(kNamespace, 3)), handles::NullHiTypeHandle());
    EXPECT_EQ(f.reader->TypeHandle(f.Scope(kBlock, 5)), handles::NullHiTypeHandle());
    EXPECT_TRUE(f.reader->IsNamespace(f.Scope(kNamespace, 3)));
    EXPECT_FALSE(f.reader->IsNamespace(f.Scope(kOuter, 3)));
    EXPECT_FALSE(f.reader->IsNamespace(f.Scope(kNamespace, 4)));
}

TEST(DWARFScopeQueries, FilesOfScopes) {
    ScopeStore f;
    symbols::CDWARFFileTable& files = *f.reader->SharedFileTable();
    const int a = files.AddFile("a.c", f.At(kUnitA).offset, nullptr, nullptr);
    ASSERT_GE(a, 0);
    // Two units of one name share the file scope of the first.
    EXPECT_EQ(f.reader->FileScope(f.Scope(kStaticA2, 4)), f.Scope(kUnitA, 2));
    EXPECT_EQ(f.reader->FileScope(f.Scope(kBlock, 5)), f.Scope(kUnitA, 2));
    EXPECT_EQ(f.reader->FileScope(f.Scope(kUnitA2, 2)), f.Scope(kUnitA, 2));
    EXPECT_EQ(f.reader->FileScope(f.Scope(kGlobalC, 4)), f.Scope(kUnitC, 2));
    EXPECT_STREQ(f.reader->FileName(f.Scope(kUnitA2, 2)), "a.c");
    // Not a unit: no name at all rather than an empty one.
    EXPECT_EQ(f.reader->FileName(f.Scope(kGlobalF, 4)), nullptr);
    // The file of a unit, read back by its name.
    const handles::FileHandle file = f.reader->FileIndex(f.Scope(kUnitA, 2));
    EXPECT_STREQ(files[file], "a.c");
    EXPECT_EQ(f.reader->FileIndex(f.Scope(kGlobalF, 4)), handles::NullFileHandle());
    // A unit the table knows by no key is found by its name.
    const int c = files.AddFileAutoKey("c.c", nullptr, nullptr);
    EXPECT_STREQ(files[f.reader->FileIndex(f.Scope(kUnitC, 2))], "c.c");
    EXPECT_GE(c, 0);
    // The function scope of a block is its function's.
    EXPECT_EQ(f.reader->FuncScope(f.Scope(kGlobalF, 4)), f.Scope(kGlobalF, 4));
}

TEST(DWARFScopeQueries, TheGlobalScopeAnswersNothingButItsEnclosedScopes) {
    ScopeStore f;
    const handles::HiScopeHandle global = handles::GlobalScopeHandle();
    EXPECT_EQ(f.reader->SymHandle(global), handles::NullHiSymHandle());
    EXPECT_EQ(f.reader->TypeHandle(global), handles::NullHiTypeHandle());
    EXPECT_FALSE(f.reader->IsNamespace(global));
    EXPECT_EQ(f.reader->FileIndex(global), handles::NullFileHandle());
    EXPECT_EQ(f.reader->FileName(global), nullptr);
    EXPECT_EQ(f.reader->FileScope(global), handles::NullHiScopeHandle());
    EXPECT_EQ(f.reader->Overlay(global), handles::NullOverlayHandle());
    EXPECT_EQ(f.reader->StartAddrImpl(global), 0u);
    EXPECT_EQ(f.reader->EndAddrImpl(global), 0u);
    EXPECT_EQ(f.Enclosed(global, 6).size(), 6u);
}

TEST(DWARFScopeQueries, TheOverlayOfAScopeIsThatOfItsEntrysOffset) {
    ScopeStore f;
    symbols::OverlayPlacement placed;
    placed.area = 1;
    placed.overlay = 5;
    f.reader->OffsetSteps().Set(f.At(kUnitC).offset, placed);
    EXPECT_EQ(f.reader->Overlay(f.Scope(kGlobalC, 4)), handles::MakeOverlayHandle(5));
    EXPECT_EQ(f.reader->Overlay(f.Scope(kGlobalF, 4)), handles::AnyOverlayHandle());
    EXPECT_EQ(f.reader->Overlay(handles::NullHiScopeHandle()), handles::NullOverlayHandle());
}

} // namespace
