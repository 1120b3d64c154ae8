/*
 * Hands out unique numbers from a half-open range and chooses, per ISA, the range and the end of
 * it that a break code comes from. ReserveBreakCode finds or makes the ISA's pool and asks it for
 * a value; the pool marks the value used, and the reservation's deleter unmarks it. The pool owns
 * the shared state and the deleters only watch it, which lets a reservation end after its pool has
 * gone.
 */
#include "debug/threads/mips/isa/mips_break_codes.h"

#include "debug/threads/mips/isa/mips_isa_modes.h"

namespace {
const char* const kBreakCodesExhausted = "All available indexes in use";
} // namespace

ref_counted_unique_index::ref_counted_unique_index(std::uint32_t first, std::uint32_t limit)
    : first_(first), limit_(limit), state_(std::make_shared<State>()) {}

// Callers must have checked that the value is free: a second reservation of it would be unmarked
// by whichever ended first. The deleter lowers lowestFree when it frees a smaller value, or the
// next search would start past the hole.
ref_counted_unique_index::Reservation ref_counted_unique_index::Reserve(std::uint32_t value) {
    state_->used.insert(value);
    std::weak_ptr<State> weak = state_;
    return Reservation(new std::uint32_t(value), [weak](const std::uint32_t* held) {
        if (const auto state = weak.lock()) {
            state->used.erase(*held);
            if (*held < state->lowestFree) {
                state->lowestFree = *held;
            }
        }
        delete held;
    });
}

ref_counted_unique_index::Reservation ref_counted_unique_index::Acquire() {
    return AcquireBelow(limit_);
}

ref_counted_unique_index::Reservation ref_counted_unique_index::AcquireBelow(std::uint32_t below) {
    const std::uint32_t end = below < limit_ ? below : limit_;
    // lowestFree starts at 0, so it is raised to first_ here. If it already lies at or above end,
    // the loop is skipped and the call throws.
    std::uint32_t value = state_->lowestFree > first_ ? state_->lowestFree : first_;
    for (; value < end; ++value) {
        if (state_->used.count(value) == 0) {
            // Every value before this one is taken.
            state_->lowestFree = value + 1;
            return Reserve(value);
        }
    }
    throw Error(kBreakCodesExhausted);
}

ref_counted_unique_index::Reservation ref_counted_unique_index::AcquireHighest() {
    // Testing value - 1 leaves out the limit itself and keeps the unsigned counter from passing 0.
    // lowestFree can stay as it is, since taking a value frees none below it.
    for (std::uint32_t value = limit_; value > first_; --value) {
        if (state_->used.count(value - 1) == 0) {
            return Reserve(value - 1);
        }
    }
    throw Error(kBreakCodesExhausted);
}

bool ref_counted_unique_index::InUse(std::uint32_t value) const {
    return state_->used.count(value) != 0;
}

std::size_t ref_counted_unique_index::InUseCount() const {
    return state_->used.size();
}

namespace mips_isa {

namespace {

constexpr std::uint32_t kBreakCodeFirst = 2;
// The bound of the codes a 16-bit nanoMIPS break can carry.
constexpr std::uint32_t kNanoMipsShortCodeBound = 7;

// Each bound is the all-ones value of the code field (20, 6, 19 or 4 bits). As an exclusive limit
// it is never reserved from that pool, yet it still fits the field when it serves as the shared
// code.
std::uint32_t BreakCodeBound(std::uint32_t isa) {
    if (IsStandardIsa(isa)) {
        return 0xFFFFF;
    }
    if (IsMips16Isa(isa)) {
        return 0x3F;
    }
    if (IsNanoMipsIsa(isa)) {
        return 0x7FFFF;
    }
    return 0xF;
}

} // namespace

BreakCode ReserveBreakCode(BreakCodePools& pools, std::uint32_t isa, std::uint8_t length) {
    const std::uint32_t key = IsaOf(isa);
    auto found = pools.find(key);
    if (found == pools.end()) {
        found = pools.emplace(key, nullptr).first;
    }
    if (!found->second) {
        found->second =
            std::make_shared<ref_counted_unique_index>(kBreakCodeFirst, BreakCodeBound(key));
    }
    ref_counted_unique_index& pool = *found->second;
    // A 6-byte break counts as short too, because it is built from 16-bit instructions with 3-bit
    // codes.
    const bool shortNanoMips = IsNanoMipsIsa(key) && length != 4;
    const std::uint32_t bound = shortNanoMips ? kNanoMipsShortCodeBound : pool.limit();
    BreakCode result;
    try {
        if (shortNanoMips) {
            result.reservation = pool.AcquireBelow(kNanoMipsShortCodeBound);
        } else if (IsStandardIsa(key) || IsNanoMipsIsa(key)) {
            result.reservation = pool.AcquireHighest();
        } else {
            result.reservation = pool.Acquire();
        }
        result.code = *result.reservation;
    } catch (const ref_counted_unique_index::Error&) {
        // No code left: the bound, shared by every breakpoint past the last free code.
        result.code = bound;
        result.reservation.reset();
    }
    return result;
}

} // namespace mips_isa
