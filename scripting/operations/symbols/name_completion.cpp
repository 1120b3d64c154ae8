/*
 * Sorts the names that match a typed pattern into three groups: exact matches, matches that ignore
 * case, and the rest. Complete runs the matcher and passes its flat answer to Grouped, which
 * splits it by the matcher's counts.
 */
#include "scripting/operations/symbols/name_completion.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace symbol_names {

namespace {

std::string Lowered(const std::string& text) {
    std::string lowered = text;
    // The unsigned char parameter matters, as std::tolower is undefined for negative values other
    // than EOF.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

} // namespace

std::array<std::vector<std::string>, 3>
Grouped(const std::vector<std::string>& matched,
        const SymbolMatchingHelpers::SymbolMatchingInfo& counts, bool emptyPattern) {
    std::array<std::vector<std::string>, 3> groups;
    if (emptyPattern) {
        groups[2] = matched;
        return groups;
    }
    std::map<std::string, std::string> others;
    for (std::size_t i = 0; i < matched.size(); ++i) {
        // Both counts are end positions from the start of the list. With 2 and 5, names 0 and 1
        // are exact, 2 to 4 caseless, and the rest follow.
        if (i < counts.exactCount) {
            groups[0].push_back(matched[i]);
        } else if (i < counts.caselessCount) {
            groups[1].push_back(matched[i]);
        } else {
            // The first spelling wins: after Foo, a later foo is dropped.
            others.emplace(Lowered(matched[i]), matched[i]);
        }
    }
    for (const auto& other : others) {
        groups[2].push_back(other.second);
    }
    return groups;
}

std::array<std::vector<std::string>, 3> Complete(const std::vector<std::string>& names,
                                                 const std::string& pattern) {
    if (pattern.empty()) {
        return Grouped(names, SymbolMatchingHelpers::SymbolMatchingInfo(), true);
    }
    std::vector<const char*> candidates;
    candidates.reserve(names.size());
    for (const std::string& name : names) {
        // These pointers borrow from names, which must stay unchanged until the matches are copied
        // below.
        candidates.push_back(name.c_str());
    }
    std::vector<const char*> matched;
    SymbolMatchingHelpers::SymbolMatchingInfo counts;
    SymbolMatchingHelpers::MatchNames(candidates, pattern.c_str(), matched, &counts);
    return Grouped(std::vector<std::string>(matched.begin(), matched.end()), counts, false);
}

} // namespace symbol_names
