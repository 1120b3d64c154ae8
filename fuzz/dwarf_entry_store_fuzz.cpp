// Bytes become a DWARF reader's entry store with whatever links, offsets, names and flags they
// say, then the entry lookups, the reference chains, the member sets and the entry edits run on
// it, and its entries and names are dumped: every call must end, and every entry answered must
// be one of the store's. The first byte chooses the state (bit 0: the load has finished; bit 1:
// a workspace holds the synthetic entries); then come 56-byte records (see DecodeEntryRecords).
// An entry's references, as the stand-in entry reader answers them, are in its fields: with
// bit 4 of its fourth flag byte its specification is the low word of `value`, with bit 5 its
// abstract origin the low word of `value2`, with bit 6 its type the high word of `value`. The
// seeds are the entries of the ELF fixtures (dwarf_entry_store_seeds.py writes them) and a
// store of looping links.

#include "fuzz/fuzz_input.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <set>
#include <vector>

#include "symbols/dwarf/dwarf_entry_line.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"

namespace {

using symbols::CDWARF;
using symbols::CDWARFEntry;

// Enough to reach every walk's bound many times over while each input stays quick.
constexpr std::size_t kMostEntries = 300;

// The entries a lookup may answer: those of the store and of the workspace.
struct KnownEntries {
    std::set<const CDWARFEntry*> known;
    void add(symbols::CDWARFEntryList& list) {
        for (const CDWARFEntry& e : list)
            known.insert(&e);
    }
    void expect(const CDWARFEntry* e, const char* what) const {
        fuzz::check(e == nullptr || known.count(e) != 0, what);
    }
};

void AnswerReferences(dwarf_testing::TestReader& reader) {
    for (const CDWARFEntry& e : reader.Entries()) {
        std::vector<dwarf_testing::DIEAttributeValue> attributes;
        if (e.flags[3] & 0x10)
            attributes.push_back({symbols::at_specification, std::uint32_t(e.value)});
        if (e.flags[3] & 0x20)
            attributes.push_back({symbols::at_abstract_origin, std::uint32_t(e.value2)});
        if (e.flags[3] & 0x40)
            attributes.push_back({symbols::at_type, e.value >> 32});
        reader.DIE().attributes[e.offset] = attributes;
        if (e.ValueForm() == CDWARFEntry::vk_lv) {
            std::vector<CObjFileExpr::Operand>& ops = reader.locations[e.offset];
            ops = {CObjFileExpr::Operand(CObjFileExpr::ok_SUC_offset, e.value & 0xff)};
            if (e.flags[3] & 0x80)
                ops.push_back(CObjFileExpr::Operand(CObjFileExpr::ok_literal64u, e.value2 & 3));
        }
    }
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
    AnswerReferences(reader);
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
        reader.ParentScopeIndex(&e);
        reader.MakeTypeIndex(&e, 30, 1);
        reader.ScopeIndexOfAddressRecord(e.value, {e.value, &e});
        CDWARFEntry* other = store.At(e.target);
        reader.SameNamespacePath(&e, other);
        bool mismatch = false;
        if (other != nullptr)
            reader.EquivalentDefinitions(store.At(e.parent), 1, e, *other, mismatch);
    }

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
    return 0;
}
