#include "probe_server/session/core_teams.h"

#include "foundation/base/exceptions.h"
#include "probe_server/session/tests/support/recording_soc.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using test_support::recording_soc;
using test_support::soc_call;

target_id t(std::uint32_t soc, std::uint32_t core, std::uint16_t thread = 0,
            std::int16_t sub = -1) {
    return target_id{soc, core, thread, sub};
}

// Three recording SoCs behind a SoC access that refuses SoC numbers it does not have, the way
// the target handler's lookup does.
class core_teams_test : public ::testing::Test {
protected:
    core_teams_test() {
        for (std::uint32_t i = 0; i < 3; ++i) {
            socs.push_back(std::make_shared<recording_soc>(i, log));
        }
    }

    core_teams teams_over(team_map& map) {
        return core_teams(
            map,
            [this](std::uint32_t n, const std::function<void(soc&)>& call) {
                if (n >= socs.size()) {
                    exceptions::raise_category_error(exceptions::code::bad_parameter,
                                                     "Invalid SoC Number");
                }
                call(*socs[n]);
            },
            [this] { return socs.size(); });
    }

    // "<soc>:<name> <core>.<thread>" per call, for one compact comparison.
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        for (const soc_call& c : *log) {
            out.push_back(std::to_string(c.soc) + ":" + c.name + " " + std::to_string(c.core) +
                          "." + std::to_string(c.thread));
        }
        return out;
    }

    std::shared_ptr<test_support::soc_call_log> log =
        std::make_shared<test_support::soc_call_log>();
    std::vector<std::shared_ptr<recording_soc>> socs;
    team_map map;
};

TEST_F(core_teams_test, expansion_replaces_a_member_by_the_first_team_that_holds_it) {
    map[0] = {t(0, 1), t(0, 2)};
    map[1] = {t(0, 2), t(1, 0)};
    const auto expanded = teams_over(map).team_expansion({t(0, 2), t(2, 5), t(2, 5)});
    const std::vector<target_id> got(expanded.begin(), expanded.end());
    EXPECT_EQ(got, (std::vector<target_id>{t(0, 1), t(0, 2), t(2, 5)}));
}

TEST_F(core_teams_test, expansion_compares_all_four_fields) {
    map[0] = {t(0, 1, 0, 3), t(0, 2)};
    const auto expanded = teams_over(map).team_expansion({t(0, 1, 0, -1)});
    EXPECT_EQ(std::vector<target_id>(expanded.begin(), expanded.end()),
              std::vector<target_id>{t(0, 1, 0, -1)});
}

TEST_F(core_teams_test, suspend_stops_one_member_per_soc_run_and_every_loner) {
    struct case_row {
        const char* what;
        team_map teams;
        std::vector<target_id> request;
        std::vector<std::string> expected;
    };
    const std::vector<case_row> cases = {
        {"team on one SoC: its first member only",
         {{0, {t(0, 1), t(0, 2)}}, {1, {t(1, 0)}}},
         {t(0, 2)},
         {"0:suspend 1.0"}},
        {"team across SoCs: one member per SoC",
         {{0, {t(0, 1), t(1, 2)}}},
         {t(1, 2)},
         {"0:suspend 1.0", "1:suspend 2.0"}},
        {"duplicates of a loner: once", {}, {t(2, 3), t(2, 3)}, {"2:suspend 3.0"}},
        // A run of members is stopped when the walk leaves it for another member's SoC or
        // ends; loners are stopped as they are met.
        {"loners and a team mixed",
         {{0, {t(1, 1), t(1, 2)}}},
         {t(2, 0), t(1, 2), t(0, 4)},
         {"0:suspend 4.0", "2:suspend 0.0", "1:suspend 1.0"}},
        {"two teams on different SoCs",
         {{0, {t(0, 1), t(0, 2)}}, {1, {t(2, 1), t(2, 2)}}},
         {t(2, 2), t(0, 2)},
         {"0:suspend 1.0", "2:suspend 1.0"}},
    };
    for (const auto& c : cases) {
        log->clear();
        team_map teams = c.teams;
        teams_over(teams).suspend(c.request);
        EXPECT_EQ(calls(), c.expected) << c.what;
    }
}

TEST_F(core_teams_test, suspend_passes_the_second_thread_selector) {
    teams_over(map).suspend({t(1, 2, 3, 4)});
    ASSERT_EQ(log->size(), 1u);
    EXPECT_EQ(log->front().values, std::vector<std::uint64_t>{4});
}

TEST_F(core_teams_test, resume_hands_each_soc_its_run_in_ascending_soc_order) {
    map[0] = {t(0, 1), t(2, 0)};
    teams_over(map).resume({t(1, 3), t(0, 1)}, 0);
    ASSERT_EQ(log->size(), 3u);
    EXPECT_EQ((*log)[0].soc, 0u);
    EXPECT_EQ((*log)[0].targets, std::vector<target_id>{t(0, 1)});
    EXPECT_EQ((*log)[1].soc, 1u);
    EXPECT_EQ((*log)[1].targets, std::vector<target_id>{t(1, 3)});
    EXPECT_EQ((*log)[2].soc, 2u);
    EXPECT_EQ((*log)[2].targets, std::vector<target_id>{t(2, 0)});
    EXPECT_EQ((*log)[2].values, std::vector<std::uint64_t>{0});
}

TEST_F(core_teams_test, a_step_goes_to_the_one_target_alone) {
    map[0] = {t(0, 1), t(0, 2)};
    teams_over(map).resume({t(0, 1)}, 2);
    ASSERT_EQ(log->size(), 1u);
    EXPECT_EQ(log->front().targets, std::vector<target_id>{t(0, 1)});
    EXPECT_EQ(log->front().values, std::vector<std::uint64_t>{2});

    log->clear();
    try {
        teams_over(map).resume({t(0, 1), t(1, 0)}, 1);
        FAIL() << "a step of two targets was accepted";
    } catch (const exceptions::base_exception& e) {
        EXPECT_EQ(e.code(), 3);
        EXPECT_STREQ(e.what(), "Cannot issue a step to multiple core/threads");
    }
    EXPECT_TRUE(log->empty());
}

TEST_F(core_teams_test, a_stop_or_start_naming_a_missing_soc_touches_no_target) {
    // SoC 0 and team 0 on SoC 1 come first in every walk; the SoC access would handle them
    // before it met SoC 5.
    map[0] = {t(1, 0), t(1, 1)};
    const std::vector<std::pair<const char*, std::function<void()>>> requests = {
        {"suspend",
         [&] {
             teams_over(map).suspend({t(0, 0), t(1, 1), t(5, 0)});
         }},
        {"resume",
         [&] {
             teams_over(map).resume({t(0, 0), t(1, 1), t(5, 0)}, 0);
         }},
        {"step", [&] { teams_over(map).resume({t(5, 0)}, 1); }},
    };
    for (const auto& [what, request] : requests) {
        log->clear();
        try {
            request();
            ADD_FAILURE() << what << " naming SoC 5 was accepted";
        } catch (const exceptions::base_exception& e) {
            EXPECT_EQ(e.code(), 3) << what;
            EXPECT_STREQ(e.what(), "Invalid SoC Number") << what;
        }
        EXPECT_EQ(calls(), std::vector<std::string>{}) << what;
    }
}

TEST_F(core_teams_test, create_team_takes_the_smallest_free_number) {
    map[0] = {t(0, 0), t(0, 1)};
    map[2] = {t(1, 0), t(1, 1)};
    auto teams = teams_over(map);
    EXPECT_EQ(teams.create_team({t(0, 2), t(0, 3)}), 1u);
    teams.delete_team(1);
    EXPECT_EQ(teams.create_team({t(0, 2), t(0, 3)}), 1u);
    EXPECT_EQ(teams.create_team({t(0, 2), t(0, 3)}), 3u);
}

TEST_F(core_teams_test, create_team_tells_each_run_of_the_list_in_its_order) {
    const std::vector<target_id> members = {t(0, 1), t(0, 2), t(1, 0), t(0, 3)};
    EXPECT_EQ(teams_over(map).create_team(members), 0u);
    ASSERT_EQ(log->size(), 3u);
    EXPECT_EQ((*log)[0].soc, 0u);
    EXPECT_EQ((*log)[0].targets, (std::vector<target_id>{t(0, 1), t(0, 2)}));
    EXPECT_EQ((*log)[1].soc, 1u);
    EXPECT_EQ((*log)[2].soc, 0u);
    EXPECT_EQ((*log)[2].targets, std::vector<target_id>{t(0, 3)});
    EXPECT_EQ(map.at(0), members);
}

TEST_F(core_teams_test, a_team_whose_creation_fails_is_not_left_behind) {
    map[0] = {t(0, 0), t(0, 1)};
    // SoC 5 does not exist: the SoC access refuses it after SoC 1 took the team.
    try {
        teams_over(map).create_team({t(1, 0), t(5, 0)});
        FAIL() << "a team naming a missing SoC was created";
    } catch (const exceptions::base_exception& e) {
        EXPECT_STREQ(e.what(), "Invalid SoC Number");
    }
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.count(1), 0u);
    // SoC 1 was told of team 1 and is told to forget it again.
    EXPECT_EQ(calls(), (std::vector<std::string>{"1:create_team 0.0", "1:delete_team 0.0"}));
    EXPECT_EQ(log->back().values, std::vector<std::uint64_t>{1});
    // The number is free for the next team.
    EXPECT_EQ(teams_over(map).create_team({t(2, 0), t(2, 1)}), 1u);
}

TEST_F(core_teams_test, a_soc_refusing_the_team_leaves_no_team) {
    socs[1]->on_call = [](const soc_call& c) {
        if (c.name == "create_team") {
            exceptions::raise_category_error(exceptions::code::not_available, "Core offline");
        }
    };
    EXPECT_THROW(teams_over(map).create_team({t(0, 0), t(1, 0)}), exceptions::base_exception);
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(calls(), (std::vector<std::string>{"0:create_team 0.0", "1:create_team 0.0",
                                                 "0:delete_team 0.0"}));
}

TEST_F(core_teams_test, delete_team_tells_every_soc) {
    map[0] = {t(0, 0), t(0, 1)};
    map[4] = {t(1, 0), t(1, 1)};
    teams_over(map).delete_team(4);
    EXPECT_EQ(calls(), (std::vector<std::string>{"0:delete_team 0.0", "1:delete_team 0.0",
                                                 "2:delete_team 0.0"}));
    EXPECT_EQ(map.count(4), 0u);
    EXPECT_EQ(map.count(0), 1u);

    log->clear();
    teams_over(map).delete_team(7);
    EXPECT_TRUE(log->empty());
    EXPECT_EQ(map.size(), 1u);
}

TEST_F(core_teams_test, delete_all_tells_every_soc_of_every_team_in_order) {
    map[0] = {t(0, 0), t(0, 1)};
    map[3] = {t(1, 0), t(1, 1)};
    teams_over(map).delete_team(-1);
    ASSERT_EQ(log->size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ((*log)[i].soc, i % 3);
        EXPECT_EQ((*log)[i].values, std::vector<std::uint64_t>{i < 3 ? 0u : 3u});
    }
    EXPECT_TRUE(map.empty());

    log->clear();
    teams_over(map).delete_team(-1);
    EXPECT_TRUE(log->empty());
}

} // namespace
