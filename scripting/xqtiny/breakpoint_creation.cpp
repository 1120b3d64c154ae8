#include "disasm/isa_mode_text.h"
#include "foundation/text/strings.h"
#include "scripting/values/result_builders.h"
#include "scripting/values/script_error.h"
#include "scripting/xqtiny/breakpoint_records.h"
#include "scripting/xqtiny/isa_disassembly.h"
#include "scripting/xqtiny/trigger_programming.h"
#include "scripting/xqtiny/typed_memory.h"
#include "scripting/xqtiny/xqtiny.h"
#include "scripting/xqtiny/xqtiny_impl.h"
#include "targets/mips_config.h"
#include "targets/processor_family_names.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Scripting {

namespace {

constexpr const char* unknown_type_format = "Unknown breakpoint type %d";
constexpr const char* invalid_type_format = "Invalid breakpoint type %d";
constexpr const char* unsupported_isa_format =
    "failed to create breakpoint at %s, breakpoints not supported for %s";
constexpr const char* no_code_triggers_text =
    "Hardware code breakpoints not supported on this target";
constexpr const char* no_data_triggers_text =
    "Hardware data breakpoints not supported on this target";
constexpr const char* invalid_options_format = "Invalid options for %s breakpoint: %s";
constexpr const char* no_vz_text = "guest_id option is invalid, the target does not have VZ.";
constexpr const char* guest_range_format = "Invalid guest_id %d, must be in the range 0-%d.";
constexpr const char* no_guest_triggers_format =
    "guest_id option is invalid. The target has VZ but no %s breakpoints that can match Guest "
    "IDs.";
constexpr const char* no_shared_format = "Cannot set a shared %s breakpoint on this target.";
constexpr const char* invalid_access_type_format = "Invalid access_type '%s'";
constexpr const char* invalid_access_size_format = "Invalid access_size %d";
constexpr const char* access_size_32_text = "This target only supports access_size up to 32 bit";
constexpr const char* mask_32_text = "This target only supports watch_value_mask up to 32 bits";
constexpr const char* partial_mask_format =
    "Invalid watch value mask 0x%08llx, only whole bytes can be masked.";
constexpr const char* soft_write_failed_format = "failed to write soft breakpoint at %s";
constexpr const char* no_free_trigger_format =
    "failed to create hardware breakpoint at %s, insufficient hardware resources available";
constexpr const char* no_guest_trigger_text =
    "Failed to create hardware breakpoint, no guest capable resources are available.";
constexpr const char* trigger_range_format = "Invalid trigger %d, must be in the range 0-%d.";
constexpr const char* trigger_held_format =
    "failed to create hardware breakpoint at %s, trigger %d is already in use";
constexpr const char* no_triggers_family_text = "Cannot get number of triggers for target type ";

// Instruction sets that have no debug-breakpoint instruction of their own.
constexpr std::uint32_t breakpointless_isas[] = {0x1000, disasm::IsaKorva2, disasm::IsaShader,
                                                 disasm::IsaJov};

constexpr std::uint64_t low_word = 0xFFFFFFFFu;
// The bits of the guest-capable trigger mask for each bank.
constexpr std::uint32_t instruction_bank_bits = 0xFFFFu;
constexpr std::uint32_t data_bank_shift = 16;

const char* TypeName(std::int32_t type) {
    return BreakpointTypeNames.at(static_cast<std::size_t>(type));
}

std::uint32_t GuestCapableTriggers(const targets::mips::config& config, std::int32_t type) {
    const std::uint32_t mask = config.breakpoint_guest_support();
    return type == hardware_code_breakpoint ? mask & instruction_bank_bits
                                            : mask >> data_bank_shift;
}

bool WholeBytes(std::uint64_t mask) {
    for (int byte = 0; byte < 8; ++byte) {
        const std::uint64_t lane = (mask >> (8 * byte)) & 0xFF;
        if (lane != 0 && lane != 0xFF) {
            return false;
        }
    }
    return true;
}

// A record of the breakpoint type at the address, neither enabled nor active, with no guest.
BreakpointRecord NewRecord(const TargetSelection& selection, const TargetAddress& address,
                           std::int32_t type, std::uint32_t isa) {
    BreakpointRecord record;
    record.target = selection;
    record.address = address;
    record.type = type;
    record.isaMode = isa;
    record.guestId = no_guest_id;
    return record;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::map<std::string, Any> BreakpointOptionMap(const Any& options) {
    std::map<std::string, Any> map;
    if (options.kind() != kind_mapping) {
        return map;
    }
    for (const auto& [name, value] : options.items()) {
        Any plain = value;
        plain.set_name(std::string());
        map.emplace(name.to_string(), plain);
    }
    return map;
}

void XQtinyImpl::ParseBreakpointOptions(BreakpointRecord& record,
                                        const std::map<std::string, Any>& options) {
    const std::int32_t type = record.type;
    if (type < 0 || type > 2) {
        ThrowInvalidArg(zel::format_text(invalid_type_format, type), "BreakpointID");
    }
    const std::vector<std::string>& allowed =
        BreakpointOptionsOfType[static_cast<std::size_t>(type)];
    std::string unknown;
    for (const auto& option : options) {
        if (std::find(allowed.begin(), allowed.end(), option.first) == allowed.end()) {
            unknown += (unknown.empty() ? "" : ", ") + option.first;
        }
    }
    if (!unknown.empty()) {
        ThrowError(zel::format_text(invalid_options_format, TypeName(type), unknown.c_str()));
    }
    // Hardware breakpoints need what only the core itself tells (guest ids, guest-capable
    // triggers).
    const bool refresh = type != software_code_breakpoint;
    const targets::mips::config& config = GetMipsConfig(record.target, refresh);
    const bool is32 = config.is_mips32();
    auto given = [&](const char* name) -> const Any* {
        const auto found = options.find(name);
        return found == options.end() ? nullptr : &found->second;
    };

    if (const Any* value = given("guest_id")) {
        const std::uint32_t guest = Any::ToUInt32(*value);
        if (!config.has_vze()) {
            ThrowError(no_vz_text);
        }
        const std::int32_t guests = config.num_guest();
        if (guests <= 0 || guest >= static_cast<std::uint32_t>(guests)) {
            ThrowError(
                zel::format_text(guest_range_format, static_cast<std::int32_t>(guest), guests - 1));
        }
        if (GuestCapableTriggers(config, type) == 0) {
            ThrowError(zel::format_text(no_guest_triggers_format, TypeName(type)));
        }
        record.guestId = static_cast<std::int32_t>(guest);
    }
    if (const Any* value = given("shared")) {
        if (Any::ToBool(*value)) {
            if (!SharedTriggers(config, type)) {
                ThrowError(zel::format_text(no_shared_format, TypeName(type)));
            }
            record.allThreads = true;
        }
    }
    if (const Any* value = given("address_mask")) {
        record.addressMask = Any::ToUInt64(*value);
    }
    if (const Any* value = given("access_type")) {
        const std::string text = Any::ToString(*value);
        const bool known = std::any_of(BreakpointAccessTypes.begin(), BreakpointAccessTypes.end(),
                                       [&](const auto& entry) { return text == entry.first; });
        if (!known) {
            ThrowError(zel::format_text(invalid_access_type_format, text.c_str()));
        }
        record.accessType = text;
    }
    if (const Any* value = given("access_size")) {
        const std::uint32_t size = Any::ToUInt32(*value);
        const bool known = std::any_of(
            BreakpointAccessSizes.begin(), BreakpointAccessSizes.end(),
            [&](const auto& entry) { return size == static_cast<std::uint32_t>(entry.first); });
        if (!known) {
            ThrowError(
                zel::format_text(invalid_access_size_format, static_cast<std::int32_t>(size)));
        }
        if (is32 && size > 32) {
            ThrowError(access_size_32_text);
        }
        record.accessSize = static_cast<std::int32_t>(size);
    } else {
        record.accessSize = is32 ? 32 : 64;
    }
    if (const Any* value = given("watch_value")) {
        record.watchValue = Any::ToUInt64(*value);
        record.watchValueMask = 0;
    } else {
        record.watchValueMask = is32 ? low_word : ~std::uint64_t{0};
    }
    if (const Any* value = given("watch_value_mask")) {
        const std::uint64_t mask = Any::ToUInt64(*value);
        if (is32 && mask > low_word) {
            ThrowError(mask_32_text);
        }
        if (!WholeBytes(mask)) {
            ThrowError(
                zel::format_text(partial_mask_format, static_cast<unsigned long long>(mask)));
        }
        record.watchValueMask = mask;
    }
    if (const Any* value = given("action")) {
        record.action = ActionCode(Any::ToString(*value));
    }
}

std::uint64_t XQtinyImpl::CreateSoftwareBreakpoint(const TargetSelection& selection,
                                                   const TargetAddress& address, std::uint32_t isa,
                                                   const std::map<std::string, Any>& options,
                                                   std::optional<std::int32_t> asid) {
    CheckDuplicateBreakpoint(breakpoints, selection, address, software_code_breakpoint,
                             no_guest_id);
    const std::vector<std::uint8_t> code =
        SoftwareBreakpointCode(isa, GetEndianness(selection) == 1);
    BreakpointRecord record = NewRecord(selection, address, software_code_breakpoint, isa);
    record.asid = asid;
    // A bad option must fail while memory still holds the program's own code.
    ParseBreakpointOptions(record, options);

    const auto length = static_cast<std::uint32_t>(code.size());
    const std::vector<std::uint8_t> saved =
        ReadMemoryElements<std::uint8_t>(*this, selection, address, length, 0, asid);
    WriteMemoryElements(*this, selection, address, code, 0, asid);
    if (ReadMemoryElements<std::uint8_t>(*this, selection, address, length, 0, asid) != code) {
        WriteMemoryElements(*this, selection, address, saved, 0, asid);
        ThrowError(zel::format_text(soft_write_failed_format, address.ToString().c_str()));
    }
    record.savedBytes = saved;
    record.enabled = true;
    record.active = true;
    record.handle = NextHandle();
    breakpoints.push_back(record);
    return record.handle;
}

std::uint64_t XQtinyImpl::CreateHardwareBreakpoint(const TargetSelection& selection,
                                                   const TargetAddress& address, std::uint32_t isa,
                                                   std::uint32_t count, std::int32_t type,
                                                   const std::map<std::string, Any>& options,
                                                   std::int32_t trigger) {
    BreakpointRecord record = NewRecord(selection, address, type, isa);
    record.enabled = true;
    ParseBreakpointOptions(record, options);
    CheckDuplicateBreakpoint(breakpoints, selection, address, type, record.guestId);
    // The trigger's thread field must hold the thread before the record takes a trigger.
    CheckTriggerThread(record);
    if (trigger == -1) {
        trigger = AllocateTrigger(selection, count, type, record.guestId);
        if (trigger == -1) {
            ThrowError(zel::format_text(no_free_trigger_format, address.ToString().c_str()));
        }
    } else {
        if (trigger < 0 || static_cast<std::uint32_t>(trigger) >= count) {
            ThrowInvalidArg(zel::format_text(trigger_range_format, trigger,
                                             static_cast<std::int32_t>(count) - 1),
                            "Trigger");
        }
        // Two records on one trigger would overwrite each other's registers.
        for (const BreakpointRecord& holder : TriggersInUse(selection, type)) {
            if (holder.triggerIndex == trigger) {
                ThrowError(
                    zel::format_text(trigger_held_format, address.ToString().c_str(), trigger));
            }
        }
    }
    record.handle = NextHandle();
    record.triggerIndex = trigger;
    breakpoints.push_back(record);
    ActivateBreakpoint(record.handle);
    return record.handle;
}

std::int32_t XQtinyImpl::AllocateTrigger(const TargetSelection& selection, std::uint32_t count,
                                         std::int32_t type, std::int32_t guestId) {
    std::set<std::uint32_t> free;
    for (std::uint32_t i = 0; i < count; ++i) {
        free.insert(i);
    }
    for (const BreakpointRecord& record : TriggersInUse(selection, type)) {
        if (record.triggerIndex >= 0) {
            free.erase(static_cast<std::uint32_t>(record.triggerIndex));
        }
    }
    if (free.empty()) {
        return -1;
    }
    if (guestId != no_guest_id) {
        const std::uint32_t capable = GuestCapableTriggers(GetMipsConfig(selection, false), type);
        for (auto it = free.begin(); it != free.end();) {
            it = *it < 32 && ((capable >> *it) & 1) != 0 ? std::next(it) : free.erase(it);
        }
        if (free.empty()) {
            ThrowError(no_guest_trigger_text);
        }
    }
    return static_cast<std::int32_t>(*free.begin());
}

BreakpointList XQtinyImpl::TriggersInUse(const TargetSelection& selection, std::int32_t type) {
    const bool shared = SharedTriggers(GetMipsConfig(selection, false), type);
    BreakpointList inUse;
    for (const BreakpointRecord& record : breakpoints) {
        if (record.type != type) {
            continue;
        }
        const TargetSelection& target = record.target;
        const bool sameCore = target.flatCore == selection.flatCore &&
                              target.soc == selection.soc && target.core == selection.core;
        if (shared ? sameCore : target == selection) {
            inUse.push_back(record);
        }
    }
    return inUse;
}

std::pair<std::uint32_t, std::uint32_t> XQtinyImpl::NumTriggers(const TargetSelection& selection) {
    const std::int32_t family = GetFamily(selection);
    if (family != family_mips && family != family_mips64) {
        ThrowError(no_triggers_family_text + targets::ProcessorFamilyName(family));
    }
    return GetTriggerCounts(selection);
}

Any XQtiny::GetNumTriggers() {
    const auto counts = GetImpl()->NumTriggers(Selection());
    return MakeTuple(std::uint32_t{counts.first}, std::uint32_t{counts.second});
}

Any XQtiny::CreateBreakpoint(const Any& address, int type, const std::string& isa,
                             const Any& options) {
    return CreateBreakpoint(address, type, isa, options, -1);
}

Any XQtiny::CreateBreakpoint(const Any& address, int type, const std::string& isa,
                             const Any& options, int trigger) {
    if (static_cast<std::uint32_t>(type) >= 3) {
        ThrowError(zel::format_text(unknown_type_format, type));
    }
    const boost::shared_ptr<XQtinyImpl> tiny = GetImpl();
    const TargetSelection selection = Selection();
    TargetAddress where(Any::ToUInt64(address),
                        static_cast<std::uint32_t>(tiny->GetAddressKind(selection)));
    const std::map<std::string, Any> optionMap = BreakpointOptionMap(options);
    const std::uint32_t isaWord =
        Lower(isa) == "auto" ? tiny->GetCurrentIsaWord(selection, Any::FromUInt64(where.value))
                             : disasm::ParseIsaFormat(isa);
    if (std::find(std::begin(breakpointless_isas), std::end(breakpointless_isas), isaWord) !=
        std::end(breakpointless_isas)) {
        ThrowError(zel::format_text(unsupported_isa_format, where.ToString().c_str(),
                                    disasm::IsaModeName(isaWord).c_str()));
    }
    if (type != hardware_data_breakpoint) {
        where = AddressWithoutIsaBit(where, isaWord);
    }
    std::uint64_t handle = 0;
    if (type == software_code_breakpoint) {
        handle = tiny->CreateSoftwareBreakpoint(selection, where, isaWord, optionMap, ActiveAsid());
    } else {
        const auto counts = tiny->NumTriggers(selection);
        const std::uint32_t count = type == hardware_code_breakpoint ? counts.first : counts.second;
        if (count == 0) {
            ThrowError(type == hardware_code_breakpoint ? no_code_triggers_text
                                                        : no_data_triggers_text);
        }
        handle = tiny->CreateHardwareBreakpoint(selection, where, isaWord, count, type, optionMap,
                                                trigger);
    }
    return Any::FromUInt64(handle);
}

} // namespace Scripting
