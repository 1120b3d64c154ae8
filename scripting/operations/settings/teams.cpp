// The handler's team operations. The probe keeps the teams; the registry keeps its own record
// of the teams of two or more members, by name.

#include "debug/facade/vorn.h"
#include "debug/registry/probe_record.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/settings/settings_results.h"
#include "scripting/values/any.h"
#include "scripting/xqtiny/target_lists.h"

namespace Scripting {

std::string Handler::CreateTeam(const Any& members) {
    return CreateTeam(members, false);
}

std::string Handler::CreateTeam(const Any& members, bool shared) {
    BeginCall();
    const VrellSerialNum probe = CheckedCurrentProbe();
    const std::vector<STPID> targets = ResolveTargetList(members);
    std::uint32_t team = 0;
    {
        auto held = registry_->LockProbe(probe).Acquire();
        team = held->CreateTeam(targets);
    }
    const std::string name = TeamName(static_cast<std::int32_t>(team));
    registry_->targetView.CreateTeam(targets, shared, name);
    return name;
}

Any Handler::ListTeams() {
    BeginCall();
    auto held = registry_->LockProbe(CheckedCurrentProbe()).Acquire();
    return TeamMapping(held->ListTeams());
}

void Handler::DeleteTeam(const std::string& team) {
    BeginCall();
    const VrellSerialNum probe = CheckedCurrentProbe();
    registry_->targetView.DeleteTeam(team, false);
    const std::uint32_t number = TeamNumber(team);
    // "all" names every team: the registry's as well as the probe's.
    if (number == static_cast<std::uint32_t>(all_teams)) {
        registry_->targetView.DeleteAllTeams(false);
    }
    auto held = registry_->LockProbe(probe).Acquire();
    held->DeleteTeam(number);
}

} // namespace Scripting
