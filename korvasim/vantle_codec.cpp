#include "korvasim/vantle_codec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The stored layouts: 52-byte rows, widened into the table's 56-byte slots.
static_assert(sizeof(std::uint32_t[kPyrnRowWords]) == 52 &&
                  sizeof(std::uint32_t[kPyrnSlotWords]) == 56 && kPyrnTableBytes == 19544,
              "form table layout");

namespace {

constexpr std::uint32_t kPyrnWordNone = 0xFFFFFFFF;
constexpr std::uint32_t kPyrnEndPattern = 0xFFFF;

// Shifts whose count comes from table data: a count outside 0..31 shifts every bit out.
std::uint32_t PyrnShr(std::uint32_t value, int count) {
    return count >= 0 && count < 32 ? value >> count : 0;
}

std::uint32_t PyrnShl(std::uint32_t value, int count) {
    return count >= 0 && count < 32 ? value << count : 0;
}

bool PyrnBit(std::uint32_t value, int position) {
    return (PyrnShr(value, position) & 1) != 0;
}

// The mask of the low count bits.
std::uint32_t PyrnLowBits(int count) {
    if (count <= 0) {
        return 0;
    }
    return count >= 32 ? 0xFFFFFFFF : (std::uint32_t(1) << count) - 1;
}

std::int32_t PyrnSigned(std::uint32_t word) {
    return static_cast<std::int32_t>(word);
}

std::uint32_t* PyrnSlot(const PyrnEncState* state, std::size_t slot) {
    return state->pForms + slot * kPyrnSlotWords;
}

bool PyrnIsEnd(const std::uint32_t* entry) {
    return (entry[kPyrnPattern] & 0xFFFF) == kPyrnEndPattern;
}

bool PyrnIsRule(const std::uint32_t* entry) {
    return PyrnSigned(entry[kPyrnRegPos]) < 0;
}

std::uint16_t PyrnLowHalf(std::uint32_t word) {
    return std::uint16_t(word & 0xFFFF);
}

std::uint16_t PyrnHighHalf(std::uint32_t word) {
    return std::uint16_t(word >> 16);
}

std::uint32_t PyrnTest(std::uint32_t care, std::uint32_t value) {
    return (care & 0xFFFF) | (value & 0xFFFF) << 16;
}

// A test that no halfword passes.
constexpr std::uint32_t kPyrnNeverTest = 0xFFFF0000;

int PyrnPopCount(std::uint32_t bits) {
    int n = 0;
    for (; bits != 0; bits &= bits - 1) {
        ++n;
    }
    return n;
}

// The computed tests of a form entry.
void PyrnComputeTests(std::uint32_t* entry) {
    const std::uint32_t pattern = entry[kPyrnPattern] & 0xFFFF;
    const std::uint32_t shortMask = entry[kPyrnShortMask];
    const std::int32_t extCond = PyrnSigned(entry[kPyrnExtCond]);
    const std::uint32_t baseBits = entry[kPyrnBaseBits];
    const std::uint32_t longMask = entry[kPyrnLongMask];
    const std::uint32_t longValue = entry[kPyrnLongValue];
    const std::uint32_t prefixBits = entry[kPyrnPrefixBits];
    const std::uint32_t prefixDouble = entry[kPyrnPrefixDouble];

    std::uint32_t care;
    std::uint32_t value;
    if (shortMask == 0) {
        care = longMask & baseBits;
        value = longValue & care;
    } else {
        care = shortMask & baseBits;
        if (extCond > 0) {
            care &= ~PyrnShl(1, extCond);
        }
        value = entry[kPyrnShortValue] & shortMask & baseBits;
    }
    int n = 0;
    std::uint32_t baseCare =
        PyrnShl(0xFFFF, PyrnPopCount(baseBits)) | PyrnGatherBits(care, baseBits, 0, &n);
    std::uint32_t baseValue = PyrnGatherBits(value, baseBits, 0, &n);
    if (pattern & 1) {
        // The field starts at bit 1: the fixed part moves up with it, bit 0 is the pattern's.
        baseCare = baseCare << 1 | 1;
        baseValue <<= 1;
    }
    entry[kPyrnBaseTest] = PyrnTest(baseCare, pattern | baseValue);

    const std::uint32_t p = PyrnGatherBits(longMask & prefixBits, prefixBits, prefixDouble, &n);
    const std::uint32_t q =
        PyrnGatherBits(longMask & longValue & prefixBits, prefixBits, prefixDouble, &n);
    if (baseBits == 0x3FFF || baseBits == 0xFFE7 || baseBits == 0xFE7F) {
        entry[kPyrnPrefixBTest] = PyrnTest(p | 0xF000, q | 0xB000);
        entry[kPyrnPrefixCTest] = kPyrnNeverTest;
    } else if (longMask != 0) {
        entry[kPyrnPrefixCTest] = PyrnTest(p | 0xC000, q | 0xC000);
        entry[kPyrnPrefixBTest] = kPyrnNeverTest;
    } else {
        entry[kPyrnPrefixCTest] = kPyrnNeverTest;
        entry[kPyrnPrefixBTest] = kPyrnNeverTest;
    }
}

// Finds the sections and computes the tests of every form.
void PyrnWalkTable(PyrnEncState* state) {
    std::uint32_t* header = PyrnSlot(state, 0);
    bool sawForm = false;
    for (std::size_t slot = 1; slot < kPyrnTableSlots; ++slot) {
        std::uint32_t* entry = PyrnSlot(state, slot);
        if (PyrnIsEnd(entry)) {
            break;
        }
        if (PyrnIsRule(entry)) {
            if (sawForm) {
                header[kPyrnRulesC] = std::uint32_t(slot);
                break;
            }
            continue;
        }
        if (!sawForm) {
            header[kPyrnRulesA] = std::uint32_t(slot);
            sawForm = true;
        }
        PyrnComputeTests(entry);
    }
    for (const std::size_t word : {kPyrnRulesA, kPyrnRulesC}) {
        if (header[word] != 0) {
            --header[word];
        }
    }
}

// Whether a register rule applies to the word.
bool PyrnRuleApplies(const std::uint32_t* rule, std::uint32_t word) {
    if ((rule[kPyrnRuleFlags] & 1) && (word >> 1 & 15) == 0) {
        return false;
    }
    return (word & rule[kPyrnLongMask]) == rule[kPyrnLongValue];
}

// Applies one rule's register rewrite: rewrite(f, r, u) turns the register and unit.
template <typename Rewrite>
std::uint32_t PyrnApplyRule(const std::uint32_t* rule, std::uint32_t word, int registerMask,
                            Rewrite rewrite) {
    const int p = -PyrnSigned(rule[kPyrnRegPos]);
    const std::int32_t unitPos = PyrnSigned(rule[kPyrnUnitPos]);
    const std::uint32_t f = PyrnShr(word, p);
    std::uint32_t r = f & std::uint32_t(registerMask);
    std::uint32_t u;
    if (unitPos >= 0) {
        u = PyrnShr(word, unitPos) & 15;
        word &= ~PyrnShl(15, unitPos);
    } else {
        u = std::uint32_t(-std::int64_t(unitPos));
    }
    rewrite(f, r, u);
    word = (word & ~PyrnShl(31, p)) | PyrnShl(r & 31, p);
    if (unitPos >= 0) {
        word |= PyrnShl(u & 15, unitPos);
    }
    return word;
}

// Runs the rules from the slot until one without the go-on flag, the end entry or a form.
template <typename Rewrite>
std::uint32_t PyrnRunRules(const PyrnEncState* state, std::size_t slot, std::uint32_t word,
                           int registerMask, Rewrite rewrite) {
    for (; slot < kPyrnTableSlots; ++slot) {
        const std::uint32_t* rule = PyrnSlot(state, slot);
        if (PyrnIsEnd(rule) || !PyrnIsRule(rule)) {
            break;
        }
        if (!PyrnRuleApplies(rule, word)) {
            continue;
        }
        word = PyrnApplyRule(rule, word, registerMask, rewrite);
        if ((rule[kPyrnRuleFlags] & 2) == 0) {
            break;
        }
    }
    return word;
}

// CT registers 13, 16 to 20, 30 and 31.
constexpr std::uint32_t kPyrnUnit15Registers = 0xC01F2000;

void PyrnEncodeRegister(std::uint32_t f, std::uint32_t& r, std::uint32_t& u) {
    if (u == 0 && (kPyrnUnit15Registers >> r & 1)) {
        r = f & 7;
        u = 15;
    } else if (u == 6) {
        if (r > 23) {
            r = f & 7;
            u = 14;
        } else if ((f & 0x16) == 0x10) {
            r = (f & 1) + 4;
        } else if ((f & 0x16) == 0x16) {
            r = (f & 1) + 6;
        } else if (r > 3) {
            r |= 0x18;
        }
    }
}

void PyrnDecodeRegister(std::uint32_t f, std::uint32_t& r, std::uint32_t& u) {
    if (u == 14) {
        r += 24;
        u = 6;
    } else if (u == 15) {
        r = r > 5 ? r + 24 : r == 5 ? 13 : r + 16;
        u = 0;
    } else if (u == 6) {
        if ((f & 6) == 6) {
            r += 16;
        } else if ((f & 6) == 4) {
            r += 12;
        }
    }
}

std::size_t PyrnFirstForm(const PyrnEncState* state) {
    return PyrnSlot(state, 0)[kPyrnRulesA] + 1;
}

// The base halfword of a form for the word.
std::uint16_t PyrnBaseHalf(const std::uint32_t* entry, std::uint32_t word) {
    const std::uint32_t pattern = entry[kPyrnPattern] & 0xFFFF;
    int n = 0;
    const std::uint32_t field = PyrnGatherBits(word, entry[kPyrnBaseBits], 0, &n);
    return std::uint16_t(pattern | (pattern & 1 ? field << 1 : field));
}

void PyrnPut(std::uint8_t* out, std::uint16_t half) {
    out[0] = std::uint8_t(half & 0xFF);
    out[1] = std::uint8_t(half >> 8);
}

// The value the word must show under the 16-bit test, with the extension bits it implies.
std::uint32_t PyrnExpected(const std::uint32_t* entry, std::uint32_t word) {
    std::uint32_t expected = entry[kPyrnShortValue];
    const int top = PyrnSigned(entry[kPyrnExtTop]);
    const int count = PyrnSigned(entry[kPyrnExtCount]);
    const int cond = PyrnSigned(entry[kPyrnExtCond]);
    const std::uint32_t m = PyrnLowBits(count);
    if (m == 0) {
        return expected;
    }
    if (cond < -1) {
        expected |= PyrnShl(PyrnShr(word, -cond - (count - 1)) & m, top - (count - 1));
    } else if ((cond == -1 || PyrnBit(word, cond)) && PyrnBit(word, top - count)) {
        expected |= PyrnShl(m, top - count + 1);
        if (cond >= 0) {
            expected |= PyrnShl(1, cond);
        }
    }
    return expected;
}

constexpr const char* kPyrnUnrecognisedExtended = "PyrnEnc: Unrecognised extended %d\n";

} // namespace

std::uint32_t PyrnGatherBits(std::uint32_t value, std::uint32_t bits, std::uint32_t twice,
                             int* count) {
    std::uint32_t result = 0;
    int n = 0;
    for (int position = 0; position < 32 && (bits >> position) != 0; ++position) {
        if ((bits >> position & 1) == 0) {
            continue;
        }
        const std::uint32_t bit = value >> position & 1;
        result |= PyrnShl(bit, n++);
        if (twice >> position & 1) {
            result |= PyrnShl(bit, n++);
        }
    }
    if (count) {
        *count = n;
    }
    return result;
}

void PyrnEncInit(PyrnEncState* state, std::uint32_t version1, std::uint32_t version2) {
    PyrnEncInitWith(state, version1, version2, PyrnStandardFormSets());
}

void PyrnEncInitWith(PyrnEncState* state, std::uint32_t version1, std::uint32_t version2,
                     const PyrnFormSets& sets) {
    PyrnEncRelease(state);
    auto* table = static_cast<std::uint32_t*>(std::calloc(kPyrnTableSlots, kPyrnSlotWords * 4));
    state->ulVersion1 = version1;
    state->ulVersion2 = version2;
    state->pForms = table;
    if (!table) {
        return;
    }
    if (version1 > 0x0200FFFF && version2 > 0x0200FFFF) {
        const std::size_t n =
            sets.korva2SlotCount < kPyrnTableSlots - 1 ? sets.korva2SlotCount : kPyrnTableSlots - 1;
        if (n != 0) {
            std::memcpy(table + kPyrnSlotWords, sets.korva2Slots, n * kPyrnSlotWords * 4);
        }
    } else {
        for (std::size_t i = 0; i < sets.korva1RowCount && i + 1 < kPyrnTableSlots; ++i) {
            std::memcpy(table + (i + 1) * kPyrnSlotWords, sets.korva1Rows[i], kPyrnRowWords * 4);
            if ((sets.korva1Rows[i][kPyrnPattern] & 0xFFFF) == kPyrnEndPattern) {
                break;
            }
        }
    }
    PyrnWalkTable(state);
}

void PyrnEncRelease(PyrnEncState* state) {
    std::free(state->pForms);
    state->pForms = nullptr;
    state->ulVersion1 = 0;
    state->ulVersion2 = 0;
}

int PyrnEnc(PyrnEncState* state, std::uint32_t word, std::uint8_t* out, int limit) {
    if (!state->pForms) {
        return 0;
    }
    const bool extendedOnly = limit == kPyrnExtendedOnly;
    if (extendedOnly) {
        limit = 4;
    }
    if (PyrnSlot(state, 0)[kPyrnRulesA] != 0) {
        word = PyrnRunRules(state, 1, word, 31, PyrnEncodeRegister);
    }
    for (std::size_t slot = PyrnFirstForm(state); slot < kPyrnTableSlots; ++slot) {
        const std::uint32_t* entry = PyrnSlot(state, slot);
        if (PyrnIsEnd(entry) || PyrnIsRule(entry)) {
            break;
        }
        if ((word & entry[kPyrnShortMask]) == PyrnExpected(entry, word) && !extendedOnly) {
            if (limit < 2) {
                return 0;
            }
            PyrnPut(out, PyrnBaseHalf(entry, word));
            return 2;
        }
        if ((word & entry[kPyrnLongMask]) != entry[kPyrnLongValue]) {
            continue;
        }
        int n = 0;
        std::uint32_t prefix =
            PyrnGatherBits(word, entry[kPyrnPrefixBits], entry[kPyrnPrefixDouble], &n);
        if (n == 14) {
            prefix |= 0xC000;
        } else if (n == 12) {
            prefix |= 0xB000;
        } else {
            std::fprintf(stderr, kPyrnUnrecognisedExtended, n);
            if (limit >= 2) {
                PyrnPut(out, std::uint16_t(prefix));
            }
            return 0;
        }
        if (limit < 4) {
            return 0;
        }
        PyrnPut(out, std::uint16_t(prefix));
        PyrnPut(out + 2, PyrnBaseHalf(entry, word));
        return 4;
    }
    return 0;
}

int PyrnDec(PyrnEncState* state, const std::uint8_t* in, int length, std::uint32_t* word) {
    *word = kPyrnWordNone;
    const std::uint32_t h = length >= 2 ? std::uint32_t(in[0] | in[1] << 8) : 0;
    const std::uint32_t second = length >= 4 ? std::uint32_t(in[2] | in[3] << 8) : 0;
    std::uint32_t b = 0;
    std::uint32_t c = 0;
    std::uint32_t base = h;
    int needed = 2;
    if ((h & 0xF000) == 0xB000) {
        b = h;
        base = second;
        needed = 4;
    } else if ((h & 0xC000) == 0xC000) {
        c = h;
        base = second;
        needed = 4;
    }
    if (!state->pForms) {
        return needed;
    }
    for (std::size_t slot = PyrnFirstForm(state); slot < kPyrnTableSlots; ++slot) {
        const std::uint32_t* entry = PyrnSlot(state, slot);
        if (PyrnIsEnd(entry) || PyrnIsRule(entry)) {
            return needed;
        }
        const std::uint32_t baseTest = entry[kPyrnBaseTest];
        if ((base & PyrnLowHalf(baseTest)) != PyrnHighHalf(baseTest)) {
            continue;
        }
        const std::uint32_t cTest = entry[kPyrnPrefixCTest];
        const std::uint32_t bTest = entry[kPyrnPrefixBTest];
        std::uint32_t prefixField;
        if (PyrnLowHalf(bTest) == 0 && entry[kPyrnShortMask] != 0 && needed == 2) {
            prefixField = 0;
        } else if ((c & PyrnLowHalf(cTest)) == PyrnHighHalf(cTest)) {
            prefixField = c & 0x3FFF;
        } else if ((b & PyrnLowHalf(bTest)) == PyrnHighHalf(bTest)) {
            prefixField = b & 0x0FFF;
        } else {
            continue;
        }

        const std::uint32_t baseBits = entry[kPyrnBaseBits];
        const std::uint32_t prefixBits = needed == 4 ? entry[kPyrnPrefixBits] : 0;
        const std::uint32_t prefixDouble = entry[kPyrnPrefixDouble];
        std::uint32_t w =
            needed == 2 ? entry[kPyrnShortValue] & entry[kPyrnShortMask] & ~baseBits
                        : entry[kPyrnLongValue] & entry[kPyrnLongMask] & ~baseBits & ~prefixBits;
        if (entry[kPyrnPattern] & 1) {
            base >>= 1;
        }
        int baseAt = 0;
        int prefixAt = 0;
        const std::uint32_t positions = baseBits | prefixBits;
        for (int position = 0; position < 32 && (positions >> position) != 0; ++position) {
            if (baseBits >> position & 1) {
                w |= PyrnShl(PyrnShr(base, baseAt++) & 1, position);
            }
            if (prefixBits >> position & 1) {
                w |= PyrnShl(PyrnShr(prefixField, prefixAt++) & 1, position);
                if (prefixDouble >> position & 1) {
                    ++prefixAt;
                }
            }
        }

        const int count = PyrnSigned(entry[kPyrnExtCount]);
        if (needed == 2 && count != 0) {
            const int top = PyrnSigned(entry[kPyrnExtTop]);
            const int cond = PyrnSigned(entry[kPyrnExtCond]);
            const std::uint32_t m = PyrnLowBits(count);
            if (cond < -1) {
                const std::uint32_t copied = PyrnShr(w, -cond - (count - 1)) & m;
                w = (w & ~PyrnShl(m, top - (count - 1))) | PyrnShl(copied, top - (count - 1));
            } else if ((cond == -1 || PyrnBit(w, cond)) && PyrnBit(w, top - count)) {
                w |= PyrnShl(m, top - count + 1);
            }
        }

        const std::uint32_t lastForm = PyrnSlot(state, 0)[kPyrnRulesC];
        if (lastForm != 0) {
            w = PyrnRunRules(state, lastForm + 1, w, 7, PyrnDecodeRegister);
        }
        *word = w;
        return needed;
    }
    return needed;
}
