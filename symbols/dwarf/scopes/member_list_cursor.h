#pragma once

// The cursor of a member list (kind 0, the members, or kind 1, the base members, of a
// structure, union or class): a list handle's index turned into a position among the
// (member, delivered member) pairs that the class's members cache recorded.

#include <cstddef>
#include <cstdint>

#include "symbols/dwarf/dwarf_reader.h"

namespace symbols {

struct MemberListCursor {
    explicit MemberListCursor(CDWARF& owner);

    // Takes the list index (kind, count field less one while it lies in 1-30, the current
    // member) and links the half of the class that holds the current member, completing its
    // list when it is not complete yet. A position without a class links an empty half.
    CDWARF::MembersHalf& StartFromListIndex(std::uint64_t list_index);
    // The symbol index of the current member's delivered member becomes the last resolved
    // symbol, and the next recorded member the position; past the last one the cursor resets.
    void NextRecorded();
    // The pairs from the current member on; none when it is not among them.
    std::size_t Remaining() const;
    // No position.
    void Reset();

    CDWARF* reader;
    int kind = 0;
    std::uint64_t index = ~std::uint64_t(0);
    std::uint32_t count = 0;
    std::uint32_t current = kNoEntry;
    CDWARF::MembersHalf* half = nullptr;
    std::uint64_t last_resolved = ~std::uint64_t(0);
};

} // namespace symbols
