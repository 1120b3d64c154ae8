#include "scripting/xqtiny/target_lists.h"

#include "protocol/client/client_interface.h"
#include "scripting/values/script_error.h"
#include "scripting/xqtiny/xqtiny_impl.h"

#include <limits>

namespace Scripting {

namespace {

constexpr const char* bad_team_text = "Badly formatted team id: ";
constexpr const char* team_argument = "team_id";
constexpr const char* team_prefix = "team";
constexpr const char* all_teams_text = "all";

NamedTarget FromThreadId(const std::string& text) {
    const Nail::TargetSelector parsed = Nail::ParseThreadId(text);
    return NamedTarget{parsed.soc, parsed.core, parsed.thread, parsed.tc};
}

void AddThreadIds(const std::string& text, std::vector<NamedTarget>& targets) {
    std::string::size_type start = 0;
    while (true) {
        const std::string::size_type comma = text.find(',', start);
        targets.push_back(FromThreadId(text.substr(start, comma - start)));
        if (comma == std::string::npos) {
            return;
        }
        start = comma + 1;
    }
}

NamedTarget ThreadOfSelection(const TargetSelection& selection, std::int64_t thread) {
    return NamedTarget{selection.soc, selection.core, thread, -1};
}

bool IsNumber(const Any& value) {
    return value.kind() == kind_integer || value.kind() == kind_bool;
}

} // namespace

bool operator==(const NamedTarget& a, const NamedTarget& b) {
    return a.soc == b.soc && a.core == b.core && a.thread == b.thread && a.tc == b.tc;
}

std::vector<NamedTarget> NamedTargets(const TargetSelection& selection, const Any& value) {
    std::vector<NamedTarget> targets;
    switch (value.kind()) {
    case kind_empty:
        targets.push_back(ThreadOfSelection(selection, selection.thread));
        break;
    case kind_string:
        AddThreadIds(value.to_string(), targets);
        break;
    case kind_list: {
        const std::vector<Any> elements = value.ToVector();
        bool numbers = true;
        for (const Any& element : elements) {
            numbers = numbers && IsNumber(element);
        }
        for (const Any& element : elements) {
            if (numbers) {
                // The whole number: a thread the header cannot carry is refused, never cut.
                targets.push_back(ThreadOfSelection(selection, element.ToInteger()));
            } else {
                AddThreadIds(element.to_string(), targets);
            }
        }
        break;
    }
    default:
        targets.push_back(ThreadOfSelection(selection, value.ToInteger()));
        break;
    }
    return targets;
}

std::vector<Nail::TargetSelector>
TargetListFromAny(XQtinyImpl& impl, const TargetSelection& selection, const Any& value) {
    const std::vector<NamedTarget> named = NamedTargets(selection, value);
    const std::shared_ptr<Nail::IDevice> device = impl.GetDevice(true);
    const HeaderLimits limits = HeaderLimitsOf(device.get());
    std::vector<Nail::TargetSelector> targets;
    targets.reserve(named.size());
    for (const NamedTarget& target : named) {
        // The thread is checked whole before MakeTargetId takes it as a 32-bit number; SoC and
        // core come from the selection or from 16-bit fields of a text.
        CheckedTargetSelector(0, 0, target.thread, limits);
        Nail::TargetSelector selector = impl.MakeTargetId(static_cast<std::int32_t>(target.soc),
                                                          static_cast<std::int32_t>(target.core),
                                                          static_cast<std::int32_t>(target.thread));
        selector.tc = target.tc;
        targets.push_back(selector);
    }
    return targets;
}

std::string TeamName(std::int32_t team) {
    return team_prefix + std::to_string(team);
}

std::int32_t ParseTeamId(const std::string& text) {
    if (text == all_teams_text) {
        return all_teams;
    }
    const std::string prefix = team_prefix;
    const std::string digits =
        text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : std::string();
    std::int64_t team = 0;
    bool valid = !digits.empty();
    for (char c : digits) {
        valid = valid && c >= '0' && c <= '9';
        if (!valid) {
            break;
        }
        team = team * 10 + (c - '0');
        valid = team <= std::numeric_limits<std::int32_t>::max();
    }
    if (!valid) {
        ThrowInvalidArg(bad_team_text + text, team_argument);
    }
    return static_cast<std::int32_t>(team);
}

std::pair<std::string, std::vector<std::string>>
TeamEntry(std::int32_t team, const std::vector<Nail::TargetSelector>& members) {
    std::vector<std::string> texts;
    texts.reserve(members.size());
    for (const Nail::TargetSelector& member : members) {
        texts.push_back(Nail::TargetSelectorText(member));
    }
    return {TeamName(team), texts};
}

} // namespace Scripting
