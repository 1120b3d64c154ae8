// The value work of the register operations: register values by kind, the ABI and ISA lists of
// the families with the refusal text, the raw-disassembly window at the edges of the address
// space, and encoding values in both byte orders.

#include "scripting/operations/registers/register_values.h"

#include "disasm/isa_mode_text.h"
#include "foundation/numbers/variant.h"
#include "scripting/values/any.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Scripting::Any;
namespace rv = Scripting::register_values;

constexpr std::uint64_t kWholeSpace = ~std::uint64_t{0};

TEST(register_values, values_keep_width_and_signedness_and_floats_on_request) {
    EXPECT_EQ(rv::MakeRegisterValue(variant(std::uint64_t{0xFFFFFFFF00000001u}), false),
              Any::FromUInt64(0xFFFFFFFF00000001u));
    EXPECT_EQ(rv::MakeRegisterValue(variant(std::int32_t{-5}), false).type(),
              Any::FromInt32(-5).type());
    const std::uint32_t oneAndHalf = 0x3FC00000u;
    EXPECT_EQ(rv::MakeRegisterValue(variant::from_raw_single(oneAndHalf), false),
              Any::FromUInt32(oneAndHalf));
    EXPECT_EQ(rv::MakeRegisterValue(variant::from_raw_single(oneAndHalf), true),
              Any::FromFloat(1.5f));
    const std::uint64_t minusTwo = 0xC000000000000000u;
    EXPECT_EQ(rv::MakeRegisterValue(variant::from_raw_double(minusTwo), false),
              Any::FromUInt64(minusTwo));
    EXPECT_EQ(rv::MakeRegisterValue(variant::from_raw_double(minusTwo), true),
              Any::FromDouble(-2.0));
}

TEST(register_values, abi_lists_and_the_refusal_name_the_family_choices) {
    using namespace targets::abi;
    const struct {
        std::uint32_t family;
        std::vector<type> abis;
    } cases[] = {
        {1, {sh_hitachi, sh_renesas}}, {3, {korva}},    {4, {jov}},    {5, {o32, p32, numeric}},
        {9, {n64, p64, numeric64}},    {10, {numeric}}, {7, {unknown}}};
    for (const auto& c : cases) {
        EXPECT_EQ(rv::AbiListOfFamily(c.family), c.abis) << c.family;
    }
    EXPECT_EQ(rv::UnsupportedAbiText(5, "n32", rv::AbiListOfFamily(9)),
              "Target family 5 does not support ABI n32.  ABI must be string : n64, p64, "
              "numeric64 or an integer : 9, 11, 5");
}

TEST(register_values, offered_isa_names_leave_out_unnamed_and_nanomips_modes) {
    const std::vector<std::string> mips{"auto",          "mips32",    "mips32r6",    "mips64",
                                        "mips64r6",      "micromips", "micromipsr6", "micromips64",
                                        "micromips64r6", "mips16",    "mips16e2"};
    const struct {
        std::uint32_t family;
        std::vector<std::string> names;
    } cases[] = {
        {5, mips},
        {9, mips},
        {3, {"auto", "korva2"}},
        {4, {"auto", "jov"}},
        {8, {"auto", "shader"}},
        {2, {"auto"}},
        {6, {"auto"}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint32_t> modes;
        disasm::SupportedIsaModes(modes, c.family, true);
        EXPECT_EQ(rv::OfferedIsaNames(modes), c.names) << c.family;
    }
}

TEST(register_values, unnamed_mode_words_are_dropped_without_a_gap) {
    // 0x10000000 and 0x0B000000 name no mode.
    constexpr std::uint32_t unnamed_word = 0x10000000u;
    constexpr std::uint32_t other_unnamed_word = 0x0B000000u;
    const struct {
        std::vector<std::uint32_t> words;
        std::vector<std::string> names;
    } cases[] = {
        {{}, {}},
        {{unnamed_word, other_unnamed_word}, {}},
        {{disasm::IsaAuto, unnamed_word, disasm::IsaMips32, other_unnamed_word, disasm::IsaJov},
         {"auto", "mips32", "jov"}},
        {{disasm::IsaKorva2, disasm::IsaAuto, disasm::IsaShader}, {"korva2", "auto", "shader"}},
        {{disasm::IsaMicroMips | disasm::AseDsp},
         {disasm::IsaModeName(disasm::IsaMicroMips | disasm::AseDsp)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rv::IsaModeNames(c.words), c.names);
    }
}

TEST(register_values, raw_window_stays_inside_the_space_and_the_bound) {
    const struct {
        const char* what;
        std::uint64_t address;
        std::uint32_t bits;
        std::uint32_t before;
        std::uint32_t after;
        std::uint32_t count;
        std::uint64_t base;
        std::uint64_t size;
        rv::RawWindow expected;
    } cases[] = {
        {"middle", 0x80001000u, 32, 2, 1, 3, 0, kWholeSpace, {0x80000FF8u, 8, 4 * 7}},
        {"32-bit start of memory", 4, 32, 2, 0, 1, 0, kWholeSpace, {0, 4, 4 * 3}},
        {"64-bit start of memory", 4, 64, 2, 0, 1, 0, kWholeSpace, {0, 4, 4 * 3}},
        {"64-bit address 0", 0, 64, 2, 0, 1, 0, kWholeSpace, {0, 0, 4 * 2}},
        {"top of the 32-bit space", 0xFFFFFFF8u, 32, 0, 0, 5, 0, kWholeSpace, {0xFFFFFFF8u, 0, 8}},
        {"top of the 64-bit space",
         0xFFFFFFFFFFFFFFF8u,
         64,
         0,
         0,
         5,
         0,
         kWholeSpace,
         {0xFFFFFFFFFFFFFFF8u, 0, 8}},
        {"bound that would wrap",
         0xFFFFFFFFFFFFFFF0u,
         64,
         0,
         0,
         2,
         0xFFFFFFFFFFFFF000u,
         0x2000,
         {0xFFFFFFFFFFFFFFF0u, 0, 12}},
        {"end of a bound", 0x1FF8, 32, 0, 0, 5, 0x1000, 0x1000, {0x1FF8, 0, 8}},
        {"past the bound", 0x3000, 32, 1, 0, 5, 0x1000, 0x1000, {0, 0, 0}},
        {"ragged end of a bound", 0x1FF8, 32, 0, 0, 5, 0x1000, 0xFFA, {0x1FF8, 0, 4}},
        {"largest window", 0x10000000, 32, 0, 0, 0x10000, 0, kWholeSpace, {0x10000000, 0, 0x10000}},
    };
    for (const auto& c : cases) {
        const rv::RawWindow window =
            rv::ComputeRawWindow(c.address, c.bits, 4, c.before, c.after, c.count, c.base, c.size);
        EXPECT_EQ(window.start, c.expected.start) << c.what;
        EXPECT_EQ(window.before, c.expected.before) << c.what;
        EXPECT_EQ(window.length, c.expected.length) << c.what;
    }
}

TEST(register_values, encodings_read_as_the_processor_sees_the_instruction) {
    const std::uint8_t bytes[12] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                                    0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC};
    const struct {
        std::uint32_t size;
        bool big;
        bool halves;
        Any expected;
    } cases[] = {
        {1, true, false, Any::FromUInt8(0x11)},
        {2, true, false, Any::FromUInt16(0x1122)},
        {2, false, false, Any::FromUInt16(0x2211)},
        {3, true, false, Any::FromUInt32(0x112233)},
        {3, false, false, Any::FromUInt32(0x332211)},
        {4, true, false, Any::FromUInt32(0x11223344)},
        {4, false, false, Any::FromUInt32(0x44332211)},
        {4, false, true, Any::FromUInt32(0x22114433)},
        {4, true, true, Any::FromUInt32(0x11223344)},
        {6, true, false, Any::FromUInt64(0x112233445566u)},
        {6, false, false, Any::FromUInt64(0x665544332211u)},
        {6, false, true, Any::FromUInt64(0x221144336655u)},
        {8, true, false, Any::FromUInt64(0x1122334455667788u)},
        {8, false, false, Any::FromUInt64(0x8877665544332211u)},
        {5, true, false, Any()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rv::EncodingValue(bytes, c.size, false, c.big, c.halves), c.expected)
            << c.size << (c.big ? " big" : " little") << (c.halves ? " halves" : "");
    }
    const Any words = rv::EncodingValue(bytes, 12, false, false, false);
    EXPECT_EQ(words.type(), 0x64204u);
    EXPECT_EQ(words.size(), 3u);
    EXPECT_EQ(rv::EncodingValue(bytes, 3, true, true, false), Any(std::string("\x11\x22\x33")));
}

} // namespace
