/*
 * Programs MIPS hardware breakpoint triggers from a breakpoint record. The four public entry
 * points forward to two templates, one for instruction and one for data triggers, whose word width
 * follows the address argument. Each template checks the record, works out the control word,
 * collects register ids and values in a TriggerWrites and sends them in one WriteRegistersChecked
 * call. TriggerControlBits deals with the separate trace-action register on the way, so it runs
 * after the checks and before that batch.
 */
#include "scripting/xqtiny/trigger_programming.h"

#include "foundation/text/strings.h"
#include "library/mips_breakpoint_values.h"
#include "scripting/values/script_error.h"
#include "scripting/xqtiny/register_transfers.h"
#include "scripting/xqtiny/xqtiny_impl.h"
#include "targets/mips_config.h"

#include <type_traits>
#include <utility>
#include <vector>

namespace Scripting {

namespace {

constexpr const char* thread_range_format =
    "Invalid thread %d for a hardware breakpoint, must be in the range 0-%d.";

// Processor-id byte of the cores that keep their trace actions in the drseg action registers.
constexpr std::uint32_t drseg_action_processor = 0xB0;
// Config3 bit 8: the trace actions live in the trigger-enable registers of the iFlowtrace unit.
constexpr std::uint32_t config3_trigger_enables = 1u << 8;
// Bit 15 of a breakpoint status word.
constexpr std::uint32_t shared_status_bit = 1u << 15;

std::uint32_t AccessTypeBits(const std::string& accessType) {
    for (const auto& [name, bits] : BreakpointAccessTypes) {
        if (accessType == name) {
            return bits;
        }
    }
    return 0;
}

// The thread number starts at bit 16 in a data trigger's ASID word and at bit 8 in an instruction
// trigger's, so thread 5 becomes 0x50000 or 0x500.
std::uint32_t ThreadShift(const BreakpointRecord& record) {
    return record.type == hardware_data_breakpoint ? 16 : 8;
}

// The guest id is placed from bit 24 up, next to the compare flag, so id 3 gives 0x03000000 plus
// the flag. A record without a guest gives 0, which also leaves the flag clear.
std::uint64_t GuestBits(const BreakpointRecord& record) {
    if (record.guestId == no_guest_id) {
        return 0;
    }
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(record.guestId)) << 24) |
           trigger_guest_compare;
}

// One trigger's (register id, value) pairs in the order they are written.
template <class Value>
struct TriggerWrites {
    std::vector<std::uint32_t> ids;
    std::vector<Value> values;

    // Appending to both vectors here keeps them the same length, paired by position. Registers of
    // one kind have consecutive ids, so trigger 2 uses the id of trigger 0 plus 2.
    void Add(std::uint32_t first, std::uint32_t trigger, Value value) {
        ids.push_back(first + trigger);
        values.push_back(value);
    }
};

template <class Value>
Value AsidWordOf(const BreakpointRecord& record) {
    if constexpr (std::is_same_v<Value, std::uint64_t>) {
        return TriggerAsidWord64(record);
    } else {
        return TriggerAsidWord(record);
    }
}

// The trigger's bank index; records that hold no trigger never reach the programming.
std::uint32_t TriggerOf(const BreakpointRecord& record) {
    if (record.triggerIndex < 0) {
        ThrowError("hardware breakpoint at " + record.address.ToString() + " holds no trigger");
    }
    return static_cast<std::uint32_t>(record.triggerIndex);
}

} // namespace

bool SharedTriggers(const targets::mips::config& config, std::int32_t type) {
    const std::uint32_t status = type == hardware_code_breakpoint ? config.ibs : config.dbs;
    return targets::is_present(status) && (status & shared_status_bit) != 0;
}

std::uint32_t TraceActionRegister(const targets::mips::config& config, bool instruction) {
    // The order of the tests matters: the Config3 bit wins over the processor id, and traceibpc or
    // tracedbpc is the fallback for every other core. Config3 is read only once it is known to
    // exist.
    if (config.has_config_register(3) && (config.config_register(3) & config3_trigger_enables)) {
        return instruction ? tiny_register::ejtag_drseg_ift_it_trig_en
                           : tiny_register::ejtag_drseg_ift_dt_trig_en;
    }
    if (config.processor_id() == drseg_action_processor) {
        return instruction ? tiny_register::drseg_ibp0_1_action
                           : tiny_register::drseg_dbp0_1_action;
    }
    return instruction ? tiny_register::traceibpc : tiny_register::tracedbpc;
}

// Field 0 is a real action, since code 5 maps to it, so codes without a trace action are reported
// as nullopt and not as zero. Code 2 gives 1 and code 9 gives 4.
std::optional<std::uint32_t> TraceActionField(std::int32_t action) {
    // Indexed by action code 2 to 9: trace_start, trace_stop, trace_start_all, trace_stop_all,
    // and the same four for performance monitoring.
    static constexpr std::uint32_t fields[] = {1, 2, 3, 0, 5, 6, 7, 4};
    if (action < 2 || action > 9) {
        return std::nullopt;
    }
    return fields[action - 2];
}

void CheckTriggerThread(const BreakpointRecord& record) {
    const std::int32_t thread = record.target.thread;
    if (thread < 0 || thread > max_trigger_thread) {
        ThrowInvalidArg(zel::format_text(thread_range_format, thread, max_trigger_thread),
                        "Thread");
    }
}

std::uint32_t TriggerAsidWord(const BreakpointRecord& record) {
    CheckTriggerThread(record);
    const auto thread = static_cast<std::uint32_t>(record.target.thread) << ThreadShift(record);
    return thread | static_cast<std::uint32_t>(GuestBits(record));
}

// The shifted thread word is sign-extended from 32 bits, so a word of 0x80000000 would become
// 0xFFFFFFFF80000000. The guest bits are ORed in afterwards and take no part in that extension.
std::uint64_t TriggerAsidWord64(const BreakpointRecord& record) {
    CheckTriggerThread(record);
    const auto thread = static_cast<std::uint32_t>(record.target.thread) << ThreadShift(record);
    const auto extended =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(thread)));
    return extended | GuestBits(record);
}

void XQtinyImpl::WriteRegistersChecked(const TargetSelection& selection,
                                       const std::vector<std::uint32_t>& ids,
                                       const std::vector<std::uint64_t>& values) {
    WriteRegistersChecked(selection, ids,
                          std::vector<integer_variant>(values.begin(), values.end()));
}

void XQtinyImpl::WriteRegistersChecked(const TargetSelection& selection,
                                       const std::vector<std::uint32_t>& ids,
                                       const std::vector<std::uint32_t>& values) {
    WriteRegistersChecked(selection, ids,
                          std::vector<integer_variant>(values.begin(), values.end()));
}

// Returns the enable bits for the control word and, as a side effect, updates the trace-action
// register. Disabling, code 0 (break) and code 1 (trigger without break) clear the trigger's
// action, so one from an earlier use does not linger; codes 2 to 9 set the field that
// TraceActionField gives.
std::uint32_t XQtinyImpl::TriggerControlBits(const TargetSelection& selection, bool enable,
                                             std::int32_t action, std::uint32_t actionRegister,
                                             std::uint32_t trigger) {
    if (!enable) {
        ClearTriggerAction(selection, actionRegister, trigger);
        return 0;
    }
    if (action == 0 || action == 1) {
        ClearTriggerAction(selection, actionRegister, trigger);
        return action == 0 ? trigger_break_enable : trigger_enable;
    }
    if (const std::optional<std::uint32_t> field = TraceActionField(action)) {
        SetTriggerAction(selection, actionRegister, trigger, *field);
    }
    return trigger_enable;
}

namespace {

template <class Value>
void ProgramInstruction(XQtinyImpl& impl, const BreakpointRecord& record, Value address,
                        bool enable) {
    const TargetSelection& selection = record.target;
    const std::uint32_t n = TriggerOf(record);
    // Everything that can refuse the record does so before the first register changes.
    impl.CheckTriggerFirmware();
    const targets::mips::config& config = impl.GetMipsConfig(selection, false);
    TriggerWrites<Value> writes;
    writes.Add(tiny_register::ejtag_iba0, n, address);
    // Disabling writes just the address and control registers. The ASID word is not built then, so
    // the thread number is not checked either.
    if (enable) {
        writes.Add(tiny_register::ejtag_ibm0, n, static_cast<Value>(record.addressMask));
        writes.Add(tiny_register::ejtag_ibasid0, n, AsidWordOf<Value>(record));
        writes.Add(tiny_register::ejtag_ibcc0, n, 0);
        writes.Add(tiny_register::ejtag_ibpc0, n, 0);
    }
    std::uint32_t control = impl.TriggerControlBits(selection, enable, record.action,
                                                    TraceActionRegister(config, true), n);
    // The thread compare is switched on only when the record is not for all threads. An enabled
    // record for all threads still needs a thread number in range, because the ASID word is built
    // regardless.
    if (!record.allThreads) {
        control |= trigger_asid_enable;
    }
    writes.Add(tiny_register::ejtag_ibc0, n, control);
    impl.WriteRegistersChecked(selection, writes.ids, writes.values);
}

template <class Value>
void ProgramData(XQtinyImpl& impl, const BreakpointRecord& record, Value address, bool enable) {
    constexpr bool wide = std::is_same_v<Value, std::uint64_t>;
    const TargetSelection& selection = record.target;
    const std::uint32_t n = TriggerOf(record);
    impl.CheckTriggerFirmware();
    const targets::mips::config& config = impl.GetMipsConfig(selection, false);
    // Built ahead of the batch because it throws on a bad thread number, and that has to happen
    // before TriggerControlBits changes the action register.
    const Value asid = enable ? AsidWordOf<Value>(record) : 0;
    const bool bigEndian = impl.GetEndianness(selection) == 1;
    // accessSize counts bits, so 32 becomes 4 bytes.
    const auto sizeBytes = static_cast<std::uint32_t>(record.accessSize) / 8;
    DataCompareValue compare{};
    if constexpr (wide) {
        compare = DataCompareValue64(address & 0xFF, record.watchValue, sizeBytes,
                                     record.watchValueMask, bigEndian);
    } else {
        compare = DataCompareValue32(address & 0xFF, static_cast<std::uint32_t>(record.watchValue),
                                     sizeBytes, static_cast<std::uint32_t>(record.watchValueMask),
                                     bigEndian);
    }
    TriggerWrites<Value> writes;
    writes.Add(tiny_register::ejtag_dba0, n, address);
    std::uint32_t control = impl.TriggerControlBits(selection, enable, record.action,
                                                    TraceActionRegister(config, false), n);
    control |= AccessTypeBits(record.accessType);
    if (!record.allThreads) {
        control |= trigger_asid_enable;
    }
    // The low lane mask starts at bit 4 of the control word, so a mask of 0xF adds 0xF0. When
    // disabling, TriggerControlBits contributes 0, but the access type, thread compare and lane
    // bits are still written.
    writes.Add(tiny_register::ejtag_dbc0, n,
               static_cast<Value>(control | (compare.lane_mask_low << 4)));
    if (enable) {
        writes.Add(tiny_register::ejtag_dbm0, n, static_cast<Value>(record.addressMask));
        writes.Add(tiny_register::ejtag_dbasid0, n, asid);
        writes.Add(tiny_register::ejtag_dbv0, n, static_cast<Value>(compare.value_low));
        writes.Add(tiny_register::ejtag_dbcc0, n, 0);
        writes.Add(tiny_register::ejtag_dbpc0, n, 0);
        // The upper half of the compare value and its lane mask are written only on the 64-bit
        // path.
        if constexpr (wide) {
            writes.Add(tiny_register::ejtag_dbvs0, n, compare.value_high);
            writes.Add(tiny_register::ejtag_dbcs0, n, compare.lane_mask_high);
        }
    }
    impl.WriteRegistersChecked(selection, writes.ids, writes.values);
}

} // namespace

// The type of address alone selects the template's width, so changing it would also change the
// register word size and the ASID and compare helpers used.
void XQtinyImpl::ProgramInstructionTrigger(const BreakpointRecord& record, std::uint32_t address,
                                           bool enable) {
    ProgramInstruction(*this, record, address, enable);
}

void XQtinyImpl::ProgramInstructionTrigger64(const BreakpointRecord& record, std::uint64_t address,
                                             bool enable) {
    ProgramInstruction(*this, record, address, enable);
}

void XQtinyImpl::ProgramDataTrigger(const BreakpointRecord& record, std::uint32_t address,
                                    bool enable) {
    ProgramData(*this, record, address, enable);
}

void XQtinyImpl::ProgramDataTrigger64(const BreakpointRecord& record, std::uint64_t address,
                                      bool enable) {
    ProgramData(*this, record, address, enable);
}

} // namespace Scripting
