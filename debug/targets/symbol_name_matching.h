#pragma once

// Matches a typed name against a list of candidate names: candidates that contain the pattern
// come first, then those that contain it when case is ignored, then every other candidate that
// uses at least the pattern's kinds of characters, most similar first. Symbol completion and
// symbol search share it, so every caller orders its answers the same way.

#include <cstdint>
#include <vector>

namespace SymbolMatchingHelpers {

// The caller's progress and cancel hook; the matcher writes the group sizes into it.
class SymbolMatchingInfo {
public:
    virtual ~SymbolMatchingInfo() = default;
    virtual bool IsCancelled() { return false; }

    // Number of exact matches, and of exact plus case-ignoring ones.
    std::uint32_t exactCount = 0;
    std::uint32_t caselessCount = 0;
};

// A candidate of the fuzzy group and its similarity score.
struct ScoredName {
    int score = 0;
    const char* name = nullptr;
};

// Higher scores first; equal scores in byte order of the names.
bool FuzzyOrder(const ScoredName& a, const ScoredName& b);

// The feature mask of text (character classes and letter pairs) and its similarity score
// against the wanted mask. An empty wanted mask gives the pattern's own mask.
std::uint64_t ScoreName(const char* text, std::uint64_t wanted, int& score);

// Fills out with the matching candidates in answer order and answers it; with an empty pattern
// answers the candidates themselves and leaves out and the counts alone. The answer holds the
// candidates' own pointers.
const std::vector<const char*>& MatchNames(const std::vector<const char*>& candidates,
                                           const char* pattern, std::vector<const char*>& out,
                                           SymbolMatchingInfo* info);

} // namespace SymbolMatchingHelpers
