#include "scripting/xqtiny/target_selection.h"

#include "foundation/tests/support/thrown_message.h"
#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using Scripting::CoreNumbering;
using Scripting::TargetSelection;

// A board table whose SoCs hold the given numbers of core records.
bsp::LegacyBoardTable TableOf(const std::vector<int>& coresPerSoc) {
    bsp::LegacyBoardTable table;
    for (const int cores : coresPerSoc) {
        bsp::LegacySoC soc;
        for (int c = 0; c < cores; ++c) {
            soc.cores.push_back(boost::make_shared<xq::core_table>());
        }
        table.socs.push_back(soc);
    }
    return table;
}

TEST(CoreNumberingTest, NumbersEveryCoreRecordInTableOrder) {
    const CoreNumbering numbering(TableOf({2, 0, 3}));
    const std::map<CoreNumbering::SocCore, std::int32_t> expected{
        {{0, 0}, 0}, {{0, 1}, 1}, {{2, 0}, 2}, {{2, 1}, 3}, {{2, 2}, 4}};
    EXPECT_EQ(numbering.toFlat(), expected);
    for (const auto& [place, flat] : expected) {
        EXPECT_EQ(numbering.FromFlat(flat), place);
        EXPECT_EQ(numbering.ToFlat(place.first, place.second), flat);
    }
    EXPECT_EQ(numbering.fromFlat().size(), expected.size());
    EXPECT_FALSE(numbering.FromFlat(5));
    EXPECT_FALSE(numbering.FromFlat(-1));
    EXPECT_FALSE(numbering.ToFlat(1, 0));
    EXPECT_FALSE(numbering.ToFlat(0, 2));
    EXPECT_TRUE(CoreNumbering(TableOf({})).toFlat().empty());
}

TEST(TargetSelectionTest, KeysIgnoreTheFlatNumberButEqualityDoesNot) {
    const TargetSelection a{0, 1, 2, 3};
    const TargetSelection sameKey{7, 1, 2, 3};
    EXPECT_FALSE(a < sameKey);
    EXPECT_FALSE(sameKey < a);
    EXPECT_NE(a, sameKey);
    EXPECT_EQ(a, (TargetSelection{0, 1, 2, 3}));
    // soc, then core, then thread, as signed numbers.
    EXPECT_LT((TargetSelection{9, -1, 9, 9}), (TargetSelection{0, 0, 0, 0}));
    EXPECT_LT((TargetSelection{9, 1, 0, 9}), (TargetSelection{0, 1, 1, 0}));
    EXPECT_LT((TargetSelection{9, 1, 1, -5}), (TargetSelection{0, 1, 1, 0}));
    std::map<TargetSelection, int> cache{{a, 1}};
    cache[sameKey] = 2;
    EXPECT_EQ(cache.size(), 1u);
}

// What each header carries: the numbers just inside go out as they are, those just outside (and
// negative ones) are refused naming the field, never cut to fit.
TEST(TargetSelectionTest, HeaderLimitsRefuseNumbersTheHeaderCannotCarry) {
    struct Case {
        const char* header;
        Scripting::HeaderLimits limits;
        std::int64_t soc, core, thread;
        const char* refused; // the argument named, or null when carried
    };
    const Case cases[] = {
        {"tamsel", Scripting::TamselHeaderLimits, 0xFFFF, 0xFFFF, 127, nullptr},
        {"tamsel", Scripting::TamselHeaderLimits, 0x10000, 0, 0, "SoC"},
        {"tamsel", Scripting::TamselHeaderLimits, 0, 0x10000, 0, "Core"},
        {"tamsel", Scripting::TamselHeaderLimits, 0, 0, 128, "Thread"},
        {"tamsel", Scripting::TamselHeaderLimits, -1, 0, 0, "SoC"},
        {"tamsel", Scripting::TamselHeaderLimits, 0, -1, 0, "Core"},
        {"tamsel", Scripting::TamselHeaderLimits, 0, 0, -1, "Thread"},
        // 65536 + 5 would reach thread 5 once cut to 16 bits and then to the field.
        {"tamsel", Scripting::TamselHeaderLimits, 0, 0, 0x10005, "Thread"},
        {"xq", Scripting::XQHeaderLimits, 0, 255, 7, nullptr},
        {"xq", Scripting::XQHeaderLimits, 1, 0, 0, "SoC"},
        {"xq", Scripting::XQHeaderLimits, 0, 256, 0, "Core"},
        {"xq", Scripting::XQHeaderLimits, 0, 0, 8, "Thread"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.header) + " " + std::to_string(c.soc) + "/" +
                     std::to_string(c.core) + "/" + std::to_string(c.thread));
        if (c.refused == nullptr) {
            const Nail::TargetSelector selector =
                Scripting::CheckedTargetSelector(c.soc, c.core, c.thread, c.limits);
            EXPECT_EQ(selector, Nail::TargetSelector(static_cast<std::uint32_t>(c.soc),
                                                     static_cast<std::uint32_t>(c.core),
                                                     static_cast<std::uint16_t>(c.thread), -1));
            continue;
        }
        try {
            Scripting::CheckedTargetSelector(c.soc, c.core, c.thread, c.limits);
            ADD_FAILURE() << "carried";
        } catch (const Scripting::InvalidArgError& e) {
            EXPECT_EQ(e.argument_name(), c.refused);
        }
    }
    EXPECT_EQ(Scripting::HeaderLimitsOf(nullptr).thread, Scripting::TamselHeaderLimits.thread);
}

TEST(TargetSelectionTest, ProbeIdentifiersAreNormalised) {
    const std::pair<const char*, const char*> cases[] = {
        {"ZA-zez 000123", "ZA-zez 123"}, {"zazez 42", "ZA-zez 42"},
        {"Quillbox 000", "Quillbox 0"},  {"XQ-ext lab one", "XQ-ext lab one"},
        {"XQ-ext 00a1", "XQ-ext 00a1"},
    };
    for (const auto& [text, normal] : cases) {
        EXPECT_EQ(Scripting::NormaliseProbeIdentifier(text), normal) << text;
    }
    for (const char* bad : {"", "Nonsense 12", "ZA-zez"}) {
        try {
            Scripting::NormaliseProbeIdentifier(bad);
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const Scripting::InvalidArgError& e) {
            EXPECT_EQ(e.message(), "Cannot parse ProbeIdentifier as a valid probe identifier");
            EXPECT_EQ(e.argument_name(), "ProbeIdentifier");
        }
    }
}

} // namespace
