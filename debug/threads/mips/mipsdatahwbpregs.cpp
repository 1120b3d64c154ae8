#include "debug/threads/mips/mipsdatahwbpregs.h"

namespace mips_thread {

template <typename T>
mipsdatahwbpregs<T>::mipsdatahwbpregs(
    CThreadMIPS& thread, const std::shared_ptr<drseg::breakpoint_accessor_impl>& accessor)
    : mipshwbreak_common<T>(thread, accessor,
                            &mips_triggers::make_data_trigger<
                                std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>) {
}

template <typename T>
std::vector<comparator_pair> mipsdatahwbpregs<T>::GetTupleChoices(std::int32_t index) {
    const std::shared_ptr<MipsTrigger> trigger = this->GetTrigger(index);
    return trigger ? make_choice_pairs(kTupleChoiceKind, trigger->getTupleChoices())
                   : std::vector<comparator_pair>();
}

template class mipsdatahwbpregs<unsigned int>;
template class mipsdatahwbpregs<unsigned long long>;

std::shared_ptr<mipshwbreak>
make_data_breakpoint_unit(CThreadMIPS& thread,
                          const std::shared_ptr<drseg::register_accessor>& registers,
                          const targets::mips::config& config) {
    const std::shared_ptr<drseg::breakpoint_accessor_impl> accessor =
        std::make_shared<drseg::data_breakpoint_accessor>(*registers, config);
    disable_comparators(*accessor);
    if (thread.addressKind() == TargetAddress::kind_32) {
        return std::make_shared<mipsdatahwbpregs<unsigned int>>(thread, accessor);
    }
    return std::make_shared<mipsdatahwbpregs<unsigned long long>>(thread, accessor);
}

} // namespace mips_thread
