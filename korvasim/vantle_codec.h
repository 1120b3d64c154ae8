#pragma once

// The Vantle instruction codec: converts a 32-bit Korva instruction word to its Vantle form (a
// 16-bit base halfword, or an extended form of a prefix halfword and a base halfword) and back,
// driven by a table of forms. Halfwords are stored little-endian. The table is searched in its
// stored order and the first matching entry wins.
//
// Table layout: slots of 14 words; slot 0 is a header, entries follow from slot 1 and an entry
// whose low halfword of word 0 is 0xFFFF ends the table. An entry with word 3 negative is a
// register rule, one with word 3 zero or positive a form. Section A (rules before the first
// form) rewrites register fields before encoding, section B holds the forms, section C (rules
// after the forms) rewrites register fields after decoding.

#include <cstddef>
#include <cstdint>

struct PyrnEncState {
    std::uint32_t ulVersion1;
    std::uint32_t ulVersion2;
    // The form table, owned by the state; null when released or when it could not be made.
    std::uint32_t* pForms;
};

// Words of an entry.
enum PyrnWord : std::size_t {
    kPyrnPattern = 0,       // forms: fixed bits of the base halfword (bit 0: field starts at bit 1)
    kPyrnShortMask = 1,     // forms: test of the 16-bit form
    kPyrnExtTop = 2,        // forms: top bit of the field the 16-bit form extends
    kPyrnRuleFlags = 2,     // rules: bit 0 needs a condition, bit 1 goes on with the next rule
    kPyrnExtCount = 3,      // forms: number of extension bits (0: none)
    kPyrnRegPos = 3,        // rules: minus the bit position of the register field
    kPyrnExtCond = 4,       // forms: -1 always, >= 0 a condition bit, < -1 copied from bit -value
    kPyrnUnitPos = 4,       // rules: bit position of the unit field, or minus a fixed unit
    kPyrnShortValue = 5,    // forms
    kPyrnBaseBits = 6,      // forms: word bits that go into the base halfword
    kPyrnLongMask = 7,      // forms: test of the extended form; rules: the match mask
    kPyrnLongValue = 8,     // forms; rules: the match value
    kPyrnPrefixBits = 9,    // forms: word bits that go into the prefix halfword
    kPyrnPrefixDouble = 10, // forms: prefix bits stored twice
    kPyrnBaseTest = 11,     // computed: base care (low half) and value (high half)
    kPyrnPrefixCTest = 12,  // computed: test of prefixes beginning with the bits 11
    kPyrnPrefixBTest = 13,  // computed: test of prefixes beginning with the bits 1011
};

constexpr std::size_t kPyrnSlotWords = 14;
constexpr std::size_t kPyrnRowWords = 13;
constexpr std::size_t kPyrnTableSlots = 349;
constexpr std::size_t kPyrnTableBytes = kPyrnTableSlots * kPyrnSlotWords * 4;
// Header words: the number of section-A entries, the slot of the last form (0: no section C).
constexpr std::size_t kPyrnRulesA = 3;
constexpr std::size_t kPyrnRulesC = 4;

// The limit that asks for the extended form only.
constexpr int kPyrnExtendedOnly = -5;

// The two form sets the table is built from: the korva1 set as 13-word rows (word 13 of each
// slot stays zero), the korva2 set as 14-word slots; each ends with its end entry.
struct PyrnFormSets {
    const std::uint32_t (*korva1Rows)[kPyrnRowWords];
    std::size_t korva1RowCount;
    const std::uint32_t (*korva2Slots)[kPyrnSlotWords];
    std::size_t korva2SlotCount;
};

// The instruction set's own form sets.
const PyrnFormSets& PyrnStandardFormSets();

// Builds the form table for the version words: the korva2 set when both are above 0x0200FFFF,
// else the korva1 set. A table the state held is released first; when no table can be
// allocated the state holds none, and then encodes nothing and decodes nothing.
void PyrnEncInit(PyrnEncState* state, std::uint32_t version1, std::uint32_t version2);
// The same over the given form sets.
void PyrnEncInitWith(PyrnEncState* state, std::uint32_t version1, std::uint32_t version2,
                     const PyrnFormSets& sets);
// Frees the table and clears the state.
void PyrnEncRelease(PyrnEncState* state);

// Writes the Vantle form of the word and returns its length in bytes (2 or 4); 0 when the word
// has none, or when its form is longer than the limit (nothing is written then). The limit
// kPyrnExtendedOnly asks for the extended form only and counts as 4.
int PyrnEnc(PyrnEncState* state, std::uint32_t word, std::uint8_t* out, int limit);

// Decodes the Vantle form of the bytes given (a halfword beyond them counts as 0) and returns
// the number of bytes the form occupies, told by its first halfword: 4 for a prefix (beginning
// with the bits 1011 or 11), else 2. The word is 0xFFFFFFFF when no entry matches.
int PyrnDec(PyrnEncState* state, const std::uint8_t* in, int length, std::uint32_t* word);

// Packs the value's bits at the positions of bits upwards from bit 0, each position that is
// also in twice stored a second time beside it; count receives the number of packed bits.
std::uint32_t PyrnGatherBits(std::uint32_t value, std::uint32_t bits, std::uint32_t twice,
                             int* count);
