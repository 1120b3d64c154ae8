#pragma once

// The targets a run-control request acts on, and the text form of the probe's teams.
//
// A script names targets as: nothing (the selected target), a thread number or a list of thread
// numbers (threads of the selected core), or a text of comma-separated thread identifiers such
// as "s0c1t2" (a list of such texts is joined). Every entry is then numbered for the probe as
// the selection itself is, so a thread that the probe's request header cannot carry is refused
// before anything is sent.

#include "protocol/messages/target_selector.h"
#include "scripting/values/any.h"
#include "scripting/xqtiny/target_selection.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Scripting {

class XQtinyImpl;

// A target as the script named it: SoC and core indices, thread, and thread context (-1 none).
struct NamedTarget {
    std::int64_t soc = 0;
    std::int64_t core = 0;
    std::int64_t thread = 0;
    std::int16_t tc = -1;
};

bool operator==(const NamedTarget& a, const NamedTarget& b);

// The targets a script value names, in the order given, duplicates kept. A list element that
// is not a number, or a thread text that does not parse, raises the conversion or parse error.
std::vector<NamedTarget> NamedTargets(const TargetSelection& selection, const Any& value);

// NamedTargets numbered for the connected probe (see XQtinyImpl::MakeTargetId); thread contexts
// are kept. Connects to the probe, after the value has been converted.
std::vector<Nail::TargetSelector>
TargetListFromAny(XQtinyImpl& impl, const TargetSelection& selection, const Any& value);

// The number that stands for every team.
constexpr std::int32_t all_teams = -1;

// "team<n>".
std::string TeamName(std::int32_t team);
// "all" gives all_teams; "team" and decimal digits give the number. Any other text, or digits
// beyond the range of a team number, raises InvalidArgError "Badly formatted team id: <text>"
// naming "team_id".
std::int32_t ParseTeamId(const std::string& text);
// The team's name and its members' identifier texts, in the probe's order.
std::pair<std::string, std::vector<std::string>>
TeamEntry(std::int32_t team, const std::vector<Nail::TargetSelector>& members);

} // namespace Scripting
