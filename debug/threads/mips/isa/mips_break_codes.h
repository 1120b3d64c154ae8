#pragma once

// Pools of unique break codes. Each software breakpoint of a core plants a break instruction
// with a code of its own, so a stop can be traced to the breakpoint that caused it; a code is
// held by a shared reservation and goes back to its pool when the last holder lets go.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

class ref_counted_unique_index {
public:
    class Error : public std::runtime_error {
    public:
        explicit Error(const std::string& message) : std::runtime_error(message) {}
    };

    // Holds one value; the value is free again when the last copy goes. A reservation may
    // outlive its pool.
    using Reservation = std::shared_ptr<const std::uint32_t>;

    // Values first to limit - 1.
    ref_counted_unique_index(std::uint32_t first, std::uint32_t limit);

    // The lowest free value. Throws Error "All available indexes in use" when none is free.
    Reservation Acquire();
    // The highest free value; Error as Acquire.
    Reservation AcquireHighest();
    // The lowest free value below below (and within the pool); Error as Acquire when none is.
    Reservation AcquireBelow(std::uint32_t below);

    std::uint32_t first() const { return first_; }
    std::uint32_t limit() const { return limit_; }
    bool InUse(std::uint32_t value) const;
    std::size_t InUseCount() const;

private:
    struct State {
        std::set<std::uint32_t> used;
        // No value below this one is free, so the search for the lowest free value starts here
        // and filling a pool of many values stays linear.
        std::uint32_t lowestFree = 0;
    };

    Reservation Reserve(std::uint32_t value);

    std::uint32_t first_;
    std::uint32_t limit_;
    std::shared_ptr<State> state_;
};

namespace mips_isa {

// The pools of one core by ISA-mode word (its MIPS field), shared by all threads of the core.
using BreakCodePools = std::map<std::uint32_t, std::shared_ptr<ref_counted_unique_index>>;

// A code for a break instruction of the ISA, length bytes long (2 or 4 matter for nanoMIPS),
// taken from the core's pool for the ISA, made on first use:
// - mips32, mips64, mips32r6, mips64r6 (and the legacy mips32 word): codes 2 to 0xFFFFE, the
//   highest free first;
// - mips16 and mips16e2: 2 to 0x3E, the lowest first;
// - nanoMIPS: 2 to 0x7FFFE; a 4-byte break takes the highest free, a 2-byte break the lowest
//   free below 7, so that its code fits the 3-bit field of the 16-bit instruction whichever
//   length asked first;
// - every other word: 2 to 0xE, the lowest first.
// When the pool has no code left, the code is the pool's bound (0xFFFFF, 0x3F, 0x7FFFF or 7,
// 0xF) with no reservation. Codes 0 and 1 are never given (1 is the semihosting break). A key
// the map holds without a pool gets a new one.
struct BreakCode {
    std::uint32_t code = 0;
    ref_counted_unique_index::Reservation reservation;
};
BreakCode ReserveBreakCode(BreakCodePools& pools, std::uint32_t isa, std::uint8_t length);

} // namespace mips_isa
