#pragma once

// The data hardware breakpoint unit of a MIPS thread: one trigger per data comparator of the
// core's EJTAG unit, all working through one data breakpoint accessor over the thread's
// debug-register cache. It comes in two widths, 32-bit comparator registers for a thread of
// 32-bit addresses and 64-bit ones otherwise. A data comparator watches loads, stores or both,
// optionally of one value in chosen byte lanes, and pairs with instruction comparators in
// tuples.

#include "debug/breakpoints/mips/mips_trigger_impl.h"
#include "debug/breakpoints/mips/units.h"

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace mips_thread {

template <typename T>
class mipsdatahwbpregs : public mipshwbreak_common<T> {
public:
    // The trigger of one data comparator.
    using MipsDataTrigger = mips_triggers::MipsDataTrigger<
        std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>;

    mipsdatahwbpregs(CThreadMIPS& thread,
                     const std::shared_ptr<drseg::breakpoint_accessor_impl>& accessor);

    // Address or range, access cycle, the value compare of a Watch Data request, complex kind,
    // ASID, TC and guest qualifiers and the action, then written (not yet flushed). A value
    // compare the comparator cannot express is written as the lanes give it and answered false.
    bool Program(const CBreakpointRequest& request, std::int32_t index) override {
        return this->program(request, index, true);
    }
    std::int32_t GetUnitType() override { return kDataUnit; }
    // (1, e) for each instruction comparator e the data comparator pairs with.
    std::vector<comparator_pair> GetTupleChoices(std::int32_t index) override;
};

// The data unit of a thread: the 32-bit unit for a thread of 32-bit addresses (address kind 1),
// the 64-bit unit for any other. Every data comparator is disabled first. Register access
// failures pass out, and nothing of the unit is left.
std::shared_ptr<mipshwbreak>
make_data_breakpoint_unit(CThreadMIPS& thread,
                          const std::shared_ptr<drseg::register_accessor>& registers,
                          const targets::mips::config& config);

extern template class mipsdatahwbpregs<unsigned int>;
extern template class mipsdatahwbpregs<unsigned long long>;

} // namespace mips_thread
