#pragma once

// Members of a structure, union or class by name, as the extraction binds "s.m" and "p->m": the
// class's own members first, then those of its base classes.

#include "expr/names/name_lookup.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace expr_names {

// The classes one search visits at most.
constexpr std::size_t kMaxClassVisits = 4096;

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
// no deeper than the tables' type depth and no more classes than the bound. True when one was
// found.
bool MatchMember(ProgramFileContext& files, const CGenericTypeHandle& classType,
                 const MemberSearch& search, std::vector<CGenericSymHandle>& results);

// A member found through the bases of a class: the base-member entries (base sub-objects) on the
// way from the class down to the base that declares it, outermost first.
struct MemberOnPath {
    CGenericSymHandle member;
    std::vector<CGenericSymHandle> bases;
};

// The member of the structure type that a "." or "->" access names, C++'s way: a member declared
// in a class (or a base-member entry of that name) hides those of its bases; otherwise each base
// is searched the same way and every match found below is collected with the bases on its path,
// so two matches (two bases declaring the name, or one base reached along two paths) mean an
// ambiguity; paths that meet in a virtual base (one whose place the location program computes)
// lead to one member of one sub-object, which is kept once. At most two different matches are
// kept, which is enough to tell an ambiguity. A base already on the path (a cycle of
// damaged debug information) is skipped, and the walk goes no deeper than the tables' type depth
// and visits no more classes than the bound. True when at least one was found.
bool SearchStructMember(ProgramFileContext& files, const CGenericTypeHandle& structType,
                        const MemberSearch& search, std::vector<MemberOnPath>& matches);

} // namespace expr_names
