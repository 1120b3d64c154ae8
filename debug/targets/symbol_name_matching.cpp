#include "debug/targets/symbol_name_matching.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace SymbolMatchingHelpers {
namespace {

constexpr int kFirstDigitBit = 24;
constexpr int kOtherBit = 34;
constexpr int kFirstLetterBit = 35;
constexpr std::uint64_t kPairBits = (std::uint64_t{1} << 24) - 1;
// Character classes only: a candidate must show every class the pattern shows.
constexpr std::uint64_t kClassBits = ~kPairBits;
constexpr int kNoLetter = -1;

// Common letter pairs; pair i sets bit i mod 24, in either letter order.
constexpr const char* kPairs[] = {"ch", "pr", "st", "bg", "er", "de", "ei", "it", "hi", "es",
                                  "et", "el", "gn", "hs", "ad", "ou", "io", "no", "mu", "ai",
                                  "nt", "cs", "hp", "ct", "ck", "tx", "rt", "fg", "or", "co",
                                  "fi", "mo", "lo", "fo", "ab", "ar", "at", "cp", "dr", "du",
                                  "eg", "ex", "ig", "in", "op", "qu", "nu", "su", "pt"};

struct Tables {
    std::array<std::uint64_t, 256> classes{};
    std::array<std::array<std::uint64_t, 26>, 26> pairs{};

    Tables() {
        for (int c = 0; c < 256; ++c) {
            std::uint64_t bit = std::uint64_t{1} << kOtherBit;
            if (c >= '0' && c <= '9') {
                bit = std::uint64_t{1} << (kFirstDigitBit + (c - '0'));
            } else if (c >= 'a' && c <= 'z') {
                bit = std::uint64_t{1} << (kFirstLetterBit + (c - 'a'));
            } else if (c >= 'A' && c <= 'Z') {
                bit = std::uint64_t{1} << (kFirstLetterBit + (c - 'A'));
            } else if (c == '_') {
                bit = std::uint64_t{1} << 61;
            } else if (c == '$') {
                bit = std::uint64_t{1} << 62;
            } else if (c == '.') {
                bit = std::uint64_t{1} << 63;
            }
            classes[static_cast<std::size_t>(c)] = bit;
        }
        int index = 0;
        for (const char* pair : kPairs) {
            const std::uint64_t bit = std::uint64_t{1} << (index++ % 24);
            const auto a = static_cast<std::size_t>(pair[0] - 'a');
            const auto b = static_cast<std::size_t>(pair[1] - 'a');
            pairs[a][b] = bit;
            pairs[b][a] = bit;
        }
    }
};

const Tables& tables() {
    static const Tables built;
    return built;
}

int LetterIndex(unsigned char c) {
    if (c >= 'a' && c <= 'z') {
        return c - 'a';
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    return kNoLetter;
}

// Letters near the start of a name say more about it than letters further in.
int PositionWeight(std::size_t pos) {
    struct Step {
        std::size_t below;
        int weight;
    };
    static constexpr Step kSteps[] = {{2, 10}, {4, 8},  {8, 7},   {16, 6},
                                      {32, 5}, {64, 4}, {128, 3}, {256, 2}};
    for (const Step& step : kSteps) {
        if (pos < step.below) {
            return step.weight;
        }
    }
    return 1;
}

std::string Lowered(const char* text) {
    std::string lowered(text);
    for (char& c : lowered) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lowered;
}

} // namespace

bool FuzzyOrder(const ScoredName& a, const ScoredName& b) {
    if (a.score != b.score) {
        return a.score > b.score;
    }
    return std::strcmp(a.name, b.name) < 0;
}

std::uint64_t ScoreName(const char* text, std::uint64_t wanted, int& score) {
    const Tables& t = tables();
    score = 0;
    std::uint64_t found = 0;
    int pending = 0;
    int previousChar = 0;
    int previousLetter = kNoLetter;
    long pairsWanted = 0;
    long pairsOther = 0;
    for (std::size_t pos = 0; text[pos] != '\0'; ++pos) {
        const auto c = static_cast<unsigned char>(text[pos]);
        const std::uint64_t classMask = t.classes[c];
        found |= classMask;
        const int letter = LetterIndex(c);
        const bool unwanted = (classMask & wanted) == 0;
        bool letterCounted = false;
        if ((wanted != 0 && unwanted) || letter == kNoLetter) {
            previousLetter = kNoLetter;
        } else {
            letterCounted = true;
            const int weight = PositionWeight(pos);
            if (previousLetter != kNoLetter) {
                const std::uint64_t pairBit = t.pairs[static_cast<std::size_t>(previousLetter)]
                                                     [static_cast<std::size_t>(letter)];
                if ((found & pairBit) == 0) {
                    found |= pairBit;
                    if ((pairBit & wanted) != 0) {
                        pairsWanted += weight;
                    } else if (pairBit != 0) {
                        pairsOther += weight;
                    }
                }
            }
            previousLetter = letter;
        }
        // Runs of wanted characters score their length less one; a doubled character breaks one.
        const int current = letterCounted ? letter : c;
        if (unwanted || current == previousChar) {
            pending = 0;
        } else {
            score += pending;
            pending = 1;
        }
        previousChar = current;
    }
    const int wantedPairs = __builtin_popcountll(wanted & kPairBits);
    if (wantedPairs > 0) {
        const long d = pairsWanted - pairsOther;
        const long magnitude = std::labs(d);
        const long bonus = (magnitude * 24 + magnitude / 2) / wantedPairs;
        score += static_cast<int>(d < 0 ? -bonus : bonus);
    }
    return found;
}

const std::vector<const char*>& MatchNames(const std::vector<const char*>& candidates,
                                           const char* pattern, std::vector<const char*>& out,
                                           SymbolMatchingInfo* info) {
    if (pattern == nullptr || pattern[0] == '\0') {
        return candidates;
    }
    SymbolMatchingInfo base;
    SymbolMatchingInfo& progress = info != nullptr ? *info : base;

    int ignored = 0;
    const std::uint64_t wantedMask = ScoreName(pattern, 0, ignored);
    const std::uint64_t wantedClasses = wantedMask & kClassBits;
    const std::string loweredPattern = Lowered(pattern);

    std::map<std::size_t, std::vector<const char*>> exact;
    std::map<std::size_t, std::vector<const char*>> caseless;
    std::set<ScoredName, bool (*)(const ScoredName&, const ScoredName&)> fuzzy(&FuzzyOrder);

    out.clear();
    for (const char* candidate : candidates) {
        if (progress.IsCancelled()) {
            break;
        }
        int score = 0;
        const std::uint64_t mask = ScoreName(candidate, wantedMask, score);
        if ((mask & wantedClasses) != wantedClasses) {
            continue;
        }
        if (const char* at = std::strstr(candidate, pattern)) {
            exact[static_cast<std::size_t>(at - candidate)].push_back(candidate);
            continue;
        }
        const std::string lowered = Lowered(candidate);
        const std::size_t at = lowered.find(loweredPattern);
        if (at != std::string::npos) {
            caseless[at].push_back(candidate);
        } else {
            fuzzy.insert(ScoredName{score, candidate});
        }
    }

    auto emitGroup = [&](const std::map<std::size_t, std::vector<const char*>>& group) {
        for (const auto& entry : group) {
            for (const char* name : entry.second) {
                if (progress.IsCancelled()) {
                    return;
                }
                out.push_back(name);
            }
        }
    };
    emitGroup(exact);
    progress.exactCount = static_cast<std::uint32_t>(out.size());
    emitGroup(caseless);
    progress.caselessCount = static_cast<std::uint32_t>(out.size());
    for (const ScoredName& entry : fuzzy) {
        if (progress.IsCancelled()) {
            break;
        }
        out.push_back(entry.name);
    }
    return out;
}

} // namespace SymbolMatchingHelpers
