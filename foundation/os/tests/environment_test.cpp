#include "foundation/os/environment.h"

#include "foundation/tests/support/scoped_environment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

namespace {

using test_support::environment_from;

using list = std::vector<std::string>;

TEST(EnvironmentTest, StartsAsTheProgramsEnvironment) {
    const std::string name = "XQ_ENVIRONMENT_TEST_" + std::to_string(::getpid());
    ASSERT_EQ(::setenv(name.c_str(), "a=b c", 1), 0);
    const ipc::environment env;
    // Names that differ only in case are one name here.
    std::set<std::string> names;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry_name(*e, ::strcspn(*e, "="));
        for (char& c : entry_name) {
            c = static_cast<char>(::toupper(static_cast<unsigned char>(c)));
        }
        names.insert(entry_name);
    }
    ::unsetenv(name.c_str());
    EXPECT_EQ(env.get(name), "a=b c");
    EXPECT_EQ(env.entries().size(), names.size());
}

TEST(EnvironmentTest, NamesMatchWithoutRegardToCase) {
    ipc::environment env = environment_from({"Path=/x"});
    env.set("PATH=/y");
    EXPECT_EQ(env.entries(), list{"PATH=/y"});
    EXPECT_EQ(env.get("path"), "/y");
    EXPECT_EQ(env.get("PaTh"), "/y");
}

TEST(EnvironmentTest, LaterEntriesOfABlockReplaceEarlierOnes) {
    const ipc::environment env = environment_from({"X=1", "y=2", "x=3"});
    EXPECT_EQ(env.get("X"), "3");
    EXPECT_THAT(env.entries(), testing::UnorderedElementsAre("x=3", "y=2"));
}

// A block is taken in one sort, not one change at a time: the entries, their spelling and their
// order must still be what setting each entry in turn leaves, duplicates anywhere in the block
// (the last entry's included) and entries without a value too.
TEST(EnvironmentTest, ABlockEndsAsSettingItsEntriesOneByOne) {
    const list blocks[] = {
        {},
        {"ONLY=1"},
        {"b=1", "A=2"},
        {"A=2", "b=1"},
        {"Z=1", "y=2", "X=3", "z=4", "BARE", "y=5", "bare=6", "Q=7"},
        {"M=1", "a=2", "m=3", "A=4", "k=5", "K=6", "a=7"},
        {"p=1", "P=2", "p=3", "P=4"},
        {"EQ=a=b", "eq=c", "EMPTY=", "empty", "Last=1", "b=2", "last=3"},
    };
    for (const list& block : blocks) {
        std::vector<const char*> pointers;
        for (const std::string& entry : block) {
            pointers.push_back(entry.c_str());
        }
        pointers.push_back(nullptr);
        const ipc::environment taken(pointers.data());
        ipc::environment one_by_one(pointers.data() + block.size());
        for (const std::string& entry : block) {
            one_by_one.set(entry);
        }
        SCOPED_TRACE(testing::PrintToString(block));
        EXPECT_EQ(taken.entries(), one_by_one.entries());
        for (const std::string& entry : block) {
            const std::string name = entry.substr(0, entry.find('='));
            EXPECT_EQ(taken.get(name), one_by_one.get(name)) << name;
        }
    }
    EXPECT_TRUE(ipc::environment(nullptr).entries().empty());
}

TEST(EnvironmentTest, Get) {
    const ipc::environment env = environment_from({"A=1", "EMPTY=", "BARE", "EQ=a=b"});
    struct get_case {
        const char* name;
        std::optional<std::string> value;
    };
    const get_case cases[] = {
        {"A", "1"},    {"a", "1"},      {"EMPTY", ""}, {"BARE", ""},
        {"EQ", "a=b"}, {"MISSING", {}}, {"A=1", {}},   {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(env.get(c.name), c.value);
    }
    EXPECT_EQ(env.get("MISSING", "fallback"), "fallback");
    EXPECT_EQ(env.get("A", "fallback"), "1");
    EXPECT_EQ(env.find("MISSING"), env.entries().end());
    ASSERT_NE(env.find("eq"), env.entries().end());
    EXPECT_EQ(*env.find("eq"), "EQ=a=b");
}

TEST(EnvironmentTest, EntriesStayUniqueWhateverTheOrderOfChanges) {
    ipc::environment env = environment_from({});
    for (const char* entry : {"B=1", "a=2", "C=3", "b=4", "A=5", "D=6", "c=7"}) {
        env.set(entry);
    }
    EXPECT_THAT(env.entries(), testing::UnorderedElementsAre("b=4", "A=5", "c=7", "D=6"));
    EXPECT_EQ(env.get("B"), "4");
    // After a lookup the entries are in name order.
    EXPECT_EQ(env.entries(), (list{"A=5", "b=4", "c=7", "D=6"}));
}

TEST(EnvironmentTest, ExpandTakesValuesFromTheEnvironment) {
    const ipc::environment env = environment_from({"A=1", "B=$A/x", "LOOP=$LOOP", "Dollar=$$"});
    struct expand_case {
        const char* text;
        const char* expanded;
    };
    const expand_case cases[] = {
        {"${B}:$(a):$NOPE.", "1/x:1:."},
        {"$LOOP", ""},
        {"$dollar", "$"},
        {"plain $ text", "plain $ text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(env.expand(c.text), c.expanded);
    }
    const auto lookup = env.lookup_function();
    EXPECT_EQ(lookup("b"), "$A/x");
    EXPECT_EQ(lookup("none"), "");
}

TEST(EnvironmentTest, ApplyAssignments) {
    const auto knows_a = [](const std::string& name) {
        return name == "A" ? std::string("5") : std::string();
    };
    struct assignment_case {
        const char* command_line;
        const char* command;
        list entries;
    };
    const assignment_case cases[] = {
        {"A=1 B=$A prog -x", "prog -x", {"A=1", "B=5"}},
        {"prog A=1", "prog A=1", {}},
        {"A=1 B=2", "", {"A=1", "B=2"}},
        {"\"X=a b\" prog \"two words\"", "prog \"two words\"", {"X=a b"}},
        {"", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command_line);
        ipc::environment env = environment_from({});
        EXPECT_EQ(env.apply_assignments(c.command_line, knows_a), c.command);
        EXPECT_THAT(env.entries(), testing::UnorderedElementsAreArray(c.entries));
    }
}

// Every value is expanded before any is set, so later words see the values from before.
TEST(EnvironmentTest, AssignmentsSeeTheEnvironmentAsItWas) {
    ipc::environment env = environment_from({"A=5"});
    EXPECT_EQ(env.apply_assignments("A=1 B=$A run", env.lookup_function()), "run");
    EXPECT_EQ(env.get("A"), "1");
    EXPECT_EQ(env.get("B"), "5");
}

} // namespace
