#include "targets/korva_constants.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using targets::korva_constants;

std::array<std::uint32_t, korva_constants::count> counting_values() {
    std::array<std::uint32_t, korva_constants::count> values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<std::uint32_t>(i * 0x01000001u);
    }
    return values;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(KorvaConstantsTest, SelectionByVersionAndForce) {
    const struct {
        std::uint8_t major;
        std::uint8_t minor;
        bool force;
        const char* target;
    } cases[] = {
        {1, 0, true, "pyrn2"},      {2, 5, true, "pyrn2"},      {0, 0, true, "pyrn2"},
        {1, 0, false, "belvar"},    {1, 1, false, "fasker"},    {1, 2, false, "korvaip"},
        {1, 255, false, "korvaip"}, {0, 0, false, "korvaip"},   {2, 0, false, "korvaip"},
        {0, 1, false, "korvaip"},   {255, 1, false, "korvaip"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(targets::select_korva_constants(c.major, c.minor, c.force).target, c.target)
            << int(c.major) << "." << int(c.minor) << " " << c.force;
    }
}

TEST(KorvaConstantsTest, SelectedSetsAnswerTheirValues) {
    const auto& belvar = targets::select_korva_constants(1, 0, false);
    EXPECT_EQ(belvar.lookup("T0UCTREG0"), 0x84000000u);
    EXPECT_EQ(belvar.lookup("CODEB0ADDR"), 0xDEAD0001u);
    EXPECT_EQ(targets::select_korva_constants(1, 1, false).lookup("CODEB0ADDR"), 0x8400FF00u);
    const auto& pyrn2 = targets::select_korva_constants(1, 1, true);
    EXPECT_EQ(pyrn2.value("KORVAC_ID"), 0x04800110u);
    EXPECT_EQ(pyrn2.value("T0UCTREG0"), 0x04800000u);
    EXPECT_EQ(pyrn2.value("HWSTATKORVA"), 0u);
    const auto& korvaip = targets::select_korva_constants(0, 0, false);
    EXPECT_EQ(korvaip.lookup("KORVAC_ID"), 0x04830000u);
    EXPECT_EQ(korvaip.lookup("CODEBnXXXX_STRIDE"), 16u);
    // The simulator reads its version word where the sets put the thread 0 control word.
    EXPECT_EQ(targets::korva_version_register_address(),
              korvaip.values[korva_constants::T0UCTREG0]);
    EXPECT_EQ(targets::korva_version_register_alt_address(),
              belvar.values[korva_constants::T0UCTREG0]);
    EXPECT_EQ(targets::korva_version_register_alt_address(),
              targets::select_korva_constants(1, 1, false).values[korva_constants::T0UCTREG0]);
}

TEST(KorvaConstantsTest, LookupIsExactAndCaseSensitive) {
    const auto values = counting_values();
    const korva_constants set("test", values.data(), values.data() + values.size());
    for (std::size_t i = 0; i < korva_constants::count; ++i) {
        EXPECT_EQ(set.lookup(korva_constants::names[i]), values[i]) << korva_constants::names[i];
        EXPECT_EQ(set.values[i], values[i]);
    }
    for (const char* name : {"korvac_id", "KORVAC_ID ", "KORVAC", "", "UNKNOWN"}) {
        EXPECT_EQ(set.lookup(name), 0u) << name;
        EXPECT_EQ(set.value(name), 0u) << name;
    }
    EXPECT_EQ(set.by_name.size(), korva_constants::count);
}

TEST(KorvaConstantsTest, ValuesAreCopied) {
    auto values = counting_values();
    const korva_constants set("test", values.data(), values.data() + values.size());
    values.fill(0xFFFFFFFF);
    EXPECT_EQ(set.values[3], 3 * 0x01000001u);
    EXPECT_EQ(set.lookup("HWSTATKORVA"), 3 * 0x01000001u);
}

TEST(KorvaConstantsTest, RangeMustHoldExactly44Values) {
    const auto values = counting_values();
    EXPECT_THROW(korva_constants("short", values.data(), values.data() + 43),
                 std::invalid_argument);
    EXPECT_THROW(korva_constants("empty", values.data(), values.data()), std::invalid_argument);
    EXPECT_THROW(korva_constants("none", nullptr, nullptr), std::invalid_argument);
}

TEST(KorvaConstantsTest, TextFormHasOneLinePerConstantInOrder) {
    const auto values = counting_values();
    const korva_constants set("sample", values.data(), values.data() + values.size());
    std::ostringstream out;
    set.dump(out);
    const auto lines = lines_of(out.str());
    ASSERT_EQ(lines.size(), 44u);
    EXPECT_EQ(out.str().back(), '\n');
    EXPECT_EQ(lines[0], "Constant T0UCTREG0 for target sample = 0x00000000");
    EXPECT_EQ(lines[1], "Constant TXUXXRXDT for target sample = 0x01000001");
    EXPECT_EQ(lines[43], "Constant SYSC_CACHE_MMU_CONFIG for target sample = 0x2b00002b");

    std::ostringstream printed;
    set.print(printed);
    EXPECT_EQ(printed.str(), out.str());
}

TEST(KorvaConstantsTest, DefaultSetTextForm) {
    std::ostringstream out;
    targets::select_korva_constants(0, 0, false).dump(out);
    const auto lines = lines_of(out.str());
    ASSERT_EQ(lines.size(), 44u);
    EXPECT_EQ(lines[0], "Constant T0UCTREG0 for target korvaip = 0x04800000");
    EXPECT_EQ(lines[10], "Constant TXUXXRXRQ_DREADY_BIT for target korvaip = 0x80000000");
    EXPECT_EQ(lines[12], "Constant TXUXXRXRQ_UXX_S for target korvaip = 0x00000000");
}

} // namespace
