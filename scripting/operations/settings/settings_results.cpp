#include "scripting/operations/settings/settings_results.h"

#include "scripting/values/result_builders.h"
#include "scripting/xqtiny/probe_discovery.h"
#include "scripting/xqtiny/target_lists.h"

namespace Scripting {

namespace {

const char* const user_files_word = "user";
const char* const default_files_word = "default";
const char* const uhi_boot_option = "UHI command line boot (Status.BEV = 1)";
const char* const no_startup_option = "None";
constexpr std::uint32_t uhi_boot_value = 0x1000000;
constexpr std::uint32_t mips_family = 5;
// The bound of the file list a script sets.
constexpr std::uint32_t script_file_bound = 10;

} // namespace

Any ProbeConfigList(const ConfigItemMap& items) {
    std::vector<Any> pairs;
    pairs.reserve(items.size());
    for (const auto& item : items) {
        pairs.push_back(MakeTuple(item.first, item.second.to_uint64()));
    }
    return Any::MakeList(pairs);
}

Any ProbeSettingValue(const integer_variant& value) {
    return MakeTuple(value.to_uint64(), static_cast<std::int32_t>(value.width()));
}

Any CapabilityMapping(const Nail::OptionMap& capabilities) {
    std::map<std::string, Any> mapping;
    for (const auto& entry : capabilities) {
        mapping[entry.first] = ProbeInfoEntry(entry.first, entry.second).get_element(1);
    }
    return Any::FromStringMap(mapping);
}

Nail::OptionMap OptionDescriptions(const Nail::OptionMap& descriptions, bool full) {
    if (full) {
        return descriptions;
    }
    Nail::OptionMap firstLines;
    for (const auto& entry : descriptions) {
        firstLines[entry.first] = entry.second.substr(0, entry.second.find_first_of("\r\n"));
    }
    return firstLines;
}

Any StartupOptionList(std::uint32_t processorFamily) {
    const auto option = [](const char* text, std::uint32_t value, bool flag) {
        return MakeTuple(text, value, flag);
    };
    std::vector<Any> options;
    if (processorFamily == mips_family) {
        options.push_back(option(uhi_boot_option, uhi_boot_value, true));
    }
    options.push_back(option(no_startup_option, 0, false));
    return Any::MakeList(options);
}

Any DebuggerSettingList(const std::map<std::string, std::int32_t>& settings) {
    std::vector<Any> pairs;
    pairs.reserve(settings.size());
    for (const auto& setting : settings) {
        pairs.push_back(MakeTuple(setting.first, setting.second));
    }
    return Any::MakeList(pairs);
}

Any ZizSettingsResult(const Nail::ZizSettingsList& settings) {
    return MakeTuple(settings.Active(), settings.Entries());
}

Nail::ZizSettingsList ScriptZizSettings(bool useUser, const std::vector<std::string>& files) {
    Nail::ZizSettingsList settings;
    settings.Assign(script_file_bound, useUser, files);
    return settings;
}

Any BoardFileInfo(const Nail::ZizSettingsList& settings, const std::vector<std::string>& cores) {
    if (settings.Active()) {
        return MakeTuple(user_files_word, cores, settings.First());
    }
    return MakeTuple(default_files_word, cores);
}

Any TeamMapping(const TeamList& teams) {
    std::map<std::string, Any> mapping;
    for (const auto& team : teams) {
        std::vector<std::string> members;
        members.reserve(team.second.size());
        for (const STPID& member : team.second) {
            members.push_back(member.ToString());
        }
        mapping[TeamName(static_cast<std::int32_t>(team.first))] = Any::FromStringVector(members);
    }
    return Any::FromStringMap(mapping);
}

std::uint32_t TeamNumber(const std::string& text) {
    // Every team is the number whose bits are all set.
    return static_cast<std::uint32_t>(ParseTeamId(text));
}

} // namespace Scripting
