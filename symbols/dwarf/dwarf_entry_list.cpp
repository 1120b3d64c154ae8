/*
 * Implements the packing and comparison of store records and the searches along their links.
 * Nearly all searches hand a small visitor to ForEachChild or ForEachAncestor, where answering
 * false stops the walk and a captured variable carries the result out. They therefore inherit the
 * order checks of those walks, and a broken link looks the same as the end of the chain. Returned
 * pointers refer to records inside the store, which keeps ownership.
 */
#include "symbols/dwarf/dwarf_entry_list.h"

#include <cstring>

namespace symbols {

// The array is static, so the pointer is the same on each call, stays valid for the whole run and
// must not be freed.
const char* EmptyText() {
    static const char empty[1] = {0};
    return empty;
}

// The masks cut the sign extension off the two signed fields, which would otherwise overwrite the
// neighbouring bits. A newly constructed entry packs to 0x3f, 0x3e, 0x1e, 0x00: both address
// spaces -1 and depth 15.
std::array<std::uint8_t, 4> CDWARFEntry::FlagBytes() const {
    return {static_cast<std::uint8_t>((address_space & 0x3f) | value_kind << 6),
            static_cast<std::uint8_t>(declaration | (pointer_space & 0x1f) << 1 |
                                      class_member << 6 | complete << 7),
            static_cast<std::uint8_t>(mark | depth << 1 | named_type << 5 | inlined << 6 |
                                      enum_flag << 7),
            static_cast<std::uint8_t>(pointer_flag | name_removed << 1 | statics_resolved << 2 |
                                      has_bases << 3)};
}

// Reverses FlagBytes. The upper four bits of the last byte hold no field and are dropped.
void CDWARFEntry::SetFlagBytes(const std::array<std::uint8_t, 4>& bytes) {
    // The signed fields take their bits' two's-complement value.
    address_space =
        static_cast<std::int8_t>((bytes[0] & 0x20) ? (bytes[0] & 0x3f) - 64 : (bytes[0] & 0x3f));
    value_kind = bytes[0] >> 6;
    declaration = bytes[1] & 1;
    // The field sits in bits 1 to 5, so 0x20 is its sign bit before the shift: 0x3e gives 31 - 32
    // = -1, and 0x04 gives 2.
    pointer_space = static_cast<std::int8_t>((bytes[1] & 0x20) ? ((bytes[1] >> 1) & 0x1f) - 32
                                                               : ((bytes[1] >> 1) & 0x1f));
    class_member = (bytes[1] >> 6) & 1;
    complete = bytes[1] >> 7;
    mark = bytes[2] & 1;
    depth = (bytes[2] >> 1) & 0x0f;
    named_type = (bytes[2] >> 5) & 1;
    inlined = (bytes[2] >> 6) & 1;
    enum_flag = bytes[2] >> 7;
    pointer_flag = bytes[3] & 1;
    name_removed = (bytes[3] >> 1) & 1;
    statics_resolved = (bytes[3] >> 2) & 1;
    has_bases = (bytes[3] >> 3) & 1;
}

// Offset and index take part, so equal contents at different positions do not compare equal. The
// address spaces, `value2`, the namespace kind and the single-bit flags are left out. Both names
// must be non-null, because strcmp reads them.
bool operator==(const CDWARFEntry& a, const CDWARFEntry& b) {
    if (a.offset != b.offset || a.index != b.index || a.parent != b.parent ||
        a.next_sibling != b.next_sibling || a.first_child != b.first_child ||
        a.last_child != b.last_child || a.symbol_kind != b.symbol_kind ||
        a.type_kind != b.type_kind || a.qualifiers != b.qualifiers ||
        a.scope_kind != b.scope_kind || a.pending != b.pending || a.target != b.target ||
        std::strcmp(a.name, b.name) != 0 || a.value_kind != b.value_kind)
        return false;
    switch (a.value_kind) {
    case CDWARFEntry::vk_cv:
    case CDWARFEntry::vk_lv:
        return a.value == b.value;
    case CDWARFEntry::vk_av:
        return true;
    default:
        // A structure or union without a value is told by its byte size.
        if (a.symbol_kind == CDWARFEntry::ek_tag &&
            (a.type_kind == CDWARFEntry::tk_sc || a.type_kind == CDWARFEntry::tk_union))
            return std::uint32_t(a.value) == std::uint32_t(b.value);
        return true;
    }
}

// The visitor stops at the matching number, which makes the walk answer false, hence the negation.
// The walk starts at the parent, so an entry is not its own ancestor.
bool CDWARFEntryList::IsAncestor(const CDWARFEntry& entry, const CDWARFEntry* other) {
    if (other == nullptr)
        return false;
    return !ForEachAncestor(entry, [&](const CDWARFEntry& e) { return e.index != other->index; });
}

// Without `force` a cached count is returned even if parent links have changed since. The four-bit
// field reserves 15 for "not cached", so a count of 15 or more is returned but not stored, and is
// counted again on the next call.
unsigned CDWARFEntryList::Depth(CDWARFEntry& entry, bool force) {
    if (entry.depth != 15 && !force)
        return entry.depth;
    unsigned count = 0;
    ForEachAncestor(entry, [&](const CDWARFEntry&) {
        ++count;
        return true;
    });
    if (count < 15)
        entry.depth = count & 0x0f;
    return count;
}

CDWARFEntry* CDWARFEntryList::FirstChild(const CDWARFEntry& entry, bool skip_synthetic) {
    if (!skip_synthetic)
        return At(entry.first_child);
    CDWARFEntry* found = nullptr;
    ForEachChild(entry, [&](CDWARFEntry& c) {
        if (c.IsSynthetic())
            return true;
        found = &c;
        return false;
    });
    return found;
}

// The predecessor is met before the entry itself, so it wins: with children 4, 7 and 9, number 7
// finds 4, number 4 finds 4 and number 20 finds 9. Null means that there are no children or that a
// bad link ended the walk first.
CDWARFEntry* CDWARFEntryList::FindChild(const CDWARFEntry& entry, std::uint32_t number) {
    CDWARFEntry* found = nullptr;
    ForEachChild(entry, [&](CDWARFEntry& c) {
        if (c.index == number || c.next_sibling == number || c.next_sibling == kNoEntry) {
            found = &c;
            return false;
        }
        return true;
    });
    return found;
}

// Siblings are linked forward only, so the list is walked from its start. Records are compared by
// address: `child` must be the stored record, not a copy.
CDWARFEntry* CDWARFEntryList::PreviousSibling(const CDWARFEntry& parent, const CDWARFEntry& child) {
    CDWARFEntry* first = At(parent.first_child);
    if (first == &child)
        return first;
    CDWARFEntry* found = nullptr;
    ForEachChild(parent, [&](CDWARFEntry& c) {
        if (At(c.next_sibling) == &child) {
            found = &c;
            return false;
        }
        return true;
    });
    return found;
}

std::uint32_t CDWARFEntryList::LowestChildIndex(const CDWARFEntry& entry) {
    std::uint32_t lowest = kNoEntry;
    ForEachChild(entry, [&](const CDWARFEntry& c) {
        if (lowest == kNoEntry || c.index < lowest)
            lowest = c.index;
        return true;
    });
    return lowest;
}

std::uint32_t CDWARFEntryList::HighestChildIndex(const CDWARFEntry& entry) {
    std::uint32_t highest = kNoEntry;
    // A separate flag is needed because `highest` starts at all ones, the largest index, and no
    // child could exceed it.
    bool any = false;
    ForEachChild(entry, [&](const CDWARFEntry& c) {
        if (!any || c.index > highest)
            highest = c.index;
        any = true;
        return true;
    });
    return highest;
}

// Takes the nearest function or unit piece, the entry included, whose parent is a tag or a source
// file. A function nested in a block is passed over, and null is returned when nothing qualifies.
CDWARFEntry* CDWARFEntryList::OuterFunction(CDWARFEntry& entry) {
    const auto outer = [this](const CDWARFEntry& e) {
        const CDWARFEntry* parent = At(e.parent);
        return (e.symbol_kind == CDWARFEntry::ek_alexblk ||
                e.symbol_kind == CDWARFEntry::ek_func) &&
               parent != nullptr &&
               (parent->symbol_kind == CDWARFEntry::ek_tag ||
                parent->symbol_kind == CDWARFEntry::ek_src_file);
    };
    if (outer(entry))
        return &entry;
    CDWARFEntry* found = nullptr;
    ForEachAncestor(entry, [&](CDWARFEntry& e) {
        if (!outer(e))
            return true;
        found = &e;
        return false;
    });
    return found;
}

CDWARFEntry* CDWARFEntryList::Find(CDWARFEntry* entry, int kind) {
    if (entry == nullptr)
        return nullptr;
    if (entry->symbol_kind == kind)
        return entry;
    CDWARFEntry* found = nullptr;
    ForEachAncestor(*entry, [&](CDWARFEntry& e) {
        if (e.symbol_kind != kind)
            return true;
        found = &e;
        return false;
    });
    return found;
}

// A unit piece yields its parent, and a made function or block instance yields the entry it stands
// for: offset 0xA0000010 with target 12 gives entry 12. Either result is null when that link names
// no entry. Other entries stand for themselves.
CDWARFEntry* CDWARFEntryList::ScopeOwner(CDWARFEntry& entry) {
    if (entry.symbol_kind == CDWARFEntry::ek_alexblk)
        return At(entry.parent);
    if ((entry.symbol_kind == CDWARFEntry::ek_lexblk ||
         entry.symbol_kind == CDWARFEntry::ek_func) &&
        entry.IsMadeInstance())
        return At(entry.target);
    return &entry;
}

} // namespace symbols
