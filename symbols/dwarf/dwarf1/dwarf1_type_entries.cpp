/*
 * Turns DWARF 1 entries for types, members and parameters into CDWARFEntry records. An analyse
 * method presets the kinds of its entry, then reads the attributes through a callback that handles
 * the special ones and hands the rest to commonAttribute. ResolveUserType copies the kind of a
 * type already read or queues the reference, and finishEntry later lists a finished type and fills
 * the entries queued for it. These lists, the specification chains and the made enumerators live
 * in the build state, and the sorted ones rely on entries coming in section order.
 */
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "symbols/dwarf/dwarf1/dwarf1_entry_read.h"
#include "symbols/dwarf/dwarf_format.h"
#include "symbols/dwarf/reader/reader_utilities.h"
#include "symbols/dwarf/records/dwarf2_values.h"

namespace symbols {

namespace {

constexpr int dwarf1_unknown_fundamental_modifier = 47046;
constexpr int dwarf1_unknown_user_modifier = 47047;
constexpr int dwarf1_bad_offset = 47061;

// The range test relies on the enumerators from tk_char to tk_bool lying next to each other; the
// two long long kinds are outside that range and are tested by name. analyseMember uses the answer
// to decide whether bit attributes make a bit field.
bool Dwarf1IntegralKind(int kind) {
    return (kind >= CDWARFEntry::tk_char && kind <= CDWARFEntry::tk_bool) ||
           kind == CDWARFEntry::tk_llong || kind == CDWARFEntry::tk_ullong;
}

// In DWARF 1 modifier 3 is const and 4 is volatile. They do not change the kind of a type, so the
// block readers step over them to reach a pointer or reference modifier.
bool Dwarf1Qualifier(std::uint8_t modifier) {
    return modifier == 3 || modifier == 4;
}

} // namespace

// Success is told by the pointer, not by the length: bytes is cleared first, so a null left after
// the call means failure. A length of 0 with a pointer set counts as read, and callers test for it
// themselves.
bool CDWARF1::readBlock(const std::uint8_t*& bytes, std::uint32_t& length) {
    CDWARF1DIE& decoder = *EntryDecoder();
    bytes = nullptr;
    length = decoder.ReadBlock(bytes);
    // A block that does not fit was reported; the entry cannot be read on.
    return bytes != nullptr;
}

// Reads a type attribute that describes what the entry refers to, not the entry itself. The kind
// is cleared for the call because ResolveUserType returns at once when a kind is present, and put
// back afterwards whatever was read. What remains is the change to pending and perhaps a queued
// reference, which FixupReferences later passes over because the entry has its kind again.
bool CDWARF1::referredTypeAttribute(EntryRead& read, CDWARFEntry& entry) {
    const std::uint8_t kind = entry.type_kind;
    entry.type_kind = CDWARFEntry::tk_invalid;
    const bool read_ok = commonAttribute(read, entry, false);
    entry.type_kind = kind;
    return read_ok;
}

// The fallback for attributes an analyse method does not treat itself. A false result means the
// rest of the entry cannot be read. The value has to be consumed in each case that returns true,
// or the decoder would take its bytes for the next attribute. set_kind matters only to the two
// modified type attributes.
bool CDWARF1::commonAttribute(EntryRead& read, CDWARFEntry& entry, bool set_kind) {
    CDWARF1DIE& decoder = read.die;
    switch (read.attribute) {
    case at_invalid:
        return false;
    case at_name: {
        const char* text = decoder.ReadString();
        if (*text == '\0')
            entry.name = EmptyText();
        else
            SetEntryName(entry, text);
        return true;
    }
    // The kind is overwritten here even when set_kind is false, so an entry that must keep its own
    // kind has to catch this attribute earlier, or come through SkippingTypes or
    // referredTypeAttribute.
    case at_fund_type:
        read.typed = true;
        entry.type_kind = static_cast<std::uint8_t>(
            FundamentalTypeKind(static_cast<std::uint32_t>(decoder.ReadConstant())));
        return true;
    case at_mod_fund_type:
        read.typed = true;
        return readModifiedFundamentalType(entry, set_kind);
    case at_mod_ud_type:
        read.typed = true;
        return readModifiedUserType(entry, set_kind);
    // The result is ignored on purpose: an unresolved type is no read error, since the reference
    // has been queued for FixupReferences or there is no build to resolve it in.
    case at_user_def_type:
        read.typed = true;
        ResolveUserType(static_cast<std::uint32_t>(decoder.ReadReference()), entry);
        return true;
    default:
        // Unknown blocks go through readBlock, not SkipValue, so that one that does not fit stops
        // the entry.
        if (decoder.FormClass() == fc_block) {
            const std::uint8_t* bytes = nullptr;
            std::uint32_t length = 0;
            return readBlock(bytes, length);
        }
        decoder.SkipValue();
        return true;
    }
}

// Changes the attribute in place, so that commonAttribute takes its default branch: the value is
// still consumed by its form, but neither kind nor pending of the entry is touched. Other
// attributes pass unchanged.
CDWARF1::EntryRead& CDWARF1::SkippingTypes(EntryRead& read) {
    const DIEAttribute a = read.attribute;
    if (a == at_fund_type || a == at_mod_fund_type || a == at_mod_ud_type || a == at_user_def_type)
        read.attribute = at_unsupported;
    return read;
}

// Returns whether the attribute was a type attribute at all; ok tells whether reading it worked
// and is written only in that case, so the caller must initialise it. With fundamental_clears, a
// plain fundamental type leaves nothing pending, while a modified or user type ends as pk_type.
bool CDWARF1::typeAttribute(EntryRead& read, CDWARFEntry& entry, bool fundamental_clears,
                            bool& ok) {
    const DIEAttribute a = read.attribute;
    if (a != at_fund_type && a != at_mod_fund_type && a != at_mod_ud_type && a != at_user_def_type)
        return false;
    ok = commonAttribute(read, entry, true);
    entry.pending =
        a == at_fund_type && fundamental_clears ? CDWARFEntry::pk_none : CDWARFEntry::pk_type;
    return true;
}

// The block holds one byte per modifier followed by a 2-byte type code. The first modifier that is
// not a qualifier decides the kind; with qualifiers alone the code does. For modifiers 3, 1 the
// length is 4, two bytes are modifiers, the loop stops at index 1 and the kind comes from modifier
// 1. For a lone 3 the length is 3, the loop runs to the end and the kind comes from the code.
bool CDWARF1::readModifiedFundamentalType(CDWARFEntry& entry, bool set_kind) {
    const std::uint8_t* bytes = nullptr;
    std::uint32_t length = 0;
    if (!readBlock(bytes, length))
        return false;
    // An empty block is accepted and leaves kind and pending as they were.
    if (length == 0)
        return true;
    // At least one modifier and the 2-byte code.
    if (length < 3 || bytes[0] < 1 || bytes[0] > 4)
        Abort(dwarf1_unknown_fundamental_modifier,
              FormatString("%s[0x%08x]", DebugInfoSectionName(), entry.offset));
    const std::uint32_t modifiers = length - 2;
    std::uint32_t at = 0;
    while (at < modifiers && Dwarf1Qualifier(bytes[at]))
        ++at;
    // A kind that is already set wins over the block; only an entry still at tk_invalid is given
    // one.
    if (set_kind && entry.type_kind == CDWARFEntry::tk_invalid) {
        const std::uint16_t code =
            DWARF2Defs::FieldAt<std::uint16_t>(bytes + modifiers, EntryDecoder()->NeedsSwap());
        entry.type_kind = static_cast<std::uint8_t>(at < modifiers ? ModifierTypeKind(bytes[at])
                                                                   : FundamentalTypeKind(code));
    }
    entry.pending = CDWARFEntry::pk_type;
    return true;
}

// Laid out like the fundamental form, but ending in a 4-byte reference. Unlike there, set_kind
// does not guard the kind, only the final pending value, so a caller that wants its own kind kept
// must save it.
bool CDWARF1::readModifiedUserType(CDWARFEntry& entry, bool set_kind) {
    const std::uint8_t* bytes = nullptr;
    std::uint32_t length = 0;
    if (!readBlock(bytes, length))
        return false;
    if (length == 0)
        return true;
    // At least one modifier and the 4-byte reference.
    if (length < 5 || bytes[0] < 1 || bytes[0] > 4)
        Abort(dwarf1_unknown_user_modifier,
              FormatString("%s[0x%08x]", DebugInfoSectionName(), entry.offset));
    const std::uint32_t modifiers = length - 4;
    // Only the first modifier that is not a qualifier takes effect, because the kind is no longer
    // tk_invalid after it. ResolveUserType then returns at once and queues nothing. With
    // qualifiers alone, as in a const structure, the kind is still open and comes from the
    // referenced type.
    for (std::uint32_t at = 0; at < modifiers; ++at)
        if (!Dwarf1Qualifier(bytes[at]) && entry.type_kind == CDWARFEntry::tk_invalid)
            entry.type_kind = static_cast<std::uint8_t>(ModifierTypeKind(bytes[at]));
    ResolveUserType(
        DWARF2Defs::FieldAt<std::uint32_t>(bytes + modifiers, EntryDecoder()->NeedsSwap()), entry);
    if (set_kind)
        entry.pending = CDWARFEntry::pk_type;
    return true;
}

// True means the entry has a kind: it had one before, or the type at offset was already read.
// False means the kind is still open, and within a build the reference now waits in
// forward_typerefs. The entry's index must be set before the call, since the queue finds it by
// that.
bool CDWARF1::ResolveUserType(std::uint32_t offset, CDWARFEntry& entry) {
    const Guard guard(Mutex());
    if (entry.type_kind != CDWARFEntry::tk_invalid)
        return true;
    // Outside a build there is nothing to resolve against, nor to queue the reference in.
    auto* building = dynamic_cast<temp_d1_s*>(TempState());
    if (building == nullptr)
        return false;
    temp_d1_s& state = *building;
    // The search needs type_entries in ascending order, which finishEntry keeps. The analyse
    // methods add structures, unions and enumerations to it; a reference to a typedef or pointer
    // is therefore queued even if that entry came earlier.
    if (std::binary_search(state.type_entries.begin(), state.type_entries.end(), offset)) {
        if (const CDWARFEntry* type = Entries().At(OffsetResolver().IndexOf(offset))) {
            entry.type_kind = type->type_kind;
            // A kind of 32 leaves nothing pending, one of 33 leaves pk_type. Callers that always
            // need the type looked up later set pending again after this call.
            entry.pending = type->type_kind > 32 ? CDWARFEntry::pk_type : CDWARFEntry::pk_none;
            return true;
        }
    }
    // The index is kept rather than a pointer, and the entry is fetched anew when the type
    // arrives. Several entries may wait for the same offset.
    RefToSpec pending;
    pending.ix = entry.index;
    pending.address_space = kNoEntry;
    state.forward_typerefs.emplace(offset, pending);
    return false;
}

// Gives the kind of a type just finished to the entries that referred to it before it was read.
// Say a member with index 7 names the type at 0x200: ResolveUserType queues 7 under 0x200, and
// when the structure there is finished entry 7 becomes tk_sc.
void CDWARF1::FixupReferences(std::uint32_t offset, CDWARFEntry& entry) {
    const Guard guard(Mutex());
    const auto range = state1().forward_typerefs.equal_range(offset);
    for (auto it = range.first; it != range.second; ++it) {
        // Skipped are entries that cannot be found or have no symbol kind, those with nothing
        // pending, and those that already have a kind. The queue is not emptied, so this last test
        // also keeps a repeated call from overwriting a kind given earlier.
        CDWARFEntry* referring = Entries().At(it->second.ix);
        if (referring == nullptr || referring->symbol_kind == CDWARFEntry::ek_invalid ||
            referring->pending == CDWARFEntry::pk_none ||
            referring->type_kind != CDWARFEntry::tk_invalid)
            continue;
        referring->type_kind = entry.type_kind;
    }
}

// Must run after the attributes are read, because the kind handed to waiting entries is the one
// the entry has at this moment. An analyse method that returns 1 does not get here, so its entry
// is neither listed nor passed on.
void CDWARF1::finishEntry(CDWARFEntry& entry, unsigned flags) {
    if (flags & ff_set_member)
        entry.class_member = true;
    if (flags & ff_add_type) {
        // An offset equal to or below the last one is left out, so reading an entry again does not
        // list it twice.
        auto& list = state1().type_entries;
        // Entries come in section order: the list stays sorted.
        if (list.empty() || list.back() < entry.offset)
            list.push_back(entry.offset);
    }
    if (flags & ff_fixup_refs)
        FixupReferences(entry.offset, entry);
}

// A target of 0 stands for no specification. Then the entry either gets an address symbol, if lpc
// is not all ones, or is checked for being a member declaration. Any other target links the entry
// to the one it completes, in a list sorted by ix.
void CDWARF1::addSpecificationReference(CDWARFEntry& entry, RefToSpec reference) {
    if (reference.target == 0) {
        if (reference.lpc != ~std::uint64_t(0)) {
            addAddressSymbol(entry, static_cast<int>(reference.address_space), reference.lpc);
            return;
        }
        // A function without an address inside a structure is only declared there, so it becomes a
        // typedef of kind tk_func. The parent must have a name or a specification of its own, and
        // be tk_sc: members of a union stay as they are. A nameless variable becomes a typedef
        // too, but keeps its type kind.
        const bool kind = entry.symbol_kind == CDWARFEntry::ek_var ||
                          entry.symbol_kind == CDWARFEntry::ek_func ||
                          (entry.symbol_kind == CDWARFEntry::ek_typedef &&
                           entry.type_kind == CDWARFEntry::tk_func);
        const CDWARFEntry* parent = Entries().At(entry.parent);
        if (entry.class_member && kind && parent != nullptr &&
            parent->symbol_kind == CDWARFEntry::ek_tag && parent->type_kind == CDWARFEntry::tk_sc &&
            (*parent->name != '\0' || parent->pending == CDWARFEntry::pk_spec)) {
            if (entry.symbol_kind == CDWARFEntry::ek_func) {
                entry.symbol_kind = CDWARFEntry::ek_typedef;
                entry.type_kind = CDWARFEntry::tk_func;
            }
            if (*entry.name == '\0')
                entry.symbol_kind = CDWARFEntry::ek_typedef;
        }
        return;
    }
    // The target arrives as a section offset and is stored as an entry index; target_is_index
    // tells the two apart, so they are not converted twice or compared with each other.
    if (!reference.target_is_index) {
        // A specification further on is not recorded: its entry is not read yet.
        if (reference.target >= entry.offset)
            return;
        reference.target = OffsetResolver().IndexOf(reference.target);
        reference.target_is_index = 1;
    }
    RefsToSpecs& list = TempState()->refs_to_specs;
    auto& items = list.items;
    // Appending is the usual case when entries come in order. Otherwise the place is searched, so
    // the list stays ascending by ix.
    if (items.empty() || items.back().ix < reference.ix) {
        items.push_back(reference);
    } else {
        auto at = std::find_if(items.begin(), items.end(),
                               [&reference](const RefToSpec& r) { return r.ix >= reference.ix; });
        // Without duplicates allowed, the record already there stays and is only marked; the new
        // reference is dropped.
        if (!list.allowDuplicates && at != items.end() && at->ix == reference.ix)
            at->is_sub_chain = 1;
        else
            items.insert(at, reference);
    }
    // The chain of specifications: each step goes to a lower entry, so it ends; the list's
    // size bounds it all the same.
    std::uint32_t current = reference.target;
    // Marks the records below the new one as parts of a longer chain, so that only its head stays
    // unmarked. With 5 to 2 in the list, adding 9 to 5 starts at 5, marks that record and goes on
    // to 2; no record has ix 2, so the walk ends and 9 is the head.
    for (std::size_t steps = 0; steps < items.size() && current != kNoEntry; ++steps) {
        std::uint32_t next = kNoEntry;
        for (RefToSpec& r : items) {
            if (r.ix != current)
                continue;
            r.is_sub_chain = 1;
            // A record may still hold an offset; it must become an index before the comparison
            // with current below means anything.
            if (!r.target_is_index) {
                const CDWARFEntry* from = Entries().At(r.ix);
                if (from != nullptr && r.target < from->offset) {
                    r.target = OffsetResolver().IndexOf(r.target);
                    r.target_is_index = 1;
                }
            }
            if (r.target_is_index && r.target < current)
                next = r.target;
        }
        current = next;
    }
}

// Makes one entry per enumerator from a block of 4-byte values, each followed by a name ending in
// NUL. A null block means the enumeration had no element list, and nothing is made.
void CDWARF1::readEnumerators(CDWARFEntry& enumeration, const std::uint8_t* bytes,
                              std::uint32_t length) {
    if (bytes == nullptr)
        return;
    const bool swap = EntryDecoder()->NeedsSwap();
    std::vector<std::pair<std::uint32_t, const char*>> pairs;
    std::uint32_t at = 0;
    // A value without room, or a name without its NUL before the block's end, ends the list.
    while (length - at >= 4) {
        const std::uint32_t value = DWARF2Defs::FieldAt<std::uint32_t>(bytes + at, swap);
        at += 4;
        // After a value that ends the block the length searched is 0, so no NUL is found and the
        // value is dropped. A NUL that is found lies inside the block, so at never passes length
        // and the unsigned length - at cannot wrap. It also bounds the strlen calls in the sort.
        const void* nul = std::memchr(bytes + at, 0, length - at);
        if (nul == nullptr)
            break;
        pairs.emplace_back(value, reinterpret_cast<const char*>(bytes + at));
        at = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(nul) - bytes) + 1;
    }
    // Values compare as unsigned, so 1, 0xFFFFFFFF, 0 becomes 0, 1, 0xFFFFFFFF and a negative
    // enumerator comes last. Equal values put the shorter name first, and equal lengths keep the
    // order of the block.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
        return std::strlen(a.second) < std::strlen(b.second);
    });
    CDWARFMadeEntries::Run& list = TempState()->synthetic[1][enumeration.index];
    temp_d1_s& state = state1();
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        CDWARFEntry e;
        // These entries have no place in the section, so their offsets come from a running counter
        // and their index is kNoEntry; the parent index ties them to the enumeration.
        e.offset = state.next_synthetic_offset++;
        e.index = kNoEntry;
        e.parent = enumeration.index;
        // Here next_sibling only tells whether another enumerator follows: three of them get 1, 1
        // and kNoEntry.
        e.next_sibling = i + 1 == pairs.size() ? kNoEntry : 1;
        e.value = pairs[i].first;
        e.value_kind = CDWARFEntry::vk_cv;
        e.address_space = -1;
        e.class_member = enumeration.class_member;
        e.type_kind = CDWARFEntry::tk_enum;
        e.symbol_kind = CDWARFEntry::ek_enum_memb;
        e.scope_kind = enumeration.scope_kind;
        e.pending = CDWARFEntry::pk_none;
        if (*pairs[i].second != '\0')
            SetEntryName(e, pairs[i].second);
        list.push_back(e);
    }
}

namespace {

// The scope of a type entry: its parent's.
void Dwarf1ScopeFromParent(CDWARFEntryList& entries, CDWARFEntry& entry) {
    // Without a parent entry the scope stays as it was.
    if (const CDWARFEntry* parent = entries.At(entry.parent))
        entry.scope_kind = parent->scope_kind;
}

} // namespace

// Records only that an array is here; pk_array marks its element type and bounds as still to be
// read. As in the other analyse methods, 1 is returned when readAttributes returns true, and 0
// once the entry is done.
int CDWARF1::analyseArray(CDWARFEntry& entry) {
    CDWARF1DIE& decoder = *EntryDecoder();
    entry.symbol_kind = CDWARFEntry::ek_typedef;
    entry.type_kind = CDWARFEntry::tk_array;
    entry.address_space = -1;
    entry.pending = CDWARFEntry::pk_array;
    Dwarf1ScopeFromParent(Entries(), entry);
    EntryRead read{decoder};
    if (readAttributes(read, entry, -1, [&] {
            if (read.attribute == at_invalid)
                return false;
            // Everything is read on demand: the name and the subscripts included.
            if (read.attribute == at_name)
                read.attribute = at_unsupported;
            if (!commonAttribute(SkippingTypes(read), entry, false))
                return false;
            return true;
        }))
        return 1;
    finishEntry(entry, ff_fixup_refs);
    return 0;
}

// Handles structures and unions, which differ only in kind and scope: a union takes its parent's
// scope, a structure sets sk_class.
int CDWARF1::analyseStructure(CDWARFEntry& entry, bool is_union) {
    CDWARF1DIE& decoder = *EntryDecoder();
    entry.address_space = -1;
    entry.symbol_kind = CDWARFEntry::ek_tag;
    if (is_union) {
        entry.type_kind = CDWARFEntry::tk_union;
        Dwarf1ScopeFromParent(Entries(), entry);
    } else {
        entry.type_kind = CDWARFEntry::tk_sc;
        entry.scope_kind = CDWARFEntry::sk_class;
    }
    entry.pending = CDWARFEntry::pk_none;
    unsigned flags = 0;
    bool sized = false;
    std::uint32_t specification = 0;
    EntryRead read{decoder};
    if (readAttributes(read, entry, -1, [&] {
            switch (read.attribute) {
            case at_byte_size:
                // The size fills the low 32 bits of value; the high half is kept.
                entry.value = (entry.value & ~std::uint64_t(0xFFFFFFFFu)) |
                              (decoder.ReadConstant() & 0xFFFFFFFFu);
                entry.named_type = true;
                sized = true;
                return true;
            case at_member:
                // The reference itself is not used, but it must be read to reach the next
                // attribute. Its presence alone makes the entry a member.
                decoder.ReadReference();
                flags |= ff_set_member;
                return true;
            case at_specification:
                specification = static_cast<std::uint32_t>(decoder.ReadReference());
                entry.pending = CDWARFEntry::pk_spec;
                return true;
            default:
                // A type attribute is no type of the structure's own: skipped.
                if (!commonAttribute(SkippingTypes(read), entry, false))
                    return false;
            }
            return true;
        }))
        return 1;
    // No size means the structure is only declared, and the low half of value gets 0xFFFFFFFF so
    // that it differs from a real size of 0.
    if (!sized) {
        entry.declaration = true;
        entry.value |= 0xFFFFFFFFu;
        entry.named_type = true;
    }
    if (const CDWARFEntry* parent = Entries().At(entry.parent))
        if (parent->symbol_kind == CDWARFEntry::ek_tag)
            entry.class_member = true;
    RefToSpec reference;
    reference.ix = entry.index;
    reference.address_space = kNoEntry;
    // An entry with a specification joins that chain and is not marked complete. One without is
    // complete and enters the scope index, even if it has no size and so is a declaration as well.
    if (specification != 0) {
        finishEntry(entry, ff_add_type | ff_fixup_refs | flags);
        reference.target = specification;
        addSpecificationReference(entry, reference);
    } else {
        entry.complete = true;
        finishEntry(entry, ff_add_type | ff_fixup_refs | flags);
        reference.target = 0;
        addSpecificationReference(entry, reference);
        RecordScopeIndexEntry(entry.offset, CDWARFEntry::sk_class);
    }
    return 0;
}

// The element list is only remembered while attributes are read and is expanded at the end,
// because the enumerators copy scope and membership from the finished enumeration.
int CDWARF1::analyseEnumeration(CDWARFEntry& entry) {
    CDWARF1DIE& decoder = *EntryDecoder();
    entry.complete = true;
    entry.address_space = -1;
    entry.type_kind = CDWARFEntry::tk_enum;
    entry.symbol_kind = CDWARFEntry::ek_tag;
    Dwarf1ScopeFromParent(Entries(), entry);
    entry.pending = CDWARFEntry::pk_none;
    unsigned flags = ff_add_type | ff_fixup_refs;
    const std::uint8_t* elements = nullptr;
    std::uint32_t element_length = 0;
    EntryRead read{decoder};
    if (readAttributes(read, entry, -1, [&] {
            switch (read.attribute) {
            case at_byte_size:
                entry.value = (entry.value & ~std::uint64_t(0xFFFFFFFFu)) |
                              (decoder.ReadConstant() & 0xFFFFFFFFu);
                entry.named_type = true;
                return true;
            case at_enum_elt_list:
                if (!readBlock(elements, element_length))
                    return false;
                return true;
            case at_member:
                decoder.ReadReference();
                flags |= ff_set_member;
                return true;
            default:
                if (!commonAttribute(read, entry, false))
                    return false;
            }
            return true;
        }))
        return 1;
    const CDWARFEntry* parent = Entries().At(entry.parent);
    if (parent != nullptr &&
        (parent->type_kind == CDWARFEntry::tk_sc || parent->type_kind == CDWARFEntry::tk_union))
        flags |= ff_set_member;
    // This must come before readEnumerators: it sets class_member, which the enumerators copy.
    finishEntry(entry, flags);
    readEnumerators(entry, elements, element_length);
    return 0;
}

// A parameter with a specification is linked to that earlier entry; otherwise specification stays
// 0, which addSpecificationReference takes as none.
int CDWARF1::analyseFormalParameter(CDWARFEntry& entry) {
    CDWARF1DIE& decoder = *EntryDecoder();
    entry.address_space = 0;
    entry.symbol_kind = CDWARFEntry::ek_parm;
    entry.scope_kind = CDWARFEntry::sk_func;
    std::uint32_t specification = 0;
    EntryRead read{decoder};
    if (readAttributes(read, entry, 0, [&] {
            switch (read.attribute) {
            case at_specification:
                specification = static_cast<std::uint32_t>(decoder.ReadReference());
                entry.pending = CDWARFEntry::pk_spec;
                return true;
            default:
                if (!commonAttribute(read, entry, true))
                    return false;
            }
            return true;
        }))
        return 1;
    RefToSpec reference;
    reference.ix = entry.index;
    reference.address_space = kNoEntry;
    reference.target = specification;
    addSpecificationReference(entry, reference);
    // The parameter names of a function type name no object, so they are taken out of the name
    // lookup again. This covers member functions that addSpecificationReference turned into
    // typedefs of kind tk_func.
    const CDWARFEntry* parent = Entries().At(entry.parent);
    if (parent != nullptr && parent->symbol_kind == CDWARFEntry::ek_typedef &&
        parent->type_kind == CDWARFEntry::tk_func && *entry.name != '\0')
        UnregisterName(entry.name, entry.offset);
    return 0;
}

// Reads a data member and finds out whether it is a bit field. The bit attributes count only if an
// integral type was seen before them, so the result depends on the type attribute coming first in
// the entry.
int CDWARF1::analyseMember(CDWARFEntry& entry) {
    CDWARF1DIE& decoder = *EntryDecoder();
    entry.address_space = -1;
    entry.class_member = true;
    entry.symbol_kind = CDWARFEntry::ek_suc_memb;
    entry.scope_kind = CDWARFEntry::sk_class;
    entry.pending = CDWARFEntry::pk_none;
    bool integral = false;
    EntryRead read{decoder};
    if (readAttributes(read, entry, -1, [&] {
            switch (read.attribute) {
            case at_fund_type:
            case at_mod_fund_type: {
                bool ok = true;
                typeAttribute(read, entry, true, ok);
                if (!ok)
                    return false;
                // Qualifiers do not matter here: a const int has the kind of int by now and can
                // still be a bit field.
                integral = Dwarf1IntegralKind(entry.type_kind);
                return true;
            }
            case at_user_def_type: {
                const auto offset = static_cast<std::uint32_t>(decoder.ReadReference());
                // Only a type already read can be checked for being an enumeration, which may hold
                // a bit field as well. For one still to come integral stays false, and a bit size
                // then leaves pending at pk_type.
                if (ResolveUserType(offset, entry)) {
                    const CDWARFEntry* type = FindDIE(offset, false);
                    if (type == nullptr)
                        Abort(dwarf1_bad_offset,
                              FormatString("%s[0x%08x]", DebugInfoSectionName(), entry.offset));
                    if (type->type_kind == CDWARFEntry::tk_enum &&
                        type->symbol_kind == CDWARFEntry::ek_tag)
                        integral = true;
                }
                // Needed after ResolveUserType in both cases: it may have set pk_none for a known
                // type, and a queued member left at pk_none would be passed over by
                // FixupReferences.
                entry.pending = CDWARFEntry::pk_type;
                return true;
            }
            case at_bit_offset:
            case at_bit_size:
                decoder.SkipValue();
                if (integral)
                    entry.pending = CDWARFEntry::pk_bits;
                return true;
            default:
                if (!commonAttribute(read, entry, true))
                    return false;
            }
            return true;
        }))
        return 1;
    return 0;
}

// Serves pointers and references alike. The entry keeps tk_ptr or tk_ref, and of the target only
// the fact that its type is pending is noted.
int CDWARF1::analysePointer(CDWARFEntry& entry, bool reference) {
    CDWARF1DIE& decoder = *EntryDecoder();
    entry.symbol_kind = CDWARFEntry::ek_typedef;
    entry.type_kind = reference ? CDWARFEntry::tk_ref : CDWARFEntry::tk_ptr;
    entry.pointer_space = 0;
    entry.class_member = false;
    Dwarf1ScopeFromParent(Entries(), entry);
    EntryRead read{decoder};
    if (readAttributes(read, entry, -1, [&] {
            switch (read.attribute) {
            case at_fund_type:
                // Even the target's fundamental code is not kept; it is skipped, and pk_type
                // leaves it to be read later.
                decoder.SkipValue();
                entry.pending = CDWARFEntry::pk_type;
                return true;
            case at_mod_fund_type:
            case at_mod_ud_type:
            case at_user_def_type: {
                // The pointer's own kind stays: the type read is the target's.
                if (!referredTypeAttribute(read, entry))
                    return false;
                entry.pending = CDWARFEntry::pk_type;
                return true;
            }
            case at_address_space: {
                const auto space = static_cast<int>(decoder.ReadConstant());
                entry.pointer_space = static_cast<std::int8_t>(KeptAddressSpace(space));
                return true;
            }
            default:
                if (!commonAttribute(read, entry, false))
                    return false;
            }
            return true;
        }))
        return 1;
    finishEntry(entry, ff_fixup_refs);
    return 0;
}

int CDWARF1::analyseFunctionType(CDWARFEntry& entry) {
    CDWARF1DIE& decoder = *EntryDecoder();
    entry.address_space = -1;
    entry.type_kind = CDWARFEntry::tk_func;
    entry.symbol_kind = CDWARFEntry::ek_typedef;
    Dwarf1ScopeFromParent(Entries(), entry);
    EntryRead read{decoder};
    if (readAttributes(read, entry, -1, [&] {
            switch (read.attribute) {
            case at_fund_type:
            case at_mod_fund_type:
            case at_user_def_type: {
                // The return type: the entry stays a function type.
                if (!referredTypeAttribute(read, entry))
                    return false;
                entry.pending = CDWARFEntry::pk_type;
                return true;
            }
            // Differs from the other return types in that pending is restored as well as the kind,
            // so this attribute does not mark the type as pending. The kind is cleared first so
            // that the reference gets looked up or queued.
            case at_mod_ud_type: {
                const std::uint8_t pending = entry.pending;
                entry.type_kind = CDWARFEntry::tk_invalid;
                const bool read_ok = readModifiedUserType(entry, false);
                entry.type_kind = CDWARFEntry::tk_func;
                entry.pending = pending;
                if (!read_ok)
                    return false;
                return true;
            }
            default:
                if (!commonAttribute(read, entry, false))
                    return false;
            }
            return true;
        }))
        return 1;
    finishEntry(entry, ff_fixup_refs);
    return 0;
}

// A typedef presets no type kind: it takes the one of the type it names, from the attribute itself
// or from ResolveUserType. If that type comes later, the kind is filled in by FixupReferences.
int CDWARF1::analyseTypedef(CDWARFEntry& entry) {
    CDWARF1DIE& decoder = *EntryDecoder();
    entry.address_space = -1;
    entry.symbol_kind = CDWARFEntry::ek_typedef;
    // The scope follows from what encloses the typedef, for example sk_func inside a function.
    // With another kind of parent, or none, it is left unchanged.
    if (const CDWARFEntry* parent = Entries().At(entry.parent)) {
        switch (parent->symbol_kind) {
        case CDWARFEntry::ek_func:
            entry.scope_kind = CDWARFEntry::sk_func;
            break;
        case CDWARFEntry::ek_lexblk:
            entry.scope_kind = CDWARFEntry::sk_block;
            break;
        case CDWARFEntry::ek_src_file:
            entry.scope_kind = CDWARFEntry::sk_file;
            break;
        case CDWARFEntry::ek_tag:
            entry.scope_kind = CDWARFEntry::sk_class;
            break;
        default:
            break;
        }
    }
    unsigned flags = ff_fixup_refs;
    EntryRead read{decoder};
    if (readAttributes(read, entry, 1, [&] {
            switch (read.attribute) {
            case at_member:
                decoder.ReadReference();
                flags |= ff_set_member;
                return true;
            default:
                if (!commonAttribute(read, entry, true))
                    return false;
            }
            return true;
        }))
        return 1;
    finishEntry(entry, flags);
    return 0;
}

// Describes a base class as a member of kind tk_sc. As that kind is set in advance,
// ResolveUserType returns at once without looking up or queueing anything; pk_type leaves the base
// to be found later.
int CDWARF1::analyseInheritance(CDWARFEntry& entry) {
    CDWARF1DIE& decoder = *EntryDecoder();
    entry.address_space = -1;
    entry.type_kind = CDWARFEntry::tk_sc;
    entry.symbol_kind = CDWARFEntry::ek_suc_memb;
    entry.scope_kind = CDWARFEntry::sk_class;
    EntryRead read{decoder};
    if (readAttributes(read, entry, -1, [&] {
            if (read.attribute == at_user_def_type) {
                ResolveUserType(static_cast<std::uint32_t>(decoder.ReadReference()), entry);
                entry.pending = CDWARFEntry::pk_type;
                return true;
            }
            // The name and the other type attributes are not the base's: skipped.
            if (read.attribute == at_name)
                read.attribute = at_unsupported;
            if (!commonAttribute(SkippingTypes(read), entry, false))
                return false;
            return true;
        }))
        return 1;
    return 0;
}

// The entry stays tk_ptrmemb whatever type it points to. Plain types are read past and marked
// pk_type, while modified ones go through referredTypeAttribute, which restores the kind.
int CDWARF1::analysePointerToMember(CDWARFEntry& entry) {
    CDWARF1DIE& decoder = *EntryDecoder();
    entry.address_space = -1;
    entry.type_kind = CDWARFEntry::tk_ptrmemb;
    entry.symbol_kind = CDWARFEntry::ek_suc_memb;
    entry.scope_kind = CDWARFEntry::sk_class;
    EntryRead read{decoder};
    if (readAttributes(read, entry, -1, [&] {
            switch (read.attribute) {
            case at_fund_type:
                decoder.SkipValue();
                entry.pending = CDWARFEntry::pk_type;
                return true;
            case at_user_def_type:
                decoder.ReadReference();
                entry.pending = CDWARFEntry::pk_type;
                return true;
            case at_mod_fund_type:
            case at_mod_ud_type: {
                return referredTypeAttribute(read, entry);
            }
            default:
                if (!commonAttribute(read, entry, false))
                    return false;
            }
            return true;
        }))
        return 1;
    finishEntry(entry, ff_fixup_refs);
    return 0;
}

} // namespace symbols
