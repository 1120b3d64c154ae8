#include "foundation/text/ruv_log_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

// Words by index and texts by address; a word not given cannot be read.
class table_source : public zel::ruv_log_source {
public:
    std::map<std::size_t, std::uint32_t> words;
    std::map<std::uint32_t, std::string> texts;
    // Doubles align to odd indices instead of even ones.
    bool odd_pairs = false;

    bool word(std::size_t index, std::uint32_t& out) override {
        const auto found = words.find(index);
        if (found == words.end()) {
            return false;
        }
        out = found->second;
        return true;
    }
    std::string text(std::uint32_t address) override { return texts[address]; }
    bool pad_before_double(std::size_t index) override {
        return odd_pairs ? index % 2 == 0 : ruv_log_source::pad_before_double(index);
    }
};

table_source numbered(std::size_t count) {
    table_source source;
    for (std::size_t k = 1; k <= count; ++k) {
        source.words[k] = static_cast<std::uint32_t>(k);
    }
    return source;
}

TEST(ruv_log_format_text, counts_are_handed_back_with_the_word_of_their_address) {
    table_source source = numbered(5);
    const zel::ruv_log_output out = zel::format_ruv_log_text("ab%n%d--%n%5d%n", source);
    EXPECT_EQ(out.text, "ab2--    4");
    using count = std::pair<std::size_t, std::uint32_t>;
    EXPECT_EQ(out.counts, (std::vector<count>{{1, 2}, {3, 5}, {5, 10}}));
}

TEST(ruv_log_format_text, conversions_past_the_bound_of_words_show_as_percent_signs) {
    struct row {
        std::string format;
        std::size_t max_words;
        std::string text;
        std::size_t over;
    };
    const std::vector<row> rows = {
        {"%d %d %d|", 2, "1 2 %|", 1}, {"%d %*d %d|", 2, "1 % %|", 2}, {"%d %s %%", 1, "1 % %", 1},
        {"%d %f", 2, "1 %", 1},        {"%d %d %d", 0, "1 2 3", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.format);
        table_source source = numbered(40);
        const zel::ruv_log_output out = zel::format_ruv_log_text(r.format, source, r.max_words);
        EXPECT_EQ(out.text, r.text);
        EXPECT_EQ(out.over_limit, r.over);
    }
}

TEST(ruv_log_format_text, the_source_decides_where_doubles_align) {
    table_source source;
    // High words 0x40040000 (2.5) and 0x40080000 (3.0); the low words add nothing shown.
    source.words = {{1, 7}, {2, 0x40040000u}, {3, 0x40080000u}, {4, 0}};
    EXPECT_EQ(zel::format_ruv_log_text("%d %.1f", source).text, "7 2.5");
    source.odd_pairs = true;
    EXPECT_EQ(zel::format_ruv_log_text("%d %.1f", source).text, "7 3.0");
}

TEST(ruv_log_format_text, specifiers_not_accepted_are_named) {
    table_source source = numbered(2);
    zel::ruv_log_output out = zel::format_ruv_log_text("%y %hhd %1$s %d %-0", source);
    EXPECT_EQ(out.text, "%y %hhd %1$s 1 %-0");
    EXPECT_EQ(out.unknown, "yh$");
    EXPECT_TRUE(out.open_at_end);
    out = zel::format_ruv_log_text("%d%%", source);
    EXPECT_EQ(out.unknown, "");
    EXPECT_FALSE(out.open_at_end);
}

TEST(ruv_log_format_text, a_word_that_cannot_be_read_ends_the_output) {
    table_source source = numbered(1);
    EXPECT_EQ(zel::format_ruv_log_text("%d|%d|%d", source).text, "1|");
}

} // namespace
