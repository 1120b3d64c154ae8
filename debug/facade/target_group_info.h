#pragma once

// The host's record of the teams of threads that a probe runs and stops together, by team name.
// The facade owns one for its whole life; the team registry fills out creation and deletion.

#include "debug/targets/stpid.h"

#include <map>
#include <string>
#include <vector>

class TargetGroupInfo {
public:
    struct Team {
        std::vector<STPID> members;
        bool shared = false;
    };

    std::map<std::string, Team>& Teams() { return teams_; }
    const std::map<std::string, Team>& Teams() const { return teams_; }

private:
    std::map<std::string, Team> teams_;
};
