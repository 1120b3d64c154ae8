#pragma once

// Vantle form tables of our own, in both stored layouts, for the codec's tests and its fuzz
// program: a form of each rule kind (16-bit forms with each extension kind, B and C prefixes with
// doubled bits, a prefix of no kind) and, in the korva2 layout, register rules in front of and
// behind the forms. Words of each form (bits 31..28 the group):
//   1  8-bit immediate in bits 7..0, bits 15..8 its sign: 16 bits, halfword 0x00ii; with bits
//      27..16 clear also extended under a C prefix 0xCppp; any other group-1 word extended only,
//      under any C prefix before a base halfword with bit 15 set;
//   2  registers at bits 23..19 (unit field 8..5) and 14..10 (unit 6), condition in bits 3..1:
//      16 bits, halfword 01xx xxxx xxxx xxx1;
//   3  7-bit immediate, bits 11..7 its sign when bit 20 is set: 16 bits, halfword 0x11ii;
//   4  bits 23..20 a copy of bits 3..0: 16 bits, halfword 0x2iii;
//   5  extended only, B prefix 0xBppp before a base halfword below 0x4000;
//   6  bits 27..26 = 10: extended only, C prefix 0xEppp before an odd base halfword below 0x8000;
//   7  a prefix of 8 bits, which the encoder reports and refuses.

#include "korvasim/vantle_codec.h"

#include <cstdint>

namespace vantle_forms {

constexpr std::uint32_t kKorva1 = 0x01020000;
constexpr std::uint32_t kKorva2 = 0x02010000;

// The korva1 rows (forms only) and the korva2 slots (rules, forms, rules).
const PyrnFormSets& FormSets();

} // namespace vantle_forms
