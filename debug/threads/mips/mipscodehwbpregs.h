#pragma once

// The instruction hardware breakpoint unit of a MIPS thread: one trigger per instruction
// comparator of the core's EJTAG unit, all working through one code breakpoint accessor over the
// thread's debug-register cache, in the width of the thread's addresses. An instruction
// comparator matches an address under a mask or a range; it has no tuples of its own.

#include "debug/breakpoints/mips/mips_trigger_impl.h"
#include "debug/breakpoints/mips/units.h"

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace mips_thread {

template <typename T>
class mipscodehwbpregs : public mipshwbreak_common<T> {
public:
    // The trigger of one instruction comparator.
    using MipsCodeTrigger = mips_triggers::MipsCodeTrigger<
        std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>;

    mipscodehwbpregs(CThreadMIPS& thread,
                     const std::shared_ptr<drseg::breakpoint_accessor_impl>& accessor);

    // Address or range (its start unrounded), complex kind, ASID, TC and guest qualifiers and
    // the action, then written (not yet flushed).
    bool Program(const CBreakpointRequest& request, std::int32_t index) override {
        return this->program(request, index, false);
    }
    std::int32_t GetUnitType() override { return kCodeUnit; }
    std::vector<comparator_pair> GetTupleChoices(std::int32_t) override { return {}; }
};

// The instruction unit of a thread, of the width its address kind gives; every instruction
// comparator is disabled first. Register access failures pass out, and nothing is left.
std::shared_ptr<mipshwbreak>
make_code_breakpoint_unit(CThreadMIPS& thread,
                          const std::shared_ptr<drseg::register_accessor>& registers,
                          const targets::mips::config& config);

extern template class mipscodehwbpregs<unsigned int>;
extern template class mipscodehwbpregs<unsigned long long>;

} // namespace mips_thread
