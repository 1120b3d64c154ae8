#pragma once

// Teams of cores and the run control of several targets at once. A team is a list of targets
// that run control treats as one: naming any member in a stop or start request stands for the
// whole team. The target handler keeps the map of teams; this class expands target lists by
// it, groups the calls to the SoC handlers and tells every SoC handler of the teams, so that
// the SoC can stop and start its members together.
//
// Every SoC handler is reached through the caller's SoC access, which looks the SoC up (and so
// raises "Command not allowed yet" or "Invalid SoC Number") and selects its debug-hub position
// around the call. Errors of the SoC access and the SoC handlers pass through; a failure part
// way through a walk leaves the targets before it handled and the rest untouched. A stop or
// start request naming a SoC number beyond the SoC count is refused before any target is
// touched. The mode check belongs to the caller. None of the operations logs.

#include "cores/framework/soc.h"
#include "probe_server/target.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

// The error of a SoC number the session has no SoC handler for.
extern const char* const invalid_soc_text;

class core_teams {
public:
    // Calls the function with the SoC handler of that SoC number.
    using soc_caller = std::function<void(std::uint32_t, const std::function<void(soc&)>&)>;

    // teams is kept by the caller; soc_count gives the number of SoC handlers.
    core_teams(team_map& teams, soc_caller call_soc, std::function<std::size_t()> soc_count);

    // Each target of the list stands for the first team (in ascending number) that holds it,
    // or for itself; the result is ordered and without duplicates.
    std::set<target_id> team_expansion(const std::vector<target_id>& targets) const;
    bool is_member(const target_id& t) const;

    // Stops every target outside the teams on its own, and of the team members one per run of
    // consecutive members on one SoC (the SoC handler stops the others).
    void suspend(const std::vector<target_id>& targets) const;
    // A step count of 0 runs the expanded list, one call per SoC in ascending SoC order; any
    // other count steps the single target given, without expansion ("Cannot issue a step to
    // multiple core/threads", code 3, for more than one).
    void resume(const std::vector<target_id>& targets, std::uint32_t step_count) const;

    // Stores the list under the smallest free number and tells the SoC handlers, one call per
    // run of the list on one SoC. When telling them fails the team is taken out of the map
    // again (and the SoC handlers already told are asked to forget it) before the failure
    // passes on.
    std::uint32_t create_team(const std::vector<target_id>& members);
    // Tells every SoC handler, then drops the team; -1 drops every team. An unknown number
    // does nothing.
    void delete_team(std::int32_t team);

private:
    // Refuses the list ("Invalid SoC Number", code 3) when a target names a SoC beyond the count.
    void check_soc_numbers(const std::vector<target_id>& targets) const;
    void suspend_one(const target_id& t) const;
    void tell_delete(std::int32_t team) const;

    team_map* teams_;
    soc_caller call_soc_;
    std::function<std::size_t()> soc_count_;
};
