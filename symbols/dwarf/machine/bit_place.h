#pragma once

// Where one bit of a composite value is kept, so that a new value can be put back where the
// bit was read from: a bit of a register (the program's register number, the bit counted from
// the register's least significant), a bit of a byte of target memory (its address, the bit
// counted from the byte's least significant), a value that has no storage (a literal, a
// computed or an implicit value), or nowhere (a part of the object that is not kept).

#include <cstdint>

namespace symbols {

struct BitPlace {
    enum Kind : std::uint8_t { kNowhere, kRegister, kMemory, kValue };
    Kind kind = kNowhere;
    std::uint8_t bit = 0;
    std::uint64_t where = 0;

    friend bool operator==(const BitPlace& a, const BitPlace& b) {
        return a.kind == b.kind && a.bit == b.bit && a.where == b.where;
    }
    friend bool operator!=(const BitPlace& a, const BitPlace& b) { return !(a == b); }
};

} // namespace symbols
