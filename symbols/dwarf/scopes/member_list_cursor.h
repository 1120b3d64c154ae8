#pragma once

// The cursor of a member list (kind 0, the members, or kind 1, the base members, of a
// structure, union or class). It walks the children of every definition part of the class's
// equivalence group, delivering each member once through the class's member set into the
// members cache, and steps a list handle's index along the (member, delivered member) pairs
// that the cache recorded.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "symbols/dwarf/dwarf_reader.h"

namespace symbols {

// The definition parts of a class as a view of the group the reader keeps (which outlives every
// cursor of it): a cursor is made for every list asked for, and a class defined in every unit has
// a part in each.
class PartNumbers {
public:
    PartNumbers() = default;
    PartNumbers& operator=(const std::vector<std::uint32_t>& parts) {
        first_ = parts.data();
        last_ = first_ + parts.size();
        return *this;
    }
    const std::uint32_t* begin() const { return first_; }
    const std::uint32_t* end() const { return last_; }
    bool empty() const { return first_ == last_; }
    std::uint32_t front() const { return *first_; }

private:
    const std::uint32_t* first_ = nullptr;
    const std::uint32_t* last_ = nullptr;
};

struct MemberListCursor {
    static constexpr std::uint32_t kNotCounted = 31;

    explicit MemberListCursor(CDWARF& owner);

    // Takes the list index (kind, count field less one while it lies in 1-30, the position)
    // and links the half of the class that holds the position, with the class's equivalence
    // group; a class whose list is not complete yet gets it completed first, so that the
    // recorded pairs are the whole list. A position without a class links an empty half.
    CDWARF::MembersHalf& StartFromListIndex(std::uint64_t list_index);
    // A cursor of the list kind for the class, linked to the class's cache half, with no
    // position yet.
    void LinkClass(const CDWARFEntry& tag, int list_kind);
    // Walks the whole list of the class the cursor is linked to while its half still holds its
    // member set, from the start of the class; at the end the member set is released.
    void CompleteList(const CDWARFEntry& tag);

    // Positions at the entry's first child (count field 31), when it has one.
    void StartAtFirstChild(const CDWARFEntry& entry);
    // Positions at the first member of the class (its group's first part with a child): for a
    // structure or class (base members only when the reading found bases), or for any other
    // entry's members.
    void StartMembers(const CDWARFEntry& entry);
    // The first child of the first part of the group that has one, else the entry's own.
    std::uint32_t FirstMemberEntry(const CDWARFEntry& entry) const;
    // From the current entry's part on to the first child of the next part that has one, which
    // becomes the current entry; false (no current entry) when no later part has a child.
    bool NextClass();
    // Delivers the resolved member for the member: the member becomes the current entry and the
    // position moves past it (to its next sibling, else to the next part's first child); the
    // pair is recorded, and the resolved member's symbol becomes the last resolved one, when the
    // member set accepts it. Without a position left the cursor resets. Answers the acceptance.
    bool Accept(CDWARFEntry& member, CDWARFEntry& resolved);
    // One step of the members walk (kind 0) or of the base-members walk (kind 1): on from the
    // position to the next member that the set accepts; false when the walk ended (reset).
    bool NextMemberEntry();
    bool NextBaseEntry();
    // The symbol index of the current member's delivered member becomes the last resolved
    // symbol, and the next recorded member the position; past the last one the cursor has no
    // position (index all ones).
    void NextRecorded();
    // The pairs from the current member on; none when it is not among them.
    std::size_t Remaining() const;
    // Releases the half's member set (the list is complete) and leaves no position.
    void Reset();

    CDWARF* reader;
    int kind = 0;
    std::uint64_t index = ~std::uint64_t(0);
    std::uint32_t count = 0;
    std::uint32_t current = kNoEntry;
    // The definition parts of the class, ascending; empty for a class of one part.
    PartNumbers classes;
    CDWARF::MembersHalf* half = nullptr;
    std::uint64_t last_resolved = ~std::uint64_t(0);

private:
    void moveTo(std::uint32_t entry);
    bool walk(bool bases);
    // Notes a member of the members walk's first part, with what it delivered.
    void noteFirstPart(const CDWARFEntry& member, const CDWARFEntry* delivered);
    // Whether a later part of the group can add nothing to the members list: its children are
    // data members alike, one for one, to the first part's, each of which the set took (or
    // one equal to it) or which delivers nothing.
    bool addsNothing(const CDWARFEntry& part) const;
    // Asks the memory for a later part's entries, which addsNothing will read.
    void prefetchPart(std::uint32_t number) const;

    // The group's first part, when the members walk started there, and its children in order.
    std::uint32_t first_part = kNoEntry;
    std::vector<const CDWARFEntry*> first_part_members;
    bool first_part_covers = true;
};

} // namespace symbols
