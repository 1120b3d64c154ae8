#include "scripting/xqtiny/breakpoint_records.h"

#include "disasm/isa_mode_text.h"
#include "foundation/text/strings.h"
#include "scripting/values/script_error.h"
#include "scripting/xqtiny/name_tables.h"
#include "scripting/xqtiny/result_lists.h"
#include "scripting/xqtiny/xqtiny.h"
#include "scripting/xqtiny/xqtiny_impl.h"

#include <algorithm>
#include <map>

namespace Scripting {

const std::array<const char*, 3> BreakpointTypeNames = {"software code", "hardware code",
                                                        "hardware data"};

const std::array<const char*, 8> BreakpointOptionNames = {
    "address_mask",     "access_size", "access_type", "watch_value",
    "watch_value_mask", "action",      "shared",      "guest_id"};

const std::array<std::vector<std::string>, 3> BreakpointOptionsOfType = {{
    {"action"},
    {"address_mask", "action", "shared", "guest_id"},
    {"access_size", "access_type", "address_mask", "watch_value", "watch_value_mask", "action",
     "shared", "guest_id"},
}};

const std::array<std::pair<const char*, std::uint32_t>, 3> BreakpointAccessTypes = {{
    {"read", 0x2000},
    {"write", 0x1000},
    {"both", 0},
}};

const std::array<std::pair<std::int32_t, std::uint32_t>, 4> BreakpointAccessSizes = {{
    {8, 0xFE},
    {16, 0xFC},
    {32, 0xF0},
    {64, 0x00},
}};

const std::array<std::pair<const char*, std::int32_t>, 10> BreakpointActions = {{
    {"breakpoint", 0},
    {"triggerpoint", 1},
    {"trace_start", 2},
    {"trace_stop", 3},
    {"trace_start_pm", 6},
    {"trace_stop_pm", 7},
    {"trace_start_all", 4},
    {"trace_stop_all", 5},
    {"trace_start_all_pm", 8},
    {"trace_stop_all_pm", 9},
}};

const std::array<const char*, 4> CacheNames = {"ICache", "DCache", "L3Cache", "L2Cache"};

namespace {

constexpr const char* no_breakpoint_text = "no breakpoint found for the specified handle\n";
constexpr const char* duplicate_format = "A %s breakpoint already exists at %s";
constexpr const char* duplicate_guest_format =
    "A %s breakpoint already exists at %s with guest ID %d";
constexpr const char* unsupported_isa_name_format =
    "failed to create breakpoint unsupported isa %s";
constexpr const char* unknown_action_name_format = "Unrecognised action: %s.";
constexpr const char* unknown_action_code_format = "Unrecognised action: %d.";
constexpr const char* unknown_type_at_format = "unknown breakpoint type specified %d at %s";

bool IsHardwareType(std::int32_t type) {
    return type == hardware_code_breakpoint || type == hardware_data_breakpoint;
}

bool IsOfTarget(const BreakpointRecord& record, const TargetSelection& selection) {
    TargetSelection anyThread = selection;
    anyThread.thread = -1;
    const TargetSelection own = EffectiveTarget(record);
    return own == selection || own == anyThread;
}

// The instruction-set families of a mode word (bits 24-31).
enum class IsaClass { full, compressed, unknown };

IsaClass ClassOf(std::uint32_t isaMode) {
    switch (isaMode >> 24) {
    case 0x01:
    case 0x02:
    case 0x06:
    case 0x07:
    case 0x0D:
    case 0x0E:
    case 0x10:
        return IsaClass::full;
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x08:
    case 0x09:
    case 0x0A:
        return IsaClass::compressed;
    default:
        return IsaClass::unknown;
    }
}

[[noreturn]] void UnsupportedIsa(std::uint32_t isaMode) {
    ThrowError(zel::format_text(unsupported_isa_name_format, disasm::IsaModeName(isaMode).c_str()));
}

TargetAddress WithIsaBit(const TargetAddress& address, std::uint32_t isaMode, bool set) {
    switch (ClassOf(isaMode)) {
    case IsaClass::full:
        return address;
    case IsaClass::compressed: {
        std::uint64_t value = set ? (address.value | 1u) : (address.value & ~std::uint64_t{1});
        if (address.kind == TargetAddress::kind_32) {
            value &= 0xFFFFFFFFu;
        }
        TargetAddress result;
        result.value = value;
        result.kind = address.kind;
        return result;
    }
    case IsaClass::unknown:
        break;
    }
    UnsupportedIsa(isaMode);
}

template <class List>
auto FindIn(List& breakpoints, std::uint64_t handle) -> decltype(breakpoints.front()) {
    const auto found = FindBreakpointByHandle(breakpoints.begin(), breakpoints.end(), handle);
    if (found == breakpoints.end()) {
        ThrowError(no_breakpoint_text);
    }
    return *found;
}

} // namespace

TargetSelection EffectiveTarget(const BreakpointRecord& record) {
    TargetSelection own = record.target;
    if (record.allThreads) {
        own.thread = -1;
    }
    return own;
}

bool MatchesHardwareBreakpoint(const std::pair<TargetSelection, TargetSelection>& selections,
                               const BreakpointRecord& record) {
    const TargetSelection own = EffectiveTarget(record);
    return (own == selections.first || own == selections.second) && IsHardwareType(record.type);
}

const BreakpointRecord& FindBreakpoint(const BreakpointList& breakpoints, std::uint64_t handle) {
    return FindIn(breakpoints, handle);
}

BreakpointRecord& FindBreakpoint(BreakpointList& breakpoints, std::uint64_t handle) {
    return FindIn(breakpoints, handle);
}

BreakpointList BreakpointsOfTarget(const BreakpointList& breakpoints,
                                   const TargetSelection& selection) {
    BreakpointList result;
    for (const BreakpointRecord& record : breakpoints) {
        if (IsOfTarget(record, selection)) {
            result.push_back(record);
        }
    }
    return result;
}

void RemoveHardwareBreakpointsOfTarget(BreakpointList& breakpoints,
                                       const TargetSelection& selection) {
    TargetSelection anyThread = selection;
    anyThread.thread = -1;
    const auto pair = std::make_pair(selection, anyThread);
    breakpoints.erase(std::remove_if(breakpoints.begin(), breakpoints.end(),
                                     [&pair](const BreakpointRecord& record) {
                                         return MatchesHardwareBreakpoint(pair, record);
                                     }),
                      breakpoints.end());
}

void CheckDuplicateBreakpoint(const BreakpointList& breakpoints, const TargetSelection& selection,
                              const TargetAddress& address, std::int32_t type,
                              std::int32_t guestId) {
    for (const BreakpointRecord& record : breakpoints) {
        if (!IsOfTarget(record, selection) || record.type != type || !(record.address == address)) {
            continue;
        }
        const char* typeName =
            record.type >= 0 && static_cast<std::size_t>(record.type) < BreakpointTypeNames.size()
                ? BreakpointTypeNames[static_cast<std::size_t>(record.type)]
                : "";
        if (record.guestId == no_guest_id && guestId == no_guest_id) {
            ThrowError(zel::format_text(duplicate_format, typeName, address.ToString().c_str()));
        }
        if (guestId != no_guest_id && guestId == record.guestId) {
            ThrowError(zel::format_text(duplicate_guest_format, typeName,
                                        address.ToString().c_str(), guestId));
        }
    }
}

std::vector<std::uint8_t> SoftwareBreakpointCode(std::uint32_t isaMode, bool bigEndian) {
    std::vector<std::uint8_t> code;
    switch (isaMode >> 24) {
    case 0x01:
    case 0x02:
    case 0x10:
        code = {0x70, 0x00, 0x00, 0x3F};
        break;
    case 0x03:
    case 0x04:
        code = {0x46, 0xC1};
        break;
    case 0x05:
    case 0x0A:
        code = {0xE8, 0x21};
        break;
    case 0x06:
    case 0x07:
        code = {0x00, 0x00, 0x00, 0x0E};
        break;
    case 0x08:
    case 0x09:
        code = {0x44, 0x7B};
        break;
    case 0x0D:
    case 0x0E:
        code = {0x10, 0x18};
        break;
    default:
        UnsupportedIsa(isaMode);
    }
    if (!bigEndian) {
        std::reverse(code.begin(), code.end());
    }
    return code;
}

TargetAddress AddressWithIsaBit(const TargetAddress& address, std::uint32_t isaMode) {
    return WithIsaBit(address, isaMode, true);
}

TargetAddress AddressWithoutIsaBit(const TargetAddress& address, std::uint32_t isaMode) {
    return WithIsaBit(address, isaMode, false);
}

Any BreakpointOptions(const BreakpointRecord& record) {
    std::map<std::string, Any> options;
    if (record.type == software_code_breakpoint) {
        return Any(options);
    }
    if (record.guestId != no_guest_id) {
        options["guest_id"] = Any::FromUInt32(static_cast<std::uint32_t>(record.guestId));
    }
    options["address_mask"] = Any::FromUInt64(record.addressMask);
    if (record.type == hardware_data_breakpoint) {
        options["access_type"] = Any(record.accessType);
        options["access_size"] = Any::FromUInt32(static_cast<std::uint32_t>(record.accessSize));
        options["watch_value"] = Any::FromUInt64(record.watchValue);
        options["watch_value_mask"] = Any::FromUInt64(record.watchValueMask);
    }
    options["action"] = Any(ActionName(record.action));
    return Any(options);
}

std::int32_t ActionCode(const std::string& name) {
    for (const auto& action : BreakpointActions) {
        if (name == action.first) {
            return action.second;
        }
    }
    ThrowError(zel::format_text(unknown_action_name_format, name.c_str()));
}

std::string ActionName(std::int32_t code) {
    for (const auto& action : BreakpointActions) {
        if (code == action.second) {
            return action.first;
        }
    }
    ThrowError(zel::format_text(unknown_action_code_format, code));
}

void UnknownOptionValue(const std::string& value, const std::string& option,
                        const std::string& allowed) {
    RejectUnknownValue(value, option, allowed);
}

std::string FormatBreakpointRecord(const BreakpointRecord& record) {
    const std::string address = record.address.ToString();
    const char* enabled = record.enabled ? "Enabled" : "Disabled";
    const char* active = record.active ? "Active" : "Suppressed";
    switch (record.type) {
    case software_code_breakpoint: {
        std::string bytes;
        for (std::uint8_t byte : record.savedBytes) {
            bytes += zel::format_text("0x%02x ", byte);
        }
        return zel::format_text("sw_breakpoint @ %s, %s, %s, %s", address.c_str(), enabled, active,
                                bytes.c_str());
    }
    case hardware_code_breakpoint:
        return zel::format_text("hw_code_breakpoint @ %s, %s, %s, %d", address.c_str(), enabled,
                                active, record.triggerIndex);
    case hardware_data_breakpoint:
        return zel::format_text("hw_data_breakpoint @ %s, %s, %s, %d", address.c_str(), enabled,
                                active, record.triggerIndex);
    default:
        ThrowError(zel::format_text(unknown_type_at_format, record.type, address.c_str()));
    }
}

std::string FormatBreakpoint(const BreakpointList& breakpoints, const Any& handle) {
    return FormatBreakpointRecord(FindBreakpoint(breakpoints, Any::ToUInt64(handle)));
}

Any GetAllBreakpointIDs(const BreakpointList& breakpoints, const TargetSelection& selection) {
    std::vector<std::uint64_t> handles;
    for (const BreakpointRecord& record : BreakpointsOfTarget(breakpoints, selection)) {
        handles.push_back(record.handle);
    }
    return Any(handles);
}

std::string XQtiny::FormatBreakpoint(const Any& handle) {
    return Scripting::FormatBreakpoint(GetImpl()->breakpoints, handle);
}

Any XQtiny::GetAllBreakpointIDs() {
    return Scripting::GetAllBreakpointIDs(GetImpl()->breakpoints, Selection());
}

} // namespace Scripting
