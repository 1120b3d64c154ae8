#pragma once

// What enabling a MIPS trigger does with its action: which control enables it sets, and which
// entry of the core's trace action register it gives which kind. The action register is read and
// written through the thread at once, bypassing the debug-register cache.

#include <cstdint>

class CThreadMIPS;
namespace targets {
namespace mips {
class config;
}
} // namespace targets

namespace mips_triggers {

// Control image bits: break enable and trigger enable.
constexpr std::uint64_t kBreakEnable = 1u << 0;
constexpr std::uint64_t kTriggerEnable = 1u << 2;

// The action numbers of a trigger.
constexpr std::int32_t kActionBreak = 0;
constexpr std::int32_t kActionTrigger = 1;

// What an enabled trigger of the action sets: BE or TE, and the kind its entry of the action
// register takes. `known` is false for an action that changes nothing.
struct action_effect {
    bool known = false;
    bool breaks = false;
    std::uint32_t kind = 0;
};
action_effect effect_of_action(std::int32_t action);

// The register that holds the trace actions of the core's instruction (or data) triggers: the
// iFlowtrace trigger enables (Config3.ITL), the pair registers of processor 0xB0, or
// TraceIBPC/TraceDBPC.
std::uint32_t action_register(const targets::mips::config& config, bool instruction);

// Gives trigger `index` the trace action kind in the register (read, changed, written back as a
// 32-bit value). An index the register does not serve reads and writes it unchanged.
void apply_trace_action(CThreadMIPS& thread, std::uint32_t reg, std::int32_t index,
                        std::uint32_t kind);

} // namespace mips_triggers
