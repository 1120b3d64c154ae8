#include "testing/vantle_forms/vantle_forms.h"

#include <array>
#include <cstring>
#include <vector>

namespace vantle_forms {
namespace {

using Slot = std::array<std::uint32_t, kPyrnSlotWords>;

struct FormFields {
    std::uint32_t pattern;
    std::uint32_t shortMask;
    std::int32_t extTop;
    std::int32_t extCount;
    std::int32_t extCond;
    std::uint32_t shortValue;
    std::uint32_t baseBits;
    std::uint32_t longMask;
    std::uint32_t longValue;
    std::uint32_t prefixBits;
    std::uint32_t prefixDouble;
};

Slot MakeForm(const FormFields& f) {
    return {f.pattern,
            f.shortMask,
            std::uint32_t(f.extTop),
            std::uint32_t(f.extCount),
            std::uint32_t(f.extCond),
            f.shortValue,
            f.baseBits,
            f.longMask,
            f.longValue,
            f.prefixBits,
            f.prefixDouble,
            0,
            0,
            0};
}

Slot MakeRule(std::uint32_t flags, std::int32_t regPos, std::int32_t unitPos, std::uint32_t mask,
              std::uint32_t value) {
    return {
        0x1234, 0, flags, std::uint32_t(regPos), std::uint32_t(unitPos), 0, 0, mask, value, 0, 0,
        0,      0, 0};
}

const Slot kEnd = {0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Our own forms, one group of words (bits 31..28) each except group 1, which has two.
// 1: 8-bit immediate sign-extended to 16 bits (always-extension); extended: C prefix with four
//    doubled bits, prefix bits 13..12 fixed 00.
const Slot kImmediate = MakeForm({0x0000, 0xFFFFFF00, 15, 8, -1, 0x10000000, 0x000000FF, 0xFFFF0000,
                                  0x10000000, 0x0003FF00, 0x00000F00});
// 2: register form with a unit field (bits 8..5), registers at bits 23..19 and 14..10, the
//    condition in bits 3..1; the field starts at bit 1 of the halfword.
const Slot kRegisters =
    MakeForm({0x4001, 0xFFC7E211, 0, 0, -1, 0x20000001, 0x00381DEE, 0, 0xFFFFFFFF, 0, 0});
// 3: 7-bit immediate extended into bits 11..7 only when bit 20 is set.
const Slot kConditional =
    MakeForm({0x1100, 0xFFFFFF80, 11, 5, 20, 0x30000000, 0x0010007F, 0, 0xFFFFFFFF, 0, 0});
// 4: bits 23..20 are a copy of bits 3..0.
const Slot kCopied =
    MakeForm({0x2000, 0xFFFF00F0, 23, 4, -3, 0x40000000, 0x0000FF0F, 0, 0xFFFFFFFF, 0, 0});
// 5: extended only, B prefix (base bits 0x3FFF) with two doubled bits.
const Slot kBPrefix = MakeForm(
    {0x0000, 0, 0, 0, 0, 0xFFFFFFFF, 0x00003FFF, 0xFF000000, 0x50000000, 0x00FFC000, 0x0000C000});
// 6: extended only, C prefix bits 13..12 fixed 10, base field from bit 1.
const Slot kCPrefix = MakeForm(
    {0x0001, 0, 0, 0, 0, 0xFFFFFFFF, 0x00007FFE, 0xFC008001, 0x68000000, 0x0FFF0000, 0x00030000});
// 1 again: every other group-1 word, extended only, base halfwords with bit 15 set.
const Slot kWide = MakeForm(
    {0x8000, 0, 0, 0, 0, 0xFFFFFFFF, 0x00007FFF, 0xF0000000, 0x10000000, 0x0FFF8000, 0x00008000});
// 7: a prefix of 8 bits, which no prefix kind has.
const Slot kUnrecognised =
    MakeForm({0x0000, 0, 0, 0, 0, 0xFFFFFFFF, 0x0000FFFF, 0xF0000000, 0x70000000, 0x00FF0000, 0});

// The register rules of group 2: the unit-field register (going on), then the register of the
// fixed unit 6, which applies only under a condition.
const Slot kUnitRule = MakeRule(2, -19, 5, 0xF0000001, 0x20000001);
const Slot kFixedUnitRule = MakeRule(1, -10, -6, 0xF0000001, 0x20000001);

const std::vector<Slot> kForms = {kImmediate, kRegisters, kConditional, kCopied,
                                  kBPrefix,   kCPrefix,   kWide,        kUnrecognised};

std::vector<Slot> Korva2Slots() {
    std::vector<Slot> slots = {kUnitRule, kFixedUnitRule};
    slots.insert(slots.end(), kForms.begin(), kForms.end());
    slots.push_back(kUnitRule);
    slots.push_back(kFixedUnitRule);
    slots.push_back(kEnd);
    return slots;
}

using Row = std::array<std::uint32_t, kPyrnRowWords>;

std::vector<Row> Korva1Rows() {
    std::vector<Row> rows;
    for (const Slot& form : kForms) {
        Row row;
        std::memcpy(row.data(), form.data(), sizeof row);
        rows.push_back(row);
    }
    Row end;
    std::memcpy(end.data(), kEnd.data(), sizeof end);
    rows.push_back(end);
    // Rows after the end row are never copied.
    Row stray;
    std::memcpy(stray.data(), kImmediate.data(), sizeof stray);
    rows.push_back(stray);
    return rows;
}

} // namespace

const PyrnFormSets& FormSets() {
    static const std::vector<Slot> slots = Korva2Slots();
    static const std::vector<Row> rows = Korva1Rows();
    static const PyrnFormSets sets{
        reinterpret_cast<const std::uint32_t(*)[kPyrnRowWords]>(rows.data()), rows.size(),
        reinterpret_cast<const std::uint32_t(*)[kPyrnSlotWords]>(slots.data()), slots.size()};
    return sets;
}

} // namespace vantle_forms
