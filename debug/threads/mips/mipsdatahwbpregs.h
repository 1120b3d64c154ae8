#pragma once

// The data hardware-breakpoint register set of a MIPS thread: one trigger per data comparator of
// the core's EJTAG unit, all working through one shared data breakpoint accessor
// (breakpoint_accessors.h) over the thread's debug-register cache. The set comes in two widths,
// 32-bit comparator registers for a thread of 32-bit addresses and 64-bit ones otherwise;
// make_mipsdatahwbpregs picks the width, disables every comparator and builds the set. A
// comparator's second control register is its complex control register, where the core has the
// complex break block.

#include "debug/breakpoints/mips/breakpoint_accessors.h"
#include "debug/breakpoints/mips/mips_trigger_impl.h"
#include "debug/breakpoints/mips_trigger.h"
#include "debug/threads/mips/mips_thread.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace mips_thread {

// A (kind, identifier) choice of a trigger: kind 1 a tuple choice, kind 2 a qualified one (the
// kinds the complex break detection gives them).
using choice_pair = std::pair<std::int32_t, std::int32_t>;
constexpr std::int32_t kTupleChoiceKind = 1;
constexpr std::int32_t kQualifiedChoiceKind = 2;

// One pair (kind, identifier) per identifier, in their order.
std::vector<choice_pair> make_choice_pairs(std::int32_t kind,
                                           const std::vector<std::int32_t>& identifiers);

// Whether the triggers that work through the accessor can be primed: the accessor's answer,
// the same for every comparator.
bool primed_supported(const drseg::breakpoint_accessor& accessor);

// What the register sets of either width share: the set's name, its comparators' triggers
// (entry i that of comparator i), the accessor they share and the thread the set belongs to.
template <typename Word>
class mipshwbreak_common : public mipshwbreak {
public:
    // Makes the trigger of comparator index; the set owns what it returns.
    using trigger_factory = std::function<std::unique_ptr<MipsTrigger>(
        CThreadMIPS&, drseg::breakpoint_accessor_impl&, std::int32_t)>;

    const std::string& name() const { return name_; }
    std::int32_t comparator_count() const { return count_; }
    const std::vector<boost::shared_ptr<MipsTrigger>>& triggers() const { return triggers_; }
    const std::shared_ptr<drseg::breakpoint_accessor_impl>& accessor() const { return accessor_; }
    CGenericThread* thread() const { return thread_; }

    // mipshwbreak. Allocation hands out the lowest comparator not handed out yet; ClearAll takes
    // every trigger back and disables every comparator.
    std::uint32_t TriggerCount() const override { return static_cast<std::uint32_t>(count_); }
    std::int32_t Allocate() override;
    void ClearAll() override;

protected:
    // Makes the trigger of every comparator, in comparator order.
    mipshwbreak_common(CThreadMIPS& thread,
                       const std::shared_ptr<drseg::breakpoint_accessor_impl>& accessor,
                       const trigger_factory& factory);

private:
    std::string name_;
    std::int32_t count_;
    std::vector<boost::shared_ptr<MipsTrigger>> triggers_;
    std::shared_ptr<drseg::breakpoint_accessor_impl> accessor_;
    CGenericThread* thread_;
    std::vector<bool> allocated_;
};

// The data breakpoint register set of one width.
template <typename Word>
class mipsdatahwbpregs : public mipshwbreak_common<Word> {
public:
    // The trigger of one data comparator (mips_trigger_impl.h).
    using MipsDataTrigger = mips_triggers::MipsDataTrigger<
        std::conditional_t<sizeof(Word) == 4, std::uint32_t, std::uint64_t>>;

    mipsdatahwbpregs(CThreadMIPS& thread,
                     const std::shared_ptr<drseg::breakpoint_accessor_impl>& accessor);
};

// The data breakpoint register set of a thread: the 32-bit set for a thread of 32-bit addresses
// (address kind 1), the 64-bit set for any other. The comparators are disabled first. Register
// access failures pass out, and nothing of the set is left.
boost::shared_ptr<mipshwbreak> make_mipsdatahwbpregs(CThreadMIPS& thread,
                                                     drseg::register_accessor& registers,
                                                     const targets::mips::config& config);

// Disables every comparator of the accessor's kind as the core holds it now: the control
// registers (and complex control registers) are read afresh past what the cache knew of them,
// cleared and written back in one flush. Register access failures pass out.
void disable_comparators(drseg::breakpoint_accessor_impl& accessor);

extern template class mipshwbreak_common<unsigned int>;
extern template class mipshwbreak_common<unsigned long long>;
extern template class mipsdatahwbpregs<unsigned int>;
extern template class mipsdatahwbpregs<unsigned long long>;

} // namespace mips_thread
