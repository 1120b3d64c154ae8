#pragma once

// What the hardware breakpoint units of both kinds share: the triggers of the unit's comparators
// (entry i that of comparator i), the breakpoint accessor they work through, the hand-out of
// comparators to breakpoints, arming and releasing, hits, pass counts and the complex-trigger
// candidates and choices. The kinds add their unit type and how a request programs a comparator.
//
// Writes of the triggers go through the thread's debug-register cache: the unit flushes after
// arming, releasing, a pass count, a hit test and clearing hits, so that each of them costs one
// batch of probe traffic and the core holds what the unit set before it runs again.
//
// No locks: used on the thread that drives the target, under the facade lock.

#include "debug/breakpoints/mips/breakpoint_accessors.h"
#include "debug/breakpoints/mips_trigger.h"
#include "debug/threads/mips/mips_thread.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace mips_thread {

// A (kind, identifier) choice of a trigger: kind 1 a tuple choice (an instruction comparator),
// kind 2 a qualified one (a data comparator).
using choice_pair = comparator_pair;
constexpr std::int32_t kTupleChoiceKind = kCodeUnit;
constexpr std::int32_t kQualifiedChoiceKind = kDataUnit;

// One pair (kind, identifier) per identifier, in their order.
std::vector<choice_pair> make_choice_pairs(std::int32_t kind,
                                           const std::vector<std::int32_t>& identifiers);

// Whether the triggers that work through the accessor can be primed: the accessor's answer,
// the same for every comparator.
bool primed_supported(const drseg::breakpoint_accessor& accessor);

// A value compare of a data comparator: the two value halves and the byte lanes left out of the
// compare (low half bits 7:0, high half bits 15:8 of the lane mask). A compare the comparator
// cannot express (bytes of the value would be shifted out of the value register) is flagged.
struct value_compare {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    std::int32_t low_lanes = 0;
    std::int32_t high_lanes = 0;
    bool expressible = true;
    // The lanes of a 32-bit comparator that the watched bytes leave out, whose accesses alone
    // do not match (its byte access ignore bits).
    std::int32_t ignored_accesses = 0;

    bool operator==(const value_compare& other) const {
        return first == other.first && second == other.second && low_lanes == other.low_lanes &&
               high_lanes == other.high_lanes && ignored_accesses == other.ignored_accesses &&
               expressible == other.expressible;
    }
};

// The compare of a watch of `size` bytes at `address` for `value` with the bytes of `mask` that
// are 0xFF left out: 16 byte lanes over two 64-bit halves, and 4 lanes of a 32-bit comparator.
value_compare value_compare_lanes_64(std::uint64_t address, std::uint64_t value, std::uint32_t size,
                                     std::uint64_t mask, bool bigEndian);
value_compare value_compare_lanes_32(std::uint64_t address, std::uint64_t value, std::uint32_t size,
                                     std::uint64_t mask, bool bigEndian);

// The trigger action a request asks for (0 break, 1 trigger, trace actions otherwise).
std::int32_t request_action(const CBreakpointRequest& request);

// T is the register width of the unit's triggers: unsigned int or unsigned long long.
template <typename T>
class mipshwbreak_common : public mipshwbreak {
public:
    // Makes the trigger of comparator index over the accessor.
    using trigger_factory = std::shared_ptr<MipsTrigger> (*)(CThreadMIPS&,
                                                             drseg::breakpoint_accessor&,
                                                             std::int32_t);

    bool Release(std::int32_t index) override;
    bool Arm(std::int32_t index) override;
    std::int32_t Allocate(std::int32_t requested, bool needsRange) override;
    bool MarkFree(std::int32_t index) override;
    std::int32_t GetNumTriggers() override { return trigger_count; }
    bool IsTriggered(std::int32_t index) override;
    void ClearAllHits() override;
    std::uint32_t GetRangeCapableMask() override;
    std::uint32_t GetGuestCapableMask() override;
    std::shared_ptr<MipsTrigger> GetTrigger(std::int32_t index) override;
    std::vector<comparator_pair> GetTupleCandidates() override;
    std::vector<comparator_pair> GetQualifiedCandidates() override;
    std::vector<comparator_pair> GetPrimedCandidates() override;
    std::vector<comparator_pair> GetQualifiedChoices(std::int32_t index) override;
    std::vector<comparator_pair> GetPrimedChoices(std::int32_t index) override;
    std::uint64_t GetPassCountLimit(std::int32_t index) override;
    std::int64_t GetPassCount(std::int32_t index) override;
    void SetPassCount(std::int32_t index, std::int32_t count) override;
    void ForgetCachedState() override;
    void ClearAll() override;

    std::int32_t comparator_count() const { return trigger_count; }
    const std::vector<std::shared_ptr<MipsTrigger>>& triggers() const { return triggers_; }
    const std::shared_ptr<drseg::breakpoint_accessor_impl>& accessor() const { return accessor_; }
    CThreadMIPS* thread() const { return thread_; }

protected:
    // Reads the control registers of every comparator while making its trigger, in order.
    mipshwbreak_common(CThreadMIPS& thread,
                       const std::shared_ptr<drseg::breakpoint_accessor_impl>& accessor,
                       trigger_factory factory);

    bool in_range(std::int32_t index) const { return index >= 0 && index < trigger_count; }
    // Programs the comparator from the request; a data unit also sets the access cycle and the
    // value compare. False, with nothing changed, for an index out of range or a range the
    // comparator cannot take; false after writing for a value compare it cannot express.
    bool program(const CBreakpointRequest& request, std::int32_t index, bool dataUnit);
    // Whether a value compare has eight byte lanes (a 64-bit core) rather than four.
    bool eight_lanes(bool wide) const;

    std::int32_t trigger_count;

private:
    std::vector<std::shared_ptr<MipsTrigger>> triggers_;
    std::shared_ptr<drseg::breakpoint_accessor_impl> accessor_;
    CThreadMIPS* thread_;
};

// Disables every comparator of the accessor's kind as the core holds it now: the control
// registers (and complex control registers) are read afresh past what the cache knew of them,
// cleared and written back in one flush. Register access failures pass out.
void disable_comparators(drseg::breakpoint_accessor_impl& accessor);

extern template class mipshwbreak_common<unsigned int>;
extern template class mipshwbreak_common<unsigned long long>;

} // namespace mips_thread
