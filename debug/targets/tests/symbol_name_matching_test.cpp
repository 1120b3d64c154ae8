#include "debug/targets/symbol_name_matching.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace SymbolMatchingHelpers;

namespace {

std::vector<std::string> Texts(const std::vector<const char*>& names) {
    return std::vector<std::string>(names.begin(), names.end());
}

class CancelAtOnce : public SymbolMatchingInfo {
public:
    bool IsCancelled() override { return true; }
};

} // namespace

TEST(SymbolNameMatching, OrdersExactThenCaselessThenSimilar) {
    struct Case {
        const char* pattern;
        std::vector<const char*> candidates;
        std::vector<std::string> expected;
        std::uint32_t exactCount;
        std::uint32_t caselessCount;
    };
    const Case cases[] = {
        // Exact by position, then case-ignoring, then the rest by similarity.
        {"main", {"main", "xmain", "Main", "mian"}, {"main", "xmain", "Main", "mian"}, 2, 3},
        // Within one position the candidates keep their order; a later position comes later.
        {"ab", {"xab", "ab", "abc", "XAB"}, {"ab", "abc", "xab", "XAB"}, 3, 4},
        // A candidate lacking a character class of the pattern never matches.
        {"x1", {"x2", "y1", "x_1"}, {"x_1"}, 0, 0},
        {"main", {"mai", "MAIN_"}, {"MAIN_"}, 0, 1},
        // The shared pair "ab" raises "ba" above names that merely hold both letters; equal
        // scores come out in byte order.
        {"ab", {"bxa", "axb", "ba", "a_b"}, {"ba", "a_b", "axb", "bxa"}, 0, 0},
        // The same text with the same score is listed once among the similar names.
        {"ab", {"ba", "ba"}, {"ba"}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        std::vector<const char*> out{"stale"};
        SymbolMatchingInfo info;
        const auto& answer = MatchNames(c.candidates, c.pattern, out, &info);
        EXPECT_EQ(&answer, &out);
        EXPECT_EQ(Texts(out), c.expected);
        EXPECT_EQ(info.exactCount, c.exactCount);
        EXPECT_EQ(info.caselessCount, c.caselessCount);
        std::vector<const char*> withoutInfo;
        MatchNames(c.candidates, c.pattern, withoutInfo, nullptr);
        EXPECT_EQ(withoutInfo, out);
    }
}

TEST(SymbolNameMatching, AnswersTheCandidatesThemselves) {
    const char* name = "main";
    const std::vector<const char*> candidates{name, "other"};
    std::vector<const char*> out{"kept"};
    SymbolMatchingInfo info;
    info.exactCount = 7;
    info.caselessCount = 9;
    const auto& answer = MatchNames(candidates, "", out, &info);
    EXPECT_EQ(&answer, &candidates);
    EXPECT_EQ(Texts(out), std::vector<std::string>{"kept"});
    EXPECT_EQ(info.exactCount, 7u);
    EXPECT_EQ(info.caselessCount, 9u);

    // Otherwise the answer holds the candidates' own pointers.
    MatchNames(candidates, "ai", out, &info);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], name);
}

TEST(SymbolNameMatching, StopsWhenCancelled) {
    const std::vector<const char*> candidates{"main", "Main", "mian"};
    std::vector<const char*> out{"stale"};
    CancelAtOnce info;
    MatchNames(candidates, "main", out, &info);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(info.exactCount, 0u);
    EXPECT_EQ(info.caselessCount, 0u);
}

TEST(SymbolNameMatching, ScoresCharacterClassesRunsAndPairs) {
    int ignored = 0;
    const std::uint64_t ab = ScoreName("ab", 0, ignored);
    const std::uint64_t letterA = std::uint64_t{1} << 35;
    const std::uint64_t letterB = std::uint64_t{1} << 36;
    // "ab" is pair 34 of the table, so it sets bit 10.
    EXPECT_EQ(ab, letterA | letterB | (std::uint64_t{1} << 10));

    struct Case {
        const char* text;
        std::uint64_t mask;
        int score;
    };
    const Case cases[] = {
        // Run "ab" adds 1; the wanted pair at weight 8 adds (8 * 24 + 4) / 1.
        {"xab", ab | (std::uint64_t{1} << (35 + 23)), 197},
        // The pair read backwards counts too, at weight 10.
        {"ba", ab, 246},
        // Separated letters make no pair and no run.
        {"a_b", letterA | letterB | (std::uint64_t{1} << 61), 0},
        // Digits, "$", "." and any other character have bits of their own.
        {"9$.-",
         (std::uint64_t{1} << 33) | (std::uint64_t{1} << 62) | (std::uint64_t{1} << 63) |
             (std::uint64_t{1} << 34),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int score = -1;
        EXPECT_EQ(ScoreName(c.text, ab, score), c.mask);
        EXPECT_EQ(score, c.score);
    }
}

TEST(SymbolNameMatching, OrdersSimilarNamesByScoreThenBytes) {
    EXPECT_TRUE(FuzzyOrder({5, "b"}, {4, "a"}));
    EXPECT_FALSE(FuzzyOrder({4, "a"}, {5, "b"}));
    EXPECT_TRUE(FuzzyOrder({4, "a"}, {4, "b"}));
    EXPECT_FALSE(FuzzyOrder({4, "a"}, {4, "a"}));
}
