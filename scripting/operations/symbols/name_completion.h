#pragma once

// Completion of a typed name against a list of names: the names that contain it, those that
// contain it when case is ignored, and the others that use its kinds of characters.

#include <array>
#include <string>
#include <vector>

namespace symbol_names {

// Sorted, without repeats and without the empty name.
std::vector<std::string> SortedUnique(std::vector<std::string> names);
std::vector<std::string> Merged(std::vector<std::string> first,
                                const std::vector<std::string>& second);

// The three groups. An empty pattern puts the whole list, in its order, into the third. The
// third group is ordered by the lower-case names, and a name whose lower-case form is already
// there is left out.
std::array<std::vector<std::string>, 3> Complete(const std::vector<std::string>& names,
                                                 const std::string& pattern);

} // namespace symbol_names
