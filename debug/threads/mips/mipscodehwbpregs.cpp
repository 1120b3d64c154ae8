/*
 * Builds a thread's instruction breakpoint unit: one accessor is made over the debug registers,
 * its comparators are disabled, and a unit of the right width then makes a trigger per comparator
 * on it.
 */
#include "debug/threads/mips/mipscodehwbpregs.h"

namespace mips_thread {

template <typename T>
mipscodehwbpregs<T>::mipscodehwbpregs(
    CThreadMIPS& thread, const std::shared_ptr<drseg::breakpoint_accessor_impl>& accessor)
    : mipshwbreak_common<T>(thread, accessor,
                            &mips_triggers::make_code_trigger<
                                std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>) {
}

// The constructor's definition is visible only here, so another width needs its own instantiation
// in this place.
template class mipscodehwbpregs<unsigned int>;
template class mipscodehwbpregs<unsigned long long>;

std::shared_ptr<mipshwbreak>
make_code_breakpoint_unit(CThreadMIPS& thread,
                          const std::shared_ptr<drseg::register_accessor>& registers,
                          const targets::mips::config& config) {
    const std::shared_ptr<drseg::breakpoint_accessor_impl> accessor =
        std::make_shared<drseg::code_breakpoint_accessor>(*registers, config);
    disable_comparators(*accessor);
    if (thread.addressKind() == TargetAddress::kind_32) {
        return std::make_shared<mipscodehwbpregs<unsigned int>>(thread, accessor);
    }
    return std::make_shared<mipscodehwbpregs<unsigned long long>>(thread, accessor);
}

} // namespace mips_thread
