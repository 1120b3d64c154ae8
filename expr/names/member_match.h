#pragma once

// Members of a structure, union or class by name, as the extraction binds "s.m" and "p->m": the
// class's own members first, then those of its base classes.

#include "expr/names/name_lookup.h"

#include <cstdint>
#include <string>
#include <vector>

namespace expr_names {

struct MemberSearch {
    // The member's name; its alternative spelling (an operator name) matches too.
    std::string name;
    // With arguments (a call), only member functions whose parameters match them, under the
    // type-matching flags.
    const Arguments* arguments = nullptr;
    std::int32_t flags = kCallMatchLevels[0];
    // Every match goes to the results (for the caller to see an ambiguity); otherwise the first
    // match ends the search.
    bool collect = false;
};

// The members of the class type that match, own members before those of the bases, a base
// reached again along its own path of derivation (a cycle of damaged debug information) skipped,
// and no deeper than the tables' type depth. True when one was found.
bool MatchMember(ProgramFileContext& files, const CGenericTypeHandle& classType,
                 const MemberSearch& search, std::vector<CGenericSymHandle>& results);

} // namespace expr_names
