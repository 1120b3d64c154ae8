#include "debug/breakpoints/mips/trigger_actions.h"

#include "debug/threads/mips/mips_thread.h"
#include "library/mips_breakpoint_values.h"
#include "targets/mips_config.h"

namespace mips_triggers {

namespace {

// Config3.ITL: the trace actions live in the iFlowtrace trigger enable registers.
constexpr std::uint32_t kConfig3Itl = 1u << 8;
// The processor whose trace actions live in the debug segment's pair registers.
constexpr std::uint32_t kPairRegisterProcessor = 0xB0;

constexpr std::uint32_t kIflowInstructionEnables = 924; // ejtag_drseg_ift_it_trig_en
constexpr std::uint32_t kIflowDataEnables = 925;        // ejtag_drseg_ift_dt_trig_en
// The first pair register of each kind; the others follow from the pair scheme.
constexpr std::uint32_t kInstructionPairs = 7702; // drseg_ibp0_1_action
constexpr std::uint32_t kDataPairs = 7703;        // drseg_dbp0_1_action
// TraceIBPC and TraceDBPC (CP0 register 23, selects 4 and 5).
constexpr std::uint32_t kTraceIbpc = 72 + 23 + 32 * 4;
constexpr std::uint32_t kTraceDbpc = 72 + 23 + 32 * 5;

struct action_row {
    std::int32_t action;
    action_effect effect;
};
constexpr action_row kActions[] = {
    {0, {true, true, 0}},   {1, {true, false, 0}},  {2, {true, false, 1}},
    {3, {true, false, 2}},  {10, {true, false, 3}}, {11, {true, false, 6}},
    {12, {true, false, 5}}, {13, {true, false, 7}}, {14, {true, false, 4}},
};

} // namespace

action_effect effect_of_action(std::int32_t action) {
    for (const action_row& row : kActions) {
        if (row.action == action) {
            return row.effect;
        }
    }
    return {};
}

std::uint32_t action_register(const targets::mips::config& config, bool instruction) {
    if ((config.config_register(3) & kConfig3Itl) != 0) {
        return instruction ? kIflowInstructionEnables : kIflowDataEnables;
    }
    if (config.processor_id() == kPairRegisterProcessor) {
        return instruction ? kInstructionPairs : kDataPairs;
    }
    return instruction ? kTraceIbpc : kTraceDbpc;
}

void apply_trace_action(CThreadMIPS& thread, std::uint32_t reg, std::int32_t index,
                        std::uint32_t kind) {
    // A negative index is served by no scheme; it reads and writes the register unchanged.
    const std::uint32_t served = index < 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(index);
    const BreakpointActionChange change = BreakpointActionUpdate(reg, served, kind);
    const std::uint64_t old = thread.ReadRegisterById(change.register_index).to_uint64();
    const std::uint32_t updated =
        (static_cast<std::uint32_t>(old) & change.clear_mask) | change.set_bits;
    // A register that already holds the trigger's entry is left alone: re-arming a breakpoint
    // whose action is unchanged costs the read alone.
    if (updated == static_cast<std::uint32_t>(old)) {
        return;
    }
    thread.WriteRegisterById(change.register_index, integer_variant::from_bytes(updated, 4, false));
}

} // namespace mips_triggers
