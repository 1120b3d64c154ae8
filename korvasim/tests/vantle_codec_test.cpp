#include "korvasim/vantle_codec.h"

#include "testing/vantle_forms/vantle_forms.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Rng = std::mt19937;
using vantle_forms::kKorva1;
using vantle_forms::kKorva2;

constexpr std::uint32_t kNone = 0xFFFFFFFF;

// A codec state over our tables in either layout.
class TestCodec {
public:
    explicit TestCodec(bool korva2) {
        const std::uint32_t version = korva2 ? kKorva2 : kKorva1;
        PyrnEncInitWith(&state_, version, version, vantle_forms::FormSets());
    }
    ~TestCodec() { PyrnEncRelease(&state_); }

    PyrnEncState* state() { return &state_; }
    const std::uint32_t* slot(std::size_t i) const { return state_.pForms + i * kPyrnSlotWords; }

private:
    PyrnEncState state_{};
};

std::uint16_t Half(const std::uint8_t* b) {
    return std::uint16_t(b[0] | b[1] << 8);
}

// The low bit of each pair (bit i of the mask) copied into the bit above it.
std::uint32_t EqualPairs(std::uint32_t value, std::uint32_t lowBits) {
    for (int i = 0; i < 16; ++i) {
        if (lowBits >> i & 1) {
            value = (value & ~(2u << i)) | (value >> i & 1) << (i + 1);
        }
    }
    return value;
}

TEST(VantleCodec, GatherBitsPacksUpwardsAndDoublesBits) {
    struct Case {
        std::uint32_t value, bits, twice, packed;
        int count;
    };
    const Case cases[] = {
        {0xFFFFFFFF, 0, 0, 0, 0},
        {0x00000005, 0x0000000F, 0, 0x5, 4},
        {0x80000001, 0x80000001, 0, 0x3, 2},
        {0x80000000, 0x80000000, 0x80000000, 0x3, 2},
        {0x00001200, 0x0003FF00, 0x00000F00, 0x10C, 14},
        {0x00C04000, 0x00FFC000, 0x0000C000, 0xC03, 12},
        {0xAAAAAAAA, 0xFFFFFFFF, 0, 0xAAAAAAAA, 32},
    };
    for (const Case& c : cases) {
        int count = -1;
        EXPECT_EQ(PyrnGatherBits(c.value, c.bits, c.twice, &count), c.packed) << std::hex << c.bits;
        EXPECT_EQ(count, c.count) << std::hex << c.bits;
    }
}

TEST(VantleCodec, InitialisationFindsTheSectionsAndComputesTheTests) {
    struct Expected {
        std::size_t slot;
        std::uint32_t base, prefixC, prefixB;
    };
    // Slots of the forms in the korva2 layout (two rules in front); korva1 has them from 1.
    const Expected forms[] = {
        {3, 0x0000FF00, 0xC000F000, 0xFFFF0000}, {4, 0x4001C001, 0xFFFF0000, 0xFFFF0000},
        {5, 0x1100FF00, 0xFFFF0000, 0xFFFF0000}, {6, 0x2000F000, 0xFFFF0000, 0xFFFF0000},
        {7, 0x0000C000, 0xFFFF0000, 0xB000F000}, {8, 0x00018001, 0xE000F000, 0xFFFF0000},
        {9, 0x80008000, 0xC000C000, 0xFFFF0000}, {10, 0x00000000, 0xC000C000, 0xFFFF0000},
    };
    for (const bool korva2 : {false, true}) {
        TestCodec codec(korva2);
        const std::size_t shift = korva2 ? 0 : 2;
        EXPECT_EQ(codec.state()->ulVersion1, korva2 ? kKorva2 : kKorva1);
        EXPECT_EQ(codec.slot(0)[kPyrnRulesA], korva2 ? 2u : 0u);
        EXPECT_EQ(codec.slot(0)[kPyrnRulesC], korva2 ? 10u : 0u);
        for (const Expected& e : forms) {
            const std::uint32_t* entry = codec.slot(e.slot - shift);
            EXPECT_EQ(entry[kPyrnBaseTest], e.base) << korva2 << " slot " << e.slot;
            EXPECT_EQ(entry[kPyrnPrefixCTest], e.prefixC) << korva2 << " slot " << e.slot;
            EXPECT_EQ(entry[kPyrnPrefixBTest], e.prefixB) << korva2 << " slot " << e.slot;
        }
        // The rules keep their words; nothing follows the end entry.
        if (korva2) {
            EXPECT_EQ(codec.slot(1)[kPyrnBaseTest], 0u);
            EXPECT_EQ(codec.slot(12)[kPyrnBaseTest], 0u);
        }
        const std::size_t end = korva2 ? 13 : 9;
        EXPECT_EQ(codec.slot(end)[kPyrnPattern], 0xFFFFu);
        for (std::size_t w = 0; w < kPyrnSlotWords; ++w) {
            EXPECT_EQ(codec.slot(end + 1)[w], 0u) << korva2 << " word " << w;
        }
    }
}

TEST(VantleCodec, VersionWordsChooseTheFormSet) {
    struct Case {
        std::uint32_t v1, v2;
        bool korva2;
    };
    const Case cases[] = {{kKorva2, kKorva2, true},
                          {0x02010001, 0x0200FFFF, false},
                          {0x0200FFFF, kKorva2, false},
                          {kKorva1, kKorva1, false},
                          {0, 0, false}};
    const PyrnFormSets& sets = vantle_forms::FormSets();
    for (const Case& c : cases) {
        PyrnEncState state{};
        PyrnEncInitWith(&state, c.v1, c.v2, sets);
        // A second initialisation replaces the table.
        PyrnEncInitWith(&state, c.v1, c.v2, sets);
        ASSERT_NE(state.pForms, nullptr);
        EXPECT_EQ(state.ulVersion2, c.v2);
        // Only the korva2 set has rules in front of its forms.
        EXPECT_EQ(state.pForms[kPyrnSlotWords + kPyrnRegPos] == std::uint32_t(-19), c.korva2)
            << std::hex << c.v1 << " " << c.v2;
        PyrnEncRelease(&state);
        EXPECT_EQ(state.pForms, nullptr);
        EXPECT_EQ(state.ulVersion1, 0u);
    }
}

constexpr int kBoth = 0;
constexpr int kKorva1Only = 1;
constexpr int kKorva2Only = 2;

// Exact encodings, worked out by hand from the rules of the forms above.
TEST(VantleCodec, EncodesEveryRuleKindExactly) {
    struct Case {
        std::uint32_t word;
        int limit;
        // Layouts the case holds for: both, korva1 rows only or korva2 slots only.
        int layouts;
        int length;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        // Always-extension: sign copies make the 16-bit form.
        {0x1000FF85, 4, kBoth, 2, {0x85, 0x00}},
        {0x10000012, 12, kBoth, 2, {0x12, 0x00}},
        {0x10000012, kPyrnExtendedOnly, kBoth, 4, {0x00, 0xC0, 0x12, 0x00}},
        {0x10001234, 4, kBoth, 4, {0x0C, 0xC1, 0x34, 0x00}},
        // A later entry's extended form: the 16-bit test came first.
        {0x10010000, 4, kBoth, 4, {0x04, 0xC0, 0x00, 0x80}},
        // Conditional extension.
        {0x30100FC5, 4, kBoth, 2, {0xC5, 0x11}},
        {0x30000045, 4, kBoth, 2, {0x45, 0x11}},
        {0x30100045, 4, kBoth, 0, {}},
        {0x30000045, kPyrnExtendedOnly, kBoth, 0, {}},
        // Copied extension.
        {0x40A05A0A, 4, kBoth, 2, {0xAA, 0x25}},
        {0x40B05A0A, 4, kBoth, 0, {}},
        // B and C prefixes with doubled bits.
        {0x50C04001, 4, kBoth, 4, {0x03, 0xBC, 0x01, 0x00}},
        {0x68010002, 4, kBoth, 4, {0x03, 0xE0, 0x03, 0x00}},
        // Register rules: CT.13 becomes unit 15 register 5, unit-6 register 16 becomes 4.
        {0x20684003, 4, kKorva2Only, 2, {0xF3, 0x6C}},
        // Without the rules the same word has no form (its register does not fit).
        {0x20684003, 4, kKorva1Only, 0, {}},
        // The rewritten word itself, which the korva1 rows encode as it is.
        {0x202811E3, 4, kKorva1Only, 2, {0xF3, 0x6C}},
    };
    for (const bool korva2 : {false, true}) {
        TestCodec codec(korva2);
        for (const Case& c : cases) {
            if (c.layouts & (korva2 ? kKorva1Only : kKorva2Only)) {
                continue;
            }
            std::uint8_t out[8];
            std::memset(out, 0xEE, sizeof out);
            EXPECT_EQ(PyrnEnc(codec.state(), c.word, out, c.limit), c.length)
                << korva2 << std::hex << " " << c.word;
            std::vector<std::uint8_t> expected = c.bytes;
            expected.resize(8, 0xEE);
            EXPECT_EQ(std::vector<std::uint8_t>(out, out + 8), expected)
                << korva2 << std::hex << " " << c.word;
        }
    }
}

TEST(VantleCodec, LimitsBoundWhatIsWritten) {
    struct Case {
        std::uint32_t word;
        int limit;
        int length;
    };
    const Case cases[] = {
        {0x10000012, 4, 2},  {0x10000012, 12, 2}, {0x10000012, 3, 2},
        {0x10000012, 2, 2},  {0x10000012, 1, 0},  {0x10000012, 0, 0},
        {0x10000012, -1, 0}, {0x10001234, 12, 4}, {0x10001234, 4, 4},
        {0x10001234, 3, 0},  {0x10001234, 2, 0},  {0x10001234, kPyrnExtendedOnly, 4},
    };
    TestCodec codec(true);
    for (const Case& c : cases) {
        std::uint8_t out[6];
        std::memset(out, 0xEE, sizeof out);
        EXPECT_EQ(PyrnEnc(codec.state(), c.word, out + 1, c.limit), c.length)
            << std::hex << c.word << std::dec << " limit " << c.limit;
        // Nothing before the output, nothing past the length written.
        EXPECT_EQ(out[0], 0xEE);
        for (int i = 1 + c.length; i < 6; ++i) {
            EXPECT_EQ(out[i], 0xEE) << c.limit << " byte " << i;
        }
    }
}

TEST(VantleCodec, UnrecognisedPrefixIsReportedOnStandardError) {
    struct Case {
        int limit;
        std::vector<std::uint8_t> written;
    };
    const Case cases[] = {{4, {0xAB, 0x00}}, {12, {0xAB, 0x00}}, {1, {}}};
    TestCodec codec(false);
    for (const Case& c : cases) {
        std::uint8_t out[4];
        std::memset(out, 0xEE, sizeof out);
        ::testing::internal::CaptureStderr();
        const int length = PyrnEnc(codec.state(), 0x70AB0000, out, c.limit);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "PyrnEnc: Unrecognised extended 8\n");
        EXPECT_EQ(length, 0);
        std::vector<std::uint8_t> expected = c.written;
        expected.resize(4, 0xEE);
        EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), expected) << c.limit;
    }
}

TEST(VantleCodec, DecodesTheLengthFromTheFirstHalfword) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        int length;
        int needed;
        std::uint32_t word;
    };
    const Case cases[] = {
        {{0x85, 0x00, 0x77, 0x77}, 4, 2, 0x1000FF85},
        {{0xC5, 0x11, 0x00, 0x00}, 4, 2, 0x30100FC5},
        {{0xAA, 0x25, 0x00, 0x00}, 4, 2, 0x40A05A0A},
        {{0x0C, 0xC1, 0x34, 0x00}, 4, 4, 0x10001234},
        {{0x03, 0xBC, 0x01, 0x00}, 4, 4, 0x50C04001},
        {{0x03, 0xE0, 0x03, 0x00}, 4, 4, 0x68010002},
        // A doubled prefix bit is read from its first copy.
        {{0x01, 0xC0, 0x00, 0x00}, 4, 4, 0x10000100},
        {{0x02, 0xC0, 0x00, 0x00}, 4, 4, 0x10000000},
        // Halfwords of no form: a 16-bit one, and prefixes before bases of no form.
        {{0x00, 0x90, 0x00, 0x00}, 4, 2, kNone},
        {{0x00, 0xB0, 0x00, 0x40}, 4, 4, kNone},
        {{0x00, 0xBF, 0x00, 0xFF}, 4, 4, kNone},
        // With two bytes the second halfword counts as 0, whatever follows in memory.
        {{0x0C, 0xC1, 0x34, 0x00}, 2, 4, 0x10001200},
        {{0x03, 0xBC, 0xFF, 0xFF}, 2, 4, 0x50C04000},
        {{0x03, 0xBC, 0xFF, 0xFF}, 3, 4, 0x50C04000},
        {{0x85, 0x00, 0xFF, 0xFF}, 2, 2, 0x1000FF85},
    };
    for (const bool korva2 : {false, true}) {
        TestCodec codec(korva2);
        for (const Case& c : cases) {
            std::uint32_t word = 0x5A5A5A5A;
            EXPECT_EQ(PyrnDec(codec.state(), c.bytes.data(), c.length, &word), c.needed)
                << korva2 << std::hex << " " << c.word;
            EXPECT_EQ(word, c.word) << korva2;
        }
    }
}

// A form of the tables above, with generators of the words it encodes and of the Vantle forms
// in its domain.
struct FormCase {
    const char* name;
    std::function<std::uint32_t(Rng&, bool korva2)> word;
    int length;
    std::function<std::vector<std::uint8_t>(Rng&)> vantle;
    // Vantle forms the encoder never writes: they decode, but encode to another form.
    std::function<bool(const std::vector<std::uint8_t>&)> nonCanonical;
};

std::vector<std::uint8_t> Bytes(std::uint16_t first) {
    return {std::uint8_t(first), std::uint8_t(first >> 8)};
}

std::vector<std::uint8_t> Bytes(std::uint16_t prefix, std::uint16_t base) {
    return {std::uint8_t(prefix), std::uint8_t(prefix >> 8), std::uint8_t(base),
            std::uint8_t(base >> 8)};
}

// Group-2 words whose registers the unit rules of korva2 can write in three bits, or any
// three-bit registers without the rules.
std::uint32_t RegisterWord(Rng& rng, bool korva2) {
    const std::uint32_t cond = rng() & 7;
    std::uint32_t unit = rng() & 15;
    std::uint32_t r1 = rng() & 7;
    std::uint32_t r2 = rng() & 7;
    if (korva2) {
        static const std::uint32_t ct[] = {0, 1, 2, 3, 4, 5, 6, 7, 13, 16, 17, 18, 19, 20, 30, 31};
        static const std::uint32_t port[] = {0,  1,  2,  3,  16, 17, 22, 23,
                                             24, 25, 26, 27, 28, 29, 30, 31};
        static const std::uint32_t fixed[] = {0, 1, 2, 3, 16, 17, 22, 23};
        while (unit == 14 || unit == 15) {
            unit = rng() & 15;
        }
        if (unit == 0) {
            r1 = ct[rng() % 16];
        } else if (unit == 6) {
            r1 = port[rng() % 16];
        }
        if (cond != 0) {
            r2 = fixed[rng() % 8];
        }
    }
    return 0x20000001 | r1 << 19 | r2 << 10 | unit << 5 | cond << 1;
}

const FormCase kFormCases[] = {
    {"immediate 16-bit",
     [](Rng& rng, bool) {
         const std::uint32_t imm = rng() & 0xFF;
         return 0x10000000 | (imm & 0x80 ? 0xFF00 : 0) | imm;
     },
     2, [](Rng& rng) { return Bytes(std::uint16_t(rng() & 0xFF)); }, nullptr},
    {"immediate extended", [](Rng& rng, bool) { return 0x10000000 | (rng() & 0xFFFF); }, 4,
     [](Rng& rng) {
         return Bytes(std::uint16_t(0xC000 | EqualPairs(rng() & 0x0FFF, 0x55)),
                      std::uint16_t(rng() & 0xFF));
     },
     nullptr},
    {"registers", RegisterWord, 2,
     [](Rng& rng) { return Bytes(std::uint16_t(0x4001 | (rng() & 0x1FFF) << 1)); }, nullptr},
    {"conditional extension",
     [](Rng& rng, bool) {
         const std::uint32_t cond = rng() & 1;
         const std::uint32_t imm = (rng() & 0x7F) | cond << 6;
         return 0x30000000 | cond << 20 | (cond ? 0xF80 : 0) | imm;
     },
     2, [](Rng& rng) { return Bytes(std::uint16_t(0x1100 | (rng() & 0xFF))); },
     // The condition set over a clear top bit: the 16-bit test asks for the extension.
     [](const std::vector<std::uint8_t>& b) { return (b[0] & 0xC0) == 0x80; }},
    {"copied extension",
     [](Rng& rng, bool) {
         const std::uint32_t low = rng() & 15;
         return 0x40000000 | low << 20 | (rng() & 0xFF) << 8 | low;
     },
     2, [](Rng& rng) { return Bytes(std::uint16_t(0x2000 | (rng() & 0xFFF))); }, nullptr},
    {"B prefix", [](Rng& rng, bool) { return 0x50000000 | (rng() & 0x00FFFFFF); }, 4,
     [](Rng& rng) {
         return Bytes(std::uint16_t(0xB000 | EqualPairs(rng() & 0x0FFF, 0x5)),
                      std::uint16_t(rng() & 0x3FFF));
     },
     nullptr},
    {"C prefix", [](Rng& rng, bool) { return 0x68000000 | (rng() & 0x03FF7FFE); }, 4,
     [](Rng& rng) {
         return Bytes(std::uint16_t(0xE000 | EqualPairs(rng() & 0x0FFF, 0x5)),
                      std::uint16_t(1 | (rng() & 0x3FFF) << 1));
     },
     nullptr},
    {"wide",
     [](Rng& rng, bool) {
         std::uint32_t w = 0;
         while ((w & 0x0FFF0000) == 0) {
             w = 0x10000000 | (rng() & 0x0FFFFFFF);
         }
         return w;
     },
     4,
     [](Rng& rng) {
         return Bytes(std::uint16_t(0xC000 | EqualPairs(rng() & 0x3FFF, 0x1)),
                      std::uint16_t(0x8000 | (rng() & 0x7FFF)));
     },
     // A word with bits 27..16 clear has the first form's extended form.
     [](const std::vector<std::uint8_t>& b) { return (Half(b.data()) & 0x3FFC) == 0; }},
};

TEST(VantleCodec, EveryFormRoundTripsInBothLayouts) {
    for (const bool korva2 : {false, true}) {
        TestCodec codec(korva2);
        Rng rng(41103);
        for (const FormCase& form : kFormCases) {
            for (int i = 0; i < 3000; ++i) {
                // Dec(Enc(w)) = w.
                const std::uint32_t w = form.word(rng, korva2);
                std::uint8_t out[4] = {};
                const int limit = form.length == 4 ? kPyrnExtendedOnly : 4;
                ASSERT_EQ(PyrnEnc(codec.state(), w, out, limit), form.length)
                    << form.name << " " << korva2 << std::hex << " " << w;
                std::uint32_t back = 0;
                ASSERT_EQ(PyrnDec(codec.state(), out, 4, &back), form.length) << form.name;
                ASSERT_EQ(back, w) << form.name << " " << korva2 << std::hex << " " << w;

                // Enc(Dec(h)) = h.
                const std::vector<std::uint8_t> h = form.vantle(rng);
                std::uint8_t in[4] = {};
                std::memcpy(in, h.data(), h.size());
                std::uint32_t decoded = 0;
                ASSERT_EQ(PyrnDec(codec.state(), in, 4, &decoded), int(h.size())) << form.name;
                ASSERT_NE(decoded, kNone) << form.name << std::hex << " " << Half(in);
                if (form.nonCanonical && form.nonCanonical(h)) {
                    continue;
                }
                std::uint8_t again[4] = {};
                ASSERT_EQ(PyrnEnc(codec.state(), decoded, again, limit), int(h.size()))
                    << form.name << " " << korva2 << std::hex << " " << decoded;
                ASSERT_EQ(std::vector<std::uint8_t>(again, again + h.size()), h)
                    << form.name << " " << korva2 << std::hex << " " << decoded;
            }
        }
    }
}

TEST(VantleCodec, StateWithoutTableNeitherEncodesNorDecodes) {
    PyrnEncState empty{};
    std::uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(PyrnEnc(&empty, 0x10000012, out, 4), 0);
    EXPECT_EQ(PyrnEnc(&empty, 0x10000012, out, kPyrnExtendedOnly), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4),
              std::vector<std::uint8_t>({0xEE, 0xEE, 0xEE, 0xEE}));
    struct Case {
        std::vector<std::uint8_t> bytes;
        int needed;
    };
    const Case cases[] = {
        {{0x85, 0x00, 0, 0}, 2}, {{0x00, 0xB0, 0, 0}, 4}, {{0x00, 0xC0, 0, 0}, 4}};
    for (const Case& c : cases) {
        std::uint32_t word = 0;
        EXPECT_EQ(PyrnDec(&empty, c.bytes.data(), 4, &word), c.needed);
        EXPECT_EQ(word, kNone);
    }
    // Released tables behave the same.
    TestCodec codec(true);
    PyrnEncRelease(codec.state());
    EXPECT_EQ(PyrnEnc(codec.state(), 0x10000012, out, 4), 0);
    std::uint32_t word = 0;
    EXPECT_EQ(PyrnDec(codec.state(), cases[0].bytes.data(), 4, &word), 2);
    EXPECT_EQ(word, kNone);
}

TEST(VantleCodec, StandardSetsHoldOnlyTheirEndEntries) {
    for (const std::uint32_t version : {kKorva1, kKorva2}) {
        PyrnEncState state{};
        PyrnEncInit(&state, version, version);
        ASSERT_NE(state.pForms, nullptr);
        EXPECT_EQ(state.pForms[kPyrnSlotWords + kPyrnPattern], 0xFFFFu);
        std::uint8_t out[4] = {};
        for (const std::uint32_t word : {0u, 0x10000012u, 0xA0FFFFFEu, 0xFFFFFFFFu}) {
            EXPECT_EQ(PyrnEnc(&state, word, out, 4), 0);
        }
        const std::uint8_t halves[][4] = {{0, 0, 0, 0}, {0x00, 0xB0, 0, 0}, {0x12, 0xC3, 4, 5}};
        const int needed[] = {2, 4, 4};
        for (int i = 0; i < 3; ++i) {
            std::uint32_t word = 0;
            EXPECT_EQ(PyrnDec(&state, halves[i], 4, &word), needed[i]);
            EXPECT_EQ(word, kNone);
        }
        PyrnEncRelease(&state);
    }
}

} // namespace
