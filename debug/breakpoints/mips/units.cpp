/*
 * Turns breakpoint requests into settings of MIPS hardware comparators and keeps track of which
 * comparators are taken. Allocate() picks a free index, program() stages the request's address,
 * value compare, filters and action in the trigger object, and Arm() then enables it, flushes it
 * to the core and marks it used. Release() reverses that for one comparator, ClearAll() for the
 * whole unit. The triggers share one accessor, so a register write reaches the core with the
 * accessor's flush. Hits and pass counts go through the same pair of trigger and accessor.
 */
#include "debug/breakpoints/mips/units.h"

#include "debug/breakpoints/breakpoint_request.h"
#include "debug/threads/mips/mips_thread.h"
#include "targets/mips_config.h"

#include <stdexcept>

namespace mips_thread {

namespace {

// Trigger actions: break, trigger, and the trace actions requests pick by trigger_action 1 to 7.
constexpr std::int32_t kBreakAction = 0;
constexpr std::int32_t kTriggerAction = 1;
// Indexed by trigger_action - 1, and the numbers are not in order: trigger_action 3 gives action
// 10, 4 gives 14 and 7 gives 13.
constexpr std::int32_t kTraceActions[] = {2, 3, 10, 14, 12, 11, 13};
constexpr std::int32_t kDefaultTraceAction = 3;

// Usage marks of an armed comparator.
constexpr std::int32_t kUsedByBreak = 1;
// Set for trigger and trace actions alike. Usage 0 is the free state that Release(), MarkFree()
// and ClearAll() put back.
constexpr std::int32_t kUsedByOther = 2;

// Mask range modes.
constexpr std::int32_t kAddressUnderMask = 0;
constexpr std::int32_t kRange = 1;
constexpr std::int32_t kSecondRangeMode = 2;

// The request types and access types a data unit reads.
constexpr std::int32_t kWatchData = 3;
constexpr std::uint32_t kLoads = 1;
constexpr std::uint32_t kStores = 2;
constexpr std::int32_t kLoadsAndStores = 3;

// Complex kinds of a request.
constexpr std::int32_t kTupleRequest = 0;
constexpr std::int32_t kQualifiedRequest = 1;
constexpr std::int32_t kPrimedRequest = 2;

// Config0.AT: 0 for a MIPS32 core, 1 and 2 for MIPS64 ones.
constexpr unsigned kArchitectureShift = 13;
constexpr std::uint32_t kArchitectureBits = 3;

// Reverses the low `size` bytes, so 0x1234 of size 2 becomes 0x3412. Sizes 2 and 4 drop the bytes
// above them, while size 1 and odd sizes return the value as it came.
std::uint64_t swap_within(std::uint64_t value, std::uint32_t size) {
    switch (size) {
    case 2:
        return ((value & 0xFF) << 8) | ((value >> 8) & 0xFF);
    case 4:
        return __builtin_bswap32(static_cast<std::uint32_t>(value));
    case 8:
        return __builtin_bswap64(value);
    default:
        return value;
    }
}

// Only these sizes get lanes worked out from the address. For another size both lane functions
// leave `ignored` at 0 and `expressible` at its initial value.
bool whole_access(std::uint32_t size) {
    return size == 1 || size == 2 || size == 4 || size == 8;
}

// Bit i set for each byte i below count whose byte (i modulo `bytes`) of mask is 0xFF.
std::uint32_t masked_lanes(std::uint64_t mask, std::uint32_t count, std::uint32_t bytes) {
    // A byte counts only when it is wholly 0xFF: mask 0xFF00 with count 4 and bytes 4 gives
    // 0b0010, and a byte of 0x0F gives no bit. The limit of 16 matches the widest lane set used
    // here.
    std::uint32_t lanes = 0;
    for (std::uint32_t i = 0; i < count && i < 16; ++i) {
        if (((mask >> (8 * (i % bytes))) & 0xFF) == 0xFF) {
            lanes |= 1u << i;
        }
    }
    return lanes;
}

} // namespace

// Pairs each identifier with the same kind, keeping order and duplicates. An empty list gives an
// empty result, which the candidate searches read as "not offered".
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

// Places a value in sixteen byte lanes, where a set lane bit means the byte is not compared. For a
// little-endian 4-byte watch at 0x100C with mask 0, g is 12, the ignored lanes are 0x0FFF, so
// low_lanes is 0xFF and high_lanes 0x0F, and the value goes into `second`, shifted left by 32.
value_compare value_compare_lanes_64(std::uint64_t address, std::uint64_t value, std::uint32_t size,
                                     std::uint64_t mask, bool bigEndian) {
    // Lane g + k must hold the byte stored at address + k. A big-endian value has its most
    // significant byte at the lowest address, so value and mask are both reversed; reversing only
    // one would mask the wrong bytes.
    if (bigEndian) {
        value = swap_within(value, size);
        mask = swap_within(mask, size);
    }
    const std::uint32_t masked = masked_lanes(mask, size < 8 ? size : 8, 8);
    const std::uint32_t g = static_cast<std::uint32_t>(address & 15);
    std::uint32_t ignored = 0;
    value_compare compare;
    if (whole_access(size)) {
        ignored = 0xFFFFu & ~(((1u << size) - 1) << g);
        // The value half is one 64-bit register: bytes past its end would be lost.
        compare.expressible = (g & 7) + size <= 8;
    }
    // The mask was computed as if the access began at lane 0, so it moves up by the same g as the
    // value. Bits pushed past lane 15 are cut off by the two extractions below.
    const std::uint32_t lanes = ignored | (masked << g);
    compare.low_lanes = static_cast<std::int32_t>(lanes & 0xFF);
    compare.high_lanes = static_cast<std::int32_t>((lanes >> 8) & 0xFF);
    const std::uint64_t shifted = value << (8 * (g & 7));
    if (g >= 8) {
        compare.second = shifted;
    } else {
        compare.first = shifted;
    }
    return compare;
}

// The four-lane counterpart. Here big-endian order is handled by mirroring the position within the
// word, not by swapping the value: a byte at offset 1 sits in lane 2, so the ignored lanes are
// 0b1011 and the value is shifted left by 16.
value_compare value_compare_lanes_32(std::uint64_t address, std::uint64_t value, std::uint32_t size,
                                     std::uint64_t mask, bool bigEndian) {
    const std::uint32_t masked = masked_lanes(mask & 0xFFFFFFFFu, size, 4);
    const std::int32_t l = static_cast<std::int32_t>(address & 3);
    std::int32_t position = l;
    std::uint32_t ignored = 0;
    if (size == 1) {
        position = bigEndian ? 3 - l : l;
        ignored = 0xFu & ~(1u << position);
    } else if (size == 2) {
        position = bigEndian ? 2 - l : l;
        // A big-endian halfword at offset 3 gives position -1, because it runs past the word. All
        // lanes are then ignored, since shifting by a negative amount is undefined, and
        // `expressible` becomes false below.
        ignored = position < 0 ? 0xFu : 0xFu & ~(3u << position);
    }
    value_compare compare;
    if (whole_access(size)) {
        // Offset 1 with size 2 still fits (1 + 2 <= 4), a 4-byte access fits only at offset 0, and
        // an 8-byte access never does.
        compare.expressible = position >= 0 && position + static_cast<std::int32_t>(size) <= 4;
    }
    compare.ignored_accesses = static_cast<std::int32_t>(ignored);
    const std::uint32_t shift = position < 0 ? 0 : static_cast<std::uint32_t>(position);
    // A full mask must stay full wherever the access starts. Shifted by 1 it would become 0b1110
    // and lane 0 would be compared again.
    const std::uint32_t moved = masked == 0xF ? 0xFu : masked << shift;
    compare.low_lanes = static_cast<std::int32_t>((ignored | moved) & 0xF);
    compare.high_lanes = 0;
    compare.first = value << (8 * shift);
    return compare;
}

// Trigger types 0 and 1 decide alone; any other type is a trace request. There trigger_action 4
// selects entry 3 of the table, action 14, and a number outside 1 to 7 falls back to action 3.
std::int32_t request_action(const CBreakpointRequest& request) {
    if (request.trigger_type == 0) {
        return kBreakAction;
    }
    if (request.trigger_type == 1) {
        return kTriggerAction;
    }
    if (request.trigger_action >= 1 && request.trigger_action <= 7) {
        return kTraceActions[request.trigger_action - 1];
    }
    return kDefaultTraceAction;
}

// The control registers are invalidated before initialise(), so that the reset does not build on
// cached copies. The complex control registers are touched only where the unit has them. The flush
// comes last, to send the result to the core.
void disable_comparators(drseg::breakpoint_accessor_impl& accessor) {
    for (std::int32_t n = 0; n < accessor.count(); ++n) {
        const IDXMIPS index = static_cast<IDXMIPS>(n);
        accessor.registers().invalidate(accessor.control_register() + index);
        if (accessor.has_complex()) {
            accessor.registers().invalidate(accessor.complex_control_register() + index);
        }
    }
    accessor.initialise();
    accessor.flush();
}

// ---- mipshwbreak_common ----

template <typename T>
mipshwbreak_common<T>::mipshwbreak_common(
    CThreadMIPS& thread, const std::shared_ptr<drseg::breakpoint_accessor_impl>& accessor,
    trigger_factory factory)
    : trigger_count(accessor->count()), triggers_(static_cast<std::size_t>(trigger_count)),
      accessor_(accessor), thread_(&thread) {
    // Slot i holds the trigger of comparator i. The methods below dereferences a slot after a
    // range check alone, so the factory must return a trigger for each index.
    for (std::int32_t index = 0; index < trigger_count; ++index) {
        triggers_[static_cast<std::size_t>(index)] = factory(thread, *accessor_, index);
    }
}

// Disables the comparator on the core and frees it. A bad index or a std::runtime_error from the
// register access gives false; other exceptions pass to the caller.
template <typename T>
bool mipshwbreak_common<T>::Release(std::int32_t index) {
    if (!in_range(index)) {
        return false;
    }
    try {
        MipsTrigger& trigger = *triggers_[static_cast<std::size_t>(index)];
        trigger.setEnable(false);
        trigger.setUsage(0);
        trigger.writeRegisters();
        accessor_->flush();
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

// Adds the enable to whatever program() staged before, so program() has to come first. The usage
// mark is set only after the flush, so a failed arm does not mark the comparator as taken.
template <typename T>
bool mipshwbreak_common<T>::Arm(std::int32_t index) {
    if (!in_range(index)) {
        return false;
    }
    try {
        MipsTrigger& trigger = *triggers_[static_cast<std::size_t>(index)];
        trigger.setEnable(true);
        trigger.writeRegisters();
        accessor_->flush();
        trigger.setUsage(trigger.getAction() == kBreakAction ? kUsedByBreak : kUsedByOther);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

// With -1 the method searches; any other index is taken as a demand for that comparator. If 0 is
// range-capable, 1 is not, and both are free, a plain request gets 1 and a range request gets 0.
// Nothing is reserved here: until the comparator is marked by Arm(), a second call can return the
// same index.
template <typename T>
std::int32_t mipshwbreak_common<T>::Allocate(std::int32_t requested, bool needsRange) {
    if (requested == -1) {
        std::vector<std::int32_t> free;
        for (std::int32_t i = 0; i < trigger_count; ++i) {
            if (!triggers_[static_cast<std::size_t>(i)]->isInUse()) {
                free.push_back(i);
            }
        }
        // A plain request keeps the range-capable comparators free while it can.
        for (std::int32_t i : free) {
            if (triggers_[static_cast<std::size_t>(i)]->isRangeCapable() == needsRange) {
                return i;
            }
        }
        // A plain request may fall back to a range-capable comparator, but a range request has no
        // substitute and gets -1.
        return !needsRange && !free.empty() ? free.front() : -1;
    }
    if (!in_range(requested)) {
        return -1;
    }
    MipsTrigger& trigger = *triggers_[static_cast<std::size_t>(requested)];
    if (trigger.isInUse() || (needsRange && !trigger.isRangeCapable())) {
        return -1;
    }
    return requested;
}

// Clears the usage mark only. Unlike Release(), it writes no register, so the comparator's
// settings and enable stay as they are.
template <typename T>
bool mipshwbreak_common<T>::MarkFree(std::int32_t index) {
    if (!in_range(index)) {
        return false;
    }
    triggers_[static_cast<std::size_t>(index)]->setUsage(0);
    return true;
}

// Asking also clears the hit, so the caller has to keep the answer. An index out of range reports
// no hit.
template <typename T>
bool mipshwbreak_common<T>::IsTriggered(std::int32_t index) {
    if (!in_range(index)) {
        return false;
    }
    // The status register is read afresh, and the cleared hit reaches the core at once.
    accessor_->forget_status(index);
    const bool hit = triggers_[static_cast<std::size_t>(index)]->checkTriggered();
    accessor_->flush();
    return hit;
}

// The cached status is dropped before the clear so that it does not work from old hit bits, and
// the flush then sends the clear to the core.
template <typename T>
void mipshwbreak_common<T>::ClearAllHits() {
    accessor_->forget_status(-1);
    accessor_->clear_all_hits();
    accessor_->flush();
}

// Bit i stands for comparator i, so capable comparators 0 and 2 give 0x5. The search stops at 32
// because a larger shift of a 32-bit value is undefined.
template <typename T>
std::uint32_t mipshwbreak_common<T>::GetRangeCapableMask() {
    std::uint32_t mask = 0;
    for (std::int32_t i = 0; i < trigger_count && i < 32; ++i) {
        if (triggers_[static_cast<std::size_t>(i)]->isRangeCapable()) {
            mask |= 1u << i;
        }
    }
    return mask;
}

template <typename T>
std::uint32_t mipshwbreak_common<T>::GetGuestCapableMask() {
    std::uint32_t mask = 0;
    for (std::int32_t i = 0; i < trigger_count && i < 32; ++i) {
        if (triggers_[static_cast<std::size_t>(i)]->isGuestCapable()) {
            mask |= 1u << i;
        }
    }
    return mask;
}

// Returns shared ownership of the trigger, or null for an index out of range.
template <typename T>
std::shared_ptr<MipsTrigger> mipshwbreak_common<T>::GetTrigger(std::int32_t index) {
    if (!in_range(index)) {
        return nullptr;
    }
    return triggers_[static_cast<std::size_t>(index)];
}

// A comparator is a candidate when it has at least one tuple choice, so the two answers cannot
// disagree.
template <typename T>
std::vector<comparator_pair> mipshwbreak_common<T>::GetTupleCandidates() {
    std::vector<comparator_pair> candidates;
    for (std::int32_t i = 0; i < trigger_count; ++i) {
        if (!GetTupleChoices(i).empty()) {
            candidates.emplace_back(GetUnitType(), i);
        }
    }
    return candidates;
}

template <typename T>
std::vector<comparator_pair> mipshwbreak_common<T>::GetQualifiedCandidates() {
    std::vector<comparator_pair> candidates;
    for (std::int32_t i = 0; i < trigger_count; ++i) {
        if (!GetQualifiedChoices(i).empty()) {
            candidates.emplace_back(GetUnitType(), i);
        }
    }
    return candidates;
}

// Complex support of the unit is enough to list every comparator; the choice list of each is not
// consulted.
template <typename T>
std::vector<comparator_pair> mipshwbreak_common<T>::GetPrimedCandidates() {
    std::vector<comparator_pair> candidates;
    if (accessor_->has_complex()) {
        for (std::int32_t i = 0; i < trigger_count; ++i) {
            candidates.emplace_back(GetUnitType(), i);
        }
    }
    return candidates;
}

template <typename T>
std::vector<comparator_pair> mipshwbreak_common<T>::GetQualifiedChoices(std::int32_t index) {
    if (!in_range(index)) {
        return {};
    }
    return make_choice_pairs(kQualifiedChoiceKind,
                             triggers_[static_cast<std::size_t>(index)]->getQualifiedChoices());
}

template <typename T>
std::vector<comparator_pair> mipshwbreak_common<T>::GetPrimedChoices(std::int32_t index) {
    if (!in_range(index)) {
        return {};
    }
    std::vector<comparator_pair> choices;
    for (int entry : triggers_[static_cast<std::size_t>(index)]->getPrimedChoices()) {
        // An entry packs two numbers: bits 4 and 5 become the first of the pair and bits 0 to 3
        // the second, so 0x13 gives (1, 3).
        choices.emplace_back((entry >> 4) & 3, entry & 15);
    }
    return choices;
}

template <typename T>
std::uint64_t mipshwbreak_common<T>::GetPassCountLimit(std::int32_t index) {
    return in_range(index) ? triggers_[static_cast<std::size_t>(index)]->getPassCountLimit() : 0;
}

// The trigger holds the count less one, so one is added back, after widening to 64 bits so that a
// large count cannot wrap. An index out of range reports 1, the count of a breakpoint that stops
// at its first hit.
template <typename T>
std::int64_t mipshwbreak_common<T>::GetPassCount(std::int32_t index) {
    if (!in_range(index)) {
        return 1;
    }
    return static_cast<std::int64_t>(triggers_[static_cast<std::size_t>(index)]->getPassCount()) +
           1;
}

// Counterpart of GetPassCount(): a count of 5 is stored as 4, and 1, 0 and negative counts are all
// stored as 0.
template <typename T>
void mipshwbreak_common<T>::SetPassCount(std::int32_t index, std::int32_t count) {
    if (!in_range(index)) {
        return;
    }
    MipsTrigger& trigger = *triggers_[static_cast<std::size_t>(index)];
    trigger.setPassCount(count < 1 ? 0 : count - 1);
    trigger.writeRegisters();
    // A comparator not yet armed takes its counter with the arm's batch; an armed one (its
    // counter started again after it fired) needs it on the core before the core runs on.
    // Without pass counters the count changed nothing.
    if (accessor_->has_pass_counters() && trigger.isInUse()) {
        accessor_->flush();
    }
}

// Drops the cached status of each comparator without writing to the core. Usage marks stay, so
// armed comparators remain taken.
template <typename T>
void mipshwbreak_common<T>::ForgetCachedState() {
    for (std::int32_t i = 0; i < trigger_count; ++i) {
        accessor_->forget_status(i);
    }
}

// The usage marks are cleared after the registers, so if disabling throws, the comparators still
// count as used.
template <typename T>
void mipshwbreak_common<T>::ClearAll() {
    disable_comparators(*accessor_);
    for (const std::shared_ptr<MipsTrigger>& trigger : triggers_) {
        trigger->setUsage(0);
    }
}

// For 32-bit triggers the test ends at `wide` and Config0 is not read. A Config0 of 0x4000 has
// type 2 and gives eight lanes, while 0x8000 has type 0 and gives four.
template <typename T>
bool mipshwbreak_common<T>::eight_lanes(bool wide) const {
    // The value compare has the lanes of the core's data bus: a MIPS32 core (architecture type 0
    // in Config0) has four, also where its thread serves it with 64-bit addresses and triggers.
    return wide && ((thread_->Configuration().config_register(0) >> kArchitectureShift) &
                    kArchitectureBits) != 0;
}

// Stages a request without enabling it. It returns false for a bad index, for a range on a
// comparator that cannot do ranges, and for a value compare that does not fit the lanes. In that
// last case the settings have already been written to the trigger, so the caller must check the
// result before arming.
template <typename T>
bool mipshwbreak_common<T>::program(const CBreakpointRequest& request, std::int32_t index,
                                    bool dataUnit) {
    if (!in_range(index)) {
        return false;
    }
    const std::shared_ptr<MipsTrigger> trigger = GetTrigger(index);
    constexpr bool wide = sizeof(T) == 8;
    if (request.is_range) {
        if (!trigger->isRangeCapable()) {
            return false;
        }
        const std::uint64_t alignment = wide ? 8 : 4;
        // In range mode the two address fields change roles: the offset field takes the end of the
        // range and the mask field its start. A data range starts on a bus-word boundary, so
        // 0x1006 becomes 0x1000 with 64-bit triggers and 0x1004 with 32-bit ones. The end is
        // passed on unrounded.
        trigger->setAddrOffset(request.range_end.value);
        trigger->setAddrMask(dataUnit ? request.address.value & ~(alignment - 1)
                                      : request.address.value);
        trigger->setMaskRange(request.range_flag ? kSecondRangeMode : kRange);
    } else {
        trigger->setAddrOffset(request.address.value);
        trigger->setAddrMask(request.location_mask_value);
        trigger->setMaskRange(kAddressUnderMask);
    }
    bool expressible = true;
    if (dataUnit) {
        // Any access type other than loads or stores alone, 0 included, watches both.
        trigger->setCycle(request.access_type == kLoads    ? 1
                          : request.access_type == kStores ? 2
                                                           : kLoadsAndStores);
        trigger->setAmask(0);
        value_compare compare;
        if (request.type == kWatchData) {
            const bool bigEndian = thread_->description().threadWord != 0;
            // The layout follows the core's data bus, not the trigger width, so a MIPS32 core with
            // 64-bit triggers still gets the four-lane form.
            compare = eight_lanes(wide)
                          ? value_compare_lanes_64(request.address.value, request.data_value,
                                                   request.access_size, request.data_mask_value,
                                                   bigEndian)
                          : value_compare_lanes_32(request.address.value, request.data_value,
                                                   request.access_size, request.data_mask_value,
                                                   bigEndian);
            trigger->setDataValue(compare.first);
            trigger->setDataValueSecond(compare.second);
            expressible = compare.expressible;
            // A 32-bit comparator's high lanes are its byte access ignore bits: an access that
            // touches none of the watched bytes (a neighbour's store into the same word) must
            // not match, as it would with no compared lane left.
            if (!eight_lanes(wide)) {
                compare.high_lanes = compare.ignored_accesses;
            }
        } else {
            // No value compare. The high lanes are the byte access ignore bits of the control
            // register (bits 14 up): set, they would keep every access from matching.
            trigger->setDataValue(0);
            compare.low_lanes = wide ? 255 : 15;
            compare.high_lanes = 0;
        }
        trigger->setVmask(compare.low_lanes);
        trigger->setVmaskHigh(compare.high_lanes);
    }
    if (accessor_->has_complex()) {
        // All three marks are cleared first because a reused comparator may still carry one from
        // an earlier request. At most one is then set, and an unlisted complex type leaves all of
        // them clear.
        trigger->setQualified(false);
        trigger->setPrimed(false);
        trigger->setTuple(false);
        switch (request.complex_type) {
        case kQualifiedRequest:
            trigger->setQualified(true);
            break;
        case kPrimedRequest:
            trigger->setPrimed(true);
            trigger->setPrimedIndex(request.primed_index);
            break;
        case kTupleRequest:
            trigger->setTuple(true);
            break;
        default:
            break;
        }
    }
    // A negative ASID, TC or guest number means no filter on it, while 0 is a real value to match.
    // The "used" flag is written either way, which switches off a filter left by an earlier
    // request.
    trigger->setAsidUsed(request.asid >= 0);
    if (request.asid >= 0) {
        trigger->setAsid(request.asid);
    }
    trigger->setTcUsed(request.tc >= 0);
    if (request.tc >= 0) {
        trigger->setTc(request.tc);
    }
    trigger->setGuestUsed(request.guest >= 0);
    if (request.guest >= 0) {
        trigger->setGuest(request.guest);
    }
    // Arm() reads this action back to choose the usage mark, so it has to be set before arming.
    trigger->setAction(request_action(request));
    // There is no flush here; the settings go to the core together with the enable when Arm()
    // flushes.
    trigger->writeRegisters();
    return expressible;
}

// The member templates are defined in this source file, so other sources can link only against
// these two instances. T selects the width: sizeof(T) == 8 means 64-bit triggers.
template class mipshwbreak_common<unsigned int>;
template class mipshwbreak_common<unsigned long long>;

} // namespace mips_thread
