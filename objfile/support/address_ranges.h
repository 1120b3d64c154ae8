#pragma once

// A set of disjoint ranges of 64-bit target addresses, held as merged intervals at a granularity
// of two bytes, with a membership test. Bit 0 of a start address is not part of the address (it
// marks the instruction mode of a function symbol) and sizes are rounded up to an even number.

#include <cstdint>
#include <map>
#include <memory>

class AddressRangeLookup {
public:
    AddressRangeLookup();
    AddressRangeLookup(const AddressRangeLookup&) = delete;
    AddressRangeLookup& operator=(const AddressRangeLookup&) = delete;
    virtual ~AddressRangeLookup();

    // Adds [start & ~1, start + size rounded up to even) and merges it with the ranges it touches
    // or overlaps. Size 0 adds nothing; a range whose end lies beyond the top of the address
    // space ends at the top.
    void AddRange(std::uint64_t start, std::uint64_t size);
    bool Contains(std::uint64_t address) const;

    // The boundaries: true for the first address of a range, false for the first address after
    // one. The last range has no end key when it reaches the top of the address space.
    const std::map<std::uint64_t, bool>& Boundaries() const { return *boundaries_; }

private:
    std::unique_ptr<std::map<std::uint64_t, bool>> boundaries_;
};
