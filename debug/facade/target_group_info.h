#pragma once

// The host's record of the teams of threads that a probe runs and stops together, by team name.
// The facade owns one for its whole life. A team's first member leads it: the other members
// share the leader's breakpoints, and each member carries the team flags in its OS information.

#include "debug/targets/stpid.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CGlobalTarget;

class TargetGroupInfo {
public:
    struct Team {
        std::vector<STPID> members;
        bool shared = false;
    };

    // What TeamRole answers.
    static constexpr int kNoRole = 0;
    static constexpr int kSharedMember = 1;
    static constexpr int kSharedLeader = 2;

    // Records the team under the name (replacing a team of that name) and, when the first
    // member's target is known, flags the members' threads and links the later ones to the
    // leader's breakpoints. An empty list records nothing. Members that a replaced team had and
    // the new list drops lose their flags and their link first, so that no thread stays flagged
    // for a team that no longer lists it. Takes the registry lock (re-entrant).
    void CreateTeam(CGlobalTarget& registry, const std::vector<STPID>& members, bool shared,
                    const std::string& name);
    // Clears the members' flags and links and forgets the team; nothing happens for an unknown
    // name, nor, when onlyShared is set, for a team made without the shared flag.
    void DeleteTeam(CGlobalTarget& registry, const std::string& name, bool onlyShared);
    // DeleteTeam of every team recorded.
    void DeleteAllTeams(CGlobalTarget& registry, bool onlyShared);

    // From the first team in name order that lists the thread: kNoRole when that team is not
    // shared, kSharedLeader for its first member, kSharedMember for the others. kNoRole when no
    // team lists it.
    int TeamRole(const STPID& thread) const;
    // The first team in name order that lists the thread; null when none does.
    const Team* FindTeamOf(const STPID& thread) const;

    const std::map<std::string, Team>& Teams() const { return teams_; }

private:
    // Clears the thread's team flags; a member other than the leader also leaves the leader's
    // shared breakpoints.
    static void ReleaseMember(CGlobalTarget& registry, const STPID& member, const STPID& leader);

    std::map<std::string, Team> teams_;
};
