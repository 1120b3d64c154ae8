#include "scripting/operations/symbols/name_completion.h"

#include "debug/targets/symbol_name_matching.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace symbol_names {

namespace {

std::string Lowered(const std::string& text) {
    std::string lowered = text;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

} // namespace

std::vector<std::string> SortedUnique(std::vector<std::string> names) {
    names.erase(std::remove(names.begin(), names.end(), std::string()), names.end());
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::vector<std::string> Merged(std::vector<std::string> first,
                                const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return SortedUnique(std::move(first));
}

std::array<std::vector<std::string>, 3> Complete(const std::vector<std::string>& names,
                                                 const std::string& pattern) {
    std::array<std::vector<std::string>, 3> groups;
    if (pattern.empty()) {
        groups[2] = names;
        return groups;
    }
    std::vector<const char*> candidates;
    candidates.reserve(names.size());
    for (const std::string& name : names) {
        candidates.push_back(name.c_str());
    }
    std::vector<const char*> matched;
    SymbolMatchingHelpers::SymbolMatchingInfo counts;
    SymbolMatchingHelpers::MatchNames(candidates, pattern.c_str(), matched, &counts);
    std::map<std::string, std::string> others;
    for (std::size_t i = 0; i < matched.size(); ++i) {
        if (i < counts.exactCount) {
            groups[0].emplace_back(matched[i]);
        } else if (i < counts.caselessCount) {
            groups[1].emplace_back(matched[i]);
        } else {
            others.emplace(Lowered(matched[i]), matched[i]);
        }
    }
    for (const auto& other : others) {
        groups[2].push_back(other.second);
    }
    return groups;
}

} // namespace symbol_names
