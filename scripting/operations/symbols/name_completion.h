#pragma once

// Completion of a typed name against a list of names: the names that contain it, those that
// contain it when case is ignored, and the others that use its kinds of characters.

#include "debug/targets/symbol_name_matching.h"

#include <array>
#include <string>
#include <vector>

namespace symbol_names {

// The three groups of the matcher's answer, whose group sizes the counts hold. The third group
// is ordered by the lower-case names, and a name whose lower-case form is already there is left
// out. The answer to an empty pattern is the whole list, in its order, as the third group.
std::array<std::vector<std::string>, 3>
Grouped(const std::vector<std::string>& matched,
        const SymbolMatchingHelpers::SymbolMatchingInfo& counts, bool emptyPattern);

// Matches the pattern against the names and groups the answer.
std::array<std::vector<std::string>, 3> Complete(const std::vector<std::string>& names,
                                                 const std::string& pattern);

} // namespace symbol_names
