// The reader's navigation over one entry store built entry by entry: the scope at each address
// of a hand-made address-to-scope map (nested blocks, a range starting where the one before it
// ends, a hole, a range marked as overlaid), the frame base inside a nested block, the scopes
// that declare enumerators, members and out-of-class definitions, the scope around a scope,
// scopes from indices, types and source records, include directories, the look-up by name in every
// scope, the global scope and one scope, and the display names.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "objfile/obj_file_mux_context.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"

namespace {

using symbols::CDWARFEntry;
using Entry = CDWARFEntry;
using ScopeH = handles::HiScopeHandle;
using SymH = handles::HiSymHandle;

enum : std::uint32_t {
    kUnitA = 0,
    kF,
    kBlock,
    kInnerBlock,
    kG,
    kH,
    kPlain,
    kPlainValue,
    kScoped,
    kScopedValue,
    kCounter,
    kHidden,
    kClass,
    kMethod,
    kMethodDef,
    kAnonymous,
    kInnerType,
    kCount,
    kCountDef,
    kDots,
    kUnitB,
    kCodeBlockB,
    kUnitB2,
    kVarB2,
    kUnitA2,
    kMadeBlock,
    kPieceOfG,
    kEntryTotal
};

struct NavigationStore : dwarf_testing::ReaderFixture {
    const CObjFileMuxContext context{*mux, "NavigationStore"};
    // The entry of a range marked as overlaid: its entry number is all ones.
    Entry overlay_marker;

    NavigationStore() {
        std::uint32_t offset = 0x10;
        const auto add = [&](int kind, std::uint32_t parent, const char* name = nullptr) -> Entry& {
            return Add(offset += 0x10, kind, parent, name);
        };
        const auto code = [](Entry& e, std::uint64_t low, std::uint64_t high) -> Entry& {
            e.value = low;
            e.value2 = high;
            e.value_kind = Entry::vk_av;
            return e;
        };
        add(Entry::ek_src_file, symbols::kNoEntry, "a.c");
        code(add(Entry::ek_func, kUnitA, "f"), 0x1000, 0x1100).scope_kind = Entry::sk_global;
        code(add(Entry::ek_lexblk, kF), 0x1010, 0x1040);
        code(add(Entry::ek_lexblk, kBlock), 0x1020, 0x1030);
        code(add(Entry::ek_func, kUnitA, "g"), 0x1100, 0x1180).scope_kind = Entry::sk_global;
        code(add(Entry::ek_func, kUnitA, "h"), 0x1200, 0x1210).scope_kind = Entry::sk_global;
        add(Entry::ek_tag, kUnitA, "plain").type_kind = Entry::tk_enum;
        add(Entry::ek_enum_memb, kPlain, "P1").type_kind = Entry::tk_enum;
        Entry& scoped = add(Entry::ek_tag, kUnitA, "scoped");
        scoped.type_kind = Entry::tk_enum;
        scoped.enum_flag = 1;
        add(Entry::ek_enum_memb, kScoped, "S1").type_kind = Entry::tk_enum;
        Entry& counter = code(add(Entry::ek_var, kUnitA, "counter"), 0x8000, 0);
        counter.scope_kind = Entry::sk_global;
        counter.address_space = 3;
        code(add(Entry::ek_var, kUnitA, "hidden"), 0x8004, 0).scope_kind = Entry::sk_file;
        Entry& cls = add(Entry::ek_tag, kUnitA, "C");
        cls.type_kind = Entry::tk_sc;
        cls.complete = 1;
        add(Entry::ek_func, kClass, "method").class_member = 1;
        Entry& method_def = code(add(Entry::ek_func, kUnitA), 0x1400, 0x1410);
        method_def.class_member = 1;
        add(Entry::ek_suc_memb, kClass).type_kind = Entry::tk_sc;
        add(Entry::ek_tag, kUnitA, "inner_t").type_kind = Entry::tk_sc;
        add(Entry::ek_var, kClass, "count_").class_member = 1;
        Entry& count_def = code(add(Entry::ek_var, kUnitA), 0x8008, 0);
        count_def.class_member = 1;
        count_def.scope_kind = Entry::sk_global;
        add(Entry::ek_parm, kF).type_kind = Entry::tk_ellipsis;
        // A unit whose only child is the block of its own code, and a second unit of its name.
        add(Entry::ek_src_file, symbols::kNoEntry, "b.c");
        add(Entry::ek_alexblk, kUnitB);
        add(Entry::ek_src_file, symbols::kNoEntry, "b.c");
        add(Entry::ek_var, kUnitB2, "in_b");
        add(Entry::ek_src_file, symbols::kNoEntry, "a.c");
        Add(symbols::kSyntheticOffsetBase + 0x10, Entry::ek_alexblk, kUnitA2);
        // A further piece of g's code, beyond g's own range.
        code(Add(symbols::kInstanceOffsetBase, Entry::ek_func, kUnitA), 0x1500, 0x1510).target = kG;

        reader->LinkDefinition(At(kMethod), At(kMethodDef), 0x1400);
        reader->LinkDefinition(At(kCount), At(kCountDef), 0x8008);
        reader->InternLinkageName(At(kMethod), "_ZN1C6methodEv");
        reader->DIE().attributes[At(kAnonymous).offset] = {
            {symbols::at_type, At(kInnerType).offset}};
        for (std::uint32_t n : {kF, kG, kH, kCounter, kHidden, kCount, kPlainValue, kScopedValue})
            reader->Names().Add(At(n).name, n, true);
        reader->locations[At(kF).offset] = {
            CObjFileExpr::Operand(CObjFileExpr::ok_register, std::int32_t(29))};

        overlay_marker.index = symbols::kNoEntry;
        overlay_marker.value = 0x1300;
        overlay_marker.value2 = 0x1400;
        auto& map = reader->AddressScopeMap().items;
        map = {{0x1000, &At(kF)},     {0x1010, &At(kBlock)},     {0x1020, &At(kInnerBlock)},
               {0x1030, &At(kBlock)}, {0x1040, &At(kF)},         {0x1100, &At(kG)},
               {0x1200, &At(kH)},     {0x1300, &overlay_marker}, {0x1500, &At(kPieceOfG)}};
        // Each answer ends where its entry does: the scopes nest.
        for (auto& record : map)
            record.end = record.entry->value2;
    }

    ScopeH Scope(std::uint32_t n, int kind) {
        return ScopeH(owner, std::uint64_t(n) << 8 | std::uint64_t(kind));
    }
    SymH Sym(std::uint32_t n) { return reader->MakeHiSymHandle(*mux, reader->Entries().At(n)); }
    std::vector<std::pair<ScopeH, SymH>> Found(const ScopeH& scope, const char* name, int space) {
        std::vector<std::pair<ScopeH, SymH>> out;
        // The count first: the arguments of a call are evaluated in no fixed order.
        const int found = reader->LookUpScopedSymbols(scope, name, out, space);
        EXPECT_EQ(found, static_cast<int>(out.size()));
        return out;
    }
};

TEST(DWARFNavigationStore, TheScopeAtAnAddressIsTheInnermostRangeThatHoldsIt) {
    NavigationStore f;
    const ScopeH none = handles::NullHiScopeHandle();
    const struct {
        std::uint64_t address;
        ScopeH scope;
    } rows[] = {
        {0x0ffc, none},
        {0x1000, f.Scope(kF, 4)},
        {0x100c, f.Scope(kF, 4)},
        {0x1010, f.Scope(kBlock, 5)},
        // A range that starts at the address is taken though the one before it also holds it.
        {0x1020, f.Scope(kInnerBlock, 5)},
        {0x102c, f.Scope(kInnerBlock, 5)},
        {0x1030, f.Scope(kBlock, 5)},
        {0x10fc, f.Scope(kF, 4)},
        {0x1100, f.Scope(kG, 4)},
        // A hole after a range shorter than the gap to the next one.
        {0x1180, none},
        {0x11fc, none},
        {0x1200, f.Scope(kH, 4)},
        {0x1210, none},
        // A range marked as overlaid, on a file without overlays.
        {0x1300, none},
        {0x13fc, none},
        {0x1400, none},
        // A piece of a function: its own range, the function's scope.
        {0x1500, f.Scope(kG, 4)},
        {0x150c, f.Scope(kG, 4)},
        // Above the last range's end.
        {0x1510, none},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address);
        EXPECT_EQ(f.reader->ScopeHandleImpl(row.address), row.scope);
        EXPECT_EQ(f.reader->ScopeIndexAtAddress(row.address),
                  row.scope == none ? ~std::uint64_t(0) : row.scope.Index());
    }
    // An empty map holds nothing.
    f.reader->AddressScopeMap().clear();
    EXPECT_EQ(f.reader->ScopeHandleImpl(0x1000), none);
}

TEST(DWARFNavigationStore, TheFrameBaseInsideANestedBlockIsTheFunctionsFrameBase) {
    NavigationStore f;
    for (const std::uint64_t address : {0x1000u, 0x1010u, 0x1024u, 0x1044u}) {
        SCOPED_TRACE(address);
        const ObjFileExprPtr base = f.reader->FrameBaseImpl(address);
        ASSERT_NE(base, nullptr);
        base->Rewind();
        EXPECT_EQ(base->PeekKind(), CObjFileExpr::ok_register);
    }
    // A function without a frame base, and an address with no scope.
    EXPECT_EQ(f.reader->FrameBaseImpl(0x1100), nullptr);
    EXPECT_EQ(f.reader->FrameBaseImpl(0x1180), nullptr);
}

TEST(DWARFNavigationStore, EachSymbolIsDeclaredInItsScope) {
    NavigationStore f;
    const struct {
        std::uint32_t entry;
        ScopeH scope;
    } rows[] = {
        {kF, f.Scope(kUnitA, 2)},
        {kBlock, handles::NullHiScopeHandle()},
        // An enumerator of a plain enumeration is declared around the enumeration; one of an
        // enumeration that is a scope, in the enumeration.
        {kPlainValue, f.Scope(kUnitA, 2)},
        {kScopedValue, f.Scope(kScoped, 3)},
        // The in-class declarations and the out-of-class definitions, in the class.
        {kMethod, f.Scope(kClass, 3)},
        {kCount, f.Scope(kClass, 3)},
        {kCountDef, f.Scope(kClass, 3)},
        {kAnonymous, f.Scope(kClass, 3)},
        {kDots, f.Scope(kF, 4)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.entry);
        EXPECT_EQ(f.reader->EnclosingScope(f.Sym(row.entry)), row.scope);
    }
    EXPECT_EQ(f.reader->EnclosingScope(handles::NullHiSymHandle()), handles::NullHiScopeHandle());
}

TEST(DWARFNavigationStore, TheScopeAroundAScopeWalksOutToTheGlobalScope) {
    NavigationStore f;
    const ScopeH global = handles::GlobalScopeHandle();
    const ScopeH none = handles::NullHiScopeHandle();
    const struct {
        ScopeH scope;
        bool lexical;
        ScopeH outer;
    } rows[] = {
        {f.Scope(kInnerBlock, 5), false, f.Scope(kBlock, 5)},
        {f.Scope(kBlock, 5), false, f.Scope(kF, 4)},
        {f.Scope(kF, 4), false, f.Scope(kUnitA, 2)},
        {f.Scope(kUnitA, 2), false, global},
        {global, false, none},
        {none, false, none},
        // A member function defined at file level: its class, or lexically its file.
        {f.Scope(kMethodDef, 4), false, f.Scope(kClass, 3)},
        {f.Scope(kMethodDef, 4), true, f.Scope(kUnitA, 2)},
        {f.Scope(kMethod, 4), false, f.Scope(kClass, 3)},
        {f.Scope(kClass, 3), false, f.Scope(kUnitA, 2)},
        // The second unit of a name lies in the first one's file scope.
        {f.Scope(kVarB2, 5), false, f.Scope(kUnitB, 2)},
        {f.Scope(kMadeBlock, 5), false, f.Scope(kUnitA, 2)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.scope.Index());
        EXPECT_EQ(f.reader->EnclosingScope(row.scope, row.lexical), row.outer);
    }
    // A top-level unit whose computed parent scope is the unit itself has none.
    f.At(kUnitA).parent = kUnitA2;
    EXPECT_EQ(f.reader->EnclosingScope(f.Scope(kUnitA, 2), false), none);
}

TEST(DWARFNavigationStore, ScopesFromIndicesTypesFilesAndSources) {
    NavigationStore f;
    const ScopeH none = handles::NullHiScopeHandle();
    auto& r = *f.reader;
    EXPECT_EQ(r.ScopeHandleFromIndex(0, false), handles::AllScopesHandle());
    EXPECT_EQ(r.ScopeHandleFromIndex(1, false), handles::GlobalScopeHandle());
    EXPECT_EQ(r.ScopeHandleFromIndex(2, false), none);
    // Outside operating mode 1 the scope index table records nothing.
    r.RecordScopeIndexEntry(f.At(kF).offset, 4);
    EXPECT_EQ(r.ScopeHandleFromIndex(2, false), none);
    // In operating mode 1 it does; its places from 2 on are the scopes recorded, each made by
    // the recorded kind from the entry at the recorded offset.
    f.file->SetOperatingMode(1);
    r.RecordScopeIndexEntry(0xffffffffu, 6);
    r.RecordScopeIndexEntry(0xffffffffu, 1);
    r.RecordScopeIndexEntry(f.At(kF).offset, 4);
    r.RecordScopeIndexEntry(f.At(kInnerBlock).offset, 5);
    r.RecordScopeIndexEntry(f.At(kClass).offset, 3);
    r.RecordScopeIndexEntry(0x7ff0, 2);
    f.file->SetOperatingMode(0);
    const struct {
        std::uint64_t index;
        ScopeH scope;
    } recorded[] = {
        {0, handles::AllScopesHandle()},
        {1, handles::GlobalScopeHandle()},
        {2, f.Scope(kF, 4)},
        {3, f.Scope(kInnerBlock, 5)},
        {4, f.Scope(kClass, 3)},
        {5, none},
        {6, none},
        {std::uint64_t(1) << 32 | 2, none},
    };
    for (const auto& c : recorded) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(r.ScopeHandleFromIndex(c.index, false), c.scope);
    }
    EXPECT_EQ(r.ScopeHandleFromIndex(kF, true), f.Scope(kF, 4));
    EXPECT_EQ(r.ScopeHandleFromIndex(kBlock, true), f.Scope(kBlock, 5));
    EXPECT_EQ(r.ScopeHandleFromIndex(kClass, true), f.Scope(kClass, 3));
    EXPECT_EQ(r.ScopeHandleFromIndex(kUnitB, true), f.Scope(kUnitB, 2));
    EXPECT_EQ(r.ScopeHandleFromIndex(kCounter, true), none);
    EXPECT_EQ(r.ScopeHandleFromIndex(kEntryTotal, true), handles::GlobalScopeHandle());

    const handles::HiTypeHandle class_type(f.owner, std::uint64_t(kClass) << 8 | 27 << 1);
    EXPECT_EQ(r.ScopeHandle(class_type), f.Scope(kClass, 3));
    EXPECT_EQ(r.ScopeHandle(handles::HiTypeHandle(f.owner, std::uint64_t(kCounter) << 8 | 7 << 1)),
              none);
    EXPECT_EQ(r.ScopeHandle(handles::NullHiTypeHandle()), none);
    // No containing type: no class.
    EXPECT_EQ(r.ClassFromHandle(class_type), handles::NullHiTypeHandle());

    EXPECT_EQ(r.FileScope("b.c"), f.Scope(kUnitB, 2));
    EXPECT_EQ(r.FileScope("a.c"), f.Scope(kUnitA, 2));
    EXPECT_EQ(r.FileScope("none.c"), none);
    EXPECT_EQ(r.FileScope(static_cast<const char*>(nullptr)), none);

    // Source records whose address records name a block and the unit's own code block.
    // A negative map position names the records of the overlays' maps, one after another.
    r.FileLineIndex() = {{0, 10, 0},           {0, 11, 1},           {0, 12, 7},
                         {0, 13, 0xffffffffu}, {0, 14, 0xfffffffeu}, {0, 15, 0xfffffffdu}};
    r.AddressFileLineScopeMap().items = {{0x1020, 0, kInnerBlock}, {0x5000, 1, kMadeBlock}};
    symbols::CDWARF::OverlayLineMap overlay;
    overlay.overlay = 7;
    overlay.map.items = {{0x1300, 3, kG}, {0x1310, 4, kBlock}};
    r.OverlayLineMaps().push_back(overlay);
    const struct {
        std::uint64_t source;
        ScopeH scope;
    } sources[] = {
        {0, f.Scope(kInnerBlock, 5)},
        {1, f.Scope(kUnitA2, 2)},
        {2, none},
        {3, f.Scope(kG, 4)},
        {4, f.Scope(kBlock, 5)},
        {5, none},
        {6, none},
    };
    for (const auto& c : sources) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(r.SourceScope(handles::HiSourceHandle(f.owner, c.source)), c.scope);
    }
}

TEST(DWARFNavigationStore, LookUpByNameInEveryScopeTheGlobalScopeAndOneScope) {
    NavigationStore f;
    using Pairs = std::vector<std::pair<ScopeH, SymH>>;
    const ScopeH all = handles::AllScopesHandle();
    const ScopeH global = handles::GlobalScopeHandle();
    // No address space finds nothing, even for a known name.
    EXPECT_EQ(f.Found(all, "counter", -1), Pairs{});
    EXPECT_EQ(f.Found(all, "unknown", -2), Pairs{});
    // On a MIPS file the address space is not compared.
    EXPECT_EQ(f.Found(all, "counter", 5), (Pairs{{f.Scope(kUnitA, 2), f.Sym(kCounter)}}));
    EXPECT_EQ(f.Found(global, "counter", 5), (Pairs{{global, f.Sym(kCounter)}}));
    // A static member comes back as its definition, declared in its class; the global scope
    // gives the definition too.
    EXPECT_EQ(f.Found(all, "count_", -2), (Pairs{{f.Scope(kClass, 3), f.Sym(kCountDef)}}));
    EXPECT_EQ(f.Found(global, "count_", -2), (Pairs{{global, f.Sym(kCountDef)}}));
    EXPECT_EQ(f.Found(f.Scope(kClass, 3), "count_", -2),
              (Pairs{{f.Scope(kClass, 3), f.Sym(kCountDef)}}));
    // A variable of file scope is not in the global scope.
    EXPECT_EQ(f.Found(global, "hidden", -2), Pairs{});
    EXPECT_EQ(f.Found(f.Scope(kUnitA, 2), "hidden", -2),
              (Pairs{{f.Scope(kUnitA, 2), f.Sym(kHidden)}}));
    EXPECT_EQ(f.Found(f.Scope(kF, 4), "hidden", -2), Pairs{});
    EXPECT_EQ(f.Found(f.Scope(kScoped, 3), "S1", -2),
              (Pairs{{f.Scope(kScoped, 3), f.Sym(kScopedValue)}}));
    EXPECT_EQ(f.Found(handles::NullHiScopeHandle(), "counter", -2), Pairs{});
    // Found pairs are appended after those already there.
    std::vector<std::pair<ScopeH, SymH>> out{{all, f.Sym(kF)}};
    EXPECT_EQ(f.reader->LookUpScopedSymbols(global, "g", out, -2), 1);
    EXPECT_EQ(out, (Pairs{{all, f.Sym(kF)}, {global, f.Sym(kG)}}));
}

// The table's one-scope look-up answers the symbols of the scoped look-up, and its walk from a
// scope outwards sums the one-scope look-ups of the scopes on the way.
TEST(DWARFNavigationStore, TheTablesLookUpsAreTheScopedLookUp) {
    NavigationStore f;
    const ScopeH all = handles::AllScopesHandle();
    const ScopeH global = handles::GlobalScopeHandle();
    const struct {
        ScopeH scope;
        const char* name;
        int space;
    } one_scope[] = {
        {all, "counter", -1},
        {all, "counter", 5},
        {global, "counter", -2},
        {all, "count_", -2},
        {global, "count_", -2},
        {global, "hidden", -2},
        {f.Scope(kUnitA, 2), "hidden", -2},
        {f.Scope(kF, 4), "hidden", -2},
        {f.Scope(kScoped, 3), "S1", -2},
        {handles::NullHiScopeHandle(), "counter", -2},
    };
    for (const auto& c : one_scope) {
        SCOPED_TRACE(c.name);
        std::vector<SymH> expected;
        for (const auto& pair : f.Found(c.scope, c.name, c.space))
            expected.push_back(pair.second);
        std::vector<SymH> symbols{f.Sym(kG)};
        EXPECT_EQ(f.reader->LookUp(c.scope, c.name, symbols, c.space),
                  static_cast<int>(expected.size()));
        expected.insert(expected.begin(), f.Sym(kG));
        EXPECT_EQ(symbols, expected);
    }
    // From f's function scope out to the global scope: the file-scope variable once (in its
    // unit), the global one in its unit and in the global scope; from the global scope to
    // itself only the global scope is asked.
    const struct {
        ScopeH from;
        const char* name;
        std::vector<SymH> found;
    } walks[] = {
        {f.Scope(kF, 4), "hidden", {f.Sym(kHidden)}},
        {f.Scope(kF, 4), "counter", {f.Sym(kCounter), f.Sym(kCounter)}},
        {global, "counter", {f.Sym(kCounter)}},
        {global, "hidden", {}},
    };
    for (const auto& c : walks) {
        SCOPED_TRACE(c.name);
        std::vector<SymH> symbols;
        EXPECT_EQ(f.reader->LookUp(c.from, global, c.name, symbols, -2),
                  static_cast<int>(c.found.size()));
        EXPECT_EQ(symbols, c.found);
    }
}

TEST(DWARFNavigationStore, DisplayNames) {
    NavigationStore f;
    auto& r = *f.reader;
    const struct {
        std::uint32_t entry;
        const char* name;
        const char* mangled;
    } rows[] = {
        {kF, "f", "f"},
        {kMethod, "method", "_ZN1C6methodEv"},
        // A definition without a name: the linkage name of its declaration.
        {kMethodDef, "", "_ZN1C6methodEv"},
        // An unnamed member whose type is a named structure: the structure's tag name.
        {kAnonymous, "inner_t", "inner_t"},
        {kDots, "...", "..."},
        {kBlock, "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.entry);
        EXPECT_STREQ(r.SymbolDisplayName(f.Sym(row.entry), false), row.name);
        EXPECT_STREQ(r.Name(f.Sym(row.entry)), row.name);
        EXPECT_STREQ(r.MangledName(f.Sym(row.entry)), row.mangled);
    }
    EXPECT_STREQ(r.SymbolDisplayName(handles::NullHiSymHandle(), true), "");
}

TEST(DWARFNavigationStore, IncludeDirectoriesAreAppendedAfterWhatTheVectorHolds) {
    NavigationStore f;
    auto& r = *f.reader;
    r.SharedFileTable()->AddFile("a.c", f.At(kUnitA).offset, nullptr, nullptr);
    auto& includes = r.Passes().include_directories.directories;
    includes.emplace(f.At(kUnitA).offset, "/usr/include");
    includes.emplace(f.At(kUnitA).offset, "inc");
    includes.emplace(f.At(kUnitB).offset, "other");
    const handles::FileHandle file = r.SharedFileTable()->Index("a.c");
    std::vector<const char*> directories;
    EXPECT_EQ(r.IncludeDirectories(file, directories), 2);
    ASSERT_EQ(directories.size(), 2u);
    EXPECT_STREQ(directories[0], "/usr/include");
    EXPECT_STREQ(directories[1], "inc");
    // Appended after the names already there; only those appended are counted.
    EXPECT_EQ(r.IncludeDirectories(file, directories), 2);
    EXPECT_EQ(directories.size(), 4u);
    EXPECT_STREQ(directories[2], "/usr/include");
    EXPECT_EQ(r.IncludeDirectories(handles::NullFileHandle(), directories), 0);
    EXPECT_EQ(directories.size(), 4u);
}

TEST(DWARFNavigationStore, AnEmptyStoreHasOnlyTheSpecialScopes) {
    dwarf_testing::ReaderFixture f;
    const CObjFileMuxContext context{*f.mux, "EmptyNavigationStore"};
    EXPECT_EQ(f.reader->ScopeHandleFromIndex(0, true), handles::AllScopesHandle());
    EXPECT_EQ(f.reader->ScopeHandleFromIndex(3, true), handles::GlobalScopeHandle());
    EXPECT_EQ(f.reader->ScopeHandleImpl(0x1000), handles::NullHiScopeHandle());
    EXPECT_EQ(f.reader->FrameBaseImpl(0x1000), nullptr);
}

} // namespace
