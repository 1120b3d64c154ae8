#include "disasm/isa_mode_text.h"
#include "foundation/text/strings.h"
#include "scripting/values/script_error.h"
#include "scripting/xqtiny/breakpoint_records.h"
#include "scripting/xqtiny/isa_disassembly.h"
#include "scripting/xqtiny/register_transfers.h"
#include "scripting/xqtiny/result_lists.h"
#include "scripting/xqtiny/trigger_programming.h"
#include "scripting/xqtiny/typed_memory.h"
#include "scripting/xqtiny/xqtiny.h"
#include "scripting/xqtiny/xqtiny_impl.h"
#include "targets/mips_config.h"

#include <algorithm>
#include <vector>

namespace Scripting {

namespace {

constexpr const char* no_trigger_activate_format =
    "failed to create hard breakpoint at %s, insufficient hardware resources available";
constexpr const char* no_trigger_suppress_format =
    "hard breakpoint at %s, insufficient hardware resources available";
constexpr const char* unknown_activate_format =
    "failed to activate %s breakpoint at %s, unknown type";
constexpr const char* unknown_suppress_format = "failed to suppress breakpoint at %s, unknown type";
constexpr const char* disabled_suppress_text = "cannot activate or suppress a disabled breakpoint";
constexpr const char* pc_read_failed_text =
    "get triggered breakpoint failed due to error reading pc";

constexpr std::uint64_t no_breakpoint = ~std::uint64_t{0};

// Cause bits of the Debug register.
constexpr std::uint64_t debug_software_break = 1u << 1;
constexpr std::uint64_t debug_data_load_break = 1u << 2;
constexpr std::uint64_t debug_data_store_break = 1u << 3;
constexpr std::uint64_t debug_instruction_break = 1u << 4;
constexpr std::uint64_t debug_delay_slot = 1u << 31;

// The access-type bits of a data trigger's control register.
constexpr std::uint64_t control_access_bits = 0x3000;

std::string TypeText(std::int32_t type) {
    return type >= 0 && type < static_cast<std::int32_t>(BreakpointTypeNames.size())
               ? BreakpointTypeNames[static_cast<std::size_t>(type)]
               : std::to_string(type);
}

bool IsHardware(const BreakpointRecord& record) {
    return record.type == hardware_code_breakpoint || record.type == hardware_data_breakpoint;
}

// Writes the record's trigger: installed at the address when enable is set, cleared otherwise.
void ProgramTrigger(XQtinyImpl& tiny, const BreakpointRecord& record, bool enable) {
    const bool wide = tiny.Is64Bit(record.target);
    std::uint64_t address = 0;
    if (enable) {
        address = record.type == hardware_code_breakpoint
                      ? AddressWithIsaBit(record.address, record.isaMode).value
                      : record.address.value;
    }
    if (record.type == hardware_code_breakpoint) {
        wide ? tiny.ProgramInstructionTrigger64(record, address, enable)
             : tiny.ProgramInstructionTrigger(record, static_cast<std::uint32_t>(address), enable);
    } else {
        wide ? tiny.ProgramDataTrigger64(record, address, enable)
             : tiny.ProgramDataTrigger(record, static_cast<std::uint32_t>(address), enable);
    }
}

std::vector<std::uint8_t> BreakBytes(XQtinyImpl& tiny, const BreakpointRecord& record) {
    return SoftwareBreakpointCode(record.isaMode, tiny.GetEndianness(record.target) == 1);
}

std::vector<std::uint8_t> ReadBytes(XQtinyImpl& tiny, const BreakpointRecord& record,
                                    std::size_t count) {
    return ReadMemoryElements<std::uint8_t>(tiny, record.target, record.address,
                                            static_cast<std::uint32_t>(count), 0, record.asid);
}

void WriteBytes(XQtinyImpl& tiny, const BreakpointRecord& record,
                const std::vector<std::uint8_t>& bytes) {
    WriteMemoryElements(tiny, record.target, record.address, bytes, 0, record.asid);
}

// The layout of one trigger bank for reading triggers back.
struct TriggerBank {
    std::int32_t type;
    std::uint32_t address;
    std::uint32_t mask;
    std::uint32_t asid;
    std::uint32_t control;
    std::uint32_t threadShift;
};

constexpr TriggerBank code_bank{hardware_code_breakpoint,  tiny_register::ejtag_iba0,
                                tiny_register::ejtag_ibm0, tiny_register::ejtag_ibasid0,
                                tiny_register::ejtag_ibc0, 8};
constexpr TriggerBank data_bank{hardware_data_breakpoint,  tiny_register::ejtag_dba0,
                                tiny_register::ejtag_dbm0, tiny_register::ejtag_dbasid0,
                                tiny_register::ejtag_dbc0, 16};

// The trigger's record as far as both banks describe it; empty when the trigger is unused.
std::optional<BreakpointRecord> ReadTrigger(XQtinyImpl& tiny, const TargetSelection& selection,
                                            const TriggerBank& bank, std::uint32_t trigger,
                                            std::uint64_t& control) {
    control = tiny.ReadRegisterChecked(selection, bank.control + trigger).to_uint64();
    if ((control & (trigger_break_enable | trigger_enable)) == 0) {
        return std::nullopt;
    }
    BreakpointRecord record;
    record.address =
        TargetAddress(tiny.ReadRegisterChecked(selection, bank.address + trigger).to_uint64(),
                      TargetAddress::kind_64);
    record.addressMask = tiny.ReadRegisterChecked(selection, bank.mask + trigger).to_uint64();
    record.type = bank.type;
    record.triggerIndex = static_cast<std::int32_t>(trigger);
    record.action = (control & trigger_break_enable) != 0 ? 0 : 1;
    const std::uint64_t asid = tiny.ReadRegisterChecked(selection, bank.asid + trigger).to_uint64();
    record.guestId = (asid & trigger_guest_compare) != 0
                         ? static_cast<std::int32_t>((asid >> 24) & 0xFF)
                         : no_guest_id;
    record.target = selection;
    if ((control & trigger_asid_enable) != 0) {
        record.target.thread = static_cast<std::int32_t>((asid >> bank.threadShift) & 0xF);
        record.allThreads = false;
    } else {
        record.allThreads = SharedTriggers(tiny.GetMipsConfig(selection, false), bank.type);
    }
    return record;
}

} // namespace

void XQtinyImpl::ActivateBreakpoint(std::uint64_t handle) {
    BreakpointRecord& record = FindBreakpoint(breakpoints, handle);
    if (record.active) {
        return;
    }
    if (IsHardware(record)) {
        if (record.triggerIndex == -1) {
            ThrowError(
                zel::format_text(no_trigger_activate_format, record.address.ToString().c_str()));
        }
        ProgramTrigger(*this, record, true);
    } else if (record.type == software_code_breakpoint) {
        const std::vector<std::uint8_t> code = BreakBytes(*this, record);
        if (!record.enabled) {
            // The code may have changed while the breakpoint was disabled.
            record.savedBytes = ReadBytes(*this, record, code.size());
        }
        WriteBytes(*this, record, code);
    } else {
        ThrowError(zel::format_text(unknown_activate_format, TypeText(record.type).c_str(),
                                    record.address.ToString().c_str()));
    }
    record.active = true;
}

void XQtinyImpl::DeactivateBreakpoint(std::uint64_t handle) {
    BreakpointRecord& record = FindBreakpoint(breakpoints, handle);
    if (!record.active) {
        return;
    }
    if (IsHardware(record)) {
        if (record.triggerIndex == -1) {
            ThrowError(
                zel::format_text(no_trigger_suppress_format, record.address.ToString().c_str()));
        }
        ProgramTrigger(*this, record, false);
    } else if (record.type == software_code_breakpoint) {
        WriteBytes(*this, record, record.savedBytes);
    } else {
        ThrowError(zel::format_text(unknown_suppress_format, record.address.ToString().c_str()));
    }
    record.active = false;
}

void XQtinyImpl::EnableBreakpointRecord(std::uint64_t handle) {
    if (FindBreakpoint(breakpoints, handle).enabled) {
        return;
    }
    // A failure leaves the record disabled and reaches the caller.
    ActivateBreakpoint(handle);
    FindBreakpoint(breakpoints, handle).enabled = true;
}

void XQtinyImpl::DisableBreakpoint(std::uint64_t handle) {
    BreakpointRecord& record = FindBreakpoint(breakpoints, handle);
    if (!record.enabled) {
        return;
    }
    record.enabled = false;
    try {
        DeactivateBreakpoint(handle);
    } catch (...) {
        FindBreakpoint(breakpoints, handle).enabled = true;
        throw;
    }
}

void XQtinyImpl::RefreshBreakpointRecord(std::uint64_t handle) {
    BreakpointRecord& record = FindBreakpoint(breakpoints, handle);
    if (record.enabled) {
        record.active = false;
        ActivateBreakpoint(handle);
        return;
    }
    record.active = true;
    if (record.type != software_code_breakpoint) {
        DeactivateBreakpoint(handle);
        return;
    }
    // Memory that no longer holds the break instruction holds newer code: it stays.
    const std::vector<std::uint8_t> code = BreakBytes(*this, record);
    if (ReadBytes(*this, record, code.size()) == code) {
        WriteBytes(*this, record, record.savedBytes);
    }
    record.active = false;
}

void XQtinyImpl::DeleteBreakpointRecord(std::uint64_t handle) {
    DisableBreakpoint(handle);
    // A disabled record can still be installed after a failed refresh; it leaves the target
    // before the record goes, so no break instruction or trigger outlives its record.
    DeactivateBreakpoint(handle);
    const auto found = FindBreakpointByHandle(breakpoints.begin(), breakpoints.end(), handle);
    breakpoints.erase(found);
}

std::uint64_t XQtinyImpl::FindTriggeredBreakpoint(const TargetSelection& selection,
                                                  std::uint64_t pc) {
    const std::uint64_t cause = ReadRegisters(selection, {tiny_register::debug}).at(0).to_uint64();
    std::int32_t type = 0;
    if ((cause & debug_software_break) != 0) {
        type = software_code_breakpoint;
    } else if ((cause & debug_instruction_break) != 0) {
        type = hardware_code_breakpoint;
    } else if ((cause & (debug_data_load_break | debug_data_store_break)) != 0) {
        type = hardware_data_breakpoint;
    } else {
        return no_breakpoint;
    }
    for (const BreakpointRecord& record : BreakpointsOfTarget(breakpoints, selection)) {
        if (record.type != type) {
            continue;
        }
        if (type == software_code_breakpoint) {
            if (AddressWithIsaBit(record.address, record.isaMode).value == pc) {
                return record.handle;
            }
        } else if (record.triggerIndex >= 0 &&
                   TriggerHit(selection, static_cast<std::uint32_t>(record.triggerIndex),
                              static_cast<std::uint32_t>(type))) {
            return record.handle;
        }
    }
    return no_breakpoint;
}

BreakpointList XQtinyImpl::ReadCodeTriggers(const TargetSelection& selection, std::uint32_t count) {
    BreakpointList candidates;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint64_t control = 0;
        if (auto record = ReadTrigger(*this, selection, code_bank, i, control)) {
            candidates.push_back(*record);
        }
    }
    return candidates;
}

BreakpointList XQtinyImpl::ReadDataTriggers(const TargetSelection& selection, std::uint32_t count) {
    const bool is32 = !Is64Bit(selection);
    BreakpointList candidates;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint64_t control = 0;
        auto record = ReadTrigger(*this, selection, data_bank, i, control);
        if (!record) {
            continue;
        }
        for (const auto& [name, bits] : BreakpointAccessTypes) {
            if ((control & control_access_bits) == bits) {
                record->accessType = name;
                break;
            }
        }
        const std::uint64_t lanes = ((control >> 14) & 0xFF) | (is32 ? 0xF0 : 0);
        for (const auto& [size, laneMask] : BreakpointAccessSizes) {
            if (lanes == laneMask) {
                record->accessSize = size;
                break;
            }
        }
        record->watchValue =
            ReadRegisterChecked(selection, tiny_register::ejtag_dbv0 + i).to_uint64();
        record->watchValueMask = 0;
        for (std::uint32_t byte = 0; byte < (is32 ? 4u : 8u); ++byte) {
            if (((control >> (4 + byte)) & 1) != 0) {
                record->watchValueMask |= std::uint64_t{0xFF} << (8 * byte);
            }
        }
        candidates.push_back(*record);
    }
    return candidates;
}

void XQtinyImpl::InitBreakpointsFromHardware(const TargetSelection& selection) {
    const auto counts = NumTriggers(selection);
    BreakpointList candidates = ReadCodeTriggers(selection, counts.first);
    for (BreakpointRecord& record : ReadDataTriggers(selection, counts.second)) {
        candidates.push_back(record);
    }
    RemoveHardwareBreakpointsOfTarget(breakpoints, selection);
    const bool is32 = !Is64Bit(selection);
    for (const BreakpointRecord& candidate : candidates) {
        if (!(candidate.target == selection || candidate.allThreads)) {
            continue;
        }
        const TargetAddress address(candidate.address.value,
                                    is32 ? TargetAddress::kind_32 : TargetAddress::kind_64);
        const std::uint32_t isa =
            GetCurrentIsaWord(candidate.target, Any::FromUInt64(address.value));
        std::map<std::string, Any> options = BreakpointOptionMap(BreakpointOptions(candidate));
        // A trigger shared by the threads of its core stays shared.
        if (candidate.allThreads) {
            options["shared"] = Any(true);
        }
        const std::uint32_t count =
            candidate.type == hardware_code_breakpoint ? counts.first : counts.second;
        CreateHardwareBreakpoint(candidate.target, address, isa, count, candidate.type, options,
                                 candidate.triggerIndex);
    }
}

void XQtiny::EnableBreakpoint(const Any& handle, bool enable) {
    const boost::shared_ptr<XQtinyImpl> tiny = GetImpl();
    const std::uint64_t key = Any::ToUInt64(handle);
    enable ? tiny->EnableBreakpointRecord(key) : tiny->DisableBreakpoint(key);
}

void XQtiny::SuppressBreakpoint(const Any& handle, bool suppress) {
    const boost::shared_ptr<XQtinyImpl> tiny = GetImpl();
    const std::uint64_t key = Any::ToUInt64(handle);
    if (!FindBreakpoint(tiny->breakpoints, key).enabled) {
        ThrowError(disabled_suppress_text);
    }
    suppress ? tiny->DeactivateBreakpoint(key) : tiny->ActivateBreakpoint(key);
}

void XQtiny::RefreshBreakpoint(const Any& handle) {
    GetImpl()->RefreshBreakpointRecord(Any::ToUInt64(handle));
}

void XQtiny::DeleteBreakpoint(const Any& handle) {
    GetImpl()->DeleteBreakpointRecord(Any::ToUInt64(handle));
}

Any XQtiny::GetBreakpoint(const Any& handle) {
    const boost::shared_ptr<XQtinyImpl> tiny = GetImpl();
    const BreakpointRecord& record = FindBreakpoint(tiny->breakpoints, Any::ToUInt64(handle));
    std::vector<Any> bytes;
    for (std::uint8_t byte : record.savedBytes) {
        bytes.push_back(Any::FromUInt8(byte));
    }
    // Most significant byte first, as the instruction reads.
    if (tiny->GetEndianness(record.target) != 1) {
        std::reverse(bytes.begin(), bytes.end());
    }
    BreakpointListFields fields;
    fields.address = record.address.value;
    fields.enabled = record.enabled;
    fields.active = record.active;
    fields.type = record.type;
    fields.isaName = disasm::IsaModeName(record.isaMode);
    fields.triggerIndex = record.triggerIndex;
    fields.savedBytes = Any(bytes);
    fields.addressMask = record.addressMask;
    fields.accessType = record.accessType;
    fields.accessSize = static_cast<std::uint32_t>(record.accessSize);
    fields.watchValue = record.watchValue;
    fields.watchValueMask = record.watchValueMask;
    fields.actionName = ActionName(record.action);
    fields.guestId = static_cast<std::uint32_t>(record.guestId);
    return MakeBreakpointList(fields);
}

void XQtiny::InitBreakpointsFromHardware() {
    GetImpl()->InitBreakpointsFromHardware(Selection());
}

Any XQtiny::GetTriggeredBreakpointID() {
    const boost::shared_ptr<XQtinyImpl> tiny = GetImpl();
    const TargetSelection selection = Selection();
    const std::vector<integer_variant> values =
        tiny->ReadRegisters(selection, {tiny_register::pc, tiny_register::debug});
    if (values.size() != 2) {
        ThrowError(pc_read_failed_text);
    }
    std::uint64_t stopPc = values[0].to_uint64();
    if ((values[1].to_uint64() & debug_delay_slot) != 0) {
        // The stop was reported at the branch; the breakpoint sits on its delay slot.
        const Any lines =
            Scripting::Disassemble(*tiny, selection, ActiveAsid(), Any::FromUInt64(stopPc), Any(2),
                                   "auto", "auto", Any(), "opstrings");
        stopPc = Any::ToUInt64(lines.get_element(1).get_element(0));
    }
    return Any::FromUInt64(tiny->FindTriggeredBreakpoint(selection, stopPc));
}

} // namespace Scripting
