#pragma once

// What a hardware breakpoint writes into its EJTAG trigger: the register ids of the trigger
// banks, the trace action register a core uses, the field values of the trace actions and the
// ASID word that carries the thread and guest a trigger compares.

#include "scripting/xqtiny/breakpoint_records.h"

#include "scripting/values/any.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace targets {
namespace mips {
class config;
}
} // namespace targets

namespace Scripting {
namespace tiny_register {

constexpr std::uint32_t ejtag_iba0 = 723;
constexpr std::uint32_t ejtag_ibm0 = 738;
constexpr std::uint32_t ejtag_ibcc0 = 783;
constexpr std::uint32_t ejtag_ibpc0 = 798;
constexpr std::uint32_t ejtag_dba0 = 814;
constexpr std::uint32_t ejtag_dbm0 = 829;
constexpr std::uint32_t ejtag_dbv0 = 874;
constexpr std::uint32_t ejtag_dbcc0 = 889;
constexpr std::uint32_t ejtag_dbpc0 = 904;
constexpr std::uint32_t ejtag_dbvs0 = 7656;
constexpr std::uint32_t ejtag_dbcs0 = 7671;
constexpr std::uint32_t ejtag_drseg_ift_it_trig_en = 924;
constexpr std::uint32_t ejtag_drseg_ift_dt_trig_en = 925;

} // namespace tiny_register

// Trigger control bits.
constexpr std::uint32_t trigger_break_enable = 1u << 0;
constexpr std::uint32_t trigger_enable = 1u << 2;
// The trigger compares the thread (and guest) of its ASID register.
constexpr std::uint32_t trigger_asid_enable = 1u << 3;

// Bit 23 of an ASID register: the trigger compares the guest id in bits 24-31.
constexpr std::uint32_t trigger_guest_compare = 1u << 23;

// The highest thread number a trigger's 4-bit thread field holds.
constexpr std::int32_t max_trigger_thread = 15;

// The register whose field for each trigger carries the trace action: instruction triggers when
// instruction is set, data triggers otherwise.
std::uint32_t TraceActionRegister(const targets::mips::config& config, bool instruction);

// The trace action field value of a breakpoint action, or empty for the actions that clear the
// field ("breakpoint", "triggerpoint") and for codes the field has no value for.
std::optional<std::uint32_t> TraceActionField(std::int32_t action);

// The ASID word of a trigger: the record's thread in the bank's thread field (bits 8-11 for
// instruction triggers, 16-19 for data triggers), and the guest id in bits 24-31 with bit 23
// when the record names a guest. The 64-bit form sign-extends the thread part first.
// InvalidArgError naming "Thread" for a thread the 4-bit field cannot hold.
std::uint32_t TriggerAsidWord(const BreakpointRecord& record);
std::uint64_t TriggerAsidWord64(const BreakpointRecord& record);

// InvalidArgError naming "Thread" unless the record's thread fits the trigger's thread field.
void CheckTriggerThread(const BreakpointRecord& record);

// Whether the triggers of the bank that serves the breakpoint type are shared by the threads of
// the core (bit 15 of the bank's status word, when that word is known).
bool SharedTriggers(const targets::mips::config& config, std::int32_t type);

// The options of a breakpoint from a script's mapping, by name; anything else gives none.
std::map<std::string, Any> BreakpointOptionMap(const Any& options);

} // namespace Scripting
