#pragma once

// The four choice bytes in front of a fuzzed DWARF expression: byte order, address size,
// producer, processor family and machine, and the entry, frame base, call-frame address rule,
// base types and address table of the entry context the expression is translated in. The
// expression fuzz programs share them, so that one seed means the same context to each.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "symbols/dwarf/tests/support/expression_context.h"

namespace fuzz {

struct expression_choices {
    std::uint8_t order = 0;
    std::uint8_t which = 0;
    std::uint8_t kind = 0;
    std::uint8_t detail = 0;

    bool big_endian() const { return (order & 1) != 0; }
    bool address8() const { return (order & 2) != 0; }
    int producer() const { return (order >> 2) % 5; }
    int family() const {
        static constexpr int families[] = {0, 2, 3, 4, 5, 6, 8, 5};
        return families[(order >> 5) & 7];
    }

    // The first four bytes of an input; missing bytes are 0.
    static expression_choices from_front(const std::uint8_t* data, std::size_t size) {
        expression_choices choices;
        const std::uint8_t* end = data + size;
        choices.order = data < end ? *data++ : 0;
        choices.which = data < end ? *data++ : 0;
        choices.kind = data < end ? *data++ : 0;
        choices.detail = data < end ? *data++ : 0;
        return choices;
    }

    void configure(dwarf_testing::ExpressionContext& entry) const {
        using Op = CObjFileExpr::Operand;
        static constexpr int machines[] = {8, 10, 40, 3};
        entry.big_endian = big_endian();
        entry.address8 = address8();
        entry.producer = producer();
        entry.family = family();
        entry.machine = machines[which & 3];
        entry.has_die = (which & 0x0c) != 0;
        entry.die.symbol_kind = kind % 15;
        entry.die.value_kind = (kind >> 4) & 3;
        entry.die.scope_kind = detail % 6;
        entry.die.type_kind = (detail >> 3) % 48;
        entry.type_size = (detail & 0x80) != 0 ? 8 : 4;
        entry.has_frame_base = (which & 0x10) != 0;
        if ((which & 0x20) != 0)
            entry.frame_base = {Op(CObjFileExpr::ok_register, std::uint64_t(kind)),
                                Op(CObjFileExpr::ok_register_offset, std::uint64_t(detail))};
        else
            entry.frame_base = {Op(CObjFileExpr::ok_frame_offset, std::uint64_t(detail))};
        entry.has_cfa = (which & 0x40) != 0;
        entry.cfa = {Op(CObjFileExpr::ok_stack_offset, std::uint64_t(kind))};
        entry.base_types = {{0x2a, {7, 4}}, {0x31, {13, 8}}, {0x40, {2, 1}}, {0x55, {43, 16}}};
        entry.addresses = {0x80001001, 0x400000};
    }
};

// The bytes after the choice bytes, in a buffer exactly as large, so that the address sanitizer
// sees any read past them.
struct expression_bytes {
    expression_bytes(const std::uint8_t* data, std::size_t size)
        : length(size > 4 ? size - 4 : 0), bytes(new std::uint8_t[length == 0 ? 1 : length]) {
        if (length != 0)
            std::memcpy(bytes.get(), data + 4, length);
    }

    std::size_t length;
    std::unique_ptr<std::uint8_t[]> bytes;
};

} // namespace fuzz
