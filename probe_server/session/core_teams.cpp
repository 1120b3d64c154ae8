#include "probe_server/session/core_teams.h"

#include "foundation/base/exceptions.h"

#include <utility>

namespace {

const char* const step_many_text = "Cannot issue a step to multiple core/threads";

} // namespace

const char* const invalid_soc_text = "Invalid SoC Number";

core_teams::core_teams(team_map& teams, soc_caller call_soc, std::function<std::size_t()> soc_count)
    : teams_(&teams), call_soc_(std::move(call_soc)), soc_count_(std::move(soc_count)) {}

std::set<target_id> core_teams::team_expansion(const std::vector<target_id>& targets) const {
    std::set<target_id> expanded;
    for (const auto& t : targets) {
        bool found = false;
        for (const auto& [number, members] : *teams_) {
            (void)number;
            for (const auto& m : members) {
                if (m == t) {
                    found = true;
                    break;
                }
            }
            if (found) {
                expanded.insert(members.begin(), members.end());
                break;
            }
        }
        if (!found) {
            expanded.insert(t);
        }
    }
    return expanded;
}

bool core_teams::is_member(const target_id& t) const {
    for (const auto& entry : *teams_) {
        for (const auto& m : entry.second) {
            if (m == t) {
                return true;
            }
        }
    }
    return false;
}

void core_teams::check_soc_numbers(const std::vector<target_id>& targets) const {
    const std::size_t count = soc_count_();
    for (const auto& t : targets) {
        if (t.soc >= count) {
            exceptions::raise_category_error(exceptions::code::bad_parameter, invalid_soc_text);
        }
    }
}

void core_teams::suspend_one(const target_id& t) const {
    call_soc_(t.soc, [&t](soc& s) { s.suspend(t.core, t.thread, t.sub_thread); });
}

void core_teams::suspend(const std::vector<target_id>& targets) const {
    check_soc_numbers(targets);
    const std::set<target_id> expanded = team_expansion(targets);
    auto group = expanded.begin();
    for (auto x = expanded.begin(); x != expanded.end(); ++x) {
        if (is_member(*x)) {
            // One member per run of members on one SoC; the SoC stops the rest of its team.
            if (group->soc != x->soc) {
                suspend_one(*group);
                group = x;
            }
        } else {
            if (group == x) {
                ++group;
            }
            suspend_one(*x);
        }
    }
    if (group != expanded.end() && is_member(*group)) {
        suspend_one(*group);
    }
}

void core_teams::resume(const std::vector<target_id>& targets, std::uint32_t step_count) const {
    check_soc_numbers(targets);
    if (step_count != 0) {
        if (targets.size() != 1) {
            exceptions::raise_category_error(exceptions::code::bad_parameter, step_many_text);
        }
        call_soc_(targets.front().soc,
                  [&targets, step_count](soc& s) { s.resume(targets, step_count); });
        return;
    }
    const std::set<target_id> expanded = team_expansion(targets);
    auto first = expanded.begin();
    while (first != expanded.end()) {
        std::vector<target_id> run;
        auto end = first;
        while (end != expanded.end() && end->soc == first->soc) {
            run.push_back(*end);
            ++end;
        }
        call_soc_(first->soc, [&run](soc& s) { s.resume(run, 0); });
        first = end;
    }
}

std::uint32_t core_teams::create_team(const std::vector<target_id>& members) {
    std::int32_t number = 0;
    while (teams_->count(number) != 0) {
        ++number;
    }
    (*teams_)[number] = members;
    std::vector<std::uint32_t> told;
    try {
        std::size_t first = 0;
        while (first < members.size()) {
            std::size_t end = first + 1;
            while (end < members.size() && members[end].soc == members[first].soc) {
                ++end;
            }
            const std::vector<target_id> run(members.begin() + static_cast<long>(first),
                                             members.begin() + static_cast<long>(end));
            const std::uint32_t soc_number = members[first].soc;
            call_soc_(soc_number, [&run, number](soc& s) { s.create_team(run, number); });
            told.push_back(soc_number);
            first = end;
        }
    } catch (...) {
        // A team that could not be set up must not stay behind: the host never learnt its
        // number, and the SoCs that did take it would keep stopping its members together.
        teams_->erase(number);
        for (const std::uint32_t soc_number : told) {
            try {
                call_soc_(soc_number, [number](soc& s) { s.delete_team(number); });
            } catch (const std::exception&) {
                // The first failure is the one the host hears of.
            }
        }
        throw;
    }
    return static_cast<std::uint32_t>(number);
}

void core_teams::tell_delete(std::int32_t team) const {
    const std::size_t count = soc_count_();
    for (std::size_t i = 0; i < count; ++i) {
        call_soc_(static_cast<std::uint32_t>(i), [team](soc& s) { s.delete_team(team); });
    }
}

void core_teams::delete_team(std::int32_t team) {
    if (team == -1) {
        for (const auto& entry : *teams_) {
            tell_delete(entry.first);
        }
        teams_->clear();
        return;
    }
    if (teams_->count(team) == 0) {
        return;
    }
    tell_delete(team);
    teams_->erase(team);
}
