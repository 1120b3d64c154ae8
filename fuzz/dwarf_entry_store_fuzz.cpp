// Bytes become a DWARF reader's entry store with whatever links, offsets, names and flags they
// say, then the entry lookups, the reference chains, the member sets and the entry edits run on
// it, with the static member definitions and the member lists of every entry taken as a class,
// and its entries and names are dumped: every call must end, and every entry answered must
// be one of the store's. The entries' fields also drive the string pool (texts up to twice a
// chunk long), the name index (which must keep pooled texts only, in ascending sets), the
// offset step map (ascending keys, no neighbours of one overlay) and the handle checks (a good
// handle names an entry). The first byte chooses the state (bit 0: the load has finished; bit 1:
// a workspace holds the synthetic entries); then come 56-byte records (see DecodeEntryRecords).
// The reader's symbol, type and scope queries run on every entry as every kind of handle; the
// symbol table's own operations (the walk over every symbol, the symbol lists of scopes,
// namespaces, overlays and classes, the name look-ups, the size expressions) run over the store
// as a program load leaves it (its entries numbered by their places, as reading numbers them),
// every pass of the reader's processing run and the load's completion made on it; every list
// must end within twice the store's entries.
// An entry's references, as the stand-in entry reader answers them, are in its fields: with
// bit 4 of its fourth flag byte its specification is the low word of `value`, with bit 5 its
// abstract origin the low word of `value2`, with bit 6 its type the high word of `value`. The
// seeds are the entries of the ELF fixtures, up to the 300 taken (dwarf_entry_store_seeds.py
// writes them), and a store of looping links.

#include "fuzz/fuzz_input.h"
#include "fuzz/symbol_table_walks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <set>
#include <vector>

#include <string>

#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_mux_context.h"
#include "symbols/dwarf/dwarf2/dwarf2_section_readers.h"
#include "symbols/dwarf/dwarf_entry_line.h"
#include "symbols/dwarf/store/offset_step_map.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"

namespace {

using symbols::CDWARF;
using symbols::CDWARFEntry;

// Enough to reach every walk's bound many times over. Every entry's lists and look-ups each cost
// about the entries they answer (a name's look-up its entries, not their square, however deep
// the scope it starts from), so a run, which asks them of every entry, costs at most about the
// square of the store.
constexpr std::size_t kMostEntries = 300;

// The entries a lookup may answer: those of the store and of the workspace.
struct KnownEntries {
    std::set<const CDWARFEntry*> known;
    template <class Entries>
    void add(Entries& list) {
        for (const CDWARFEntry& e : list)
            known.insert(&e);
    }
    void expect(const CDWARFEntry* e, const char* what) const {
        fuzz::check(e == nullptr || known.count(e) != 0, what);
    }
};

// The entries' references come from the bits of their records' fourth flag byte that the
// entry does not keep.
void AnswerReferences(dwarf_testing::TestReader& reader, const std::uint8_t* records) {
    std::size_t at = 0;
    for (const CDWARFEntry& e : reader.Entries()) {
        const std::uint8_t refs = records[at * dwarf_testing::kEntryRecordSize + 47];
        ++at;
        std::vector<dwarf_testing::DIEAttributeValue> attributes;
        // The references are of a reference form unless a bit of the second value says not.
        const symbols::FormClass form =
            (e.value2 >> 40) & 1 ? symbols::fc_data : symbols::fc_reference;
        if (refs & 0x10)
            attributes.push_back({symbols::at_specification, std::uint32_t(e.value), form});
        if (refs & 0x20)
            attributes.push_back({symbols::at_abstract_origin, std::uint32_t(e.value2), form});
        if (refs & 0x40)
            attributes.push_back({symbols::at_type, e.value >> 32, form});
        reader.DIE().attributes[e.offset] = attributes;
        if (e.value_kind == CDWARFEntry::vk_lv) {
            std::vector<CObjFileExpr::Operand>& ops = reader.locations[e.offset];
            ops = {CObjFileExpr::Operand(CObjFileExpr::ok_SUC_offset, e.value & 0xff)};
            if (refs & 0x80)
                ops.push_back(CObjFileExpr::Operand(CObjFileExpr::ok_literal64u, e.value2 & 3));
        }
    }
}

// Texts of any length up to twice a chunk's storage, pooled once each, never changing.
void ExercisePool(dwarf_testing::TestReader& reader) {
    symbols::CDWARFStringPool& pool = reader.StringPool();
    std::vector<std::pair<std::string, const char*>> texts;
    for (const CDWARFEntry& e : reader.Entries()) {
        const std::size_t length = static_cast<std::size_t>(e.value2 % 8200);
        std::string text(length, char('a' + e.index % 26));
        text += e.name;
        const char* pooled = pool.Intern(text.c_str());
        fuzz::check(pooled != nullptr && text == pooled, "a pooled text differs");
        fuzz::check(pool.Intern(text.c_str()) == pooled, "one text pooled twice");
        texts.emplace_back(std::move(text), pooled);
    }
    for (const auto& t : texts)
        fuzz::check(t.first == t.second, "a pooled text changed");
}

// The name index keeps pooled texts only and ascending sets without repeats.
void ExerciseNameIndex(dwarf_testing::TestReader& reader) {
    symbols::NameIndex& names = reader.Names();
    std::vector<std::uint32_t> dropped;
    for (const CDWARFEntry& e : reader.Entries()) {
        std::string buffer = e.name;
        buffer += char('0' + (e.target & 7));
        const char* kept = names.Add(buffer.c_str(), e.offset, (e.value & 1) == 0);
        fuzz::check(kept != buffer.c_str() && reader.StringPool().IsPooled(kept),
                    "the name index kept a text that is not pooled");
        if (e.value & 2)
            names.Remove(kept, e.target);
        if (e.value & 4)
            dropped.push_back(e.offset);
    }
    std::sort(dropped.begin(), dropped.end());
    for (const char* name : names.AllNames()) {
        fuzz::check(reader.StringPool().IsPooled(name), "a listed name that is not pooled");
        if (name[0] == 'x')
            names.RemoveAll(name, dropped);
        const symbols::NameIndex::Numbers& set = names.Find(name);
        fuzz::check(std::adjacent_find(set.begin(), set.end(),
                                       [](std::uint32_t a, std::uint32_t b) { return a >= b; }) ==
                        set.end(),
                    "a number set out of order");
    }
}

// Ascending keys, no two neighbours of one overlay, and look-ups that agree with the entries.
void ExerciseStepMap(dwarf_testing::TestReader& reader) {
    symbols::OffsetStepMap& steps = reader.OffsetSteps();
    for (const CDWARFEntry& e : reader.Entries()) {
        symbols::OverlayPlacement p;
        p.area = e.value;
        p.overlay = e.value2 & 3;
        p.language = std::int32_t(e.type_kind & 7) - 2;
        steps.Set(e.offset, p);
    }
    fuzz::null_buffer nothing;
    std::ostream dump(&nothing);
    for (auto at = steps.Begin(); at != steps.End(); ++at) {
        symbols::WritePlacement(dump, at->value);
        if (at != steps.Begin()) {
            fuzz::check(std::prev(at)->key < at->key, "step keys out of order");
            fuzz::check(std::prev(at)->value.overlay != at->value.overlay,
                        "neighbouring steps of one overlay");
        }
    }
    for (const CDWARFEntry& e : reader.Entries()) {
        const auto found = steps.Find(e.target);
        fuzz::check(found == steps.End() ? steps.Size() == 0 || e.target < steps.Begin()->key
                                         : found->key <= e.target,
                    "a step found above the offset");
        steps.IsInArea(e.target);
        steps.AreaOf(e.target);
        steps.LanguageOf(e.target);
        fuzz::check(found != steps.End() || steps.OverlayOf(e.target) == symbols::kAnyOverlay,
                    "an overlay without a step");
    }
}

// A handle the reader calls good names an entry (type handles may name types past the store).
void ExerciseHandles(dwarf_testing::TestReader& reader, std::uint32_t owner) {
    const std::size_t count = reader.Entries().size();
    for (const CDWARFEntry& e : reader.Entries()) {
        for (std::uint64_t index : {e.value, e.value2, std::uint64_t(e.target) << 8 | 3}) {
            if (!reader.IsABadHandle(handles::HiSymHandle(owner, index)))
                fuzz::check((index >> 8 & 0xFFFFFFFFu) < count,
                            "a good symbol handle past the store");
            if (!reader.IsABadHandle(handles::HiScopeHandle(owner, index)))
                fuzz::check((index >> 8 & 0xFFFFFFFFu) < count,
                            "a good scope handle past the store");
            if (!reader.IsABadHandle(handles::HiTypeHandle(owner, index)))
                fuzz::check((index >> 8 & 0xFFFFFFFFu) <= 0x3FFFFFFFu,
                            "a good type number too big");
            reader.IsABadHandle(handles::HiSourceHandle(owner, index));
            const handles::HiTypeHandle once =
                reader.SymbolTypeHandle(handles::HiSymHandle(owner, index));
            fuzz::check(reader.SymbolTypeHandle(once) == once,
                        "a type handle of a type handle changed");
        }
    }
}

// The symbol, type and scope queries of every entry, as every kind of handle: each ends, and
// each scope, symbol and range it answers names an entry of the store (by position or by an
// entry's number), no more of them than the store has entries.
void ExerciseQueries(dwarf_testing::TestReader& reader, dwarf_testing::ReaderFixture& fixture) {
    const CObjFileMuxContext context(*fixture.mux, "EntryStoreQueries");
    const std::size_t count = reader.Entries().size();
    // A handle is made from an entry's own number field, whatever the entry's position.
    std::set<std::uint32_t> numbers;
    for (const CDWARFEntry& e : reader.Entries())
        numbers.insert(e.index);
    const auto names_entry = [&](const auto& handle) {
        const std::uint32_t number = CDWARF::EntryNumberOf(handle.Index());
        return handle.Owner() == 0 || number < count || numbers.count(number) != 0;
    };
    fuzz::null_buffer nothing;
    std::ostream dump(&nothing);
    std::vector<handles::HiScopeHandle> scopes{handles::GlobalScopeHandle(),
                                               handles::NullHiScopeHandle()};
    for (const CDWARFEntry& e : reader.Entries())
        for (int kind = 0; kind < 8; ++kind)
            scopes.emplace_back(fixture.owner, std::uint64_t(e.index) << 8 | std::uint64_t(kind));
    for (const handles::HiScopeHandle& scope : scopes) {
        std::vector<handles::HiScopeHandle> enclosed;
        const int added = reader.EnclosedScopes(scope, enclosed);
        fuzz::check(added == (reader.IsABadHandle(scope) ? -1 : int(enclosed.size())),
                    "an enclosed count that is not what was appended");
        fuzz::check(enclosed.size() <= 2 * count, "more enclosed scopes than entries");
        for (const handles::HiScopeHandle& inner : enclosed)
            fuzz::check(names_entry(inner) && inner != scope,
                        "a scope of no entry or the same scope enclosed");
        fuzz::check(reader.AddressRangesImpl(scope).size() <= count, "more ranges than entries");
        reader.StartAddrImpl(scope);
        reader.EndAddrImpl(scope);
        fuzz::check(names_entry(reader.FileScope(scope)), "a file scope of no entry");
        fuzz::check(names_entry(reader.SymHandle(scope)), "a scope's symbol of no entry");
        reader.TypeHandle(scope);
        reader.FileName(scope);
        reader.FileIndex(scope);
        reader.Overlay(scope);
        reader.IsNamespace(scope);
        std::vector<handles::HiSymHandle> found;
        reader.LookUp(scope, handles::GlobalScopeHandle(), "x", found, 0);
        reader.PrintHandleDetail(dump, scope);
    }
    for (const CDWARFEntry& e : reader.Entries()) {
        const handles::HiSymHandle symbol = reader.SymHandleFromIndex(e.index);
        fuzz::check(names_entry(reader.ScopeHandle(symbol)), "a symbol's scope of no entry");
        reader.LabelAddrImpl(symbol);
        reader.Name(symbol);
        reader.MangledName(symbol);
        reader.Value(symbol);
        reader.ShowsSize(symbol);
        reader.IsInlined(symbol);
        reader.Overlay(symbol);
        reader.PrintHandleDetail(dump, symbol);
        const handles::HiTypeHandle type = reader.TypeHandle(symbol);
        fuzz::check(names_entry(type), "a symbol's type past the store");
        for (const handles::HiTypeHandle& t :
             {type, handles::HiTypeHandle(fixture.owner, e.value), reader.SymbolTypeHandle(type)}) {
            reader.Type(t);
            reader.TagName(t);
            reader.IsUnion(t);
            reader.IsDSPType(t);
            reader.ReferencedHandle(t);
            fuzz::check(names_entry(reader.EnumElement(t, e.value2)), "an enumerator of no entry");
            reader.PrintHandleDetail(dump, t);
        }
        reader.PrintHandleDetail(dump, handles::HiSymListHandle(fixture.owner, e.value));
        reader.OverlayedSymbols(handles::MakeOverlayHandle(std::uint32_t(e.value2 & 3)));
    }
    fuzz::check(names_entry(reader.FirstLabel()), "a first label of no entry");
}

// The navigation of every entry: the outward walk from each scope, each scope answered naming an
// entry; the scope and frame base at each entry's addresses over a scope map made of the entries
// with code; the look-up of each entry's name in every scope, the global scope and its own
// scope, and its display name.
void ExerciseNavigation(dwarf_testing::TestReader& reader, dwarf_testing::ReaderFixture& fixture) {
    const CObjFileMuxContext context(*fixture.mux, "EntryStoreNavigation");
    const std::size_t count = reader.Entries().size();
    auto& map = reader.AddressScopeMap().items;
    map.clear();
    for (CDWARFEntry& e : reader.Entries())
        if (e.value < e.value2)
            map.push_back({e.value, &e});
    std::stable_sort(map.begin(), map.end(),
                     [](const auto& a, const auto& b) { return a.start < b.start; });
    for (const CDWARFEntry& e : reader.Entries()) {
        // Parents that loop make an outward walk come back to a scope it has seen, where it stops;
        // each step names an entry or a special scope.
        for (const bool lexical : {false, true}) {
            handles::HiScopeHandle scope(fixture.owner,
                                         std::uint64_t(e.index) << 8 | (e.value & 7));
            std::set<handles::HiScopeHandle> seen;
            while (!reader.IsABadHandle(scope) && scope != handles::GlobalScopeHandle() &&
                   seen.insert(scope).second) {
                fuzz::check(CDWARF::EntryNumberOf(scope.Index()) < count,
                            "an enclosing scope of no entry");
                scope = reader.EnclosingScope(scope, lexical);
            }
        }
        const handles::HiScopeHandle scope(fixture.owner, std::uint64_t(e.index) << 8 | 4);
        reader.ScopeSymsHandle(scope);
        reader.ScopeHandleFromIndex(e.index, (e.value & 1) != 0);
        reader.ScopeHandle(handles::HiTypeHandle(fixture.owner, e.value));
        reader.ClassFromHandle(handles::HiTypeHandle(fixture.owner, e.value));
        const handles::HiSymHandle symbol = reader.SymHandleFromIndex(e.index);
        reader.EnclosingScope(symbol);
        fuzz::check(reader.SymbolDisplayName(symbol, true) != nullptr, "a null display name");
        for (const std::uint64_t address : {e.value, e.value2, e.value2 - 1}) {
            reader.ScopeHandleImpl(address);
            reader.FrameBaseImpl(address);
        }
        CDWARF::ScopedSymbols found;
        for (const handles::HiScopeHandle& where :
             {handles::AllScopesHandle(), handles::GlobalScopeHandle(), scope})
            reader.LookUpScopedSymbols(where, e.name, found, -2);
        fuzz::check(found.size() <= 6 * count, "more symbols found than the store has");
    }
    map.clear();
}

// The operations of the symbol table over the store, through the table's own slots: the walk
// over every symbol; the symbol lists of the global scope, of every entry as a scope (of the kind
// its value's second byte chooses), of every entry as a namespace, of each overlay, and the
// member and base-member lists of every entry as a structure (type kind 27) and as an escaped
// type; the look-ups of every entry's name; the size and element-count expressions of every
// entry as a symbol and as a type. Every list ends within twice the store's entries.
void ExerciseTableSlots(CDWARF& reader, dwarf_testing::ReaderFixture& fixture) {
    const CObjFileMuxContext context(*fixture.mux, "EntryStoreSlots");
    symbols::CHiSymbolTable& table = reader;
    const std::size_t count = reader.Entries().size();
    const std::size_t most = 2 * count + 4;
    fuzz::walk_every_symbol(table, count + 1);
    fuzz::walk_symbol_list(table, table.ScopeSymsHandle(handles::GlobalScopeHandle()), most,
                           "the global scope's symbols");
    for (std::uint32_t overlay = 0; overlay < 4; ++overlay)
        fuzz::walk_symbol_list(table, table.OverlayedSymbols(handles::MakeOverlayHandle(overlay)),
                               most, "an overlay's symbols");
    const std::shared_ptr<symbols::CHiSymbolTable::CSizeContext> sizes =
        symbols::CHiSymbolTable::CSizeContext::Create(table);
    const TargetAddress anywhere(~std::uint64_t(0), TargetAddress::kind_32);
    for (const CDWARFEntry& e : reader.Entries()) {
        const handles::HiScopeHandle scope(fixture.owner,
                                           CDWARF::ScopeIndexOfEntry(e, int(e.value >> 8)));
        fuzz::walk_symbol_list(table, table.ScopeSymsHandle(scope), most, "a scope's symbols");
        const handles::HiSymHandle symbol = reader.SymHandleFromIndex(e.index);
        fuzz::walk_symbol_list(table, table.NamespaceSymsHandle(symbol), most,
                               "a namespace's symbols");
        const std::uint64_t number = std::uint64_t(e.index) << 8;
        for (const std::uint64_t kind : {27u << 1, 21u << 1, 27u << 1 | 1u, 21u << 1 | 1u}) {
            const handles::HiTypeHandle type(fixture.owner, number | kind);
            fuzz::walk_symbol_list(table, table.SUCMembersHandle(type), most, "a class's members");
            fuzz::walk_symbol_list(table, table.SUCBaseMembersHandle(type), most,
                                   "a class's base members");
        }
        fuzz::look_up_name(table, handles::GlobalScopeHandle(), e.name);
        fuzz::look_up_name(table, scope, e.name);
        CDWARF::ScopedSymbols found;
        fuzz::check(reader.LookUpScopedSymbols(handles::AllScopesHandle(), e.name, found, -2) ==
                        int(found.size()),
                    "a scoped look-up count that is not the symbols appended");
        const TargetAddress at(e.value, TargetAddress::kind_32);
        table.SizeExpression(symbol, at);
        table.Size(symbol, *sizes);
        for (const handles::HiTypeHandle& type :
             {table.TypeHandle(symbol), handles::HiTypeHandle(fixture.owner, e.value2),
              handles::HiTypeHandle(fixture.owner, number | (e.value & 0x3f))}) {
            table.SizeExpression(type, at);
            table.SizeExpression(type, anywhere);
            table.ElementCountExpression(type, at);
            table.ElementCountExpression(type, TargetAddress());
            table.Size(type, *sizes);
        }
    }
}

// A reader whose reading of the debug information keeps the store decoded into it, numbering
// the entries by their places and registering their names as reading does, so that the load
// passes run over that store.
class StoreLoadReader : public dwarf_testing::TestReader {
public:
    using TestReader::TestReader;
    void ReadDebugInfo() override {
        std::uint32_t number = 0;
        for (CDWARFEntry& e : Entries()) {
            e.index = number++;
            SetEntryName(e, e.name);
        }
        TypeAnalyser()->SetSyntheticCounter(static_cast<std::uint32_t>(Entries().size()));
    }
};

// The store loaded as a program load loads it: every pass of the reader's processing run, the
// load's completion, then the table's operations over what they left.
void LoadStore(const std::uint8_t* records, std::size_t size,
               dwarf_testing::ReaderFixture& fixture) {
    StoreLoadReader reader(fixture.file);
    dwarf_testing::DecodeEntryRecords(records, size, reader.Entries());
    AnswerReferences(reader, records);
    try {
        const CObjFileMuxContext context(*fixture.mux, "EntryStoreLoad");
        reader.Process();
        reader.CompleteLoad();
    } catch (const ObjFile::processing_aborted&) {
        // A store the passes refuse ends the load; what was built stays queryable.
    }
    ExerciseTableSlots(reader, fixture);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    static dwarf_testing::ReaderFixture fixture;
    dwarf_testing::TestReader reader(fixture.file);
    const std::uint8_t state = data[0];
    const std::size_t records =
        std::min((size - 1) / dwarf_testing::kEntryRecordSize, kMostEntries);
    dwarf_testing::DecodeEntryRecords(data + 1, records * dwarf_testing::kEntryRecordSize,
                                      reader.Entries());
    symbols::CDWARFEntryList& store = reader.Entries();
    const std::size_t count = store.size();
    AnswerReferences(reader, data + 1);
    KnownEntries known;
    known.add(store);
    if (state & 2) {
        CDWARF::temp_s& ws = reader.ResetTempState();
        for (const CDWARFEntry& e : store)
            if (e.IsSynthetic()) {
                const int which = e.offset < 0x90000000u   ? 1
                                  : e.offset < 0xA0000000u ? 2
                                  : e.offset < 0xB0000000u ? 3
                                                           : 4;
                ws.synthetic[which][e.index % 3].push_back(e);
            }
        for (auto& per_store : ws.synthetic)
            for (auto& keyed : per_store)
                known.add(keyed.second);
        ws.refs_to_specs.Insert(
            {~std::uint64_t(0), 0, std::uint32_t(count ? store.At(0)->value : 0), 0, 0, 0});
    }
    reader.SetLoadFinished(state & 1);

    // The entry numbers that the entries hold (an entry's number is its own field).
    std::set<std::uint64_t> entry_numbers;
    for (const CDWARFEntry& e : store)
        entry_numbers.insert(e.index);
    std::vector<const char*> names;
    for (std::size_t i = 0; i < count; ++i) {
        CDWARFEntry& e = *store.At(i);
        known.expect(reader.FindDIE(e.offset, true), "FindDIE answered an entry of no store");
        known.expect(reader.FindDIE(e.offset + 1, false), "FindDIE past an entry");
        known.expect(reader.FollowSpecificationChain(&e), "a chain left the store");
        names.clear();
        reader.CollectNamespacePath(e, names);
        fuzz::check(names.size() <= count, "a namespace path longer than the store");
        fuzz::check(store.Depth(e, true) <= count, "a depth beyond the store");
        known.expect(store.OuterFunction(e), "an outer function of no store");
        known.expect(store.ScopeOwner(e), "a scope owner of no store");
        known.expect(store.FindChild(e, e.target), "a child of no store");
        known.expect(store.Find(&e, CDWARFEntry::ek_src_file), "a unit of no store");
        store.IsAncestor(e, store.At(e.target));
        reader.TypeIndexOfSymbol(reader.SymbolIndexOfEntry(e));
        // The type analyser's walks over the entries' references end, and its answers name
        // entries of the store or synthetic numbers up to the last one.
        for (const std::uint64_t asked :
             {std::uint64_t(e.index) << 8 | 60, std::uint64_t(e.index) << 8 | 49,
              std::uint64_t(e.index) << 8 | 57}) {
            const std::uint64_t answer = reader.AnalyseTypeHandle(asked);
            const bool synthetic =
                (answer & 0xff) == 0 &&
                (answer >> 8) <= symbols::CDWARF2TypeAnalyser::kLastSyntheticNumber;
            fuzz::check(answer == ~std::uint64_t(0) || entry_numbers.count(answer >> 8) != 0 ||
                            synthetic,
                        "a type handle of no entry");
        }
        reader.ParentScopeIndex(&e);
        reader.MakeTypeIndex(&e, 30, 1);
        reader.ScopeIndexOfAddressRecord(e.value, {e.value, &e});
        CDWARFEntry* other = store.At(e.target);
        reader.SameNamespacePath(&e, other);
        bool mismatch = false;
        if (other != nullptr)
            reader.EquivalentDefinitions(store.At(e.parent), 1, e, *other, mismatch);
    }

    // The links' walks stay in the store and end; the child numbers they answer are those that
    // entries of the store hold (an entry's number is its own field, whatever its position).
    std::set<std::uint32_t> numbers_held{symbols::kNoEntry};
    for (const CDWARFEntry& e : store)
        numbers_held.insert(e.index);
    for (std::size_t i = 0; i < count; ++i) {
        CDWARFEntry& e = *store.At(i);
        const std::uint32_t lowest = store.LowestChildIndex(e);
        const std::uint32_t highest = store.HighestChildIndex(e);
        fuzz::check(numbers_held.count(lowest) != 0, "a lowest child of no store");
        fuzz::check(numbers_held.count(highest) != 0, "a highest child of no store");
        fuzz::check(store.At(e.first_child) != nullptr || lowest == symbols::kNoEntry,
                    "a lowest child without children");
        known.expect(store.FirstChild(e, true), "a file child of no store");
        // Parents lie below and siblings above: an entry in its place has no more ancestors
        // than entries before it, and no more later siblings than entries after it.
        if (e.index == i) {
            fuzz::check(store.Depth(e, true) <= i, "more ancestors than entries before");
            std::size_t siblings = 0;
            store.Follow(i, e.next_sibling, &CDWARFEntry::next_sibling,
                         [&](const CDWARFEntry&) { return ++siblings, true; });
            fuzz::check(siblings < count - i, "more later siblings than entries after");
        }
        fuzz::check(!store.IsAncestor(e, nullptr), "null is an ancestor");
    }

    ExercisePool(reader);
    ExerciseNameIndex(reader);
    ExerciseStepMap(reader);
    ExerciseHandles(reader, fixture.owner);
    ExerciseQueries(reader, fixture);
    ExerciseNavigation(reader, fixture);

    // The dump lines of every entry, whatever its kinds, and the name index's dumps.
    fuzz::null_buffer nothing;
    std::ostream dump(&nothing);
    for (const CDWARFEntry& e : store) {
        symbols::WriteEntryLine(e, dump, symbols::elp_all | symbols::elp_wide_ranges);
        reader.Names().Add(e.name, e.offset, true);
    }
    reader.Names().Dump(dump, nullptr);
    if (count != 0)
        reader.Names().Dump(dump, store.At(0)->name);

    // Every entry into both member sets; an entry already inserted is refused, whatever the
    // order made of the rest.
    CDWARF::MembersHalf members, bases;
    CDWARF::MakeMemberSet(members, false, reader);
    CDWARF::MakeMemberSet(bases, true, reader);
    for (std::size_t i = 0; i < count; ++i) {
        members.set->Insert(store.At(i));
        bases.set->Insert(store.At(i));
    }
    for (std::size_t i = 0; i < count; ++i) {
        fuzz::check(!members.set->Insert(store.At(i)), "a member inserted twice");
        fuzz::check(!bases.set->Insert(store.At(i)), "a base member inserted twice");
    }
    fuzz::check(members.set->Members().size() <= count, "more members than entries");

    // Static member definitions recorded between entries and their targets, then every entry
    // asked for its definitions and proxy, and taken as a class whose member and base-member
    // lists are stepped to their ends: each yields entries of the store, no more than it counts.
    for (std::size_t i = 0; i < count; ++i) {
        CDWARFEntry& e = *store.At(i);
        CDWARFEntry* target = store.At(e.target);
        if (target == nullptr)
            continue;
        if (e.value & 8)
            reader.RecordStaticMemberDefinition(e, *target);
        else if (e.value & 16)
            reader.LinkDefinition(*target, e, e.value2);
    }
    for (std::size_t i = 0; i < count; ++i) {
        CDWARFEntry& e = *store.At(i);
        if (const std::set<std::uint32_t>* definitions = reader.StaticDefinitionsOf(e))
            for (const std::uint32_t d : *definitions)
                fuzz::check(store.At(d) != nullptr || numbers_held.count(d) != 0,
                            "a static definition of no store");
        known.expect(reader.ProxyOfMember(e), "a proxy of no store");
        known.expect(reader.MemberDefinition(e), "a member definition of no store");
        known.expect(reader.MemberFunctionDefinition(e), "a member function of no store");
        for (const bool base : {false, true}) {
            const handles::HiTypeHandle type(fixture.owner, std::uint64_t(e.index) << 8);
            handles::HiSymListHandle list =
                base ? reader.SUCBaseMembersHandle(type) : reader.SUCMembersHandle(type);
            const int counted = reader.Count(list);
            std::size_t yielded = 0;
            while (list != handles::NullHiSymListHandle() && yielded <= count) {
                const handles::HiSymHandle member = reader.NextSymHandle(list);
                if (member == handles::NullHiSymHandle())
                    break;
                fuzz::check(store.At(CDWARF::EntryNumberOf(member.Index())) != nullptr,
                            "a listed member of no store");
                ++yielded;
            }
            fuzz::check(yielded <= count, "a member list longer than the store");
            fuzz::check(counted >= 0 && yielded <= static_cast<std::size_t>(counted),
                        "a member list yields more than it counts");
        }
    }

    // The edits of the load passes.
    CDWARF::EntryNumbers numbers;
    for (std::size_t i = 0; i < count; ++i) {
        CDWARFEntry& e = *store.At(i);
        reader.SetEntryName(e, e.name);
        numbers.Insert(e.target);
        CDWARF::MemberChain chain;
        reader.BuildMemberChain({e.index, e.target}, chain);
        fuzz::check(chain.size() <= count + 1, "a member chain longer than the store");
    }
    reader.PropagateMark(numbers);
    if (count != 0)
        reader.UnregisterDuplicates(store.At(0)->name, numbers);
    if (CDWARF::temp_s* ws = reader.TempState())
        reader.ResolveReferenceTargets(ws->refs_to_specs);
    for (std::size_t i = 0; i < count; i += 7) {
        CDWARFEntry& e = *store.At(i);
        reader.FindMemberGroupOfOwner(e);
        reader.UnlinkEntry(e);
        reader.ClearEntryName(e);
        reader.HideEntry(e, true);
    }
    reader.ConvertOffsetMaps();
    reader.CompleteLoad();
    LoadStore(data + 1, records * dwarf_testing::kEntryRecordSize, fixture);
    // The warnings the run left on the shared multiplexer go with it: kept, they would grow from
    // run to run, and every run that allocates more than it frees is run again for a leak check.
    fixture.mux->ClearError();
    return 0;
}
