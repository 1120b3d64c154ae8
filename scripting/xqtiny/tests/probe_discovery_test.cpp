#include "scripting/xqtiny/probe_discovery.h"

#include "foundation/tests/support/scoped_environment.h"
#include "foundation/tests/support/scratch_directory.h"
#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Scripting::Any;
using test_support::scoped_environment;
using test_support::scratch_directory;
using Texts = std::vector<std::string>;

TEST(ProbeDiscoveryTest, RepliesSplitAtEveryLineFeed) {
    const struct {
        const char* text;
        Texts lines;
    } cases[] = {
        {"", {""}},         {"one", {"one"}},           {"a\nb", {"a", "b"}},
        {"a\n", {"a", ""}}, {"a\n\nb", {"a", "", "b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Scripting::SplitLines(c.text), c.lines) << Any(std::string(c.text));
    }
}

TEST(ProbeDiscoveryTest, InformationValuesThatAreWholeIntegersBecomeUnsignedNumbers) {
    const struct {
        const char* text;
        bool number;
        std::uint64_t value;
    } cases[] = {
        {"12", true, 12},
        {"+7", true, 7},
        {"-1", true, 4294967295u},
        {"-12", true, 4294967284u},
        // Only the low 32 bits of a larger number are kept.
        {"4294967297", true, 1},
        {"12a", false, 0},
        {" 12", false, 0},
        {"", false, 0},
        {"Quillbox", false, 0},
    };
    for (const auto& c : cases) {
        const Any entry = Scripting::ProbeInfoEntry("key", c.text);
        ASSERT_EQ(entry.size(), 2u);
        EXPECT_EQ(entry.get_element(0).to_string(), "key");
        const Any value = entry.get_element(1);
        if (c.number) {
            EXPECT_EQ(value.kind(), Scripting::kind_integer) << c.text;
            EXPECT_EQ(value.to_unsigned(), c.value) << c.text;
        } else {
            EXPECT_EQ(value.kind(), Scripting::kind_string) << c.text;
            EXPECT_EQ(value.to_string(), c.text);
        }
    }
}

TEST(ProbeDiscoveryTest, OptionHelpKeepsTheDefaultUnlessDetailed) {
    const Nail::OptionMap help{{"tcp-port", "7001\nint\nThe port"}, {"plain", "x"}, {"none", ""}};
    const Any brief = Scripting::CommsOptionsMapping(help, false);
    const Any detailed = Scripting::CommsOptionsMapping(help, true);
    for (const auto& item : brief.items()) {
        const std::string full = help.at(item.first.to_string());
        EXPECT_EQ(item.second.to_string(), full.substr(0, full.find('\n')));
    }
    for (const auto& item : detailed.items()) {
        EXPECT_EQ(item.second.to_string(), help.at(item.first.to_string()));
    }
    EXPECT_EQ(brief.items().size(), help.size());
    EXPECT_EQ(detailed.items().size(), help.size());
}

TEST(ProbeDiscoveryTest, SearchOptionsRefuseALoneText) {
    EXPECT_THROW(Scripting::SearchOptionsFromAny(Any(std::string("/opt/sims"))), Scripting::Error);
    const Nail::OptionMap options = Scripting::SearchOptionsFromAny(
        Any(std::vector<Any>{Any(std::vector<std::string>{"tcp-port", "7001"})}));
    EXPECT_EQ(options, (Nail::OptionMap{{"tcp-port", "7001"}}));
}

// The choices live in the user's settings store below a home of the test's own.
class PackageChoicesTest : public ::testing::Test {
protected:
    static Any Read(const std::string& identifier) {
        return Scripting::LoadProbePackageChoices(identifier);
    }
    static Texts Items(const Any& choices) { return choices.get_element(1).ToStringVector(); }
    static bool Active(const Any& choices) { return choices.get_element(0).to_bool(); }

    scratch_directory home_;
    scoped_environment home_variable_{"HOME", home_.path().c_str()};
    scoped_environment home_path_{"HOMEPATH", home_.path().c_str()};
    scoped_environment user_home_{"ZELKIN_USER_HOME", nullptr};
    scoped_environment user_config_{"ZELKIN_USER_CONFIG", nullptr};
};

TEST_F(PackageChoicesTest, StoredChoicesReadBackAsTheyWereGiven) {
    Texts twelve;
    for (int k = 0; k < 12; ++k) {
        twelve.push_back("/p/" + std::to_string(k) + ".ziz");
    }
    const struct {
        const char* probe;
        bool active;
        Texts given;
        bool activeRead;
        Texts read;
    } cases[] = {
        {"ZA-zez 00001", true, {"/a.ziz", "/b.ziz"}, true, {"/a.ziz", "/b.ziz"}},
        {"ZA-zez 00002", false, twelve, false, Texts(twelve.begin(), twelve.begin() + 10)},
        {"ZA-zez 00003", true, {"/a", "/b", "/a"}, true, {"/a", "/b"}},
        // A section without items reads as the defaults, whatever flag it holds.
        {"ZA-zez 00004", true, {}, false, {}},
    };
    for (const auto& c : cases) {
        Scripting::StoreProbePackageChoices(c.probe, c.active, Any(c.given));
    }
    for (const auto& c : cases) {
        const Any choices = Read(c.probe);
        EXPECT_EQ(Active(choices), c.activeRead) << c.probe;
        EXPECT_EQ(Items(choices), c.read) << c.probe;
    }
}

TEST_F(PackageChoicesTest, OneTextIsOneItemAndUnknownProbesHaveDefaults) {
    Scripting::StoreProbePackageChoices("ZA-zez 00005", true, Any(std::string("/only.ziz")));
    EXPECT_EQ(Items(Read("ZA-zez 00005")), Texts{"/only.ziz"});
    const Any never = Read("ZA-zez 00006");
    EXPECT_FALSE(Active(never));
    EXPECT_TRUE(Items(never).empty());
}

TEST_F(PackageChoicesTest, IdentifiersThatNameNoProbeAreRefused) {
    EXPECT_THROW(Read("Nonsense"), Scripting::InvalidArgError);
    EXPECT_THROW(Scripting::StoreProbePackageChoices("Nonsense", true, Any(std::string("/x"))),
                 Scripting::InvalidArgError);
}

} // namespace
