// Typedef names of types, and virtual member functions. Typedef names: the analyser resolves a
// symbol's type past its typedefs (sizes, kinds and members come from the type a typedef stands
// for), while the texts of an expression's type name a typedef as the source wrote it. A typedef
// entry's own handle (the type of a typedef name) carries the typedef; a symbol declared with a
// typedef is given that handle instead of the resolved type's, which answers every query as the
// resolved type does.

#include "symbols/dwarf/dwarf_die.h"
#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/locations/entry_locations.h"

namespace symbols {

bool CDWARF::isTypedefEntry(const CDWARFEntry& entry) {
    if (entry.symbol_kind != CDWARFEntry::ek_typedef || entry.name == nullptr ||
        *entry.name == '\0' || entry.offset >= kSyntheticOffsetBase)
        return false;
    CDWARFDIE& decoder = DIEReader();
    return decoder.Seek(entry.offset) && decoder.ReadTag() == dk_typedef;
}

const char* CDWARF::TypedefName(const TypeH& type) {
    const Guard guard(mutex_);
    if (IsABadHandle(type) || (type.Index() & 1) != 0)
        return nullptr;
    CDWARFEntry* entry = entryOfIndex(type.Index());
    // The typedef's own handle only: a handle of another kind through the same entry (its
    // target, an element) is not the typedef.
    if (entry == nullptr || !entry->complete ||
        static_cast<int>((type.Index() >> 1) & 0x1f) != KindCodeOf(entry->type_kind) ||
        !isTypedefEntry(*entry))
        return nullptr;
    return ScopeQualifiedName(*entry, entry->name);
}

bool CDWARF::declaredTypeOffset(CDWARFEntry& symbol, std::uint32_t& offset) {
    if (symbol.symbol_kind != CDWARFEntry::ek_parm && symbol.symbol_kind != CDWARFEntry::ek_var &&
        symbol.symbol_kind != CDWARFEntry::ek_suc_memb)
        return false;
    if (symbol.offset >= kSyntheticOffsetBase)
        return false;
    CDWARFDIE& decoder = DIEReader();
    // A definition of a declaration (an extern of a header) has its type there.
    std::uint32_t own = symbol.offset;
    if (decoder.Seek(own) && !decoder.FindAttribute(at_type))
        if (const CDWARFEntry* end = FollowSpecificationChain(&symbol))
            if (end->offset < kSyntheticOffsetBase)
                own = end->offset;
    if (!decoder.Seek(own) || !decoder.FindAttribute(at_type) ||
        decoder.FormClass() != fc_reference)
        return false;
    const std::uint64_t reference = decoder.ReadReference();
    if (reference > 0xFFFFFFFFu)
        return false;
    offset = static_cast<std::uint32_t>(reference);
    return true;
}

CDWARF::TypeH CDWARF::typedefStandingFor(std::uint32_t offset, const TypeH& resolved) {
    CObjFileMux* mux = queryMux();
    if (mux == nullptr || IsABadHandle(resolved))
        return handles::NullHiTypeHandle();
    CDWARFEntry* declared = FindDIE(offset, false);
    if (declared == nullptr || !isTypedefEntry(*declared))
        return handles::NullHiTypeHandle();
    const std::uint64_t index = CanonicalTypeIndex(std::uint64_t(declared->index) << 8 | 60);
    if (index == ~std::uint64_t(0))
        return handles::NullHiTypeHandle();
    const TypeH typedef_type = MakeTypeHandle(*mux, index);
    // The typedef stands for the resolved type: a basic type of the same kind and size (each
    // unit has its own entries of those), or the very entry of any other type.
    const int kind = static_cast<int>(Type(resolved));
    if (Type(typedef_type) != kind || Size(typedef_type) != Size(resolved) ||
        TypedefName(typedef_type) == nullptr)
        return handles::NullHiTypeHandle();
    const bool basic = kind < bt_ellipsis || (kind > bt_invalid && kind <= bt_uint128);
    if (!basic && entryOfIndex(canonicalTarget(typedef_type).Index()) !=
                      entryOfIndex(canonicalTarget(resolved).Index()))
        return handles::NullHiTypeHandle();
    return typedef_type;
}

CDWARF::TypeH CDWARF::declaredTypedef(CDWARFEntry& symbol, const TypeH& resolved) {
    std::uint32_t offset = 0;
    if (!declaredTypeOffset(symbol, offset))
        return resolved;
    const TypeH typedef_type = typedefStandingFor(offset, resolved);
    return IsABadHandle(typedef_type) ? resolved : typedef_type;
}

bool CDWARF::lastDimensionArray(const TypeH& type, const CDWARFEntry& entry,
                                std::uint32_t& offset) {
    const std::uint64_t code = type.Index() & 0xff;
    if (code < kRestOfSubrangesCode || code > kRestOfArrayCode + 1)
        return false;
    CDWARFDIE& decoder = DIEReader();
    if (!decoder.Seek(entry.offset) || decoder.ReadTag() != dk_subrange)
        return false;
    // The links in the store's order only: a sibling after its entry, a parent before it.
    const CDWARFEntry* next =
        entry.next_sibling > entry.index ? entries_.At(entry.next_sibling) : nullptr;
    if (next != nullptr && next->offset < kSyntheticOffsetBase && decoder.Seek(next->offset) &&
        decoder.ReadTag() == dk_subrange)
        return false;
    const CDWARFEntry* array = entry.parent < entry.index ? entries_.At(entry.parent) : nullptr;
    if (array == nullptr || array->offset >= kSyntheticOffsetBase || !decoder.Seek(array->offset) ||
        decoder.ReadTag() != dk_array)
        return false;
    offset = array->offset;
    return true;
}

CDWARF::TypeH CDWARF::TypedefUnderQualifiers(const TypeH& type, bool element) {
    const Guard guard(mutex_);
    const TypeH none = handles::NullHiTypeHandle();
    if (IsABadHandle(type))
        return none;
    CDWARFEntry* entry = entryOfIndex(type.Index());
    if (entry == nullptr || entry->offset >= kSyntheticOffsetBase)
        return none;
    // A symbol's handle is its declared type's; a type entry's handle is its own DIE's; the
    // handle of an array's last dimension has its array's DIE, whose elements it holds.
    std::uint32_t offset = entry->offset;
    const bool last_dimension = element && lastDimensionArray(type, *entry, offset);
    if (!last_dimension && (type.Index() & 1) != 0)
        return none;
    if (!last_dimension &&
        (entry->symbol_kind == CDWARFEntry::ek_parm || entry->symbol_kind == CDWARFEntry::ek_var ||
         entry->symbol_kind == CDWARFEntry::ek_suc_memb))
        if (!declaredTypeOffset(*entry, offset))
            return none;
    CDWARFDIE& decoder = DIEReader();
    const auto qualifier = [](int tag) {
        return tag == dk_const_type || tag == dk_volatile_type || tag == dk_restrict_type ||
               tag == dk_atomic_type;
    };
    // Each step follows one DIE's type; real chains of qualifiers are a few DIEs long.
    const auto next = [&decoder](std::uint32_t& at) {
        if (!decoder.Seek(at) || !decoder.FindAttribute(at_type) ||
            decoder.FormClass() != fc_reference)
            return false;
        const std::uint64_t reference = decoder.ReadReference();
        at = static_cast<std::uint32_t>(reference);
        return reference <= 0xFFFFFFFFu;
    };
    constexpr int kQualifierSteps = 8;
    int steps = 0;
    const auto pastQualifiers = [&](std::uint32_t& at) {
        for (; steps < kQualifierSteps; ++steps)
            if (!decoder.Seek(at) || !qualifier(decoder.ReadTag()) || !next(at))
                return decoder.Seek(at);
        return false;
    };
    TypeH resolved = type;
    if (element) {
        if (Type(type) != bt_array || !pastQualifiers(offset) || decoder.ReadTag() != dk_array)
            return none;
        resolved = ElementHandle(type);
        if (!next(offset))
            return none;
    }
    if (!pastQualifiers(offset) || decoder.ReadTag() != dk_typedef)
        return none;
    return typedefStandingFor(offset, resolved);
}

bool CDWARF::IsVirtualMember(const SymH& symbol) {
    const Guard guard(mutex_);
    if (IsABadHandle(symbol))
        return false;
    const CDWARFEntry* entry = entryOfIndex(symbol.Index());
    if (entry == nullptr || entry->offset >= kSyntheticOffsetBase)
        return false;
    CDWARFDIE& decoder = DIEReader();
    std::uint32_t offset = entry->offset;
    // The definition's DIE, then the declaration it completes.
    for (int step = 0; step < 2; ++step) {
        if (decoder.Seek(offset) && decoder.FindAttribute(at_virtuality) &&
            decoder.ReadConstant() != 0)
            return true;
        if (!decoder.Seek(offset) || !decoder.FindAttribute(at_specification) ||
            decoder.FormClass() != fc_reference)
            return false;
        const std::uint64_t reference = decoder.ReadReference();
        if (reference > 0xFFFFFFFFu)
            return false;
        offset = static_cast<std::uint32_t>(reference);
    }
    return false;
}

} // namespace symbols
