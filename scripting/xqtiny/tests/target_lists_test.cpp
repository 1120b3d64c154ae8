#include "scripting/xqtiny/target_lists.h"

#include "foundation/tests/support/peer_program.h"
#include "foundation/tests/support/thrown_message.h"
#include "scripting/values/script_error.h"
#include "scripting/xqtiny/tests/support/script_error_text.h"
#include "scripting/xqtiny/xqtiny.h"
#include "scripting/xqtiny/xqtiny_impl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Scripting::Any;
using Scripting::NamedTarget;
using Scripting::TargetSelection;
using xqtiny_test::ErrorOf;

#ifdef XQ_FAKE_TAMSEL_PROBE
const char* const fake_probe_program = XQ_FAKE_TAMSEL_PROBE;
#else
const char* const fake_probe_program = nullptr;
#endif

// SoC 1, core 0, thread 2.
const TargetSelection selection{0, 1, 0, 2};

std::string TargetText(const NamedTarget& t) {
    return "s" + std::to_string(t.soc) + "c" + std::to_string(t.core) + "t" +
           std::to_string(t.thread) + (t.tc == -1 ? "" : "tc" + std::to_string(t.tc));
}

std::vector<std::string> Texts(const std::vector<NamedTarget>& targets) {
    std::vector<std::string> texts;
    for (const NamedTarget& t : targets) {
        texts.push_back(TargetText(t));
    }
    return texts;
}

std::string ParserErrorOf(const Any& value) {
    return test_support::message_of<std::runtime_error>(
        [&] { Scripting::NamedTargets(selection, value); });
}

TEST(TargetListsTest, ScriptValuesNameTargetsInTheirOrder) {
    const struct {
        Any value;
        std::vector<std::string> expected;
    } cases[] = {
        {Any(), {"s1c0t2"}},
        {Any(std::vector<std::int32_t>{0, 1, 3}), {"s1c0t0", "s1c0t1", "s1c0t3"}},
        {Any(std::vector<Any>{Any(3), Any(3)}), {"s1c0t3", "s1c0t3"}},
        {Any(5), {"s1c0t5"}},
        {Any(true), {"s1c0t1"}},
        {Any("s0c1t2,s3c0v4tc5"), {"s0c1t2", "s3c0t4tc5"}},
        // A list that is not all numbers holds identifier texts.
        {Any(std::vector<std::string>{"s0c0t1", "s2c1t0,s0c0t0"}), {"s0c0t1", "s2c1t0", "s0c0t0"}},
        {Any(std::vector<Any>{}), {}},
        // Whole numbers: one that no header carries is refused later, never cut to 16 bits.
        {Any(std::vector<std::int64_t>{0x10001}), {"s1c0t65537"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Texts(Scripting::NamedTargets(selection, c.value)), c.expected) << c.value;
    }
}

TEST(TargetListsTest, ThreadTextsThatDoNotParseAreRefused) {
    const struct {
        Any value;
        std::string message;
    } cases[] = {
        {Any("bogus"), "Badly formatted thread id: bogus"},
        {Any("s0c0t0,"), "Badly formatted thread id: "},
        {Any("s0c0t0 "), "Badly formatted thread id: s0c0t0 "},
        {Any(std::vector<Any>{Any("s0c0t0"), Any(1)}), "Badly formatted thread id: 1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParserErrorOf(c.value), c.message) << c.value;
    }
}

TEST(TargetListsTest, TeamNamesBothWays) {
    EXPECT_EQ(Scripting::TeamName(12), "team12");
    EXPECT_EQ(Scripting::TeamName(0), "team0");
    const std::map<std::string, std::int32_t> valid = {
        {"team7", 7}, {"all", -1}, {"team0", 0}, {"team007", 7}, {"team2147483647", 2147483647}};
    for (const auto& [text, team] : valid) {
        EXPECT_EQ(Scripting::ParseTeamId(text), team) << text;
        EXPECT_EQ(Scripting::ParseTeamId(Scripting::TeamName(team == -1 ? 3 : team)),
                  team == -1 ? 3 : team);
    }
    for (const std::string text : {"Team7", "team7a", "team", "team-1", " team7", "team 7", "",
                                   "ALL", "team2147483648", "team99999999999999999999", "7"}) {
        EXPECT_EQ(ErrorOf([&] { Scripting::ParseTeamId(text); }),
                  "Badly formatted team id: " + text + " in parameter 'team_id'")
            << text;
    }
}

TEST(TargetListsTest, TeamEntriesListTheMembersInTheProbesOrder) {
    const auto entry =
        Scripting::TeamEntry(3, {Nail::TargetSelector(1, 0, 1), Nail::TargetSelector(0, 1, 0, 4)});
    EXPECT_EQ(entry.first, "team3");
    EXPECT_EQ(entry.second, (std::vector<std::string>{"s1c0t1", "s0c1t0tc4"}));
    EXPECT_TRUE(Scripting::TeamEntry(1, {}).second.empty());
}

// The fake Tamsel probe on its board (SoC 0 with two cores, SoC 1 with one). It stands for a probe
// that numbers cores per SoC; the flat numbering of the hardware probe kinds is MakeTargetId's,
// tested with it.
class FakeProbeTargetListsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (fake_probe_program == nullptr) {
            GTEST_FAIL() << "the fake Tamsel probe is not built here";
        }
        probe_ = std::make_unique<test_support::peer_program>(
            ipc::process::argument_list{fake_probe_program});
        const std::string port = probe_->wait_for("ready ");
        tiny_ = std::make_unique<Scripting::XQtiny>(
            "Quillbox 127.0.0.1",
            Any(std::map<std::string, std::string>{{"tcp-port", port},
                                                   {"fake-ownership", "Tester@Lab.Example"},
                                                   {"udp-identify-retries", "0"}}));
    }

    std::unique_ptr<test_support::peer_program> probe_;
    std::unique_ptr<Scripting::XQtiny> tiny_;
};

TEST_F(FakeProbeTargetListsTest, TargetsReachTheProbeWithTheirThreadsAndContexts) {
    Scripting::XQtinyImpl& impl = *tiny_->GetImpl();
    const struct {
        Any value;
        std::vector<Nail::TargetSelector> expected;
    } cases[] = {
        {Any(), {Nail::TargetSelector(1, 0, 2, -1)}},
        {Any(std::vector<std::int32_t>{0, 1, 3}),
         {Nail::TargetSelector(1, 0, 0), Nail::TargetSelector(1, 0, 1),
          Nail::TargetSelector(1, 0, 3)}},
        {Any("s0c1t1tc3,s1c0t0"),
         {Nail::TargetSelector(0, 1, 1, 3), Nail::TargetSelector(1, 0, 0)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Scripting::TargetListFromAny(impl, selection, c.value), c.expected) << c.value;
    }
}

TEST_F(FakeProbeTargetListsTest, ThreadsTheHeaderCannotCarryAreRefused) {
    Scripting::XQtinyImpl& impl = *tiny_->GetImpl();
    for (const std::int64_t thread : {128LL, 0x10000LL + 1, -1LL, 0x100000000LL}) {
        EXPECT_EQ(ErrorOf([&] {
                      Scripting::TargetListFromAny(impl, selection,
                                                   Any(std::vector<std::int64_t>{0, thread}));
                  }),
                  "Thread " + std::to_string(thread) +
                      " is outside what this probe's requests carry (0 to 127) in parameter "
                      "'Thread'")
            << thread;
    }
}

TEST_F(FakeProbeTargetListsTest, RunControlActsOnTheListedTargets) {
    // The fake probe starts its cores stopped at 0x80001234 and takes a step count as that many
    // 4-byte instructions.
    EXPECT_EQ(Scripting::to_text(tiny_->GetState()), "(stopped, 2147488308, 0)");
    tiny_->Step(5);
    EXPECT_EQ(Scripting::to_text(tiny_->GetState()), "(single_stepped, 2147488328, 0)");
    tiny_->Step();
    EXPECT_EQ(Scripting::to_text(tiny_->GetState()), "(single_stepped, 2147488332, 0)");
    EXPECT_EQ(ErrorOf([&] { tiny_->Step(0); }), "count must be >= 1");
    tiny_->Run(Any(std::vector<std::int32_t>{0}));
    EXPECT_EQ(Scripting::to_text(tiny_->GetState()), "(running, 2147488332, 0)");
    tiny_->Stop(Any("s0c0t0"));
    EXPECT_EQ(Scripting::to_text(tiny_->GetState()), "(stopped, 2147488332, 0)");
    EXPECT_TRUE(tiny_->IsCoreEnabled());
}

} // namespace
