#pragma once

// The reader's side of the processing run: what the structure equivalence pass leaves in the
// reader (the classes of each name and their representatives).

#include <cstdint>
#include <set>

#include "symbols/dwarf/processor/structure_equivalence.h"

namespace symbols {

struct StructureEquivalenceTables {
    CEquivalenceServices::StructureClassMap classes;
    // The first entry of every class, and every nameless structure.
    std::set<std::uint32_t> representatives;
    // The first entry of every class of which a later part has a child other than a base-class
    // or data-member entry (a member function, a static member, a nested type).
    std::set<std::uint32_t> classes_with_more;
    // The units whose one-definition warning has been given.
    std::set<std::uint32_t> warned_units;
};

} // namespace symbols
