/*
 * Checks the table behind targets::korva_register_names() as a whole, for its size, order, letter
 * case and the indexes it leaves unnamed, and by sample, through find. The table maps 355 names
 * onto 297 indexes, so several names may share one index, and the test that looks for gaps first
 * collects the indexes in a set. Each test fetches the table itself and leaves no state to the
 * others.
 */
#include "targets/korva_jov_register_tables.h"
#include "targets/tables/tests/support/name_table_checks.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>

namespace {

using targets::register_name_table;

const targets::register_name_entry* find(const char* name) {
    return targets::korva_register_names().find(name);
}

TEST(KorvaRegisterNamesTest, SortedUniqueLowerCaseNames) {
    const register_name_table table = targets::korva_register_names();
    ASSERT_EQ(table.count, 355u);
    for (std::size_t i = 0; i < table.count; ++i) {
        for (const char* c = table.first[i].name; *c != '\0'; ++c) {
            // std::isupper is undefined for negative arguments other than EOF, and plain char may
            // be signed, hence the cast.
            EXPECT_FALSE(std::isupper(static_cast<unsigned char>(*c))) << table.first[i].name;
        }
    }
    test_support::expect_strictly_sorted(table);
}

TEST(KorvaRegisterNamesTest, NamedIndexesLeaveTheDocumentedGaps) {
    const register_name_table table = targets::korva_register_names();
    std::set<std::uint32_t> named;
    for (std::size_t i = 0; i < table.count; ++i) {
        named.insert(table.first[i].index);
    }
    // 0 to 327 makes 328 indexes; taking away the 31 in the gaps listed below (1 + 6 + 16 + 8)
    // leaves 297.
    EXPECT_EQ(named.size(), 297u);
    std::set<std::uint32_t> unnamed;
    for (std::uint32_t index = 0; index <= 327; ++index) {
        if (named.count(index) == 0) {
            unnamed.insert(index);
        }
    }
    std::set<std::uint32_t> expected{319};
    for (std::uint32_t index = 42; index <= 47; ++index) {
        expected.insert(index);
    }
    for (std::uint32_t index = 275; index <= 290; ++index) {
        expected.insert(index);
    }
    for (std::uint32_t index = 307; index <= 314; ++index) {
        expected.insert(index);
    }
    EXPECT_EQ(unnamed, expected);
    EXPECT_EQ(*named.rbegin(), 327u);
}

TEST(KorvaRegisterNamesTest, NamesGiveTheirIndexes) {
    // Aliases stand side by side: ct.20 and txdefr both give 20. Indexes need not follow the
    // suffix, since tr.5 is 38 but tr.6 is 37, and lac and mac alternate, so lac1.7 is 160 + 2 *
    // 15 = 190.
    const struct {
        const char* name;
        std::uint32_t index;
    } cases[] = {
        {"txenable", 0},     {"ct.20", 20},       {"txdefr", 20},       {"ct.21", 21},
        {"txclkctrl", 22},   {"txcatch3", 19},    {"txamareg0", 24},    {"txidlecyc", 31},
        {"tr.5", 38},        {"txgpioi", 38},     {"tr.6", 37},         {"txpolli", 37},
        {"tr.7", 39},        {"pcx", 41},         {"a0stp", 48},        {"a0.15", 63},
        {"a1lbp", 65},       {"a1.15", 79},       {"d0frt", 84},        {"d0.31", 111},
        {"d1rtp", 116},      {"d1.31", 143},      {"t0", 144},          {"t9", 153},
        {"ta", 154},         {"tf", 159},         {"lac0.0", 160},      {"mac0.0", 161},
        {"lac1.7", 190},     {"mac1.7", 191},     {"pr1.7", 207},       {"pi0.0", 208},
        {"pi1.3", 215},      {"d0ar.0", 216},     {"d0ar.1", 217},      {"d1bwi.1", 247},
        {"tt.4", 252},       {"gtexec", 252},     {"perf_count1", 254}, {"codeb0addr", 255},
        {"codeb3ctrl", 262}, {"dataw0addr", 263}, {"dataw1addr", 269},  {"dataw1dmask1", 274},
        {"fx.0", 291},       {"fx.15", 306},      {"acf0", 315},        {"acf3", 318},
        {"perf_chan0", 320}, {"tap_ir", 324},     {"tap_ctrl1", 327},
    };
    for (const auto& c : cases) {
        const auto* entry = find(c.name);
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_EQ(entry->index, c.index) << c.name;
    }
}

TEST(KorvaRegisterNamesTest, NamesOutsideTheFamiliesAreAbsent) {
    // Several go one step past a family's end, such as fx.16 after fx.15. TXDEFR shows that find
    // does not fold case, and ct.01 that a leading zero does not give an alias.
    for (const char* name : {"tt.5", "ct.32", "tr.8", "a0.16", "d0.32", "lac0.8", "pi0.4", "d0ar.2",
                             "codeb4addr", "dataw2addr", "fx.16", "acf4", "TXDEFR", "ct.01", ""}) {
        EXPECT_EQ(find(name), nullptr) << name;
    }
}

} // namespace
