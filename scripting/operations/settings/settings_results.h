#pragma once

// The answers of the probe configuration, debugger setting, board support file and team
// operations, built from the registry's records as script values, and the script's team names
// read back into the probe's team numbers.

#include "debug/comms/comms.h"
#include "debug/comms/probe_description.h"
#include "foundation/numbers/integer_variant.h"
#include "protocol/client/connection_options.h"
#include "protocol/client/ziz_settings_list.h"
#include "scripting/values/any.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Scripting {

// [name, value as an unsigned 64-bit number] per item, in the items' (case-blind) name order.
Any ProbeConfigList(const ConfigItemMap& items);
// [value as an unsigned 64-bit number, width in bytes].
Any ProbeSettingValue(const integer_variant& value);
// Capability name to value: a whole signed decimal text becomes an unsigned 32-bit number (so
// "-1" reads 0xFFFFFFFF), every other text stays a text.
Any CapabilityMapping(const Nail::OptionMap& capabilities);
// The descriptions as they are, or (unless full) each cut before its first line break.
Nail::OptionMap OptionDescriptions(const Nail::OptionMap& descriptions, bool full);
// [text, number (unsigned 32-bit), flag] per start-up option of a thread of the processor
// family: a MIPS thread can also boot from a UHI command line.
Any StartupOptionList(std::uint32_t processorFamily);
// [name, value as a signed 32-bit number] per setting, in name order.
Any DebuggerSettingList(const std::map<std::string, std::int32_t>& settings);

// [use-user flag, user files].
Any ZizSettingsResult(const Nail::ZizSettingsList& settings);
// The choice a script makes: the bounded list of its files, active when useUser.
Nail::ZizSettingsList ScriptZizSettings(bool useUser, const std::vector<std::string>& files);
// ["user", the cores' texts, the first user file or ""] when the user files are used, else
// ["default", the cores' texts].
Any BoardFileInfo(const Nail::ZizSettingsList& settings, const std::vector<std::string>& cores);

// Team name to its members' identifier texts, ordered by name text.
Any TeamMapping(const TeamList& teams);
// The probe's number of a team name: "all" for every team, or "team" and decimal digits within
// the range of the team numbers that names are made of. Any other text raises InvalidArgError
// "Badly formatted team id: <text>" naming "team_id"; digits beyond that range never wrap round
// onto another team, or onto every team.
std::uint32_t TeamNumber(const std::string& text);

} // namespace Scripting
