/*
 * Keeps the comparator bookkeeping common to the breakpoint units and builds the data unit on top
 * of it. The comparators are disabled first, then the shared constructor asks a factory for one
 * trigger per comparator, and Allocate and ClearAll track which are handed out. Unit and triggers
 * share one accessor, so whatever ClearAll does to the registers applies to the triggers as well.
 */
#include "debug/threads/mips/mipsdatahwbpregs.h"

#include <boost/make_shared.hpp>

namespace mips_thread {

std::vector<choice_pair> make_choice_pairs(std::int32_t kind,
                                           const std::vector<std::int32_t>& identifiers) {
    std::vector<choice_pair> pairs;
    pairs.reserve(identifiers.size());
    for (std::int32_t identifier : identifiers) {
        pairs.emplace_back(kind, identifier);
    }
    return pairs;
}

bool primed_supported(const drseg::breakpoint_accessor& accessor) {
    return accessor.has_priming();
}

void disable_comparators(drseg::breakpoint_accessor_impl& accessor) {
    for (std::int32_t n = 0; n < accessor.count(); ++n) {
        const IDXMIPS index = static_cast<IDXMIPS>(n);
        // Every cached copy is dropped before initialise runs, so that it cannot work from stale
        // values. The complex register is touched only where the core has one.
        accessor.registers().invalidate(accessor.control_register() + index);
        if (accessor.has_complex()) {
            accessor.registers().invalidate(accessor.complex_control_register() + index);
        }
    }
    accessor.initialise();
    accessor.flush();
}

// ---- mipshwbreak_common ----

template <typename Word>
mipshwbreak_common<Word>::mipshwbreak_common(
    CThreadMIPS& thread, const std::shared_ptr<drseg::breakpoint_accessor_impl>& accessor,
    const trigger_factory& factory)
    : count_(accessor->count()), triggers_(static_cast<std::size_t>(count_)), accessor_(accessor),
      thread_(&thread), allocated_(static_cast<std::size_t>(count_)) {
    // count_ is declared ahead of triggers_ and allocated_, which take their sizes from it;
    // reordering those members would size them from an unset value.
    for (std::int32_t index = 0; index < count_; ++index) {
        triggers_[static_cast<std::size_t>(index)] =
            boost::shared_ptr<MipsTrigger>(factory(thread, *accessor_, index));
    }
}

template <typename Word>
std::int32_t mipshwbreak_common<Word>::Allocate() {
    // With 0 and 2 handed out the next call returns 1, and with all handed out it returns -1. A
    // single comparator cannot be given back; only ClearAll frees them.
    for (std::size_t i = 0; i < allocated_.size(); ++i) {
        if (!allocated_[i]) {
            allocated_[i] = true;
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

template <typename Word>
void mipshwbreak_common<Word>::ClearAll() {
    // Comes before the marks are reset: if register access throws, the comparators still count as
    // handed out. The trigger objects themselves are kept.
    disable_comparators(*accessor_);
    allocated_.assign(allocated_.size(), false);
}

// ---- mipsdatahwbpregs ----

template <typename Word>
mipsdatahwbpregs<Word>::mipsdatahwbpregs(
    CThreadMIPS& thread, const std::shared_ptr<drseg::breakpoint_accessor_impl>& accessor)
    : mipshwbreak_common<Word>(
          thread, accessor,
          [](CThreadMIPS& owner, drseg::breakpoint_accessor_impl& shared, std::int32_t index) {
              return std::unique_ptr<MipsTrigger>(new MipsDataTrigger(owner, shared, index));
          }) {}

template class mipshwbreak_common<unsigned int>;
template class mipshwbreak_common<unsigned long long>;
template class mipsdatahwbpregs<unsigned int>;
template class mipsdatahwbpregs<unsigned long long>;

boost::shared_ptr<mipshwbreak> make_mipsdatahwbpregs(CThreadMIPS& thread,
                                                     drseg::register_accessor& registers,
                                                     const targets::mips::config& config) {
    std::shared_ptr<drseg::breakpoint_accessor_impl> accessor =
        std::make_shared<drseg::data_breakpoint_accessor>(registers, config);
    disable_comparators(*accessor);
    if (thread.addressKind() == TargetAddress::kind_32) {
        return boost::make_shared<mipsdatahwbpregs<unsigned int>>(thread, accessor);
    }
    return boost::make_shared<mipsdatahwbpregs<unsigned long long>>(thread, accessor);
}

} // namespace mips_thread
